// Lock discipline the compiler checks: Clang's thread-safety analysis (-Wthread-safety) reads
// these attributes; other compilers ignore them. A field GUARDED_BY(m) is read or written only
// while m is held; a function REQUIRES(m) is called with m held, EXCLUDES(m) without it.
#pragma once

#include <exception>
#include <mutex>

#if defined(__clang__)
#define THREAD_ANNOTATION(x) __attribute__((x))
#else
#define THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) THREAD_ANNOTATION(guarded_by(x))
#define REQUIRES(...) THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) THREAD_ANNOTATION(lock_returned(x))

namespace gridlume {

// A std::mutex the analysis knows.
class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::mutex mutex_;
};

// Holds a mutex for its scope. A failure (an exception) while it is held ends the process
// instead of leaving a half-changed field behind for the next holder.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex)
      : mutex_(mutex), failures_before_(std::uncaught_exceptions()) {
    mutex_.lock();
  }
  // Takes over a mutex this thread has just locked (with try_lock, say).
  MutexLock(Mutex& mutex, std::adopt_lock_t) REQUIRES(mutex)
      : mutex_(mutex), failures_before_(std::uncaught_exceptions()) {}
  ~MutexLock() RELEASE() {
    if (std::uncaught_exceptions() > failures_before_) std::terminate();
    mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
  int failures_before_;
};

}  // namespace gridlume
