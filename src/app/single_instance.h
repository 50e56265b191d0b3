// One running copy of the program per user session: a later start hands its request to the
// running copy and ends. One implementation per platform (single_instance_posix.cpp: a lock
// file and a Unix socket in the user's runtime folder; single_instance_windows.cpp: a named
// mutex and a named pipe in the user's session).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace gridlume {

// What a later start asks: apply a preset, or (with none) show the window.
struct InstanceRequest {
  std::optional<std::string> preset;
  friend bool operator==(const InstanceRequest&, const InstanceRequest&) = default;
};
// The running copy's answer: empty when done, else why not, in one line.
using InstanceHandler = std::function<std::string(const InstanceRequest&)>;

// Requests and answers travel as frames: a 4-byte little-endian length, then that many bytes.
constexpr std::uint32_t INSTANCE_FRAME_LIMIT = 1 << 20;
std::string instance_frame(std::string_view payload);
std::string encode_request(const InstanceRequest& request);
std::optional<InstanceRequest> decode_request(std::string_view payload);
// Reads one frame through `read_exactly` (which fills the whole buffer or fails).
std::optional<std::string> read_instance_frame(
    const std::function<bool(char* buffer, std::size_t size)>& read_exactly);

// The first copy's end: answers later starts on a thread of its own, for the rest of the run.
class InstanceServer {
 public:
  virtual ~InstanceServer() = default;
  virtual void serve(InstanceHandler handler) = 0;
};

struct InstanceClaim {
  std::unique_ptr<InstanceServer> server;  // this is the first copy
  bool other_running = false;              // another copy holds the session's instance
  std::string problem;                     // neither: why there is no instance to claim
};
InstanceClaim claim_instance();

// Hands a request to the running copy: its answer, or why it could not be asked.
Result<std::string> send_to_running_instance(const InstanceRequest& request);

}  // namespace gridlume
