// A Windows program started by a test under Wine, its standard output and error collected
// as lines. Ended (terminated) when the object goes away.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gridlume::testing {

class ProgramProcess {
 public:
  ProgramProcess(const std::wstring& program, const std::vector<std::wstring>& arguments);
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  // Waits for a line, from index `from` on, that contains `text`; returns its index.
  std::optional<std::size_t> wait_for(const std::string& text, std::chrono::milliseconds timeout,
                                      std::size_t from = 0);
  std::vector<std::string> lines() const;
  std::size_t count(const std::string& text) const;  // lines that contain it
  bool running() const;

 private:
  void read_output(HANDLE pipe);

  PROCESS_INFORMATION process_{};
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// A path of this machine's file system (under Wine, Z: is /) as Windows names it; a path
// that already has a drive stays as it is.
std::wstring windows_path(const std::string& path);
std::string environment(const char* name);

}  // namespace gridlume::testing
