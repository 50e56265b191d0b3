// The open connection to one controller: its output, the output port's identifier, and the
// input that delivers pad presses (absent when none could be opened). Also finding the
// controller's ports and connecting to them.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/log.h"
#include "base/result.h"
#include "device/controller_profile.h"
#include "device/midi_port.h"
#include "device/midi_service.h"

namespace gridlume {

// Why a connection attempt failed.
struct LinkError {
  enum class Kind { MidiInit, OutputConnect, DeviceNotFound };
  Kind kind;
  std::string detail;

  // "midi init error: …", "error while connecting to midi output: …" or "device not found".
  std::string text() const;
};

// The connection names the controller's ports are opened under, whatever its model: Gridlume's
// ports that send to it and hear it.
constexpr const char* OUTPUT_CONNECTION_NAME = "to controller";
constexpr const char* INPUT_CONNECTION_NAME = "from controller";
constexpr std::chrono::milliseconds GIVE_BACK_WAIT{200};
constexpr const char* NO_INPUT_PORT_LINE = "apc: no input port — pad presses will not be received";

// True for a port of a controller Gridlume knows (for the APC mini mk2: the lower-cased name
// contains "apc mini").
bool matches_device_name(std::string_view port_name);
// True for a port of Gridlume's own MIDI client, "Gridlume:…" (or "Gridlume-01:…", the name
// the service gives a second client): what is sent there comes back in.
bool is_own_port_name(std::string_view port_name);

// A controller's output port and its model.
struct ControllerPort {
  MidiPortInfo port;
  const ControllerProfile* profile = nullptr;
};

// The first listed output port of a known controller, or none; an error when the service
// cannot be asked at all.
Result<std::optional<ControllerPort>> find_output_port(MidiService& service);
// Whether an input port of this model is listed now.
bool input_port_listed(MidiService& service, const ControllerProfile& profile);

enum class PortPresence { Present, Absent, Unknown };

// Lists the output ports again: is the port with this identifier still there? A listing that
// fails (a busy service) tells nothing.
PortPresence output_port_presence(MidiService& service, const std::string& port_id);

class DeviceLink {
 public:
  DeviceLink(std::unique_ptr<MidiOutput> output, std::string port_id,
             std::unique_ptr<MidiInput> input,
             const ControllerProfile& profile = apc_mini_mk2_profile());
  DeviceLink(DeviceLink&&) noexcept = default;
  DeviceLink& operator=(DeviceLink&&) noexcept;
  // Gives the device back (its own mode again), then closes the output, then the input.
  ~DeviceLink();

  // Opens the first output and input of this model, takes the device over (every LED dark)
  // and returns the link. A missing input is logged and is not a failure. The input's
  // messages go to `input_handler`.
  static Result<DeviceLink, LinkError> connect(MidiService& service,
                                               const ControllerProfile& profile,
                                               std::shared_ptr<MidiInputHandler> input_handler,
                                               const LogSink& log = log_to_stderr);

  // Whether the service still has our connections with the controller: they go with its
  // ports, even when ports of the same names are back at once.
  bool connections_stand() const { return output_->usable() && (!input_ || input_->usable()); }

  MidiOutput& output() { return *output_; }
  const ControllerProfile& profile() const { return *profile_; }
  // The device in its own mode again, as it was before Gridlume took it over; waits for the
  // messages to leave, for a process that ends right after.
  void give_back() {
    profile_->give_back(*output_);
    output_->flush(GIVE_BACK_WAIT);
  }
  const std::string& port_id() const { return port_id_; }
  bool has_input() const { return input_ != nullptr; }

 private:
  void close();

  std::unique_ptr<MidiOutput> output_;
  std::string port_id_;
  std::unique_ptr<MidiInput> input_;
  const ControllerProfile* profile_;
};

}  // namespace gridlume
