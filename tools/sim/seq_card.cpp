/*
 * Stands in for a MIDI device as an ALSA sequencer client. Opening creates the client and its
 * ports, then starts a thread that polls for events, turns them back into MIDI bytes and hands
 * them to the receive callback with the port they reached. Sending goes the other way on the
 * caller's thread, through a separate encoder. Both directions share the one sequencer handle,
 * which the destructor closes only after the thread has ended.
 */
#include "sim/seq_card.h"

#include <poll.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t SYSEX_PIECE = 256;
constexpr std::size_t PORT_NAME_LIMIT = 31;  // the kernel's, for a USB port's name

std::string port_name(const std::string& name) {
  return name.substr(0, std::min(name.size(), PORT_NAME_LIMIT));
}

}  // namespace

std::unique_ptr<SeqCard> SeqCard::open(const Options& options, Receive receive,
                                       std::string& error) {
  // Read at this open by the tests' sequencer only (a kernel's gives a user client as always),
  // and for this open only: other clients of the process are users' clients.
  const bool posing = !::getenv("GRIDLUME_TEST_SEQ_CARD");
  // A value already in the environment is left alone, and is not removed after the open either.
  if (posing) ::setenv("GRIDLUME_TEST_SEQ_CARD", "1", 1);
  snd_seq_t* seq = nullptr;
  const int opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
  if (posing) ::unsetenv("GRIDLUME_TEST_SEQ_CARD");
  if (opened < 0) {
    error = std::string("the ALSA sequencer cannot be opened: ") + snd_strerror(opened);
    return nullptr;
  }
  snd_seq_set_client_name(seq, options.name.c_str());
  // Capabilities are named from the other clients' side: WRITE lets them send to this port, READ
  // lets them receive from it.
  const unsigned takes = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
  const unsigned capability =
      options.receive_only
          ? takes
          : takes | SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_DUPLEX;
  for (const std::string& port : options.ports) {
    if (snd_seq_create_simple_port(seq, port_name(port).c_str(), capability,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE |
                                       SND_SEQ_PORT_TYPE_PORT) < 0) {
      snd_seq_close(seq);
      error = "the controller's ports cannot be made";
      return nullptr;
    }
  }
  std::unique_ptr<SeqCard> card(new SeqCard(
      seq, std::move(receive), static_cast<int>(options.ports.size()), options.sending_port));
  // The raw pointer stays valid because the destructor joins the thread before the card goes away.
  card->reader_ = std::thread([raw = card.get()] { raw->read_events(); });
  return card;
}

SeqCard::SeqCard(snd_seq_t* seq, Receive receive, int ports, int sending_port)
    : seq_(seq), receive_(std::move(receive)), ports_(ports), sending_port_(sending_port) {
  snd_midi_event_new(SYSEX_PIECE, &encoder_);
  snd_midi_event_new(SYSEX_PIECE, &decoder_);
  // Turns off running status, so each decoded message keeps its status byte.
  if (decoder_) snd_midi_event_no_status(decoder_, 1);
}

SeqCard::~SeqCard() {
  stopping_ = true;
  // The reader must be gone before the handle and decoder it uses are released; its poll timeout
  // bounds an idle wait to about 50 ms.
  if (reader_.joinable()) reader_.join();
  // Ports first, then the client, as the driver does on an unplug.
  for (int port = ports_ - 1; port >= 0; --port) snd_seq_delete_simple_port(seq_, port);
  snd_seq_close(seq_);
  if (encoder_) snd_midi_event_free(encoder_);
  if (decoder_) snd_midi_event_free(decoder_);
}

void SeqCard::send(const std::vector<unsigned char>& message) {
  if (message.empty() || !encoder_) return;
  for (std::size_t at = 0; at < message.size();) {
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    std::size_t length = message.size();
    if (message[0] == 0xF0) {
      // A 600-byte SysEx goes out as 256, 256 and 88 bytes; any other message takes one pass, as
      // length is then the whole size.
      length = std::min(SYSEX_PIECE, message.size() - at);
      snd_seq_ev_set_sysex(&event, length, const_cast<unsigned char*>(message.data() + at));
    } else {
      snd_midi_event_reset_encode(encoder_);
      snd_midi_event_encode(encoder_, message.data(), static_cast<long>(message.size()), &event);
      // The bytes did not complete a MIDI message, so there is nothing to send.
      if (event.type == SND_SEQ_EVENT_NONE) return;
    }
    snd_seq_ev_set_source(&event, sending_port_);
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    snd_seq_event_output_direct(seq_, &event);
    at += length;
  }
}

void SeqCard::read_events() {
  pollfd watched{};
  snd_seq_poll_descriptors(seq_, &watched, 1, POLLIN);
  std::vector<unsigned char> bytes(SYSEX_PIECE);
  while (!stopping_) {
    // The timeout lets the loop see stopping_ even when no events come.
    if (::poll(&watched, 1, 50) <= 0) continue;
    snd_seq_event_t* event = nullptr;
    // The handle is non-blocking, so an empty queue returns an error and ends this inner loop.
    while (snd_seq_event_input(seq_, &event) >= 0 && event) {
      if (event->type == SND_SEQ_EVENT_SYSEX) {
        const auto* data = static_cast<const unsigned char*>(event->data.ext.ptr);
        // Pieces of a long SysEx are passed on as they come, not joined.
        receive_(event->dest.port, {data, data + event->data.ext.len});
      } else if (decoder_) {
        snd_midi_event_reset_decode(decoder_);
        const long length =
            snd_midi_event_decode(decoder_, bytes.data(), static_cast<long>(bytes.size()), event);
        // Events with no MIDI form, such as subscription notices, give no positive length and are
        // dropped.
        if (length > 0) receive_(event->dest.port, {bytes.begin(), bytes.begin() + length});
      }
    }
  }
}
