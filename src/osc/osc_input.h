// OSC commands from other programs, taken on a UDP port.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>

#include "base/log.h"
#include "base/osc_endpoint.h"
#include "base/result.h"
#include "state/osc_access.h"

class UdpSocket;

namespace gridlume {

// A listener bound to a loopback address takes packets from loopback addresses only: another
// host can still reach it with a forged route or a local address of another interface.
bool osc_source_allowed(std::uint32_t bound_address, std::uint32_t source_address);

// Carries out one packet's commands on the state; whatever is dropped is told to `log` as
// "osc: …" lines. Never throws.
void handle_osc_packet(OscAccess& state, std::span<const char> packet, const LogSink& log);

class OscInput {
 public:
  // Binds the port and takes packets on a thread of its own. Problems with packets go to
  // stderr, one line a second at most.
  static Result<std::unique_ptr<OscInput>> start(std::shared_ptr<OscAccess> state,
                                                 const OscEndpoint& where);
  OscInput(const OscInput&) = delete;
  OscInput& operator=(const OscInput&) = delete;
  ~OscInput();

 private:
  class Listener;
  OscInput(std::unique_ptr<Listener> listener, std::unique_ptr<UdpSocket> socket,
           std::unique_ptr<UdpSocket> waker, std::uint32_t wake_address, std::uint16_t port);
  void receive();

  std::unique_ptr<Listener> listener_;
  std::unique_ptr<UdpSocket> socket_;
  std::unique_ptr<UdpSocket> waker_;
  // Where a packet to ourselves wakes the receiving thread to stop.
  std::uint32_t wake_address_;
  std::uint16_t port_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> stopped_{false};
  std::thread thread_;
};

}  // namespace gridlume
