// What flows through a busy program: presses from gridlume-sim (about 1000 a second) and OSC
// commands switching between two presets (each a save of the last preset), until destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace gridlume::testing {

// One OSC message with string arguments, as another program sends it.
inline std::string osc_message(const std::string& address,
                               const std::vector<std::string>& strings) {
  const auto padded = [](std::string text) {
    text.push_back('\0');
    while (text.size() % 4) text.push_back('\0');
    return text;
  };
  std::string message = padded(address) + padded(std::string(",").append(strings.size(), 's'));
  for (const std::string& text : strings) message += padded(text);
  return message;
}

class BusyTraffic {
 public:
  // Presses pad (0, 0) through `sim`; applies `first` and `second` in turn over OSC on
  // 127.0.0.1:`osc_port`.
  BusyTraffic(ChildProcess& sim, std::uint16_t osc_port, std::string first, std::string second)
      : thread_([this, &sim, osc_port, first, second] {
          const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
          sockaddr_in to{};
          to.sin_family = AF_INET;
          to.sin_port = htons(osc_port);
          to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          for (int round = 0; flowing_; ++round) {
            sim.send_line(round % 2 ? "release 0 0" : "press 0 0");
            const std::string packet =
                osc_message("/gridlume/preset", {round % 2 ? first : second});
            ::sendto(sender, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof to);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          ::close(sender);
        }) {}
  ~BusyTraffic() {
    flowing_ = false;
    thread_.join();
  }
  BusyTraffic(const BusyTraffic&) = delete;
  BusyTraffic& operator=(const BusyTraffic&) = delete;

 private:
  std::atomic<bool> flowing_{true};
  std::thread thread_;
};

}  // namespace gridlume::testing
