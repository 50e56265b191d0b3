// The connection watcher: finds a controller of a known model, connects, probes it once a
// second while it is connected (the model's identity request: it proves that the output path
// still works), and drops the link as soon as it is gone.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/log.h"
#include "device/midi_service.h"
#include "state/input_routers.h"

namespace gridlume {

class SharedState;

constexpr std::chrono::milliseconds WATCHER_INTERVAL{1000};
// Between installing a link and painting the grid on the controller.
constexpr std::chrono::milliseconds CONNECT_SETTLE_DELAY{800};
// How long a controller's input port is waited for when its output is there: 4 × 50 ms.
constexpr int INPUT_PORT_WAITS = 4;
constexpr std::chrono::milliseconds INPUT_PORT_WAIT{50};
// A controller that could not be opened is tried again this soon, once: in a burst of replugs
// its ports go while they are being connected.
constexpr std::chrono::milliseconds CONNECT_RETRY_DELAY{100};

// A pause of the watcher; false when it was cut short because the MIDI service told of a
// change (a replug meanwhile), which the next pass looks at first.
using Sleep = std::function<bool(std::chrono::milliseconds)>;
bool sleep_for(std::chrono::milliseconds duration);

// Where pad states go on MIDI, besides the controller: nowhere, a port of this program's own
// that other programs connect to, or an existing output port (a loopback driver's). Feedback
// comes from the same kinds of places: nowhere, "Gridlume in", or an existing port.
struct ForwardTarget {
  enum class Kind { None, VirtualPort, NamedPort };
  Kind kind = Kind::None;
  std::string port_name;  // a named port's name or identifier
};
constexpr const char* VIRTUAL_PORT_NAME = "Gridlume";
constexpr const char* FORWARD_CONNECTION_NAME = "gridlume_forward";
constexpr const char* FEEDBACK_PORT_NAME = "Gridlume in";
constexpr const char* FEEDBACK_CONNECTION_NAME = "gridlume_feedback";
constexpr const char* NO_CONTROLLER_REASON =
    "no controller found: plug in an APC mini mk2, a Launchpad Mini MK3 or a Launchpad X";

// What the watcher keeps between passes: the forward output it looks after, and what it
// reported, so that a state is reported once, when it begins.
struct WatcherMemory {
  ForwardTarget forward;
  ForwardTarget feedback;
  bool service_missing = false;  // the last listing found no MIDI service at all
  // When the controller connected last is to be painted: CONNECT_SETTLE_DELAY after connecting,
  // and again after the last of a burst of replugs.
  std::optional<std::chrono::steady_clock::time_point> paint_at;
  // The next pass comes after CONNECT_RETRY_DELAY, not WATCHER_INTERVAL: a connection failed
  // (once, not again until one succeeded).
  bool retry_soon = false;
  bool retried = false;
  std::string forward_problem;   // why the forward output is not open, as last reported
  std::string feedback_problem;  // why the feedback input is not open, as last reported
  // This pass was started by the MIDI service's news of a change, and when the last probe
  // went out: such a pass probes only when the last probe is WATCHER_INTERVAL old (another
  // program's port or subscriber says nothing about the controller's output, and the listing
  // and our connections tell of one that went), so presses do not queue behind a probe for
  // each.
  bool woken_by_change = false;
  std::chrono::steady_clock::time_point last_probe{};
  // The controller's buttons held down: they stay down through a replug.
  std::shared_ptr<HeldButtons> held_buttons = std::make_shared<HeldButtons>();
};

// Opens the forward output when it is not open or stopped working.
void keep_forward(SharedState& state, MidiService& service, WatcherMemory& memory,
                  const LogSink& log = log_to_stderr);

// Opens the feedback input when it is not open or stopped working.
void keep_feedback(SharedState& state, MidiService& service, WatcherMemory& memory,
                   const LogSink& log = log_to_stderr);

// One pass, without the pause that follows it: connected or not is read from the state. The
// forward output and the feedback input are looked after first.
void watcher_pass(const std::shared_ptr<SharedState>& state, MidiService& service,
                  WatcherMemory& memory, const LogSink& log = log_to_stderr,
                  const Sleep& sleep = sleep_for);

// The watcher thread: a pass, then WATCHER_INTERVAL or until the MIDI service tells of a
// change (a port came or went, a connection of ours went), until the watcher is destroyed
// (which waits for a pass that is running). The MIDI service is made on that thread.
class Watcher {
 public:
  Watcher(std::shared_ptr<SharedState> state, ForwardTarget forward, ForwardTarget feedback = {});
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool stopping_ = false;
  bool changed_ = false;       // the service told of a change since the last pass began
  std::uint64_t changes_ = 0;  // how many it told of: a pause is cut short by one not looked at
  std::thread thread_;
};

}  // namespace gridlume
