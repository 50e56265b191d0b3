// The requests a later start sends to the running copy, and their framing; claiming the
// instance from a copy that is ending.
#include <charconv>
#include <cstdlib>
#include <thread>

#include "process/single_instance.h"

namespace gridlume {

namespace {
constexpr std::string_view SHOW = "show", QUIT = "quit", PRESET = "preset\n", EXPIRES = "expires ",
                           EXPIRES_REALTIME = "expires-realtime ";
constexpr std::size_t FRAME_HEADER = 4;

std::uint32_t payload_size(std::string_view header) {
  // Goes through uint8_t because a plain char may be signed, and a byte such as 0xFF would then
  // widen to -1.
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(header[at]); };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | static_cast<std::uint32_t>(byte(3)) << 24;
}
}  // namespace

std::int64_t steady_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

InstanceClaim claim_instance_once_free(std::chrono::steady_clock::time_point deadline) {
  while (true) {
    InstanceClaim claim = claim_instance();
    // Claims at least once, even when the deadline has already passed. A claim that failed for
    // another reason also returns here, since waiting helps only while another copy holds the
    // instance.
    if (!claim.other_running || std::chrono::steady_clock::now() >= deadline) return claim;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::int64_t realtime_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool instance_request_expired(const InstanceRequest& request, std::int64_t steady_now_ms,
                              std::int64_t realtime_now_ms) {
  // The real-time deadline counts by itself, whatever the steady clock says. A request at exactly
  // its deadline is still in time.
  if (request.expires_realtime_ms && realtime_now_ms > *request.expires_realtime_ms) return true;
  if (!request.expires_ms) return false;
  // The start's two clocks as far apart as ours (a second allows for the wall clock's
  // adjustments): it shares our steady clock, which no change of the wall clock moves.
  const bool shares_steady_clock = !request.expires_realtime_ms ||
                                   std::llabs((*request.expires_realtime_ms - *request.expires_ms) -
                                              (realtime_now_ms - steady_now_ms)) <= 1000;
  // For example, deadlines of 5000 steady and 905000 real-time lie 900000 apart. A copy whose own
  // clocks have that gap calls the request late from 5001 steady; one whose gap is 800000 ignores
  // the steady deadline.
  return shares_steady_clock && steady_now_ms > *request.expires_ms;
}

InstanceRequest expiring_from_now(InstanceRequest request) {
  request.expires_ms = steady_clock_ms() + INSTANCE_REQUEST_LIFETIME.count();
  request.expires_realtime_ms = realtime_clock_ms() + INSTANCE_REQUEST_LIFETIME.count();
  return request;
}

Status check_greeting(const std::optional<std::string>& greeting, const std::string& listener) {
  if (!greeting) return fail("the running Gridlume did not answer");
  if (*greeting != INSTANCE_GREETING) return fail(not_gridlume(listener));
  return success();
}

std::string not_gridlume(const std::string& listener) {
  return "the running Gridlume cannot be reached (" + listener + " is not Gridlume's)";
}

std::string instance_frame(std::string_view payload) {
  const auto size = static_cast<std::uint32_t>(payload.size());
  std::string frame;
  // Low byte first whatever the host's byte order: a size of 300 becomes 2C 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) frame += static_cast<char>((size >> shift) & 0xFF);
  frame += payload;
  return frame;
}

std::string encode_request(const InstanceRequest& request) {
  std::string payload;
  if (request.expires_ms)
    payload.append(EXPIRES).append(std::to_string(*request.expires_ms)).append("\n");
  if (request.expires_realtime_ms)
    payload.append(EXPIRES_REALTIME)
        .append(std::to_string(*request.expires_realtime_ms))
        .append("\n");
  if (request.quit) return payload.append(QUIT);
  return payload + (request.preset ? std::string(PRESET) + *request.preset : std::string(SHOW));
}

namespace {

// Takes the line "`name`NUMBER\n" from the front of `payload` into `value`; false when the
// line is there but is not a number.
bool take_number_line(std::string_view& payload, std::string_view name,
                      std::optional<std::int64_t>& value) {
  if (!payload.starts_with(name)) return true;
  const std::size_t end = payload.find('\n');
  std::int64_t number = 0;
  const char* digits = payload.data() + name.size();
  const char* digits_end = payload.data() + (end == std::string_view::npos ? 0 : end);
  // The number must fill the line up to its newline, so "expires 12x" and a line with no digits
  // are both refused.
  if (end == std::string_view::npos || digits >= digits_end ||
      std::from_chars(digits, digits_end, number).ptr != digits_end)
    return false;
  value = number;
  payload.remove_prefix(end + 1);
  return true;
}

}  // namespace

std::optional<InstanceRequest> decode_request(std::string_view payload) {
  InstanceRequest request;
  if (!take_number_line(payload, EXPIRES, request.expires_ms) ||
      !take_number_line(payload, EXPIRES_REALTIME, request.expires_realtime_ms))
    return std::nullopt;
  if (payload.starts_with(PRESET)) {
    request.preset = std::string(payload.substr(PRESET.size()));
  } else if (payload == QUIT) {
    request.quit = true;
  } else if (payload != SHOW) {
    return std::nullopt;
  }
  return request;
}

std::optional<InstanceAnswer> answer_instance_request(std::string_view payload,
                                                      const InstanceHandler& handler) {
  const std::optional<InstanceRequest> request = decode_request(payload);
  if (!request) return "not a request Gridlume knows";
  if (instance_request_expired(*request, steady_clock_ms(), realtime_clock_ms()))
    return std::nullopt;
  return handler(*request);
}

std::optional<std::string> complete_instance_frame(std::string_view received, bool& refused) {
  refused = false;
  if (received.size() < FRAME_HEADER) return std::nullopt;
  const std::uint32_t size = payload_size(received);
  // Decided from the header alone, so an oversized frame is refused without waiting for its body.
  if (size > INSTANCE_FRAME_LIMIT) {
    refused = true;
    return std::nullopt;
  }
  if (received.size() - FRAME_HEADER < size) return std::nullopt;
  return std::string(received.substr(FRAME_HEADER, size));
}

}  // namespace gridlume
