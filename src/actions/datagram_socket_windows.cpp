/*
 * Sends datagrams to one IPv4 receiver through Winsock, which is started by the first connect.
 * connect looks up the host, fixes the destination and makes the socket non-blocking; send relies
 * on both when it sends again after an old refusal and then looks for a new one.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "actions/datagram_socket.h"

namespace gridlume {

namespace {

// The static is set once even if threads call together, and a failed start is not tried again:
// later calls give the same false.
bool sockets_ready() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

// For a UDP socket, Windows reports a refused datagram as WSAECONNRESET, though no connection was
// reset.
std::string failure_text(int error) {
  return error == WSAECONNRESET || error == WSAECONNREFUSED
             ? "nothing receives there"
             : "socket error " + std::to_string(error);
}

}  // namespace

Result<DatagramSocket> DatagramSocket::connect(const std::string& host, std::uint16_t port) {
  if (!sockets_ready()) return fail("the network cannot be used");
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
    return fail("cannot find the host '" + host + "'");
  const SOCKET handle = socket(AF_INET, SOCK_DGRAM, 0);
  // The error is read before freeaddrinfo and closesocket, which could replace it.
  const int error = handle == INVALID_SOCKET || ::connect(handle, found->ai_addr,
                                                          static_cast<int>(found->ai_addrlen)) != 0
                        ? WSAGetLastError()
                        : 0;
  freeaddrinfo(found);
  if (error != 0) {
    if (handle != INVALID_SOCKET) closesocket(handle);
    return fail(failure_text(error));
  }
  // Non-blocking, so that looking for a refusal never waits.
  u_long non_blocking = 1;
  ioctlsocket(handle, FIONBIO, &non_blocking);
  return DatagramSocket(static_cast<std::intptr_t>(handle));
}

DatagramSocket::~DatagramSocket() {
  if (handle_ != NONE) closesocket(static_cast<SOCKET>(handle_));
}

Status DatagramSocket::send(std::span<const char> datagram) {
  const auto handle = static_cast<SOCKET>(handle_);
  const auto size = static_cast<int>(datagram.size());
  // A refusal of an earlier datagram fails this send once; this one is sent again.
  int sent = ::send(handle, datagram.data(), size, 0);
  if (sent == SOCKET_ERROR && WSAGetLastError() == WSAECONNRESET)
    sent = ::send(handle, datagram.data(), size, 0);
  if (sent == SOCKET_ERROR) return fail(failure_text(WSAGetLastError()));
  // One byte is enough, as the content is not wanted. A longer reply gives WSAEMSGSIZE, which
  // shows that something arrived and so is no failure; WSAEWOULDBLOCK means that nothing is
  // waiting.
  char ignored;
  if (recv(handle, &ignored, 1, 0) == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK &&
      WSAGetLastError() != WSAEMSGSIZE)
    return fail(failure_text(WSAGetLastError()));
  return success();
}

}  // namespace gridlume
