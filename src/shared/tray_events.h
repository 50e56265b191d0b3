// The tray event thread: carries out the tray menu's choices through the shared state.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "shared/shared_state.h"
#include "tray/tray_icon.h"

namespace gridlume {

// Ends the process at once with status 0 (after flushing the standard streams).
[[noreturn]] void end_process_now();

// Until the queue closes: "show" sets show_requested, "quit" calls `quit`, "preset:NAME"
// applies that preset; anything else is ignored.
void run_tray_events(std::shared_ptr<std::atomic<bool>> show_requested,
                     std::shared_ptr<SharedState> state, MenuEventQueue& queue,
                     const std::function<void()>& quit);

}  // namespace gridlume
