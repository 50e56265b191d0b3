// Where OSC goes to and is taken from, as given on the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace gridlume {

struct OscEndpoint {
  std::string host;  // a host name or an IPv4 address
  std::uint16_t port = 0;
  std::string text() const { return host + ":" + std::to_string(port); }
  friend bool operator==(const OscEndpoint&, const OscEndpoint&) = default;
};

// Listening is on this computer's loopback unless an address is given.
constexpr const char* OSC_DEFAULT_LISTEN_ADDRESS = "127.0.0.1";

// "HOST:PORT": where pad states are sent.
Result<OscEndpoint> parse_osc_destination(std::string_view text);
// "PORT" or "ADDR:PORT", ADDR an IPv4 address: where commands are taken from.
Result<OscEndpoint> parse_osc_listen(std::string_view text);

// The IPv4 address in dotted form, in host byte order; none for anything else.
std::optional<std::uint32_t> parse_ipv4(std::string_view text);
// True for 127.0.0.0/8.
constexpr bool is_loopback_ipv4(std::uint32_t address) {
  return (address >> 24) == 127;
}

}  // namespace gridlume
