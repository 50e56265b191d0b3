// One running copy of the program per user session: a later start hands its request to the
// running copy and ends. The server's loop (instance_server.cpp) and the start's side
// (instance_client.cpp) are one for every platform; the platform parts give them a listener
// and a channel (single_instance_posix.cpp: a lock file and a Unix socket in the user's runtime
// folder; single_instance_windows.cpp: a named mutex and a named pipe in the user's session).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace gridlume {

// What a later start asks: apply a preset, quit, or (with neither) show the window.
struct InstanceRequest {
  std::optional<std::string> preset;
  // When the start stops waiting for the answer, in milliseconds of the steady clock and of
  // the real-time clock. A request that reaches the running copy later (it was stopped, or
  // busy) is not carried out: the start has already said it failed. The steady clock is not
  // shared by a start in another time namespace (`unshare --time`): the copy judges by it only
  // when both deadlines show the start's clocks as far apart as its own.
  std::optional<std::int64_t> expires_ms;
  std::optional<std::int64_t> expires_realtime_ms;
  bool quit = false;  // end the running copy (an installer replacing it, a script)
  friend bool operator==(const InstanceRequest&, const InstanceRequest&) = default;
};
// The running copy's answer: empty when done, else why not, in one line; and what it does
// once the answer has gone out (a quit, which would otherwise end before answering).
struct InstanceAnswer {
  InstanceAnswer(std::string answer = {}, std::function<void()> afterwards = {})
      : text(std::move(answer)), then(std::move(afterwards)) {}
  InstanceAnswer(const char* answer) : text(answer) {}
  std::string text;
  std::function<void()> then;
};
using InstanceHandler = std::function<InstanceAnswer(const InstanceRequest&)>;

// A later start waits this long for the answer; its request expires half-way, which leaves
// the running copy the rest to carry it out and answer.
constexpr std::chrono::milliseconds INSTANCE_ANSWER_TIMEOUT{2000};
constexpr std::chrono::milliseconds INSTANCE_REQUEST_LIFETIME = INSTANCE_ANSWER_TIMEOUT / 2;
std::int64_t steady_clock_ms();
std::int64_t realtime_clock_ms();
// Whether a request reaching the running copy now comes too late for its start.
bool instance_request_expired(const InstanceRequest& request, std::int64_t steady_now_ms,
                              std::int64_t realtime_now_ms);

// The running copy's first frame on every connection: a start believes nothing from a peer
// that does not open with it.
constexpr std::string_view INSTANCE_GREETING = "Gridlume single instance, protocol 1";

// Requests and answers travel as frames: a 4-byte little-endian length, then that many bytes.
constexpr std::uint32_t INSTANCE_FRAME_LIMIT = 1 << 20;
std::string instance_frame(std::string_view payload);
std::string encode_request(const InstanceRequest& request);
std::optional<InstanceRequest> decode_request(std::string_view payload);
// The start's side: its request with the deadlines from now on; whether the first frame
// received (none: nothing came in time) is the running copy's greeting, else why not.
InstanceRequest expiring_from_now(InstanceRequest request);
Status check_greeting(const std::optional<std::string>& greeting, const std::string& listener);
// "the running Gridlume cannot be reached (LISTENER is not Gridlume's)"
std::string not_gridlume(const std::string& listener);
// The payload once `received` (what has arrived so far) holds a whole frame, else none;
// `refused` is set for a frame beyond the limit.
std::optional<std::string> complete_instance_frame(std::string_view received, bool& refused);
// The running copy's side of one request: the answer to send back, or none for a request
// that expired before it arrived (nobody waits for its answer).
std::optional<InstanceAnswer> answer_instance_request(std::string_view payload,
                                                      const InstanceHandler& handler);

// The first copy's end: answers later starts on a thread of its own until it is destroyed.
class InstanceServer {
 public:
  virtual ~InstanceServer() = default;
  virtual void serve(InstanceHandler handler) = 0;
};

struct InstanceClaim {
  std::unique_ptr<InstanceServer> server;  // this is the first copy
  bool other_running = false;              // another copy holds the session's instance
  // Neither: why later starts cannot reach this copy. With `other_unreachable`, another copy
  // runs for this user but cannot be asked anything (it listens where this one cannot look).
  std::string problem;
  bool other_unreachable = false;
  // No other copy of this user can be running (none can save presets meanwhile).
  bool only_copy = false;
};
InstanceClaim claim_instance();

// Claims again until the copy that holds the session's instance has ended, up to `deadline`:
// a copy that is ending stops answering, then lets its lock go, and a start that got no
// answer becomes the one copy. Still held at the deadline: `other_running`.
InstanceClaim claim_instance_once_free(std::chrono::steady_clock::time_point deadline);

// A quit asks the running copy to end and waits this long for it to have ended.
constexpr std::chrono::milliseconds INSTANCE_QUIT_TIMEOUT{10000};

// Hands a request to the running copy: its answer, or why it could not be asked. The peer
// must be this user's and greet as Gridlume; anything else cannot be reached.
Result<std::string> send_to_running_instance(const InstanceRequest& request);
// Only whether the running copy answers (it greets as Gridlume), asking nothing.
Status reach_running_instance();

}  // namespace gridlume
