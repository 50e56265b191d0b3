// The file facilities presets need from the operating system: the durable replace is written
// once (platform_files.cpp) over a few steps that each platform implements
// (platform_files_posix.cpp, platform_files_windows.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/os_error.h"
#include "base/result.h"

namespace gridlume {

// The per-user roaming data folder (XDG data home on Linux, roaming AppData on Windows), or
// none when the system cannot tell.
std::optional<std::filesystem::path> user_data_base();
// The per-user folder for what can be made again (XDG cache home on Linux, local AppData on
// Windows), or none when the system cannot tell.
std::optional<std::filesystem::path> user_cache_base();

// Replaces the file's whole contents so that a crash or power loss at any moment leaves the
// old or the new contents complete: a temporary file in the same folder, flushed to disk, then
// renamed over the target. A read-only target is refused, as writing it in place would be.
Status replace_file_contents(const std::filesystem::path& path, std::string_view bytes);
// Gives a file another name in the same folder, never over an existing file.
Status move_file(const std::filesystem::path& from, const std::filesystem::path& to);

// How many taken temporary names a replace passes over before it gives up.
constexpr int TEMPORARY_NAME_ATTEMPTS = 1000;
// Whether a file name in the target's folder is one of the temporary files of a replace of
// `target_name` (left behind when a save was killed).
bool is_temporary_of(std::string_view file_name, std::string_view target_name);

// What a durable replace needs of the system, written once per platform; the replace itself
// (platform_files.cpp) is the same everywhere.
namespace file_steps {

// The target as it is: refused when it is read-only; whether it exists, with its permissions.
struct Target {
  bool exists = false;
  unsigned permissions = 0;
};
Result<Target> look_at_target(const std::filesystem::path& path);

// The name temporary files of a replace of `target_name` start with.
std::filesystem::path temporary_prefix(const std::filesystem::path& target_name);
unsigned long process_id();

// A new file, made only when its name is free, closed when it goes.
class NewFile {
 public:
  // `taken` tells a name in use apart from other failures. The file gets the target's
  // permissions when it exists.
  static Result<NewFile> create(const std::filesystem::path& path, const Target& target,
                                bool& taken);
  NewFile(NewFile&& other) noexcept : handle_(std::exchange(other.handle_, INVALID)) {}
  NewFile& operator=(NewFile&&) = delete;
  ~NewFile() { (void)close(); }

  Status write(std::string_view bytes);
  Status flush_to_disk();
  Status close();

 private:
  static constexpr std::intptr_t INVALID = -1;
  explicit NewFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // a descriptor, or a HANDLE
};

// Renames `from` over `to` durably: the rename itself reaches the disk.
Status rename_over(const std::filesystem::path& from, const std::filesystem::path& to);
void remove(const std::filesystem::path& path);

}  // namespace file_steps

}  // namespace gridlume
