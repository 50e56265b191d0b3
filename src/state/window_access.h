// What the window reaches of the program's state: the live grid it shows and edits, the pads'
// actions, the presets, the notices and the controller's connection. The shared state is the
// one implementation; the window is handed it as this.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "grid/pad_grid.h"
#include "presets/pad_action.h"
#include "state/beat_clock.h"
#include "state/controller_status.h"
#include "state/notices.h"
#include "state/preset_operations.h"

namespace gridlume {

class WindowAccess {
 public:
  virtual PadGrid grid_snapshot() const = 0;
  // Each sends the LEDs of the cells it lists, then asks for a repaint.
  virtual void set_colors(std::span<const PadCell> cells, PadColor color) = 0;
  virtual void set_modes(std::span<const PadCell> cells, PadMode mode) = 0;
  virtual void set_pads(std::span<const std::pair<PadCell, Pad>> pads) = 0;
  virtual void set_lights(std::span<const PadCell> cells, PadLight light) = 0;

  // The beat clock the lights follow, to draw them in step with the controller; and the tempo
  // while another program's MIDI clock drives it.
  virtual BeatClock beat_clock() const = 0;
  virtual std::optional<double> clock_tempo() const = 0;

  // The pads' actions, as the last preset applied brought them and the window edited them.
  virtual std::vector<PadAction> pad_actions() const = 0;
  // The pads that have actions (the grid marks them every frame).
  virtual PadMask pads_with_actions() const = 0;
  // The actions of the pads in `cells` become `actions` (each naming one of them); the other
  // pads' stay as they are.
  virtual void replace_pad_actions(std::span<const PadCell> cells,
                                   std::vector<PadAction> actions) = 0;
  // Fires `action` once, as if its pad had done what it waits for ("Try").
  virtual void try_action(const PadAction& action) = 0;

  virtual ControllerStatus controller_status() const = 0;
  virtual PresetOperations& presets() = 0;
  virtual const Notices& notices() const = 0;

 protected:
  ~WindowAccess() = default;
};

}  // namespace gridlume
