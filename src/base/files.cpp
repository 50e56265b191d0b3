/*
 * Tests the file's type and size before opening it, then reads no more than the size measured, so
 * a file that grows meanwhile still stays within the limit.
 */
#include "base/files.h"

#include <fstream>
#include <system_error>

namespace gridlume {

std::optional<std::string> read_bounded_file(const std::filesystem::path& path,
                                             std::uintmax_t limit) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > limit) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(size));
  // A file that shrank since it was measured gives fewer bytes; this cuts off the zero padding.
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  if (file.bad()) return std::nullopt;
  return bytes;
}

}  // namespace gridlume
