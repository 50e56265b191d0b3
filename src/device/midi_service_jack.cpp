// The MIDI port service on JACK, on libjack itself.
//
// - One JACK client per server run, opened at the first listing and kept: a listing reads the
//   server's graph, and no client appears and vanishes once a second in the other programs
//   on the server. The client is active only while a connection is open, so a program
//   waiting for its controller takes no part in the server's cycles.
// - Connections are ports of that one client. Each cycle first hands the inputs' messages to
//   their handlers, then writes what was sent, so the LED answer to a pad press leaves in the
//   cycle the press arrived in.
// - JACK delivers whole messages, so a SysEx without its end byte is dropped alone.
// - When the server shuts down the client is marked gone: its connections' sends fail (the
//   watcher then drops the link), and the next listing opens a client on whatever server
//   runs then. The gone client is abandoned, not closed (libjack crashes closing a client
//   whose server has gone), and its callback data is kept for the rest of the run, because
//   libjack may still run its process thread (see JackClient::process).
// - An overrun of the server's cycle (an xrun) may have cost messages that were written in
//   it: outputs report it, so that the watcher sends the controller's LEDs again.
// - While no server runs, a listing that can only fail is answered without asking libjack.
#include "device/midi_service_jack.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/message_ring.h"
#include "device/change_relay.h"
#include "device/input_delivery.h"
#include "device/own_ports_service.h"

namespace gridlume {

namespace {

constexpr const char* CLIENT_NAME = "Gridlume";
// What may wait for the next cycle on one output: far more than a full LED refresh.
constexpr std::size_t OUTPUT_BUFFER_BYTES = 64 * 1024;

std::string jack_server_name() {
  const char* name = std::getenv("JACK_DEFAULT_SERVER");
  return name && *name ? name : "default";
}

// JACK 2 names its files in /dev/shm with the user's id unless all users share the server.
std::string jack2_user_part() {
  return std::getenv("JACK_PROMISCUOUS_SERVER") ? "" : std::to_string(::geteuid()) + "_";
}

std::string without_slashes(std::string name) {
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\\', '_');
  return name;
}

// A failed jack_client_open costs a thread and about a millisecond of CPU, once a second
// while the watcher waits for a server. JACK 2's libjack reaches its server through a socket
// of a known name in /dev/shm: when that is missing, no client can open. Other libjacks
// (PipeWire's, JACK 1's) find their servers otherwise and are always asked.
bool jack2_server_socket_missing() {
  static const bool jack2 = std::string_view(jack_get_version_string()).starts_with("1.9.");
  if (!jack2) return false;
  const std::string socket =
      "/dev/shm/jack_" + without_slashes(jack_server_name()) + "_" + jack2_user_part() + "0";
  struct stat status;
  return ::stat(socket.c_str(), &status) != 0 && errno == ENOENT;
}

// JACK 2 wakes a client's process thread through a futex in a shared-memory file named after
// the server and the client. The server leaves the file behind when it stops, and a new server
// reuses it for the next client of the same name, which would then share its wake-ups with the
// thread of the client abandoned on the old server.
std::string jack2_wake_up_file(const std::string& client_name) {
  return "/dev/shm/jack_sem." + jack2_user_part() + jack_server_name() + "_" +
         without_slashes(client_name);
}

std::string open_failure_text(jack_status_t status) {
  if (status & JackServerFailed) return "no JACK server is running";
  if (status & JackShmFailure) return "JACK's shared memory cannot be used";
  if (status & JackVersionError) return "the JACK server speaks another protocol version";
  return "the JACK server refused a client (status " + std::to_string(int(status)) + ")";
}

class JackInputConnection;
class JackOutputConnection;

// One client on one run of the server, shared by the service and its connections.
class JackClient {
 public:
  // `changed` runs on libjack's notification thread when another client's port comes or
  // goes, or one of our connections does.
  static Result<std::shared_ptr<JackClient>> open(std::shared_ptr<ChangeRelay> changed) {
    if (jack2_server_socket_missing()) return fail(open_failure_text(JackServerFailed));
    jack_status_t status{};
    jack_client_t* client = jack_client_open(CLIENT_NAME, JackNoStartServer, &status);
    if (!client) return fail(open_failure_text(status));
    // A client whose server went away is never freed: see JackClient::process.
    auto opened = std::shared_ptr<JackClient>(new JackClient(client), [](JackClient* jack) {
      if (!jack->gone()) delete jack;
    });
    jack_set_process_callback(client, &JackClient::process, opened.get());
    jack_set_xrun_callback(client, &JackClient::overran, opened.get());
    opened->changed_ = std::move(changed);
    jack_set_port_connect_callback(client, &JackClient::port_connected, opened.get());
    jack_set_port_registration_callback(client, &JackClient::port_registered, opened.get());
    jack_on_info_shutdown(client, &JackClient::shut_down, opened.get());
    opened->remember_wake_up_file();
    return opened;
  }

  ~JackClient() {  // only while its server runs
    jack_client_close(client_);
    delete served_.load();
  }

  // Called before a client of the same name opens on the server that runs now: the wake-up
  // file this client used is removed if it is still there, so that the new server makes a new
  // one and nothing wakes this client's thread again. A file of another client is left alone.
  void release_wake_up_file() const {
    struct stat status;
    if (wake_up_file_.empty() || ::stat(wake_up_file_.c_str(), &status) != 0) return;
    if (status.st_dev == wake_up_device_ && status.st_ino == wake_up_inode_)
      ::unlink(wake_up_file_.c_str());
  }

  // Counts the server's overruns: a message written in a cycle that overran may be lost.
  std::uint64_t overruns() const { return overruns_.load(); }
  // Process cycles run so far.
  std::uint64_t cycles() const { return cycles_.load(std::memory_order_acquire); }

  bool gone() const { return gone_.load(); }
  // Only Gridlume's own output port and its feedback port are ours and connectable to each
  // other: every such connection is a loop back into Gridlume.
  int loops_back() const { return loops_back_.load(); }

  // `flags` JackPortIsInput lists the ports we can send to, JackPortIsOutput those we can
  // receive from.
  Result<std::vector<MidiPortInfo>> list(unsigned long flags) {
    if (gone()) return fail("the JACK server has stopped");
    std::vector<MidiPortInfo> ports;
    if (const char** names = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, flags)) {
      for (const char** name = names; *name; ++name)
        if (**name) ports.push_back({*name, *name});
      jack_free(names);
    }
    return ports;
  }

  // Registers a port of ours and connects it with `peer`: ours → peer for an output, peer →
  // ours for an input. Without a peer the port waits for other programs to connect.
  Result<jack_port_t*> add_port(const std::string& name, unsigned long flags,
                                const std::string& peer) {
    jack_port_t* port = jack_port_register(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE, flags, 0);
    if (!port) return fail("JACK could not make the port \"" + name + "\"");
    // Ports of an inactive client cannot be connected.
    if (std::lock_guard lock(activation_mutex_); active_ports_++ == 0 && jack_activate(client_)) {
      --active_ports_;
      jack_port_unregister(client_, port);
      return fail("JACK could not activate the client");
    }
    const std::string ours = jack_port_name(port);
    if (peer.empty()) return port;
    const bool output = flags & JackPortIsOutput;
    const int connected = jack_connect(client_, output ? ours.c_str() : peer.c_str(),
                                       output ? peer.c_str() : ours.c_str());
    if (connected != 0 && connected != EEXIST) {
      remove_port(port);
      return fail("JACK could not connect \"" + ours + "\" with \"" + peer + "\"");
    }
    // What is sent at once (the controller's clear sequence) must reach the peer.
    wait_until_cycles_carry(port, peer.c_str());
    return port;
  }

  void remove_port(jack_port_t* port) {
    if (gone()) return;  // the server took everything with it
    jack_port_unregister(client_, port);
    std::lock_guard lock(activation_mutex_);
    if (--active_ports_ == 0) jack_deactivate(client_);
  }

  // Runs `on_new_peer` with the other port on libjack's notification thread whenever another
  // port connects to `port`; none stops that, and once it has returned the old one no longer
  // runs. It must return at once: libjack cancels that thread when the client closes, at any
  // instruction (asynchronous cancellation), and a wait there widens that window.
  void watch_peers(jack_port_t* port, std::function<void(const jack_port_t*)> on_new_peer) {
    std::lock_guard lock(peers_mutex_);
    if (on_new_peer) {
      peer_watchers_[port] = std::move(on_new_peer);
    } else {
      peer_watchers_.erase(port);
    }
  }

  // Adds a connection to those the process cycle serves, or removes it; once a removal has
  // returned, no cycle serves that connection any more.
  void serve(JackInputConnection* input, bool on) {
    change_served([&](Served& served) { include(served.inputs, input, on); });
  }
  void serve(JackOutputConnection* output, bool on) {
    change_served([&](Served& served) { include(served.outputs, output, on); });
  }

 private:
  explicit JackClient(jack_client_t* client) : client_(client) {}

  // The connections the cycle serves: a list the cycle only reads, replaced whole by a change,
  // which then waits until no cycle reads the old one. The cycle never waits for a change.
  struct Served {
    std::vector<JackInputConnection*> inputs;
    std::vector<JackOutputConnection*> outputs;
  };

  template <class Connection>
  static void include(std::vector<Connection*>& list, Connection* connection, bool on) {
    if (on) {
      list.push_back(connection);
    } else {
      list.erase(std::remove(list.begin(), list.end(), connection), list.end());
    }
  }

  template <class Change>
  void change_served(Change&& change) {
    std::lock_guard lock(change_mutex_);
    auto next = std::make_unique<Served>(*served_.load());
    change(*next);
    const std::unique_ptr<Served> old(served_.exchange(next.release()));
    // A cycle that began before the exchange may still read the old list; it ends within a
    // period. (Bounded: libjack may have cancelled a thread in the middle of a cycle.)
    for (int waited = 0; in_cycle_.load() && waited < 1000; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void remember_wake_up_file() {
    wake_up_file_ = jack2_wake_up_file(jack_get_client_name(client_));
    struct stat status;
    if (::stat(wake_up_file_.c_str(), &status) != 0) {
      wake_up_file_.clear();  // not JACK 2 on Linux
      return;
    }
    wake_up_device_ = status.st_dev;
    wake_up_inode_ = status.st_ino;
  }

  // libjack cancels its threads (the notification thread always) at any instruction when the
  // client closes. A cancellation that unwound through a destructor or a noexcept function (a
  // lock's release, a condition variable's notify) would end the whole process, so each
  // callback runs with it held off; one that came meanwhile takes effect as the callback
  // returns, where nothing is left to unwind. No guard object: its destructor is noexcept.
  template <class Work>
  static void uncancelled(Work&& work) {
    int state = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    work();
    pthread_setcancelstate(state, nullptr);
  }

  static int process(jack_nframes_t frames, void* self) {
    int result = 0;
    uncancelled([&] { result = static_cast<JackClient*>(self)->run_cycle(frames); });
    return result;
  }
  int run_cycle(jack_nframes_t frames);
  static int overran(void* self) {
    static_cast<JackClient*>(self)->overruns_.fetch_add(1);
    return 0;
  }
  static void port_connected(jack_port_id_t a, jack_port_id_t b, int connected, void* self) {
    uncancelled([&] { static_cast<JackClient*>(self)->ports_connected(a, b, connected); });
  }
  void ports_connected(jack_port_id_t a, jack_port_id_t b, int connected) {
    if (gone()) return;
    jack_port_t* const ends[] = {jack_port_by_id(client_, a), jack_port_by_id(client_, b)};
    const auto mine = [&](const jack_port_t* end) {
      return end && jack_port_is_mine(client_, end);
    };
    // One of our outputs into one of our inputs: counted before a watcher sends the present
    // states, so that their echoes are known for what they are. Kept by the ports' ids, as a
    // port of ours being removed may no longer be told as ours when its connection goes.
    const std::pair<jack_port_id_t, jack_port_id_t> ids{a, b};
    const auto loop = std::find(loops_.begin(), loops_.end(), ids);
    if (connected && loop == loops_.end() && mine(ends[0]) && mine(ends[1])) loops_.push_back(ids);
    if (!connected && loop != loops_.end()) loops_.erase(loop);
    loops_back_.store(static_cast<int>(loops_.size()));
    if (!connected) {
      if (mine(ends[0]) || mine(ends[1])) changed_->tell();
      return;
    }
    bool watched = false;
    {
      std::lock_guard lock(peers_mutex_);  // a removal waits for a call that runs
      for (int i = 0; i < 2; ++i) {
        const auto watcher = peer_watchers_.find(ends[i]);
        if (watcher != peer_watchers_.end() && ends[1 - i]) {
          watcher->second(ends[1 - i]);
          watched = true;
        }
      }
    }
    if (watched) changed_->tell();  // the watcher sends what the new peer is owed
  }
  // A connection is made, and told of, before the cycles carry it: they take the new graph at
  // the start of a period, and what is written into a cycle that still runs without it is
  // lost (seen under load). The graph the cycles run on is the one libjack reads, so this
  // waits, on a thread of ours, until it shows the connection: a period or two, at most half a
  // second should the peer go again at once.
  void wait_until_cycles_carry(const jack_port_t* ours, const char* peer) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!gone() && !jack_port_connected_to(ours, peer) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  static void port_registered(jack_port_id_t id, int, void* self) {
    uncancelled([&] {
      auto* client = static_cast<JackClient*>(self);
      if (client->gone()) return;
      const jack_port_t* port = jack_port_by_id(client->client_, id);
      if (!port || !jack_port_is_mine(client->client_, port)) client->changed_->tell();
    });
  }
  static void shut_down(jack_status_t, const char*, void* self) {
    uncancelled([&] {
      auto* client = static_cast<JackClient*>(self);
      client->gone_ = true;
      client->changed_->tell();
    });
  }

  jack_client_t* client_;
  std::shared_ptr<ChangeRelay> changed_;  // set before the client is activated
  std::atomic<bool> gone_{false};
  std::atomic<int> loops_back_{0};  // connections from a port of ours to another of ours
  std::vector<std::pair<jack_port_id_t, jack_port_id_t>> loops_;  // the notification thread's
  std::atomic<std::uint64_t> overruns_{0};
  std::atomic<std::uint64_t> cycles_{0};
  std::string wake_up_file_;
  dev_t wake_up_device_{};
  ino_t wake_up_inode_{};
  std::atomic<Served*> served_{new Served};  // deleted with the client
  std::atomic<bool> in_cycle_{false};        // the cycle reads served_
  std::mutex change_mutex_;                  // one change of served_ at a time
  std::mutex activation_mutex_;
  int active_ports_ = 0;
  std::mutex peers_mutex_;
  std::map<jack_port_t*, std::function<void(const jack_port_t*)>> peer_watchers_;
};

// Whether a connection made with `peer` still stands: a peer that went and came back under
// the same name (a quick replug) did not bring our connection back.
bool still_connected(const JackClient& client, const jack_port_t* port, const std::string& peer) {
  return !client.gone() && (peer.empty() || jack_port_connected_to(port, peer.c_str()));
}

class JackOutputConnection : public MidiOutput {
 public:
  JackOutputConnection(std::shared_ptr<JackClient> client, jack_port_t* port, std::string peer)
      : client_(std::move(client)), port_(port), peer_(std::move(peer)) {
    client_->serve(this, true);
  }
  ~JackOutputConnection() override {
    client_->watch_peers(port_, nullptr);
    client_->serve(this, false);
    client_->remove_port(port_);
  }

  // A peer that connects gets what `on_new_peer` sends at once, held back until the cycles
  // carry its connection (see hold_until_carried).
  void watch_peers(std::function<void()> on_new_peer) {
    watched_.store(true);
    client_->watch_peers(port_,
                         [this, on_new_peer = std::move(on_new_peer)](const jack_port_t* peer) {
                           hold_until_carried(peer);
                           on_new_peer();
                         });
  }

  bool usable() const override { return still_connected(*client_, port_, peer_); }
  int loops_back() const override { return peer_.empty() ? client_->loops_back() : 0; }

  bool lost_messages() override {
    const std::uint64_t overruns = client_->overruns();
    return std::exchange(overruns_seen_, overruns) != overruns;
  }

  // One thread at a time writes the ring, the cycle reads it. The callers take turns under
  // a lock of their own; a send that overlaps another anyway is refused rather than waited
  // for, as it may run on the JACK thread.
  SendResult send(std::span<const std::uint8_t> message) override {
    if (client_->gone()) return SendResult::Gone;
    if (writing_.test_and_set(std::memory_order_acquire)) return SendResult::Busy;
    const bool pushed = waiting_.push(message);
    writing_.clear(std::memory_order_release);
    return pushed ? SendResult::Sent : SendResult::Full;
  }

  // Until the ring is empty and the cycle that wrote its last message is over (its data
  // reaches the peer at the end of the period).
  void flush(std::chrono::milliseconds limit) override {
    const auto until = std::chrono::steady_clock::now() + limit;
    const auto waiting = [&] {
      return std::chrono::steady_clock::now() < until && !client_->gone();
    };
    while (!waiting_.empty() && waiting())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::uint64_t emptied = client_->cycles();
    while (client_->cycles() < emptied + 2 && waiting())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // In the cycle: everything sent so far that fits the port's buffer, in order.
  void write_out(jack_nframes_t frames) {
    void* port_buffer = jack_port_get_buffer(port_, frames);
    jack_midi_clear_buffer(port_buffer);
    if (watched_) {
      // Read in the cycle, libjack does not wait for a change of the graph.
      const int connections = jack_port_connected(port_);
      cycle_connections_.store(connections, std::memory_order_relaxed);
      if (holding_.load(std::memory_order_acquire)) {
        const bool carried =
            connections != held_connections_ || jack_port_connected_to(port_, held_peer_.data());
        if (!carried && ++held_cycles_ < HOLD_LIMIT_CYCLES) return;
        holding_.store(false, std::memory_order_release);
      }
    }
    while (const std::optional<std::uint32_t> size = waiting_.front_size()) {
      jack_midi_data_t* event = *size ? jack_midi_event_reserve(port_buffer, 0, *size) : nullptr;
      // Full for this cycle: the rest waits for the next. What cannot fit even an empty
      // buffer (or is empty) is dropped.
      if (!event && *size && jack_midi_get_event_count(port_buffer) > 0) return;
      waiting_.pop(event);
    }
  }

 private:
  // The server tells of a connection before the cycles carry it (they take a new graph at the
  // start of a period, later still when a cycle overran): what is sent meanwhile would be
  // written into cycles without the peer and lost. So it waits in order until a cycle sees
  // the connection (the number of connections changed, or this peer among them), at most
  // HOLD_LIMIT_CYCLES. Only the notification thread sets a hold; only the cycle ends it.
  static constexpr int HOLD_LIMIT_CYCLES = 200;
  void hold_until_carried(const jack_port_t* peer) {
    if (holding_.load(std::memory_order_acquire)) return;  // a new graph ends that hold too
    const char* name = jack_port_name(peer);
    if (!name) return;
    std::snprintf(held_peer_.data(), held_peer_.size(), "%s", name);
    held_connections_ = cycle_connections_.load(std::memory_order_relaxed);
    held_cycles_ = 0;
    holding_.store(true, std::memory_order_release);
  }

  std::shared_ptr<JackClient> client_;
  jack_port_t* port_;
  const std::string peer_;  // empty for a port others connect to
  std::uint64_t overruns_seen_ = client_->overruns();
  MessageRing waiting_{OUTPUT_BUFFER_BYTES};
  std::atomic_flag writing_;
  std::atomic<bool> watched_{false};  // set before a peer is watched: the cycle counts peers
  std::atomic<int> cycle_connections_{0};
  std::atomic<bool> holding_{false};
  // Written by the notification thread only while not holding; read by the cycle only while
  // holding.
  std::array<char, 512> held_peer_{};
  int held_connections_ = 0;
  int held_cycles_ = 0;
};

class JackInputConnection : public MidiInput {
 public:
  JackInputConnection(std::shared_ptr<JackClient> client, jack_port_t* port, std::string peer,
                      std::shared_ptr<MidiInputHandler> handler)
      : client_(std::move(client)),
        port_(port),
        peer_(std::move(peer)),
        delivery_(std::move(handler), true) {
    client_->serve(this, true);
  }
  ~JackInputConnection() override {
    client_->serve(this, false);  // from here on nothing arrives
    client_->remove_port(port_);
  }

  bool usable() const override { return still_connected(*client_, port_, peer_); }

  void read_in(jack_nframes_t frames) {
    void* port_buffer = jack_port_get_buffer(port_, frames);
    const std::uint32_t count = jack_midi_get_event_count(port_buffer);
    for (std::uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, port_buffer, i) == 0)
        delivery_.receive({event.buffer, event.size});
    }
  }

 private:
  std::shared_ptr<JackClient> client_;
  jack_port_t* port_;
  const std::string peer_;
  InputDelivery delivery_;
};

// Abandoned clients linger: libjack keeps the process thread of a client whose server went
// away when it cannot stop it, and a wake-up from a later server (see jack2_wake_up_file) can
// run it again. Its callback data stays valid, and a non-zero return ends that thread there.
int JackClient::run_cycle(jack_nframes_t frames) {
  if (gone()) return 1;
  // Sequentially consistent, like the change's exchange and load: a change that replaced the
  // list this cycle read sees in_cycle_ set until the cycle is done with it.
  in_cycle_.store(true);
  const Served& served = *served_.load();
  for (JackInputConnection* input : served.inputs) input->read_in(frames);
  for (JackOutputConnection* output : served.outputs) output->write_out(frames);
  in_cycle_.store(false);
  cycles_.fetch_add(1, std::memory_order_release);
  return 0;
}

class JackMidiService : public OwnPortsService<JackOutputConnection> {
 public:
  Result<std::vector<MidiPortInfo>> output_ports() override { return list(JackPortIsInput); }
  Result<std::vector<MidiPortInfo>> input_ports() override { return list(JackPortIsOutput); }

  Result<std::unique_ptr<MidiOutput>> open_output(const MidiPortInfo& port,
                                                  const std::string& connection_name) override {
    auto opened = client();
    if (!opened) return fail(opened.error());
    std::shared_ptr<JackClient> jack = opened.value();
    auto ours = jack->add_port(connection_name, JackPortIsOutput, port.id);
    if (!ours) return fail(ours.error());
    return std::unique_ptr<MidiOutput>(
        std::make_unique<JackOutputConnection>(jack, ours.value(), port.id));
  }

  Result<std::unique_ptr<MidiInput>> open_input(
      const MidiPortInfo& port, const std::string& connection_name,
      std::shared_ptr<MidiInputHandler> handler) override {
    auto opened = client();
    if (!opened) return fail(opened.error());
    std::shared_ptr<JackClient> jack = opened.value();
    auto ours = jack->add_port(connection_name, JackPortIsInput, port.id);
    if (!ours) return fail(ours.error());
    return std::unique_ptr<MidiInput>(
        std::make_unique<JackInputConnection>(jack, ours.value(), port.id, std::move(handler)));
  }

 private:
  // The client on the running server; a new one after the server went away.
  Result<std::shared_ptr<JackClient>> client() {
    std::lock_guard lock(mutex_);
    if (client_ && client_->gone()) {
      client_->release_wake_up_file();
      client_.reset();  // its connections keep it until closed
    }
    if (!client_) {
      auto opened = JackClient::open(changed_);
      if (!opened) return fail(opened.error());
      client_ = opened.value();
    }
    return client_;
  }

  Result<std::vector<MidiPortInfo>> list(unsigned long flags) {
    auto opened = client();
    if (!opened) return fail(opened.error());
    return opened.value()->list(flags);
  }

  std::mutex mutex_;
  std::shared_ptr<JackClient> client_;
};

}  // namespace

std::unique_ptr<MidiService> make_jack_midi_service() {
  return std::make_unique<JackMidiService>();
}

}  // namespace gridlume
