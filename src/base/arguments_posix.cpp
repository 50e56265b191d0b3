/*
 * Copies argv past its first entry; an argc of 0 or 1 gives an empty list.
 */
#include "base/arguments.h"

namespace gridlume {

std::vector<std::string> program_arguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

void attach_parent_console() {}

}  // namespace gridlume
