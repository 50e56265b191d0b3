// The shared state's preset operations and the start-up restore, which keep the in-memory
// list and the two preset files in step.
#include <algorithm>

#include "presets/preset_files.h"
#include "state/shared_state.h"

namespace gridlume {

std::shared_ptr<SharedState> SharedState::create() {
  StoredPresets stored = load_stored_presets();
  InitialState initial = restore_initial_state(std::move(stored.presets), load_last_preset());
  initial.presets_file_unreadable = stored.unreadable;
  return std::make_shared<SharedState>(std::move(initial));
}

Status SharedState::save_preset(Preset preset, bool becomes_active) {
  const std::string name = preset.name;
  const Status saved = presets_.save(std::move(preset));
  announce(Notice::PresetList);  // the list keeps the change even when the file failed
  if (saved) announce(Notice::PresetsSaved);
  if (saved && becomes_active) remember_active(name);
  return saved;
}

Status SharedState::delete_preset(const std::string& name) {
  const Status saved = presets_.remove(name);
  announce(Notice::PresetList);  // the list keeps the change even when the file failed
  if (saved) announce(Notice::PresetsSaved);
  return saved;
}

void SharedState::remember_active(const std::string& name) {
  set_active_preset(name);
  save_last_preset(name);
}

void SharedState::apply_preset(const Preset& preset) {
  engine_.replace_grid(preset.to_grid(), preset.name, preset.actions);
  remember_active(preset.name);
}

bool apply_preset_at(SharedState& state, std::size_t place) {
  const std::vector<Preset> presets = state.preset_list();
  if (place >= presets.size()) return false;
  state.apply_preset(presets[place]);
  state.announce(Notice::PresetApplied);
  return true;
}

bool apply_named_preset(SharedState& state, const std::string& name) {
  for (Preset& preset : state.preset_list()) {
    if (preset.name != name) continue;
    state.apply_preset(preset);
    state.announce(Notice::PresetApplied);
    return true;
  }
  return false;
}

}  // namespace gridlume
