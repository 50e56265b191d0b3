// The watcher loop. It keeps no phase of its own: every pass reads `connected`, which only
// the watcher's own set_link calls change.
#include "shared/watcher.h"

#include <thread>

#include "device/device_link.h"
#include "shared/shared_state.h"

namespace gridlume {

void sleep_for(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

void watcher_pass(const std::shared_ptr<SharedState>& state, MidiService& service,
                  WatcherMemory& memory, const LogSink& log, const Sleep& sleep) {
  if (state->connected.load()) {
    // Presence test and probe under the link lock: no LED message can slip in between. A
    // listing that failed (a busy service) is no absence: the probe decides.
    const bool healthy = state->with_link([&](DeviceLink* link) {
      return link && link->output_port_present(service) != PortPresence::absent &&
             link->output().send(IDENTITY_REQUEST).ok();
    });
    if (!healthy) {
      log("watcher: device lost");
      state->set_link(std::nullopt);
    }
    return;
  }

  const Result<std::optional<MidiPortInfo>> found = find_output_port(service);
  if (!found) {
    if (!std::exchange(memory.service_missing, true))
      log("apc: no MIDI service — " + found.error());
    return;
  }
  memory.service_missing = false;
  if (!found.value()) return;
  Result<DeviceLink, LinkError> link = DeviceLink::connect(service, state, log);
  if (!link) {
    log("watcher: connect failed: " + link.error().text());
    return;
  }
  log("watcher: connected");
  state->set_link(std::move(link).value());
  sleep(CONNECT_SETTLE_DELAY);
  state->refresh_leds();
}

void run_watcher(std::shared_ptr<SharedState> state) {
  const std::unique_ptr<MidiService> service = make_system_midi_service();
  WatcherMemory memory;
  while (true) {
    watcher_pass(state, *service, memory);
    sleep_for(WATCHER_INTERVAL);
  }
}

}  // namespace gridlume
