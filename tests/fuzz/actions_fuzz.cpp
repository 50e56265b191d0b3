// libFuzzer target: one entry of a preset's actions list. The reader never crashes, and every
// entry it accepts writes and reads back to an equal entry whose texts take the pad's values.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "actions/fired_action.h"
#include "presets/pad_action_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const nlohmann::json entry = nlohmann::json::parse(text, nullptr, false);
  if (entry.is_discarded()) return 0;
  const auto read = gridlume::action_from_json(entry);
  if (!read) return 0;
  const auto again = gridlume::action_from_json(
      nlohmann::json::parse(gridlume::action_to_json(read.value()).dump()));
  if (!again || !(again.value() == read.value())) std::abort();
  if (const auto* http = std::get_if<gridlume::HttpAction>(&read.value().what)) {
    const std::string url = gridlume::substitute_pad_values(http->url, read.value().pad, true);
    if (!url.starts_with("http")) std::abort();
  }
  return 0;
}
