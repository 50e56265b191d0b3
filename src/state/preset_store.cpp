#include "state/preset_store.h"

#include <algorithm>

#include "presets/preset_files.h"

namespace gridlume {

std::vector<Preset> PresetStore::list() const {
  MutexLock lock(presets_mutex_);
  return presets_;
}

std::optional<std::string> PresetStore::active() const {
  MutexLock lock(active_mutex_);
  return active_;
}

void PresetStore::set_active(std::optional<std::string> name) {
  MutexLock lock(active_mutex_);
  active_.swap(name);
}

// A file that could not be read at start-up is kept aside by the first save, so presets the
// program never saw are not lost to it.
Status PresetStore::write() {
  Status saved = save_presets(presets_, file_unreadable_);
  if (saved) file_unreadable_ = false;
  return saved;
}

Status PresetStore::save(Preset preset) {
  MutexLock lock(presets_mutex_);
  std::erase_if(presets_, [&](const Preset& stored) { return stored.name == preset.name; });
  presets_.push_back(std::move(preset));
  return write();
}

Status PresetStore::remove(const std::string& name) {
  const Status saved = [&] {
    MutexLock lock(presets_mutex_);
    std::erase_if(presets_, [&](const Preset& stored) { return stored.name == name; });
    return write();
  }();
  // Only if it still names the removed preset: one applied meanwhile stays active.
  if (saved) {
    MutexLock lock(active_mutex_);
    if (active_ == name) active_.reset();
  }
  return saved;
}

}  // namespace gridlume
