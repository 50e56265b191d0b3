/*
 * Finds sequencer ports by name, connects them, and gives a test its own port to send or receive
 * MIDI through. A peer's direction is fixed when it is built: with a callback it owns an input
 * port and a thread that turns events back into MIDI bytes, without one it owns an output port for
 * send. The thread and the object share the sequencer handle and the coder, so close stops the
 * thread before it frees either.
 */
#include "support/seq_peer.h"

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace gridlume::testing {

bool on_alsa_sequencer() {
  const char* socket = std::getenv("GRIDLUME_TEST_SEQ");
  return socket && *socket;
}

// Client and port numbers start at -1 because each query returns the next one above. The whole
// "client:port" text must be equal, and the first match wins.
std::optional<snd_seq_addr_t> find_seq_port(snd_seq_t* seq, const std::string& name) {
  snd_seq_client_info_t* client;
  snd_seq_port_info_t* port;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    snd_seq_port_info_set_client(port, snd_seq_client_info_get_client(client));
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0)
      if (name == std::string(snd_seq_client_info_get_name(client)) + ":" +
                      snd_seq_port_info_get_name(port))
        return *snd_seq_port_info_get_addr(port);
  }
  return std::nullopt;
}

// The subscription joins two ports of other clients, so it stays after this short-lived client
// closes. If either name is not found the result is -ENOENT.
int connect_seq_ports(const std::string& from, const std::string& to) {
  snd_seq_t* seq = nullptr;
  if (const int opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0); opened < 0)
    return opened;
  snd_seq_set_client_name(seq, "connector");
  const auto sender = find_seq_port(seq, from), dest = find_seq_port(seq, to);
  int result = -ENOENT;
  if (sender && dest) {
    snd_seq_port_subscribe_t* subscription;
    snd_seq_port_subscribe_alloca(&subscription);
    snd_seq_port_subscribe_set_sender(subscription, &*sender);
    snd_seq_port_subscribe_set_dest(subscription, &*dest);
    result = snd_seq_subscribe_port(seq, subscription);
  }
  snd_seq_close(seq);
  return result;
}

SeqPeer::SeqPeer(const char* name, const std::string& peer, Receive receive)
    : receive_(std::move(receive)) {
  if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
    seq_ = nullptr;
    return;
  }
  snd_seq_set_client_name(seq_, name);
  snd_midi_event_new(256, &coder_);
  // Turns off running status when decoding. Otherwise a second note-on after 90 3C 40 could arrive
  // as 3E 40, without its status byte.
  snd_midi_event_no_status(coder_, 1);
  const bool input = static_cast<bool>(receive_);
  // Capabilities are seen from the other side: an input port is one that others may write to.
  port_ =
      snd_seq_create_simple_port(seq_, input ? "in" : "out",
                                 input ? SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE
                                       : SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                 SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  const auto address = find_seq_port(seq_, peer);
  // A named peer must exist before its address is used. With an empty name, creating the port is
  // enough to count as connected.
  connected_ = port_ >= 0 && (peer.empty() || address) &&
               (peer.empty() ||
                (input ? snd_seq_connect_from(seq_, port_, address->client, address->port)
                       : snd_seq_connect_to(seq_, port_, address->client, address->port)) == 0);
  // Started last, since the thread uses the handle and coder set up above.
  if (input) reader_ = std::thread([this] { read_events(); });
}

SeqPeer::~SeqPeer() {
  close();
}

// The thread notices the flag within about one 50 ms poll. The exchanges leave null behind, so the
// destructor can call this again. It must not be called from `receive`, which runs on the thread
// being joined.
void SeqPeer::close() {
  stopping_ = true;
  if (reader_.joinable()) reader_.join();
  if (coder_) snd_midi_event_free(std::exchange(coder_, nullptr));
  if (seq_) snd_seq_close(std::exchange(seq_, nullptr));
}

bool SeqPeer::send(const std::vector<std::uint8_t>& message) {
  if (!seq_ || message.empty()) return false;
  snd_seq_event_t event;
  snd_seq_ev_clear(&event);
  if (message[0] == 0xF0) {
    // The event only points at the caller's bytes; the direct output below sends them before this
    // returns.
    snd_seq_ev_set_sysex(&event, message.size(), const_cast<std::uint8_t*>(message.data()));
  } else {
    // Drops what an earlier incomplete message left in the encoder.
    snd_midi_event_reset_encode(coder_);
    snd_midi_event_encode(coder_, message.data(), static_cast<long>(message.size()), &event);
    if (event.type == SND_SEQ_EVENT_NONE) return false;
  }
  snd_seq_ev_set_source(&event, port_);
  // Addressed to whoever is subscribed to the port, and delivered at once without a queue.
  snd_seq_ev_set_subs(&event);
  snd_seq_ev_set_direct(&event);
  return snd_seq_event_output_direct(seq_, &event) >= 0;
}

void SeqPeer::read_events() {
  pollfd watched{};
  snd_seq_poll_descriptors(seq_, &watched, 1, POLLIN);
  std::vector<std::uint8_t> bytes(64 * 1024);
  while (!stopping_) {
    if (::poll(&watched, 1, 50) <= 0) continue;
    snd_seq_event_t* event = nullptr;
    // Drains everything before polling again: one read can buffer several events in the library,
    // where poll does not see them. The non-blocking handle ends the loop with an error when none
    // is left.
    while (snd_seq_event_input(seq_, &event) >= 0 && event) {
      ++events_;
      // SysEx bytes are taken straight from the event, so they are not bound by the 256-byte limit
      // given to the decoder.
      if (event->type == SND_SEQ_EVENT_SYSEX) {
        const auto* data = static_cast<const std::uint8_t*>(event->data.ext.ptr);
        receive_({data, data + event->data.ext.len});
        continue;
      }
      snd_midi_event_reset_decode(coder_);
      const long length = snd_midi_event_decode(coder_, bytes.data(), 256, event);
      // Events with no MIDI form give no positive length: they are counted but not passed on.
      if (length > 0) receive_({bytes.begin(), bytes.begin() + length});
    }
  }
}

}  // namespace gridlume::testing
