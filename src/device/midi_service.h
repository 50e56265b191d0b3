// The MIDI port service: listing ports and opening connections. The product's implementation
// is RtMidi (midi_service_rtmidi.cpp); unit tests use a fake.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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

// Receives each complete incoming message on the service's delivery thread.
using MidiInputCallback = std::function<void(std::span<const std::uint8_t> message)>;

class MidiService {
 public:
  virtual ~MidiService() = default;

  // Lists the ports afresh, in the service's order, skipping ports whose name cannot be read.
  // An error means the service cannot be set up at all.
  virtual Result<std::vector<MidiPortInfo>> output_ports() = 0;
  virtual Result<std::vector<MidiPortInfo>> input_ports() = 0;

  // Opens a connection under `connection_name`; the error is the service's own description.
  virtual Result<std::unique_ptr<MidiOutput>> open_output(const MidiPortInfo& port,
                                                          const std::string& connection_name) = 0;
  // The input drops SysEx, timing clock, quarter frame and active sensing before `callback`.
  virtual Result<std::unique_ptr<MidiInput>> open_input(const MidiPortInfo& port,
                                                        const std::string& connection_name,
                                                        MidiInputCallback callback) = 0;
};

// The operating system's MIDI service.
std::unique_ptr<MidiService> make_system_midi_service();

}  // namespace gridlume
