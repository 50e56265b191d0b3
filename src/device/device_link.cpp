// Port discovery, connection, and the ownership and release order of a device link.
#include "device/device_link.h"

#include "base/text.h"
#include "grid/led_messages.h"

namespace gridlume {

std::string LinkError::text() const {
  switch (kind) {
    case Kind::MidiInit:
      return "midi init error: " + detail;
    case Kind::OutputConnect:
      return "error while connecting to midi output: " + detail;
    case Kind::DeviceNotFound:
      return "device not found";
  }
  return detail;
}

bool matches_device_name(std::string_view port_name) {
  return to_lower_unicode(port_name).find("apc mini") != std::string::npos;
}

bool is_own_port_name(std::string_view port_name) {
  const std::size_t colon = port_name.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view client = port_name.substr(0, colon);
  if (!client.starts_with("Gridlume")) return false;
  client.remove_prefix(std::string_view("Gridlume").size());
  if (client.empty()) return true;
  return client.size() > 1 && client[0] == '-' &&
         client.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

namespace {
std::optional<MidiPortInfo> first_matching(const std::vector<MidiPortInfo>& ports) {
  for (const MidiPortInfo& port : ports)
    if (matches_device_name(port.name)) return port;
  return std::nullopt;
}
}  // namespace

Result<std::optional<MidiPortInfo>> find_output_port(MidiService& service) {
  const auto ports = service.output_ports();
  if (!ports) return fail(ports.error());
  return first_matching(ports.value());
}

bool input_port_listed(MidiService& service) {
  const auto ports = service.input_ports();
  return ports && first_matching(ports.value());
}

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

DeviceLink::~DeviceLink() {
  close();
}

void DeviceLink::close() {
  output_.reset();
  input_.reset();
}

Result<DeviceLink, LinkError> DeviceLink::connect(MidiService& service,
                                                  std::shared_ptr<MidiInputHandler> input_handler,
                                                  const LogSink& log) {
  const auto outputs = service.output_ports();
  if (!outputs) return fail_with(LinkError{LinkError::Kind::MidiInit, outputs.error()});
  const std::optional<MidiPortInfo> output_port = first_matching(outputs.value());
  if (!output_port) return fail_with(LinkError{LinkError::Kind::DeviceNotFound, {}});

  auto output = service.open_output(*output_port, OUTPUT_CONNECTION_NAME);
  if (!output) return fail_with(LinkError{LinkError::Kind::OutputConnect, output.error()});

  // Only the first matching input port is tried; a failure to set up input counts as no port.
  std::unique_ptr<MidiInput> input;
  if (const auto inputs = service.input_ports()) {
    if (const std::optional<MidiPortInfo> input_port = first_matching(inputs.value())) {
      auto opened =
          service.open_input(*input_port, INPUT_CONNECTION_NAME, std::move(input_handler));
      if (opened) input = std::move(opened).value();
    }
  }
  if (!input) log(NO_INPUT_PORT_LINE);

  MidiOutput& sender = *output.value();
  for (const MidiMessage& message : led_clear_messages()) (void)sender.send(message);
  return DeviceLink(std::move(output).value(), output_port->id, std::move(input));
}

PortPresence output_port_presence(MidiService& service, const std::string& port_id) {
  const auto ports = service.output_ports();
  if (!ports) return PortPresence::Unknown;
  for (const MidiPortInfo& port : ports.value())
    if (port.id == port_id) return PortPresence::Present;
  return PortPresence::Absent;
}

}  // namespace gridlume
