// The shared state's preset operations and the start-up restore, which keep the in-memory
// list and the two preset files in step.
#include <algorithm>

#include "presets/preset_files.h"
#include "shared/shared_state.h"

namespace gridlume {

std::shared_ptr<SharedState> SharedState::create() {
  std::vector<Preset> presets = load_presets();
  return std::make_shared<SharedState>(
      restore_initial_state(std::move(presets), load_last_preset()));
}

Status SharedState::save_preset(Preset preset) {
  Status saved = locked(presets_mutex_, [&] {
    // Must come before the move below, which may empty `preset.name`. Saving A into A, B, C leaves
    // B, C, A.
    std::erase_if(presets_, [&](const Preset& stored) { return stored.name == preset.name; });
    presets_.push_back(std::move(preset));
    // Written while the lock is held, so two saves cannot reach the file in the opposite order to
    // their list changes.
    return save_presets(presets_);
  });
  if (saved) tray_dirty.store(true);
  return saved;
}

Status SharedState::delete_preset(const std::string& name) {
  Status saved = locked(presets_mutex_, [&] {
    std::erase_if(presets_, [&](const Preset& stored) { return stored.name == name; });
    return save_presets(presets_);
  });
  // A failed write leaves the active name as it was, though the list has already lost the preset.
  if (!saved) return saved;
  if (active_preset() == name) set_active_preset(std::nullopt);
  tray_dirty.store(true);
  return saved;
}

void SharedState::apply_preset(const Preset& preset) {
  // Built before locking, so the grid lock covers only the copy.
  const PadGrid fresh = preset.to_grid();
  locked(grid_mutex_, [&] { grid_ = fresh; });
  refresh_leds();
  set_active_preset(preset.name);
  save_last_preset(preset.name);
  request_repaint();
}

}  // namespace gridlume
