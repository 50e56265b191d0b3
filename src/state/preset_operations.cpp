// The preset operations and the start-up restore, which keep the in-memory list and the two
// preset files in step.
#include <algorithm>

#include "presets/preset_files.h"
#include "state/preset_operations.h"
#include "state/shared_state.h"

namespace gridlume {

// Builds the shared state from what is on disk, then carries out preset changes as a store or
// engine step followed by its notices. Applying a preset changes the grid first, then passes
// through remember_active and set_active. The two free functions pick a preset from a copy of the
// list and end in that same apply.
std::shared_ptr<SharedState> SharedState::create() {
  StoredPresets stored = load_stored_presets();
  InitialState initial = restore_initial_state(std::move(stored.presets), load_last_preset());
  initial.presets_file_unreadable = stored.unreadable;
  return std::make_shared<SharedState>(std::move(initial));
}

std::vector<Preset> PresetOperations::list() const {
  return state_.presets_.list();
}

std::optional<std::string> PresetOperations::active() const {
  return state_.presets_.active();
}

// Changes the name in memory and announces it, even when it is the same name again; only
// remember_active also records it for the next start.
void PresetOperations::set_active(std::optional<std::string> name) {
  state_.presets_.set_active(std::move(name));
  state_.announce(Notice::ActivePreset);
}

Status PresetOperations::save(Preset preset, bool becomes_active) {
  // Copied first, because `preset` is moved into the store before the name is needed again.
  const std::string name = preset.name;
  const Status saved = state_.presets_.save(std::move(preset));
  state_.announce(Notice::PresetList);  // the list keeps the change even when the file failed
  if (saved) state_.announce(Notice::PresetsSaved);
  // After a failed write the active and last preset stay as they were, so the next start is not
  // pointed at a preset the file may lack.
  if (saved && becomes_active) remember_active(name);
  return saved;
}

Status PresetOperations::remove(const std::string& name) {
  const Status saved = state_.presets_.remove(name);
  state_.announce(Notice::PresetList);  // the list keeps the change even when the file failed
  if (saved) state_.announce(Notice::PresetsSaved);
  return saved;
}

void PresetOperations::remember_active(const std::string& name) {
  set_active(name);
  save_last_preset(name);
}

void PresetOperations::apply(const Preset& preset) {
  state_.engine_.replace_grid(preset.to_grid(), preset.name, preset.actions);
  remember_active(preset.name);
}

bool apply_preset_at(SharedState& state, std::size_t place) {
  // One copy serves both the bounds check and the access, so a concurrent removal cannot
  // invalidate `place` in between. With 3 presets, place 2 is applied and place 3 returns false.
  const std::vector<Preset> presets = state.presets().list();
  if (place >= presets.size()) return false;
  state.presets().apply(presets[place]);
  state.announce(Notice::PresetApplied);
  return true;
}

bool apply_named_preset(SharedState& state, const std::string& name) {
  for (Preset& preset : state.presets().list()) {
    if (preset.name != name) continue;
    state.presets().apply(preset);
    state.announce(Notice::PresetApplied);
    return true;
  }
  // Also reached with an empty list; the grid is untouched and nothing was announced.
  return false;
}

}  // namespace gridlume
