/*
 * Sends datagrams to one IPv4 receiver and finds out, without waiting for a reply, whether the
 * system knows of a refusal. connect looks up the host and fixes the destination; send then relies
 * on the errors kept for a connected socket, both those left by earlier datagrams and those this
 * one causes.
 */
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "actions/datagram_socket.h"

namespace gridlume {

namespace {
std::string refusal_text(int error) {
  return error == ECONNREFUSED ? "nothing receives there" : std::strerror(error);
}
}  // namespace

Result<DatagramSocket> DatagramSocket::connect(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (const int failed = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
      failed != 0)
    return fail("cannot find the host '" + host + "': " + ::gai_strerror(failed));
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // errno is kept before freeaddrinfo and close can change it; without a socket, connect is not
  // tried.
  const int error = fd < 0 || ::connect(fd, found->ai_addr, found->ai_addrlen) != 0 ? errno : 0;
  ::freeaddrinfo(found);
  if (error != 0) {
    if (fd >= 0) ::close(fd);
    return fail(std::strerror(error));
  }
  return DatagramSocket(fd);
}

DatagramSocket::~DatagramSocket() {
  if (handle_ != NONE) ::close(static_cast<int>(handle_));
}

Status DatagramSocket::send(std::span<const char> datagram) {
  const int fd = static_cast<int>(handle_);
  // A refusal of an earlier datagram fails this send once; this one is sent again.
  ssize_t sent = ::send(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL);
  if (sent < 0 && errno == ECONNREFUSED)
    sent = ::send(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL);
  if (sent < 0) return fail(refusal_text(errno));
  // On this computer the refusal has arrived by the time send returns.
  char ignored;
  // EAGAIN means that no error is waiting. If a reply has come in instead, it is read and thrown
  // away.
  if (::recv(fd, &ignored, 1, MSG_DONTWAIT) < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
    return fail(refusal_text(errno));
  return success();
}

}  // namespace gridlume
