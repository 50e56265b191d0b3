// Turning the controller's Note On / Note Off messages into pad presses and releases.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace gridlume {

class SharedState;

// Called for each incoming message on the MIDI service's delivery thread. Holds the shared
// state only while handling a message, so a link never keeps the state alive.
void on_midi_message(std::span<const std::uint8_t> message,
                     const std::weak_ptr<SharedState>& state);

}  // namespace gridlume
