// What the window gives back once it is gone (Linux): only pages of libraries it loaded that
// read as their file.
#include "gui/window_thread.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace gridlume {
namespace {

// The resident size of the mapping that holds `address`, from /proc/self/smaps.
long resident_kib(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream header(line);
    // A mapping's header starts with two hexadecimal addresses joined by a dash, before any space.
    // Attribute lines such as "Rss:" fail this test and leave `inside` as the last header set it,
    // so the first Rss line after the matching header is the one returned.
    if (header >> std::hex >> start >> dash >> end && dash == '-' &&
        line.find(' ') > line.find('-'))
      inside = start <= at && at < end;
    else if (inside && line.starts_with("Rss:"))
      return std::stol(line.substr(4));
  }
  // No mapping holds the address; 0 would mean mapped with nothing resident.
  return -1;
}

TEST(GiveMemoryBack, DropsOnlyUnwrittenPagesOfLibrariesLoadedSinceAndKeepsWhatWasWritten) {
  // Taken before dlopen, so that the probe counts as loaded since.
  const MappedFiles before = mapped_files();
  void* const probe = ::dlopen(GIVE_BACK_PROBE, RTLD_NOW);
  ASSERT_NE(probe, nullptr) << ::dlerror();
  const auto* constant = static_cast<const unsigned char*>(::dlsym(probe, "probe_constant"));
  const auto* data = static_cast<const unsigned char*>(::dlsym(probe, "probe_data"));
  const auto call = reinterpret_cast<int (*)(int)>(::dlsym(probe, "probe_call"));
  const auto write = reinterpret_cast<void (*)(unsigned char)>(::dlsym(probe, "probe_write"));
  ASSERT_TRUE(constant && data && call && write);
  // Must equal PAGES * PAGE in the probe, 131072 bytes, or the loops would miss pages or run past
  // its arrays.
  const std::size_t size = 32 * 4096;
  // Volatile keeps the compiler from dropping the reads that bring the pages into memory.
  volatile unsigned sum = 0;
  for (std::size_t at = 0; at < size; at += 64) sum = sum + constant[at];
  write(0x5A);
  ASSERT_GT(resident_kib(constant), 0);

  // A file that is no library (a font, a cache): never touched.
  const auto path = std::filesystem::temp_directory_path() /
                    ("gridlume-give-back-" + std::to_string(::getpid()) + ".bin");
  // The temporary stream is flushed and closed at the end of this statement, before the file is
  // mapped.
  std::ofstream(path, std::ios::binary) << std::string(size, 'f');
  const int file = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  auto* other = static_cast<const char*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0));
  ::close(file);
  ASSERT_NE(other, MAP_FAILED);
  for (std::size_t at = 0; at < size; at += 4096) sum = sum + other[at];
  const long other_resident = resident_kib(other);

  give_memory_back(before);

  // Measured before the constants are read again, since reading faults their pages back in.
  EXPECT_LT(resident_kib(constant), 16) << "the library's constants are given back";
  EXPECT_EQ(resident_kib(other), other_resident);
  EXPECT_EQ(constant[0] + constant[1] + constant[2], 6) << "and read again from the file";
  // A dropped page would read as the file has it, 7 or 0, instead of 0x5A.
  for (std::size_t at = 0; at < size; at += 4096) ASSERT_EQ(data[at], 0x5A) << at;
  // The functions return 1 and 2, so 1 + 10 * 2 = 21; swapped entries would give 12.
  EXPECT_EQ(call(0) + 10 * call(1), 21) << "its relocated table of functions is intact";
  ::munmap(const_cast<char*>(other), size);
  std::filesystem::remove(path);
  ::dlclose(probe);
}

}  // namespace
}  // namespace gridlume
