// The test sequencer against alsa-lib and ALSA's own tools, as the kernel's sequencer would
// answer them. Runs under with_alsa_seq.sh.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// One sequencer client, opened duplex and non-blocking.
class Client {
 public:
  explicit Client(const char* name) {
    // Non-blocking mode makes an empty input queue answer -EAGAIN instead of hanging, and next()
    // needs that to apply its own time limit.
    const int opened = snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (opened < 0) {
      // On failure seq_ stays null, which the destructor tests before closing.
      ADD_FAILURE() << "snd_seq_open: " << snd_strerror(opened);
      return;
    }
    snd_seq_set_client_name(seq_, name);
  }
  ~Client() {
    // Closing also drops the client's ports and their subscriptions; the announcement test gets
    // its last three events this way.
    if (seq_) snd_seq_close(seq_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  snd_seq_t* seq() const { return seq_; }
  int id() const { return snd_seq_client_id(seq_); }
  int port(const char* name, unsigned capability) {
    return snd_seq_create_simple_port(seq_, name, capability, SND_SEQ_PORT_TYPE_MIDI_GENERIC);
  }
  // Waits up to `wait_ms` for the next event; copies it, its data after it.
  std::optional<std::vector<unsigned char>> next(snd_seq_event_t* out = nullptr,
                                                 int wait_ms = 1000) {
    pollfd watched{};
    snd_seq_poll_descriptors(seq_, &watched, 1, POLLIN);
    while (true) {
      snd_seq_event_t* event = nullptr;
      // The event lies in the library's input buffer and lasts only until a later read, so it is
      // copied out. In that copy, data.ext.ptr still points into the buffer; callers should take
      // variable data from the returned vector.
      const int got = snd_seq_event_input(seq_, &event);
      if (got >= 0 && event) {
        if (out) *out = *event;
        std::vector<unsigned char> data;
        // A fixed-size event such as a note gives an empty vector, which still counts as a result;
        // only nullopt means that nothing came.
        if (snd_seq_ev_is_variable(event)) {
          const auto* bytes = static_cast<const unsigned char*>(event->data.ext.ptr);
          data.assign(bytes, bytes + event->data.ext.len);
        }
        return data;
      }
      // Only -EAGAIN is worth waiting on. Any other error, a timeout or a failed poll ends the
      // wait with nullopt.
      if (got != -EAGAIN || poll(&watched, 1, wait_ms) <= 0) return std::nullopt;
    }
  }
  // Gathers event types until 200 ms pass with none arriving. Each event starts the wait afresh,
  // so a steady stream would keep this running.
  std::vector<int> types_until_quiet() {
    std::vector<int> types;
    snd_seq_event_t event;
    while (next(&event, 200)) types.push_back(event.type);
    return types;
  }

 private:
  snd_seq_t* seq_ = nullptr;
};

// Capabilities are seen from the other side: a port that sends must be readable by others, and one
// that receives must be writable. The SUBS bits allow subscriptions as well.
constexpr unsigned SENDS = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned TAKES = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

// `by` is the client that asks for the connection and need not be either end of it, which lets the
// tests try a third party's rights. Returns 0 or a negative error code.
int connect(Client& by, int sender, int sender_port, int dest, int dest_port, bool exclusive) {
  snd_seq_port_subscribe_t* subscription;
  snd_seq_port_subscribe_alloca(&subscription);
  const snd_seq_addr_t from{static_cast<unsigned char>(sender),
                            static_cast<unsigned char>(sender_port)};
  const snd_seq_addr_t to{static_cast<unsigned char>(dest), static_cast<unsigned char>(dest_port)};
  snd_seq_port_subscribe_set_sender(subscription, &from);
  snd_seq_port_subscribe_set_dest(subscription, &to);
  snd_seq_port_subscribe_set_exclusive(subscription, exclusive);
  return snd_seq_subscribe_port(by.seq(), subscription);
}

// With no `dest` the event goes to the port's subscribers, otherwise straight to one port. `midi`
// is either a whole SysEx starting with 0xF0 or three bytes taken as a note-on: {0x91, 61, 1}
// becomes channel 1, note 61, velocity 1.
int send(Client& from, int port, const std::vector<unsigned char>& midi, int dest = -1,
         int dest_port = 0) {
  snd_seq_event_t event;
  snd_seq_ev_clear(&event);
  snd_seq_ev_set_source(&event, port);
  if (dest < 0) {
    snd_seq_ev_set_subs(&event);
  } else {
    snd_seq_ev_set_dest(&event, dest, dest_port);
  }
  // Direct delivery bypasses the timing queues, so no queue has to be created or started.
  snd_seq_ev_set_direct(&event);
  if (midi[0] == 0xF0) {
    // The event holds only a pointer to these bytes. They need to last just until the direct
    // output below returns.
    snd_seq_ev_set_sysex(&event, midi.size(), const_cast<unsigned char*>(midi.data()));
  } else {
    snd_seq_ev_set_noteon(&event, midi[0] & 0x0F, midi[1], midi[2]);
  }
  // Skipping the output buffer means that the result belongs to this very event, so a refused
  // write shows up here and not at a later drain.
  return snd_seq_event_output_direct(from.seq(), &event);
}

std::string command_output(const std::string& command) {
  // If popen fails, the pointer is null: pclose is not called, the loop does not run and the
  // output is empty.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[512];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
  return output;
}

// Fills with 0 to 126, so no data byte has the high bit set, then frames them with 0xF0 and 0xF7.
// Needs a size of at least 2 to hold both.
std::vector<unsigned char> sysex(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i % 0x7F);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  return bytes;
}

TEST(TestSequencer, AconnectListsTheBuiltInClientsAndOurs) {
  Client probe("Probe");
  probe.port("Probe out", SENDS);
  Client reader("Reader");
  const int in = reader.port("Reader in", TAKES);
  ASSERT_EQ(connect(reader, probe.id(), 0, reader.id(), in, false), 0);
  const std::string listed = command_output("aconnect -l");
  EXPECT_NE(listed.find("client 0: 'System' [type=kernel]"), std::string::npos) << listed;
  EXPECT_NE(listed.find("client 14: 'Midi Through' [type=kernel]"), std::string::npos) << listed;
  EXPECT_NE(listed.find("0 'Midi Through Port-0'"), std::string::npos) << listed;
  // The match stops before the closing bracket because some versions of aconnect print more after
  // "user", such as a process id.
  EXPECT_NE(listed.find("client " + std::to_string(probe.id()) + ": 'Probe' [type=user"),
            std::string::npos)
      << listed;
  EXPECT_NE(listed.find("Connecting To: " + std::to_string(reader.id()) + ":" + std::to_string(in)),
            std::string::npos)
      << listed;
}

TEST(TestSequencer, SubscribersGetEventsInOrderWithSysExWhole) {
  Client sender("Sender"), reader("Reader");
  const int out = sender.port("out", SENDS);
  const int in = reader.port("in", TAKES);
  ASSERT_EQ(connect(reader, sender.id(), out, reader.id(), in, false), 0);
  const std::vector<unsigned char> long_sysex = sysex(301);  // not a whole number of events
  ASSERT_GE(send(sender, out, {0x90, 60, 100}), 0);
  ASSERT_GE(send(sender, out, long_sysex), 0);
  ASSERT_GE(send(sender, out, {0x91, 61, 1}), 0);
  snd_seq_event_t event;
  ASSERT_TRUE(reader.next(&event));
  EXPECT_EQ(event.type, SND_SEQ_EVENT_NOTEON);
  EXPECT_EQ(event.data.note.note, 60);
  EXPECT_EQ(event.source.client, sender.id());
  EXPECT_EQ(event.dest.port, in);
  // A timeout gives nullopt, which compares unequal and fails the check. The same call fills
  // `event` for the type check that follows.
  EXPECT_EQ(reader.next(&event), long_sysex);
  EXPECT_EQ(event.type, SND_SEQ_EVENT_SYSEX);
  ASSERT_TRUE(reader.next(&event));
  EXPECT_EQ(event.data.note.channel, 1);
}

TEST(TestSequencer, AnnounceTellsOfClientsPortsAndSubscriptions) {
  Client watcher("Watcher");
  const int in = watcher.port("announcements", TAKES);
  ASSERT_EQ(connect(watcher, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE, watcher.id(), in,
                    false),
            0);
  // Without draining these first, they would head the list compared below.
  watcher.types_until_quiet();  // its own subscription
  {
    Client other("Other");
    const int out = other.port("out", SENDS);
    ASSERT_EQ(connect(other, other.id(), out, 14, 0, false), 0);
  }
  EXPECT_EQ(watcher.types_until_quiet(),
            (std::vector<int>{SND_SEQ_EVENT_CLIENT_START, SND_SEQ_EVENT_PORT_START,
                              SND_SEQ_EVENT_PORT_SUBSCRIBED, SND_SEQ_EVENT_PORT_UNSUBSCRIBED,
                              SND_SEQ_EVENT_PORT_EXIT, SND_SEQ_EVENT_CLIENT_EXIT}));
}

TEST(TestSequencer, SubscriptionsAreCheckedAsTheKernelChecksThem) {
  Client owner("Owner"), third("Third");
  const int readable = owner.port("readable", SENDS);
  // It lacks the read capability, so it cannot be the sending end for another client.
  const int unlisted = owner.port("write only", SND_SEQ_PORT_CAP_WRITE);
  const int takes = owner.port("takes", TAKES);
  const int takes_too = owner.port("takes too", TAKES);
  // Another client may connect only what the ports allow.
  EXPECT_EQ(connect(third, owner.id(), unlisted, owner.id(), takes, false), -EPERM);
  // A connection is made once; an exclusive one is the only one.
  EXPECT_EQ(connect(third, owner.id(), readable, owner.id(), takes, true), 0);
  // The exclusive connection holds the sending port too, so even a different destination is
  // refused.
  EXPECT_EQ(connect(third, owner.id(), readable, owner.id(), takes_too, false), -EBUSY);
  EXPECT_EQ(snd_seq_disconnect_to(owner.seq(), readable, owner.id(), takes), 0);
  EXPECT_EQ(connect(third, owner.id(), readable, owner.id(), takes, false), 0);
  EXPECT_EQ(connect(third, owner.id(), readable, owner.id(), takes, false), -EBUSY);
  // The refused attempt above left no connection behind, so there is nothing to remove.
  EXPECT_EQ(snd_seq_disconnect_to(owner.seq(), readable, owner.id(), takes_too), -ENOENT);
}

TEST(TestSequencer, MidiThroughPassesEventsOn) {
  Client sender("Sender"), reader("Reader");
  const int out = sender.port("out", SENDS);
  const int in = reader.port("in", TAKES);
  ASSERT_EQ(connect(sender, sender.id(), out, 14, 0, false), 0);
  ASSERT_EQ(connect(reader, 14, 0, reader.id(), in, false), 0);
  ASSERT_GE(send(sender, out, {0x90, 64, 1}), 0);
  snd_seq_event_t event;
  ASSERT_TRUE(reader.next(&event));
  // The source is now the through port's client, which shows that the note took both hops and did
  // not come directly.
  EXPECT_EQ(event.source.client, 14);
  EXPECT_EQ(event.data.note.note, 64);
}

TEST(TestSequencer, AnEventLargerThanTheReadersInputPoolFailsTheWrite) {
  Client sender("Sender"), reader("Reader");
  const int out = sender.port("out", SENDS);
  const int in = reader.port("in", TAKES);
  // 200 cells of 28 bytes: 199 cells of data fit, 200 do not.
  EXPECT_GE(send(sender, out, sysex(199 * 28), reader.id(), in), 0);
  // The event itself takes one cell. 5572 bytes fill 199 more, 200 in all; one byte more needs a
  // 201st.
  EXPECT_EQ(send(sender, out, sysex(199 * 28 + 1), reader.id(), in), -ENOMEM);
  ASSERT_EQ(snd_seq_set_client_pool_input(reader.seq(), 400), 0);
  EXPECT_GE(send(sender, out, sysex(199 * 28 + 1), reader.id(), in), 0);
  EXPECT_EQ(reader.next()->size(), 199u * 28);
  EXPECT_EQ(reader.next()->size(), 199u * 28 + 1);
}

TEST(TestSequencer, ACardsKernelClientHasItsNumberOnce) {
  // Set only around the two opens, so that `user` further down opens as an ordinary client.
  setenv("GRIDLUME_TEST_SEQ_CARD", "1", 1);
  Client card("APC mini mk2");
  snd_seq_t* second = nullptr;
  const int again = snd_seq_open(&second, "default", SND_SEQ_OPEN_DUPLEX, 0);
  unsetenv("GRIDLUME_TEST_SEQ_CARD");
  EXPECT_EQ(again, -EBUSY);
  // Kernel clients of a card are numbered from 16 + 4 * card, so card 1 starts at 20. User clients
  // start at 128.
  EXPECT_EQ(card.id(), 20);
  snd_seq_client_info_t* info;
  snd_seq_client_info_alloca(&info);
  ASSERT_EQ(snd_seq_get_client_info(card.seq(), info), 0);
  EXPECT_EQ(snd_seq_client_info_get_type(info), SND_SEQ_KERNEL_CLIENT);
  EXPECT_EQ(snd_seq_client_info_get_card(info), 1);
  Client user("User");
  EXPECT_GE(user.id(), 128);
}

TEST(TestSequencer, WithoutTheDaemonThereIsNoSequencer) {
  // Copied because the setenv below may invalidate the pointer that getenv returned. The variable
  // must already be set.
  const std::string socket = std::getenv("GRIDLUME_TEST_SEQ");
  setenv("GRIDLUME_TEST_SEQ", "/nonexistent/seq.socket", 1);
  snd_seq_t* seq = nullptr;
  EXPECT_EQ(snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0), -ENOENT);
  EXPECT_NE(access("/dev/snd/seq", R_OK | W_OK), 0);
  // Put back for later tests in this process; the access check then shows that the new value is
  // picked up at once.
  setenv("GRIDLUME_TEST_SEQ", socket.c_str(), 1);
  EXPECT_EQ(access("/dev/snd/seq", R_OK | W_OK), 0);
}

}  // namespace
