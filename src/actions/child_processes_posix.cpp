// Children are started with posix_spawnp (no fork of a big process), with signals as a fresh
// process has them: Gridlume blocks the ones that end it in all threads but one.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>

#include "actions/child_processes.h"
#include "actions/output_lines.h"

extern char** environ;

namespace gridlume {

namespace {

constexpr int NO_FD = -1;
// While a child runs, whether it ended is looked at this often: its output may stay open in a
// program it started.
constexpr int REAP_INTERVAL_MS = 50;
constexpr std::size_t READ_CHUNK = 4096;

struct Child {
  pid_t pid = 0;       // 0 once reaped
  int output = NO_FD;  // its stdout and stderr, NO_FD once at the end
  OutputLines lines;
};

// An empty HOME counts as unset, since changing to an empty path would make the start fail.
std::string home_folder() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : "/";
}

}  // namespace

struct ChildProcesses::Running {
  explicit Running(LogSink sink) : output(std::move(sink)) {
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = NO_FD;
    thread = std::thread([this] { watch(); });
  }
  ~Running() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake();
    thread.join();
    for (const auto* list : {&children, &started})
      for (const Child& child : *list)
        if (child.output != NO_FD) ::close(child.output);
    ::close(wake_pipe[0]);
    ::close(wake_pipe[1]);
  }

  // A full pipe refuses the byte, which does no harm: the bytes already in it end the poll as
  // well.
  void wake() const {
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(wake_pipe[1], &byte, 1);
  }

  // Reads one chunk, or, `draining` (the program ended), what is there now, at most a pipe's
  // worth. Closes the output at its end, and after draining: a program it left running in the
  // background keeps the pipe open, and Gridlume holds no descriptor for it.
  void read_output(Child& child, bool draining) {
    char buffer[READ_CHUNK];
    std::size_t drained = 0;
    while (true) {
      const ssize_t got = ::read(child.output, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) {
        child.lines.take({buffer, static_cast<std::size_t>(got)}, OutputClock::now(), output);
        drained += static_cast<std::size_t>(got);
        if (draining && drained < READ_PER_SECOND) continue;
      }
      if (got != 0 && !draining) return;
      child.lines.finish(output);
      ::close(child.output);
      child.output = NO_FD;
      return;
    }
  }

  void watch() {
    std::vector<pollfd> fds;
    std::vector<Child*> polled;
    while (true) {
      bool any_running;
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        std::move(started.begin(), started.end(), std::back_inserter(children));
        started.clear();
        any_running = count > 0;
      }
      // What each program dropped (a program that ended too, before it is let go).
      const OutputClock::time_point now = OutputClock::now();
      std::uint64_t dropped_lines = 0;
      for (Child& child : children) dropped_lines += child.lines.take_dropped();
      dropped.add(dropped_lines, now, output);
      std::erase_if(children,
                    [](const Child& child) { return child.pid == 0 && child.output == NO_FD; });
      fds.assign(1, {wake_pipe[0], POLLIN, 0});
      polled.clear();
      bool throttled = false;
      for (Child& child : children) {
        if (child.output == NO_FD) continue;
        if (child.lines.read_budget_spent(now)) {
          throttled = true;
          continue;
        }
        fds.push_back({child.output, POLLIN, 0});
        polled.push_back(&child);
      }
      ::poll(fds.data(), fds.size(), any_running || throttled ? REAP_INTERVAL_MS : -1);
      char drained[64];
      while (::read(wake_pipe[0], drained, sizeof drained) > 0) {
      }
      for (std::size_t i = 0; i < polled.size(); ++i)
        if (fds[i + 1].revents) read_output(*polled[i], false);
      for (Child& child : children) reap(child);
    }
  }

  void reap(Child& child) {
    int status = 0;
    if (child.pid == 0 || ::waitpid(child.pid, &status, WNOHANG) != child.pid) return;
    child.pid = 0;
    if (child.output != NO_FD) read_output(child, true);
    std::lock_guard lock(mutex);
    --count;
  }

  LogSink output;
  int wake_pipe[2] = {NO_FD, NO_FD};
  std::mutex mutex;
  std::vector<Child> started;  // started, not yet taken by the thread; under mutex
  int count = 0;               // children not yet reaped, under mutex
  bool stopping = false;       // under mutex
  // The thread's own.
  std::vector<Child> children;
  DroppedOutputReport dropped;
  std::thread thread;
};

ChildProcesses::ChildProcesses(LogSink output)
    : running_(std::make_shared<Running>(std::move(output))) {}

ChildProcesses::~ChildProcesses() = default;

Status ChildProcesses::start(const std::vector<std::string>& arguments,
                             const EnvironmentVariables& environment) {
  {
    std::lock_guard lock(running_->mutex);
    if (Status room = room_for_another(running_->count); !room) return room;
  }
  std::vector<std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view variable(*entry);
    const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const auto& set) {
      return variable.starts_with(set.first + "=");
    });
    if (!replaced) variables.emplace_back(variable);
  }
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  std::vector<char*> envp, argv;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  const std::string home = home_folder();
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&files, output[1], STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&files, home.c_str());
  // Nothing else of Gridlume's (its MIDI, window and socket handles) reaches the program.
  posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int failed = ::posix_spawnp(&pid, argv[0], &files, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
  ::close(output[1]);
  if (failed != 0) {
    ::close(output[0]);
    return fail(std::strerror(failed));
  }
  ::fcntl(output[0], F_SETFL, O_NONBLOCK);
  {
    std::lock_guard lock(running_->mutex);
    running_->started.push_back({pid, output[0], {}});
    ++running_->count;
  }
  running_->wake();
  return success();
}

}  // namespace gridlume
