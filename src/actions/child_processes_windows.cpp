// Children are started with CreateProcessW from a command line quoted as the C runtime splits
// it, with no console window of their own; a thread per child, owned and joined here, passes
// its output on and waits for its end, looking at both every REAP_INTERVAL_MS.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "actions/child_processes.h"
#include "actions/output_lines.h"
#include "base/wide_text.h"

namespace gridlume {

namespace {

// One argument as CommandLineToArgvW and the C runtime read it back.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring result = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    result.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    result += c;
  }
  result.append(backslashes * 2, L'\\');
  return result + L"\"";
}

std::wstring upper(std::wstring_view text) {
  std::wstring result(text);
  for (wchar_t& c : result) c = static_cast<wchar_t>(std::towupper(c));
  return result;
}

// Gridlume's environment with `added` in place of variables of the same names (Windows' names
// are read without regard to case), as a block of NUL-ended entries.
std::wstring environment_block(const EnvironmentVariables& added) {
  std::vector<std::wstring> entries;
  if (wchar_t* own = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = own; *entry; entry += wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      const bool replaced = std::any_of(added.begin(), added.end(), [&](const auto& variable) {
        const std::wstring name = upper(to_utf16(variable.first)) + L"=";
        return upper(text.substr(0, name.size())) == name;
      });
      if (!replaced) entries.emplace_back(text);
    }
    FreeEnvironmentStringsW(own);
  }
  for (const auto& [name, value] : added) entries.push_back(to_utf16(name + "=" + value));
  std::wstring block;
  for (const std::wstring& entry : entries) block += entry + L'\0';
  return block + L'\0';
}

std::wstring home_folder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", path, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(path, length) : L"C:\\";
}

std::string error_text(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_BAD_EXE_FORMAT:
      return "not a program";
    default:
      return "Windows error " + std::to_string(error);
  }
}

// While a child runs, whether it ended is looked at this often: its output may stay open in a
// program it started, which then keeps no thread of ours.
constexpr DWORD REAP_INTERVAL_MS = 50;

}  // namespace

// One child's thread, and whether it has ended (it may then be joined at once).
struct Watcher {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
};

struct ChildProcesses::Running {
  explicit Running(LogSink sink)
      : output(std::move(sink)), stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  // A program still running is left to itself: its thread stops reading and waiting for it
  // within REAP_INTERVAL_MS.
  ~Running() {
    SetEvent(stop);
    for (Watcher& watcher : watchers) watcher.thread.join();
    CloseHandle(stop);
  }
  // Joins the threads whose programs have ended; on the starting thread only.
  void join_ended() {
    for (auto watcher = watchers.begin(); watcher != watchers.end();) {
      if (!watcher->ended->load()) {
        ++watcher;
        continue;
      }
      watcher->thread.join();
      watcher = watchers.erase(watcher);
    }
  }

  // One child's output until it ends (or Gridlume stops waiting for it): read when there is
  // something to read, within the budget, and passed on in lines; once the child has ended,
  // what is in the pipe then, and no more.
  void watch(HANDLE read_end, HANDLE child) {
    OutputLines lines;
    char buffer[4096];
    bool child_ended = false;
    while (true) {
      const OutputClock::time_point now = OutputClock::now();
      dropped.add(lines.take_dropped(), now, output);
      DWORD available = 0;
      const bool open = PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr);
      if (open && available > 0 && !lines.read_budget_spent(now)) {
        DWORD got = 0;
        if (ReadFile(read_end, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr))
          lines.take({buffer, got}, now, output);
        continue;
      }
      if (child_ended || !open) break;
      const HANDLE ends[] = {child, stop};
      const DWORD woken = WaitForMultipleObjects(2, ends, FALSE, REAP_INTERVAL_MS);
      if (woken == WAIT_OBJECT_0 + 1) break;
      child_ended = woken == WAIT_OBJECT_0;
    }
    lines.finish(output);
    dropped.add(lines.take_dropped(), OutputClock::now(), output);
    CloseHandle(read_end);
    CloseHandle(child);
  }

  LogSink output;
  DroppedOutputReport dropped;
  HANDLE stop;  // set when Gridlume no longer waits for its programs
  std::mutex mutex;
  int count = 0;                // under mutex
  std::list<Watcher> watchers;  // the starting thread's own
};

ChildProcesses::ChildProcesses(LogSink output)
    : running_(std::make_shared<Running>(std::move(output))) {}

ChildProcesses::~ChildProcesses() = default;

Status ChildProcesses::start(const std::vector<std::string>& arguments,
                             const EnvironmentVariables& environment) {
  running_->join_ended();
  {
    std::lock_guard lock(running_->mutex);
    if (Status room = room_for_another(running_->count); !room) return room;
  }
  std::wstring command_line;
  for (const std::string& argument : arguments)
    command_line += (command_line.empty() ? L"" : L" ") + quoted(to_utf16(argument));
  std::wstring block = environment_block(environment);

  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return fail(error_text(GetLastError()));
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inheritable, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nothing;
  startup.StartupInfo.hStdOutput = startup.StartupInfo.hStdError = write_end;
  // Only these two handles are inherited, none of Gridlume's other inheritable ones (its
  // sockets, for one).
  HANDLE inherited[] = {nothing, write_end};
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<char> list_memory(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  const bool listed = InitializeProcThreadAttributeList(list, 1, 0, &list_size) &&
                      UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                inherited, sizeof inherited, nullptr, nullptr);
  startup.lpAttributeList = listed ? list : nullptr;
  PROCESS_INFORMATION process{};
  const std::wstring home = home_folder();
  const BOOL started =
      nothing != INVALID_HANDLE_VALUE && listed &&
      CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                     CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                     block.data(), home.c_str(), &startup.StartupInfo, &process);
  const DWORD error = started ? 0 : GetLastError();
  if (listed) DeleteProcThreadAttributeList(list);
  CloseHandle(write_end);
  if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
  if (!started) {
    CloseHandle(read_end);
    return fail(error_text(error));
  }
  CloseHandle(process.hThread);
  {
    std::lock_guard lock(running_->mutex);
    ++running_->count;
  }
  Running& running = *running_;
  Watcher& watcher = running.watchers.emplace_back();
  watcher.thread =
      std::thread([&running, ended = watcher.ended, read_end, child = process.hProcess] {
        running.watch(read_end, child);
        {
          std::lock_guard lock(running.mutex);
          --running.count;
        }
        ended->store(true);
      });
  return success();
}

}  // namespace gridlume
