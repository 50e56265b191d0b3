// libFuzzer target: the preset reader never crashes, accepts only valid UTF-8 names, and every
// list it accepts writes and reads back to an equal list.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.h"
#include "presets/preset_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = gridlume::presets_from_json(text);
  if (!read) return 0;
  for (const gridlume::Preset& preset : read.value())
    if (!gridlume::is_valid_utf8(preset.name)) std::abort();
  const auto again = gridlume::presets_from_json(gridlume::presets_to_json(read.value()));
  if (!again || again.value() != read.value()) std::abort();
  return 0;
}
