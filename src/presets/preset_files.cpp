// The preset files on disk.
#include "presets/preset_files.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <mutex>

#include "base/files.h"
#include "base/log.h"
#include "presets/platform_files.h"
#include "presets/preset_json.h"

namespace gridlume {

namespace {

constexpr const char* PRESETS_FILE_NAME = "presets.json";
constexpr const char* LAST_PRESET_FILE_NAME = "last_preset.txt";
// Where another copy may be running, a temporary file older than this at start-up is no save
// in progress of that copy.
constexpr std::chrono::seconds LEFTOVER_AGE{10};

// A name, not a document: anything longer is not a last-preset file.
constexpr std::uintmax_t LAST_PRESET_FILE_LIMIT = 64 * 1024;
// Far more than any real preset list, short of what would take the program down.
constexpr std::uintmax_t PRESETS_FILE_LIMIT = 512 * 1024 * 1024;

constexpr int MAX_LINK_DEPTH = 40;  // as the system's own limit on a chain of links

// A link is written through, so that its target (in a synced folder, say) is what changes.
// A link whose target does not exist yet is followed too: the target is created.
std::filesystem::path through_links(std::filesystem::path path) {
  for (int depth = 0; depth < MAX_LINK_DEPTH; ++depth) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) break;
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

bool metadata_readable(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::status(path, error)) && !error;
}

}  // namespace

void migrate_legacy_files(const std::filesystem::path& base, const std::filesystem::path& folder) {
  const std::pair<const char*, const char*> moves[] = {
      {"apc_mini_presets.json", "presets.json"},
      {"apc_mini_last_preset.txt", "last_preset.txt"},
  };
  for (const auto& [legacy_name, new_name] : moves) {
    const std::filesystem::path legacy = base / legacy_name;
    const std::filesystem::path target = folder / new_name;
    if (!metadata_readable(legacy) || metadata_readable(target)) continue;
    // Copied through a complete replace, so a crash mid-copy never leaves a torn file that
    // would stop the next start from migrating.
    const std::optional<std::string> bytes = read_bounded_file(legacy, PRESETS_FILE_LIMIT);
    if (!bytes || !replace_file_contents(target, *bytes)) continue;
    std::error_code ignored;
    std::filesystem::remove(legacy, ignored);
  }
}

void remove_leftover_temporaries(const std::filesystem::path& folder,
                                 std::filesystem::file_time_type older_than) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::u8string utf8 = entry.path().filename().u8string();  // any name, any system
    const std::string name(utf8.begin(), utf8.end());
    if (!is_temporary_of(name, PRESETS_FILE_NAME) && !is_temporary_of(name, LAST_PRESET_FILE_NAME))
      continue;
    // A save of another running copy is younger: it is left alone.
    std::error_code ignored;
    if (entry.last_write_time(ignored) < older_than) std::filesystem::remove(entry.path(), ignored);
  }
}

void remove_save_leftovers(bool only_copy) {
  const auto now = std::filesystem::file_time_type::clock::now();
  remove_leftover_temporaries(data_dir(), only_copy ? now : now - LEFTOVER_AGE);
}

std::filesystem::path data_dir() {
  const std::filesystem::path base = user_data_base().value_or(".");
  const std::filesystem::path folder = base / "Gridlume";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  static std::once_flag first;
  std::call_once(first, [&] { migrate_legacy_files(base, folder); });
  return folder;
}

std::filesystem::path presets_path() {
  return data_dir() / PRESETS_FILE_NAME;
}
std::filesystem::path last_preset_path() {
  return data_dir() / LAST_PRESET_FILE_NAME;
}

StoredPresets load_stored_presets() {
  const std::filesystem::path path = presets_path();
  if (const std::optional<std::string> text = read_bounded_file(path, PRESETS_FILE_LIMIT)) {
    std::vector<std::string> problems;
    if (Result<std::vector<Preset>> presets = presets_from_json(*text, problems)) {
      // What was skipped would be gone with the next save: the file is kept aside first.
      for (const std::string& problem : problems) log_to_stderr("presets: " + problem);
      return {std::move(presets).value(), !problems.empty()};
    }
  }
  return {{}, metadata_readable(path)};
}

std::vector<Preset> load_presets() {
  return load_stored_presets().presets;
}

namespace {

// "presets.json.damaged-YYYYMMDD-HHMMSS" in local time, with "-2", "-3"… after it when a file
// of that name exists already.
std::filesystem::path unused_damaged_name(const std::filesystem::path& path) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // Appended to the path itself: its folder's name may not survive a narrow string.
  std::filesystem::path first = path;
  first += std::string(".damaged-") + stamp;
  std::filesystem::path candidate = first;
  for (int number = 2; metadata_readable(candidate); ++number) {
    candidate = first;
    candidate += '-';
    candidate += std::to_string(number);
  }
  return candidate;
}

bool reads_as_preset_list(const std::filesystem::path& path) {
  const std::optional<std::string> text = read_bounded_file(path, PRESETS_FILE_LIMIT);
  return text && presets_from_json(*text).ok();
}

}  // namespace

namespace {
// Held by each save, and by whoever ends the process. Process-wide, as the files are.
std::mutex saves_mutex;
}  // namespace

std::unique_lock<std::mutex> hold_saves() {
  return std::unique_lock(saves_mutex);
}

Status save_presets(std::span<const Preset> presets, bool keep_existing, const LogSink& log) {
  const std::lock_guard saving(saves_mutex);
  const std::filesystem::path path = through_links(presets_path());
  std::error_code unknown;
  const bool regular = std::filesystem::is_regular_file(path, unknown);  // not a folder, say
  if (regular && (keep_existing || !reads_as_preset_list(path))) {
    // Moved, not copied: a file that cannot be read can still be kept.
    const std::filesystem::path kept = unused_damaged_name(path);
    if (Status moved = move_file(path, kept); !moved)
      return fail("the unreadable presets.json could not be kept: " + moved.error());
    log("presets: kept the unreadable presets.json as " + kept.filename().string());
  }
  return replace_file_contents(path, presets_to_json(presets));
}

std::optional<std::string> load_last_preset() {
  const std::optional<std::string> bytes =
      read_bounded_file(last_preset_path(), LAST_PRESET_FILE_LIMIT);
  return bytes ? last_preset_from_text(*bytes) : std::nullopt;
}

void save_last_preset(const std::string& name) {
  const std::lock_guard saving(saves_mutex);
  (void)replace_file_contents(through_links(last_preset_path()), name);
}

}  // namespace gridlume
