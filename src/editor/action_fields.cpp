/*
 * Turns a pad's action into editable text and back. Going out, lists become words joined by
 * spaces, quoted where splitting would change them; coming back, split_words undoes this, and the
 * words go into a JSON entry shaped like the preset file's, which action_from_json judges. The
 * splitting, quoting and number rules depend on each other: changing one alone would break the
 * round trip.
 */
#include "editor/action_fields.h"

#include <charconv>
#include <limits>
#include <vector>

#include "base/overloaded.h"
#include "presets/pad_action_json.h"

namespace gridlume {

namespace {

// The flag outlives the quotes themselves: OSC arguments and MIDI bytes need it to tell a quoted
// "3" from a bare 3.
struct Word {
  std::string text;
  bool quoted = false;
};

// Words separated by spaces; "…" keeps spaces in a word, \" and \\ inside it stand for " and \.
Result<std::vector<Word>> split_words(std::string_view text) {
  std::vector<Word> words;
  std::size_t at = 0;
  while (true) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at == text.size()) return words;
    Word word;
    if (text[at] == '"') {
      word.quoted = true;
      // Starts past the opening quote. An empty pair of quotes still makes a word, which is how an
      // empty argument is entered.
      for (++at;; ++at) {
        if (at == text.size()) return fail("a quote is not closed");
        if (text[at] == '"') break;
        if (text[at] == '\\' && at + 1 < text.size() &&
            (text[at + 1] == '"' || text[at + 1] == '\\'))
          ++at;
        word.text += text[at];
      }
      // Steps over the closing quote, which ends the word even with no space after it: "a"b gives
      // the two words a and b.
      ++at;
    } else {
      while (at < text.size() && text[at] != ' ' && text[at] != '\t') word.text += text[at++];
    }
    words.push_back(std::move(word));
  }
}

void append_word(std::string& words, const std::string& word) {
  if (!words.empty()) words += ' ';
  words += word;
}

// Must quote whatever split_words would cut, unescape or lose. An empty word is quoted because it
// would otherwise vanish; say "hi" becomes "say \"hi\"".
std::string quoted_if_needed(const std::string& word, bool always = false) {
  if (!always && !word.empty() && word.find_first_of(" \t\"\\") == std::string::npos &&
      word[0] != '"')
    return word;
  std::string result = "\"";
  for (const char c : word) {
    if (c == '"' || c == '\\') result += '\\';
    result += c;
  }
  return result + "\"";
}

// True only when the whole text is one number in Number's range: for an int, 12 passes, while 12a,
// 1.5 and an empty text do not. After false, number holds nothing usable.
template <class Number>
bool parses_as(const std::string& text, Number& number) {
  const char* end = text.data() + text.size();
  const auto [stopped, error] = std::from_chars(text.data(), end, number);
  return error == std::errc() && stopped == end;
}

// An OSC argument written back: a number as the shortest text that reads back the same, a
// text in quotes when it would otherwise read as a number or split.
std::string osc_argument_text(const OscArgument& argument) {
  if (const auto* integer = std::get_if<std::int32_t>(&argument)) return std::to_string(*integer);
  if (const auto* number = std::get_if<float>(&argument)) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, *number);
    // to_chars writes no terminating zero, so its end pointer sets the length. 3 comes out as "3"
    // and gains ".0" below; 1e+10, inf and nan hold an e or n and stay as they are.
    std::string result(text, written.ptr);
    // A float that looks like an integer keeps a point, so it reads back as a float.
    if (result.find_first_of(".en") == std::string::npos) result += ".0";
    return result;
  }
  const std::string& text = std::get<std::string>(argument);
  double ignored;
  return quoted_if_needed(text, parses_as(text, ignored));
}

nlohmann::json osc_arguments(const std::vector<Word>& words) {
  nlohmann::json arguments = nlohmann::json::array();
  for (const Word& word : words) {
    std::int64_t integer;
    double number;
    // Integers are tried first, since 3 would also parse as a double. A whole number too large for
    // 64 bits falls through to the double.
    if (!word.quoted && parses_as(word.text, integer)) {
      arguments.push_back(integer);
    } else if (!word.quoted && parses_as(word.text, number)) {
      arguments.push_back(number);
    } else {
      arguments.push_back(word.text);
    }
  }
  return arguments;
}

}  // namespace

ActionFields fields_of(const PadAction& action) {
  ActionFields fields;
  fields.on = action.on;
  std::visit(Overloaded{
                 [&](const RunAction& run) {
                   fields.kind = ActionKind::Run;
                   for (const std::string& argument : run.arguments)
                     append_word(fields.command, quoted_if_needed(argument));
                 },
                 [&](const OscAction& osc) {
                   fields.kind = ActionKind::Osc;
                   fields.to = osc.to;
                   fields.path = osc.path;
                   for (const OscArgument& argument : osc.arguments)
                     append_word(fields.arguments, osc_argument_text(argument));
                 },
                 [&](const MidiAction& midi) {
                   fields.kind = ActionKind::Midi;
                   for (const std::uint8_t byte : midi.bytes)
                     append_word(fields.bytes, std::to_string(byte));
                 },
                 [&](const HttpAction& http) {
                   fields.kind = ActionKind::Http;
                   fields.method = http.method;
                   fields.url = http.url;
                   fields.body = http.body;
                 },
                 [&](const KeysAction& keys) {
                   fields.kind = ActionKind::Keys;
                   fields.keys = keys.keys;
                 },
             },
             action.what);
  return fields;
}

Result<PadAction> action_of(const ActionFields& fields, PadCell pad) {
  // Built as the preset file has it, and read by the file's own reader: the same rules.
  nlohmann::json entry = {{"pad", {pad.row, pad.col}},
                          {"on", ACTION_TRIGGER_NAMES[static_cast<std::size_t>(fields.on)]}};
  // Only the chosen kind's fields are read, so text typed for another kind neither matters nor is
  // lost.
  switch (fields.kind) {
    case ActionKind::Run: {
      const auto words = split_words(fields.command);
      if (!words) return fail(words.error());
      nlohmann::json arguments = nlohmann::json::array();
      for (const Word& word : words.value()) arguments.push_back(word.text);
      entry["run"] = arguments;
      break;
    }
    case ActionKind::Osc: {
      const auto words = split_words(fields.arguments);
      if (!words) return fail(words.error());
      entry["osc"] = {
          {"to", fields.to}, {"path", fields.path}, {"args", osc_arguments(words.value())}};
      break;
    }
    case ActionKind::Midi: {
      const auto words = split_words(fields.bytes);
      if (!words) return fail(words.error());
      nlohmann::json bytes = nlohmann::json::array();
      for (const Word& word : words.value()) {
        int byte;
        // Only the form is checked here: 300 goes on to the reader as a number, while 0x10 and a
        // quoted "176" stop here.
        if (word.quoted || !parses_as(word.text, byte))
          return fail("midi bytes are numbers, e.g. 176 20 127");
        bytes.push_back(byte);
      }
      entry["midi"] = bytes;
      break;
    }
    case ActionKind::Http:
      entry["http"] = {{"method", fields.method}, {"url", fields.url}, {"body", fields.body}};
      break;
    case ActionKind::Keys:
      entry["keys"] = fields.keys;
      break;
  }
  return action_from_json(entry);
}

}  // namespace gridlume
