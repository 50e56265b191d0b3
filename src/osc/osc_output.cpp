#include "osc/osc_output.h"

#include <oscpack/ip/IpEndpointName.h>
#include <oscpack/ip/UdpSocket.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "osc/osc_messages.h"

namespace gridlume {

namespace {

// oscpack looks names up with gethostbyname, whose result lives in one buffer per process.
std::mutex lookup_mutex;

}  // namespace

Result<std::uint32_t> look_up_host(const OscEndpoint& destination) {
  std::lock_guard lock(lookup_mutex);
  const IpEndpointName endpoint(destination.host.c_str(), destination.port);
  // A failed lookup leaves 0.0.0.0, which Linux would take for this computer.
  if (endpoint.address == 0 && destination.host != "0.0.0.0")
    return fail("cannot find the host '" + destination.host + "'");
  return static_cast<std::uint32_t>(endpoint.address);
}

OscOutput::OscOutput(OscEndpoint destination, LogSink log, HostLookup look_up)
    : destination_(std::move(destination)),
      log_(std::move(log)),
      look_up_(std::move(look_up)),
      thread_([this] { run(); }) {}

OscOutput::~OscOutput() {
  stopping_.store(true);
  wake_.notify();
  thread_.join();
}

void OscOutput::pads_changed(const PadStateChange& change) noexcept {
  // When full, the change is lost to OSC alone; the grid and the controller have it.
  if (waiting_->push(change)) wake_.notify();
}

void OscOutput::run() {
  // Not connected: on a connected socket the refusal by a receiver that is down stays
  // pending and silently takes the next message sent after it is back.
  std::unique_ptr<UdpSocket> socket;
  IpEndpointName endpoint;
  std::optional<std::chrono::steady_clock::time_point> next_lookup;  // none: found
  bool failure_told = false;
  const auto look_up = [&] {
    const Result<std::uint32_t> found = look_up_(destination_);
    if (found) {
      endpoint = IpEndpointName(found.value(), destination_.port);
      next_lookup.reset();
      return;
    }
    if (!std::exchange(failure_told, true)) log_("osc: " + found.error());
    next_lookup = std::chrono::steady_clock::now() + OSC_LOOKUP_RETRY;
  };
  look_up();
  PadStateChange change;
  while (true) {
    // One wake may stand for several changes: each is taken.
    while (!waiting_->pop(change)) {
      wake_.wait();
      if (stopping_.load()) return;
    }
    if (stopping_.load()) return;
    if (next_lookup && std::chrono::steady_clock::now() >= *next_lookup) look_up();
    if (!socket && !next_lookup) {
      try {
        socket = std::make_unique<UdpSocket>();
      } catch (const std::exception&) {
        log_("osc: cannot send to " + destination_.text());
      }
    }
    // Without a socket this change is dropped; the next one tries again.
    if (socket) {
      for (const OscPacket& packet : encode_pad_state_change(change))
        socket->SendTo(endpoint, packet.data(), packet.size());
    }
  }
}

}  // namespace gridlume
