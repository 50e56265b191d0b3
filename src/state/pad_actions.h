// The pads' actions as the pad engine keeps them: the preset's action set, where fired
// actions go, and what a press over OSC may fire. Plain data: the engine keeps it under its
// lock, and fires from the press path, which never waits or allocates here.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "actions/fired_action.h"
#include "grid/pad_grid.h"
#include "presets/pad_action.h"

namespace gridlume {

// Where a press came from. Anyone on this computer can send OSC: a press over OSC fires only
// the actions that reach out (osc, midi, http), not those that run a program or type keys
// here, unless the user let it.
enum class PressSource : std::uint8_t { Controller, Osc };

class PadActions {
 public:
  explicit PadActions(ActionSet actions)
      : set_(std::make_shared<const ActionSet>(std::move(actions))) {}

  const std::vector<PadAction>& list() const { return set_->actions; }
  // A preset's actions, whole, made before the lock is taken; the set before, to be let go
  // after it is released. Actions on their way keep the set they came from.
  std::shared_ptr<const ActionSet> replace(std::shared_ptr<const ActionSet> set) {
    return std::exchange(set_, std::move(set));
  }
  // The actions of the pads in `cells` become `actions`; the other pads' stay.
  void replace_of_pads(std::span<const PadCell> cells, std::vector<PadAction> actions);
  // Where fired actions go from now on; the one before, to be let go outside the lock.
  std::shared_ptr<ActionQueue> set_queue(std::shared_ptr<ActionQueue> queue);
  void let_osc_presses_run_programs() { osc_runs_programs_ = true; }
  // Whether a press over OSC left a program or keys unfired since the last call.
  bool take_withheld() { return std::exchange(withheld_, false); }

  // The actions waiting for this press or release of the pad, then those waiting for the lit
  // states it changed, each pad's in the order written; `grid` has the lit states after it.
  void fire(int row, int col, bool pressed, const PadStates& changed, PressSource source,
            const PadGrid& grid);
  // `action` once, as if its pad had done what it waits for (the window's "Try").
  void fire_once(const PadAction& action, bool lit);

 private:
  void fire_of(int row, int col, ActionTrigger trigger, PressSource source, bool lit);

  std::shared_ptr<const ActionSet> set_;
  std::shared_ptr<ActionQueue> queue_;
  bool osc_runs_programs_ = false;
  bool withheld_ = false;
};

}  // namespace gridlume
