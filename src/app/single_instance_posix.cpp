// The single instance on Linux: whoever holds an flock on "gridlume.lock" in the user's
// runtime folder is the running copy and listens on "gridlume.socket" beside it. The kernel
// drops the lock when a copy ends in any way, so a crashed copy never blocks the next start;
// its socket file is replaced. Only connections from the same user are answered.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/single_instance.h"

namespace gridlume {

namespace {

using namespace std::chrono_literals;

// A started copy waits this long for the running one to answer.
constexpr auto ANSWER_TIMEOUT = 2s;
// The running copy may still be starting: it holds the lock before its socket listens.
constexpr auto CONNECT_PATIENCE = 1s;

std::string error_text(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// $XDG_RUNTIME_DIR, else a folder of our own under /tmp. The folder must be the user's alone,
// or another user could answer in our name.
Result<std::filesystem::path> runtime_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path folder;
  if (runtime && runtime[0] == '/') {
    folder = runtime;
  } else {
    folder = "/tmp/gridlume-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return fail(error_text(folder.c_str()));
  }
  struct stat status;
  if (::lstat(folder.c_str(), &status) != 0) return fail(error_text(folder.c_str()));
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 077) != 0)
    return fail(folder.string() + " is not a private folder of this user");
  return folder;
}

sockaddr_un socket_address(const std::filesystem::path& folder) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (folder / "gridlume.socket").string();
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

bool path_fits(const std::filesystem::path& folder) {
  return (folder / "gridlume.socket").string().size() < sizeof(sockaddr_un::sun_path);
}

void set_timeouts(int fd, std::chrono::milliseconds timeout) {
  timeval time{static_cast<time_t>(timeout.count() / 1000),
               static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &time, sizeof time);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &time, sizeof time);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::optional<std::string> read_frame(int fd) {
  return read_instance_frame([fd](char* buffer, std::size_t size) {
    while (size > 0) {
      const ssize_t got = ::recv(fd, buffer, size, 0);
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        return false;
      }
      buffer += got;
      size -= static_cast<std::size_t>(got);
    }
    return true;
  });
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

class SocketServer : public InstanceServer {
 public:
  SocketServer(int lock_fd, int listen_fd) : lock_fd_(lock_fd), listen_fd_(listen_fd) {}
  ~SocketServer() override {
    // The thread answers for the rest of the run; a server that never served closes here.
    if (!serving_) {
      ::close(listen_fd_);
      ::close(lock_fd_);
    }
  }

  void serve(InstanceHandler handler) override {
    serving_ = true;
    std::thread([listen_fd = listen_fd_, handler = std::move(handler)] {
      while (true) {
        const int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          std::this_thread::sleep_for(100ms);  // out of descriptors: try again later
          continue;
        }
        set_timeouts(client, ANSWER_TIMEOUT);
        if (same_user(client)) {
          const std::optional<std::string> payload = read_frame(client);
          const std::optional<InstanceRequest> request =
              payload ? decode_request(*payload) : std::nullopt;
          const std::string answer = request ? handler(*request) : "not a request Gridlume knows";
          write_all(client, instance_frame(answer));
        }
        ::close(client);
      }
    }).detach();
  }

 private:
  int lock_fd_;  // held open: the lock lasts as long as the process
  int listen_fd_;
  bool serving_ = false;
};

}  // namespace

InstanceClaim claim_instance() {
  InstanceClaim claim;
  const Result<std::filesystem::path> folder = runtime_folder();
  if (!folder) {
    claim.problem = folder.error();
    return claim;
  }
  if (!path_fits(folder.value())) {
    claim.problem = folder.value().string() + ": the path is too long for a socket";
    return claim;
  }
  const std::string lock_path = (folder.value() / "gridlume.lock").string();
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) {
    claim.problem = error_text(lock_path.c_str());
    return claim;
  }
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_fd);
    if (errno == EWOULDBLOCK) {
      claim.other_running = true;
    } else {
      claim.problem = error_text(lock_path.c_str());
    }
    return claim;
  }
  // Ours now: a socket file left by a copy that ended is replaced.
  const sockaddr_un address = socket_address(folder.value());
  ::unlink(address.sun_path);
  const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd < 0 ||
      ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd, 16) != 0) {
    claim.problem = error_text(address.sun_path);
    if (listen_fd >= 0) ::close(listen_fd);
    ::close(lock_fd);
    return claim;
  }
  claim.server = std::make_unique<SocketServer>(lock_fd, listen_fd);
  return claim;
}

Result<std::string> send_to_running_instance(const InstanceRequest& request) {
  const Result<std::filesystem::path> folder = runtime_folder();
  if (!folder) return fail(folder.error());
  const sockaddr_un address = socket_address(folder.value());
  const auto give_up = std::chrono::steady_clock::now() + CONNECT_PATIENCE;
  while (true) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(error_text("socket"));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      set_timeouts(fd, ANSWER_TIMEOUT);
      std::optional<std::string> answer;
      if (write_all(fd, instance_frame(encode_request(request)))) answer = read_frame(fd);
      ::close(fd);
      if (!answer) return fail("the running Gridlume did not answer");
      return *answer;
    }
    const std::string problem = error_text(address.sun_path);
    ::close(fd);
    if (std::chrono::steady_clock::now() >= give_up)
      return fail("the running Gridlume cannot be reached (" + problem + ")");
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace gridlume
