// The system MIDI service on RtMidi (ALSA or JACK on Linux, WinMM on Windows).
//
// - Every listing uses fresh RtMidi objects: RtMidi never reports a vanished port, and objects
//   made before the MIDI service restarted keep a stale view.
// - RtMidi reports errors through a per-object callback, captured here as error texts; what it
//   prints while an object is being built (before the callback can be set) is captured too.
// - Input messages are handed to a delivery thread of our own, so the service's thread (JACK's
//   real-time process thread) never waits for the program's locks.
// - JACK runs clients without connections between them in the order they were activated. An
//   input client made after the output client would make every LED answer to a pad press
//   wait one more period, so the input's client is made just before the output's and kept for
//   the open_input that follows.
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "device/midi_service.h"
#include "device/rtmidi_api.h"

namespace gridlume {

namespace {

constexpr const char* CLIENT_NAME = "Gridlume";

// The last error RtMidi reported for one object.
struct ErrorCapture {
  std::string text;

  static void record(RtMidiError::Type, const std::string& text, void* capture) {
    static_cast<ErrorCapture*>(capture)->text = text;
  }
  std::optional<std::string> take() {
    if (text.empty()) return std::nullopt;
    return std::exchange(text, {});
  }
};

// An RtMidi object with its error capture. A connection also holds a lifeline: when its
// service died, the object is abandoned rather than closed (closing would crash).
template <class Port>
struct CapturedPort {
  std::unique_ptr<ServiceLifeline> lifeline;
  std::unique_ptr<ErrorCapture> errors = std::make_unique<ErrorCapture>();
  std::unique_ptr<Port> port;

  CapturedPort() = default;
  CapturedPort(CapturedPort&&) noexcept = default;
  CapturedPort& operator=(CapturedPort&&) noexcept = default;
  ~CapturedPort() { close(); }

  void close() {
    if (lifeline && lifeline->service_gone()) (void)port.release();
    port.reset();
  }
};

// RtMidi prints to std::cerr while it builds an object; that text is the error detail. The
// stream is process-wide, hence one lock for every construction.
template <class Port>
Result<CapturedPort<Port>> make_port(bool watch_lifetime = false) {
  static std::mutex construction;
  std::lock_guard lock(construction);
  std::ostringstream printed;
  std::streambuf* const previous = std::cerr.rdbuf(printed.rdbuf());
  CapturedPort<Port> captured;
  std::string failure;
  try {
    if (watch_lifetime) captured.lifeline = watch_service_lifetime(choose_rtmidi_api());
    captured.port = std::make_unique<Port>(choose_rtmidi_api(), CLIENT_NAME);
    captured.port->setErrorCallback(&ErrorCapture::record, captured.errors.get());
  } catch (const RtMidiError& error) {
    failure = error.getMessage();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  std::cerr.rdbuf(previous);
  if (failure.empty() && printed.str().find_first_not_of("\n ") != std::string::npos) {
    failure = printed.str();  // a warning, e.g. that the JACK server is not running
    const auto first = failure.find_first_not_of("\n ");
    const auto last = failure.find_last_not_of("\n ");
    failure = failure.substr(first, last - first + 1);
  }
  if (!failure.empty()) return fail(failure);
  return captured;
}

template <class Port>
std::vector<MidiPortInfo> list_ports(CapturedPort<Port>& captured) {
  std::vector<MidiPortInfo> ports;
  const unsigned count = captured.port->getPortCount();
  for (unsigned i = 0; i < count; ++i) {
    std::string name = captured.port->getPortName(i);
    if (captured.errors->take() || name.empty()) continue;  // unreadable names are skipped
    ports.push_back({name, name});
  }
  return ports;
}

// Ports come and go, shifting indices: resolve the index by name right before opening.
template <class Port>
std::optional<unsigned> index_of(CapturedPort<Port>& captured, const std::string& id) {
  const unsigned count = captured.port->getPortCount();
  for (unsigned i = 0; i < count; ++i)
    if (captured.port->getPortName(i) == id) return i;
  captured.errors->take();
  return std::nullopt;
}

template <class Port>
Result<std::vector<MidiPortInfo>> ports_of_kind() {
  Result<CapturedPort<Port>> captured = make_port<Port>();
  if (!captured) return fail(captured.error());
  return list_ports(captured.value());
}

template <class Port>
Status open_port(CapturedPort<Port>& captured, const MidiPortInfo& port, const std::string& name) {
  const std::optional<unsigned> index = index_of(captured, port.id);
  if (!index) return fail("the port \"" + port.id + "\" is no longer listed");
  try {
    captured.port->openPort(*index, name);
  } catch (const RtMidiError& error) {
    return fail(error.getMessage());
  }
  if (auto error = captured.errors->take()) return fail(*error);
  if (!captured.port->isPortOpen()) return fail("the port \"" + port.id + "\" could not be opened");
  return success();
}

class RtMidiOutputConnection : public MidiOutput {
 public:
  explicit RtMidiOutputConnection(CapturedPort<RtMidiOut> output) : output_(std::move(output)) {}

  Status send(std::span<const std::uint8_t> message) override {
    try {
      output_.port->sendMessage(message.data(), message.size());
    } catch (const RtMidiError& error) {
      return fail(error.getMessage());
    }
    if (auto error = output_.errors->take()) return fail(*error);
    return success();
  }

 private:
  CapturedPort<RtMidiOut> output_;
};

class RtMidiInputConnection : public MidiInput {
 public:
  RtMidiInputConnection(CapturedPort<RtMidiIn> input, MidiInputCallback callback)
      : input_(std::move(input)), callback_(std::move(callback)) {
    delivery_ = std::thread([this] { deliver(); });
    input_.port->setCallback(&RtMidiInputConnection::receive, this);
  }

  ~RtMidiInputConnection() override {
    input_.close();  // nothing more arrives
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    // The last owner of the program state may be released by a delivery in progress, which
    // then destroys this connection on the delivery thread itself.
    if (delivery_.get_id() == std::this_thread::get_id()) {
      delivery_.detach();
    } else {
      delivery_.join();
    }
  }

  Status open(const MidiPortInfo& port, const std::string& name) {
    input_.port->ignoreTypes(/*midiSysex=*/true, /*midiTime=*/true, /*midiSense=*/true);
    return open_port(input_, port, name);
  }

 private:
  static void receive(double, std::vector<unsigned char>* message, void* connection) {
    auto* self = static_cast<RtMidiInputConnection*>(connection);
    {
      std::lock_guard lock(self->mutex_);
      self->queue_.push_back(*message);
    }
    self->wake_.notify_one();
  }

  void deliver() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      const std::vector<unsigned char> message = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      callback_(message);
      lock.lock();
    }
  }

  CapturedPort<RtMidiIn> input_;
  MidiInputCallback callback_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::vector<unsigned char>> queue_;
  bool stopping_ = false;
  std::thread delivery_;
};

class RtMidiService : public MidiService {
 public:
  RtMidiService() {
    static std::once_flag quieted;
    std::call_once(quieted, quiet_midi_libraries);
  }

  Result<std::vector<MidiPortInfo>> output_ports() override {
    early_input_.reset();  // a connection that opened no input leaves it unused
    return ports_of_kind<RtMidiOut>();
  }
  Result<std::vector<MidiPortInfo>> input_ports() override { return ports_of_kind<RtMidiIn>(); }

  Result<std::unique_ptr<MidiOutput>> open_output(const MidiPortInfo& port,
                                                  const std::string& connection_name) override {
    early_input_.reset();
    if (auto input = make_port<RtMidiIn>(/*watch_lifetime=*/true))
      early_input_ = std::move(input).value();
    Result<CapturedPort<RtMidiOut>> output = make_port<RtMidiOut>(/*watch_lifetime=*/true);
    if (!output) return fail(output.error());
    if (Status opened = open_port(output.value(), port, connection_name); !opened)
      return fail(opened.error());
    return std::unique_ptr<MidiOutput>(
        std::make_unique<RtMidiOutputConnection>(std::move(output).value()));
  }

  Result<std::unique_ptr<MidiInput>> open_input(const MidiPortInfo& port,
                                                const std::string& connection_name,
                                                MidiInputCallback callback) override {
    Result<CapturedPort<RtMidiIn>> input =
        early_input_ ? std::move(*early_input_) : make_port<RtMidiIn>(/*watch_lifetime=*/true);
    early_input_.reset();
    if (!input) return fail(input.error());
    auto connection =
        std::make_unique<RtMidiInputConnection>(std::move(input).value(), std::move(callback));
    if (Status opened = connection->open(port, connection_name); !opened)
      return fail(opened.error());
    return std::unique_ptr<MidiInput>(std::move(connection));
  }

 private:
  std::optional<CapturedPort<RtMidiIn>> early_input_;
};

}  // namespace

std::unique_ptr<MidiService> make_system_midi_service() {
  return std::make_unique<RtMidiService>();
}

}  // namespace gridlume
