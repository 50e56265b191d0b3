// The action thread: takes fired actions from a fixed-size lock-free ring, so the press path
// that fires them never waits, and carries them out one by one, in the order fired. A
// program, an HTTP request and the programs' output have threads of their own below it; a
// failure is one line, and nothing else changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "actions/child_processes.h"
#include "actions/fired_action.h"
#include "actions/http_client.h"
#include "actions/key_sender.h"
#include "actions/osc_destinations.h"
#include "base/log.h"
#include "base/spsc_ring.h"
#include "base/wake_signal.h"

namespace gridlume {

struct ActionOutlets {
  // Sends one short message on the port "Gridlume"; false when it cannot.
  std::function<bool(std::span<const std::uint8_t>)> send_midi;
  // One line per failure (for standard error and the window's status line).
  LogSink failure;
  // Each line a program writes.
  LogSink program_output = log_to_stderr;
};

class ActionRunner final : public ActionQueue {
 public:
  static constexpr std::size_t QUEUE_SIZE = 256;

  explicit ActionRunner(ActionOutlets outlets);
  ~ActionRunner() override;
  ActionRunner(const ActionRunner&) = delete;
  ActionRunner& operator=(const ActionRunner&) = delete;

  // When the ring is full the action is dropped, and that is said at most once a second.
  bool fire(const FiredAction& action) noexcept override;

 private:
  void run();
  void carry_out(const PadAction& action, bool lit, const std::string& preset);
  void send_osc(const OscAction& osc, PadCell pad, bool lit);
  // Says at most once a second how many actions the full ring dropped, and how many HTTP
  // requests were not made.
  void report_drops();

  ActionOutlets outlets_;
  std::unique_ptr<SpscRing<FiredAction, QUEUE_SIZE>> ring_ =
      std::make_unique<SpscRing<FiredAction, QUEUE_SIZE>>();
  WakeSignal wake_;
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<bool> stopping_{false};
  // The action thread's own: the OSC destinations, the children, the HTTP workers and the key
  // sender.
  OscDestinations osc_{[this] { wake_.notify(); }};
  ChildProcesses children_;
  HttpClient http_;
  KeySender keys_;
  std::uint64_t http_dropped_ = 0;
  std::chrono::steady_clock::time_point drops_told_{};
  bool keys_unavailable_told_ = false;
  std::thread thread_;
};

}  // namespace gridlume
