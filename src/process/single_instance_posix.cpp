// The single instance on Linux: whoever holds an flock on "gridlume.lock" in the user's
// runtime folder is the running copy and listens on "gridlume.socket" beside it. The kernel
// drops the lock when a copy ends in any way, so a crashed copy never blocks the next start;
// its socket file is replaced. Only connections from the same user are answered.
//
// - The runtime folder is $XDG_RUNTIME_DIR, else (unset, or not a private folder of this user,
//   or its lock unusable) a private folder of our own under /tmp, checked the same way.
// - Every copy also holds a lock in its data folder: a copy that finds it held while its
//   runtime folder's lock was free knows that another copy runs where it cannot reach it (the
//   two were started with different runtime folders), and does not start a second one.
// - The running copy serves its connections with the shared loop (instance_server.cpp); here
//   is its listener: the socket, with a pipe that wakes its poll to stop.
// - A start connects without blocking (a stopped copy's full backlog refuses at once), and
//   waits for the answer for a bounded time.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.h"
#include "presets/preset_files.h"
#include "process/instance_server.h"
#include "process/single_instance.h"

namespace gridlume {

namespace {

using namespace std::chrono_literals;
using Clock = InstanceClock;

std::string error_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// A folder that only this user can use, or why it is not one.
Result<std::filesystem::path> private_folder(const std::filesystem::path& folder) {
  struct stat status;
  if (::lstat(folder.c_str(), &status) != 0) return fail(error_text(folder.string()));
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 077) != 0)
    return fail(folder.string() + " is not a private folder of this user");
  if ((folder / "gridlume.socket").string().size() >= sizeof(sockaddr_un::sun_path))
    return fail(folder.string() + ": the path is too long for a socket");
  return folder;
}

// Opens (making it if needed) the lock file in `folder`, never through a link; or says what
// is in its place.
Result<int> open_lock(const std::filesystem::path& folder) {
  const std::string path = (folder / "gridlume.lock").string();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  struct stat status;
  if (fd < 0 && ::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
    return fail(path + " is not a file");
  if (fd < 0) return fail(error_text(path));
  if (::fstat(fd, &status) == 0 && status.st_uid != ::getuid()) {
    ::close(fd);
    return fail(path + " belongs to another user");
  }
  return fd;
}

// The runtime folders in the order they are tried; the last is our own under /tmp.
std::vector<std::filesystem::path> runtime_folder_candidates() {
  std::vector<std::filesystem::path> folders;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
    folders.emplace_back(runtime);
  folders.push_back("/tmp/gridlume-" + std::to_string(::getuid()));
  return folders;
}

// The first runtime folder that is private and whose lock file opens, with that open lock
// file; or why there is none. Every copy of this user and environment comes to the same one.
struct RuntimeFolder {
  std::filesystem::path folder;
  int lock_fd = -1;
};
Result<RuntimeFolder> find_runtime_folder() {
  std::string problems;
  const std::vector<std::filesystem::path> candidates = runtime_folder_candidates();
  for (const std::filesystem::path& candidate : candidates) {
    // Made only when needed; an existing one is checked like any other.
    if (candidate == candidates.back()) ::mkdir(candidate.c_str(), 0700);
    Result<int> lock = fail("");
    if (const Result<std::filesystem::path> folder = private_folder(candidate); !folder) {
      lock = fail(folder.error());
    } else {
      lock = open_lock(candidate);
    }
    if (lock) return RuntimeFolder{candidate, lock.value()};
    problems += (problems.empty() ? "" : "; ") + lock.error();
  }
  return fail(problems);
}

sockaddr_un socket_address(const std::filesystem::path& folder) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (folder / "gridlume.socket").string();
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool ready_by(int fd, short events, Clock::time_point deadline) {
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return false;
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool send_all_by(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno != EINTR &&
               !((errno == EAGAIN || errno == EWOULDBLOCK) && ready_by(fd, POLLOUT, deadline))) {
      return false;
    }
  }
  return true;
}

// Reads from a non-blocking socket what has arrived; false when the peer is done or failed.
bool receive_available(int fd, std::string& received) {
  char buffer[4096];
  while (true) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got > 0) {
      received.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

class SocketConnection final : public InstanceConnection {
 public:
  explicit SocketConnection(int fd) : fd_(fd) {}
  ~SocketConnection() override { ::close(fd_); }
  bool receive(std::string& received) override { return receive_available(fd_, received); }
  void send(const std::string& bytes, Clock::time_point deadline) override {
    send_all_by(fd_, bytes, deadline);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The socket file's identity, to see that it is still the one listened on.
std::optional<ino_t> socket_inode(const char* path) {
  struct stat status;
  if (::lstat(path, &status) != 0 || !S_ISSOCK(status.st_mode)) return std::nullopt;
  return status.st_ino;
}

// A listening socket at `address`, replacing whatever file is there; -1 on failure.
int listen_at(const sockaddr_un& address) {
  ::unlink(address.sun_path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::listen(fd, 16) == 0)
    return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// How often the running copy looks whether its socket file is still there and its own: a tmp
// cleaner may remove it, or another program put its own in its place.
constexpr auto SOCKET_CHECK_INTERVAL = 2s;

class SocketListener final : public InstanceListener {
 public:
  // Takes the descriptors; `stop_pipe` is non-blocking.
  SocketListener(int runtime_lock_fd, int data_lock_fd, int listen_fd, const sockaddr_un& address,
                 const int stop_pipe[2])
      : runtime_lock_fd_(runtime_lock_fd),
        data_lock_fd_(data_lock_fd),
        listen_fd_(listen_fd),
        address_(address),
        inode_(socket_inode(address.sun_path)),
        stop_pipe_{stop_pipe[0], stop_pipe[1]} {}
  ~SocketListener() override {
    for (const int fd : {listen_fd_, runtime_lock_fd_, data_lock_fd_, stop_pipe_[0], stop_pipe_[1]})
      if (fd >= 0) ::close(fd);
  }

  Woken wait(std::span<InstanceConnection* const> open, Clock::time_point deadline) override {
    if (Clock::now() >= next_check_) {
      keep_socket_file();
      next_check_ = Clock::now() + SOCKET_CHECK_INTERVAL;
    }
    deadline = std::min(deadline, next_check_);
    std::vector<pollfd> watched = {{stop_pipe_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (InstanceConnection* connection : open)
      watched.push_back({static_cast<SocketConnection*>(connection)->fd(), POLLIN, 0});
    const int timeout = static_cast<int>(std::max<long>(
        0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    Woken woken;
    woken.receivable.resize(open.size());
    if (::poll(watched.data(), watched.size(), timeout) < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(100ms);
      return woken;
    }
    woken.stop = watched[0].revents != 0;
    woken.incoming = (watched[1].revents & POLLIN) != 0;
    for (std::size_t index = 0; index < open.size(); ++index)
      woken.receivable[index] = watched[index + 2].revents != 0;
    return woken;
  }

  std::unique_ptr<InstanceConnection> accept() override {
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
      if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(100ms);
      return nullptr;
    }
    auto connection = std::make_unique<SocketConnection>(client);
    if (!same_user(client)) return nullptr;
    return connection;
  }

  void stop() override {
    // A byte in an empty pipe: it cannot fail for want of room.
    [[maybe_unused]] const ssize_t written = ::write(stop_pipe_[1], "x", 1);
  }

 private:
  // Listens anew when the socket file is gone or is not ours any more: the lock says this
  // copy is the running one, so the path is its own to take back.
  void keep_socket_file() {
    const std::optional<ino_t> now = socket_inode(address_.sun_path);
    if (now && now == inode_) return;
    const int fresh = listen_at(address_);
    if (fresh < 0) {
      if (!std::exchange(told_failure_, true))
        log_to_stderr(error_text(std::string("instance: ") + address_.sun_path));
      return;
    }
    ::close(listen_fd_);
    listen_fd_ = fresh;
    inode_ = socket_inode(address_.sun_path);
    told_failure_ = false;
    log_to_stderr(std::string("instance: ") + address_.sun_path +
                  (now ? " was replaced" : " was removed") + "; listening there again");
  }

  int runtime_lock_fd_;  // held open: the locks last as long as this listener
  int data_lock_fd_;
  int listen_fd_;
  const sockaddr_un address_;
  std::optional<ino_t> inode_;
  bool told_failure_ = false;
  Clock::time_point next_check_ = Clock::now() + SOCKET_CHECK_INTERVAL;
  int stop_pipe_[2];
};

// The data folder's lock, held by every copy; -1 when it cannot be had (then nothing is
// known from it). Sets `held_elsewhere` when another copy holds it.
int take_data_lock(bool& held_elsewhere) {
  held_elsewhere = false;
  const Result<int> lock = open_lock(data_dir());
  if (!lock) return -1;
  if (::flock(lock.value(), LOCK_EX | LOCK_NB) != 0) {
    held_elsewhere = errno == EWOULDBLOCK;
    ::close(lock.value());
    return -1;
  }
  return lock.value();
}

}  // namespace

InstanceClaim claim_instance() {
  InstanceClaim claim;
  const Result<RuntimeFolder> runtime = find_runtime_folder();
  int runtime_lock_fd = -1;
  if (runtime) {
    runtime_lock_fd = runtime.value().lock_fd;
    if (::flock(runtime_lock_fd, LOCK_EX | LOCK_NB) != 0) {
      const bool held = errno == EWOULDBLOCK;
      claim.problem = error_text((runtime.value().folder / "gridlume.lock").string());
      ::close(runtime_lock_fd);
      runtime_lock_fd = -1;
      if (held) {
        claim.other_running = true;
        return claim;
      }
    }
  } else {
    claim.problem = runtime.error();
  }

  bool held_elsewhere = false;
  const int data_lock_fd = take_data_lock(held_elsewhere);
  if (held_elsewhere) {
    if (runtime_lock_fd >= 0) ::close(runtime_lock_fd);
    claim.other_unreachable = true;
    if (claim.problem.empty())
      claim.problem = "no copy holds " + (runtime.value().folder / "gridlume.lock").string() +
                      ": it was replaced or removed, or the running copy was started with "
                      "another runtime folder";
    return claim;
  }
  claim.only_copy = data_lock_fd >= 0;
  if (runtime_lock_fd < 0) {
    // `problem` says why later starts cannot reach this copy; the data folder's lock is kept
    // for the rest of the run, so that they do not start a second copy either.
    return claim;
  }

  // Ours now: a socket file left by a copy that ended is replaced.
  const sockaddr_un address = socket_address(runtime.value().folder);
  const int listen_fd = listen_at(address);
  int stop_pipe[2] = {-1, -1};
  if (listen_fd < 0 || ::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    claim.problem = error_text(address.sun_path);
    if (listen_fd >= 0) ::close(listen_fd);
    ::close(runtime_lock_fd);
    return claim;  // the data folder's lock is kept, as above
  }
  claim.server = std::make_unique<ServingInstance>(std::make_unique<SocketListener>(
      runtime_lock_fd, data_lock_fd, listen_fd, address, stop_pipe));
  return claim;
}

namespace {

// A start's connected socket, non-blocking.
class SocketChannel final : public InstanceChannel {
 public:
  explicit SocketChannel(int fd) : fd_(fd) {}
  ~SocketChannel() override { ::close(fd_); }
  bool send(std::string_view bytes, Clock::time_point deadline) override {
    return send_all_by(fd_, bytes, deadline);
  }
  bool receive(std::string& received, Clock::time_point deadline) override {
    return ready_by(fd_, POLLIN, deadline) && receive_available(fd_, received);
  }

 private:
  const int fd_;
};

}  // namespace

Result<OpenedChannel> open_instance_channel() {
  const Result<RuntimeFolder> runtime = find_runtime_folder();
  if (!runtime) return fail(runtime.error());
  ::close(runtime.value().lock_fd);
  const sockaddr_un address = socket_address(runtime.value().folder);
  const auto give_up = Clock::now() + INSTANCE_CONNECT_PATIENCE;
  while (true) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail(error_text("socket"));
    // A Unix socket connects at once or not at all: EAGAIN is a full backlog.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      auto channel = std::make_unique<SocketChannel>(fd);
      // Whatever listens there must be this user's, and Gridlume.
      if (!same_user(fd)) return fail(not_gridlume(address.sun_path));
      return OpenedChannel{std::move(channel), address.sun_path};
    }
    const std::string problem = error_text(address.sun_path);
    ::close(fd);
    if (Clock::now() >= give_up)
      return fail("the running Gridlume cannot be reached (" + problem + ")");
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace gridlume
