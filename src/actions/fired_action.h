// What the press path hands to the action thread: one action of the preset in use, and the
// lit state its pad was left in. Small and cheap to copy, so handing it over never allocates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "presets/pad_action.h"

namespace gridlume {

// The actions of the preset in use, with its name; replaced whole when a preset is applied,
// so an action on its way keeps the set it came from.
struct ActionSet {
  std::vector<PadAction> actions;
  std::string preset;
};

struct FiredAction {
  std::shared_ptr<const ActionSet> set;
  std::uint32_t index = 0;  // into set->actions
  bool lit = false;         // the pad's lit state after what fired it
};

// Where fired actions go; fire never waits, allocates or takes a lock, and is called by one
// thread at a time (under the pad engine's lock). False when the action was dropped.
class ActionQueue {
 public:
  virtual ~ActionQueue() = default;
  virtual bool fire(const FiredAction& action) noexcept = 0;
};

// `text` with $row, $col and $lit (1 or 0) replaced by the pad's values.
std::string substitute_pad_values(std::string_view text, PadCell pad, bool lit);

}  // namespace gridlume
