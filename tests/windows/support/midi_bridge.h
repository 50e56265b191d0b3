// The test's end of the Wine test MIDI driver (midi_driver/test_midi_driver.c): a UDP socket
// on 127.0.0.1 where the driver, loaded in the program under test, reports what the program
// sends and opens, and from where the test plays input and pulls or replugs a port.
#pragma once

#include <winsock2.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace gridlume::testing {

using Clock = std::chrono::steady_clock;

struct BridgeMessage {
  int port;
  std::vector<std::uint8_t> bytes;
  Clock::time_point arrived;
};

// What the driver has reported so far.
struct BridgeRecord {
  std::vector<BridgeMessage> sent;  // by the program, on every port, in order
  std::vector<std::string> events;  // "open out 0", "start in 1", ...
  int hellos = 0;                   // drivers loaded (one per program started)
};

class MidiBridge {
 public:
  // The port names the driver serves, in order; given to it through the environment, which
  // programs started later inherit.
  explicit MidiBridge(const std::vector<std::string>& port_names);
  ~MidiBridge();
  MidiBridge(const MidiBridge&) = delete;
  MidiBridge& operator=(const MidiBridge&) = delete;

  // Input on `port`, as the device (or program) at its other end sends it.
  void play(int port, std::span<const std::uint8_t> bytes);
  // The cable is pulled ('A') or plugged back ('B'); another program holds the port ('L') or
  // lets it go ('F'). Waits until the driver has done it.
  bool command(char letter, int port);

  // Waits until the record satisfies `done`.
  bool wait_until(const std::function<bool(const BridgeRecord&)>& done,
                  std::chrono::milliseconds timeout);
  BridgeRecord record() const;
  void forget();  // starts a new record

 private:
  void receive();

  SOCKET socket_ = INVALID_SOCKET;
  sockaddr_in driver_{};  // the last driver that said hello
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  BridgeRecord record_;
  std::uint32_t next_command_ = 1;
  std::vector<std::uint32_t> acknowledged_;
  std::thread receiver_;
};

}  // namespace gridlume::testing
