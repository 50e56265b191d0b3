#include <windows.h>  // first: the other Windows headers need its definitions

#include <shellapi.h>

#include <cstdio>

#include "base/arguments.h"
#include "base/wide_text.h"

namespace gridlume {

std::vector<std::string> program_arguments(int, char**) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> texts;
  for (int i = 1; arguments && i < count; ++i) texts.push_back(to_utf8(arguments[i]));
  LocalFree(arguments);
  return texts;
}

void attach_parent_console() {
  // A stream already redirected (to a file or a pipe) stays where it goes.
  const auto unset = [](DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
  };
  const bool output = unset(STD_OUTPUT_HANDLE), errors = unset(STD_ERROR_HANDLE);
  if ((!output && !errors) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
  SetConsoleOutputCP(CP_UTF8);
  std::FILE* ignored = nullptr;
  if (output) _wfreopen_s(&ignored, L"CONOUT$", L"w", stdout);
  if (errors) _wfreopen_s(&ignored, L"CONOUT$", L"w", stderr);
}

}  // namespace gridlume
