// gridlume-sim: plays an APC mini mk2 on the MIDI service, for trying Gridlume without the
// hardware and as the fixture of the integration tests.
//
// On JACK it opens a port that receives (the controller's LEDs) and one that sends (its pads)
// under the client name "APC mini mk2"; on the ALSA sequencer it is one client with the
// controller's two duplex ports, as the USB driver shows it (sim/seq_card.h). It keeps the 64 pad
// colours from the RGB SysEx and the note-on clears it receives, and takes commands on standard
// input, one per line:
//   press ROW COL [VELOCITY]   a pad goes down (Note On, velocity 127 unless given)
//   release ROW COL            the pad comes up (Note Off)
//   send HEX...                sends raw bytes, e.g. "send B0 30 7F"
//   dump                       prints "pads" and the 64 colours as RRGGBB, top row first
//   count                      prints "received N", the messages received so far
//   log on|off                 prints "rx HEX..." for every message received
//   unplug / replug            closes / reopens both ports, like pulling the cable
//   quit
// It prints "ready" once its ports are open and "unplugged" after an unplug.
#include <array>
#include <atomic>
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

struct Options {
  std::string name = "APC mini mk2";
  bool receive_only = false;     // a controller whose pad port is missing
  bool log = false;              // "log on" from the start
  bool long_port_names = false;  // on ALSA, ports named as newer kernels name them
};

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
  explicit SimulatedController(Options options) : options_(std::move(options)) {}

  bool plug() {
    if (gridlume::alsa_sequencer_available()) {
      std::string error;
      card_ = SeqCard::open(
          {options_.name, options_.receive_only, options_.long_port_names},
          [this](const std::vector<unsigned char>& message) { apply(message); }, error);
      if (!card_) {
        say("error: " + error);
        return false;
      }
      say("ready");
      return true;
    }
    try {
      receiver_ = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, options_.name);
      receiver_->ignoreTypes(/*midiSysex=*/false, true, true);
      receiver_->setCallback(&SimulatedController::receive, this);
      receiver_->openVirtualPort("midi_in");
      if (!options_.receive_only) {
        sender_ = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, options_.name);
        sender_->openVirtualPort("midi_out");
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
    receiver_.reset();
    sender_.reset();
    say("unplugged");
  }

  void send(const std::vector<unsigned char>& message) {
    if (card_ && !options_.receive_only) card_->send(message);
    if (sender_) sender_->sendMessage(&message);
  }

  std::string dump() {
    std::lock_guard lock(pads_mutex_);
    std::string line = "pads";
    char colour[8];
    for (const gridlume::PadColor& pad : leds_.pads) {
      std::snprintf(colour, sizeof colour, " %02X%02X%02X", pad.r, pad.g, pad.b);
      line += colour;
    }
    return line;
  }

  std::size_t received() const { return received_.load(); }
  void set_logging(bool on) { logging_ = on; }
  void drop_next(int count) { to_drop_ = count; }

 private:
  static void receive(double, std::vector<unsigned char>* message, void* self) {
    static_cast<SimulatedController*>(self)->apply(*message);
  }

  void apply(const std::vector<unsigned char>& message) {
    if (to_drop_ > 0) {
      --to_drop_;
      return;
    }
    ++received_;
    if (logging_) say("rx " + hex(message));
    std::lock_guard lock(pads_mutex_);
    leds_.apply(message);
  }

  Options options_;
  std::unique_ptr<SeqCard> card_;  // on ALSA
  std::unique_ptr<RtMidiIn> receiver_;
  std::unique_ptr<RtMidiOut> sender_;
  std::mutex pads_mutex_;
  gridlume::ControllerLeds leds_;
  std::atomic<std::size_t> received_{0};
  std::atomic<bool> logging_{false};
  std::atomic<int> to_drop_{0};  // messages still to be lost, as on a faulty cable
};

bool read_cell(std::istringstream& words, int& note) {
  int row = -1, col = -1;
  words >> row >> col;
  if (row < 0 || row > 7 || col < 0 || col > 7) return false;
  note = (7 - row) * 8 + col;
  return true;
}

}  // namespace

constexpr const char* USAGE =
    "Usage: gridlume-sim [--name NAME] [--receive-only] [--log] [--long-port-names]\n"
    "Plays an APC mini mk2 on the MIDI service (the ALSA sequencer, else a JACK server): a\n"
    "port that receives its LEDs and one that sends its pads, under the client name NAME\n"
    "(default \"APC mini mk2\"; on ALSA one client with the controller's two duplex ports,\n"
    "Control and Notes). It prints \"ready\" once its ports are open, then takes\n"
    "commands on standard input, one per line:\n"
    "  press ROW COL [VELOCITY]  a pad goes down (Note On, velocity 127 unless given)\n"
    "  release ROW COL           the pad comes up (Note Off)\n"
    "  send HEX...               sends raw bytes, e.g. \"send B0 30 7F\" (a fader)\n"
    "  dump                      prints \"pads\" and the 64 colours as RRGGBB, top row first\n"
    "  count                     prints \"received N\", the messages received so far\n"
    "  drop [N]                  loses the next N messages received (default 1)\n"
    "  log on|off                prints \"rx HEX...\" for every message received\n"
    "  unplug / replug           closes / reopens both ports, like pulling the cable\n"
    "  quit\n"
    "Rows and columns count from 0 at the top-left pad.\n"
    "\n"
    "  --receive-only     no sending port, like a controller without its input\n"
    "  --log              start with \"log on\"\n"
    "  --long-port-names  on ALSA, ports named as newer kernels name them\n"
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
    int note = 0;
    if (command == "press" && read_cell(words, note)) {
      int velocity = 127;
      words >> velocity;
      controller.send(
          {0x90, static_cast<unsigned char>(note), static_cast<unsigned char>(velocity)});
    } else if (command == "release" && read_cell(words, note)) {
      controller.send({0x80, static_cast<unsigned char>(note), 0x40});
    } else if (command == "send") {
      std::vector<unsigned char> bytes;
      unsigned value;
      while (words >> std::hex >> value) bytes.push_back(static_cast<unsigned char>(value));
      controller.send(bytes);
    } else if (command == "dump") {
      say(controller.dump());
    } else if (command == "count") {
      say("received " + std::to_string(controller.received()));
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
