// Where the preset files live, the one-time move from their legacy names, and plain reads and
// writes of the preset list and the last preset's name. No state besides the run-once guard.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/result.h"
#include "presets/preset.h"

namespace gridlume {

// The base (user data folder, else ".") joined with "Gridlume"; created on every call. On the
// first call of the process the legacy files are migrated.
std::filesystem::path data_dir();
std::filesystem::path presets_path();
std::filesystem::path last_preset_path();

// What the preset file held when it was read: the list, and whether a file was there that
// could not be read as one.
struct StoredPresets {
  std::vector<Preset> presets;
  // Unreadable, or an action entry was skipped: the first save keeps the file aside.
  bool unreadable = false;
};
// A missing, unreadable or broken file reads as an empty list; nothing is reported. An action
// entry that is skipped is said in one line on the standard error stream.
StoredPresets load_stored_presets();
std::vector<Preset> load_presets();
// Before a presets.json that does not read as a preset list (or, with `keep_existing`, any
// presets.json: one that was unreadable when the list was loaded) is replaced, it is kept
// beside it as "presets.json.damaged-YYYYMMDD-HHMMSS", and a line says so. If it cannot be
// kept, nothing is written.
Status save_presets(std::span<const Preset> presets, bool keep_existing = false,
                    const LogSink& log = log_to_stderr);
std::optional<std::string> load_last_preset();
// Errors are ignored: the last preset is a convenience.
void save_last_preset(const std::string& name);

// While the returned lock is held no save runs: one that was running has finished. For ending
// the process, which never cuts a save short.
[[nodiscard]] std::unique_lock<std::mutex> hold_saves();

// Moves "apc_mini_presets.json" and "apc_mini_last_preset.txt" from `base` into the data
// folder under their new names, never over an existing file; errors are ignored.
void migrate_legacy_files(const std::filesystem::path& base, const std::filesystem::path& folder);
// Removes the temporary files of preset saves last written before `older_than`.
void remove_leftover_temporaries(const std::filesystem::path& folder,
                                 std::filesystem::file_time_type older_than);
// At start-up: removes the temporary files that killed saves left in the data folder, all of
// them when no other copy can be saving (`only_copy`), else those a few seconds old.
void remove_save_leftovers(bool only_copy);

}  // namespace gridlume
