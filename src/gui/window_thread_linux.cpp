// Linux: Mesa's software rasteriser (llvmpipe, used without a GPU and under Xvfb) renders
// on one thread per core by default, made with the GL context; the nice value is per thread.
// Mesa's LLVM stays loaded once the GL driver is unloaded (it cannot be unloaded): its pages
// are given back instead.
#include <dlfcn.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "gui/window_thread.h"

namespace gridlume {

namespace {
constexpr int WINDOW_THREAD_NICE = 10;
// Two share a frame's drawing: the launch's first frame swaps in half the time of one, and
// making a thread for each core took longer than that.
constexpr const char* RASTERISER_THREADS = "2";
constexpr std::string_view RASTERISER_THREAD_NAME = "llvmpipe-";

// One mapping of /proc/self/maps or smaps, as far as giving its pages back needs.
struct Mapping {
  std::uintptr_t start = 0, end = 0;
  std::string permissions, path;
  bool anonymous_pages = false;  // pages copied when written (relocations): not the file's
};

// "7f0e...-7f0e... r-xp 00000000 fe:00 332525   /usr/lib/.../libLLVM-15.so.1"
bool read_mapping_header(const std::string& line, Mapping& mapping) {
  std::istringstream fields(line);
  std::string range, offset, device, inode;
  if (!(fields >> range >> mapping.permissions >> offset >> device >> inode)) return false;
  const auto dash = range.find('-');
  if (dash == std::string::npos || mapping.permissions.size() != 4) return false;
  mapping.start = std::stoull(range.substr(0, dash), nullptr, 16);
  mapping.end = std::stoull(range.substr(dash + 1), nullptr, 16);
  std::getline(fields >> std::ws, mapping.path);
  return true;
}

// Every mapping of /proc/self/maps, or of /proc/self/smaps (slower: it counts each one's pages)
// with whether it holds pages of its own.
template <typename Visit>
void for_each_mapping(const char* listing, Visit visit) {
  std::ifstream listed(listing);
  Mapping mapping;
  bool have = false;
  std::string line;
  while (std::getline(listed, line)) {
    Mapping next;
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        line.find('-') < line.find(' ') && read_mapping_header(line, next)) {
      if (have) visit(mapping);
      mapping = next;
      have = true;
    } else if (line.starts_with("Anonymous:")) {
      std::istringstream value(line.substr(10));
      long kib = 0;
      value >> kib;
      mapping.anonymous_pages = kib > 0;
    }
  }
  if (have) visit(mapping);
}

}  // namespace

void prepare_window_system() {
  ::setenv("LP_NUM_THREADS", RASTERISER_THREADS, /*overwrite=*/0);  // a user's own setting stays
  // glibc raises its threshold for giving a block a mapping of its own each time a large one
  // is freed, and a thread's heap keeps its free top below a threshold raised with it: the
  // font atlas, built on a thread of its own each time the window is made, would leave MiBs
  // behind per showing. Held at glibc's default, large blocks go back when they are freed.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

void lower_window_thread_priority() {
  // Threads started from here on inherit it; one that fails to lower changes nothing.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), WINDOW_THREAD_NICE);
  // The rasteriser's threads, made with the window's GL context before, draw for it.
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || !name.starts_with(RASTERISER_THREAD_NAME)) continue;
    const std::string tid = task.path().filename().string();
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(std::stoul(tid)), WINDOW_THREAD_NICE);
  }
}

MappedFiles mapped_files() {
  MappedFiles files;
  for_each_mapping("/proc/self/maps", [&](const Mapping& mapping) {
    if (mapping.path.starts_with('/')) files.push_back(mapping.path);
  });
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

void give_memory_back(const MappedFiles& mapped_before) {
  ::malloc_trim(0);
  // Libraries the window system loaded that stay loaded (LLVM cannot be unloaded): their pages
  // that read exactly as the file does (never written, no relocations) are dropped, and come
  // back from the file when used again. Each is held open meanwhile: a dlopen with RTLD_NOLOAD
  // waits for a load in progress on another thread (HTTP's libcurl) and finds only libraries
  // fully loaded, so that no mapping changes under the madvise.
  std::vector<std::string> libraries;
  std::vector<void*> held;
  for_each_mapping("/proc/self/maps", [&](const Mapping& mapping) {
    if (!mapping.path.starts_with('/') || mapping.path.find(".so") == std::string::npos ||
        mapping.permissions[1] == 'w' ||
        std::binary_search(mapped_before.begin(), mapped_before.end(), mapping.path) ||
        std::find(libraries.begin(), libraries.end(), mapping.path) != libraries.end())
      return;
    if (void* library = ::dlopen(mapping.path.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
      held.push_back(library);
      libraries.push_back(mapping.path);
    }
  });
  for_each_mapping("/proc/self/smaps", [&](const Mapping& mapping) {
    if (mapping.permissions[1] == 'w' || mapping.permissions[3] != 'p' || mapping.anonymous_pages ||
        std::find(libraries.begin(), libraries.end(), mapping.path) == libraries.end())
      return;
    (void)::madvise(reinterpret_cast<void*>(mapping.start), mapping.end - mapping.start,
                    MADV_DONTNEED);
  });
  for (void* library : held) ::dlclose(library);
}

}  // namespace gridlume
