// POSIX file facilities: the XDG data and cache homes, and a durable replace's steps with
// fsync + rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::optional<std::filesystem::path> user_cache_base() {
  if (const char* cache_home = std::getenv("XDG_CACHE_HOME"); cache_home && cache_home[0] == '/')
    return std::filesystem::path(cache_home);
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
    return std::filesystem::path(home) / ".cache";
  return std::nullopt;
}

namespace {

// Makes a rename durable; failure only weakens durability, so it is not reported.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

namespace file_steps {

Result<Target> look_at_target(const std::filesystem::path& path) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) != 0) return Target{};
  if (::access(path.c_str(), W_OK) != 0) return fail(os_error_text(errno));
  return Target{true, static_cast<unsigned>(existing.st_mode & 07777)};
}

// ".presets.json.tmp-": hidden, like other programs' temporary files.
std::filesystem::path temporary_prefix(const std::filesystem::path& target_name) {
  std::string prefix = ".";
  prefix += target_name.string();
  prefix += ".tmp-";
  return prefix;
}

unsigned long process_id() {
  return static_cast<unsigned long>(::getpid());
}

Result<NewFile> NewFile::create(const std::filesystem::path& path, const Target& target,
                                bool& taken) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    taken = errno == EEXIST;
    return fail(os_error_text(errno));
  }
  if (target.exists) ::fchmod(fd, target.permissions);  // keep the user's permissions
  return NewFile(fd);
}

Status NewFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return success();
}

Status NewFile::flush_to_disk() {
  if (::fsync(static_cast<int>(handle_)) != 0) return fail(os_error_text(errno));
  return success();
}

Status NewFile::close() {
  if (handle_ == INVALID) return success();
  if (::close(static_cast<int>(std::exchange(handle_, INVALID))) != 0)
    return fail(os_error_text(errno));
  return success();
}

Status rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(os_error_text(errno));
  sync_folder(to.parent_path());
  return success();
}

void remove(const std::filesystem::path& path) {
  ::unlink(path.c_str());
}

}  // namespace file_steps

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

}  // namespace gridlume
