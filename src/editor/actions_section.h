// The ACTIONS section: how many actions the selected pads have, and the editor it opens, a
// dialog over the window that adds, removes, reorders and tries the entries. The pads being
// edited and the entries as typed are kept while the dialog is open; every valid change goes
// to the live grid at once (a preset keeps it when saved).
#pragma once

#include <string>
#include <vector>

#include "editor/action_fields.h"
#include "editor/section_frame.h"

namespace gridlume {

class ActionsSection {
 public:
  void draw(SectionFrame& frame, float width);
  // The dialog is open: the window's own keys (copy, paste, delete) wait.
  bool editing() const { return open_; }

 private:
  void open(SectionFrame& frame, const std::vector<PadAction>& reference_actions);
  void dialog(SectionFrame& frame);
  // One entry's fields; whether one changed.
  bool entry_fields(SectionFrame& frame, std::size_t index);
  // The valid entries to every pad being edited; says what is wrong with the others.
  void apply(SectionFrame& frame);

  bool open_ = false;
  bool opening_ = false;
  std::vector<PadCell> cells_;
  std::vector<ActionFields> drafts_;
  std::vector<std::string> problems_;  // per entry, "" when valid
  // The last action failure when the dialog opened: a later one is shown in it.
  std::string failure_before_;
};

}  // namespace gridlume
