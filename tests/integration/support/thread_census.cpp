// The census: glibc's allocation functions and mutex lock, wrapped. A lock is counted as
// waited for when it could not be taken at once.
#include "support/thread_census.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
// glibc's own lock, under the name it keeps for itself.
int real_pthread_mutex_lock(pthread_mutex_t* mutex);
__asm__(".symver real_pthread_mutex_lock,__pthread_mutex_lock@GLIBC_2.2.5");
}

namespace {
// Plain data only: these are read inside malloc, before anything is set up.
thread_local bool marked = false;
std::atomic<bool> counting{false};
std::atomic<int> threads{0};
std::atomic<int> allocations{0};
std::atomic<int> lock_waits{0};

bool counted() {
  return marked && counting.load(std::memory_order_relaxed);
}
void count_allocation() {
  if (counted()) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  count_allocation();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  count_allocation();
  return __libc_calloc(count, size);
}
void* realloc(void* memory, std::size_t size) {
  count_allocation();
  return __libc_realloc(memory, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  count_allocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** memory, std::size_t alignment, std::size_t size) {
  count_allocation();
  *memory = __libc_memalign(alignment, size);
  return *memory ? 0 : 12;  // ENOMEM
}
int pthread_mutex_lock(pthread_mutex_t* mutex) {
  if (counted()) {
    if (pthread_mutex_trylock(mutex) == 0) return 0;
    lock_waits.fetch_add(1, std::memory_order_relaxed);
  }
  return real_pthread_mutex_lock(mutex);
}
}

namespace gridlume::testing {

void start_census() {
  allocations.store(0);
  lock_waits.store(0);
  counting.store(true);
}

CensusCounts stop_census() {
  counting.store(false);
  return {threads.load(), allocations.load(), lock_waits.load()};
}

void mark_census_thread() {
  if (!marked) {
    marked = true;
    threads.fetch_add(1);
  }
}

int census_threads() {
  return threads.load();
}

}  // namespace gridlume::testing
