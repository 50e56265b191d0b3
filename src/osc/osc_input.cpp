// Receiving goes through oscpack's socket, which binds the one address asked for and waits
// without waking up while nothing arrives.
#include "osc/osc_input.h"

#include <oscpack/ip/PacketListener.h>
#include <oscpack/ip/UdpSocket.h>

#include <stdexcept>

#include "base/text.h"
#include "osc/osc_messages.h"

namespace gridlume {

bool osc_source_allowed(std::uint32_t bound_address, std::uint32_t source_address) {
  return !is_loopback_ipv4(bound_address) || is_loopback_ipv4(source_address);
}

void handle_osc_packet(SharedState& state, std::span<const char> packet, const LogSink& log) {
  const DecodedOsc decoded = decode_osc_packet(packet);
  for (const std::string& problem : decoded.problems) log("osc: dropped: " + printable(problem));
  for (const OscCommand& command : decoded.commands) {
    switch (command.kind) {
      case OscCommand::Kind::apply_preset:
        if (!apply_named_preset(state, command.preset))
          log("osc: no preset is named '" + printable(command.preset) + "'");
        break;
      case OscCommand::Kind::press:
      case OscCommand::Kind::release:
        state.pad_event(command.row, command.col, command.kind == OscCommand::Kind::press);
        break;
    }
  }
}

class OscInput::Listener : public PacketListener {
 public:
  Listener(std::shared_ptr<SharedState> state, const OscEndpoint& where, std::uint32_t address)
      : state_(std::move(state)), where_(where), address_(address) {}

  void ProcessPacket(const char* data, int size, const IpEndpointName& source) override {
    const auto from = static_cast<std::uint32_t>(source.address);
    if (!osc_source_allowed(address_, from)) {
      char sender[IpEndpointName::ADDRESS_STRING_LENGTH];
      source.AddressAsString(sender);
      log_("osc: refused a packet from " + std::string(sender) + ": " + where_.text() +
           " takes packets from this computer only");
      return;
    }
    handle_osc_packet(*state_, {data, static_cast<std::size_t>(size)},
                      [this](const std::string& line) { log_(line); });
  }

 private:
  std::shared_ptr<SharedState> state_;
  OscEndpoint where_;
  std::uint32_t address_;
  RateLimitedLog log_{log_to_stderr};
};

OscInput::OscInput(std::unique_ptr<Listener> listener,
                   std::unique_ptr<UdpListeningReceiveSocket> socket)
    : listener_(std::move(listener)), socket_(std::move(socket)), thread_([this] {
        try {
          socket_->Run();
        } catch (const std::exception& error) {
          log_to_stderr(std::string("osc: stopped taking commands: ") + error.what());
        }
      }) {}

OscInput::~OscInput() {
  socket_->AsynchronousBreak();
  thread_.join();
}

Result<std::unique_ptr<OscInput>> OscInput::start(std::shared_ptr<SharedState> state,
                                                  const OscEndpoint& where) {
  const std::optional<std::uint32_t> address = parse_ipv4(where.host);
  if (!address) return fail("'" + where.host + "' is not an IPv4 address");
  auto listener = std::make_unique<Listener>(std::move(state), where, *address);
  try {
    auto socket = std::make_unique<UdpListeningReceiveSocket>(
        IpEndpointName(static_cast<unsigned long>(*address), where.port), listener.get());
    return std::unique_ptr<OscInput>(new OscInput(std::move(listener), std::move(socket)));
  } catch (const std::exception&) {
    return fail("cannot listen on " + where.text() +
                ": the port is taken, or the address is not one of this computer's");
  }
}

}  // namespace gridlume
