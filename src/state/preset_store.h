// The stored presets and which one is active, each behind its own lock, kept in step with the
// preset file: a save rewrites it under the presets lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "presets/preset.h"

namespace gridlume {

class PresetStore {
 public:
  // `file_unreadable`: the preset file could not be read at start; the first save keeps it
  // aside before replacing it.
  PresetStore(std::vector<Preset> presets, bool file_unreadable, std::optional<std::string> active)
      : presets_(std::move(presets)),
        file_unreadable_(file_unreadable),
        active_(std::move(active)) {}

  std::vector<Preset> list() const EXCLUDES(presets_mutex_);
  std::optional<std::string> active() const EXCLUDES(active_mutex_);
  void set_active(std::optional<std::string> name) EXCLUDES(active_mutex_);

  // Saving under an existing name replaces that preset and moves it to the end. On failure
  // the list keeps the change.
  Status save(Preset preset) EXCLUDES(presets_mutex_);
  // Removes every preset of that name; when the file took it, clears the active name if it
  // still is this one.
  Status remove(const std::string& name) EXCLUDES(presets_mutex_, active_mutex_);

 private:
  Status write() REQUIRES(presets_mutex_);

  mutable Mutex presets_mutex_;
  std::vector<Preset> presets_ GUARDED_BY(presets_mutex_);
  bool file_unreadable_ GUARDED_BY(presets_mutex_);
  mutable Mutex active_mutex_;
  std::optional<std::string> active_ GUARDED_BY(active_mutex_);
};

}  // namespace gridlume
