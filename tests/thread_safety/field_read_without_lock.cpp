// The thread-safety build compiles this twice: as it stands it must compile, and with
// READ_WITHOUT_LOCK (a guarded field read without its lock) the analysis must refuse it.
#include "base/thread_annotations.h"

namespace gridlume {

class Counter {
 public:
  int read() EXCLUDES(mutex_) {
#ifdef READ_WITHOUT_LOCK
    return value_;
#else
    MutexLock lock(mutex_);
    return value_;
#endif
  }

 private:
  Mutex mutex_;
  int value_ GUARDED_BY(mutex_) = 0;
};

}  // namespace gridlume

int main() {
  return gridlume::Counter().read();
}
