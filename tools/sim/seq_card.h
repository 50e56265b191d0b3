// The simulated controller on the ALSA sequencer, shown as the USB MIDI driver shows the real
// one: one client named after the card, with two duplex ports, Control first and Notes second.
// Older kernels name them "NAME Control" and "NAME Notes"; newer ones put the card's and the
// jack's names together, cut at 31 characters ("APC mini mk2 APC mini mk2 Contr"). On the
// tests' sequencer it is sound card 1's kernel client (number 20).
#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class SeqCard {
 public:
  using Receive = std::function<void(const std::vector<unsigned char>&)>;
  struct Options {
    std::string name;
    bool receive_only = false;  // ports that take LEDs but send nothing
    bool long_port_names = false;
  };

  // Opens the client and its ports; on failure, nothing and `error` says why.
  static std::unique_ptr<SeqCard> open(const Options& options, Receive receive,
                                       std::string& error);
  ~SeqCard();
  SeqCard(const SeqCard&) = delete;
  SeqCard& operator=(const SeqCard&) = delete;

  // Sends from the Control port: SysEx in pieces of at most 256 bytes, as the driver does.
  void send(const std::vector<unsigned char>& message);

 private:
  SeqCard(snd_seq_t* seq, Receive receive);
  void read_events();

  snd_seq_t* seq_;
  snd_midi_event_t* encoder_ = nullptr;
  snd_midi_event_t* decoder_ = nullptr;
  Receive receive_;
  std::atomic<bool> stopping_{false};
  std::thread reader_;
};
