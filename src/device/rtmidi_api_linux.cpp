// Linux: the ALSA sequencer when it can be opened, else JACK. RtMidi's automatic choice tries
// ALSA and throws when the sequencer device is missing, without falling back.
#include <jack/jack.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "device/rtmidi_api.h"

namespace gridlume {

RtMidi::Api choose_rtmidi_api() {
  // Checked on every call, so a sequencer that appears later is used from then on.
  return ::access("/dev/snd/seq", R_OK | W_OK) == 0 ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

namespace {
void ignore_jack_message(const char*) {}
}  // namespace

void quiet_midi_libraries() {
  // libjack prints "Cannot connect to server socket" on every attempt while no server runs,
  // which would be once a second from the watcher.
  jack_set_error_function(ignore_jack_message);
  jack_set_info_function(ignore_jack_message);
  // libjack writes to the server's socket; a server that dies must not end the program
  // through SIGPIPE. Failed writes then show up as errors, and the watcher reconnects.
  ::signal(SIGPIPE, SIG_IGN);
}

namespace {

// ALSA is in the kernel: it never goes away under a connection.
class KernelService : public ServiceLifeline {
 public:
  bool service_gone() const override { return false; }
};

// A port-less JACK client of its own, told by libjack when the server shuts down.
class JackServerLifeline : public ServiceLifeline {
 public:
  JackServerLifeline() {
    client_ = jack_client_open("Gridlume", JackNoStartServer, nullptr);
    if (client_) {
      jack_on_shutdown(client_, &JackServerLifeline::server_shut_down, this);
    } else {
      gone_ = true;
    }
  }
  ~JackServerLifeline() override {
    if (client_ && !gone_) jack_client_close(client_);
    // After a shutdown the client is abandoned, like the connections it watched.
  }
  bool service_gone() const override { return gone_.load(); }

 private:
  static void server_shut_down(void* self) { static_cast<JackServerLifeline*>(self)->gone_ = true; }

  jack_client_t* client_ = nullptr;
  std::atomic<bool> gone_{false};
};

}  // namespace

std::unique_ptr<ServiceLifeline> watch_service_lifetime(RtMidi::Api api) {
  if (api == RtMidi::UNIX_JACK) return std::make_unique<JackServerLifeline>();
  return std::make_unique<KernelService>();
}

}  // namespace gridlume
