// A JACK client that watches the server: the clients that register on it and its xruns.
#pragma once

#include <jack/jack.h>

#include <atomic>

namespace gridlume::testing {

// Opens a client that never starts a server itself, so ok() is false when none is running. JACK
// calls the static functions with `this`, which is why the object cannot be copied; the counters
// are atomic because those calls come from JACK's threads.
class JackServerEvents {
 public:
  JackServerEvents() : client_(jack_client_open("server-events", JackNoStartServer, nullptr)) {
    if (!client_) return;
    // Callbacks have to be set before jack_activate, which starts their delivery.
    jack_set_client_registration_callback(client_, &JackServerEvents::registered, this);
    jack_set_xrun_callback(client_, &JackServerEvents::xrun, this);
    jack_activate(client_);
  }
  ~JackServerEvents() {
    if (client_) jack_client_close(client_);
  }
  JackServerEvents(const JackServerEvents&) = delete;
  JackServerEvents& operator=(const JackServerEvents&) = delete;

  bool ok() const { return client_ != nullptr; }
  int registrations() const { return registrations_.load(); }
  int xruns() const { return xruns_.load(); }

 private:
  static void registered(const char*, int registering, void* self) {
    // `registering` is zero when a client leaves, which is not counted.
    if (registering) ++static_cast<JackServerEvents*>(self)->registrations_;
  }
  static int xrun(void* self) {
    ++static_cast<JackServerEvents*>(self)->xruns_;
    return 0;
  }

  jack_client_t* client_;
  std::atomic<int> registrations_{0};
  std::atomic<int> xruns_{0};
};

}  // namespace gridlume::testing
