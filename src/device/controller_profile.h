// What one controller model is on the wire: how its ports are found, how it is taken over and
// given back, what its messages mean and how its LEDs are lit. Everything above the device
// layer speaks pad cells (row 0 at the top) and button places; each model's bytes live in its
// own file (apc_mini_mk2.cpp, launchpad_mk3.cpp) behind this one interface.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "device/midi_port.h"
#include "grid/pad_grid.h"

namespace gridlume {

// The 16 round buttons that have LEDs, by place: the eight track buttons 0-7 (from the left)
// and the eight scene buttons 8-15 (from the top). Their LED values are 0 off, 1 on, 2 blink.
constexpr int BUTTON_LED_COUNT = 16;
constexpr int SCENE_BUTTONS = 8;
constexpr std::uint8_t BUTTON_LED_BLINK = 2;

// The controller's other controls, as other programs are told of them: the faders (0-8 from
// the left, 8 the master; value 0-127), the track and scene buttons (0-7; pressed 1 or
// released 0) and Shift.
struct ControlMessage {
  enum class Kind { Fader, Track, Scene, Shift };
  Kind kind = Kind::Fader;
  int index = 0;
  int value = 0;
  friend bool operator==(const ControlMessage&, const ControlMessage&) = default;
};

// The pad modes a controller switches between on its own and reports. Gridlume's LEDs show in
// Session mode only.
enum class DeviceMode : std::uint8_t { Session, Note, Drum };
// "Session", "Note" or "Drum".
const char* device_mode_name(DeviceMode mode);

// One message from the controller, decoded once at the edge.
struct ControllerEvent {
  enum class Kind {
    PassOn,   // nothing Gridlume acts on: passed on unchanged to other programs
    Pad,      // a pad went down or up
    Control,  // a fader, a track or scene button, Shift: passed on, in Gridlume's numbering
    Mode,     // the controller reports the pad mode it switched to
    Dropped,  // the device's own talk (an identity reply): nobody else's business
  };
  Kind kind = Kind::PassOn;
  PadCell cell{};  // Pad
  bool pressed = false;
  ControlMessage control{};  // Control
  DeviceMode mode = DeviceMode::Session;
  // Control: what other programs get instead of the device's own bytes, when these differ
  // from Gridlume's numbering (pass_on_size 0: the message as it came).
  std::array<std::uint8_t, 3> pass_on{};
  std::uint8_t pass_on_size = 0;
};

class ControllerProfile {
 public:
  virtual ~ControllerProfile() = default;

  // "APC mini mk2": the window's header.
  virtual std::string_view model_name() const = 0;
  // "APC Mini": the tray's "Gridlume — APC Mini connected".
  virtual std::string_view tray_name() const = 0;
  // Whether a port of this name is the one to open, on a device with several interfaces the
  // one that carries the pads and LEDs.
  virtual bool matches_port(std::string_view port_name) const = 0;
  // For a model with a DAW interface, which a DAW's script talks to and Gridlume never opens:
  // whether the model's name stands in the port's name (either interface's), and whether the
  // name marks it as the DAW interface. The DAW interface is also the first of the device's.
  virtual bool has_daw_interface() const { return false; }
  virtual bool names_model(std::string_view) const { return false; }
  virtual bool names_daw_interface(std::string_view) const { return false; }
  // Whether the device has a Shift button; without one, a scene button alone applies a
  // preset when the scene buttons are the presets'.
  virtual bool has_shift() const = 0;

  // Right after the output opens: the device is put in the mode Gridlume lights it in, and
  // every pad and button LED is darkened. Sends that fail are not retried.
  virtual void take_over(MidiOutput& output) const = 0;
  // Before the output closes: the device as Gridlume found it, where it has a mode to return
  // to.
  virtual void give_back(MidiOutput& output) const = 0;

  virtual ControllerEvent decode(std::span<const std::uint8_t> message) const = 0;

  // Lights these pads, in as few messages as the device takes, built in place (nothing is
  // allocated); false when a send failed.
  virtual bool send_leds(MidiOutput& output, std::span<const LedEntry> entries) const = 0;
  virtual bool send_button_led(MidiOutput& output, int button, std::uint8_t value) const = 0;

  // Sent once a second while connected, to prove that the output still takes messages.
  virtual std::span<const std::uint8_t> identity_request() const = 0;
  virtual bool is_identity_reply(std::span<const std::uint8_t> message) const = 0;
};

const ControllerProfile& apc_mini_mk2_profile();
const ControllerProfile& launchpad_mini_mk3_profile();
const ControllerProfile& launchpad_x_profile();

// Every model Gridlume knows, in the order a port is matched against them: those whose names
// are the most particular first (a Launchpad's port of a client named "APC mini mk2" is the
// Launchpad's).
std::span<const ControllerProfile* const> controller_profiles();
// The model whose port this is, or none.
const ControllerProfile* profile_for_port(std::string_view port_name);

struct MidiPortInfo;
// The ports without any model's DAW interface: one whose name marks it, and the first of a
// device's interfaces where the device (the part of the port's id before ':') has several and
// carries a model's name that has one. Names alone cannot tell them apart where a system cuts
// both to the same length.
std::vector<MidiPortInfo> without_daw_interfaces(const std::vector<MidiPortInfo>& ports);

}  // namespace gridlume
