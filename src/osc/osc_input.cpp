// Receiving goes through oscpack's socket, which binds the one address asked for, into a
// buffer of our own: oscpack's own receive loop reads at most 4 KiB a packet. The thread waits
// without waking up while nothing arrives; an empty packet to ourselves wakes it to stop.
#include "osc/osc_input.h"

#include <oscpack/ip/PacketListener.h>
#include <oscpack/ip/UdpSocket.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "base/text.h"
#include "osc/osc_messages.h"

namespace gridlume {

// The source is looked at only when the bound address is loopback; for any other bound address the
// first test is already true and every sender passes.
bool osc_source_allowed(std::uint32_t bound_address, std::uint32_t source_address) {
  return !is_loopback_ipv4(bound_address) || is_loopback_ipv4(source_address);
}

// A packet may hold both problems and commands, as when one element of a bundle is malformed: the
// problems are logged first, then the good commands still run in packet order on the calling
// thread.
void handle_osc_packet(OscAccess& state, std::span<const char> packet, const LogSink& log) {
  const DecodedOsc decoded = decode_osc_packet(packet);
  // A problem can quote text from the packet, such as an unknown address, so it goes through
  // printable before it reaches the log.
  for (const std::string& problem : decoded.problems) log("osc: dropped: " + printable(problem));
  for (const OscCommand& command : decoded.commands) {
    switch (command.kind) {
      case OscCommand::Kind::ApplyPreset:
        if (!state.apply_preset(command.preset))
          log("osc: no preset is named '" + printable(command.preset) + "'");
        break;
      case OscCommand::Kind::Press:
      case OscCommand::Kind::Release:
        // Both kinds share this call: the third argument is true for a press and false for a
        // release. The result only decides whether the notice is logged.
        if (state.osc_press(command.row, command.col, command.kind == OscCommand::Kind::Press))
          log("osc: a press over OSC runs no program and types no keys; start Gridlume with "
              "--osc-runs-programs to let it");
        break;
      case OscCommand::Kind::Sync:
        state.sync_listeners();
        break;
      case OscCommand::Kind::SetLit:
        state.osc_feedback(command.row, command.col, command.lit);
        break;
      case OscCommand::Kind::SetColor:
        // Decoding has already held row and column to 0 through GRID_SIZE - 1, so narrowing them
        // to a byte loses nothing.
        state.set_pad_color(
            {static_cast<std::uint8_t>(command.row), static_cast<std::uint8_t>(command.col)},
            command.color);
        break;
      case OscCommand::Kind::ButtonLed:
        // The button is already a place among both groups: "/gridlume/scene 3 1" arrives here as
        // button 11 with value 1.
        state.set_button_led(command.button, command.value);
        break;
      case OscCommand::Kind::SetTempo:
        state.set_tempo(command.bpm);
        break;
    }
  }
}

// Called straight from receive(), not by an oscpack loop, so its members are used on the receiving
// thread alone once that runs.
class OscInput::Listener : public PacketListener {
 public:
  Listener(std::shared_ptr<OscAccess> state, const OscEndpoint& where, std::uint32_t address)
      : state_(std::move(state)), where_(where), address_(address) {}

  void ProcessPacket(const char* data, int size, const IpEndpointName& source) override {
    // Tested before the source, so an empty packet is dropped without a log line.
    if (size <= 0) return;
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
  std::shared_ptr<OscAccess> state_;
  OscEndpoint where_;
  std::uint32_t address_;
  RateLimitedLog log_{log_to_stderr};
};

// The thread starts inside this list and uses the listener, the socket and both flags at once; it
// must stay the last member declared in the class, so that they are all initialised before it.
OscInput::OscInput(std::unique_ptr<Listener> listener, std::unique_ptr<UdpSocket> socket,
                   std::unique_ptr<UdpSocket> waker, std::uint32_t wake_address, std::uint16_t port)
    : listener_(std::move(listener)),
      socket_(std::move(socket)),
      waker_(std::move(waker)),
      wake_address_(wake_address),
      port_(port),
      thread_([this] { receive(); }) {}

void OscInput::receive() {
  std::vector<char> buffer(OSC_PACKET_LIMIT);
  while (!stopping_) {
    IpEndpointName source;
    try {
      const std::size_t size = socket_->ReceiveFrom(source, buffer.data(), buffer.size());
      // The flag is read again because it may have been set during the wait: the packet just
      // received may be the wake-up, and no command is carried out once stopping has begun.
      if (!stopping_) listener_->ProcessPacket(buffer.data(), static_cast<int>(size), source);
    } catch (const std::exception& error) {
      log_to_stderr(std::string("osc: stopped taking commands: ") + error.what());
      break;
    }
  }
  // Also reached after an error, so the destructor does not go on waking a thread that has left
  // its loop.
  stopped_ = true;
}

OscInput::~OscInput() {
  // Set before any wake-up is sent, so the woken thread sees it and leaves.
  stopping_ = true;
  // A wake-up packet can be lost while the socket's buffer is full: sent until one arrives.
  while (!stopped_) {
    try {
      waker_->SendTo(IpEndpointName(wake_address_, port_), "", 0);
    } catch (const std::exception&) {
      // tried again below
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The thread must have ended before the members are destroyed, since it uses the listener and
  // the socket.
  thread_.join();
}

Result<std::unique_ptr<OscInput>> OscInput::start(std::shared_ptr<OscAccess> state,
                                                  const OscEndpoint& where) {
  const std::optional<std::uint32_t> address = parse_ipv4(where.host);
  if (!address) return fail("'" + where.host + "' is not an IPv4 address");
  auto listener = std::make_unique<Listener>(std::move(state), where, *address);
  try {
    auto socket = std::make_unique<UdpSocket>();
    socket->Bind(IpEndpointName(static_cast<unsigned long>(*address), where.port));
    // A listener on every address is woken through loopback.
    const std::uint32_t wake = *address == 0 ? 0x7F000001 : *address;
    // The socket is bound before the thread exists, so a failed bind is returned to the caller and
    // no thread is started. The constructor is private, which rules out make_unique here.
    return std::unique_ptr<OscInput>(new OscInput(std::move(listener), std::move(socket),
                                                  std::make_unique<UdpSocket>(), wake, where.port));
  } catch (const std::exception&) {
    return fail("cannot listen on " + where.text() +
                ": the port is taken, or the address is not one of this computer's");
  }
}

}  // namespace gridlume
