// Reading is strict per entry: an entry that is not exactly one valid action is refused whole,
// with the reason, and the caller skips it.
#include "presets/pad_action_json.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "base/osc_endpoint.h"
#include "base/overloaded.h"
#include "presets/key_combination.h"

namespace gridlume {

namespace {

using json = nlohmann::json;

// The table is read in both directions: action_from_json looks a trigger up by its name,
// action_to_json by its value. A trigger without a row here is refused on reading and written
// without an "on" member, and an entry like that is refused when it is read back.
constexpr std::array<std::pair<std::string_view, ActionTrigger>, 4> TRIGGERS = {{
    {"press", ActionTrigger::Press},
    {"release", ActionTrigger::Release},
    {"lit", ActionTrigger::Lit},
    {"dark", ActionTrigger::Dark},
}};
// The member names accepted as an action's kind. action_from_json reads a kind that has no branch
// of its own as keys, so a name added here needs its branch as well.
constexpr std::array<std::string_view, 5> KINDS = {"run", "osc", "midi", "http", "keys"};

Result<RunAction> run_from_json(const json& value) {
  if (!value.is_array() || value.empty())
    return fail("run must be a list of strings, the program first");
  RunAction run;
  for (const json& argument : value) {
    if (!argument.is_string()) return fail("run must be a list of strings, the program first");
    run.arguments.push_back(argument.get<std::string>());
  }
  // The empty list was refused above, so front() has an element. Later arguments may be empty:
  // ["a", ""] passes and keeps its second string, ["", "a"] is refused.
  if (run.arguments.front().empty()) return fail("run names no program");
  return run;
}

Result<OscAction> osc_from_json(const json& value) {
  if (!value.is_object()) return fail("osc must be an object with to, path and args");
  OscAction osc;
  for (const auto& [key, member] : value.items()) {
    if (key == "to" && member.is_string()) {
      osc.to = member.get<std::string>();
    } else if (key == "path" && member.is_string()) {
      osc.path = member.get<std::string>();
    } else if (key == "args" && member.is_array()) {
      for (const json& argument : member) {
        if (argument.is_number_integer()) {
          const bool fits =
              argument.is_number_unsigned()
                  ? argument.get<std::uint64_t>() <=
                        std::uint64_t(std::numeric_limits<std::int32_t>::max())
                  : argument.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                        argument.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
          if (!fits) return fail("osc argument out of the int32 range");
          osc.arguments.emplace_back(static_cast<std::int32_t>(argument.get<std::int64_t>()));
        } else if (argument.is_number_float()) {
          const auto number = static_cast<float>(argument.get<double>());
          if (!std::isfinite(number)) return fail("osc argument out of the float range");
          osc.arguments.emplace_back(number);
        } else if (argument.is_string()) {
          osc.arguments.emplace_back(argument.get<std::string>());
        } else {
          return fail("osc arguments are numbers or strings");
        }
      }
    } else {
      return fail("osc takes to (a string), path (a string) and args (a list), not '" + key + "'");
    }
  }
  if (osc.to.empty()) return fail("osc has no to (HOST:PORT)");
  if (const auto destination = parse_osc_destination(osc.to); !destination)
    return fail("osc to: " + destination.error());
  if (!osc.path.starts_with('/')) return fail("osc path must start with /");
  return osc;
}

// One short message: a status byte 80-EF and its one or two data bytes.
Result<MidiAction> midi_from_json(const json& value) {
  const std::string wanted = "midi must be a short message, e.g. [176, 20, 127]";
  if (!value.is_array()) return fail(wanted);
  MidiAction midi;
  for (const json& byte : value) {
    // The range is tested before the cast to a byte, which would turn 300 into 44. An unsigned
    // value too large for int64 reads as negative and is refused too.
    if (!byte.is_number_integer() || byte.get<std::int64_t>() < 0 || byte.get<std::int64_t>() > 255)
      return fail(wanted);
    midi.bytes.push_back(static_cast<std::uint8_t>(byte.get<std::int64_t>()));
  }
  // The emptiness test has to come first, as the others read bytes[0].
  if (midi.bytes.empty() || midi.bytes[0] < 0x80 || midi.bytes[0] >= 0xF0) return fail(wanted);
  // The high four bits give the message type. Program change (0xC) and channel pressure (0xD)
  // carry one data byte, the other types two: 176 is 0xB0, so three bytes in all, while [192, 5]
  // is complete with two.
  const std::size_t length = (midi.bytes[0] >> 4) == 0xC || (midi.bytes[0] >> 4) == 0xD ? 2 : 3;
  if (midi.bytes.size() != length) return fail(wanted);
  // MIDI data bytes have their top bit clear; a set bit marks a status byte.
  for (std::size_t at = 1; at < length; ++at)
    if (midi.bytes[at] > 0x7F) return fail(wanted);
  return midi;
}

Result<HttpAction> http_from_json(const json& value) {
  if (!value.is_object()) return fail("http must be an object with method, url and body");
  HttpAction http{"GET", {}, {}};
  for (const auto& [key, member] : value.items()) {
    if (!member.is_string() || (key != "method" && key != "url" && key != "body"))
      return fail("http takes method, url and body, each a string, not '" + key + "'");
    (key == "method" ? http.method
     : key == "url"  ? http.url
                     : http.body) = member.get<std::string>();
  }
  if (http.method.empty() ||
      http.method.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos)
    return fail("http method must be a word in capitals, such as POST");
  if (!http.url.starts_with("http://") && !http.url.starts_with("https://"))
    return fail("http url must start with http:// or https://");
  // A line break would end the request line and start a header of the URL's choosing.
  if (std::any_of(http.url.begin(), http.url.end(),
                  [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
    return fail("http url must not hold line breaks or other control characters");
  return http;
}

Result<KeysAction> keys_from_json(const json& value) {
  if (!value.is_string() || value.get<std::string>().empty())
    return fail("keys must be a key combination, such as \"ctrl+shift+m\"");
  // The parsed combination serves as a check and is then dropped. The text is stored as written,
  // so action_to_json gives back the same spelling.
  if (const auto parsed = parse_key_combination(value.get<std::string>()); !parsed)
    return fail(parsed.error());
  return KeysAction{value.get<std::string>()};
}

// Joins the pad and trigger already read with the result of one of the readers above, passing that
// reader's reason on unchanged if it failed.
template <class Action>
Result<PadAction> with(PadAction action, Result<Action> what) {
  if (!what) return fail(what.error());
  action.what = std::move(what).value();
  return action;
}

}  // namespace

// One pass collects pad, on and the kind in any order; the kind's value is read after all three
// are known to be present. A missing pad is therefore reported before a mistake inside the kind.
Result<PadAction> action_from_json(const json& entry) {
  if (!entry.is_object()) return fail("not an object");
  PadAction action;
  const json* kind = nullptr;
  std::string_view kind_name;
  bool has_pad = false, has_on = false;
  for (const auto& [key, member] : entry.items()) {
    if (key == "pad") {
      if (!member.is_array() || member.size() != 2 || !member[0].is_number_integer() ||
          !member[1].is_number_integer())
        return fail("pad must be [row, column]");
      const auto row = member[0].get<std::int64_t>(), col = member[1].get<std::int64_t>();
      if (row < 0 || row >= GRID_SIZE || col < 0 || col >= GRID_SIZE)
        return fail("pad must be [row, column], each 0-7");
      action.pad = {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col)};
      has_pad = true;
    } else if (key == "on") {
      // A value that is not a string becomes an empty name, which matches no row of TRIGGERS and
      // gets the same refusal as an unknown word.
      const std::string name = member.is_string() ? member.get<std::string>() : std::string();
      const auto trigger = std::find_if(TRIGGERS.begin(), TRIGGERS.end(),
                                        [&](const auto& known) { return name == known.first; });
      if (trigger == TRIGGERS.end()) return fail("on must be press, release, lit or dark");
      action.on = trigger->second;
      has_on = true;
    } else if (std::find(KINDS.begin(), KINDS.end(), key) != KINDS.end()) {
      if (kind) return fail("more than one kind");
      kind = &member;
      // The view is taken from KINDS, whose literals last as long as the program, so it does not
      // depend on the loop's key after the loop ends.
      kind_name = std::find(KINDS.begin(), KINDS.end(), key)[0];
    } else {
      return fail("unknown kind '" + key + "'");
    }
  }
  if (!has_pad) return fail("no pad");
  if (!has_on) return fail("no on");
  if (!kind) return fail("no kind (run, osc, midi, http or keys)");
  if (kind_name == "run") return with(action, run_from_json(*kind));
  if (kind_name == "osc") return with(action, osc_from_json(*kind));
  if (kind_name == "midi") return with(action, midi_from_json(*kind));
  if (kind_name == "http") return with(action, http_from_json(*kind));
  return with(action, keys_from_json(*kind));
}

nlohmann::ordered_json action_to_json(const PadAction& action) {
  using ordered = nlohmann::ordered_json;
  ordered entry;
  entry["pad"] = {action.pad.row, action.pad.col};
  for (const auto& [name, trigger] : TRIGGERS)
    if (trigger == action.on) entry["on"] = name;
  std::visit(
      Overloaded{
          [&](const RunAction& run) { entry["run"] = run.arguments; },
          [&](const OscAction& osc) {
            ordered arguments = ordered::array();
            for (const OscArgument& argument : osc.arguments)
              std::visit([&](const auto& value) { arguments.push_back(value); }, argument);
            entry["osc"] = {{"to", osc.to}, {"path", osc.path}, {"args", arguments}};
          },
          [&](const MidiAction& midi) { entry["midi"] = midi.bytes; },
          [&](const HttpAction& http) {
            entry["http"] = {{"method", http.method}, {"url", http.url}, {"body", http.body}};
          },
          [&](const KeysAction& keys) { entry["keys"] = keys.keys; },
      },
      action.what);
  return entry;
}

}  // namespace gridlume
