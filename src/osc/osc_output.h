// Pad states sent to another program as OSC over UDP.
#pragma once

#include <thread>

#include "base/blocking_queue.h"
#include "base/log.h"
#include "osc/osc_endpoint.h"
#include "state/pad_state_listener.h"

namespace gridlume {

// Queues each change and sends it from a thread of its own, so the thread that made the
// change (the MIDI service's, for a press) never waits for the network. The host name is
// looked up there too, again after a failure.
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
  BlockingQueue<PadStateChange> queue_;
  std::thread thread_;
};

}  // namespace gridlume
