// What other programs are told of the pads: each change of a pad's lit state, and which
// preset was applied.
#pragma once

#include <optional>
#include <string>

#include "grid/pad_grid.h"

namespace gridlume {

struct PadStateChange {
  std::optional<std::string> applied_preset;  // when set, `pads` holds all 64 states
  PadStates pads;
};

class PadStateListener {
 public:
  virtual ~PadStateListener() = default;
  // Called once per change, in order, right after its LEDs were sent and under the link lock,
  // possibly on the MIDI service's own thread: it must return at once.
  virtual void pads_changed(const PadStateChange& change) noexcept = 0;
};

}  // namespace gridlume
