// Pad states sent to another program as OSC over UDP.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "base/log.h"
#include "base/osc_endpoint.h"
#include "base/result.h"
#include "base/spsc_ring.h"
#include "base/wake_signal.h"
#include "state/pad_state_listener.h"

namespace gridlume {

// A destination's IPv4 address (in host order), or why it cannot be found: the system's
// resolver, which may take seconds.
using HostLookup = std::function<Result<std::uint32_t>(const OscEndpoint&)>;
Result<std::uint32_t> look_up_host(const OscEndpoint& destination);

// A host that cannot be found is looked up again at most this often, when there is something
// to send.
constexpr std::chrono::seconds OSC_LOOKUP_RETRY{30};

// Queues each change and sends it from a thread of its own, so the thread that made the
// change (the MIDI service's, for a press) never waits for the network, a lock or memory:
// changes arrive under the state's engine lock, one at a time, through a lock-free ring. The host
// name is looked up there too, once when it starts; a failure is told once, and the lookup
// tried again at most every OSC_LOOKUP_RETRY, never for each message.
class OscOutput final : public PadStateListener {
 public:
  explicit OscOutput(OscEndpoint destination, LogSink log = log_to_stderr,
                     HostLookup look_up = look_up_host);
  OscOutput(const OscOutput&) = delete;
  OscOutput& operator=(const OscOutput&) = delete;
  ~OscOutput() override;

  void pads_changed(const PadStateChange& change) noexcept override;

 private:
  void run();

  OscEndpoint destination_;
  RateLimitedLog log_;
  HostLookup look_up_;
  // Changes waiting beyond this many mean the sending thread cannot keep up; newer ones are
  // dropped rather than the changing thread waiting.
  using Waiting = SpscRing<PadStateChange, 1024>;
  std::unique_ptr<Waiting> waiting_ = std::make_unique<Waiting>();
  WakeSignal wake_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace gridlume
