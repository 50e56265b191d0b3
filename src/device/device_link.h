// The open connection to one controller: its output, the output port's identifier, and the
// input that delivers pad presses (absent when none could be opened).
#pragma once

#include <memory>
#include <string>

#include "device/midi_port.h"

namespace gridlume {

class DeviceLink {
 public:
  DeviceLink(std::unique_ptr<MidiOutput> output, std::string port_id,
             std::unique_ptr<MidiInput> input);
  DeviceLink(DeviceLink&&) noexcept = default;
  DeviceLink& operator=(DeviceLink&&) noexcept;
  // Closes the output first, then the input.
  ~DeviceLink();

  MidiOutput& output() { return *output_; }
  const std::string& port_id() const { return port_id_; }
  bool has_input() const { return input_ != nullptr; }

 private:
  void close();

  std::unique_ptr<MidiOutput> output_;
  std::string port_id_;
  std::unique_ptr<MidiInput> input_;
};

}  // namespace gridlume
