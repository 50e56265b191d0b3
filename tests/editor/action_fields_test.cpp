// The ACTIONS editor's text fields: every kind shows as fields and reads back the same, and
// what cannot be an action says why.
#include <gtest/gtest.h>

#include "editor/action_fields.h"

namespace gridlume {
namespace {

// Fields of one kind, set by `set`.
template <class Set>
ActionFields made(ActionTrigger on, ActionKind kind, Set&& set) {
  // Starts from default fields, so a case needs to set just those its kind uses.
  ActionFields fields;
  fields.on = on;
  fields.kind = kind;
  set(fields);
  return fields;
}

// Both directions are checked against the same pair, so a quoting rule changed in fields_of has to
// be matched in action_of. The pad is not part of the fields and goes to action_of apart.
TEST(ActionFields, EveryKindReadsBackAsShown) {
  const PadCell pad{2, 5};
  // The Run case holds the awkward arguments: a text with spaces, quotes and a backslash is quoted
  // with both characters escaped, and an empty last argument shows as a pair of quotes, or it
  // would vanish on reading back.
  const std::pair<PadAction, ActionFields> cases[] = {
      {{pad, ActionTrigger::Press, RunAction{{"sh", "-c", "echo \"hi\" \\ $row", ""}}},
       made(ActionTrigger::Press, ActionKind::Run,
            [](ActionFields& f) { f.command = R"(sh -c "echo \"hi\" \\ $row" "")"; })},
      {{pad, ActionTrigger::Lit,
        OscAction{"127.0.0.1:9000",
                  "/go",
                  {std::int32_t{3}, 0.5f, 2.0f, std::string("$col"), std::string("12"),
                   std::string("two words")}}},
       made(ActionTrigger::Lit, ActionKind::Osc,
            [](ActionFields& f) {
              f.to = "127.0.0.1:9000";
              f.path = "/go";
              // Types have to survive as text: 3 is an integer, 2.0 keeps its decimal so that it
              // does not come back as one, $col needs no quotes, and the string 12 gets them to
              // stay apart from the number.
              f.arguments = R"(3 0.5 2.0 $col "12" "two words")";
            })},
      {{pad, ActionTrigger::Release, MidiAction{{176, 20, 127}}},
       made(ActionTrigger::Release, ActionKind::Midi,
            [](ActionFields& f) { f.bytes = "176 20 127"; })},
      {{pad, ActionTrigger::Dark, HttpAction{"PUT", "http://h/x?r=$row", "lit=$lit"}},
       made(ActionTrigger::Dark, ActionKind::Http,
            [](ActionFields& f) {
              f.method = "PUT";
              f.url = "http://h/x?r=$row";
              f.body = "lit=$lit";
            })},
      {{pad, ActionTrigger::Press, KeysAction{"ctrl+shift+m"}},
       made(ActionTrigger::Press, ActionKind::Keys,
            [](ActionFields& f) { f.keys = "ctrl+shift+m"; })},
  };
  for (const auto& [action, fields] : cases) {
    EXPECT_EQ(fields_of(action), fields);
    const auto read = action_of(fields, pad);
    // Stops at a failed read, since value() below needs a result.
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read.value(), action);
  }
}

TEST(ActionFields, WhatIsNoActionSaysWhy) {
  const auto press = ActionTrigger::Press;
  // There are two kinds of error here: text that cannot be split or read, as 176 twenty 127, and
  // text that reads well but makes no valid action, as 176 20, two numbers that are no short
  // message.
  const std::pair<ActionFields, const char*> cases[] = {
      {made(press, ActionKind::Run, [](ActionFields&) {}),
       "run must be a list of strings, the program first"},
      {made(press, ActionKind::Run, [](ActionFields& f) { f.command = "echo \"open"; }),
       "a quote is not closed"},
      {made(press, ActionKind::Midi, [](ActionFields& f) { f.bytes = "176 twenty 127"; }),
       "midi bytes are numbers, e.g. 176 20 127"},
      {made(press, ActionKind::Midi, [](ActionFields& f) { f.bytes = "176 20"; }),
       "midi must be a short message, e.g. [176, 20, 127]"},
      {made(press, ActionKind::Keys, [](ActionFields& f) { f.keys = "ctrl+banana"; }),
       "keys: unknown key 'banana'"},
      {made(press, ActionKind::Osc,
            [](ActionFields& f) {
              f.to = "127.0.0.1:9000";
              f.path = "go";
            }),
       "osc path must start with /"},
      {made(press, ActionKind::Http,
            [](ActionFields& f) {
              f.method = "GET";
              f.url = "ftp://x";
            }),
       "http url must start with http:// or https://"},
  };
  for (const auto& [given, why] : cases) {
    const auto read = action_of(given, {0, 0});
    ASSERT_FALSE(read) << why;
    EXPECT_EQ(read.error(), why);
  }
}

}  // namespace
}  // namespace gridlume
