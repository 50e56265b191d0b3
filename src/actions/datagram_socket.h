// A UDP socket connected to one destination, for OSC actions. Connected, so that a receiver
// that is down is found: the system reports the refusal on the socket.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "base/result.h"

namespace gridlume {

class DatagramSocket {
 public:
  // Looks up `host` (a name or an IPv4 address) and connects to its `port`.
  static Result<DatagramSocket> connect(const std::string& host, std::uint16_t port);
  DatagramSocket(DatagramSocket&& other) noexcept : handle_(std::exchange(other.handle_, NONE)) {}
  DatagramSocket& operator=(DatagramSocket&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~DatagramSocket();

  // Sends one datagram; fails when the system refuses it, or has reported that nothing
  // receives at the destination (for this datagram or, from a host further away, an earlier
  // one).
  Status send(std::span<const char> datagram);

 private:
  static constexpr std::intptr_t NONE = -1;
  explicit DatagramSocket(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = NONE;  // a file descriptor, or a SOCKET on Windows
};

}  // namespace gridlume
