/*
 * Splits OSC addresses at the last colon into host and port, or fails with a message quoting the
 * text at fault. A destination's host name is kept as written, not looked up, while a listening
 * address must be dotted IPv4. Both share one strict number parser, which also reads the IPv4
 * parts.
 */
#include "base/osc_endpoint.h"

#include <charconv>
#include <optional>

#include "base/text.h"

namespace gridlume {

namespace {

std::optional<unsigned> parse_number(std::string_view digits, unsigned max) {
  unsigned value = 0;
  // Five digits reach at most 99999, so the value cannot overflow before it is compared with
  // `max`.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value > max)
    return std::nullopt;
  return value;
}

Result<std::uint16_t> parse_port(std::string_view text, std::string_view whole) {
  const std::optional<unsigned> port = parse_number(text, 65535);
  if (!port || *port == 0)
    return fail(single_quoted(whole) + " has no port number from 1 to 65535");
  return static_cast<std::uint16_t>(*port);
}

}  // namespace

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  std::uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = part < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const std::optional<unsigned> byte = parse_number(text.substr(0, dot), 255);
    // The number parser allows five digits, so length is checked here too: 0001 is refused though
    // its value fits.
    if (!byte || dot > 3) return std::nullopt;
    address = address << 8 | *byte;
    text.remove_prefix(part < 3 ? dot + 1 : dot);
  }
  return address;
}

Result<OscEndpoint> parse_osc_destination(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0)
    return fail(single_quoted(text) + " is not HOST:PORT");
  const std::string_view host = text.substr(0, colon);
  // A colon still in the host means an IPv6 address, such as ::1 from ::1:9000.
  if (host.find_first_of(" :/[]") != std::string_view::npos)
    return fail(single_quoted(host) + " is not a host name or IPv4 address");
  const Result<std::uint16_t> port = parse_port(text.substr(colon + 1), text);
  if (!port) return fail(port.error());
  return OscEndpoint{std::string(host), port.value()};
}

Result<OscEndpoint> parse_osc_listen(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  // Without a colon the whole text is the port: 9000 listens on the default address, but :9000
  // fails on its empty one.
  const std::string_view address =
      colon == std::string_view::npos ? OSC_DEFAULT_LISTEN_ADDRESS : text.substr(0, colon);
  if (!parse_ipv4(address))
    return fail(single_quoted(address) + " is not an IPv4 address of this computer");
  const Result<std::uint16_t> port =
      parse_port(colon == std::string_view::npos ? text : text.substr(colon + 1), text);
  if (!port) return fail(port.error());
  return OscEndpoint{std::string(address), port.value()};
}

}  // namespace gridlume
