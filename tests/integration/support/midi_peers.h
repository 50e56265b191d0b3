// Other programs on the MIDI service the tests run on (JACK, or the test ALSA sequencer): a
// JACK client's port, a recorder, a sender, a peer that echoes what it hears, and a connector.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/gridlume_port.h"
#include "grid/pad_grid.h"
#include "support/child_process.h"
#include "support/seq_peer.h"

namespace gridlume::testing {

using MidiMessage = std::vector<std::uint8_t>;

// "90 38 7F": a message's bytes as the recorders keep them.
inline std::string hex(const MidiMessage& message) {
  std::string text;
  char byte[4];
  for (std::size_t i = 0; i < message.size(); ++i) {
    std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", message[i]);
    text += byte;
  }
  return text;
}

// Another program on the JACK server: a client with one MIDI port connected to `peer` (with
// none, left for Gridlume to connect), whose cycles run `process`. The owner closes it first
// in its destructor, before what the cycles use goes.
class JackPeer {
 public:
  // `process` takes the port's buffer of each cycle.
  JackPeer(const char* name, bool input, const std::string& peer,
           std::function<void(void*)> process)
      : process_(std::move(process)) {
    client_ = jack_client_open(name, JackNoStartServer, nullptr);
    if (!client_) return;
    port_ = jack_port_register(client_, input ? "in" : "out", JACK_DEFAULT_MIDI_TYPE,
                               input ? JackPortIsInput : JackPortIsOutput, 0);
    jack_set_process_callback(client_, &JackPeer::run, this);
    const std::string ours = port_ ? jack_port_name(port_) : "";
    if (peer.empty()) {
      connected_ = port_ && jack_activate(client_) == 0;
      return;
    }
    connected_ = port_ && jack_activate(client_) == 0 &&
                 jack_connect(client_, input ? peer.c_str() : ours.c_str(),
                              input ? ours.c_str() : peer.c_str()) == 0 &&
                 // The cycles take a new connection at the start of a period: what is sent
                 // before that is lost, as it would be for any program.
                 eventually([&] { return jack_port_connected_to(port_, peer.c_str()) != 0; });
  }
  ~JackPeer() { close(); }
  void close() {
    if (client_) jack_client_close(std::exchange(client_, nullptr));
  }
  bool connected() const { return connected_; }

 private:
  static int run(jack_nframes_t frames, void* self) {
    auto* peer = static_cast<JackPeer*>(self);
    if (peer->port_) peer->process_(jack_port_get_buffer(peer->port_, frames));
    return 0;
  }

  std::function<void(void*)> process_;
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  bool connected_ = false;
};

// An input port connected to `source`, recording what arrives there: a JACK client, or a
// sequencer client on ALSA.
class MidiRecorder {
 public:
  explicit MidiRecorder(const std::string& source, const char* name = "recorder") {
    if (on_alsa_sequencer()) {
      seq_peer_ = std::make_unique<SeqPeer>(
          name, source, [this](const std::vector<std::uint8_t>& message) { record(hex(message)); });
    } else {
      jack_peer_ =
          std::make_unique<JackPeer>(name, true, source, [this](void* buffer) { take(buffer); });
    }
  }
  ~MidiRecorder() { close(); }
  void close() {
    if (jack_peer_) jack_peer_->close();
    if (seq_peer_) seq_peer_->close();
  }
  bool connected() const { return jack_peer_ ? jack_peer_->connected() : seq_peer_->connected(); }
  std::vector<std::string> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Waits until `count` messages arrived; returns them (more if more came).
  std::vector<std::string> wait_for(std::size_t count) {
    eventually([&] { return received().size() >= count; });
    return received();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    received_.clear();
  }
  // A client that connects gets all 64 pad states at once: taken here, before what follows.
  bool take_present() {
    const bool all = wait_for(PAD_COUNT).size() == std::size_t(PAD_COUNT);
    clear();
    return all;
  }

 private:
  void record(std::string message) {
    std::lock_guard lock(mutex_);  // a test's recorder; it may wait
    received_.push_back(std::move(message));
  }
  void take(void* buffer) {
    const std::uint32_t count = jack_midi_get_event_count(buffer);
    for (std::uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, i) == 0)
        record(hex(MidiMessage(event.buffer, event.buffer + event.size)));
    }
  }

  std::mutex mutex_;
  std::vector<std::string> received_;
  // Last: their threads use the fields above.
  std::unique_ptr<JackPeer> jack_peer_;
  std::unique_ptr<SeqPeer> seq_peer_;
};

// Another program's output port, connected to `destination`: what is sent goes out in order
// (on JACK in its next cycle).
class MidiSender {
 public:
  explicit MidiSender(const std::string& destination, const char* name = "peer") {
    if (on_alsa_sequencer()) {
      seq_peer_ = std::make_unique<SeqPeer>(name, destination);
    } else {
      jack_peer_ = std::make_unique<JackPeer>(name, false, destination,
                                              [this](void* buffer) { give(buffer); });
    }
  }
  ~MidiSender() {
    if (jack_peer_) jack_peer_->close();
  }
  bool connected() const { return jack_peer_ ? jack_peer_->connected() : seq_peer_->connected(); }
  void send(const std::vector<MidiMessage>& messages) {
    if (seq_peer_) {
      for (const MidiMessage& message : messages) seq_peer_->send(message);
      return;
    }
    std::lock_guard lock(mutex_);
    waiting_.insert(waiting_.end(), messages.begin(), messages.end());
  }

 private:
  void give(void* buffer) {
    jack_midi_clear_buffer(buffer);
    std::lock_guard lock(mutex_);  // a test's peer; it may wait
    std::size_t sent = 0;
    for (const MidiMessage& message : waiting_) {
      if (jack_midi_event_write(buffer, 0, message.data(), message.size()) != 0) break;
      ++sent;
    }
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(sent));
  }

  std::mutex mutex_;
  std::vector<MidiMessage> waiting_;
  // Last: their threads use the fields above.
  std::unique_ptr<JackPeer> jack_peer_;
  std::unique_ptr<SeqPeer> seq_peer_;
};

// Connects one port to another, by "client:port" names, as another program would.
inline bool connect_ports(const std::string& from, const std::string& to) {
  if (on_alsa_sequencer()) return testing::connect_seq_ports(from, to) == 0;
  jack_client_t* connector = jack_client_open("connector", JackNoStartServer, nullptr);
  if (!connector) return false;
  const bool connected = jack_connect(connector, from.c_str(), to.c_str()) == 0;
  jack_client_close(connector);
  return connected;
}

// Another program that echoes everything it hears on "Gridlume" back to "Gridlume in", a
// cycle (or a sequencer round trip) later.
class EchoingPeer {
 public:
  EchoingPeer() : sender_("Gridlume:Gridlume in", "echo out") {
    if (on_alsa_sequencer()) {
      seq_input_ = std::make_unique<SeqPeer>(
          "echo in", "Gridlume:Gridlume",
          [this](const std::vector<std::uint8_t>& message) { sender_.send({message}); });
    } else {
      jack_input_ = std::make_unique<JackPeer>("echo in", true, "Gridlume:Gridlume",
                                               [this](void* buffer) { echo(buffer); });
    }
  }
  ~EchoingPeer() {
    if (jack_input_) jack_input_->close();
    if (seq_input_) seq_input_->close();
  }
  bool connected() const {
    return sender_.connected() &&
           (jack_input_ ? jack_input_->connected() : seq_input_->connected());
  }

 private:
  void echo(void* buffer) {
    std::vector<MidiMessage> heard;
    for (std::uint32_t i = 0; i < jack_midi_get_event_count(buffer); ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, i) == 0)
        heard.emplace_back(event.buffer, event.buffer + event.size);
    }
    if (!heard.empty()) sender_.send(heard);
  }

  MidiSender sender_;
  std::unique_ptr<JackPeer> jack_input_;
  std::unique_ptr<SeqPeer> seq_input_;
};

}  // namespace gridlume::testing
