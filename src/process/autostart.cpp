// What starting at login shares on every platform.
#include "process/autostart.h"

namespace gridlume {

bool in_build_folder(const std::filesystem::path& program) {
  std::error_code error;
  return std::filesystem::is_regular_file(program.parent_path() / "CMakeCache.txt", error);
}

}  // namespace gridlume
