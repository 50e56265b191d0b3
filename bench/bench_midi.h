// The far ends of the press-to-LED benchmarks on a JACK server: a device with a pad port
// and a LED port, and the bare echo client that is their floor.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include <rtmidi/RtMidi.h>

namespace gridlume {

using Clock = std::chrono::steady_clock;

// What a benchmark device looks like: its client and port names, how its LED messages
// begin, and the note of its top-left pad.
struct BenchModel {
  const char* client;
  const char* receiving_port;
  const char* sending_port;
  std::vector<unsigned char> led_message_start;
  unsigned char top_left_pad;
  bool releases_with_note_on;  // velocity 0, not a Note Off
};
inline const BenchModel APC_MINI_MK2{
    "APC mini mk2", "midi_in", "midi_out", {0xF0, 0x47, 0x7F, 0x4F, 0x24}, 56, false};
// Its MIDI interface only: the DAW interface takes no part.
inline const BenchModel LAUNCHPAD_X{
    "Launchpad X", "LPX MIDI In", "LPX MIDI Out", {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0C, 0x03}, 81,
    true};

// A device with a receiving and a sending virtual port, counting the LED SysEx it receives.
class BenchDevice {
 public:
  explicit BenchDevice(const BenchModel& model = APC_MINI_MK2)
      : model_(model),
        receiver_(RtMidi::UNIX_JACK, model.client),
        sender_(RtMidi::UNIX_JACK, model.client) {
    receiver_.ignoreTypes(false, true, true);
    receiver_.setCallback(&BenchDevice::receive, this);
    receiver_.openVirtualPort(model.receiving_port);
    sender_.openVirtualPort(model.sending_port);
  }

  void send(std::vector<unsigned char> message) { sender_.sendMessage(&message); }
  void press_top_left() { send({0x90, model_.top_left_pad, 0x7F}); }
  void release_top_left() {
    if (model_.releases_with_note_on) return send({0x90, model_.top_left_pad, 0x00});
    send({0x80, model_.top_left_pad, 0x00});
  }

  // Waits until `count` RGB messages have arrived in total; false on timeout.
  bool wait_for_rgb(std::size_t count, std::chrono::milliseconds timeout) {
    return rgb_arrival(count, timeout).has_value();
  }
  // The same, returning when the last of them arrived (as noted by the MIDI callback, so the
  // waiting thread's wake-up is not counted).
  std::optional<Clock::time_point> rgb_arrival(std::size_t count,
                                               std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, timeout, [&] { return rgb_received_ >= count; }))
      return std::nullopt;
    return last_arrival_;
  }
  std::size_t rgb_received() {
    std::lock_guard lock(mutex_);
    return rgb_received_;
  }
  // From now on only the LED messages that light the top-left pad count as received, when
  // others (moving lights) arrive too. The APC mini mk2's.
  void count_only_top_left() { only_top_left_.store(true); }
  // Every byte the device received, LED messages or not.
  std::size_t bytes_received() const { return bytes_received_.load(); }

 private:
  static void receive(double, std::vector<unsigned char>* message, void* self) {
    auto* device = static_cast<BenchDevice*>(self);
    device->bytes_received_.fetch_add(message->size());
    const std::vector<unsigned char>& start = device->model_.led_message_start;
    if (message->size() < start.size() || !std::equal(start.begin(), start.end(), message->begin()))
      return;
    if (device->only_top_left_.load() && !lights_pad(*message, device->model_.top_left_pad)) return;
    const auto now = Clock::now();
    std::lock_guard lock(device->mutex_);
    ++device->rgb_received_;
    device->last_arrival_ = now;
    device->arrived_.notify_all();
  }

  // Whether an APC RGB message (blocks of a first and last pad and six colour bytes, from
  // byte 7) lights `pad`.
  static bool lights_pad(const std::vector<unsigned char>& message, unsigned char pad) {
    for (std::size_t at = 7; at + 8 < message.size(); at += 8)
      if (message[at] <= pad && pad <= message[at + 1]) return true;
    return false;
  }

  const BenchModel& model_;
  std::atomic<bool> only_top_left_{false};
  std::atomic<std::size_t> bytes_received_{0};
  RtMidiIn receiver_;
  RtMidiOut sender_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::size_t rgb_received_ = 0;
  Clock::time_point last_arrival_;
};

// The bare comparison: answers every Note On from the device with a fixed 16-byte SysEx. Its
// input client is activated before its output client, so the answer leaves in the cycle the
// press arrived in: the best a JACK client can do.
class EchoClient {
 public:
  EchoClient() : input_(RtMidi::UNIX_JACK, "echo"), output_(RtMidi::UNIX_JACK, "echo") {
    open_by_name(output_, "APC mini mk2:midi_in");
    input_.setCallback(&EchoClient::receive, this);
    open_by_name(input_, "APC mini mk2-01:midi_out");
  }

 private:
  template <class Port>
  static void open_by_name(Port& port, const std::string& name) {
    for (unsigned i = 0; i < port.getPortCount(); ++i)
      if (port.getPortName(i) == name) return port.openPort(i, "echo");
    throw std::runtime_error("no port " + name);
  }
  static void receive(double, std::vector<unsigned char>* message, void* self) {
    static const std::vector<unsigned char> answer = {0xF0, 0x47, 0x7F, 0x4F, 0x24, 0x00,
                                                      0x08, 0x38, 0x38, 0x01, 0x7F, 0x00,
                                                      0x00, 0x00, 0x00, 0xF7};
    if (message->size() == 3 && ((*message)[0] & 0xF0) == 0x90)
      static_cast<EchoClient*>(self)->output_.sendMessage(&answer);
  }

  RtMidiIn input_;
  RtMidiOut output_;
};

// When each of a series of messages arrived, noted by the thread that received it.
class ArrivalTimes {
 public:
  void note(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    arrivals_.push_back(now);
    arrived_.notify_all();
  }
  std::size_t received() {
    std::lock_guard lock(mutex_);
    return arrivals_.size();
  }
  // When message number `index` (from 0) arrived, waiting for it up to `timeout`.
  std::optional<Clock::time_point> arrival(std::size_t index, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, timeout, [&] { return arrivals_.size() > index; }))
      return std::nullopt;
    return arrivals_[index];
  }
  // Forgets the first `count` to arrive within `timeout`.
  void skip(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, timeout, [&] { return arrivals_.size() >= count; });
    arrivals_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Clock::time_point> arrivals_;
};

// Another program on the server that listens to Gridlume's port for pad states, noting when
// each message arrives.
class ForwardListener : public ArrivalTimes {
 public:
  ForwardListener() : input_(RtMidi::UNIX_JACK, "forward listener") {
    input_.setCallback(&ForwardListener::receive, this);
    for (unsigned i = 0; i < input_.getPortCount(); ++i) {
      if (input_.getPortName(i) == "Gridlume:Gridlume") {
        input_.openPort(i, "in");
        // A client that connects gets the 64 present states first: not part of the figures.
        skip(64, std::chrono::seconds(2));
        return;
      }
    }
    throw std::runtime_error("no port Gridlume:Gridlume");
  }

 private:
  static void receive(double, std::vector<unsigned char>*, void* self) {
    static_cast<ForwardListener*>(self)->note(Clock::now());
  }

  RtMidiIn input_;
};

// Another program that sends feedback to Gridlume's port "Gridlume in".
class FeedbackPeer {
 public:
  FeedbackPeer() : output_(RtMidi::UNIX_JACK, "feedback peer") {
    for (unsigned i = 0; i < output_.getPortCount(); ++i) {
      if (output_.getPortName(i) == "Gridlume:Gridlume in") {
        output_.openPort(i, "out");
        return;
      }
    }
    throw std::runtime_error("no port Gridlume:Gridlume in");
  }
  void send(std::vector<unsigned char> message) { output_.sendMessage(&message); }

 private:
  RtMidiOut output_;
};

// Times `count` messages one at a time: `received` counts the answers so far, `send` sends
// number i, `arrival` says when the answer after that count arrived (none after 2 s). Counted
// afresh for each message, so one that is lost costs its own round trip only. Pauses a random
// time between them, as the press benchmark does.
struct RoundTrips {
  double p50_ms = 0, p99_ms = 0;
  int lost = 0;
};
template <class Received, class Send, class Arrival>
RoundTrips measure_round_trips(int count, Received&& received, Send&& send, Arrival&& arrival) {
  std::vector<double> samples;
  RoundTrips figures;
  std::minstd_rand random(57);
  std::uniform_int_distribution<int> pause_us(2000, 8000);
  for (int i = 0; i < count; ++i) {
    const std::size_t before = received();
    const auto start = Clock::now();
    send(i);
    if (const std::optional<Clock::time_point> arrived = arrival(before)) {
      samples.push_back(std::chrono::duration<double, std::milli>(*arrived - start).count());
    } else {
      ++figures.lost;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
  }
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    figures.p50_ms = samples[samples.size() / 2];
    figures.p99_ms = samples[samples.size() * 99 / 100];
  }
  return figures;
}

struct PressFigures {
  double p50_ms = 0;
  double p99_ms = 0;
  int lost = 0;  // no answer within 2 s
  // press → pad state at the forward listener, when there is one
  double forward_p50_ms = 0;
  double forward_p99_ms = 0;
  int forward_lost = 0;
};

inline void percentiles(std::vector<double>& samples, double& p50, double& p99) {
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) return;
  p50 = samples[samples.size() / 2];
  p99 = samples[samples.size() * 99 / 100];
}

// Presses the top-left pad one at a time, each after the previous answer (or 2 s), at
// a random point of the server's cycle; the figures also land in the counters. With a
// forward listener, each press's pad state is timed there too.
inline PressFigures measure_presses(benchmark::State& bench, BenchDevice& device,
                                    ForwardListener* forward = nullptr) {
  std::vector<double> samples, forward_samples;
  PressFigures figures;
  std::minstd_rand random(56);
  std::uniform_int_distribution<int> pause_us(2000, 8000);
  for (auto _ : bench) {
    const std::size_t before = device.rgb_received();
    const std::size_t forwarded_before = forward ? forward->received() : 0;
    const auto start = Clock::now();
    device.press_top_left();
    const auto answered = device.rgb_arrival(before + 1, std::chrono::seconds(2));
    const double seconds =
        std::chrono::duration<double>((answered ? *answered : Clock::now()) - start).count();
    bench.SetIterationTime(seconds);
    if (answered) {
      samples.push_back(seconds * 1000);
    } else {
      ++figures.lost;
    }
    if (forward) {
      const auto arrived = forward->arrival(forwarded_before, std::chrono::seconds(2));
      if (arrived) {
        forward_samples.push_back(
            std::chrono::duration<double, std::milli>(*arrived - start).count());
      } else {
        ++figures.forward_lost;
      }
    }
    device.release_top_left();
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
  }
  percentiles(samples, figures.p50_ms, figures.p99_ms);
  percentiles(forward_samples, figures.forward_p50_ms, figures.forward_p99_ms);
  bench.counters["p50_ms"] = figures.p50_ms;
  bench.counters["p99_ms"] = figures.p99_ms;
  bench.counters["lost"] = figures.lost;
  if (figures.lost) bench.SkipWithError("presses were not answered");
  return figures;
}

}  // namespace gridlume
