// A shared library loaded when it is first needed rather than linked (POSIX dlopen), for the
// Linux platform files whose library most processes never use: what a linked library and its
// own dependencies hold resident, and cost at every start, is then paid only by those that do.
#pragma once

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace gridlume {

class LoadedLibrary {
 public:
  // Loads `name` (a soname such as "libcurl.so.4"); `problem()` says why when it could not.
  explicit LoadedLibrary(const char* name) : handle_(::dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) {
      const char* why = ::dlerror();
      problem_ = std::string(name) + " could not be loaded: " + (why ? why : "not found");
    }
  }
  // Kept loaded for the rest of the process: the functions taken from it stay valid.
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool loaded() const { return handle_ && problem_.empty(); }
  const std::string& problem() const { return problem_; }

  // Sets `function` to the library's `symbol`; a missing one makes the library not loaded.
  template <typename Function>
  void take(Function& function, const char* symbol) {
    static_assert(std::is_pointer_v<Function>);
    function = handle_ ? reinterpret_cast<Function>(::dlsym(handle_, symbol)) : nullptr;
    if (handle_ && !function && problem_.empty()) problem_ = std::string("no ") + symbol;
  }

 private:
  void* handle_;
  std::string problem_;
};

}  // namespace gridlume
