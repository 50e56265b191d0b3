// Reading files that come from outside the program, where a file can be anything.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace gridlume {

// The whole contents of a regular file (through links) of at most `limit` bytes; none for
// anything else or when it cannot be read. A FIFO would block for good, and a link to
// /dev/zero would never end.
std::optional<std::string> read_bounded_file(const std::filesystem::path& path,
                                             std::uintmax_t limit);

}  // namespace gridlume
