// Linux: Mesa's software rasteriser (llvmpipe, used without a GPU and under Xvfb) renders
// on one thread per core by default; the nice value is per thread.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include "gui/window_thread.h"

namespace gridlume {

namespace {
constexpr int WINDOW_THREAD_NICE = 10;
}

void prepare_window_system() {
  ::setenv("LP_NUM_THREADS", "0", /*overwrite=*/0);  // a user's own setting stays
}

void lower_window_thread_priority() {
  // Threads started from here on inherit it; one that fails to lower changes nothing.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), WINDOW_THREAD_NICE);
}

}  // namespace gridlume
