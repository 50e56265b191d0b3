// gridlume-sim: plays a controller (an APC mini mk2, a Launchpad Mini MK3 or a Launchpad X) on
// the MIDI service, for trying Gridlume without the hardware and as the fixture of the
// integration tests.
//
// Per MIDI interface of the device, on JACK it opens a port that receives (the controller's
// LEDs) and one that sends (its pads) under the client name "APC mini mk2"; on the ALSA
// sequencer it is one client with a duplex port per interface, as the USB driver shows it
// (sim/seq_card.h). A Launchpad lists its DAW interface first; pads are sent from the MIDI
// interface, and it answers an identity request there. It keeps the 64 pad colours
// (sim/controller_leds.h), and takes commands on standard input, one per line:
//   press ROW COL [VELOCITY]   a pad goes down (Note On, velocity 127 unless given)
//   release ROW COL            the pad comes up (the APC: Note Off; a Launchpad: velocity 0)
//   track K / scene K / shift  a round button goes down (track 1-8 from the left, scene 1-8
//                              from the top; Shift only on the APC); add "up" for its release
//   send HEX...                sends raw bytes, e.g. "send B0 30 7F"
//   dump                       prints "pads" and the 64 colours as RRGGBB, top row first, as
//                              they are at that moment (the device's own blinking and pulsing
//                              run at 120 BPM from the start)
//   count                      prints "received N", the messages received so far
//   changes ROW COL            prints "changes N", how often that pad's colour changed
//   daw                        prints "daw N", the messages a Launchpad's DAW interface got
//   mode                       prints "mode programmer" or "mode live" (a Launchpad's)
//   log on|off                 prints "rx HEX..." for every message received
//   unplug / replug            closes / reopens both ports, like pulling the cable
//   quit
// It prints "ready" once its ports are open and "unplugged" after an unplug.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <rtmidi/RtMidi.h>

#include "base/text.h"
#include "device/midi_service.h"
#include "device/midi_service_alsa.h"
#include "grid/pad_grid.h"
#include "sim/controller_leds.h"
#include "sim/seq_card.h"

namespace {

using gridlume::SimModel;

// One model's face on the MIDI service: its name, and its interfaces in the device's order.
struct ModelFace {
  const char* option;
  SimModel model;
  const char* name;
  std::vector<std::string> interfaces;  // on JACK: "<interface> In" receives, "… Out" sends
  int pad_interface;                    // the one that carries pads and LEDs
  std::uint8_t identity_family;         // a Launchpad's, in its identity reply
};

const ModelFace MODELS[] = {
    {"apc-mini-mk2", SimModel::ApcMiniMk2, "APC mini mk2", {"midi"}, 0, 0},
    {"launchpad-mini-mk3",
     SimModel::LaunchpadMiniMk3,
     "Launchpad Mini MK3",
     {"LPMiniMK3 DAW", "LPMiniMK3 MIDI"},
     1,
     0x13},
    // The X has been seen to answer 03, not the 13 of its manual.
    {"launchpad-x", SimModel::LaunchpadX, "Launchpad X", {"LPX DAW", "LPX MIDI"}, 1, 0x03},
};

struct Options {
  const ModelFace* model = &MODELS[0];
  std::string name;              // the client's; the model's name when empty
  bool receive_only = false;     // a controller whose pad port is missing
  bool log = false;              // "log on" from the start
  bool long_port_names = false;  // on ALSA, ports named as newer kernels name them
};

// The ALSA port names the USB driver gives: for the APC, "NAME Control" and "NAME Notes" (newer
// kernels: "NAME NAME Control"); for a Launchpad, "NAME LPX DAW In" and "NAME LPX MIDI In".
std::vector<std::string> alsa_port_names(const Options& options, const std::string& name) {
  if (options.model->model == SimModel::ApcMiniMk2) {
    const std::string prefix = options.long_port_names ? name + " " + name + " " : name + " ";
    return {prefix + "Control", prefix + "Notes"};
  }
  std::vector<std::string> ports;
  for (const std::string& interface : options.model->interfaces)
    ports.push_back(name + " " + interface + " In");
  return ports;
}

std::mutex output_mutex;

void say(const std::string& line) {
  std::lock_guard lock(output_mutex);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string hex(const std::vector<unsigned char>& bytes) {
  return gridlume::hex_bytes(bytes);
}

class SimulatedController {
 public:
  explicit SimulatedController(Options options) : options_(std::move(options)) {
    leds_.model = options_.model->model;
    if (options_.name.empty()) options_.name = options_.model->name;
  }

  // A device that is plugged in starts dark, in its own mode.
  bool plug() {
    const ModelFace& model = *options_.model;
    {
      std::lock_guard lock(pads_mutex_);
      leds_ = gridlume::ControllerLeds{};
      leds_.model = model.model;
    }
    if (gridlume::alsa_sequencer_available()) {
      std::string error;
      card_ = SeqCard::open(
          {options_.name, alsa_port_names(options_, options_.name), model.pad_interface,
           options_.receive_only},
          [this](int port, const std::vector<unsigned char>& message) { apply(port, message); },
          error);
      if (!card_) {
        say("error: " + error);
        return false;
      }
      say("ready");
      return true;
    }
    try {
      for (std::size_t at = 0; at < model.interfaces.size(); ++at) {
        const bool apc = model.model == SimModel::ApcMiniMk2;
        const std::string& interface = model.interfaces[at];
        auto receiver = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, options_.name);
        receiver->ignoreTypes(/*midiSysex=*/false, true, true);
        interfaces_[at] = {this, static_cast<int>(at)};
        receiver->setCallback(&SimulatedController::receive, &interfaces_[at]);
        receiver->openVirtualPort(apc ? "midi_in" : interface + " In");
        receivers_.push_back(std::move(receiver));
        if (options_.receive_only) continue;
        auto sender = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, options_.name);
        sender->openVirtualPort(apc ? "midi_out" : interface + " Out");
        senders_.push_back(std::move(sender));
      }
    } catch (const RtMidiError& error) {
      say("error: " + error.getMessage());
      return false;
    }
    say("ready");
    return true;
  }

  void unplug() {
    card_.reset();
    receivers_.clear();
    senders_.clear();
    say("unplugged");
  }

  // From the interface that carries the pads.
  void send(const std::vector<unsigned char>& message) {
    if (card_ && !options_.receive_only) card_->send(message);
    const auto at = static_cast<std::size_t>(options_.model->pad_interface);
    if (at < senders_.size()) senders_[at]->sendMessage(&message);
  }

  // A pad as the model numbers it: the APC from 0 at the bottom-left with a Note Off for a
  // release, a Launchpad 10 * row + column from 11 with a Note On of velocity 0.
  void press(int row, int col, int velocity) {
    send({0x90, pad_note(row, col), static_cast<unsigned char>(velocity)});
  }
  void release(int row, int col) {
    if (options_.model->model == SimModel::ApcMiniMk2) {
      send({0x80, pad_note(row, col), 0x40});
    } else {
      send({0x90, pad_note(row, col), 0x00});
    }
  }

  // A round button down, or up: the APC's track (1-8 from the left), scene (1-8 from the top)
  // and Shift buttons are notes, a Launchpad's top row and right column are control changes
  // in Programmer mode. False for a button the model does not have.
  bool button(const std::string& kind, int number, bool down) {
    const bool apc = options_.model->model == SimModel::ApcMiniMk2;
    if (kind != "shift" && (number < 1 || number > 8)) return false;
    if (apc) {
      const int note = kind == "track" ? 100 + number - 1 : kind == "scene" ? 112 + number - 1 : 122;
      if (down) {
        send({0x90, static_cast<unsigned char>(note), 0x7F});
      } else {
        send({0x80, static_cast<unsigned char>(note), 0x00});
      }
      return true;
    }
    if (kind == "shift") return false;  // a Launchpad has none
    const int control = kind == "track" ? 91 + number - 1 : 89 - 10 * (number - 1);
    send({0xB0, static_cast<unsigned char>(control), static_cast<unsigned char>(down ? 0x7F : 0)});
    return true;
  }

  unsigned char pad_note(int row, int col) const {
    const bool apc = options_.model->model == SimModel::ApcMiniMk2;
    return static_cast<unsigned char>(apc ? (7 - row) * 8 + col : 10 * (8 - row) + col + 1);
  }

  std::string mode() {
    std::lock_guard lock(pads_mutex_);
    return leds_.programmer_mode ? "mode programmer" : "mode live";
  }

  std::string dump() {
    std::lock_guard lock(pads_mutex_);
    std::string line = "pads";
    char colour[8];
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    for (std::size_t index = 0; index < leds_.pads.size(); ++index) {
      const gridlume::PadColor pad = leds_.shown(index, seconds);
      std::snprintf(colour, sizeof colour, " %02X%02X%02X", pad.r, pad.g, pad.b);
      line += colour;
    }
    return line;
  }

  int changes(int row, int col) {
    std::lock_guard lock(pads_mutex_);
    return leds_.changes[row * 8 + col];
  }

  std::size_t received() const { return received_.load(); }
  std::size_t received_on_daw() const { return received_on_daw_.load(); }
  void set_logging(bool on) { logging_ = on; }
  void drop_next(int count) { to_drop_ = count; }

 private:
  struct Interface {
    SimulatedController* controller = nullptr;
    int index = 0;
  };

  static void receive(double, std::vector<unsigned char>* message, void* interface) {
    const auto* on = static_cast<Interface*>(interface);
    on->controller->apply(on->index, *message);
  }

  void apply(int interface, const std::vector<unsigned char>& message) {
    if (interface != options_.model->pad_interface) {
      ++received_on_daw_;  // a DAW's script talks there; Gridlume never should
      if (logging_) say("daw rx " + hex(message));
      return;
    }
    if (to_drop_ > 0) {
      --to_drop_;
      return;
    }
    ++received_;
    if (logging_) say("rx " + hex(message));
    if (options_.model->model != SimModel::ApcMiniMk2 && is_identity_request(message)) {
      send({0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x29, options_.model->identity_family, 0x01,
            0x00, 0x00, 0x00, 0x04, 0x02, 0x02, 0xF7});
    }
    std::lock_guard lock(pads_mutex_);
    leds_.apply(message);
  }

  static bool is_identity_request(const std::vector<unsigned char>& message) {
    return message.size() == 6 && message[0] == 0xF0 && message[1] == 0x7E && message[3] == 0x06 &&
           message[4] == 0x01 && message[5] == 0xF7;
  }

  Options options_;
  std::unique_ptr<SeqCard> card_;          // on ALSA
  std::array<Interface, 2> interfaces_{};  // on JACK, what each receiver's callback is given
  std::vector<std::unique_ptr<RtMidiIn>> receivers_;
  std::vector<std::unique_ptr<RtMidiOut>> senders_;
  std::mutex pads_mutex_;
  gridlume::ControllerLeds leds_;
  // The device's own blinking and pulsing count from here.
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::atomic<std::size_t> received_{0};
  std::atomic<std::size_t> received_on_daw_{0};
  std::atomic<bool> logging_{false};
  std::atomic<int> to_drop_{0};  // messages still to be lost, as on a faulty cable
};

bool read_cell(std::istringstream& words, int& row, int& col) {
  row = -1;
  col = -1;
  words >> row >> col;
  return row >= 0 && row <= 7 && col >= 0 && col <= 7;
}

}  // namespace

constexpr const char* USAGE =
    "Usage: gridlume-sim [--model MODEL] [--name NAME] [--receive-only] [--log]\n"
    "                    [--long-port-names]\n"
    "Plays a controller on the MIDI service (the ALSA sequencer, else a JACK server). MODEL\n"
    "is apc-mini-mk2 (the default), launchpad-mini-mk3 or launchpad-x. Per MIDI interface\n"
    "of the device, a port that receives its LEDs and one that sends its pads, under the\n"
    "client name NAME (default the model's: \"APC mini mk2\", \"Launchpad X\", ...); on ALSA\n"
    "one client with a duplex port per interface (the APC's Control and Notes, a\n"
    "Launchpad's DAW and MIDI). A Launchpad lists its DAW interface first and takes LEDs\n"
    "only in Programmer mode. It prints \"ready\" once its ports are open, then takes\n"
    "commands on standard input, one per line:\n"
    "  press ROW COL [VELOCITY]  a pad goes down (velocity 127 unless given)\n"
    "  release ROW COL           the pad comes up (the APC: Note Off; a Launchpad: Note On,\n"
    "                            velocity 0)\n"
    "  track K, scene K          a round button goes down: track 1-8 from the left, scene 1-8\n"
    "                            from the top (a Launchpad's top row and right column)\n"
    "  shift                     the APC's Shift goes down\n"
    "  track K up, scene K up,   ... and comes up again\n"
    "  shift up\n"
    "  send HEX...               sends raw bytes, e.g. \"send B0 30 7F\" (a fader)\n"
    "  dump                      prints \"pads\" and the 64 colours as RRGGBB, top row first\n"
    "  count                     prints \"received N\", the messages received so far\n"
    "  changes ROW COL           prints \"changes N\", how often that pad's colour changed\n"
    "  daw                       prints \"daw N\", the messages a Launchpad's DAW interface got\n"
    "  mode                      prints \"mode programmer\" or \"mode live\"\n"
    "  drop [N]                  loses the next N messages received (default 1)\n"
    "  log on|off                prints \"rx HEX...\" for every message received\n"
    "  unplug / replug           closes / reopens both ports, like pulling the cable\n"
    "  quit\n"
    "Rows and columns count from 0 at the top-left pad.\n"
    "\n"
    "  --receive-only     no sending port, like a controller without its input\n"
    "  --log              start with \"log on\"\n"
    "  --long-port-names  on ALSA, the APC's ports named as newer kernels name them\n"
    "                     (\"APC mini mk2 APC mini mk2 Contr\", not \"APC mini mk2 Control\")\n";

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    } else if (argument == "--receive-only") {
      options.receive_only = true;
    } else if (argument == "--log") {
      options.log = true;
    } else if (argument == "--long-port-names") {
      options.long_port_names = true;
    } else if (argument == "--name" && i + 1 < argc) {
      options.name = argv[++i];
    } else if (argument == "--model" && i + 1 < argc) {
      const std::string wanted = argv[++i];
      options.model = nullptr;
      for (const ModelFace& model : MODELS)
        if (wanted == model.option) options.model = &model;
      if (!options.model) {
        std::fprintf(stderr, "gridlume-sim: no model '%s' (see --help)\n", wanted.c_str());
        return 2;
      }
    } else {
      std::fprintf(stderr, "gridlume-sim: unknown option '%s' (see --help)\n", argument.c_str());
      return 2;
    }
  }
  // Asked first, quietly: RtMidi itself would print its raw errors, several times.
  if (const auto ports = gridlume::make_system_midi_service()->output_ports(); !ports) {
    std::fprintf(stderr, "gridlume-sim: no MIDI service: %s\n", ports.error().c_str());
    return 1;
  }
  SimulatedController controller(options);
  controller.set_logging(options.log);
  if (!controller.plug()) return 1;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    int row = 0, col = 0;
    if (command == "press" && read_cell(words, row, col)) {
      int velocity = 127;
      words >> velocity;
      controller.press(row, col, velocity);
    } else if (command == "release" && read_cell(words, row, col)) {
      controller.release(row, col);
    } else if (command == "track" || command == "scene" || command == "shift") {
      int number = 0;
      if (command != "shift") words >> number;
      std::string up;
      words >> up;
      if (!controller.button(command, number, up != "up"))
        say("error: no such button on this model: " + line);
    } else if (command == "send") {
      std::vector<unsigned char> bytes;
      unsigned value;
      while (words >> std::hex >> value) bytes.push_back(static_cast<unsigned char>(value));
      controller.send(bytes);
    } else if (command == "dump") {
      say(controller.dump());
    } else if (command == "changes" && read_cell(words, row, col)) {
      say("changes " + std::to_string(controller.changes(row, col)));
    } else if (command == "count") {
      say("received " + std::to_string(controller.received()));
    } else if (command == "daw") {
      say("daw " + std::to_string(controller.received_on_daw()));
    } else if (command == "mode") {
      say(controller.mode());
    } else if (command == "drop") {
      int count = 1;
      words >> count;
      controller.drop_next(count);
    } else if (command == "log") {
      std::string state;
      words >> state;
      controller.set_logging(state == "on");
    } else if (command == "unplug") {
      controller.unplug();
    } else if (command == "replug") {
      controller.plug();
    } else if (command == "quit") {
      break;
    } else if (!command.empty()) {
      say("error: unknown command: " + line);
    }
  }
  return 0;
}
