// POSIX file facilities: XDG data home, durable replace with fsync + rename, strerror texts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "presets/platform_files.h"

namespace gridlume {

std::optional<std::filesystem::path> user_data_base() {
  // The XDG base directory rules ignore a relative XDG_DATA_HOME.
  if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && data_home[0] == '/')
    return std::filesystem::path(data_home);
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
    return std::filesystem::path(home) / ".local" / "share";
  return std::nullopt;
}

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

namespace {

// ".presets.json.tmp-": hidden, like other programs' temporary files.
std::string temporary_prefix(std::string_view target_name) {
  return std::string(".").append(target_name).append(".tmp-");
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return success();
}

// Makes the rename itself durable; failure only weakens durability, so it is not reported.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Status replace_file_contents(const std::filesystem::path& path, std::string_view bytes) {
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists && ::access(path.c_str(), W_OK) != 0) return fail(os_error_text(errno));

  // A save killed mid-way leaves its temporary file; a later run may have the same process
  // id, so a name that is taken is passed over.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
    temporary = path.parent_path() / (temporary_prefix(path.filename().string()) +
                                      std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(os_error_text(errno));
  if (exists) ::fchmod(fd, existing.st_mode & 07777);  // keep the user's permissions

  Status written = write_all(fd, bytes);
  if (written && ::fsync(fd) != 0) written = fail(os_error_text(errno));
  if (::close(fd) != 0 && written) written = fail(os_error_text(errno));
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0)
    written = fail(os_error_text(errno));
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  sync_folder(path.parent_path());
  return success();
}

Status move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // A hard link fails if `to` exists, where rename would replace it.
  if (::link(from.c_str(), to.c_str()) != 0) return fail(os_error_text(errno));
  if (::unlink(from.c_str()) != 0) {
    const int error = errno;
    ::unlink(to.c_str());
    return fail(os_error_text(error));
  }
  sync_folder(to.parent_path());
  return success();
}

bool is_temporary_of(std::string_view file_name, std::string_view target_name) {
  return file_name.starts_with(temporary_prefix(target_name));
}

}  // namespace gridlume
