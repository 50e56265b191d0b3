// Windows file facilities: roaming AppData through the shell, and a durable replace's steps
// with FlushFileBuffers and MoveFileExW (write-through).
#include <windows.h>  // first: the other system headers need it

#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>

#include "presets/platform_files.h"

namespace gridlume {

namespace {

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
  PWSTR folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &folder);
  std::optional<std::filesystem::path> base;
  if (SUCCEEDED(result) && folder) base = std::filesystem::path(folder);
  CoTaskMemFree(folder);  // also required when the call failed
  return base;
}

}  // namespace

std::optional<std::filesystem::path> user_data_base() {
  return known_folder(FOLDERID_RoamingAppData);
}

std::optional<std::filesystem::path> user_cache_base() {
  return known_folder(FOLDERID_LocalAppData);
}

namespace file_steps {

Result<Target> look_at_target(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Target{};
  if (attributes & FILE_ATTRIBUTE_READONLY) return fail(os_error_text(ERROR_ACCESS_DENIED));
  return Target{true, 0};  // a new file's permissions are its folder's
}

// "presets.json.tmp-" (Windows hides no files by their name).
std::filesystem::path temporary_prefix(const std::filesystem::path& target_name) {
  std::filesystem::path prefix = target_name;
  prefix += ".tmp-";
  return prefix;
}

unsigned long process_id() {
  return GetCurrentProcessId();
}

namespace {
HANDLE handle_of(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}
Status last_error() {
  return fail(os_error_text(static_cast<int>(GetLastError())));
}
}  // namespace

Result<NewFile> NewFile::create(const std::filesystem::path& path, const Target&, bool& taken) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    taken = error == ERROR_FILE_EXISTS;
    return fail(os_error_text(static_cast<int>(error)));
  }
  return NewFile(reinterpret_cast<std::intptr_t>(file));
}

Status NewFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(handle_of(handle_), bytes.data(), wanted, &chunk, nullptr)) return last_error();
    bytes.remove_prefix(chunk);
  }
  return success();
}

Status NewFile::flush_to_disk() {
  if (!FlushFileBuffers(handle_of(handle_))) return last_error();
  return success();
}

Status NewFile::close() {
  if (handle_ == INVALID) return success();
  if (!CloseHandle(handle_of(std::exchange(handle_, INVALID)))) return last_error();
  return success();
}

Status rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return last_error();
  return success();
}

void remove(const std::filesystem::path& path) {
  DeleteFileW(path.c_str());
}

}  // namespace file_steps

Status move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing `to` is an error.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
    return fail(os_error_text(static_cast<int>(GetLastError())));
  return success();
}

}  // namespace gridlume
