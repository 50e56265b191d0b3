/*
 * Keeps the actions in an immutable shared set and hands each fired one to the queue as that set
 * plus an index into it. A press first fires the pad's own press or release actions, then those
 * for the lit states it changed.
 */
#include "state/pad_actions.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace gridlume {

void PadActions::replace_of_pads(std::span<const PadCell> cells, std::vector<PadAction> actions) {
  // Builds a new set instead of editing the old one, which actions already queued may still hold
  // and index into.
  ActionSet changed{{}, set_->preset};
  for (const PadAction& action : set_->actions)
    if (std::find(cells.begin(), cells.end(), action.pad) == cells.end())
      changed.actions.push_back(action);
  std::move(actions.begin(), actions.end(), std::back_inserter(changed.actions));
  set_ = std::make_shared<const ActionSet>(std::move(changed));
}

std::shared_ptr<ActionQueue> PadActions::set_queue(std::shared_ptr<ActionQueue> queue) {
  return std::exchange(queue_, std::move(queue));
}

void PadActions::fire(int row, int col, bool pressed, const PadStates& changed, PressSource source,
                      const PadGrid& grid) {
  if (!queue_ || set_->actions.empty()) return;
  fire_of(row, col, pressed ? ActionTrigger::Press : ActionTrigger::Release, source,
          grid.lit[row][col]);
  for (const PadState& state : changed)
    fire_of(state.row, state.col, state.lit ? ActionTrigger::Lit : ActionTrigger::Dark, source,
            grid.lit[state.row][state.col]);
}

void PadActions::fire_of(int row, int col, ActionTrigger trigger, PressSource source, bool lit) {
  const bool local_allowed = source == PressSource::Controller || osc_runs_programs_;
  for (std::size_t index = 0; index < set_->actions.size(); ++index) {
    const PadAction& action = set_->actions[index];
    if (action.on != trigger || action.pad.row != row || action.pad.col != col) continue;
    // Over OSC, an action that acts here is skipped and remembered for take_withheld; the pad's
    // other actions still fire.
    if (!local_allowed && acts_here(action)) {
      withheld_ = true;
      continue;
    }
    queue_->fire({set_, static_cast<std::uint32_t>(index), lit});
  }
}

void PadActions::fire_once(const PadAction& action, bool lit) {
  if (!queue_) return;
  // The action gets a set of its own, so index 0 is right even when it is not in the pads' set.
  queue_->fire({std::make_shared<const ActionSet>(ActionSet{{action}, set_->preset}), 0, lit});
}

}  // namespace gridlume
