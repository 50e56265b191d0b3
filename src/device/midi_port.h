// The MIDI connections a device link owns. The port service behind them (JACK, the ALSA
// sequencer, WinMM, a fake in tests) implements these; closing a connection is destroying it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>

namespace gridlume {

// What became of a message given to an output: a code, as sends happen on the MIDI service's
// own thread, which builds no text.
enum class SendResult : std::uint8_t {
  Sent,
  Gone,     // the service or the connection went away
  Full,     // no room for it now; later messages may fit
  Busy,     // another thread was sending on this output: it does not wait
  Refused,  // the service did not take it (a malformed message, an error of its own)
};

class MidiOutput {
 public:
  virtual ~MidiOutput() = default;
  // Sends one complete message: SysEx (starting with F0) as one transfer, anything else as
  // one short message.
  // Never waits for another sender.
  [[nodiscard]] virtual SendResult send(std::span<const std::uint8_t> message) = 0;
  // Short messages (three bytes each), in order, as `send` sends each; a service that can
  // hands them over in one go (the ALSA sequencer: one write for 64 pad states). The first
  // result that is not Sent, else Sent.
  [[nodiscard]] virtual SendResult send_together(
      std::span<const std::array<std::uint8_t, 3>> messages) {
    for (const auto& message : messages)
      if (const SendResult sent = send(message); sent != SendResult::Sent) return sent;
    return SendResult::Sent;
  }
  // False once the connection is known to be unable to send (its service went away), as far
  // as can be told without sending.
  virtual bool usable() const { return true; }
  // True when messages sent since the last call may not have arrived although their sends
  // succeeded (the service overran a cycle). Asked by one thread at a time.
  virtual bool lost_messages() { return false; }
  // How many times each message sent comes straight back into this program: the connections
  // another program made from this output to an input port of our own (a loop we can see).
  // Read on any thread, the MIDI service's own included.
  virtual int loops_back() const { return 0; }
  // Waits, at most `limit`, until what was sent has left the process: for a process about to
  // end. A service that sends at once has nothing to wait for.
  virtual void flush(std::chrono::milliseconds) {}
};

class MidiInput {
 public:
  // Stops delivery to the callback; may wait for a callback that is running.
  virtual ~MidiInput() = default;
  // False once the connection is known to receive nothing more (its service went away).
  virtual bool usable() const { return true; }
};

}  // namespace gridlume
