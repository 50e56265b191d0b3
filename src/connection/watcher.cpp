// The watcher loop. It keeps no phase of its own: every pass reads `connected`, which only
// the watcher's own set_link calls change.
#include "connection/watcher.h"

#include <thread>

#include "device/device_link.h"
#include "state/input_routers.h"
#include "state/shared_state.h"

namespace gridlume {

bool sleep_for(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
  return true;
}

namespace {

// Paints the controller once it has settled, unless a change of the MIDI service cut the
// wait short: the next pass then looks at the link first, and paints when it is due.
void paint_when_settled(SharedState& state, WatcherMemory& memory, const Sleep& sleep) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*memory.paint_at -
                                                                 std::chrono::steady_clock::now());
  if (left > std::chrono::milliseconds(0) && !sleep(left)) return;
  state.engine().outputs().refresh_leds();
  memory.paint_at.reset();
}

// The first port with the target's name, never the controller's or Gridlume's own: an output
// for pad states, an input for feedback.
Result<MidiPortInfo> find_named_port(MidiService& service, const std::string& name,
                                     bool output = true) {
  const std::string missing =
      output
          ? "no output port named '" + name + "' — pad states are not sent until it appears"
          : "no port named '" + name + "' to take feedback from — none is taken until it appears";
  const auto ports = output ? service.output_ports() : service.input_ports();
  if (!ports) return fail(missing + " (" + ports.error() + ")");
  for (const MidiPortInfo& port : ports.value())
    if ((port.name == name || port.id == name) && !matches_device_name(port.name) &&
        !is_own_port_name(port.name) && !is_own_port_name(port.id))
      return port;
  return fail(missing);
}

Result<std::unique_ptr<MidiOutput>> open_forward(MidiService& service, const ForwardTarget& target,
                                                 SharedState& state) {
  if (target.kind == ForwardTarget::Kind::VirtualPort) {
    // A program that connects later is owed the present states, which the next pass sends: the
    // service tells of the connection as a change, which starts that pass at once. The state
    // closes its forward output before it goes.
    auto output = service.open_virtual_output(VIRTUAL_PORT_NAME, [&state] { state.owe_present(); });
    if (!output)
      return fail("the MIDI port '" + std::string(VIRTUAL_PORT_NAME) +
                  "' could not be made: " + output.error());
    return output;
  }
  const Result<MidiPortInfo> port = find_named_port(service, target.port_name);
  if (!port) return fail(port.error());
  auto output = service.open_output(port.value(), FORWARD_CONNECTION_NAME);
  if (!output) return fail("'" + port.value().name + "' could not be opened: " + output.error());
  return output;
}

Result<std::unique_ptr<MidiInput>> open_feedback(MidiService& service, const ForwardTarget& source,
                                                 SharedState& state, const LogSink& log) {
  auto handler = std::make_shared<FeedbackRouter>(state, log);
  if (source.kind == ForwardTarget::Kind::VirtualPort) {
    auto input = service.open_virtual_input(FEEDBACK_PORT_NAME, std::move(handler));
    if (!input)
      return fail("the MIDI port '" + std::string(FEEDBACK_PORT_NAME) +
                  "' could not be made: " + input.error());
    return input;
  }
  const Result<MidiPortInfo> port = find_named_port(service, source.port_name, false);
  if (!port) return fail(port.error());
  auto input = service.open_input(port.value(), FEEDBACK_CONNECTION_NAME, std::move(handler));
  if (!input) return fail("'" + port.value().name + "' could not be opened: " + input.error());
  return input;
}

// Opens what `target` names when none is open or the last stopped working: the same line when
// it opens, and a problem only when it is not the last one told.
template <class Install, class Open>
void keep_port(const ForwardTarget& target, bool working, std::string& last_problem,
               Install&& install, Open&& open, const std::string& topic, const std::string& opened,
               const LogSink& log) {
  if (target.kind == ForwardTarget::Kind::None || working) return;
  install(nullptr);  // one that stopped working is closed before a new one opens
  auto port = open();
  if (!port) {
    if (std::exchange(last_problem, port.error()) != port.error()) log(topic + ": " + port.error());
    return;
  }
  install(std::move(port).value());
  last_problem.clear();
  log(topic + ": " + opened);
}

}  // namespace

void keep_feedback(SharedState& state, MidiService& service, WatcherMemory& memory,
                   const LogSink& log) {
  keep_port(
      memory.feedback, state.feedback_working(), memory.feedback_problem,
      [&](std::unique_ptr<MidiInput> input) { state.set_feedback(std::move(input)); },
      [&] { return open_feedback(service, memory.feedback, state, log); }, "feedback",
      memory.feedback.kind == ForwardTarget::Kind::VirtualPort
          ? "taken from the MIDI port '" + std::string(FEEDBACK_PORT_NAME) + "'"
          : "taken from '" + memory.feedback.port_name + "'",
      log);
}

void keep_forward(SharedState& state, MidiService& service, WatcherMemory& memory,
                  const LogSink& log) {
  const bool working = state.engine().outputs().forward_working();
  keep_port(
      memory.forward, working, memory.forward_problem,
      [&](std::unique_ptr<MidiOutput> output) {
        state.engine().outputs().set_forward(std::move(output));
      },
      [&] { return open_forward(service, memory.forward, state); }, "forward",
      memory.forward.kind == ForwardTarget::Kind::VirtualPort
          ? "pad states go to the MIDI port '" + std::string(VIRTUAL_PORT_NAME) + "'"
          : "pad states go to '" + memory.forward.port_name + "'",
      log);
  // A named port that came (back) is a program that starts late: it is told the present, as
  // one that connects to our own port is.
  if (!working && memory.forward.kind == ForwardTarget::Kind::NamedPort &&
      state.engine().outputs().forward_working())
    state.send_all_states(PadEngine::Audience::ForwardOutput);
}

void watcher_pass(const std::shared_ptr<SharedState>& state, MidiService& service,
                  WatcherMemory& memory, const LogSink& log, const Sleep& sleep) {
  state->send_owed_present();
  keep_forward(*state, service, memory, log);
  keep_feedback(*state, service, memory, log);
  for (const BrokenLoop& loop : state->engine().take_broken_loops()) log(broken_loop_line(loop));
  if (state->engine().outputs().connected()) {
    // The listing outside the engine lock: it is round trips to the service, and a press that
    // comes meanwhile must not wait for it. The probe goes under it, so that no LED message
    // slips in between. A listing that failed (a busy service) is no absence: the probe
    // decides. Connections, not only names: a controller that went and came back at once has
    // its ports' names again, without our connections.
    const std::string port_id = state->engine().outputs().with_link(
        [](DeviceLink* link) { return link ? link->port_id() : std::string(); });
    const auto now = std::chrono::steady_clock::now();
    const bool probe = !memory.woken_by_change || now - memory.last_probe >= WATCHER_INTERVAL;
    if (probe) memory.last_probe = now;
    const bool healthy =
        !port_id.empty() && output_port_presence(service, port_id) != PortPresence::Absent &&
        state->engine().outputs().with_link([&](DeviceLink* link) {
          return link && link->port_id() == port_id && link->connections_stand() &&
                 (!probe ||
                  link->output().send(link->profile().identity_request()) == SendResult::Sent);
        });
    if (!healthy) {
      log("watcher: device lost");
      state->engine().outputs().set_link(std::nullopt);
      memory.paint_at.reset();
      return;
    }
    if (memory.paint_at) return paint_when_settled(*state, memory, sleep);
    state->engine().outputs().repair_lost_leds();
    return;
  }

  const Result<std::optional<ControllerPort>> found = find_output_port(service);
  if (!found) {
    if (!std::exchange(memory.service_missing, true))
      log("apc: no MIDI service — " + found.error());
    state->notices().set_waiting_reason(std::string("no MIDI service: ") + midi_service_advice());
    return;
  }
  memory.service_missing = false;
  if (!found.value()) {
    state->notices().set_waiting_reason(NO_CONTROLLER_REASON);
    return;
  }
  const ControllerProfile& profile = *found.value()->profile;
  // Told of a controller the moment its first port starts, the pass may come before its
  // input port does: that is waited for a moment, as a link without one stays deaf.
  for (int waited = 0; waited < INPUT_PORT_WAITS && !input_port_listed(service, profile); ++waited)
    sleep(INPUT_PORT_WAIT);
  Result<DeviceLink, LinkError> link = DeviceLink::connect(
      service, profile, std::make_shared<ControllerRouter>(*state, memory.held_buttons, profile),
      log);
  if (!link) {
    log("watcher: connect failed: " + link.error().text());
    memory.retry_soon = !std::exchange(memory.retried, true);
    state->notices().set_waiting_reason("the " + std::string(profile.model_name()) +
                                        " could not be opened: " + link.error().text());
    return;
  }
  log("watcher: connected");
  memory.retried = false;
  state->notices().set_waiting_reason({});
  state->engine().outputs().set_link(std::move(link).value());
  memory.paint_at = std::chrono::steady_clock::now() + CONNECT_SETTLE_DELAY;
  paint_when_settled(*state, memory, sleep);
}

Watcher::Watcher(std::shared_ptr<SharedState> state, ForwardTarget forward, ForwardTarget feedback)
    : thread_([this, state = std::move(state), forward = std::move(forward),
               feedback = std::move(feedback)] {
        const std::unique_ptr<MidiService> service = make_system_midi_service();
        service->on_change([this] {
          std::lock_guard lock(mutex_);
          changed_ = true;
          ++changes_;
          woken_.notify_all();
        });
        WatcherMemory memory;
        memory.forward = forward;
        memory.feedback = feedback;
        std::unique_lock lock(mutex_);
        while (!stopping_) {
          memory.woken_by_change = std::exchange(changed_, false);
          // A change told since the pass began cuts its next pause short, also one told before
          // that pause began (a program subscribing while the pass connects).
          std::uint64_t looked_at = changes_;
          lock.unlock();
          watcher_pass(state, *service, memory, log_to_stderr,
                       [this, &looked_at](std::chrono::milliseconds pause) {
                         std::unique_lock paused(mutex_);
                         woken_.wait_for(paused, pause,
                                         [&] { return stopping_ || changes_ != looked_at; });
                         const bool cut_short = stopping_ || changes_ != looked_at;
                         looked_at = changes_;
                         return !cut_short;
                       });
          lock.lock();
          const auto pause =
              std::exchange(memory.retry_soon, false) ? CONNECT_RETRY_DELAY : WATCHER_INTERVAL;
          woken_.wait_for(lock, pause, [&] { return stopping_ || changed_; });
        }
      }) {}

Watcher::~Watcher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  woken_.notify_all();
  thread_.join();
}

}  // namespace gridlume
