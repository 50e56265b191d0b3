// What OSC commands reach of the program's state: presses as the controller's, other
// programs' feedback, pad colours, the round buttons' LEDs, presets by name and a sync for the
// listeners. The shared state is the one implementation; OSC is handed it as this.
#pragma once

#include <cstdint>
#include <string>

#include "grid/pad_grid.h"

namespace gridlume {

class OscAccess {
 public:
  // A press or release as the controller's, firing what a press over OSC may fire (see
  // PressSource in state/pad_actions.h); true when it left a program or keys unfired.
  virtual bool osc_press(int row, int col, bool pressed) = 0;
  // The pad's lit state as feedback over OSC sets it (an echo of a press it was told is
  // taken for one).
  virtual void osc_feedback(int row, int col, bool lit) = 0;
  // A Remote pad's colour as its program sets it (solid), another pad's own colour.
  virtual void set_pad_color(PadCell cell, PadColor color) = 0;
  // A round button's LED (0 off, 1 on, 2 blink), kept for later connections.
  virtual void set_button_led(int button, std::uint8_t value) = 0;
  // The first preset named exactly `name`, applied; false when there is none.
  virtual bool apply_preset(const std::string& name) = 0;
  // The active preset's name and all 64 pad states again, to the listeners only.
  virtual void sync_listeners() = 0;
  // The tempo the moving lights follow, MIN_BPM-MAX_BPM.
  virtual void set_tempo(double bpm) = 0;

 protected:
  ~OscAccess() = default;
};

}  // namespace gridlume
