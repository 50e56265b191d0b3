/*
 * Trades UDP datagrams with a driver that runs in another process. A receiver thread turns each
 * report into the record or an acknowledgement under one mutex and wakes the waiters, while play
 * and command send to wherever the last 'H' came from. So the bridge must exist before the program
 * starts, to hand it the environment, and a hello must have arrived before anything can be sent to
 * the driver.
 */
#include "support/midi_bridge.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace gridlume::testing {

MidiBridge::MidiBridge(const std::vector<std::string>& port_names) {
  WSADATA winsock;
  if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) throw std::runtime_error("no Winsock");
  socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in own{};
  own.sin_family = AF_INET;
  own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof own;
  // sin_port is still 0, so bind picks a free port and getsockname writes its number back into
  // own, for the environment below.
  if (socket_ == INVALID_SOCKET || ::bind(socket_, reinterpret_cast<sockaddr*>(&own), size) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&own), &size) != 0)
    throw std::runtime_error("the bridge's socket cannot be bound");
  std::string names;
  for (const std::string& name : port_names) names += (names.empty() ? "" : "|") + name;
  SetEnvironmentVariableA("GRIDLUME_TEST_MIDI_PORTS", names.c_str());
  SetEnvironmentVariableA("GRIDLUME_TEST_MIDI_BRIDGE", std::to_string(ntohs(own.sin_port)).c_str());
  // Started last, so a throw above never leaves a running thread behind.
  receiver_ = std::thread([this] { receive(); });
}

MidiBridge::~MidiBridge() {
  ::closesocket(socket_);  // ends the receiver's wait
  // Joined before the members go, since the receiver uses the mutex and the record.
  receiver_.join();
  SetEnvironmentVariableA("GRIDLUME_TEST_MIDI_PORTS", nullptr);
  SetEnvironmentVariableA("GRIDLUME_TEST_MIDI_BRIDGE", nullptr);
  WSACleanup();
}

void MidiBridge::receive() {
  char datagram[1024];
  while (true) {
    sockaddr_in from{};
    int from_size = sizeof from;
    const int got = ::recvfrom(socket_, datagram, sizeof datagram, 0,
                               reinterpret_cast<sockaddr*>(&from), &from_size);
    if (got == SOCKET_ERROR) {
      // On Windows an earlier send to a port that has since closed surfaces here; a program that
      // ended must not stop the receiver.
      if (WSAGetLastError() == WSAECONNRESET) continue;
      return;
    }
    if (got < 2) continue;
    // Through unsigned char, so a port above 127 does not turn negative.
    const int port = static_cast<unsigned char>(datagram[1]);
    std::lock_guard lock(mutex_);
    switch (datagram[0]) {
      case 'H':
        driver_ = from;
        ++record_.hellos;
        break;
      case 'O':
        record_.sent.push_back({port, {datagram + 2, datagram + got}, Clock::now()});
        break;
      case 'E':
        // The text "open out" from port 0 is kept as "open out 0".
        record_.events.push_back(std::string(datagram + 2, datagram + got) + " " +
                                 std::to_string(port));
        break;
      case 'K':
        if (got == 6) {
          std::uint32_t sequence;
          std::memcpy(&sequence, datagram + 2, sizeof sequence);
          acknowledged_.push_back(sequence);
        }
        break;
    }
    changed_.notify_all();
  }
}

void MidiBridge::play(int port, std::span<const std::uint8_t> bytes) {
  std::string datagram = {'I', static_cast<char>(port)};
  datagram.append(bytes.begin(), bytes.end());
  // The receiver rewrites driver_ at each hello, so it is read under the lock.
  std::lock_guard lock(mutex_);
  ::sendto(socket_, datagram.data(), static_cast<int>(datagram.size()), 0,
           reinterpret_cast<const sockaddr*>(&driver_), sizeof driver_);
}

bool MidiBridge::command(char letter, int port) {
  std::unique_lock lock(mutex_);
  // A fresh number per command keeps a late acknowledgement of an earlier one from ending this
  // wait.
  const std::uint32_t sequence = next_command_++;
  char datagram[6] = {letter, static_cast<char>(port)};
  std::memcpy(datagram + 2, &sequence, sizeof sequence);
  ::sendto(socket_, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&driver_),
           sizeof driver_);
  // The lock is held from the send until the wait releases it, so the reply cannot slip by
  // unnoticed. False after five seconds without one.
  return changed_.wait_for(lock, std::chrono::seconds(5), [&] {
    return std::find(acknowledged_.begin(), acknowledged_.end(), sequence) != acknowledged_.end();
  });
}

bool MidiBridge::wait_until(const std::function<bool(const BridgeRecord&)>& done,
                            std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // done runs with the mutex held, so it must not call record() or forget().
  return changed_.wait_for(lock, timeout, [&] { return done(record_); });
}

BridgeRecord MidiBridge::record() const {
  std::lock_guard lock(mutex_);
  return record_;
}

// The hello count stays, so it keeps counting programs across calls.
void MidiBridge::forget() {
  std::lock_guard lock(mutex_);
  record_.sent.clear();
  record_.events.clear();
}

}  // namespace gridlume::testing
