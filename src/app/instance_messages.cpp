// The requests a later start sends to the running copy, and their framing.
#include "app/single_instance.h"

namespace gridlume {

namespace {
constexpr std::string_view SHOW = "show", PRESET = "preset\n";
}  // namespace

// Writes the length with its lowest byte first, whatever the machine's byte order: "show" becomes
// 4, 0, 0, 0 and then its four letters.
std::string instance_frame(std::string_view payload) {
  const auto size = static_cast<std::uint32_t>(payload.size());
  std::string frame;
  for (int shift = 0; shift < 32; shift += 8) frame += static_cast<char>((size >> shift) & 0xFF);
  frame += payload;
  return frame;
}

std::string encode_request(const InstanceRequest& request) {
  return request.preset ? std::string(PRESET) + *request.preset : std::string(SHOW);
}

// "preset\n" with nothing after it is a request for an empty name, not a request to show the
// window.
std::optional<InstanceRequest> decode_request(std::string_view payload) {
  if (payload == SHOW) return InstanceRequest{};
  if (payload.starts_with(PRESET))
    return InstanceRequest{std::string(payload.substr(PRESET.size()))};
  return std::nullopt;
}

std::optional<std::string> read_instance_frame(
    const std::function<bool(char* buffer, std::size_t size)>& read_exactly) {
  unsigned char header[4];
  if (!read_exactly(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  // The top byte is made unsigned before its shift, which keeps it out of an int's sign bit.
  const std::uint32_t size =
      header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
  // Checked before the buffer is allocated, so a bad header cannot ask for gigabytes.
  if (size > INSTANCE_FRAME_LIMIT) return std::nullopt;
  std::string payload(size, '\0');
  // An empty payload is valid and needs no read.
  if (size > 0 && !read_exactly(payload.data(), size)) return std::nullopt;
  return payload;
}

}  // namespace gridlume
