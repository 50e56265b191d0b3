// What the window gives back once it is gone (Linux): only pages that read as their file.
#include "gui/window_thread.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace gridlume {
namespace {

// The resident size of the mapping that starts at `start`, from /proc/self/smaps.
long resident_kib(const void* start) {
  std::ostringstream header;
  header << std::hex << reinterpret_cast<std::uintptr_t>(start) << '-';
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    if (line.starts_with(header.str())) inside = true;
    if (inside && line.starts_with("Rss:")) return std::stol(line.substr(4));
  }
  return -1;
}

TEST(GiveMemoryBack, DropsOnlyPagesThatReadAsTheirFileAndKeepsWhatWasWritten) {
  const MappedFiles before = mapped_files();
  const auto path =
      std::filesystem::temp_directory_path() / ("gridlume-give-back-" + std::to_string(::getpid()));
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), size = 64 * page;
  std::vector<char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
  const int file = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  // A library's code, its writable data, and data written once then made read-only (its
  // relocations).
  auto* code = static_cast<char*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0));
  auto* data =
      static_cast<char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, file, 0));
  auto* relocated =
      static_cast<char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, file, 0));
  ::close(file);
  ASSERT_NE(code, MAP_FAILED);
  ASSERT_NE(data, MAP_FAILED);
  ASSERT_NE(relocated, MAP_FAILED);
  volatile char sum = 0;
  for (std::size_t at = 0; at < size; at += page) {
    sum = sum + code[at];
    data[at] = 'd';
    relocated[at] = 'r';
  }
  ASSERT_EQ(::mprotect(relocated, size, PROT_READ), 0);
  ASSERT_GT(resident_kib(code), 0);

  give_memory_back(before);

  EXPECT_EQ(resident_kib(code), 0) << "untouched by writes: given back";
  EXPECT_EQ(std::memcmp(code, bytes.data(), size), 0) << "and read again from the file";
  for (std::size_t at = 0; at < size; at += page) {
    ASSERT_EQ(data[at], 'd') << at;
    ASSERT_EQ(relocated[at], 'r') << at;
    ASSERT_EQ(data[at + 1], bytes[at + 1]) << at;
  }
  ::munmap(code, size);
  ::munmap(data, size);
  ::munmap(relocated, size);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace gridlume
