// Windows: the OpenGL driver chooses its own threads; WinMM's callbacks run on the system's
// own high-priority thread, so lowering the window's thread is all there is to do.
#include <malloc.h>
#include <windows.h>

#include "gui/window_thread.h"

namespace gridlume {

void prepare_window_system() {}

void lower_window_thread_priority() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

// Nothing is looked for: what the window system leaves loaded is not given back.
MappedFiles mapped_files() {
  return {};
}

void give_memory_back(const MappedFiles&) {
  _heapmin();
}

}  // namespace gridlume
