// The requests a later start sends to the running copy, and their framing; claiming the
// instance from a copy that is ending.
#include <charconv>
#include <thread>

#include "process/single_instance.h"

namespace gridlume {

namespace {
constexpr std::string_view SHOW = "show", PRESET = "preset\n", EXPIRES = "expires ";
constexpr std::size_t FRAME_HEADER = 4;

std::uint32_t payload_size(std::string_view header) {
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
    if (!claim.other_running || std::chrono::steady_clock::now() >= deadline) return claim;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string instance_frame(std::string_view payload) {
  const auto size = static_cast<std::uint32_t>(payload.size());
  std::string frame;
  for (int shift = 0; shift < 32; shift += 8) frame += static_cast<char>((size >> shift) & 0xFF);
  frame += payload;
  return frame;
}

std::string encode_request(const InstanceRequest& request) {
  std::string payload;
  if (request.expires_ms)
    payload = std::string(EXPIRES) + std::to_string(*request.expires_ms) + "\n";
  return payload + (request.preset ? std::string(PRESET) + *request.preset : std::string(SHOW));
}

std::optional<InstanceRequest> decode_request(std::string_view payload) {
  InstanceRequest request;
  if (payload.starts_with(EXPIRES)) {
    const std::size_t end = payload.find('\n');
    std::int64_t expires = 0;
    const char* digits = payload.data() + EXPIRES.size();
    const char* digits_end = payload.data() + (end == std::string_view::npos ? 0 : end);
    if (end == std::string_view::npos || digits == digits_end ||
        std::from_chars(digits, digits_end, expires).ptr != digits_end)
      return std::nullopt;
    request.expires_ms = expires;
    payload.remove_prefix(end + 1);
  }
  if (payload.starts_with(PRESET)) {
    request.preset = std::string(payload.substr(PRESET.size()));
  } else if (payload != SHOW) {
    return std::nullopt;
  }
  return request;
}

std::optional<std::string> answer_instance_request(std::string_view payload,
                                                   const InstanceHandler& handler) {
  const std::optional<InstanceRequest> request = decode_request(payload);
  if (!request) return "not a request Gridlume knows";
  if (request->expires_ms && steady_clock_ms() > *request->expires_ms) return std::nullopt;
  return handler(*request);
}

std::optional<std::string> complete_instance_frame(std::string_view received, bool& refused) {
  refused = false;
  if (received.size() < FRAME_HEADER) return std::nullopt;
  const std::uint32_t size = payload_size(received);
  if (size > INSTANCE_FRAME_LIMIT) {
    refused = true;
    return std::nullopt;
  }
  if (received.size() - FRAME_HEADER < size) return std::nullopt;
  return std::string(received.substr(FRAME_HEADER, size));
}

std::optional<std::string> read_instance_frame(
    const std::function<bool(char* buffer, std::size_t size)>& read_exactly) {
  char header[FRAME_HEADER];
  if (!read_exactly(header, sizeof header)) return std::nullopt;
  const std::uint32_t size = payload_size({header, sizeof header});
  if (size > INSTANCE_FRAME_LIMIT) return std::nullopt;
  std::string payload(size, '\0');
  if (size > 0 && !read_exactly(payload.data(), size)) return std::nullopt;
  return payload;
}

}  // namespace gridlume
