// What other programs are told of the controller: each change of a pad's lit state, which
// preset was applied, and the faders and buttons that Gridlume passes on.
#pragma once

#include <optional>
#include <string>

#include "device/controller_profile.h"
#include "grid/pad_grid.h"

namespace gridlume {

struct PadStateChange {
  std::optional<std::string> applied_preset;  // when set, `pads` holds all 64 states
  PadStates pads;
  std::optional<ControlMessage> control;  // a fader moved or a button was pressed instead
};

class PadStateListener {
 public:
  virtual ~PadStateListener() = default;
  // Called once per change, in order, right after its LEDs were sent and under the engine lock,
  // possibly on the MIDI service's own thread: it must return at once.
  virtual void pads_changed(const PadStateChange& change) noexcept = 0;
};

}  // namespace gridlume
