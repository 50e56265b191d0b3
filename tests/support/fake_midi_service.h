// An in-memory MIDI service for unit tests: ports are plain lists, outputs record into
// SentMessages, and inputs keep their handler so a test can deliver messages.
#pragma once

#include <map>
#include <set>

#include "device/midi_service.h"
#include "support/fakes.h"

namespace gridlume::testing {

class FakeMidiService : public MidiService {
 public:
  std::vector<MidiPortInfo> outputs;
  std::vector<MidiPortInfo> inputs;
  std::optional<std::string> init_error;  // output_ports() fails with this
  std::optional<std::string> open_output_error;
  std::map<std::string, std::shared_ptr<SentMessages>> sent;  // by port id
  std::map<std::string, std::shared_ptr<MidiInputHandler>>
      input_handlers;  // by port id, while open
  std::vector<std::string> opened_inputs;
  std::set<std::string> dead_inputs;  // by port id: open, but receiving nothing any more
  bool probe_fails = false;

  Result<std::vector<MidiPortInfo>> output_ports() override {
    if (init_error) return fail(*init_error);
    return outputs;
  }
  Result<std::vector<MidiPortInfo>> input_ports() override { return inputs; }

  Result<std::unique_ptr<MidiOutput>> open_output(const MidiPortInfo& port,
                                                  const std::string& connection_name) override {
    if (open_output_error) return fail(*open_output_error);
    last_output_connection_name = connection_name;
    auto& record = sent[port.id];
    if (!record) record = std::make_shared<SentMessages>();
    return std::unique_ptr<MidiOutput>(std::make_unique<Output>(record, probe_fails));
  }

  // Virtual ports record under "virtual:NAME"; fails with this when set.
  std::optional<std::string> virtual_error;
  std::function<void()> on_new_peer;  // of the last virtual output
  Result<std::unique_ptr<MidiOutput>> open_virtual_output(
      const std::string& port_name, std::function<void()> on_new_peer_given) override {
    if (virtual_error) return fail(*virtual_error);
    on_new_peer = std::move(on_new_peer_given);
    auto& record = sent["virtual:" + port_name];
    if (!record) record = std::make_shared<SentMessages>();
    return std::unique_ptr<MidiOutput>(std::make_unique<Output>(record, false));
  }

  // Virtual inputs keep their handler under "virtual:NAME"; fail with this when set.
  std::optional<std::string> virtual_input_error;
  Result<std::unique_ptr<MidiInput>> open_virtual_input(
      const std::string& port_name, std::shared_ptr<MidiInputHandler> handler) override {
    if (virtual_input_error) return fail(*virtual_input_error);
    input_handlers["virtual:" + port_name] = std::move(handler);
    return std::unique_ptr<MidiInput>(std::make_unique<Input>(*this, "virtual:" + port_name));
  }

  Result<std::unique_ptr<MidiInput>> open_input(
      const MidiPortInfo& port, const std::string& connection_name,
      std::shared_ptr<MidiInputHandler> handler) override {
    last_input_connection_name = connection_name;
    opened_inputs.push_back(port.id);
    input_handlers[port.id] = std::move(handler);
    return std::unique_ptr<MidiInput>(std::make_unique<Input>(*this, port.id));
  }

  std::string last_output_connection_name;
  std::string last_input_connection_name;

 private:
  class Output : public RecordingOutput {
   public:
    Output(std::shared_ptr<SentMessages> sent, bool fails)
        : RecordingOutput(std::move(sent)), fails_(fails) {}
    SendResult send(std::span<const std::uint8_t> message) override {
      if (fails_) return SendResult::Gone;
      return RecordingOutput::send(message);
    }

   private:
    bool fails_;
  };

  class Input : public MidiInput {
   public:
    Input(FakeMidiService& service, std::string id) : service_(service), id_(std::move(id)) {}
    ~Input() override { service_.input_handlers.erase(id_); }
    bool usable() const override { return !service_.dead_inputs.count(id_); }

   private:
    FakeMidiService& service_;
    std::string id_;
  };
};

}  // namespace gridlume::testing
