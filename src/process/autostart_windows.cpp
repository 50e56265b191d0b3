// Start at login on Windows: a "Gridlume" value in the user's
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run key.
#include <windows.h>  // first: the other Windows headers need its definitions

#include "base/wide_text.h"
#include "process/autostart.h"

namespace gridlume {

namespace {
constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* VALUE_NAME = L"Gridlume";
constexpr const char* WHERE = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Gridlume";
// One argument as the C runtime's command-line parser reads it back: quoted, with quotes and
// the backslashes before them escaped.
std::wstring quoted_argument(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
    } else {
      if (c == L'"') quoted.append(backslashes + 1, L'\\');
      backslashes = 0;
    }
    quoted += c;
  }
  quoted.append(backslashes, L'\\');
  return quoted + L"\"";
}
}  // namespace

std::wstring autostart_command(const std::wstring& program,
                               const std::vector<std::string>& arguments) {
  // The program's name is read up to its closing quote, without escapes.
  std::wstring command = L"\"" + program + L"\" --hidden";
  for (const std::string& argument : arguments)
    command += L" " + quoted_argument(to_utf16(argument));
  return command;
}

Result<std::filesystem::path> own_program() {
  std::wstring program(32768, L'\0');
  const DWORD length =
      GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
  if (length == 0 || length >= program.size()) return fail("the program's own path is unknown");
  program.resize(length);
  return std::filesystem::path(program);
}

Result<std::string, AutostartProblem> set_autostart(bool on,
                                                    const std::vector<std::string>& arguments) {
  const auto failure = [](std::string text) {
    return fail_with(AutostartProblem{false, std::move(text)});
  };
  if (!on) {
    const LSTATUS removed = RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN_KEY, VALUE_NAME);
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND)
      return failure(std::string(WHERE) + ": Windows error " + std::to_string(removed));
    return std::string(WHERE);
  }
  const Result<std::filesystem::path> program = own_program();
  if (!program) return failure(program.error());
  const std::wstring command = autostart_command(program.value().wstring(), arguments);
  const LSTATUS set =
      RegSetKeyValueW(HKEY_CURRENT_USER, RUN_KEY, VALUE_NAME, REG_SZ, command.c_str(),
                      static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  if (set != ERROR_SUCCESS)
    return failure(std::string(WHERE) + ": Windows error " + std::to_string(set));
  return std::string(WHERE);
}

}  // namespace gridlume
