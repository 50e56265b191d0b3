// Pad states sent to another program as OSC over UDP.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "base/wake_signal.h"
#include "base/log.h"
#include "base/spsc_ring.h"
#include "osc/osc_endpoint.h"
#include "state/pad_state_listener.h"

namespace gridlume {

// Queues each change and sends it from a thread of its own, so the thread that made the
// change (the MIDI service's, for a press) never waits for the network, a lock or memory:
// changes arrive under the state's link lock, one at a time, through a lock-free ring. The host
// name is looked up there too, again after a failure.
class OscOutput final : public PadStateListener {
 public:
  explicit OscOutput(OscEndpoint destination, LogSink log = log_to_stderr);
  OscOutput(const OscOutput&) = delete;
  OscOutput& operator=(const OscOutput&) = delete;
  ~OscOutput() override;

  void pads_changed(const PadStateChange& change) noexcept override;

 private:
  void run();

  OscEndpoint destination_;
  RateLimitedLog log_;
  // Changes waiting beyond this many mean the sending thread cannot keep up; newer ones are
  // dropped rather than the changing thread waiting.
  using Waiting = SpscRing<PadStateChange, 1024>;
  std::unique_ptr<Waiting> waiting_ = std::make_unique<Waiting>();
  WakeSignal wake_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace gridlume
