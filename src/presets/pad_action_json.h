// The `actions` list of a preset in JSON:
//   {"pad": [ROW, COL], "on": "press"|"release"|"lit"|"dark", and exactly one of
//    "run": [PROGRAM, ARG...] | "osc": {"to": "HOST:PORT", "path": "/...", "args": [...]} |
//    "midi": [STATUS, DATA...] | "http": {"method": "POST", "url": "http://...", "body": "..."} |
//    "keys": "ctrl+shift+m"}
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "presets/pad_action.h"

namespace gridlume {

// One entry, or why it cannot be one.
Result<PadAction> action_from_json(const nlohmann::json& entry);
nlohmann::ordered_json action_to_json(const PadAction& action);

}  // namespace gridlume
