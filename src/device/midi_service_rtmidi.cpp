// The MIDI port service on Windows: the Windows Multimedia MIDI API (WinMM), through RtMidi.
//
// - Listings go through one RtMidiIn and one RtMidiOut made at the first listing and kept:
//   both list the ports live, and an object per listing would be a new sequencer client
//   appearing and vanishing once a second for every other MIDI program.
// - RtMidi reports errors through a per-object callback, captured here as error texts; what it
//   prints while an object is being built (before the callback can be set) is captured too.
// - Input goes through InputDelivery: WinMM's callback must not send MIDI itself, so
//   everything goes through the delivery thread.
// - WinMM has no ports of a program's own: "Gridlume" and "Gridlume in" cannot be made, and a
//   loopback driver's ports are named instead.
#include "device/midi_service_rtmidi.h"

#include <rtmidi/RtMidi.h>

#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>

#include "device/input_delivery.h"

namespace gridlume {

namespace {

constexpr const char* CLIENT_NAME = "Gridlume";
constexpr RtMidi::Api API = RtMidi::WINDOWS_MM;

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

// An RtMidi object with its error capture.
template <class Port>
struct CapturedPort {
  std::unique_ptr<ErrorCapture> errors = std::make_unique<ErrorCapture>();
  std::unique_ptr<Port> port;
};

// RtMidi prints to std::cerr while it builds an object; that text is the error detail. The
// stream is process-wide, hence one lock for every construction.
template <class Port>
Result<CapturedPort<Port>> make_port() {
  static std::mutex construction;
  std::lock_guard lock(construction);
  std::ostringstream printed;
  std::streambuf* const previous = std::cerr.rdbuf(printed.rdbuf());
  CapturedPort<Port> captured;
  std::string failure;
  try {
    captured.port = std::make_unique<Port>(API, CLIENT_NAME);
    captured.port->setErrorCallback(&ErrorCapture::record, captured.errors.get());
  } catch (const RtMidiError& error) {
    failure = error.getMessage();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  std::cerr.rdbuf(previous);
  if (failure.empty() && printed.str().find_first_not_of("\n ") != std::string::npos) {
    failure = printed.str();  // a warning, e.g. that the sequencer cannot be opened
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
    std::string id = rtmidi_port_id(name);
    ports.push_back({std::move(name), std::move(id)});
  }
  return ports;
}

// Ports come and go, shifting indices: resolve the index right before opening.
template <class Port>
std::optional<unsigned> index_of(CapturedPort<Port>& captured, const std::string& id) {
  const unsigned count = captured.port->getPortCount();
  for (unsigned i = 0; i < count; ++i)
    if (rtmidi_port_id(captured.port->getPortName(i)) == id) return i;
  captured.errors->take();
  return std::nullopt;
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

  SendResult send(std::span<const std::uint8_t> message) override {
    try {
      output_.port->sendMessage(message.data(), message.size());
    } catch (const RtMidiError&) {
      return SendResult::Refused;
    }
    if (output_.errors->take()) return SendResult::Refused;
    return SendResult::Sent;
  }

 private:
  CapturedPort<RtMidiOut> output_;
};

class RtMidiInputConnection : public MidiInput {
 public:
  RtMidiInputConnection(CapturedPort<RtMidiIn> input, std::shared_ptr<MidiInputHandler> handler)
      : delivery_(std::move(handler), /*handle_on_service_thread=*/false),
        input_(std::move(input)) {
    // SysEx comes through for the controller's pad-mode report; the delivery drops the rest.
    input_.port->ignoreTypes(/*midiSysex=*/false, /*midiTime=*/true, /*midiSense=*/true);
    input_.port->setCallback(&RtMidiInputConnection::receive, this);
  }
  // The RtMidi object goes first (nothing more arrives), then the delivery.
  ~RtMidiInputConnection() override { input_.port.reset(); }

  CapturedPort<RtMidiIn>& port() { return input_; }

 private:
  static void receive(double, std::vector<unsigned char>* message, void* connection) {
    static_cast<RtMidiInputConnection*>(connection)->delivery_.receive(*message);
  }

  InputDelivery delivery_;
  CapturedPort<RtMidiIn> input_;
};

class RtMidiService : public MidiService {
 public:
  Result<std::vector<MidiPortInfo>> output_ports() override { return listing(outputs_); }
  Result<std::vector<MidiPortInfo>> input_ports() override { return listing(inputs_); }

  Result<std::unique_ptr<MidiOutput>> open_output(const MidiPortInfo& port,
                                                  const std::string& connection_name) override {
    Result<CapturedPort<RtMidiOut>> output = make_port<RtMidiOut>();
    if (!output) return fail(output.error());
    if (Status opened = open_port(output.value(), port, connection_name); !opened)
      return fail(opened.error());
    return std::unique_ptr<MidiOutput>(
        std::make_unique<RtMidiOutputConnection>(std::move(output).value()));
  }

  Result<std::unique_ptr<MidiOutput>> open_virtual_output(const std::string&,
                                                          std::function<void()>) override {
    return fail("Windows MIDI has no virtual ports");
  }

  Result<std::unique_ptr<MidiInput>> open_virtual_input(
      const std::string&, std::shared_ptr<MidiInputHandler>) override {
    return fail("Windows MIDI has no virtual ports");
  }

  Result<std::unique_ptr<MidiInput>> open_input(
      const MidiPortInfo& port, const std::string& connection_name,
      std::shared_ptr<MidiInputHandler> handler) override {
    Result<CapturedPort<RtMidiIn>> input = make_port<RtMidiIn>();
    if (!input) return fail(input.error());
    auto connection =
        std::make_unique<RtMidiInputConnection>(std::move(input).value(), std::move(handler));
    if (Status opened = open_port(connection->port(), port, connection_name); !opened)
      return fail(opened.error());
    return std::unique_ptr<MidiInput>(std::move(connection));
  }

 private:
  template <class Port>
  Result<std::vector<MidiPortInfo>> listing(std::optional<CapturedPort<Port>>& observer) {
    std::lock_guard lock(mutex_);
    if (!observer) {
      Result<CapturedPort<Port>> made = make_port<Port>();
      if (!made) return fail(made.error());
      observer = std::move(made).value();
    }
    return list_ports(*observer);
  }

  std::mutex mutex_;
  std::optional<CapturedPort<RtMidiOut>> outputs_;
  std::optional<CapturedPort<RtMidiIn>> inputs_;
};

}  // namespace

std::string rtmidi_port_id(std::string_view name) {
  const std::size_t digits = name.find_last_not_of("0123456789");
  if (digits != std::string_view::npos && digits + 1 < name.size() && name[digits] == ' ')
    return std::string(name.substr(0, digits));
  return std::string(name);
}

std::unique_ptr<MidiService> make_system_midi_service() {
  return std::make_unique<RtMidiService>();
}

void quiet_midi_libraries() {}

const char* midi_service_advice() {
  return "Windows lists no MIDI devices";
}

}  // namespace gridlume
