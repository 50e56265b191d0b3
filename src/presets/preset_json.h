// The preset list file (a compact JSON array) and the last-preset file (the name's bytes).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "presets/preset.h"

namespace gridlume {

// Compact JSON, members in the order name, grid, modes, and actions when a preset has any;
// cannot fail.
std::string presets_to_json(std::span<const Preset> presets);

// Strict reading, all or nothing: either every preset of the text or an error. Only an
// `actions` entry that is not a valid action is skipped, with one line in `problems` naming
// the preset and the entry.
Result<std::vector<Preset>> presets_from_json(std::string_view text,
                                              std::vector<std::string>& problems);
Result<std::vector<Preset>> presets_from_json(std::string_view text);

// The last-preset file's contents: valid UTF-8, trimmed of Unicode white space, not blank.
std::optional<std::string> last_preset_from_text(std::string_view bytes);

}  // namespace gridlume
