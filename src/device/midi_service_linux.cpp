// Linux: the ALSA sequencer (through alsa-lib) when it can be opened, else a JACK server
// (through libjack).
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "device/midi_service_alsa.h"
#include "device/midi_service_jack.h"

namespace gridlume {

namespace {

constexpr const char* SEQUENCER_DEVICE = "/dev/snd/seq";

// Why the sequencer cannot be used, or empty when it can.
std::string sequencer_problem() {
  if (::access(SEQUENCER_DEVICE, R_OK | W_OK) == 0) return {};
  return std::string(SEQUENCER_DEVICE) + ": " + std::strerror(errno);
}

void ignore_jack_message(const char*) {}
void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

// Asks on every call, so a sequencer that appears later is used from then on. Connections
// stay with the service they were opened on.
class LinuxMidiService : public MidiService {
 public:
  Result<std::vector<MidiPortInfo>> output_ports() override {
    return explained([](MidiService& service) { return service.output_ports(); });
  }
  Result<std::vector<MidiPortInfo>> input_ports() override {
    return explained([](MidiService& service) { return service.input_ports(); });
  }
  std::optional<bool> has_output_port(const std::string& id) override {
    return current().has_output_port(id);
  }
  Result<std::unique_ptr<MidiOutput>> open_output(const MidiPortInfo& port,
                                                  const std::string& connection_name) override {
    return current().open_output(port, connection_name);
  }
  Result<std::unique_ptr<MidiInput>> open_virtual_input(
      const std::string& port_name, std::shared_ptr<MidiInputHandler> handler) override {
    return current().open_virtual_input(port_name, std::move(handler));
  }
  Result<std::unique_ptr<MidiOutput>> open_virtual_output(
      const std::string& port_name, std::function<void()> on_new_peer) override {
    return current().open_virtual_output(port_name, std::move(on_new_peer));
  }
  Result<std::unique_ptr<MidiInput>> open_input(
      const MidiPortInfo& port, const std::string& connection_name,
      std::shared_ptr<MidiInputHandler> handler) override {
    return current().open_input(port, connection_name, std::move(handler));
  }
  void on_change(std::function<void()> changed) override {
    changed_ = changed;
    jack_->on_change(std::move(changed));
  }

 private:
  MidiService& current() { return service_for(sequencer_problem()); }
  MidiService& service_for(const std::string& sequencer_problem) {
    if (sequencer_problem.empty()) {
      if (!alsa_) {
        alsa_ = make_alsa_midi_service();
        if (changed_) alsa_->on_change(changed_);
      }
      return *alsa_;
    }
    return *jack_;
  }

  // A failed JACK listing says what was tried.
  template <class Listing>
  Result<std::vector<MidiPortInfo>> explained(Listing listing) {
    const std::string problem = sequencer_problem();
    auto ports = listing(service_for(problem));
    if (ports || problem.empty()) return ports;
    return fail("tried the ALSA sequencer (" + problem + ") and JACK (" + ports.error() + ")");
  }

  std::function<void()> changed_;
  std::unique_ptr<MidiService> alsa_;
  std::unique_ptr<MidiService> jack_ = make_jack_midi_service();
};

}  // namespace

bool alsa_sequencer_available() {
  return sequencer_problem().empty();
}

void quiet_midi_libraries() {
  // libjack prints "Cannot connect to server socket" on every attempt while no server runs,
  // which would be once a second from the watcher.
  jack_set_error_function(ignore_jack_message);
  jack_set_info_function(ignore_jack_message);
  // alsa-lib prints a failed open of the sequencer itself, on every listing while it fails;
  // the service's own error says it once.
  snd_lib_error_set_handler(ignore_alsa_message);
  // libjack writes to the server's socket; a server that dies must not end the program
  // through SIGPIPE. Failed writes then show up as errors, and the watcher reconnects.
  ::signal(SIGPIPE, SIG_IGN);
}

const char* midi_service_advice() {
  return "start JACK, or load the ALSA sequencer";
}

std::unique_ptr<MidiService> make_system_midi_service() {
  static std::once_flag quieted;
  std::call_once(quieted, quiet_midi_libraries);
  return std::make_unique<LinuxMidiService>();
}

}  // namespace gridlume
