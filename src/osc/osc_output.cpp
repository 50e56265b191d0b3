#include "osc/osc_output.h"

#include <oscpack/ip/IpEndpointName.h>
#include <oscpack/ip/UdpSocket.h>

#include <memory>
#include <stdexcept>

#include "osc/osc_messages.h"

namespace gridlume {

namespace {

// oscpack looks names up with gethostbyname, whose result lives in one buffer per process.
std::mutex lookup_mutex;

Result<IpEndpointName> look_up(const OscEndpoint& destination) {
  std::lock_guard lock(lookup_mutex);
  const IpEndpointName endpoint(destination.host.c_str(), destination.port);
  // A failed lookup leaves 0.0.0.0, which Linux would take for this computer.
  if (endpoint.address == 0 && destination.host != "0.0.0.0")
    return fail("cannot find the host '" + destination.host + "'");
  return endpoint;
}

}  // namespace

OscOutput::OscOutput(OscEndpoint destination, LogSink log)
    : destination_(std::move(destination)), log_(std::move(log)), thread_([this] { run(); }) {}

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
  PadStateChange change;
  while (true) {
    // One wake may stand for several changes: each is taken.
    while (!waiting_->pop(change)) {
      wake_.wait();
      if (stopping_.load()) return;
    }
    if (stopping_.load()) return;
    if (!socket) {
      const Result<IpEndpointName> found = look_up(destination_);
      if (found) {
        try {
          socket = std::make_unique<UdpSocket>();
          endpoint = found.value();
        } catch (const std::exception&) {
          log_("osc: cannot send to " + destination_.text());
        }
      } else {
        log_("osc: " + found.error());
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
