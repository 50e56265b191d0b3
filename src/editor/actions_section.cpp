// The ACTIONS section and its dialog.
#include "editor/actions_section.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

namespace gridlume {

namespace {

// Both the title and the popup's ImGui identifier: OpenPopup and BeginPopupModal must be given the
// same text at the same ID level to meet.
constexpr const char* DIALOG = "Pad actions";
constexpr float DIALOG_WIDTH = 620, ENTRIES_HEIGHT = 360, SMALL_FIELD = 96, KIND_FIELD = 80;
// The HTTP fields fall back to index 1 for a method not listed here, so POST has to stay second.
constexpr std::array<const char*, 5> HTTP_METHODS = {"GET", "POST", "PUT", "PATCH", "DELETE"};
const ImVec4 PROBLEM_COLOR{0.95f, 0.45f, 0.35f, 1};

// The actions of `cell`, in order.
std::vector<PadAction> actions_of(const std::vector<PadAction>& actions, PadCell cell) {
  std::vector<PadAction> found;
  for (const PadAction& action : actions)
    if (action.pad == cell) found.push_back(action);
  return found;
}

// Whether every pad in `cells` has the same actions as the first, apart from the pad.
bool actions_agree(const std::vector<PadAction>& actions, const std::vector<PadCell>& cells) {
  // Needs at least one cell, for front() and begin() + 1. A single cell agrees with itself, as
  // there is nothing left to compare.
  const std::vector<PadAction> first = actions_of(actions, cells.front());
  return std::all_of(cells.begin() + 1, cells.end(), [&](PadCell cell) {
    std::vector<PadAction> own = actions_of(actions, cell);
    // The pad is overwritten in a copy so that == compares only the rest. Order counts: the same
    // two actions the other way round do not agree.
    for (PadAction& action : own) action.pad = cells.front();
    return own == first;
  });
}

std::string action_count(std::size_t count) {
  if (count == 0) return "No actions";
  return std::to_string(count) + (count == 1 ? " action" : " actions");
}

// A combo box over `names`, noted as `name` and its open list's entries as `name` and the
// entry; whether the choice changed.
template <class Names>
bool choice(Layout& layout, const std::string& name, const Names& names, std::size_t& chosen,
            float width) {
  // chosen must already be a valid index, because the preview reads names[chosen] before the list
  // is opened. The "##" keeps the name out of sight while still giving the box its own ImGui
  // identifier.
  ImGui::SetNextItemWidth(width);
  bool changed = false;
  const std::string id = "##" + name;
  const bool open = ImGui::BeginCombo(id.c_str(), std::string(names[chosen]).c_str());
  layout.note_widget(name);
  if (open) {
    for (std::size_t index = 0; index < names.size(); ++index) {
      const std::string label(names[index]);
      // Picking the entry that is already chosen closes the list without counting as a change, so
      // it does not cause the actions to be applied again.
      if (ImGui::Selectable(label.c_str(), index == chosen) && index != chosen) {
        chosen = index;
        changed = true;
      }
      layout.note_widget(name + " " + label);
    }
    ImGui::EndCombo();
  }
  return changed;
}

}  // namespace

namespace {
// An entry whose every field is as a new one has it.
bool is_blank(const ActionFields& fields) {
  const ActionFields fresh;
  // The trigger and the kind are not compared: an entry for which only those were chosen still
  // counts as blank, and apply does not complain about it.
  return fields.command.empty() && fields.to.empty() && fields.path.empty() &&
         fields.arguments.empty() && fields.bytes.empty() && fields.url.empty() &&
         fields.body.empty() && fields.keys.empty() && fields.method == fresh.method;
}
}  // namespace

// Runs once per frame, dialog included. The first selected pad supplies the count shown and the
// entries the dialog starts from, even when the pads differ; the others keep their own actions
// until something is changed in the dialog.
void ActionsSection::draw(SectionFrame& frame, float width) {
  Layout& layout = frame.layout;
  layout.heading("ACTIONS");
  const std::vector<PadCell>& selection = frame.selection.cells();
  const std::vector<PadAction> actions = frame.state.pad_actions();
  std::vector<PadAction> reference;
  if (!selection.empty()) {
    reference = actions_of(actions, selection.front());
    const bool agree = actions_agree(actions, selection);
    layout.small_weak_text(agree ? action_count(reference.size()).c_str() : "They differ");
  } else {
    layout.small_weak_text("None selected");
  }
  layout.vertical_space(4);
  ImGui::BeginDisabled(selection.empty());
  if (ImGui::Button("Edit...", {width, 0})) open(frame, reference);
  layout.note_widget("actions edit");
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("What the selected pads do when pressed, released, lit or darkened");
  ImGui::EndDisabled();
  // Asked for once, in the frame of the click: repeating OpenPopup every frame would bring the
  // dialog back after Done. It must come before dialog(), which would otherwise find no popup and
  // clear open_.
  if (opening_) {
    ImGui::OpenPopup(DIALOG);
    opening_ = false;
  }
  dialog(frame);
}

void ActionsSection::open(SectionFrame& frame, const std::vector<PadAction>& reference_actions) {
  // Copied, so the dialog keeps editing these pads whatever happens to the selection. The button
  // is disabled for an empty selection, so cells_ has a front() for the code below to use.
  cells_ = frame.selection.cells();
  drafts_.clear();
  for (const PadAction& action : reference_actions) drafts_.push_back(fields_of(action));
  // problems_ runs parallel to drafts_: every add, swap and removal has to be made in both, as
  // both are read with the same index.
  problems_.assign(drafts_.size(), "");
  failure_before_ = frame.state.notices().last_action_failure();
  open_ = opening_ = true;
}

void ActionsSection::dialog(SectionFrame& frame) {
  Layout& layout = frame.layout;
  const auto px = [&](float points) { return layout.px(points); };
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, {0.5f, 0.5f});
  ImGui::SetNextWindowSize({px(DIALOG_WIDTH), 0});
  // EndPopup belongs only to a true result. On false the popup is closed, and clearing open_ here
  // gives the window its keys back however that happened.
  if (!ImGui::BeginPopupModal(
          DIALOG, nullptr,
          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings)) {
    open_ = false;
    return;
  }
  // Pads as the preset file names them, [row, column] from 0, as $row and $col are.
  const std::string title =
      cells_.size() == 1
          ? "Pad [" + std::to_string(cells_[0].row) + ", " + std::to_string(cells_[0].col) + "]"
          : pad_count(cells_.size()) + ", all given the same actions";
  ImGui::TextUnformatted(title.c_str());
  layout.small_weak_text(
      "$row, $col and $lit stand for the pad's row, column (from 0) and state (1 or 0).");
  layout.vertical_space(6);

  bool changed = false;
  ImGui::BeginChild("entries", {0, px(ENTRIES_HEIGHT)}, true);
  // The size is read anew on each pass because entry_fields may erase the entry it draws. After a
  // removal, the entry that moves into the gap is drawn from the next frame on.
  for (std::size_t index = 0; index < drafts_.size(); ++index) {
    // Entries share labels such as "Try" and "Remove"; without the index on the ID stack, ImGui
    // could not tell their buttons apart.
    ImGui::PushID(static_cast<int>(index));
    changed |= entry_fields(frame, index);
    ImGui::PopID();
  }
  if (drafts_.empty()) layout.small_weak_text("No actions yet.");
  ImGui::EndChild();
  layout.note_widget("action list");

  // What failed since the dialog opened ("Try", or a pad pressed meanwhile), here where it is
  // mended, not only in the status line behind the dialog.
  if (const std::string failure = frame.state.notices().last_action_failure();
      failure != failure_before_) {
    ImGui::PushStyleColor(ImGuiCol_Text, PROBLEM_COLOR);
    // Passed through "%s" so that a percent sign in the message is not taken as a format.
    ImGui::TextWrapped("%s", failure.c_str());
    ImGui::PopStyleColor();
    layout.note_widget("action failure");
  }

  if (ImGui::Button("Add action")) {
    drafts_.push_back({});
    problems_.push_back("");
    changed = true;
  }
  layout.note_widget("add action");
  // SameLine takes a position from the window's left: the cursor plus the width still available is
  // the right edge, and taking off the button's 80 points puts Done flush against it.
  ImGui::SameLine(ImGui::GetContentRegionAvail().x + ImGui::GetCursorPosX() - px(80));
  if (ImGui::Button("Done", {px(80), 0})) {
    ImGui::CloseCurrentPopup();
    open_ = false;
  }
  layout.note_widget("actions done");
  // Applied once, after all entries are drawn, so it sees the list with this frame's moves and
  // removals done. A change made in the same frame as Done still goes through.
  if (changed) apply(frame);
  ImGui::EndPopup();
}

bool ActionsSection::entry_fields(SectionFrame& frame, std::size_t index) {
  Layout& layout = frame.layout;
  const auto px = [&](float points) { return layout.px(points); };
  const std::string name = "action " + std::to_string(index + 1);
  ActionFields& fields = drafts_[index];
  bool changed = false;

  std::size_t on = static_cast<std::size_t>(fields.on);
  if (choice(layout, name + " on", ACTION_TRIGGER_NAMES, on, px(SMALL_FIELD))) {
    fields.on = static_cast<ActionTrigger>(on);
    changed = true;
  }
  ImGui::SameLine();
  std::size_t kind = static_cast<std::size_t>(fields.kind);
  if (choice(layout, name + " kind", ACTION_KIND_NAMES, kind, px(KIND_FIELD))) {
    fields.kind = static_cast<ActionKind>(kind);
    changed = true;
  }
  ImGui::SameLine();
  if (ImGui::Button("Try")) {
    // Builds the action for the first edited pad only, and leaves changed alone, since trying an
    // entry edits nothing. An error put in problems_ stays until the next apply clears it.
    const Result<PadAction> action = action_of(fields, cells_.front());
    if (action) {
      frame.state.try_action(action.value());
      frame.status = "Tried " + name;
    } else {
      problems_[index] = action.error();
      frame.status = name + ": " + action.error();
    }
  }
  layout.note_widget(name + " try");
  ImGui::SameLine();
  // Disabling the button for the first entry is what keeps index - 1 from wrapping round below
  // zero; the down button is guarded likewise at the last entry.
  ImGui::BeginDisabled(index == 0);
  if (ImGui::ArrowButton("##up", ImGuiDir_Up)) {
    // The reference fields stays with the slot, not the entry, so the rest of this row draws the
    // entry that has just moved in.
    std::swap(drafts_[index], drafts_[index - 1]);
    std::swap(problems_[index], problems_[index - 1]);
    changed = true;
  }
  ImGui::EndDisabled();
  layout.note_widget(name + " up");
  ImGui::SameLine();
  ImGui::BeginDisabled(index + 1 == drafts_.size());
  if (ImGui::ArrowButton("##down", ImGuiDir_Down)) {
    std::swap(drafts_[index], drafts_[index + 1]);
    std::swap(problems_[index], problems_[index + 1]);
    changed = true;
  }
  ImGui::EndDisabled();
  layout.note_widget(name + " down");
  ImGui::SameLine();
  // Only noted here and carried out at the end: fields refers into drafts_, and problems_[index]
  // is still to be drawn.
  const bool removed = ImGui::Button("Remove");
  layout.note_widget(name + " remove");

  // Each id must begin with "##": id + 2 skips those two characters, so "##url" in the first entry
  // is noted as "action 1 url".
  const auto field = [&](const char* id, const char* hint, std::string& text, float width) {
    ImGui::SetNextItemWidth(width);
    changed |= ImGui::InputTextWithHint(id, hint, &text);
    layout.note_widget(name + " " + (id + 2));
  };
  // A tiny negative width tells ImGui to stretch the field to the right edge.
  const float whole = -FLT_MIN;
  switch (fields.kind) {
    case ActionKind::Run:
      field("##program",
            "program and arguments, e.g. pactl set-source-mute @DEFAULT_SOURCE@ toggle",
            fields.command, whole);
      layout.small_weak_text(
          "Split at spaces, with no shell: \"double quotes\" keep spaces in one argument "
          "(\\\" and \\\\ inside them). For a shell, run sh -c \"...\".");
      break;
    case ActionKind::Osc:
      field("##to", "127.0.0.1:9000", fields.to, px(140));
      ImGui::SameLine();
      field("##path", "/scene/go", fields.path, px(140));
      ImGui::SameLine();
      field("##arguments", "3 \"$col\" 0.5", fields.arguments, whole);
      break;
    case ActionKind::Midi:
      field("##bytes", "176 20 127", fields.bytes, whole);
      break;
    case ActionKind::Http: {
      auto method = static_cast<std::size_t>(
          std::find(HTTP_METHODS.begin(), HTTP_METHODS.end(), fields.method) -
          HTTP_METHODS.begin());
      // find gives the end, index 5, for a method not in the list, which would read past the
      // array; such a method is shown and kept as POST.
      if (method == HTTP_METHODS.size()) method = 1;
      if (choice(layout, name + " method", HTTP_METHODS, method, px(SMALL_FIELD))) changed = true;
      fields.method = HTTP_METHODS[method];
      ImGui::SameLine();
      field("##url", "http://127.0.0.1:8080/hook?row=$row", fields.url, whole);
      field("##body", "body, e.g. lit=$lit", fields.body, whole);
      break;
    }
    case ActionKind::Keys:
      field("##keys", "ctrl+shift+m", fields.keys, whole);
      break;
  }
  if (!problems_[index].empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, PROBLEM_COLOR);
    ImGui::TextWrapped("%s", problems_[index].c_str());
    ImGui::PopStyleColor();
    layout.note_widget(name + " problem");
  }
  ImGui::Separator();
  if (removed) {
    drafts_.erase(drafts_.begin() + static_cast<std::ptrdiff_t>(index));
    problems_.erase(problems_.begin() + static_cast<std::ptrdiff_t>(index));
    changed = true;
  }
  return changed;
}

// Rebuilds the complete action list of the edited pads from the drafts on every change, so a
// removed or broken entry drops out simply by not being added.
void ActionsSection::apply(SectionFrame& frame) {
  std::vector<PadAction> actions;
  std::size_t valid = 0;
  // A Static pad is never lit or dark: such an entry would never fire.
  const auto static_pad = [&](PadCell cell) {
    return !frame.snapshot.pads[cell.row][cell.col].mode.is_stateful();
  };
  // Cleared once before the loop over pads, not inside it: a problem found for one pad must not be
  // wiped by a later pad that has none.
  for (std::size_t index = 0; index < drafts_.size(); ++index) problems_[index].clear();
  for (PadCell cell : cells_) {
    for (std::size_t index = 0; index < drafts_.size(); ++index) {
      const ActionFields& fields = drafts_[index];
      const bool on_state = fields.on == ActionTrigger::Lit || fields.on == ActionTrigger::Dark;
      if (on_state && static_pad(cell)) {
        problems_[index] =
            "a Static pad is never lit or dark, so this never fires: choose press or release, "
            "or make the pad Toggle, Momentary or Radio (not in use until mended)";
        // Skips the entry for this pad only. With a Static and a Toggle pad selected, a "lit"
        // entry is added for the Toggle pad and the message is shown all the same.
        continue;
      }
      const Result<PadAction> action = action_of(fields, cell);
      // An entry not typed into yet is not in use, and not wrong either.
      if (!action && !is_blank(fields))
        problems_[index] = action.error() + " (not in use until mended)";
      if (!action) continue;
      actions.push_back(action.value());
      // Counted on the first pad alone, so the status speaks of entries and not of copies: two
      // valid entries on three pads make six actions but read "2 in use".
      if (cell == cells_.front()) ++valid;
    }
  }
  frame.state.replace_pad_actions(cells_, std::move(actions));
  frame.status = "Actions of " + pad_count(cells_.size()) + " changed: " + std::to_string(valid) +
                 " in use (saving a preset keeps them)";
}

}  // namespace gridlume
