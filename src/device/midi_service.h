// The MIDI port service: listing ports and opening connections. The product's implementations
// are JACK (midi_service_jack.cpp) and the ALSA sequencer (midi_service_alsa.cpp) on Linux, and
// RtMidi on WinMM (midi_service_rtmidi.cpp) on Windows; unit tests use a fake.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "device/midi_port.h"

namespace gridlume {

struct MidiPortInfo {
  std::string name;  // the display name
  std::string id;    // stable while the device stays plugged in; compared byte for byte
};

// What an input connection does with each complete incoming message. (The whole press path
// is told in docs/ARCHITECTURE.md.)
class MidiInputHandler {
 public:
  virtual ~MidiInputHandler() = default;
  // On the service's own thread (JACK's process cycle), so that an answer sent from here
  // leaves in the same cycle. Must never wait: it returns false instead, and the message, with
  // every one after it until the delivery thread has caught up, goes to `handle`.
  virtual bool handle_now(std::span<const std::uint8_t> message) = 0;
  // On the connection's delivery thread, in arrival order; may wait.
  virtual void handle(std::span<const std::uint8_t> message) = 0;
  // On the delivery thread, after handle_now returned true: the rest of that work, which may
  // wait (e.g. asking the window to repaint).
  virtual void finish_handled_now() = 0;
  // Whether this SysEx is wanted (a controller's report of its mode); others never reach the
  // handler. On the service's own thread: it must not wait or allocate.
  virtual bool takes_sysex(std::span<const std::uint8_t>) const { return false; }
  // Whether MIDI clock's ticks are wanted (other programs' tempo); others never hear them.
  virtual bool takes_clock() const { return false; }
};

class MidiService {
 public:
  virtual ~MidiService() = default;

  // Lists the ports as they are now, in the service's order, skipping ports whose name cannot
  // be read. An error means the service could not be asked (none running, or busy): it says
  // nothing about whether a port is there.
  virtual Result<std::vector<MidiPortInfo>> output_ports() = 0;
  virtual Result<std::vector<MidiPortInfo>> input_ports() = 0;

  // Whether an output port with this identifier is there now; none when the service cannot
  // be asked. A service that can look up one port (the ALSA sequencer) does so instead of
  // listing them all, each a round trip, while presses wait behind the watcher's pass.
  virtual std::optional<bool> has_output_port(const std::string& id) {
    const auto ports = output_ports();
    if (!ports) return std::nullopt;
    for (const MidiPortInfo& port : ports.value())
      if (port.id == id) return true;
    return false;
  }

  // Opens a connection under `connection_name`; the error is the service's own description.
  virtual Result<std::unique_ptr<MidiOutput>> open_output(const MidiPortInfo& port,
                                                          const std::string& connection_name) = 0;
  // Makes an output port of this program's own, named `port_name`, that other programs
  // connect to themselves. Fails where the service has no such ports (Windows MIDI). Where the
  // service tells of connections (JACK, the ALSA sequencer), `on_new_peer` runs, on a thread
  // of the service's, each time another program connects to the port, never after the output
  // is closed; it must return at once, and the service then tells of a change (on_change), so
  // that the watcher sends what the peer is owed.
  virtual Result<std::unique_ptr<MidiOutput>> open_virtual_output(
      const std::string& port_name, std::function<void()> on_new_peer) = 0;
  // An input port of this program's own, named `port_name`, that other programs connect to
  // themselves; fails like open_virtual_output.
  virtual Result<std::unique_ptr<MidiInput>> open_virtual_input(
      const std::string& port_name, std::shared_ptr<MidiInputHandler> handler) = 0;
  // The input drops SysEx, timing clock, quarter frame and active sensing before `handler`.
  virtual Result<std::unique_ptr<MidiInput>> open_input(
      const MidiPortInfo& port, const std::string& connection_name,
      std::shared_ptr<MidiInputHandler> handler) = 0;

  // Where the service tells of changes (JACK, the ALSA sequencer), runs `changed` on a thread
  // of the service's whenever another program's port starts or exits, or a connection of ours
  // goes: the watcher then looks at once instead of at its next pass. It must return at once.
  // Never called once the service is destroyed.
  virtual void on_change(std::function<void()> changed) { (void)changed; }
};

// The operating system's MIDI service.
std::unique_ptr<MidiService> make_system_midi_service();

// What a user can do when the system's MIDI service cannot be reached, for the window.
const char* midi_service_advice();

// Silences what the platform's MIDI libraries print by themselves; called once.
void quiet_midi_libraries();

}  // namespace gridlume
