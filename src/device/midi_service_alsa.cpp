// The MIDI port service on the ALSA sequencer, through alsa-lib itself.
//
// - One sequencer client "Gridlume" per sequencer run, opened at the first listing and kept:
//   every port of ours is a port of it (the controller's connections, "Gridlume" and
//   "Gridlume in"), so other programs see one client, and none appears and vanishes once a
//   second while the watcher lists.
// - One input thread per client, blocked in poll: it reads every event, hands a connection's
//   messages to its handler (the LED answer to a press is sent from there, at once), and reads
//   the sequencer's announcements (System:Announce) on a private port of ours.
// - Ports are identified by name, "client:port", never by number: a controller plugged in
//   again gets its name back, not always its number.
// - The announcements tell when a connection's other end went away (its port or client
//   exited, or the subscription was removed): the connection then stops being usable and its
//   sends fail, so the watcher drops it even when a replug brought back a port of the same
//   name. They also tell when another program subscribes to one of our ports.
// - If the sequencer itself goes away (the poll reports a hang-up), the client is gone: its
//   connections fail, and the next listing opens a client on whatever sequencer there is.
#include "device/midi_service_alsa.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "device/change_relay.h"
#include "device/input_delivery.h"
#include "device/own_ports_service.h"

namespace gridlume {

namespace {

constexpr const char* CLIENT_NAME = "Gridlume";
constexpr const char* ANNOUNCE_PORT_NAME = "Gridlume announcements";
// The longest short message a connection sends or takes: SysEx goes apart.
constexpr std::size_t SHORT_MESSAGE_BYTES = 16;

std::string alsa_error(const char* what, int code) {
  return std::string(what) + ": " + snd_strerror(code);
}

// The client's port numbers, as Linux tools expect them: a client named without a port means
// its port 0, so "Gridlume" (the port other programs hear the pads on) is 0 and "Gridlume in"
// 1 (`aconnect Gridlume X`, `aseqdump -p Gridlume`, `aconnect X Gridlume:1`). The others, which
// nobody else connects to, come after.
constexpr int OTHERS_PORT = 2;
constexpr int PORT_NUMBERS = 256;

// Makes a port numbered `wanted`, or where `exact` is false the first free number from
// there; the number, or a negative error.
int make_port(snd_seq_t* seq, const char* name, unsigned capability, unsigned type, int wanted,
              bool exact) {
  snd_seq_port_info_t* info;
  snd_seq_port_info_alloca(&info);
  snd_seq_port_info_set_name(info, name);
  snd_seq_port_info_set_capability(info, capability);
  snd_seq_port_info_set_type(info, type);
  snd_seq_port_info_set_midi_channels(info, 16);
  snd_seq_port_info_set_port_specified(info, 1);
  int made = -EBUSY;
  for (int number = wanted; made == -EBUSY && number < PORT_NUMBERS; ++number) {
    snd_seq_port_info_set_port(info, number);
    made = snd_seq_create_port(seq, info);
    if (exact) break;
  }
  return made < 0 ? made : snd_seq_port_info_get_port(info);
}

class AlsaInputConnection;
class AlsaOutputConnection;

// One client on one run of the sequencer, shared by the service and its connections.
class AlsaClient {
 public:
  static Result<std::shared_ptr<AlsaClient>> open(std::shared_ptr<ChangeRelay> changed) {
    snd_seq_t* seq = nullptr;
    if (const int opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
        opened < 0)
      return fail(alsa_error("the ALSA sequencer cannot be opened", opened));
    snd_seq_set_client_name(seq, CLIENT_NAME);
    // Announcements come to a port nobody else can connect to.
    const int announce_port =
        make_port(seq, ANNOUNCE_PORT_NAME, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                  SND_SEQ_PORT_TYPE_APPLICATION, OTHERS_PORT, false);
    if (announce_port < 0 || snd_seq_connect_from(seq, announce_port, SND_SEQ_CLIENT_SYSTEM,
                                                  SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
      snd_seq_close(seq);
      return fail("the ALSA sequencer's announcements cannot be followed");
    }
    const int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop < 0) {
      snd_seq_close(seq);
      return fail("the ALSA input thread cannot be woken");
    }
    std::shared_ptr<AlsaClient> client(new AlsaClient(seq, announce_port, stop));
    client->changed_ = std::move(changed);
    client->thread_ = std::thread([raw = client.get()] { raw->run(); });
    return client;
  }

  ~AlsaClient() {
    const std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
    snd_seq_close(seq_);
    ::close(stop_);
  }

  bool gone() const { return gone_.load(); }

  // `capability` SND_SEQ_PORT_CAP_WRITE lists the ports we can send to, READ those we can
  // receive from: other clients' ports that allow connections, by "client:port" name.
  Result<std::vector<MidiPortInfo>> list(unsigned capability) {
    if (gone()) return fail("the ALSA sequencer has stopped");
    std::vector<MidiPortInfo> ports;
    std::lock_guard lock(calls_);
    each_port([&](const std::string& name, const snd_seq_addr_t& address, unsigned allowed) {
      if (listed(address, allowed, capability)) ports.push_back({name, address_text(address)});
      return false;
    });
    return ports;
  }

  // Whether the port with the address `id` ("24:0") is one `list(capability)` would list:
  // one question to the sequencer.
  std::optional<bool> has_port(const std::string& id, unsigned capability) {
    if (gone()) return std::nullopt;
    int client = -1, port = -1;
    char end = 0;
    if (std::sscanf(id.c_str(), "%d:%d%c", &client, &port, &end) != 2 || client < 0 || port < 0)
      return false;
    snd_seq_port_info_t* info;
    snd_seq_port_info_alloca(&info);
    std::lock_guard lock(calls_);
    if (snd_seq_get_any_port_info(seq_, client, port, info) < 0) return false;
    return listed(*snd_seq_port_info_get_addr(info), snd_seq_port_info_get_capability(info),
                  capability);
  }

  // Makes a port of ours and connects it with `peer` ("client:port"): ours → peer when
  // `sends`, peer → ours otherwise. Without a peer, other programs connect to it.
  Result<std::pair<int, std::optional<snd_seq_addr_t>>> add_port(const std::string& name,
                                                                 bool sends,
                                                                 const std::string& peer) {
    if (gone()) return fail("the ALSA sequencer has stopped");
    unsigned capability = sends ? SND_SEQ_PORT_CAP_READ : SND_SEQ_PORT_CAP_WRITE;
    if (peer.empty())
      capability |= sends ? SND_SEQ_PORT_CAP_SUBS_READ : SND_SEQ_PORT_CAP_SUBS_WRITE;
    std::lock_guard lock(calls_);
    std::optional<snd_seq_addr_t> peer_address;
    if (!peer.empty()) {
      peer_address = find_port(peer);
      if (!peer_address) return fail("the port \"" + peer + "\" is no longer listed");
    }
    constexpr unsigned TYPE = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
    // A port other programs connect to takes its own number; a second one, the next free.
    int port = -EBUSY;
    if (peer.empty()) port = make_port(seq_, name.c_str(), capability, TYPE, sends ? 0 : 1, true);
    if (port == -EBUSY) port = make_port(seq_, name.c_str(), capability, TYPE, OTHERS_PORT, false);
    if (port < 0)
      return fail(alsa_error(("the port \"" + name + "\" cannot be made").c_str(), port));
    if (peer_address) {
      const int connected =
          sends ? snd_seq_connect_to(seq_, port, peer_address->client, peer_address->port)
                : snd_seq_connect_from(seq_, port, peer_address->client, peer_address->port);
      if (connected < 0) {
        snd_seq_delete_simple_port(seq_, port);
        return fail(alsa_error(
            ("\"" + name + "\" cannot be connected with \"" + peer + "\"").c_str(), connected));
      }
    }
    return std::make_pair(port, peer_address);
  }

  int send_buffered(std::span<snd_seq_event_t> events) {
    int sent = 0;
    for (std::size_t i = 0; sent >= 0 && i < events.size(); ++i) {
      sent = snd_seq_event_output_buffer(seq_, &events[i]);
      if (sent == -EAGAIN) {  // the buffer is full: out with what it holds, then this one
        sent = snd_seq_drain_output(seq_);
        if (sent >= 0) sent = snd_seq_event_output_buffer(seq_, &events[i]);
      }
    }
    if (sent >= 0) sent = snd_seq_drain_output(seq_);
    if (sent < 0) snd_seq_drop_output_buffer(seq_);
    return sent;
  }

  void remove_port(int port) {
    std::lock_guard lock(calls_);
    snd_seq_delete_simple_port(seq_, port);
  }

  // Sends one event now; several threads send, one at a time. A SysEx goes through the output
  // buffer, made when the client opened: alsa-lib's direct output copies one into a buffer of
  // its own that it reallocates on nearly every send (it compares the length in bytes with a
  // size counted in events), and the press path must not allocate.
  int send(snd_seq_event_t& event) {
    std::lock_guard lock(sends_);
    if (!snd_seq_ev_is_variable(&event) ||
        snd_seq_event_length(&event) >= static_cast<ssize_t>(snd_seq_get_output_buffer_size(seq_)))
      return snd_seq_event_output_direct(seq_, &event);
    return send_buffered(std::span<snd_seq_event_t>(&event, 1));
  }

  // Sends events through the output buffer in as few writes as it holds: those of 64 pad
  // states in one. What could not be sent is dropped, never sent later, out of order.
  int send_together(std::span<snd_seq_event_t> events) {
    std::lock_guard lock(sends_);
    return send_buffered(events);
  }

  // Adds a connection to those the input thread serves, or removes it; once a removal has
  // returned, the input thread no longer reaches it. The input thread finds an input's
  // connection without a lock: a removal waits until no event is being handed on.
  void serve(int port, AlsaInputConnection* input) {
    include(inputs_, port, input);
    receivers_[static_cast<unsigned char>(port)].store(input);
    if (!input)
      while (handing_on_.load()) std::this_thread::yield();
  }
  void serve(int port, AlsaOutputConnection* output) { include(outputs_, port, output); }

  // Only Gridlume's own output port and its feedback port are ours and connectable to each
  // other: every such subscription is a loop back into Gridlume.
  int loops_back() const { return std::max(0, loops_back_.load()); }

  // Runs `on_new_peer` on the input thread each time another program subscribes to our
  // `port`, then tells of a change; once a removal (nullptr) has returned, the old one no
  // longer runs.
  void watch_peers(int port, std::function<void()> on_new_peer) {
    std::lock_guard lock(peers_mutex_);
    if (on_new_peer) {
      peer_watchers_[port] = std::move(on_new_peer);
    } else {
      peer_watchers_.erase(port);
    }
  }

 private:
  AlsaClient(snd_seq_t* seq, int announce_port, int stop)
      : seq_(seq), self_(snd_seq_client_id(seq)), announce_port_(announce_port), stop_(stop) {}

  // Another client's port that allows connections for `capability`, not hidden.
  bool listed(const snd_seq_addr_t& address, unsigned allowed, unsigned capability) const {
    const unsigned wanted =
        capability | (capability == SND_SEQ_PORT_CAP_WRITE ? SND_SEQ_PORT_CAP_SUBS_WRITE
                                                           : SND_SEQ_PORT_CAP_SUBS_READ);
    return address.client != SND_SEQ_CLIENT_SYSTEM && address.client != self_ &&
           (allowed & wanted) == wanted && !(allowed & SND_SEQ_PORT_CAP_NO_EXPORT);
  }

  // Calls visit("client:port", address, capability) for every port there is now, until it
  // returns true.
  template <class Visit>
  void each_port(Visit&& visit) {
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq_, client) >= 0) {
      const std::string client_name = snd_seq_client_info_get_name(client);
      snd_seq_port_info_set_client(port, snd_seq_client_info_get_client(client));
      snd_seq_port_info_set_port(port, -1);
      while (snd_seq_query_next_port(seq_, port) >= 0)
        if (visit(client_name + ":" + snd_seq_port_info_get_name(port),
                  *snd_seq_port_info_get_addr(port), snd_seq_port_info_get_capability(port)))
          return;
    }
  }

  // The address of the port with the address "24:1" or, failing that, the name
  // "client:port" now (two of a device's ports may have one name, cut to a length).
  std::optional<snd_seq_addr_t> find_port(const std::string& wanted) {
    std::optional<snd_seq_addr_t> found;
    each_port([&](const std::string& name, const snd_seq_addr_t& address, unsigned) {
      if (address_text(address) == wanted || (!found && name == wanted)) found = address;
      return found && address_text(*found) == wanted;
    });
    return found;
  }
  static std::string address_text(const snd_seq_addr_t& address) {
    return std::to_string(address.client) + ":" + std::to_string(address.port);
  }

  template <class Connection>
  void include(std::map<int, Connection*>& served, int port, Connection* connection) {
    std::lock_guard lock(served_mutex_);
    if (connection) {
      served[port] = connection;
    } else {
      served.erase(port);
    }
  }

  void run();
  bool connected(int port, const snd_seq_addr_t& peer, bool sends);
  void take(const snd_seq_event_t& event);
  void take_announcement(const snd_seq_event_t& event);

  snd_seq_t* const seq_;
  const int self_;
  const int announce_port_;
  const int stop_;                        // an eventfd: written to end the input thread
  std::shared_ptr<ChangeRelay> changed_;  // set before the input thread starts
  std::atomic<bool> gone_{false};
  std::atomic<int> loops_back_{0};  // subscriptions from a port of ours to another of ours
  std::mutex calls_;                // port and listing calls, from the watcher and the state
  std::mutex sends_;                // alsa-lib's output buffer and direct output are shared
  std::mutex served_mutex_;
  std::map<int, AlsaInputConnection*> inputs_;  // by our port
  // The same inputs by our port (a sequencer's port number is a byte), for the input thread.
  std::array<std::atomic<AlsaInputConnection*>, 256> receivers_{};
  std::atomic<bool> handing_on_{false};           // the input thread is in a receiver's take
  std::map<int, AlsaOutputConnection*> outputs_;  // by our port
  // Apart from the served lock: a watcher may wait for the state's locks, whose holders may
  // be opening or closing a connection.
  std::mutex peers_mutex_;
  std::map<int, std::function<void()>> peer_watchers_;  // by our port
  std::thread thread_;
};

// What both kinds of connection share: our port, the peer it was made for, and whether that
// connection still stands.
class AlsaPort {
 public:
  AlsaPort(std::shared_ptr<AlsaClient> client, int port, std::optional<snd_seq_addr_t> peer)
      : client_(std::move(client)), port_(port), peer_(peer) {}
  AlsaPort(const AlsaPort&) = delete;
  AlsaPort& operator=(const AlsaPort&) = delete;
  ~AlsaPort() { client_->remove_port(port_); }

  bool stands() const { return !broken_.load() && !client_->gone(); }
  // Whether `address` (a port, or with `whole_client` any port of its client) is this
  // connection's peer.
  bool made_for(const snd_seq_addr_t& address, bool whole_client) const {
    return peer_ && address.client == peer_->client &&
           (whole_client || address.port == peer_->port);
  }
  const std::optional<snd_seq_addr_t>& peer() const { return peer_; }
  void break_off() { broken_.store(true); }

  AlsaClient& client() const { return *client_; }
  int port() const { return port_; }

 private:
  std::shared_ptr<AlsaClient> client_;
  const int port_;
  const std::optional<snd_seq_addr_t> peer_;
  std::atomic<bool> broken_{false};
};

class AlsaOutputConnection : public MidiOutput {
 public:
  AlsaOutputConnection(std::shared_ptr<AlsaClient> client, int port,
                       std::optional<snd_seq_addr_t> peer)
      : port_(std::move(client), port, peer) {
    snd_midi_event_new(SHORT_MESSAGE_BYTES, &encoder_);
    port_.client().serve(port, this);
  }
  ~AlsaOutputConnection() override {
    port_.client().watch_peers(port_.port(), nullptr);
    port_.client().serve(port_.port(), static_cast<AlsaOutputConnection*>(nullptr));
    if (encoder_) snd_midi_event_free(encoder_);
  }

  void watch_peers(std::function<void()> on_new_peer) {
    port_.client().watch_peers(port_.port(), std::move(on_new_peer));
  }
  AlsaPort& port() { return port_; }

  bool usable() const override { return port_.stands(); }
  int loops_back() const override { return port_.peer() ? 0 : port_.client().loops_back(); }

  SendResult send(std::span<const std::uint8_t> message) override {
    if (!port_.stands()) return SendResult::Gone;
    if (message.empty()) return SendResult::Sent;
    snd_seq_event_t event;
    if (message[0] == 0xF0) {
      snd_seq_ev_clear(&event);
      snd_seq_ev_set_sysex(&event, message.size(), const_cast<std::uint8_t*>(message.data()));
      addressed(event);
    } else if (!encode(message, event)) {
      return SendResult::Refused;
    }
    return result(port_.client().send(event));
  }

  SendResult send_together(std::span<const std::array<std::uint8_t, 3>> messages) override {
    if (!port_.stands()) return SendResult::Gone;
    std::array<snd_seq_event_t, 64> events;  // the pad states of a whole grid
    for (std::size_t start = 0; start < messages.size(); start += events.size()) {
      const std::size_t count = std::min(events.size(), messages.size() - start);
      for (std::size_t i = 0; i < count; ++i)
        if (!encode(messages[start + i], events[i])) return SendResult::Refused;
      if (const SendResult sent = result(port_.client().send_together({events.data(), count}));
          sent != SendResult::Sent)
        return sent;
    }
    return SendResult::Sent;
  }

 private:
  // One short message as a direct event from our port to its subscribers.
  bool encode(std::span<const std::uint8_t> message, snd_seq_event_t& event) {
    snd_seq_ev_clear(&event);
    {
      std::lock_guard lock(encoding_);
      if (!encoder_) return false;
      snd_midi_event_reset_encode(encoder_);
      snd_midi_event_encode(encoder_, message.data(), static_cast<long>(message.size()), &event);
    }
    if (event.type == SND_SEQ_EVENT_NONE) return false;
    addressed(event);
    return true;
  }
  void addressed(snd_seq_event_t& event) const {
    snd_seq_ev_set_source(&event, port_.port());
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
  }
  static SendResult result(int sent) {
    if (sent >= 0) return SendResult::Sent;
    return sent == -EAGAIN || sent == -ENOMEM ? SendResult::Full : SendResult::Refused;
  }

  AlsaPort port_;
  std::mutex encoding_;
  snd_midi_event_t* encoder_ = nullptr;
};

class AlsaInputConnection : public MidiInput {
 public:
  AlsaInputConnection(std::shared_ptr<AlsaClient> client, int port,
                      std::optional<snd_seq_addr_t> peer, std::shared_ptr<MidiInputHandler> handler)
      : port_(std::move(client), port, peer), delivery_(std::move(handler), true) {
    snd_midi_event_new(SHORT_MESSAGE_BYTES, &decoder_);
    if (decoder_) snd_midi_event_no_status(decoder_, 1);  // every message with its status byte
    port_.client().serve(port, this);
  }
  ~AlsaInputConnection() override {
    port_.client().serve(port_.port(), static_cast<AlsaInputConnection*>(nullptr));
    if (decoder_) snd_midi_event_free(decoder_);
  }

  bool usable() const override { return port_.stands(); }
  AlsaPort& port() { return port_; }

  // On the input thread. A SysEx is handed on only when it came whole in one event (as the
  // controller's short reports do): the delivery takes none of the long ones, so their pieces
  // are not put together.
  void take(const snd_seq_event_t& event) {
    if (event.type == SND_SEQ_EVENT_SYSEX) {
      const auto* bytes = static_cast<const std::uint8_t*>(event.data.ext.ptr);
      const std::size_t length = event.data.ext.len;
      if (bytes && length >= 2 && bytes[0] == 0xF0 && bytes[length - 1] == 0xF7)
        delivery_.receive({bytes, length});
      return;
    }
    if (!decoder_) return;
    std::array<unsigned char, SHORT_MESSAGE_BYTES> bytes;
    snd_midi_event_reset_decode(decoder_);
    const long length = snd_midi_event_decode(decoder_, bytes.data(), bytes.size(), &event);
    if (length > 0) delivery_.receive({bytes.data(), static_cast<std::size_t>(length)});
  }

 private:
  AlsaPort port_;
  snd_midi_event_t* decoder_ = nullptr;
  InputDelivery delivery_;
};

void AlsaClient::run() {
  std::vector<pollfd> watched(
      static_cast<std::size_t>(snd_seq_poll_descriptors_count(seq_, POLLIN)));
  snd_seq_poll_descriptors(seq_, watched.data(), static_cast<unsigned>(watched.size()), POLLIN);
  watched.push_back({stop_, POLLIN, 0});
  while (true) {
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      gone_.store(true);
      return;
    }
    if (watched.back().revents) return;  // asked to end
    for (std::size_t i = 0; i + 1 < watched.size(); ++i)
      if (watched[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        gone_.store(true);  // the sequencer went away
        changed_->tell();
        return;
      }
    while (true) {
      snd_seq_event_t* event = nullptr;
      const int got = snd_seq_event_input(seq_, &event);
      if (got == -ENOSPC) continue;  // we fell behind and lost events; read on
      if (got < 0 || !event) break;
      take(*event);
    }
  }
}

void AlsaClient::take(const snd_seq_event_t& event) {
  if (event.dest.port == announce_port_) return take_announcement(event);
  handing_on_.store(true);
  if (AlsaInputConnection* input = receivers_[event.dest.port].load()) input->take(event);
  handing_on_.store(false);
}

// Whether our `port`'s subscription with `peer` stands now, asked of the sequencer: an
// announcement read late (the peer went and came back meanwhile) says nothing about a
// connection made since.
bool AlsaClient::connected(int port, const snd_seq_addr_t& peer, bool sends) {
  snd_seq_port_subscribe_t* subscription;
  snd_seq_port_subscribe_alloca(&subscription);
  const snd_seq_addr_t ours{static_cast<unsigned char>(self_), static_cast<unsigned char>(port)};
  snd_seq_port_subscribe_set_sender(subscription, sends ? &ours : &peer);
  snd_seq_port_subscribe_set_dest(subscription, sends ? &peer : &ours);
  return snd_seq_get_port_subscription(seq_, subscription) == 0;
}

void AlsaClient::take_announcement(const snd_seq_event_t& event) {
  // The connections that `address` may have ended: each is checked with the sequencer.
  const auto check = [&](const snd_seq_addr_t& address, bool whole_client) {
    std::lock_guard lock(served_mutex_);
    const auto check_port = [&](AlsaPort& port, bool sends) {
      if (port.made_for(address, whole_client) && !connected(port.port(), *port.peer(), sends))
        port.break_off();
    };
    for (auto& [number, input] : inputs_) check_port(input->port(), false);
    for (auto& [number, output] : outputs_) check_port(output->port(), true);
  };
  const auto tell = [&] { changed_->tell(); };
  switch (event.type) {
    case SND_SEQ_EVENT_CLIENT_EXIT:
      check(event.data.addr, true);
      tell();
      break;
    case SND_SEQ_EVENT_PORT_START:
    case SND_SEQ_EVENT_PORT_CHANGE:
      if (event.data.addr.client != self_) tell();
      break;
    case SND_SEQ_EVENT_PORT_EXIT:
      if (event.data.addr.client == self_) break;
      check(event.data.addr, false);
      tell();
      break;
    case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
      if (event.data.connect.sender.client == self_ && event.data.connect.dest.client == self_)
        loops_back_.fetch_sub(1);
      if (event.data.connect.sender.client == self_) check(event.data.connect.dest, false);
      if (event.data.connect.dest.client == self_) check(event.data.connect.sender, false);
      if (event.data.connect.sender.client == self_ || event.data.connect.dest.client == self_)
        tell();
      break;
    case SND_SEQ_EVENT_PORT_SUBSCRIBED: {
      const snd_seq_connect_t& made = event.data.connect;
      if (made.sender.client != self_) break;
      // Counted before a watcher sends the present states, so that their echoes are known.
      if (made.dest.client == self_) loops_back_.fetch_add(1);
      bool watched = false;
      {
        std::lock_guard lock(peers_mutex_);
        const auto watcher = peer_watchers_.find(made.sender.port);
        watched = watcher != peer_watchers_.end();
        if (watched) watcher->second();
      }
      if (watched) tell();  // the watcher sends what the new peer is owed
      break;
    }
    default:
      break;
  }
}

class AlsaMidiService : public OwnPortsService<AlsaOutputConnection> {
 public:
  Result<std::vector<MidiPortInfo>> output_ports() override { return list(SND_SEQ_PORT_CAP_WRITE); }
  std::optional<bool> has_output_port(const std::string& id) override {
    auto opened = client();
    if (!opened) return std::nullopt;
    return opened.value()->has_port(id, SND_SEQ_PORT_CAP_WRITE);
  }
  Result<std::vector<MidiPortInfo>> input_ports() override { return list(SND_SEQ_PORT_CAP_READ); }

  Result<std::unique_ptr<MidiOutput>> open_output(const MidiPortInfo& port,
                                                  const std::string& connection_name) override {
    auto opened = client();
    if (!opened) return fail(opened.error());
    auto ours = opened.value()->add_port(connection_name, true, port.id);
    if (!ours) return fail(ours.error());
    return std::unique_ptr<MidiOutput>(std::make_unique<AlsaOutputConnection>(
        opened.value(), ours.value().first, ours.value().second));
  }

  Result<std::unique_ptr<MidiInput>> open_input(
      const MidiPortInfo& port, const std::string& connection_name,
      std::shared_ptr<MidiInputHandler> handler) override {
    auto opened = client();
    if (!opened) return fail(opened.error());
    auto ours = opened.value()->add_port(connection_name, false, port.id);
    if (!ours) return fail(ours.error());
    return std::unique_ptr<MidiInput>(std::make_unique<AlsaInputConnection>(
        opened.value(), ours.value().first, ours.value().second, std::move(handler)));
  }

 private:
  // The client on the sequencer there is now; a new one after it went away.
  Result<std::shared_ptr<AlsaClient>> client() {
    std::lock_guard lock(mutex_);
    if (client_ && client_->gone()) client_.reset();  // its connections keep it until closed
    if (!client_) {
      auto opened = AlsaClient::open(changed_);
      if (!opened) return fail(opened.error());
      client_ = opened.value();
    }
    return client_;
  }

  Result<std::vector<MidiPortInfo>> list(unsigned capability) {
    auto opened = client();
    if (!opened) return fail(opened.error());
    return opened.value()->list(capability);
  }

  std::mutex mutex_;
  std::shared_ptr<AlsaClient> client_;
};

}  // namespace

std::unique_ptr<MidiService> make_alsa_midi_service() {
  return std::make_unique<AlsaMidiService>();
}

}  // namespace gridlume
