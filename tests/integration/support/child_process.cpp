// fork/exec with pipes; stdout and stderr arrive as one stream of lines.
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace gridlume::testing {

// Both pipes exist before the fork, so each process inherits the ends it needs and the parent then
// closes the child's. The first word goes to execv as it stands, so it must be a path: PATH is not
// searched. A program that cannot be started shows up as exit status 127 from finish, not as an
// exception here.
ChildProcess::ChildProcess(std::vector<std::string> command) {
  ::signal(SIGPIPE, SIG_IGN);  // a child that died must fail a test, not end the test program
  int to_child[2], from_child[2];
  // Close-on-exec keeps these descriptors out of programs started later. If another child held a
  // copy of this input pipe's write end, closing it in finish would not give end of file. The dup2
  // copies on 0, 1 and 2 do not carry the flag, so they survive execv.
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    ::dup2(from_child[1], 2);
    // The pointers lead into the strings of `command`, which stays unchanged until execv; the null
    // pointer ends the list.
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  input_fd_ = to_child[1];
  // The reading thread takes over this descriptor and closes it at end of file.
  reader_ = std::thread([this, fd = from_child[0]] { read_output(fd); });
}

// A process still running gets two seconds after its input closes before it is killed. After an
// earlier finish this only returns the stored status.
ChildProcess::~ChildProcess() {
  finish(std::chrono::milliseconds(2000));
}

// Runs on the reader thread until the pipe's last write end is closed. Only text ended by a
// newline becomes a line.
void ChildProcess::read_output(int fd) {
  std::string pending;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t end;
    // Taken after the blocking read, so that a silent child never holds up wait_for or lines.
    std::lock_guard lock(mutex_);
    // A read can end anywhere: "rea" followed by "dy\nfo" stores "ready" and leaves "fo" for the
    // next read.
    while ((end = pending.find('\n')) != std::string::npos) {
      lines_.push_back({pending.substr(0, end), std::chrono::steady_clock::now()});
      pending.erase(0, end + 1);
    }
    changed_.notify_all();
  }
  ::close(fd);
}

// Does nothing once finish has closed the input. The newline goes out in the same write as the
// text, so short lines sent from two threads do not mix.
void ChildProcess::send_line(const std::string& line) {
  const std::string whole = line + "\n";
  if (input_fd_ >= 0) (void)!::write(input_fd_, whole.data(), whole.size());
}

// Lines are only ever appended, so the returned index stays valid for lines(). `matches` runs with
// the mutex held and must not call back into this object.
std::optional<std::size_t> ChildProcess::wait_for(
    const std::function<bool(const std::string&)>& matches, std::chrono::milliseconds timeout,
    std::size_t from) {
  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t checked = from;
  while (true) {
    for (; checked < lines_.size(); ++checked)
      if (matches(lines_[checked].text)) return checked;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // A line may have arrived just as the time ran out, so the new ones are checked once more
      // before giving up.
      for (; checked < lines_.size(); ++checked)
        if (matches(lines_[checked].text)) return checked;
      return std::nullopt;
    }
  }
}

std::vector<OutputLine> ChildProcess::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::size_t ChildProcess::line_count() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

// A process can be waited for only once, so the status collected here is kept; finish could not
// get it again.
bool ChildProcess::has_exited() {
  if (exit_status_ || reaped_status_) return true;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  reaped_status_ = status;
  return true;
}

// Closing the input comes first, because it tells a program that reads commands to end. Later
// calls return the first result.
int ChildProcess::finish(std::chrono::milliseconds timeout) {
  if (exit_status_) return *exit_status_;
  if (input_fd_ >= 0) ::close(input_fd_);
  input_fd_ = -1;
  int status = reaped_status_.value_or(0);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pid_t done = reaped_status_ ? pid_ : 0;
  while (!done) {
    done = ::waitpid(pid_, &status, WNOHANG);
    if (done < 0 && errno == EINTR) done = 0;
    if (done != 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (done < 0) {
    exit_status_ = -1;  // not ours to wait for: never taken for a success
  } else if (done == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    exit_status_ = -1;
  } else {
    // Death by a signal counts as -1, so only a normal exit can give 0.
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Joined after the process is gone, so that lines() then holds what the reader collected up to
  // end of file.
  if (reader_.joinable()) reader_.join();
  return *exit_status_;
}

// A process already waited for is not signalled, since its PID may belong to another by then.
int ChildProcess::stop(int signal, std::chrono::milliseconds timeout) {
  if (!exit_status_ && !has_exited()) ::kill(pid_, signal);
  return finish(timeout);
}

// The first -r turns off real-time scheduling in the server; the one after the driver's name is
// the sample rate. 256 frames at 48000 Hz make a period of about 5.3 ms.
JackServer::JackServer()
    : process_({"/usr/bin/jackd", "-r", "-n", from_environment("JACK_DEFAULT_SERVER"), "-d",
                "dummy", "-r", "48000", "-p", "256"}) {}

bool JackServer::answers(std::chrono::milliseconds timeout) {
  return eventually(
      [&] {
        return !process_.has_exited() && run_to_end({"/usr/bin/jack_lsp"}, timeout).first == 0;
      },
      timeout);
}

bool JackServer::stop() {
  return process_.stop(SIGTERM, std::chrono::seconds(10)) == 0;
}

std::string JackServer::output() const {
  std::string text;
  for (const auto& line : process_.lines()) text += line.text + "\n";
  return text;
}

std::pair<int, std::string> run_to_end(std::vector<std::string> command,
                                       std::chrono::milliseconds timeout) {
  ChildProcess child(std::move(command));
  const int status = child.finish(timeout);
  std::string output;
  for (const auto& line : child.lines()) output += line.text + "\n";
  return {status, output};
}

// Registered as a global environment because its SetUp runs before the first test, when main has
// already set up GoogleTest. GoogleTest owns the object and deletes it.
bool require_environment(std::vector<const char*> needed, std::string ctest_name) {
  class Check : public ::testing::Environment {
   public:
    Check(std::vector<const char*> needed, std::string ctest_name)
        : needed_(std::move(needed)), ctest_name_(std::move(ctest_name)) {}
    void SetUp() override {
      std::string missing;
      for (const char* name : needed_)
        if (from_environment(name).empty())
          missing += (missing.empty() ? "" : ", ") + std::string(name);
      if (missing.empty()) return;
      std::fprintf(stderr,
                   "%s: %s unset; run it as `ctest --test-dir build -R %s --output-on-failure`, "
                   "which starts its services through tests/integration's wrappers\n",
                   ::testing::internal::GetArgvs()[0].c_str(), missing.c_str(),
                   ctest_name_.c_str());
      std::exit(1);
    }

   private:
    std::vector<const char*> needed_;
    std::string ctest_name_;
  };
  ::testing::AddGlobalTestEnvironment(new Check(std::move(needed), std::move(ctest_name)));
  return true;
}

std::string from_environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The condition is tried at least once, even with a zero timeout, and a slow one can overrun the
// deadline.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool close_window(const std::string& window, const std::function<bool()>& done) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    run_to_end({from_environment("X11_PROBE"), "close", window});
    if (eventually(done, std::chrono::seconds(2))) return true;
  }
  return false;
}

bool sim_pads_match(ChildProcess& sim, const std::function<bool(const std::string&)>& matches,
                    std::chrono::milliseconds timeout) {
  return eventually(
      [&] {
        // Counted before the request, so that a "pads" line from an earlier dump is not taken for
        // the answer.
        const std::size_t from = sim.line_count();
        sim.send_line("dump");
        const auto line = sim.wait_for([](const std::string& l) { return l.starts_with("pads"); },
                                       std::chrono::seconds(2), from);
        return line && matches(sim.lines()[*line].text);
      },
      timeout);
}

}  // namespace gridlume::testing
