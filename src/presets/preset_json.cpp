// Writing the preset list by hand (the bytes are fixed) and reading it with a SAX handler that
// enforces the accepted forms while it parses, without building a document first.
#include "presets/preset_json.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "presets/pad_action_json.h"

namespace gridlume {

namespace {

// Escapes the quote, the backslash and the control bytes below 0x20, the ones JSON forbids bare in
// a string; every other byte, multi-byte UTF-8 included, is copied unchanged.
void append_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out.push_back(HEX[c >> 4]);
          out.push_back(HEX[c & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

// Writes the rows in whatever shape they have, without padding or trimming: no rows give [], and
// an empty row gives [] inside the outer brackets. `append` writes one entry and must leave the
// commas to this function.
template <class Item, class AppendItem>
void append_rows(std::string& out, const std::vector<std::vector<Item>>& rows, AppendItem append) {
  out.push_back('[');
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r) out.push_back(',');
    out.push_back('[');
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (c) out.push_back(',');
      append(out, rows[r][c]);
    }
    out.push_back(']');
  }
  out.push_back(']');
}

void append_color(std::string& out, PadColor color) {
  out.push_back('[');
  out += std::to_string(color.r);
  out.push_back(',');
  out += std::to_string(color.g);
  out.push_back(',');
  out += std::to_string(color.b);
  out.push_back(']');
}

// A radio pad needs its group, so it becomes an object such as {"Radio":3}; the other kinds are a
// bare string. The names written here have to be ones unit_mode_kind accepts, or the saved list is
// refused as a whole when it is next read.
void append_mode(std::string& out, PadMode mode) {
  if (mode.kind == PadMode::Kind::Radio) {
    out += "{\"Radio\":" + std::to_string(mode.group) + "}";
  } else {
    append_string(out, mode_name(mode.kind));
  }
}

// A moving light carries a rate and becomes a one-member object of kind and rate; the others are a
// bare string. light_from_json reads these same two shapes, so a new kind has to be added in both
// places.
void append_light(std::string& out, PadLight light) {
  if (light.moves()) {
    out += "{\"" + std::string(light_name(light.kind)) + "\":\"" +
           std::string(rate_name(light.rate)) + "\"}";
  } else {
    append_string(out, light_name(light.kind));
  }
}

// Shared by the writer, to leave `lights` out, and by read_lights, to clear it. Both sides treat
// all Solid as no lights, so a preset compares equal to itself after a save and a load. Empty
// lights give false.
bool any_moving_or_remote(const std::vector<std::vector<PadLight>>& lights) {
  for (const auto& row : lights)
    for (const PadLight light : row)
      if (light != PadLight::solid()) return true;
  return false;
}

// Knows only the modes without a group. Radio gives nullopt on purpose, so the bare string "Radio"
// is refused as a mode; key() lets it through by a test of its own.
std::optional<PadMode::Kind> unit_mode_kind(std::string_view name) {
  if (name == "Static") return PadMode::Kind::Static;
  if (name == "Momentary") return PadMode::Kind::Momentary;
  if (name == "Toggle") return PadMode::Kind::Toggle;
  return std::nullopt;
}

// push() refuses the container that would make this many, so at most 127 are open at once.
constexpr std::size_t MAX_NESTING = 128;

// Builds the preset list straight from parser events. Each open container is a frame; what a
// value may be is decided by the innermost frame (and, in objects, the member's key).
class PresetListReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Finished presets in file order; one is added only when its object or array closes. If the
  // parse is refused midway, the ones before the fault are still in here, so use it only after
  // sax_parse returned true.
  std::vector<Preset> presets;

  // Null is a value in two places: anywhere inside an ignored member, and as the value in the
  // object form of a mode, as in {"Toggle":null}.
  bool null() override {
    if (expected() == Expect::AnyValue) return value_done();
    if (expected() != Expect::UnitModeValue) return false;
    // The dereference holds because key() refused any key that is neither Radio nor a unit mode,
    // and expected() sends Radio to RadioGroup instead.
    current_.modes.back().push_back({*unit_mode_kind(frames_.back().key), 0});
    return value_done();
  }
  bool boolean(bool) override { return expected() == Expect::AnyValue && value_done(); }
  bool number_integer(number_integer_t value) override { return integer(value); }
  // The parser reports non-negative integers here and negative ones to number_integer. Anything
  // above 255 is passed on as 256, which fits the signed type and is still refused where a byte is
  // wanted: a channel of 300 fails, while 300 in an ignored member is accepted.
  bool number_unsigned(number_unsigned_t value) override {
    return integer(value > 255 ? std::int64_t{256} : static_cast<std::int64_t>(value));
  }
  // A channel or radio group written as 1.0 or 1e2 arrives here and is refused, even though its
  // value is whole.
  bool number_float(number_float_t, const string_t&) override {
    return expected() == Expect::AnyValue && value_done();
  }
  bool string(string_t& value) override {
    switch (expected()) {
      case Expect::AnyValue:
        return value_done();
      case Expect::Name:
        current_.name = std::move(value);
        return value_done();
      case Expect::Mode: {
        const auto kind = unit_mode_kind(value);
        if (!kind) return false;
        current_.modes.back().push_back({*kind, 0});
        return value_done();
      }
      default:
        return false;
    }
  }
  bool binary(binary_t&) override { return false; }

  // A preset or a mode may be an object, and ignored members may hold objects; elsewhere, the top
  // level included, an object ends the parse.
  bool start_object(std::size_t) override {
    switch (expected()) {
      case Expect::Preset:
        // Starts from a blank preset: end_object and end_array move current_ away, which leaves
        // its contents unspecified, and a preset without modes must not inherit any from the one
        // before.
        current_ = {};
        return push(Frame::PresetObject);
      case Expect::Mode:
        return push(Frame::ModeObject);
      case Expect::AnyValue:
        return push(Frame::Skip);
      default:
        return false;
    }
  }
  bool key(string_t& name) override {
    Level& level = frames_.back();
    if (level.frame == Frame::PresetObject) {
      // Each known member has a bit in `seen`; others get 0, so they never clash and may be
      // repeated. After name and grid `seen` is 3, and a second grid (2) is then refused.
      const unsigned bit = name == "name" ? 1u : name == "grid" ? 2u : name == "modes" ? 4u : 0u;
      if (bit & level.seen) return false;  // a member given twice
      level.seen |= bit;
    } else if (level.frame == Frame::ModeObject) {
      // `count` rises only when a value is complete, so a count above 0 at a key means a second
      // member.
      if (level.count > 0) return false;  // exactly one member
      if (name != "Radio" && !unit_mode_kind(name)) return false;
    }
    level.key = std::move(name);
    return true;
  }
  bool end_object() override {
    const Level& level = frames_.back();
    if (level.frame == Frame::PresetObject) {
      // Bits 1 and 2 are name and grid; modes, bit 4, may be absent.
      if ((level.seen & 3u) != 3u) return false;  // name and grid are required
      presets.push_back(std::move(current_));
    } else if (level.frame == Frame::ModeObject && level.count != 1) {
      return false;
    }
    // The frame goes before value_done(), so that the finished object is counted in its parent and
    // not in itself.
    frames_.pop_back();
    return value_done();
  }

  // Opening a row adds an empty row to current_ first, because the colours and modes that follow
  // are appended to the last row. An empty row in the file therefore stays as an empty row.
  bool start_array(std::size_t) override {
    switch (expected()) {
      case Expect::TopLevel:
        return push(Frame::PresetList);
      case Expect::Preset:
        current_ = {};
        return push(Frame::PresetArray);
      case Expect::Grid:
        return push(Frame::Grid);
      case Expect::GridRow:
        current_.grid.emplace_back();
        return push(Frame::GridRow);
      case Expect::Color:
        return push(Frame::Color);
      case Expect::Modes:
        return push(Frame::Modes);
      case Expect::ModesRow:
        current_.modes.emplace_back();
        return push(Frame::ModesRow);
      case Expect::AnyValue:
        return push(Frame::Skip);
      default:
        return false;
    }
  }
  bool end_array() override {
    const Level& level = frames_.back();
    if (level.frame == Frame::Color) {
      // Two channels or fewer are caught here; a fourth was already refused, since expected()
      // gives Nothing after three.
      if (level.count != 3) return false;
      current_.grid.back().push_back({channels_[0], channels_[1], channels_[2]});
    } else if (level.frame == Frame::PresetArray) {
      // The array form is name, grid and optionally modes, by position, so it needs at least two
      // values.
      if (level.count < 2) return false;
      presets.push_back(std::move(current_));
    }
    frames_.pop_back();
    return value_done();
  }

  // Returning false makes sax_parse report failure without throwing. The parser's message is
  // dropped, so broken JSON and JSON of the wrong form give the caller the same error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // The kinds of container that can be open. Skip covers each array or object inside an ignored
  // member, at any depth.
  enum class Frame {
    PresetList,
    PresetObject,
    PresetArray,
    Grid,
    GridRow,
    Color,
    Modes,
    ModesRow,
    ModeObject,
    Skip
  };
  // What the next value must be. Nothing means that the container is full, and every handler
  // refuses it.
  enum class Expect {
    TopLevel,
    Preset,
    Name,
    Grid,
    GridRow,
    Color,
    Channel,
    Modes,
    ModesRow,
    Mode,
    RadioGroup,
    UnitModeValue,
    AnyValue,
    Nothing
  };

  struct Level {
    Frame frame;
    std::size_t count = 0;  // values completed in this container
    unsigned seen = 0;      // members of a preset object seen so far
    std::string key;        // the current member's key, in objects
  };

  // An unknown key accepts any value, so members added to the format do not make the list
  // unreadable here. `lights` and `actions` pass this way too and are read afterwards by
  // read_optional_members.
  Expect member_value(std::string_view key) const {
    if (key == "name") return Expect::Name;
    if (key == "grid") return Expect::Grid;
    if (key == "modes") return Expect::Modes;
    return Expect::AnyValue;
  }

  // Derives the expectation from the innermost frame on each call, so no separate state has to be
  // kept in step. In a preset array the count is the position: after a name and a grid it is 2,
  // which asks for modes.
  Expect expected() const {
    if (frames_.empty()) return Expect::TopLevel;
    const Level& level = frames_.back();
    switch (level.frame) {
      case Frame::PresetList:
        return Expect::Preset;
      case Frame::PresetObject:
        return member_value(level.key);
      case Frame::PresetArray: {
        constexpr Expect positions[] = {Expect::Name, Expect::Grid, Expect::Modes};
        return level.count < 3 ? positions[level.count] : Expect::Nothing;
      }
      case Frame::Grid:
        return Expect::GridRow;
      case Frame::GridRow:
        return Expect::Color;
      case Frame::Color:
        return level.count < 3 ? Expect::Channel : Expect::Nothing;
      case Frame::Modes:
        return Expect::ModesRow;
      case Frame::ModesRow:
        return Expect::Mode;
      case Frame::ModeObject:
        return level.key == "Radio" ? Expect::RadioGroup : Expect::UnitModeValue;
      case Frame::Skip:
        return Expect::AnyValue;
    }
    return Expect::Nothing;
  }

  // The ignored case comes before the range check, so -5 or 1000 is fine in an unknown member. For
  // the mode {"Radio":3}, 3 arrives as RadioGroup, a radio pad joins the last row, and
  // value_done() sets the object's count to the 1 that end_object() wants.
  bool integer(std::int64_t value) {
    const Expect expect = expected();
    if (expect == Expect::AnyValue) return value_done();
    if (value < 0 || value > 255) return false;
    const auto byte = static_cast<std::uint8_t>(value);
    if (expect == Expect::Channel) {
      channels_[frames_.back().count] = byte;
    } else if (expect == Expect::RadioGroup) {
      current_.modes.back().push_back(PadMode::radio(byte));
    } else {
      return false;
    }
    return value_done();
  }

  bool push(Frame frame) {
    if (frames_.size() + 1 >= MAX_NESTING) return false;
    frames_.push_back(Level{frame, 0, 0, {}});
    return true;
  }

  // Must run once for each completed value, containers included: the counts drive positions,
  // channel indexes and the one-member rule. With no frame open the top-level list itself has just
  // ended, and there is nothing to count.
  bool value_done() {
    if (!frames_.empty()) ++frames_.back().count;
    return true;
  }

  std::vector<Level> frames_;
  Preset current_;
  // Reused for every colour without clearing, as all three entries are overwritten before
  // end_array() reads them.
  std::array<std::uint8_t, 3> channels_{};
};

}  // namespace

std::string presets_to_json(std::span<const Preset> presets) {
  std::string out;
  // Only a size hint to save reallocations; a longer result still fits, as the string grows. The 2
  // is for the outer brackets, which are all that an empty list writes.
  out.reserve(presets.size() * 1600 + 2);
  out.push_back('[');
  for (std::size_t i = 0; i < presets.size(); ++i) {
    if (i) out.push_back(',');
    const Preset& preset = presets[i];
    out += "{\"name\":";
    append_string(out, preset.name);
    out += ",\"grid\":";
    append_rows(out, preset.grid, append_color);
    out += ",\"modes\":";
    append_rows(out, preset.modes, append_mode);
    if (any_moving_or_remote(preset.lights)) {
      out += ",\"lights\":";
      append_rows(out, preset.lights, append_light);
    }
    if (!preset.actions.empty()) {
      nlohmann::ordered_json actions = nlohmann::ordered_json::array();
      for (const PadAction& action : preset.actions) actions.push_back(action_to_json(action));
      out += ",\"actions\":";
      // Compact output; with `replace`, text in an action that is not valid UTF-8 gets replacement
      // characters, where the default handler would throw and lose the save.
      out += actions.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    out.push_back('}');
  }
  out.push_back(']');
  return out;
}

namespace {
// A preset's `actions`, entry by entry: an entry that is not a valid action is skipped, and
// said.
void read_actions(const nlohmann::json& actions, Preset& preset, const std::string& named,
                  std::vector<std::string>& problems) {
  if (!actions.is_array()) {
    problems.push_back(named + ": actions skipped: not a list");
    return;
  }
  for (std::size_t entry = 0; entry < actions.size(); ++entry) {
    // Counts the accepted actions, not the entries looked at, so skipped entries use up no room.
    // If the limit is reached on arriving at entry index 5 of 8, one line reports the remaining 3,
    // unexamined.
    if (preset.actions.size() == MAX_PRESET_ACTIONS) {
      problems.push_back(named + ": " + std::to_string(actions.size() - entry) +
                         " actions skipped: a preset holds at most " +
                         std::to_string(MAX_PRESET_ACTIONS));
      break;
    }
    Result<PadAction> action = action_from_json(actions[entry]);
    if (action) {
      preset.actions.push_back(std::move(action).value());
    } else {
      problems.push_back(named + ": action " + std::to_string(entry + 1) +
                         " skipped: " + action.error());
    }
  }
}

// Gives nullopt for whatever is not a light and leaves the fallback to read_lights. A moving light
// without a known rate is no light either.
std::optional<PadLight> light_from_json(const nlohmann::json& entry) {
  if (entry.is_string()) {
    if (entry == "Solid") return PadLight::solid();
    if (entry == "Remote") return PadLight::remote();
    return std::nullopt;
  }
  // The size test has to come before begin() is used, since an empty object has no first member.
  if (!entry.is_object() || entry.size() != 1 || !entry.begin().value().is_string())
    return std::nullopt;
  const std::optional<LightRate> rate = rate_named(entry.begin().value().get<std::string>());
  if (!rate) return std::nullopt;
  if (entry.begin().key() == "Blink") return PadLight::blink(*rate);
  if (entry.begin().key() == "Pulse") return PadLight::pulse(*rate);
  return std::nullopt;
}

// A preset's `lights`, rows of entries as `modes` has them: an entry that is not a light is
// Solid, and said; the others load.
void read_lights(const nlohmann::json& lights, Preset& preset, const std::string& named,
                 std::vector<std::string>& problems) {
  const auto is_row = [](const nlohmann::json& row) { return row.is_array(); };
  // One entry that is not an array drops the whole member, not just that row; skipping a row would
  // shift the lights below it onto other pads.
  if (!lights.is_array() || !std::all_of(lights.begin(), lights.end(), is_row)) {
    problems.push_back(named + ": lights skipped: not a list of rows");
    return;
  }
  for (std::size_t row = 0; row < lights.size(); ++row) {
    std::vector<PadLight>& read = preset.lights.emplace_back();
    for (std::size_t col = 0; col < lights[row].size(); ++col) {
      const std::optional<PadLight> light = light_from_json(lights[row][col]);
      // Something is pushed even for an unknown entry, so that the later lights of the row keep
      // their columns.
      read.push_back(light.value_or(PadLight::solid()));
      if (!light)
        problems.push_back(named + ": the pad in row " + std::to_string(row + 1) + ", column " +
                           std::to_string(col + 1) + " has an unknown light (" +
                           printable(lights[row][col].dump(
                               -1, ' ', false, nlohmann::json::error_handler_t::replace)) +
                           "); it is Solid");
    }
  }
  // All Solid is no lights, as a preset is written.
  if (!any_moving_or_remote(preset.lights)) preset.lights.clear();
}

// The members a preset may carry beyond its name, grid and modes, read once the list as a
// whole was accepted.
void read_optional_members(std::string_view text, std::vector<Preset>& presets,
                           std::vector<std::string>& problems) {
  // A cheap text search spares lists without these members a second parse. A false hit, such as a
  // preset named "actions", costs only that parse, because the members are looked up properly
  // below.
  if (text.find("\"actions\"") == std::string_view::npos &&
      text.find("\"lights\"") == std::string_view::npos)
    return;
  // With exceptions off a failed parse gives a discarded value, which is_array() turns away. The
  // text has passed PresetListReader already, so its nesting is bounded here as well.
  const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  // Presets and list entries are matched by place alone, which works because the reader adds
  // exactly one preset for each top-level entry.
  if (!list.is_array() || list.size() != presets.size()) return;
  for (std::size_t place = 0; place < presets.size(); ++place) {
    const nlohmann::json& object = list[place];
    // A preset in array form has no place for lights or actions.
    if (!object.is_object()) continue;
    Preset& preset = presets[place];
    const std::string named = "preset '" + printable(preset.name) + "'";
    if (object.contains("lights")) read_lights(object["lights"], preset, named, problems);
    if (object.contains("actions")) read_actions(object["actions"], preset, named, problems);
  }
}
}  // namespace

// For callers that only need the list or whether it reads: skipped entries still count as success
// here, and the lines about them are dropped.
Result<std::vector<Preset>> presets_from_json(std::string_view text) {
  std::vector<std::string> problems;
  return presets_from_json(text, problems);
}

Result<std::vector<Preset>> presets_from_json(std::string_view text,
                                              std::vector<std::string>& problems) {
  // The parser would skip a byte-order mark; the format does not allow one.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark");
  // The parser takes a NUL for the end of the input; JSON has none outside escapes.
  if (text.find('\0') != std::string_view::npos) return fail("NUL byte");
  // The strict pass decides alone whether the text is accepted. The optional members are read only
  // after it, and trouble in them adds to `problems` without turning the result into an error.
  PresetListReader reader;
  bool accepted = false;
  try {
    accepted = nlohmann::json::sax_parse(text, &reader);
  } catch (const std::exception& error) {
    return fail(std::string(error.what()));
  }
  if (!accepted) return fail("not a valid preset list");
  read_optional_members(text, reader.presets, problems);
  // The explicit move is needed: a member of a local object is not moved from by itself on return,
  // so the whole list would be copied.
  return std::move(reader.presets);
}

// Text that is not UTF-8 and a blank name both count as no last preset. The trimmed name is a view
// into `bytes`, so it is copied into a string that can outlive the caller's buffer.
std::optional<std::string> last_preset_from_text(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  const std::string_view name = trim_unicode_whitespace(bytes);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

}  // namespace gridlume
