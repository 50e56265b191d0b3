// What the MIDI service's threads do, counted: every allocation and every lock that had to be
// waited for, on the threads a router was called on, while counting is on. Linked into a
// test program, thread_census.cpp takes the place of malloc and pthread_mutex_lock there.
#pragma once

#include <memory>
#include <span>
#include <utility>

#include "device/midi_service.h"

namespace gridlume::testing {

struct CensusCounts {
  int threads = 0;  // threads marked so far
  int allocations = 0;
  int lock_waits = 0;
};

// Counts on every marked thread from now on, from 0; stop_census ends it.
void start_census();
CensusCounts stop_census();
// Counts from now on on this thread while a census runs.
void mark_census_thread();
int census_threads();

// A router whose handle_now marks the thread it runs on, for the census.
template <class Router>
class CountedRouter final : public MidiInputHandler {
 public:
  template <class... Arguments>
  explicit CountedRouter(Arguments&&... arguments)
      : router_(std::forward<Arguments>(arguments)...) {}
  bool handle_now(std::span<const std::uint8_t> message) override {
    mark_census_thread();
    return router_.handle_now(message);
  }
  void handle(std::span<const std::uint8_t> message) override { router_.handle(message); }
  void finish_handled_now() override { router_.finish_handled_now(); }
  bool takes_sysex(std::span<const std::uint8_t> message) const override {
    mark_census_thread();
    return router_.takes_sysex(message);
  }

 private:
  Router router_;
};

}  // namespace gridlume::testing
