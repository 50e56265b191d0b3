// What the Linux services share (JACK, the ALSA sequencer): every connection is a port of
// Gridlume's own client, so a port other programs connect to is a connection without a peer;
// and changes are told through a relay that the service cuts when it goes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "device/change_relay.h"
#include "device/midi_service.h"

namespace gridlume {

// `OutputConnection` is the service's output, with watch_peers(on_new_peer).
template <class OutputConnection>
class OwnPortsService : public MidiService {
 public:
  ~OwnPortsService() override { changed_->cut(); }

  Result<std::unique_ptr<MidiOutput>> open_virtual_output(
      const std::string& port_name, std::function<void()> on_new_peer) override {
    auto output = open_output({port_name, ""}, port_name);
    if (output && on_new_peer)
      static_cast<OutputConnection&>(*output.value()).watch_peers(std::move(on_new_peer));
    return output;
  }

  Result<std::unique_ptr<MidiInput>> open_virtual_input(
      const std::string& port_name, std::shared_ptr<MidiInputHandler> handler) override {
    return open_input({port_name, ""}, port_name, std::move(handler));
  }

  void on_change(std::function<void()> changed) override { changed_->set(std::move(changed)); }

 protected:
  const std::shared_ptr<ChangeRelay> changed_ = std::make_shared<ChangeRelay>();
};

}  // namespace gridlume
