// Novation's Launchpad Mini [MK3] and Launchpad X, lit in Programmer mode. Each has two USB
// MIDI interfaces, DAW first and MIDI second, both carrying the model's name; only the MIDI
// one is used. Pads are 10 * row + column with row 1 at the bottom (11 bottom-left, 88
// top-right), the top row's buttons are 91-98 (the track buttons) and the right column's
// 89, 79 ... 19 from the top (the scene buttons). Colours go out in one lighting SysEx as
// RGB 0-127. The two models differ in their SysEx device byte and their names only.
#include <algorithm>
#include <array>
#include <string>

#include "base/text.h"
#include "device/controller_profile.h"
#include "device/gridlume_numbering.h"

namespace gridlume {

namespace {

constexpr std::uint8_t SYSEX_START = 0xF0;
constexpr std::uint8_t SYSEX_END = 0xF7;
constexpr std::uint8_t NOVATION[] = {0x00, 0x20, 0x29};
constexpr std::uint8_t MINI_MK3 = 0x0D;  // the device byte after Novation's ID, 02
constexpr std::uint8_t X = 0x0C;

constexpr std::uint8_t LIVE_OR_PROGRAMMER = 0x0E;  // then 00 Live, 01 Programmer
constexpr std::uint8_t LIGHTING = 0x03;            // then specs: type, LED, data
constexpr std::uint8_t STATIC_COLOUR = 0x00;       // one palette index
constexpr std::uint8_t RGB_COLOUR = 0x03;          // R, G, B, 0-127 each
constexpr std::size_t MAX_SPECS_PER_MESSAGE = 81;  // the whole surface
constexpr std::size_t HEADER_BYTES = 7;            // F0 00 20 29 02 <device> 03
constexpr std::size_t MAX_LIGHTING_BYTES = HEADER_BYTES + 5 * MAX_SPECS_PER_MESSAGE + 1;

// Palette indices for the round buttons, as the APC's buttons light: track red, scene green.
constexpr std::uint8_t TRACK_COLOUR = 5;
constexpr std::uint8_t SCENE_COLOUR = 21;
constexpr std::uint8_t STATIC_CHANNEL = 0x00;    // status B0: static colour
constexpr std::uint8_t FLASHING_CHANNEL = 0x01;  // status B1: flashes with the colour before

constexpr std::uint8_t FIRST_TRACK = 91;  // the top row, from the left
constexpr std::uint8_t TOP_SCENE = 89;    // the right column, from the top, 10 apart

// The identity reply's family byte. The manuals print 13 for both; the X has been seen to
// answer 03. Both are taken for the X.
constexpr std::uint8_t MINI_MK3_FAMILIES[] = {0x13};
constexpr std::uint8_t X_FAMILIES[] = {0x03, 0x13};

// Port names, lower-cased, as the systems show them; none is confirmed on every system.
// The model's part: the USB driver's own name, or the interface's ("LPX MIDI In").
constexpr std::string_view MINI_MK3_NAMES[] = {"launchpad mini mk3", "lpminimk3"};
constexpr std::string_view X_NAMES[] = {"launchpad x", "lpx"};
// The DAW interface, which also carries the model's name: "LPX DAW In", cut on Linux to
// "… LPMiniMK3 DA"; "MIDI 1" on older Linux kernels; and on Windows the bare first port
// ("LPX MIDI", "2- LPX MIDI"), where the MIDI interface is "MIDIIN2 (LPX MIDI)".
constexpr std::string_view DAW_MARKS[] = {"daw", " da ", "midi 1"};
constexpr std::string_view DAW_ENDING = " da";
constexpr std::string_view BARE_WINDOWS_SUFFIX = " midi";

std::uint8_t scaled(std::uint8_t channel) {
  return static_cast<std::uint8_t>((channel * 127 + 127) / 255);
}

// 11 at the bottom-left, 88 at the top-right.
std::uint8_t pad_index(PadCell cell) {
  return static_cast<std::uint8_t>(10 * (GRID_SIZE - cell.row) + cell.col + 1);
}

std::uint8_t button_index(int button) {
  return static_cast<std::uint8_t>(
      button < SCENE_BUTTONS ? FIRST_TRACK + button : TOP_SCENE - 10 * (button - SCENE_BUTTONS));
}

// The name without a leading "2- " that Windows gives a second unit.
std::string_view without_unit_number(std::string_view name) {
  const std::size_t dash = name.find("- ");
  if (dash == std::string_view::npos || dash == 0) return name;
  if (name.substr(0, dash).find_first_not_of("0123456789") != std::string_view::npos) return name;
  return name.substr(dash + 2);
}

class LaunchpadMk3 final : public ControllerProfile {
 public:
  struct Model {
    std::string_view name;
    std::uint8_t device;
    std::span<const std::string_view> port_names;
    std::span<const std::uint8_t> families;
  };
  explicit LaunchpadMk3(Model model) : model_(model) {}

  std::string_view model_name() const override { return model_.name; }
  std::string_view tray_name() const override { return model_.name; }

  bool matches_port(std::string_view port_name) const override {
    return names_model(port_name) && !names_daw_interface(port_name);
  }
  bool has_daw_interface() const override { return true; }
  bool names_model(std::string_view port_name) const override {
    const std::string name = to_lower_unicode(port_name);
    return std::any_of(model_.port_names.begin(), model_.port_names.end(),
                       [&](std::string_view part) { return name.find(part) != std::string::npos; });
  }
  bool names_daw_interface(std::string_view port_name) const override {
    if (!names_model(port_name)) return false;
    const std::string name = to_lower_unicode(port_name);
    if (std::any_of(std::begin(DAW_MARKS), std::end(DAW_MARKS),
                    [&](std::string_view mark) { return name.find(mark) != std::string::npos; }) ||
        name.ends_with(DAW_ENDING))
      return true;
    const std::string_view bare = without_unit_number(name);
    return std::any_of(model_.port_names.begin(), model_.port_names.end(),
                       [&](std::string_view model) {
                         return bare == std::string(model).append(BARE_WINDOWS_SUFFIX);
                       });
  }
  bool has_shift() const override { return false; }

  void take_over(MidiOutput& output) const override {
    (void)output.send(mode_message(true));
    // Every pad and button dark, in one message.
    std::array<std::uint8_t, MAX_LIGHTING_BYTES> message;
    std::size_t length = start_lighting(message);
    for (std::uint8_t row = 0; row < GRID_SIZE; ++row)
      for (std::uint8_t col = 0; col < GRID_SIZE; ++col)
        for (const std::uint8_t byte :
             {RGB_COLOUR, pad_index({row, col}), std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}})
          message[length++] = byte;
    for (int button = 0; button < BUTTON_LED_COUNT; ++button)
      for (const std::uint8_t byte : {STATIC_COLOUR, button_index(button), std::uint8_t{0}})
        message[length++] = byte;
    message[length++] = SYSEX_END;
    (void)output.send(std::span<const std::uint8_t>(message.data(), length));
  }
  void give_back(MidiOutput& output) const override { (void)output.send(mode_message(false)); }

  ControllerEvent decode(std::span<const std::uint8_t> message) const override {
    ControllerEvent event;
    if (message.empty()) return event;
    if (message[0] == SYSEX_START) {
      event.kind = ControllerEvent::Kind::Dropped;  // identity and readback replies
      return event;
    }
    const int kind = message[0] >> 4;  // any channel
    if (message.size() != 3 || (kind != 0x8 && kind != 0x9 && kind != 0xB)) return event;
    const int number = message[1];
    const bool pressed = kind != 0x8 && message[2] != 0;  // a release is a Note On, velocity 0
    const int row = number / 10, col = number % 10;
    if (kind != 0xB && row >= 1 && row <= GRID_SIZE && col >= 1 && col <= GRID_SIZE) {
      event.kind = ControllerEvent::Kind::Pad;
      event.cell = {static_cast<std::uint8_t>(GRID_SIZE - row), static_cast<std::uint8_t>(col - 1)};
      event.pressed = pressed;
      return event;
    }
    // The buttons send control changes; notes at their numbers are taken as well.
    if (row == GRID_SIZE + 1 && col >= 1 && col <= GRID_SIZE) {
      event.control = {ControlMessage::Kind::Track, col - 1, pressed ? 1 : 0};
    } else if (col == GRID_SIZE + 1 && row >= 1 && row <= GRID_SIZE) {
      event.control = {ControlMessage::Kind::Scene, GRID_SIZE - row, pressed ? 1 : 0};
    } else {
      return event;
    }
    event.kind = ControllerEvent::Kind::Control;
    event.pass_on = gridlume_control_message(event.control);
    event.pass_on_size = 3;
    return event;
  }

  bool send_leds(MidiOutput& output, std::span<const LedEntry> entries) const override {
    bool sent = true;
    std::array<std::uint8_t, MAX_LIGHTING_BYTES> message;
    for (std::size_t start = 0; start < entries.size(); start += MAX_SPECS_PER_MESSAGE) {
      std::size_t length = start_lighting(message);
      for (const LedEntry& entry :
           entries.subspan(start, std::min(MAX_SPECS_PER_MESSAGE, entries.size() - start)))
        for (const std::uint8_t byte :
             {RGB_COLOUR, pad_index(entry.cell), scaled(entry.r), scaled(entry.g), scaled(entry.b)})
          message[length++] = byte;
      message[length++] = SYSEX_END;
      if (output.send(std::span<const std::uint8_t>(message.data(), length)) != SendResult::Sent)
        sent = false;
    }
    return sent;
  }

  // On: the button's colour, static. Blink: dark first, then flashing between dark and it.
  bool send_button_led(MidiOutput& output, int button, std::uint8_t value) const override {
    const std::uint8_t index = button_index(button);
    const std::uint8_t colour = button < SCENE_BUTTONS ? TRACK_COLOUR : SCENE_COLOUR;
    const std::uint8_t steady[] = {static_cast<std::uint8_t>(0xB0 | STATIC_CHANNEL), index,
                                   value == 1 ? colour : std::uint8_t{0}};
    bool sent = output.send(steady) == SendResult::Sent;
    if (value == BUTTON_LED_BLINK) {
      const std::uint8_t flashing[] = {static_cast<std::uint8_t>(0xB0 | FLASHING_CHANNEL), index,
                                       colour};
      sent = output.send(flashing) == SendResult::Sent && sent;
    }
    return sent;
  }

  std::span<const std::uint8_t> identity_request() const override { return IDENTITY_PROBE; }
  // F0 7E <device id> 06 02 00 20 29 <family> <01 application, 11 bootloader> …
  bool is_identity_reply(std::span<const std::uint8_t> message) const override {
    if (message.size() < 10 || message[0] != SYSEX_START || message[1] != 0x7E ||
        message[3] != 0x06 || message[4] != 0x02 ||
        !std::equal(std::begin(NOVATION), std::end(NOVATION), message.begin() + 5))
      return false;
    return std::find(model_.families.begin(), model_.families.end(), message[8]) !=
           model_.families.end();
  }

 private:
  static constexpr std::uint8_t IDENTITY_PROBE[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};

  std::array<std::uint8_t, 9> mode_message(bool programmer) const {
    return {SYSEX_START,
            NOVATION[0],
            NOVATION[1],
            NOVATION[2],
            0x02,
            model_.device,
            LIVE_OR_PROGRAMMER,
            static_cast<std::uint8_t>(programmer ? 1 : 0),
            SYSEX_END};
  }
  std::size_t start_lighting(std::array<std::uint8_t, MAX_LIGHTING_BYTES>& message) const {
    const std::uint8_t header[] = {SYSEX_START, NOVATION[0],   NOVATION[1], NOVATION[2],
                                   0x02,        model_.device, LIGHTING};
    std::copy(std::begin(header), std::end(header), message.begin());
    return HEADER_BYTES;
  }

  Model model_;
};

}  // namespace

const ControllerProfile& launchpad_mini_mk3_profile() {
  static const LaunchpadMk3 profile(
      {"Launchpad Mini MK3", MINI_MK3, MINI_MK3_NAMES, MINI_MK3_FAMILIES});
  return profile;
}

const ControllerProfile& launchpad_x_profile() {
  static const LaunchpadMk3 profile({"Launchpad X", X, X_NAMES, X_FAMILIES});
  return profile;
}

}  // namespace gridlume
