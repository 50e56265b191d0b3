// Another program on the ALSA sequencer, for the tests run on the test sequencer
// (tests/alsa_seq): a client with one port connected to a port named "client:port", which
// records what arrives there or sends what it is given.
#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gridlume::testing {

// Whether this run's MIDI service is the (test) ALSA sequencer rather than JACK.
bool on_alsa_sequencer();

// The address of the port named "client:port" now.
std::optional<snd_seq_addr_t> find_seq_port(snd_seq_t* seq, const std::string& name);

// Connects the port named `from` to the one named `to`, as aconnect would; 0 or -errno.
int connect_seq_ports(const std::string& from, const std::string& to);

class SeqPeer {
 public:
  using Receive = std::function<void(const std::vector<std::uint8_t>&)>;
  // An input port (`receive` runs on the peer's reading thread) or, without `receive`, an
  // output port; connected to `peer`, or with an empty `peer` left for others to connect.
  SeqPeer(const char* name, const std::string& peer, Receive receive = nullptr);
  ~SeqPeer();
  SeqPeer(const SeqPeer&) = delete;
  SeqPeer& operator=(const SeqPeer&) = delete;

  bool connected() const { return connected_; }
  // Every event that arrived, MIDI or not (the System client's announcements).
  int events() const { return events_.load(); }
  // Sends one complete message (SysEx whole) to the connected port; false when refused.
  bool send(const std::vector<std::uint8_t>& message);
  void close();

 private:
  void read_events();

  snd_seq_t* seq_ = nullptr;
  snd_midi_event_t* coder_ = nullptr;
  int port_ = -1;
  bool connected_ = false;
  Receive receive_;
  std::atomic<int> events_{0};
  std::atomic<bool> stopping_{false};
  std::thread reader_;
};

}  // namespace gridlume::testing
