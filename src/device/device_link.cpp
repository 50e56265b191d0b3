// Ownership and release order of a device link.
#include "device/device_link.h"

namespace gridlume {

DeviceLink::DeviceLink(std::unique_ptr<MidiOutput> output, std::string port_id,
                       std::unique_ptr<MidiInput> input)
    : output_(std::move(output)), port_id_(std::move(port_id)), input_(std::move(input)) {}

DeviceLink& DeviceLink::operator=(DeviceLink&& other) noexcept {
  if (this != &other) {
    close();
    output_ = std::move(other.output_);
    port_id_ = std::move(other.port_id_);
    input_ = std::move(other.input_);
  }
  return *this;
}

DeviceLink::~DeviceLink() { close(); }

void DeviceLink::close() {
  output_.reset();
  input_.reset();
}

}  // namespace gridlume
