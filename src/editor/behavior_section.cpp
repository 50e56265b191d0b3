// The BEHAVIOR section: the four behaviours as buttons, and the radio group of Radio pads.
#include "editor/behavior_section.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace gridlume {

namespace {

constexpr float MODE_BUTTON_HEIGHT = 26, GROUP_BUTTON_SIZE = 22;
constexpr int RADIO_GROUPS_OFFERED = 8;

std::string mode_text(PadMode mode) {
  if (mode.kind == PadMode::Kind::Radio) return "radio group " + std::to_string(group_number(mode));
  return mode_name(mode.kind);
}

}  // namespace

void behavior_section(SectionFrame& frame, float width) {
  Layout& layout = frame.layout;
  const auto px = [&](float points) { return layout.px(points); };
  const std::vector<PadCell>& selection = frame.selection.cells();
  layout.heading("BEHAVIOR");
  const std::optional<PadCell> reference = frame.selection.reference_cell();
  const PadMode reference_mode =
      reference ? frame.snapshot.pads[reference->row][reference->col].mode : PadMode{};
  std::optional<PadMode> choice;

  struct ModeButton {
    const char* label;
    PadMode mode;
    const char* hint;
  };
  const ModeButton buttons[] = {
      {"Static", PadMode::static_mode(), "Just a colour; presses do nothing"},
      {"Momentary", PadMode::momentary(), "Lit only while it is held down"},
      {"Toggle", PadMode::toggle(), "Each press flips it on or off"},
      {"Radio group",
       PadMode::radio(reference_mode.kind == PadMode::Kind::Radio ? reference_mode.group : 0),
       "Only one pad per group stays lit"},
  };
  ImGui::BeginDisabled(selection.empty());
  for (const ModeButton& button : buttons) {
    if (ImGui::Selectable(button.label, reference_mode.kind == button.mode.kind, 0,
                          {width, px(MODE_BUTTON_HEIGHT)}))
      choice = button.mode;
    layout.note_widget(std::string("mode ") + button.label);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", button.hint);
  }
  if (reference_mode.kind == PadMode::Kind::Radio) {
    layout.vertical_space(4);
    layout.small_weak_text("Group");
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2{0.5f, 0.5f});
    const float group_button = px(GROUP_BUTTON_SIZE);
    // All eight in one row when the column holds them with at least a point between buttons
    // (narrower than the usual spacing), so the row stays one line high; else as many per row
    // as fit with the usual spacing.
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    const float fitting_gap =
        std::floor((width - RADIO_GROUPS_OFFERED * group_button) / (RADIO_GROUPS_OFFERED - 1));
    const bool one_row = fitting_gap >= px(1);
    const float gap = one_row ? std::min(fitting_gap, spacing.x) : spacing.x;
    const int per_row = one_row
                            ? RADIO_GROUPS_OFFERED
                            : std::max(1, static_cast<int>((width + gap) / (group_button + gap)));
    // A selectable's highlight reaches half the item spacing past it: with the narrower gap it
    // meets its neighbour's instead of covering it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {gap, spacing.y});
    for (int group = 0; group < RADIO_GROUPS_OFFERED; ++group) {
      const std::string label = std::to_string(group + 1);
      if (ImGui::Selectable(label.c_str(), reference_mode.group == group, 0,
                            {group_button, group_button}))
        choice = PadMode::radio(static_cast<std::uint8_t>(group));
      layout.note_widget("group " + label);
      if (group + 1 < RADIO_GROUPS_OFFERED && (group + 1) % per_row != 0) ImGui::SameLine();
    }
    ImGui::PopStyleVar(2);
  }
  ImGui::EndDisabled();

  if (choice && !selection.empty()) {
    frame.state.set_modes(selection, *choice);
    frame.grid_changed = true;
    frame.status = pad_count(selection.size()) + " set to " + mode_text(*choice);
  }
  if (!selection.empty() && reference_mode.is_stateful()) {
    layout.vertical_space(6);
    layout.small_weak_text("Off state is the same colour, dimmed.");
  }
}

}  // namespace gridlume
