// Windows file facilities: roaming AppData through the shell, durable replace with
// MoveFileExW (write-through), FormatMessageW texts.
#include <windows.h>  // first: the other system headers need it

#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>

#include "base/wide_text.h"
#include "presets/platform_files.h"

namespace gridlume {

std::optional<std::filesystem::path> user_data_base() {
  PWSTR folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  std::optional<std::filesystem::path> base;
  if (SUCCEEDED(result) && folder) base = std::filesystem::path(folder);
  CoTaskMemFree(folder);  // also required when the call failed
  return base;
}

std::string os_error_text(int code) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring wide = length ? std::wstring(message, length) : std::wstring();
  LocalFree(message);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
  return to_utf8(wide) + " (os error " + std::to_string(code) + ")";
}

namespace {
// "presets.json.tmp-" (Windows hides no files by their name).
std::filesystem::path temporary_prefix(const std::filesystem::path& target_name) {
  std::filesystem::path prefix = target_name;
  prefix += ".tmp-";
  return prefix;
}
}  // namespace

Status replace_file_contents(const std::filesystem::path& path, std::string_view bytes) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    return fail(os_error_text(ERROR_ACCESS_DENIED));

  // A save killed mid-way leaves its temporary file; a later run may have the same process
  // id, so a name that is taken is passed over.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < TEMPORARY_NAME_ATTEMPTS;
       ++attempt) {
    std::filesystem::path name = temporary_prefix(path.filename());
    name += std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    temporary = path.parent_path() / name;
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) return fail(os_error_text(static_cast<int>(GetLastError())));

  Status written = success();
  while (written && !bytes.empty()) {
    DWORD chunk = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(file, bytes.data(), wanted, &chunk, nullptr)) {
      written = fail(os_error_text(static_cast<int>(GetLastError())));
    } else {
      bytes.remove_prefix(chunk);
    }
  }
  if (written && !FlushFileBuffers(file))
    written = fail(os_error_text(static_cast<int>(GetLastError())));
  CloseHandle(file);
  if (written && !MoveFileExW(temporary.c_str(), path.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    written = fail(os_error_text(static_cast<int>(GetLastError())));
  if (!written) DeleteFileW(temporary.c_str());
  return written;
}

Status move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing `to` is an error.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
    return fail(os_error_text(static_cast<int>(GetLastError())));
  return success();
}

bool is_temporary_of(std::string_view file_name, std::string_view target_name) {
  return file_name.starts_with(temporary_prefix(std::filesystem::path(target_name)).string());
}

}  // namespace gridlume
