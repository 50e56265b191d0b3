/*
 * Copies the driver file into the system folder, then names it in the current user's registry. The
 * first step that fails returns its message, so the registry is untouched unless the copy
 * succeeded.
 */
#include "support/test_midi_driver.h"

#include <windows.h>

#include "support/program_process.h"

namespace gridlume::testing {

std::string install_test_midi_driver() {
  const std::string driver = environment("TEST_MIDI_DRIVER");
  wchar_t system_folder[MAX_PATH];
  if (GetSystemDirectoryW(system_folder, MAX_PATH) == 0) return "no system folder";
  // FALSE lets the copy replace one from an earlier run.
  if (!CopyFileW(windows_path(driver).c_str(),
                 (std::wstring(system_folder) + L"\\winegridlumetest.drv").c_str(), FALSE))
    return "the driver could not be copied from '" + driver + "'";
  HKEY drivers;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers", 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &drivers, nullptr) != ERROR_SUCCESS)
    return "the audio driver list cannot be written";
  const std::wstring list = L"gridlumetest";
  // The size is in bytes and includes the terminator: (12 + 1) * 2 = 26.
  const LSTATUS set =
      RegSetValueExW(drivers, L"Audio", 0, REG_SZ, reinterpret_cast<const BYTE*>(list.c_str()),
                     static_cast<DWORD>((list.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(drivers);
  return set == ERROR_SUCCESS ? "" : "the audio driver list cannot be written";
}

}  // namespace gridlume::testing
