// The test sequencer's daemon: the ALSA sequencer's clients, ports, subscriptions and event
// delivery, as the kernel's sound/core/seq keeps them, for the clients the shim (seq_shim.c)
// connects. One thread; a client's write is delivered before its reply, as in the kernel.
// Usage: seq_daemon SOCKET_PATH. It prints "ready" once it listens, and runs until killed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sound/asequencer.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include "seq_wire.h"
}

namespace {

// Client 0 is the sequencer's own, with a timer port and an announce port, and client 14 is the
// loopback. User clients get 128 to 191 and a client's ports run from 0 to 253: each LIMIT here is
// one past the last number handed out.
constexpr int SYSTEM_CLIENT = 0, TIMER_PORT = 0, ANNOUNCE_PORT = 1;
constexpr int THROUGH_CLIENT = 14;
constexpr int FIRST_USER_CLIENT = 128, CLIENT_LIMIT = 192, PORT_LIMIT = 254, QUEUE_LIMIT = 32;
constexpr int DEFAULT_INPUT_POOL = 200, DEFAULT_OUTPUT_POOL = 500, POOL_LIMIT = 2000;
// Bounds the passes through the loopback client: deliver accepts hop counts 0 to 10 and refuses 11
// with -EMLINK, so a loopback port subscribed to itself cannot recurse without end.
constexpr int HOP_LIMIT = 10;
constexpr std::size_t EVENT = sizeof(snd_seq_event);

// The map key in clients_ and info.client hold the same number. The num_ports of the stored info
// is not kept up to date; the ioctl that reports a client fills it in from ports.
struct Client {
  snd_seq_client_info info{};
  std::map<int, snd_seq_port_info> ports;
  int input_pool = DEFAULT_INPUT_POOL, output_pool = DEFAULT_OUTPUT_POOL;
  int events = -1;  // the daemon's end of the client's event socket; -1 for built-in clients
};

// Identified by the pair of sender and dest alone: flags and queue are carried along for the
// queries, and the same pair cannot be subscribed twice.
struct Subscription {
  snd_seq_addr sender, dest;
  unsigned flags;
  unsigned char queue;
};

struct Queue {
  snd_seq_queue_info info{};
  snd_seq_queue_tempo tempo{};
  snd_seq_queue_timer timer{};
  std::map<int, int> users;  // client -> used
};

// The kernel header's C struct has no comparison of its own. Both halves must match, since port 0
// exists on many clients.
bool operator==(snd_seq_addr a, snd_seq_addr b) {
  return a.client == b.client && a.port == b.port;
}

// Cuts a name that is too long at size - 1 bytes and always terminates it. The "%s" keeps a
// percent sign in a client's name from being read as a format.
void copy_name(char* to, std::size_t size, const char* from) {
  std::snprintf(to, size, "%s", from);
}

// Holds the whole state: clients with their ports, subscriptions and queues. main opens a client
// for a control socket, passes its requests to ioctl and write, and closes it when the socket
// ends. Written events go through dispatch to deliver, either straight to a port or once per
// subscription, while changes of state send announcements down the same path. Nothing is locked,
// because a single thread makes every call.
class Sequencer {
 public:
  // The built-in clients exist before anyone can connect, so nothing is announced for them. They
  // keep events at -1, by which deliver knows that there is no socket to send to.
  Sequencer() {
    add_builtin(SYSTEM_CLIENT, "System");
    add_port(SYSTEM_CLIENT, TIMER_PORT, "Timer",
             SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_WRITE | SNDRV_SEQ_PORT_CAP_SUBS_READ |
                 SNDRV_SEQ_PORT_CAP_SUBS_WRITE);
    add_port(SYSTEM_CLIENT, ANNOUNCE_PORT, "Announce",
             SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_SUBS_READ);
    add_builtin(THROUGH_CLIENT, "Midi Through");
    add_port(THROUGH_CLIENT, 0, "Midi Through Port-0",
             SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_WRITE | SNDRV_SEQ_PORT_CAP_SUBS_READ |
                 SNDRV_SEQ_PORT_CAP_SUBS_WRITE | SNDRV_SEQ_PORT_CAP_DUPLEX);
  }

  // A new client: a user client, or sound card `card`'s kernel client. Returns its number, or
  // -errno; `their_end` is then the socket to hand over.
  int open(int card, pid_t pid, int& their_end) {
    int number = -1;
    if (card >= 0) {
      // Cards 0 to 7 get fixed numbers four apart: card 0 is client 16, card 3 is 28 and card 7 is
      // 44. A card that is already open is refused, not given another number.
      number = 16 + 4 * card;
      if (card > 7 || clients_.count(number)) return -EBUSY;
    } else {
      // The lowest free number is taken, so the number of a closed client is soon used again.
      for (int candidate = FIRST_USER_CLIENT; candidate < CLIENT_LIMIT; ++candidate)
        if (!clients_.count(candidate)) {
          number = candidate;
          break;
        }
      if (number < 0) return -ENOMEM;
    }
    int pair[2];
    // Made before the client is entered in the map, so a failure here leaves no half-made client
    // behind. SEQPACKET keeps message boundaries: one receive returns one event with its data.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) < 0) return -errno;
    // Asks for 4 MiB each way, so that a reader that lags for a while does not lose events at
    // once.
    const int buffer = 4 << 20;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // The one thread serves all the clients and must not block on a reader that has stopped
    // reading.
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    shutdown(pair[1], SHUT_WR);  // the client writes through its control socket
    Client& client = clients_[number];
    client.info.client = number;
    client.info.type = card >= 0 ? KERNEL_CLIENT : USER_CLIENT;
    std::snprintf(client.info.name, sizeof client.info.name, "Client-%d", number);
    client.info.card = card >= 0 ? card : -1;
    client.info.pid = card >= 0 ? -1 : pid;
    // The daemon keeps pair[0] until close; pair[1] belongs to the caller, who passes it on and
    // then closes its own copy.
    client.events = pair[0];
    their_end = pair[1];
    // Comes after the client is in the map, so that whoever hears of it can already ask about it.
    announce(SNDRV_SEQ_EVENT_CLIENT_START, {static_cast<unsigned char>(number), 0});
    return number;
  }

  // A client's process closed it (or ended): its subscriptions go, then its ports, then it.
  void close(int number) {
    auto found = clients_.find(number);
    if (found == clients_.end()) return;
    // The numbers are copied first because delete_port erases from the very map that would be
    // walked. The client itself must still be in clients_ then: delete_port looks it up with [],
    // which would create an empty one in its place.
    std::vector<int> ports;
    for (const auto& [port, info] : found->second.ports) ports.push_back(port);
    for (const int port : ports) delete_port(number, port);
    for (auto queue = queues_.begin(); queue != queues_.end();)
      queue = queue->second.info.owner == number ? queues_.erase(queue) : std::next(queue);
    ::close(found->second.events);
    clients_.erase(found);
    // Sent last, when the number no longer resolves. The caller may pass -1 or an unknown number:
    // close has then returned at its first check, without an announcement.
    announce(SNDRV_SEQ_EVENT_CLIENT_EXIT, {static_cast<unsigned char>(number), 0});
  }

  // Returns 0 or -errno and writes its answer into argument in place. The client must be open, as
  // clients_.at throws otherwise; size is what the client really sent, which may be less than the
  // buffer behind argument.
  long ioctl(int number, unsigned long request, void* argument, std::size_t size);
  long write(int number, const unsigned char* bytes, std::size_t size);

 private:
  void add_builtin(int number, const char* name) {
    Client& client = clients_[number];
    client.info.client = number;
    client.info.type = KERNEL_CLIENT;
    copy_name(client.info.name, sizeof client.info.name, name);
    client.info.card = -1;
    client.info.pid = -1;
  }
  void add_port(int client, int port, const char* name, unsigned capability) {
    snd_seq_port_info info{};
    info.addr = {static_cast<unsigned char>(client), static_cast<unsigned char>(port)};
    copy_name(info.name, sizeof info.name, name);
    info.capability = capability;
    info.type = SNDRV_SEQ_PORT_TYPE_MIDI_GENERIC | SNDRV_SEQ_PORT_TYPE_SOFTWARE;
    clients_[client].ports[port] = info;
  }

  // Null when there is no such client. The pointer stays good while other clients come and go,
  // since map nodes do not move, but not past the erasure of this one.
  Client* client(int number) {
    auto found = clients_.find(number);
    return found == clients_.end() ? nullptr : &found->second;
  }
  snd_seq_port_info* port(snd_seq_addr address) {
    Client* owner = client(address.client);
    if (!owner) return nullptr;
    auto found = owner->ports.find(address.port);
    return found == owner->ports.end() ? nullptr : &found->second;
  }
  // All the bits asked for must be set, not just one: a port with READ alone (1) fails a test for
  // READ and SUBS_READ together (33).
  static bool allows(const snd_seq_port_info& port, unsigned capability) {
    return (port.capability & capability) == capability;
  }

  // Use counts are worked out from the subscriptions at each request and not stored, so they
  // cannot drift from the list. A port subscribed to itself counts once in each.
  snd_seq_port_info described(const snd_seq_port_info& port) const {
    snd_seq_port_info info = port;
    info.read_use = info.write_use = 0;
    for (const Subscription& subscription : subscriptions_) {
      if (subscription.sender == port.addr) ++info.read_use;
      if (subscription.dest == port.addr) ++info.write_use;
    }
    return info;
  }

  // Sends one event into a client's event socket: the event, its variable data padded to
  // whole events, as a read from the device returns them.
  long deliver(snd_seq_event event, const unsigned char* data, std::size_t length, int hops) {
    if (hops > HOP_LIMIT) return -EMLINK;
    Client* receiver = client(event.dest.client);
    if (!receiver) return -ENOENT;
    if (!receiver->ports.count(event.dest.port)) return -ENOENT;
    if (event.dest.client == THROUGH_CLIENT) {  // the kernel's loopback: on to its readers
      event.source = event.dest;
      return deliver_to_subscribers(event, data, length, hops + 1);
    }
    if (receiver->events < 0) return 0;  // the System client takes and drops
    // Worked through with the default pool of 200: 5572 bytes of data need 199 cells, which with
    // the event's own cell just fill the pool, while 5573 bytes need 200 and are refused.
    const bool variable =
        (event.flags & SNDRV_SEQ_EVENT_LENGTH_MASK) == SNDRV_SEQ_EVENT_LENGTH_VARIABLE;
    // A user client's events wait in its input pool, one cell per event and per 28 bytes of
    // data; an event larger than the whole pool can never be taken.
    if (variable && receiver->info.type == USER_CLIENT &&
        (length + EVENT - 1) / EVENT >= static_cast<std::size_t>(receiver->input_pool))
      return -ENOMEM;
    // Sized up to whole events and zero-filled, so the padding is zeros: 30 bytes of data take two
    // events' room, which makes a packet of 28 + 56 = 84 bytes.
    std::vector<unsigned char> packet(EVENT +
                                      (variable ? (length + EVENT - 1) / EVENT * EVENT : 0));
    // The receiver needs the true length to tell data from padding. Setting it anew also drops
    // whatever flag bits the writer had in this field.
    if (variable) event.data.ext.len = static_cast<unsigned>(length);
    std::memcpy(packet.data(), &event, EVENT);
    if (variable && length) std::memcpy(packet.data() + EVENT, data, length);
    // A failed send still counts as delivered for the writer; only the receiver's event_lost shows
    // it. MSG_DONTWAIT keeps a full socket from stalling the daemon.
    if (send(receiver->events, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
      ++receiver->info.event_lost;  // the reader is far behind: lost, as on a full pool
    return 0;
  }

  // One bad receiver does not keep the event from the others: the loop goes on and the first error
  // is returned at the end. Receivers are served in the order they subscribed.
  long deliver_to_subscribers(const snd_seq_event& event, const unsigned char* data,
                              std::size_t length, int hops) {
    long result = 0;
    const std::vector<Subscription> now = subscriptions_;  // delivery may change them
    for (const Subscription& subscription : now) {
      if (!(subscription.sender == event.source)) continue;
      snd_seq_event copy = event;
      copy.dest = subscription.dest;
      const long delivered = deliver(copy, data, length, hops);
      if (delivered < 0 && result == 0) result = delivered;
    }
    return result;
  }

  // The source client is overwritten with the real writer, so an event cannot pose as another
  // client's; the source port stays as written. An event for subscribers from a port that does not
  // exist is dropped without an error, whereas a direct one to a missing port gives -ENOENT.
  long dispatch(int sender, snd_seq_event event, const unsigned char* data, std::size_t length) {
    event.source.client = static_cast<unsigned char>(sender);
    if (event.dest.client == SNDRV_SEQ_ADDRESS_SUBSCRIBERS) {
      if (!port(event.source)) return 0;
      return deliver_to_subscribers(event, data, length, 0);
    }
    if (event.dest.client == SNDRV_SEQ_ADDRESS_BROADCAST) return 0;  // not modelled
    return deliver(event, data, length, 0);
  }

  // The source must be the announce port: deliver_to_subscribers picks the receivers by it.
  snd_seq_event system_event(int type) {
    snd_seq_event event{};
    event.type = static_cast<snd_seq_event_type_t>(type);
    event.flags = SNDRV_SEQ_EVENT_LENGTH_FIXED;
    event.queue = SNDRV_SEQ_QUEUE_DIRECT;
    event.source = {SYSTEM_CLIENT, ANNOUNCE_PORT};
    return event;
  }
  void announce(int type, snd_seq_addr address) {
    snd_seq_event event = system_event(type);
    event.data.addr = address;
    deliver_to_subscribers(event, nullptr, 0, 0);
  }
  // A subscription's change: to System:Announce's readers, and to the ports' owners when
  // someone else made it (kernel clients get no such acknowledgement).
  void announce_subscription(int type, const Subscription& subscription, int by) {
    // If client 130 connects 128:0 to 129:0, both 128 and 129 get the event at their own port, and
    // after them the announce port's readers. Had 128 done it, only 129 would be told directly.
    snd_seq_event event = system_event(type);
    event.data.connect.sender = subscription.sender;
    event.data.connect.dest = subscription.dest;
    for (const snd_seq_addr end : {subscription.sender, subscription.dest}) {
      Client* owner = client(end.client);
      if (owner && owner->info.type == USER_CLIENT && end.client != by) {
        event.dest = end;
        deliver(event, nullptr, 0, 0);
      }
    }
    deliver_to_subscribers(event, nullptr, 0, 0);
  }

  void delete_port(int number, int port_number) {
    const snd_seq_addr address{static_cast<unsigned char>(number),
                               static_cast<unsigned char>(port_number)};
    // Collected first and announced afterwards: announcing from inside erase_if would walk the
    // list while it is being rearranged. With the subscriptions already gone, a dying port that
    // listened to announcements gets none of these through its subscription.
    std::vector<Subscription> gone;
    std::erase_if(subscriptions_, [&](const Subscription& subscription) {
      const bool ends = subscription.sender == address || subscription.dest == address;
      if (ends) gone.push_back(subscription);
      return ends;
    });
    for (const Subscription& subscription : gone)
      announce_subscription(SNDRV_SEQ_EVENT_PORT_UNSUBSCRIBED, subscription, number);
    // The port goes after its unsubscriptions are announced and before its exit is, so listeners
    // hear the events in that order and a query after the exit no longer finds it.
    clients_[number].ports.erase(port_number);
    announce(SNDRV_SEQ_EVENT_PORT_EXIT, address);
  }

  long subscribe(int by, const snd_seq_port_subscribe& request, bool subscribing);
  long query_subscriptions(snd_seq_query_subs& query);
  long queue_ioctl(int by, unsigned number, void* argument);

  std::map<int, Client> clients_;
  std::vector<Subscription> subscriptions_;
  std::map<int, Queue> queues_;
};

// The checks of the kernel's check_subscription_permission and check_and_subscribe_port.
long Sequencer::subscribe(int by, const snd_seq_port_subscribe& request, bool subscribing) {
  // Both ends must exist, for unsubscribing as well; the permission checks below also apply to
  // both directions of the call.
  snd_seq_port_info* sender = port(request.sender);
  snd_seq_port_info* dest = port(request.dest);
  if (!sender || !dest) return -EINVAL;
  if (by != request.sender.client && by != request.dest.client &&
      (allows(*sender, SNDRV_SEQ_PORT_CAP_NO_EXPORT) ||
       allows(*dest, SNDRV_SEQ_PORT_CAP_NO_EXPORT)))
    return -EPERM;
  // The owner of an end needs no capability on its own port. When 128 connects its port to 129:0,
  // only 129:0 is checked, for WRITE and SUBS_WRITE; a third client needs both ends to allow it.
  if (by != request.sender.client &&
      !allows(*sender, SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_SUBS_READ))
    return -EPERM;
  if (by != request.dest.client &&
      !allows(*dest, SNDRV_SEQ_PORT_CAP_WRITE | SNDRV_SEQ_PORT_CAP_SUBS_WRITE))
    return -EPERM;
  const auto same = std::find_if(subscriptions_.begin(), subscriptions_.end(), [&](auto& known) {
    return known.sender == request.sender && known.dest == request.dest;
  });
  if (!subscribing) {
    if (same == subscriptions_.end()) return -ENOENT;
    // Copied because the erase invalidates the iterator, and the announcement must go out after
    // the subscription has left the list.
    const Subscription gone = *same;
    subscriptions_.erase(same);
    announce_subscription(SNDRV_SEQ_EVENT_PORT_UNSUBSCRIBED, gone, by);
    return 0;
  }
  // Exclusiveness works both ways and at either end: with 128:0 to 129:0 exclusive, 130:0 to 129:0
  // is refused even if it does not ask to be exclusive itself.
  const bool exclusive = request.flags & SNDRV_SEQ_PORT_SUBS_EXCLUSIVE;
  for (const Subscription& known : subscriptions_) {
    const bool shares_sender = known.sender == request.sender;
    const bool shares_dest = known.dest == request.dest;
    if ((shares_sender || shares_dest) &&
        (exclusive || (known.flags & SNDRV_SEQ_PORT_SUBS_EXCLUSIVE)))
      return -EBUSY;
  }
  if (same != subscriptions_.end()) return -EBUSY;
  subscriptions_.push_back({request.sender, request.dest, request.flags, request.queue});
  announce_subscription(SNDRV_SEQ_EVENT_PORT_SUBSCRIBED, subscriptions_.back(), by);
  return 0;
}

// Lists one subscription per call: the caller raises index from 0 until -ENOENT. The count is
// filled in even on that error. For the READ type the root is the sender and the address returned
// is the destination; otherwise it is the reverse.
long Sequencer::query_subscriptions(snd_seq_query_subs& query) {
  if (!port(query.root)) return -ENXIO;
  std::vector<const Subscription*> found;
  for (const Subscription& subscription : subscriptions_)
    if (query.type == SNDRV_SEQ_QUERY_SUBS_READ ? subscription.sender == query.root
                                                : subscription.dest == query.root)
      found.push_back(&subscription);
  query.num_subs = static_cast<int>(found.size());
  if (query.index < 0 || query.index >= query.num_subs) return -ENOENT;
  const Subscription& subscription = *found[query.index];
  query.addr = query.type == SNDRV_SEQ_QUERY_SUBS_READ ? subscription.dest : subscription.sender;
  query.flags = subscription.flags;
  query.queue = subscription.queue;
  return 0;
}

// Queues are kept as records only: events are delivered at once, whatever their queue.
long Sequencer::queue_ioctl(int by, unsigned number, void* argument) {
  // queue_ioctl is not told how much the client sent. Its casts rely on main's argument buffer,
  // which holds at least 512 bytes and is zero beyond the client's own.
  const auto find = [&](int queue) -> Queue* {
    auto found = queues_.find(queue);
    return found == queues_.end() ? nullptr : &found->second;
  };
  switch (number) {
    case _IOC_NR(SNDRV_SEQ_IOCTL_CREATE_QUEUE): {
      auto& info = *static_cast<snd_seq_queue_info*>(argument);
      // The lowest free number from 0 to 31, so deleted queues are reused; with all 32 taken the
      // answer is -ENOMEM.
      int queue = 0;
      while (queue < QUEUE_LIMIT && queues_.count(queue)) ++queue;
      if (queue == QUEUE_LIMIT) return -ENOMEM;
      info.queue = queue;
      info.owner = by;
      Queue& made = queues_[queue];
      made.info = info;
      made.tempo.queue = queue;
      // Microseconds per quarter note, which is 120 beats a minute, at 96 ticks to the quarter.
      made.tempo.tempo = 500000;
      made.tempo.ppq = 96;
      made.timer.queue = queue;
      made.users[by] = 1;
      return 0;
    }
    case _IOC_NR(SNDRV_SEQ_IOCTL_DELETE_QUEUE): {
      auto& info = *static_cast<snd_seq_queue_info*>(argument);
      Queue* queue = find(info.queue);
      if (!queue) return -EINVAL;
      if (queue->info.owner != by) return -EPERM;
      queues_.erase(info.queue);
      return 0;
    }
    case _IOC_NR(SNDRV_SEQ_IOCTL_GET_QUEUE_INFO):
    case _IOC_NR(SNDRV_SEQ_IOCTL_SET_QUEUE_INFO): {
      auto& info = *static_cast<snd_seq_queue_info*>(argument);
      Queue* queue = find(info.queue);
      if (!queue) return -EINVAL;
      // SET changes only the lock and the name, and only for the owner. Both requests then answer
      // with the record as it now stands.
      if (number == _IOC_NR(SNDRV_SEQ_IOCTL_SET_QUEUE_INFO)) {
        if (queue->info.owner != by) return -EPERM;
        queue->info.locked = info.locked;
        copy_name(queue->info.name, sizeof queue->info.name, info.name);
      }
      info = queue->info;
      return 0;
    }
    case _IOC_NR(SNDRV_SEQ_IOCTL_GET_NAMED_QUEUE): {
      auto& info = *static_cast<snd_seq_queue_info*>(argument);
      for (auto& [queue_number, queue] : queues_)
        if (std::strncmp(queue.info.name, info.name, sizeof info.name) == 0) {
          info = queue.info;
          return 0;
        }
      return -EINVAL;
    }
    case _IOC_NR(SNDRV_SEQ_IOCTL_GET_QUEUE_STATUS): {
      auto& status = *static_cast<snd_seq_queue_status*>(argument);
      if (!find(status.queue)) return -EINVAL;
      // The number is saved first, because clearing status wipes the field it came from. All else
      // stays zero, as no event ever waits in a queue.
      const int queue = status.queue;
      status = {};
      status.queue = queue;
      return 0;
    }
    case _IOC_NR(SNDRV_SEQ_IOCTL_GET_QUEUE_TEMPO):
    case _IOC_NR(SNDRV_SEQ_IOCTL_SET_QUEUE_TEMPO): {
      auto& tempo = *static_cast<snd_seq_queue_tempo*>(argument);
      Queue* queue = find(tempo.queue);
      if (!queue) return -EINVAL;
      if (number == _IOC_NR(SNDRV_SEQ_IOCTL_SET_QUEUE_TEMPO)) queue->tempo = tempo;
      tempo = queue->tempo;
      return 0;
    }
    case _IOC_NR(SNDRV_SEQ_IOCTL_GET_QUEUE_TIMER):
    case _IOC_NR(SNDRV_SEQ_IOCTL_SET_QUEUE_TIMER): {
      auto& timer = *static_cast<snd_seq_queue_timer*>(argument);
      Queue* queue = find(timer.queue);
      if (!queue) return -EINVAL;
      if (number == _IOC_NR(SNDRV_SEQ_IOCTL_SET_QUEUE_TIMER)) queue->timer = timer;
      timer = queue->timer;
      return 0;
    }
    case _IOC_NR(SNDRV_SEQ_IOCTL_GET_QUEUE_CLIENT):
    case _IOC_NR(SNDRV_SEQ_IOCTL_SET_QUEUE_CLIENT): {
      auto& user = *static_cast<snd_seq_queue_client*>(argument);
      Queue* queue = find(user.queue);
      if (!queue) return -EINVAL;
      // A negative used changes nothing and just reads the present value back; a client without an
      // entry is reported as 0.
      if (number == _IOC_NR(SNDRV_SEQ_IOCTL_SET_QUEUE_CLIENT) && user.used >= 0)
        queue->users[user.client] = user.used;
      user.used = queue->users.count(user.client) ? queue->users[user.client] : 0;
      return 0;
    }
  }
  return -ENOTTY;
}

long Sequencer::ioctl(int number, unsigned long request, void* argument, std::size_t size) {
  Client& self = clients_.at(number);
  // The argument as the kernel's headers lay it out; shorter ones are padded with zeros.
  const auto as = [&]<class T>(T*) -> T* {
    // Null when the client sent fewer bytes than T has, which most cases answer with -EINVAL. The
    // pointer parameter only names the type, hence the casts of nullptr at the calls.
    return size >= sizeof(T) ? static_cast<T*>(argument) : nullptr;
  };
  if (_IOC_TYPE(request) != 'S') return -ENOTTY;
  // Only the command number is compared from here on, so a request with another size or direction
  // encoded in it still finds its case.
  const unsigned command = _IOC_NR(request);
  switch (command) {
    case _IOC_NR(SNDRV_SEQ_IOCTL_PVERSION):
      if (int* version = as((int*)nullptr)) *version = SNDRV_PROTOCOL_VERSION(1, 0, 2);
      return 0;
    // Accepted without effect. There is nothing to remove, for instance, since events are
    // delivered as they are written.
    case _IOC_NR(SNDRV_SEQ_IOCTL_USER_PVERSION):
    case _IOC_NR(SNDRV_SEQ_IOCTL_RUNNING_MODE):
    case _IOC_NR(SNDRV_SEQ_IOCTL_REMOVE_EVENTS):
      return 0;
    case _IOC_NR(SNDRV_SEQ_IOCTL_CLIENT_ID):
      if (int* id = as((int*)nullptr)) *id = number;
      return 0;
    case _IOC_NR(SNDRV_SEQ_IOCTL_SYSTEM_INFO): {
      auto* info = as((snd_seq_system_info*)nullptr);
      if (!info) return -EINVAL;
      *info = {};
      info->queues = QUEUE_LIMIT;
      info->clients = CLIENT_LIMIT;
      info->ports = PORT_LIMIT;
      info->channels = 256;
      info->cur_clients = static_cast<int>(clients_.size());
      info->cur_queues = static_cast<int>(queues_.size());
      return 0;
    }
    case _IOC_NR(SNDRV_SEQ_IOCTL_GET_CLIENT_INFO):
    case _IOC_NR(SNDRV_SEQ_IOCTL_QUERY_NEXT_CLIENT): {
      auto* info = as((snd_seq_client_info*)nullptr);
      if (!info) return -EINVAL;
      const Client* found = nullptr;
      if (command == _IOC_NR(SNDRV_SEQ_IOCTL_GET_CLIENT_INFO)) {
        found = client(info->client);
      } else {
        // Finds the next higher number that exists: from -1 the listing gives 0, then 14, then the
        // first card or user client. Anything below -1 starts it in the same way.
        auto next = clients_.upper_bound(std::max(info->client, -1));
        if (next != clients_.end()) found = &next->second;
      }
      if (!found) return -ENOENT;
      *info = found->info;
      info->num_ports = static_cast<int>(found->ports.size());
      return 0;
    }
    case _IOC_NR(SNDRV_SEQ_IOCTL_SET_CLIENT_INFO): {
      auto* info = as((snd_seq_client_info*)nullptr);
      if (!info) return -EINVAL;
      // The type is not checked: alsa-lib always says "user", and a card's client played
      // by a program sets its name through alsa-lib too.
      if (info->client != number) return -EPERM;
      if (info->name[0]) copy_name(self.info.name, sizeof self.info.name, info->name);
      // The filters are stored and reported back by GET_CLIENT_INFO; deliver does not consult
      // them.
      self.info.filter = info->filter;
      std::memcpy(self.info.multicast_filter, info->multicast_filter,
                  sizeof info->multicast_filter);
      std::memcpy(self.info.event_filter, info->event_filter, sizeof info->event_filter);
      return 0;
    }
    case _IOC_NR(SNDRV_SEQ_IOCTL_CREATE_PORT): {
      auto* info = as((snd_seq_port_info*)nullptr);
      if (!info) return -EINVAL;
      if (info->addr.client != number) return -EPERM;
      int port_number = -1;
      // A client may insist on a number, which must be below 254 and free; otherwise it gets its
      // lowest unused one.
      if (info->flags & SNDRV_SEQ_PORT_FLG_GIVEN_PORT) {
        port_number = info->addr.port;
        if (port_number >= PORT_LIMIT || self.ports.count(port_number)) return -EBUSY;
      } else {
        for (int candidate = 0; candidate < PORT_LIMIT; ++candidate)
          if (!self.ports.count(candidate)) {
            port_number = candidate;
            break;
          }
        if (port_number < 0) return -ENOMEM;
      }
      // The number is set before the copy is stored, so that the map key and the stored address
      // agree; port and the subscriptions rely on that.
      info->addr.port = static_cast<unsigned char>(port_number);
      // A pointer from the client's address space means nothing in this process.
      info->kernel = nullptr;
      self.ports[port_number] = *info;
      *info = described(self.ports[port_number]);
      announce(SNDRV_SEQ_EVENT_PORT_START, info->addr);
      return 0;
    }
    case _IOC_NR(SNDRV_SEQ_IOCTL_DELETE_PORT): {
      auto* info = as((snd_seq_port_info*)nullptr);
      if (!info) return -EINVAL;
      if (info->addr.client != number) return -EPERM;
      if (!self.ports.count(info->addr.port)) return -ENOENT;
      delete_port(number, info->addr.port);
      return 0;
    }
    case _IOC_NR(SNDRV_SEQ_IOCTL_GET_PORT_INFO):
    case _IOC_NR(SNDRV_SEQ_IOCTL_QUERY_NEXT_PORT): {
      auto* info = as((snd_seq_port_info*)nullptr);
      if (!info) return -EINVAL;
      // The errors differ on purpose for the caller: -ENXIO says that the client is gone, -ENOENT
      // that it has no such port or no further one.
      Client* owner = client(info->addr.client);
      if (!owner) return -ENXIO;
      const snd_seq_port_info* found = nullptr;
      if (command == _IOC_NR(SNDRV_SEQ_IOCTL_GET_PORT_INFO)) {
        found = port(info->addr);
      } else {
        // The port number is 8 bits: the -1 that listing starts from wraps to 0.
        const unsigned char from = static_cast<unsigned char>(info->addr.port + 1);
        // Skips gaps: with ports 0 and 3, asking after 0 looks from 1 upwards and finds 3.
        auto next = owner->ports.lower_bound(from);
        if (next != owner->ports.end()) found = &next->second;
      }
      if (!found) return -ENOENT;
      *info = described(*found);
      return 0;
    }
    case _IOC_NR(SNDRV_SEQ_IOCTL_SET_PORT_INFO): {
      auto* info = as((snd_seq_port_info*)nullptr);
      if (!info) return -EINVAL;
      if (info->addr.client != number) return -EINVAL;
      snd_seq_port_info* known = port(info->addr);
      if (!known) return -ENOENT;
      // An empty name keeps the old one. Only the fields copied here can be changed; the address
      // and the use counts are not the client's to set.
      if (info->name[0]) copy_name(known->name, sizeof known->name, info->name);
      known->capability = info->capability;
      known->type = info->type;
      known->midi_channels = info->midi_channels;
      known->midi_voices = info->midi_voices;
      known->synth_voices = info->synth_voices;
      known->flags = info->flags;
      known->time_queue = info->time_queue;
      announce(SNDRV_SEQ_EVENT_PORT_CHANGE, info->addr);
      return 0;
    }
    case _IOC_NR(SNDRV_SEQ_IOCTL_SUBSCRIBE_PORT):
    case _IOC_NR(SNDRV_SEQ_IOCTL_UNSUBSCRIBE_PORT): {
      auto* request = as((snd_seq_port_subscribe*)nullptr);
      if (!request) return -EINVAL;
      return subscribe(number, *request, command == _IOC_NR(SNDRV_SEQ_IOCTL_SUBSCRIBE_PORT));
    }
    case _IOC_NR(SNDRV_SEQ_IOCTL_GET_SUBSCRIPTION): {
      auto* request = as((snd_seq_port_subscribe*)nullptr);
      if (!request) return -EINVAL;
      for (const Subscription& known : subscriptions_)
        if (known.sender == request->sender && known.dest == request->dest) {
          request->flags = known.flags;
          request->queue = known.queue;
          return 0;
        }
      return -ENOENT;
    }
    case _IOC_NR(SNDRV_SEQ_IOCTL_QUERY_SUBS): {
      auto* query = as((snd_seq_query_subs*)nullptr);
      return query ? query_subscriptions(*query) : -EINVAL;
    }
    case _IOC_NR(SNDRV_SEQ_IOCTL_GET_CLIENT_POOL):
    case _IOC_NR(SNDRV_SEQ_IOCTL_SET_CLIENT_POOL): {
      auto* pool = as((snd_seq_client_pool*)nullptr);
      if (!pool) return -EINVAL;
      // Any client's pool may be read, but only one's own may be set. Sizes outside 1 to 2000 are
      // passed over without an error, and the reply shows what is in force.
      Client* asked = client(pool->client);
      if (!asked) return -ENOENT;
      if (command == _IOC_NR(SNDRV_SEQ_IOCTL_SET_CLIENT_POOL)) {
        if (pool->client != number) return -EINVAL;
        if (pool->output_pool > 0 && pool->output_pool <= POOL_LIMIT)
          asked->output_pool = pool->output_pool;
        if (asked->info.type == USER_CLIENT && pool->input_pool > 0 &&
            pool->input_pool <= POOL_LIMIT)
          asked->input_pool = pool->input_pool;
      }
      pool->output_pool = asked->output_pool;
      pool->input_pool = asked->input_pool;
      // Half the output pool but never 0, so 500 gives 250 and 1 gives 1. The pools are reported
      // as wholly free because no event is held in them.
      pool->output_room = std::max(1, asked->output_pool / 2);
      pool->output_free = asked->output_pool;
      pool->input_free = asked->input_pool;
      return 0;
    }
  }
  return queue_ioctl(number, command, argument);
}

// Events as the client writes them: each one, then its variable data unpadded. Returns the
// bytes taken, or the first delivery's error when nothing was taken.
long Sequencer::write(int number, const unsigned char* bytes, std::size_t size) {
  std::size_t taken = 0;
  // Stops when less than a whole event is left, and such a tail is not counted as taken. The event
  // is copied out because it may start at any byte offset after odd-sized data.
  while (taken + EVENT <= size) {
    snd_seq_event event;
    std::memcpy(&event, bytes + taken, EVENT);
    std::size_t length = 0;
    switch (event.flags & SNDRV_SEQ_EVENT_LENGTH_MASK) {
      case SNDRV_SEQ_EVENT_LENGTH_VARIABLE:
        length = SEQ_EXT_LENGTH(event.data.ext.len);
        // Checked before delivery, so data is never read past the end of the write.
        if (taken + EVENT + length > size) return taken ? static_cast<long>(taken) : -EINVAL;
        break;
      case SNDRV_SEQ_EVENT_LENGTH_VARUSR:  // points into the writer's memory
        return taken ? static_cast<long>(taken) : -EINVAL;
    }
    const long delivered = dispatch(number, event, bytes + taken + EVENT, length);
    // A later error shows up on the next write. If the second of two plain events fails, this
    // returns 28; the writer sends the rest again and then gets the error itself.
    if (delivered < 0) return taken ? static_cast<long>(taken) : delivered;
    taken += EVENT + length;
  }
  return static_cast<long>(taken);
}

// Head and data go out as one packet, so a single receive gets the whole reply. A descriptor in
// passed_fd is duplicated into the receiver by the system; the caller still owns its own and has
// to close it.
bool send_reply(int control, long long result, const void* bytes, std::size_t size,
                int passed_fd = -1) {
  std::vector<unsigned char> reply(sizeof(seq_wire_reply) + size);
  const seq_wire_reply head{result};
  std::memcpy(reply.data(), &head, sizeof head);
  if (size) std::memcpy(reply.data() + sizeof head, bytes, size);
  iovec vector{reply.data(), reply.size()};
  msghdr message{};
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  // Aligned because the system's macros lay a cmsghdr over these bytes. The kernel reads the
  // buffer only when msg_control is set, so an ordinary reply leaves it untouched.
  alignas(cmsghdr) unsigned char control_bytes[CMSG_SPACE(sizeof(int))];
  if (passed_fd >= 0) {
    message.msg_control = control_bytes;
    message.msg_controllen = sizeof control_bytes;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &passed_fd, sizeof passed_fd);
  }
  return sendmsg(control, &message, MSG_NOSIGNAL) >= 0;
}

int listen_at(const char* path) {
  const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its terminator must fit into sun_path, which makes the strcpy below fit too. The
  // unlink after it clears a socket file left by an earlier run, on which bind would fail.
  if (listener < 0 || std::strlen(path) >= sizeof address.sun_path) return -1;
  std::strcpy(address.sun_path, path);
  ::unlink(path);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
      listen(listener, 64) < 0)
    return -1;
  return listener;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seq_daemon SOCKET_PATH\n");
    return 2;
  }
  // Writing to a client that has just ended must come back as an error, not end the daemon.
  signal(SIGPIPE, SIG_IGN);
  const int listener = listen_at(argv[1]);
  if (listener < 0) {
    std::perror("seq_daemon: listen");
    return 1;
  }
  std::printf("ready\n");
  // Into a pipe stdout is buffered, so without this whoever waits for "ready" would wait forever.
  // Connections made from now on queue at the listener until the loop accepts them.
  std::fflush(stdout);

  Sequencer sequencer;
  std::map<int, int> client_of;  // control socket -> client number (-1 before it opened)
  std::vector<unsigned char> request(sizeof(seq_wire_request) + SEQ_WIRE_MAX_PAYLOAD);
  while (true) {
    // Built anew each round, with the listener at index 0 and the control sockets after it. A
    // socket accepted below is first polled in the next round, and erasing from client_of further
    // down does not disturb this list.
    std::vector<pollfd> watched{{listener, POLLIN, 0}};
    for (const auto& [control, number] : client_of) watched.push_back({control, POLLIN, 0});
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      std::perror("seq_daemon: poll");
      return 1;
    }
    if (watched[0].revents & POLLIN) {
      const int control = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (control >= 0) client_of[control] = -1;
    }
    for (std::size_t i = 1; i < watched.size(); ++i) {
      // Any flag counts, hang-up and error included: recv then returns 0 or -1, and the client is
      // cleaned up by the branch for short reads.
      if (!watched[i].revents) continue;
      const int control = watched[i].fd;
      const ssize_t got = recv(control, request.data(), request.size(), 0);
      if (got < static_cast<ssize_t>(sizeof(seq_wire_request))) {  // the client closed
        sequencer.close(client_of[control]);
        ::close(control);
        client_of.erase(control);
        continue;
      }
      seq_wire_request head;
      std::memcpy(&head, request.data(), sizeof head);
      unsigned char* payload = request.data() + sizeof head;
      const std::size_t size = static_cast<std::size_t>(got) - sizeof head;
      int& number = client_of[control];
      // A control socket opens one client at most. A second OPEN fails this test, matches neither
      // of the requests below and gets -EINVAL.
      if (head.op == SEQ_WIRE_OPEN && number < 0) {
        int their_end = -1;
        const int opened = sequencer.open(static_cast<int>(head.argument), head.pid, their_end);
        if (opened >= 0) number = opened;
        // Success is reported as 0, not as the client number, which the client can ask for with
        // the CLIENT_ID ioctl.
        send_reply(control, opened < 0 ? opened : 0, nullptr, 0, their_end);
        // The client has its own duplicate by now; keeping this one would use up a descriptor with
        // each open.
        if (their_end >= 0) ::close(their_end);
      } else if (number < 0) {
        send_reply(control, -EBADF, nullptr, 0);
      } else if (head.op == SEQ_WIRE_IOCTL) {
        const auto call = static_cast<unsigned long>(head.argument);
        // At least 512 zeroed bytes, so a short argument reads as zeros past its end, and writing
        // an answer into it stays inside the buffer.
        std::vector<unsigned char> argument(std::max<std::size_t>(size, 512), 0);
        std::memcpy(argument.data(), payload, size);
        const long result = sequencer.ioctl(number, call, argument.data(), size);
        // As many bytes go back as came in, even after an error, since some calls fill in part of
        // the answer and then fail.
        send_reply(control, result, argument.data(), size);
      } else if (head.op == SEQ_WIRE_WRITE) {
        send_reply(control, sequencer.write(number, payload, size), nullptr, 0);
      } else {
        send_reply(control, -EINVAL, nullptr, 0);
      }
    }
  }
}
