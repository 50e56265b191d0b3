// A child process driven through its standard input, whose output lines are collected with
// their arrival times. Killed (by PID) when the object goes away.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gridlume::testing {

struct OutputLine {
  std::string text;
  std::chrono::steady_clock::time_point arrived;
};

class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> command);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void send_line(const std::string& line);
  // Waits for a line, from index `from` on, that satisfies `matches`; returns its index.
  std::optional<std::size_t> wait_for(const std::function<bool(const std::string&)>& matches,
                                      std::chrono::milliseconds timeout, std::size_t from = 0);
  std::optional<std::size_t> wait_for_line(const std::string& exact,
                                           std::chrono::milliseconds timeout,
                                           std::size_t from = 0) {
    return wait_for([&](const std::string& line) { return line == exact; }, timeout, from);
  }
  std::vector<OutputLine> lines() const;
  std::size_t line_count() const;
  // Closes standard input and waits; returns the exit status, or -1 after a kill.
  int finish(std::chrono::milliseconds timeout);
  // Sends `signal` and waits as finish does, for a process that does not end on its own.
  int stop(int signal, std::chrono::milliseconds timeout);
  // Whether the process has ended (its status is kept for finish).
  bool has_exited();
  int pid() const { return pid_; }

 private:
  void read_output(int fd);

  int pid_ = -1;
  int input_fd_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<OutputLine> lines_;
  std::optional<int> exit_status_;
  std::optional<int> reaped_status_;  // waited for, not yet finished
};

// A JACK server with the dummy driver under the name the tests run with (JACK_DEFAULT_SERVER).
// Stopped with SIGTERM and waited for: a server that ends normally takes its entry out of
// JACK's registry of at most 8 servers, one that is killed leaves it there for good (unless a
// server of the same name starts again), and once 8 are left no server starts on the machine.
class JackServer {
 public:
  JackServer();
  ~JackServer() { stop(); }
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  int pid() const { return process_.pid(); }
  // Whether a client can open on it, waited for up to `timeout`.
  bool answers(std::chrono::milliseconds timeout);
  // SIGTERM, then waits up to 10 s; true when it ended by itself.
  bool stop();
  std::string output() const;

 private:
  ChildProcess process_;
};

// Ends the test program with one line before its first test when an environment variable in
// `needed` is unset: ctest runs each integration test through the wrappers here, which start
// its services (with_jack.sh: JACK_DEFAULT_SERVER; with_xvfb.sh: DISPLAY; dbus-run-session:
// DBUS_SESSION_BUS_ADDRESS) and name the programs under test. Returns true, for a static.
bool require_environment(std::vector<const char*> needed, std::string ctest_name);

// Runs a command to its end; returns its exit status and its output lines joined.
std::pair<int, std::string> run_to_end(
    std::vector<std::string> command, std::chrono::milliseconds timeout = std::chrono::seconds(15));

// The value of an environment variable, or "".
std::string from_environment(const char* name);

// Polls until `condition` holds or the time is up.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(8));

// Sends a window-manager close request to an X11 window until `done` holds (at most three
// times, two seconds apart). Under heavy load a first request is sometimes not acted on.
bool close_window(const std::string& window, const std::function<bool()>& done);

// Asks gridlume-sim for its pads until `matches` accepts the "pads …" line.
bool sim_pads_match(ChildProcess& sim, const std::function<bool(const std::string&)>& matches,
                    std::chrono::milliseconds timeout = std::chrono::seconds(8));

}  // namespace gridlume::testing
