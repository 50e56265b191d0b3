// Port discovery, connection, and the ownership and release order of a device link.
#include "device/device_link.h"

#include "base/text.h"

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
  return profile_for_port(port_name) != nullptr;
}

// "Gridlume:x" and "Gridlume-01:x" pass. "Gridlume" with no colon, "Gridlume-:x" and "Gridlume
// in:x" do not: after the prefix the client name must end, or go on with a hyphen and at least one
// digit and nothing else.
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
// The first port that is the model's, never a DAW interface of any model's, and not one that
// a model matched before it claims.
std::optional<MidiPortInfo> first_matching(const std::vector<MidiPortInfo>& ports,
                                           const ControllerProfile& profile) {
  for (const MidiPortInfo& port : without_daw_interfaces(ports))
    if (profile_for_port(port.name) == &profile) return port;
  return std::nullopt;
}
}  // namespace

// Keeps two outcomes apart: a listing that failed is an error, while a listing without a known
// controller is a success holding an empty optional.
Result<std::optional<ControllerPort>> find_output_port(MidiService& service) {
  const auto ports = service.output_ports();
  if (!ports) return fail(ports.error());
  for (const MidiPortInfo& port : without_daw_interfaces(ports.value()))
    if (const ControllerProfile* profile = profile_for_port(port.name))
      return std::optional<ControllerPort>(ControllerPort{port, profile});
  return std::optional<ControllerPort>();
}

bool input_port_listed(MidiService& service, const ControllerProfile& profile) {
  const auto ports = service.input_ports();
  // A listing that fails counts as not listed here.
  return ports && first_matching(ports.value(), profile);
}

DeviceLink::DeviceLink(std::unique_ptr<MidiOutput> output, std::string port_id,
                       std::unique_ptr<MidiInput> input, const ControllerProfile& profile)
    : output_(std::move(output)),
      port_id_(std::move(port_id)),
      input_(std::move(input)),
      profile_(&profile) {}

// The old device is given back and its ports closed before the new ones are taken over. Moving the
// members alone would drop the old output without `give_back`. The self-check keeps a link from
// closing itself.
DeviceLink& DeviceLink::operator=(DeviceLink&& other) noexcept {
  if (this != &other) {
    close();
    output_ = std::move(other.output_);
    port_id_ = std::move(other.port_id_);
    input_ = std::move(other.input_);
    profile_ = other.profile_;
  }
  return *this;
}

DeviceLink::~DeviceLink() {
  close();
}

// Giving back sends messages, so it has to come before the output is released. A moved-from link
// has no output, which makes this harmless to run on it and also on a second call.
void DeviceLink::close() {
  if (output_) profile_->give_back(*output_);
  output_.reset();
  input_.reset();
}

// Each step that can end in an error comes before `take_over`, so a failed attempt returns without
// having changed the device's mode or LEDs through this function. `profile` is kept by pointer and
// must outlive the link.
Result<DeviceLink, LinkError> DeviceLink::connect(MidiService& service,
                                                  const ControllerProfile& profile,
                                                  std::shared_ptr<MidiInputHandler> input_handler,
                                                  const LogSink& log) {
  const auto outputs = service.output_ports();
  if (!outputs) return fail_with(LinkError{LinkError::Kind::MidiInit, outputs.error()});
  const std::optional<MidiPortInfo> output_port = first_matching(outputs.value(), profile);
  if (!output_port) return fail_with(LinkError{LinkError::Kind::DeviceNotFound, {}});

  auto output = service.open_output(*output_port, OUTPUT_CONNECTION_NAME);
  if (!output) return fail_with(LinkError{LinkError::Kind::OutputConnect, output.error()});

  // Only the first matching input port is tried; a failure to set up input counts as no port.
  std::unique_ptr<MidiInput> input;
  if (const auto inputs = service.input_ports()) {
    if (const std::optional<MidiPortInfo> input_port = first_matching(inputs.value(), profile)) {
      auto opened =
          service.open_input(*input_port, INPUT_CONNECTION_NAME, std::move(input_handler));
      if (opened) input = std::move(opened).value();
    }
  }
  // Reached alike when the listing failed, no port matched or the opening failed; the link then
  // works for output alone.
  if (!input) log(NO_INPUT_PORT_LINE);

  profile.take_over(*output.value());
  // The port's id goes into the link so that `output_port_presence` can later ask after this same
  // port.
  return DeviceLink(std::move(output).value(), output_port->id, std::move(input), profile);
}

// An empty answer becomes Unknown rather than Absent, so that a caller does not take a failed
// query for an unplugged device.
PortPresence output_port_presence(MidiService& service, const std::string& port_id) {
  const std::optional<bool> present = service.has_output_port(port_id);
  if (!present) return PortPresence::Unknown;
  return *present ? PortPresence::Present : PortPresence::Absent;
}

}  // namespace gridlume
