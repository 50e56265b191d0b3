// The file facilities presets need from the operating system. One implementation file per
// platform: platform_files_posix.cpp, platform_files_windows.cpp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace gridlume {

// The per-user roaming data folder (XDG data home on Linux, roaming AppData on Windows), or
// none when the system cannot tell.
std::optional<std::filesystem::path> user_data_base();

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

// The system's message for an error code, then " (os error N)".
std::string os_error_text(int code);

}  // namespace gridlume
