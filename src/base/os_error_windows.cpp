/*
 * Has the system allocate its message for the code, then trims the line break and converts it to
 * UTF-8.
 */
#include <windows.h>

#include "base/os_error.h"
#include "base/wide_text.h"

namespace gridlume {

std::string os_error_text(int code) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  // With no message the length is 0, so just the bracketed number follows a space.
  std::wstring wide = length ? std::wstring(message, length) : std::wstring();
  LocalFree(message);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
  return to_utf8(wide) + " (os error " + std::to_string(code) + ")";
}

}  // namespace gridlume
