// A fresh per-user data folder for one test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "presets/platform_files.h"

namespace gridlume::testing {

#ifdef _WIN32
// Windows has no per-process override of the roaming AppData folder, so tests use the real
// one: run them in a private Wine prefix (or a throw-away account). A folder that already
// holds Gridlume's files is never touched.
class TempDataHome {
 public:
  TempDataHome() : root_(user_data_base().value()) {
    for (const char* name : OWN_NAMES)
      if (std::filesystem::exists(root_ / name))
        throw std::runtime_error("refusing to run: " + (root_ / name).string() + " exists");
  }
  ~TempDataHome() {
    std::error_code ignored;
    for (const char* name : OWN_NAMES) {
      // Windows will not delete a read-only file.
      if (std::filesystem::is_directory(root_ / name, ignored))
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(root_ / name, ignored))
          std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                       std::filesystem::perm_options::add, ignored);
      std::filesystem::permissions(root_ / name, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ignored);
      std::filesystem::remove_all(root_ / name, ignored);
    }
  }

  const std::filesystem::path& base() const { return root_; }
  std::filesystem::path folder() const { return root_ / "Gridlume"; }

 private:
  static constexpr const char* OWN_NAMES[] = {"Gridlume", "apc_mini_presets.json",
                                              "apc_mini_last_preset.txt"};
  std::filesystem::path root_;
};
#else
// A fresh XDG data home.
class TempDataHome {
 public:
  TempDataHome() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "gridlume-test-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    if (const char* old = std::getenv("XDG_DATA_HOME")) previous_ = old;
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  ~TempDataHome() {
    if (previous_)
      ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::filesystem::path& base() const { return root_; }
  std::filesystem::path folder() const { return root_ / "Gridlume"; }

 private:
  std::filesystem::path root_;
  std::optional<std::string> previous_;
};
#endif

// A failure's text: `prefix`, then the system's message and " (os error N)". The message's
// wording differs between systems and their languages, so on Windows only the code is checked.
constexpr int WINDOWS_ACCESS_DENIED = 5;
inline void expect_os_error(const std::string& text, const std::string& prefix,
                            [[maybe_unused]] const std::string& posix_message,
                            [[maybe_unused]] int windows_code) {
#ifdef _WIN32
  const std::string ending = " (os error " + std::to_string(windows_code) + ")";
  EXPECT_TRUE(text.starts_with(prefix) && text.ends_with(ending) &&
              text.size() > prefix.size() + ending.size())
      << text;
#else
  EXPECT_EQ(text, prefix + posix_message);
#endif
}

inline unsigned long current_process_id() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(::getpid());
#endif
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace gridlume::testing
