/*
 * Runs a child process with its output and error on one pipe, which a reader thread splits into
 * lines until the pipe ends. Waits and queries look at those lines under the same mutex. Teardown
 * relies on order: the process ends first, which ends the pipe and lets the reader be joined.
 */
#include "support/program_process.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace gridlume::testing {

namespace {

// Keeps an argument with spaces in one piece; a quote inside is escaped, so a"b becomes "a\"b".
std::wstring quoted(const std::wstring& argument) {
  std::wstring text = L"\"";
  for (wchar_t c : argument) text += c == L'"' ? std::wstring(L"\\\"") : std::wstring(1, c);
  return text + L"\"";
}

}  // namespace

ProgramProcess::ProgramProcess(const std::wstring& program,
                               const std::vector<std::wstring>& arguments) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherited, 0))
    throw std::runtime_error("no pipe for the program's output");
  // Both ends were created inheritable; the child needs only the write end.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  std::wstring command_line = quoted(program);
  for (const std::wstring& argument : arguments) command_line += L" " + quoted(argument);
  // CreateProcessW may write into the command line, hence the mutable data().
  const BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, nullptr, &startup, &process_);
  // While this copy stayed open the pipe would never end, and the destructor's join would hang.
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    throw std::runtime_error("the program could not be started");
  }
  reader_ = std::thread([this, read_end] { read_output(read_end); });
}

ProgramProcess::~ProgramProcess() {
  TerminateProcess(process_.hProcess, 1);
  WaitForSingleObject(process_.hProcess, 10000);
  reader_.join();  // the pipe ends with the process
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

void ProgramProcess::read_output(HANDLE pipe) {
  std::string pending;
  char buffer[4096];
  DWORD got = 0;
  // ReadFile fails once the last write end is closed, which is the normal way out.
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    pending.append(buffer, got);
    std::lock_guard lock(mutex_);
    // A read may stop mid-line: "ab\r\ncd" stores "ab" and leaves "cd" pending for the next read.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(std::move(line));
      pending.erase(0, end + 1);
    }
    changed_.notify_all();
  }
  CloseHandle(pipe);
}

std::optional<std::size_t> ProgramProcess::wait_for(const std::string& text,
                                                    std::chrono::milliseconds timeout,
                                                    std::size_t from) {
  std::unique_lock lock(mutex_);
  std::optional<std::size_t> found;
  // Lines already collected count too, so a match may return at once. Passing the returned index
  // plus one waits for the next match; a timeout leaves found empty.
  changed_.wait_for(lock, timeout, [&] {
    for (std::size_t index = from; index < lines_.size(); ++index)
      if (lines_[index].find(text) != std::string::npos) {
        found = index;
        return true;
      }
    return false;
  });
  return found;
}

std::vector<std::string> ProgramProcess::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::size_t ProgramProcess::count(const std::string& text) const {
  std::lock_guard lock(mutex_);
  return std::count_if(lines_.begin(), lines_.end(), [&](const std::string& line) {
    return line.find(text) != std::string::npos;
  });
}

bool ProgramProcess::running() const {
  // A zero timeout only polls: the handle is signalled once the process has ended.
  return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

std::wstring windows_path(const std::string& path) {
  std::wstring converted(path.begin(), path.end());
  // "/tmp/a" becomes "Z:\tmp\a"; other paths, relative ones included, pass unchanged.
  if (!converted.empty() && converted.front() == L'/') {
    std::replace(converted.begin(), converted.end(), L'/', L'\\');
    converted = L"Z:" + converted;
  }
  return converted;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  // A string must not be built from null, so an unset variable reads as empty.
  return value ? value : "";
}

}  // namespace gridlume::testing
