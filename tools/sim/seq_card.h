// The simulated controller on the ALSA sequencer, shown as the USB MIDI driver shows the real
// one: one client named after the card, with a duplex port per MIDI interface, in the
// device's order, their names cut at 31 characters as the kernel cuts them. On the tests'
// sequencer it is sound card 1's kernel client (number 20).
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
  // What arrived, and on which port (0 the first).
  using Receive = std::function<void(int port, const std::vector<unsigned char>&)>;
  struct Options {
    std::string name;
    std::vector<std::string> ports;  // whole names
    int sending_port = 0;            // the one the device sends its pads from
    bool receive_only = false;       // ports that take LEDs but send nothing
  };

  // Opens the client and its ports; on failure, nothing and `error` says why.
  static std::unique_ptr<SeqCard> open(const Options& options, Receive receive, std::string& error);
  ~SeqCard();
  SeqCard(const SeqCard&) = delete;
  SeqCard& operator=(const SeqCard&) = delete;

  // Sends from the sending port: SysEx in pieces of at most 256 bytes, as the driver does.
  void send(const std::vector<unsigned char>& message);

 private:
  SeqCard(snd_seq_t* seq, Receive receive, int ports, int sending_port);
  void read_events();

  snd_seq_t* seq_;
  snd_midi_event_t* encoder_ = nullptr;
  snd_midi_event_t* decoder_ = nullptr;
  Receive receive_;
  int ports_;
  int sending_port_;
  std::atomic<bool> stopping_{false};
  std::thread reader_;
};
