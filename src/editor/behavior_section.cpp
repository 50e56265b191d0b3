// The BEHAVIOR section: the four behaviours as buttons, the radio group of Radio pads, and how
// the pads' light moves (Solid, Blink, Pulse, Remote) with its rate.
#include "editor/behavior_section.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace gridlume {

namespace {

// Sizes are in points and pass through layout.px before use.
constexpr float MODE_BUTTON_HEIGHT = 26, GROUP_BUTTON_SIZE = 22;
constexpr int RADIO_GROUPS_OFFERED = 8;
constexpr float RATE_WIDTH = 62;  // "1/24" and the drop-down's arrow

std::string mode_text(PadMode mode) {
  if (mode.kind == PadMode::Kind::Radio) return "radio group " + std::to_string(group_number(mode));
  return mode_name(mode.kind);
}

// The rate is named only for a light that moves; a Solid light carries one too, but it has no
// effect to report.
std::string light_text(PadLight light) {
  std::string text(light_name(light.kind));
  if (light.moves()) text.append(" ").append(rate_name(light.rate));
  return text;
}

// The light's kind and, for one that moves, its rate, as two drop-downs on one row; the
// choice made, if any.
std::optional<PadLight> light_row(Layout& layout, PadLight reference, float width) {
  constexpr struct {
    PadLight::Kind kind;
    const char* hint;
  } KINDS[] = {
      {PadLight::Kind::Solid, "One steady colour"},
      {PadLight::Kind::Blink, "Alternates the colour with dark, in tempo"},
      {PadLight::Kind::Pulse, "Fades the colour down and back, in tempo"},
      {PadLight::Kind::Remote, "Shows what another program sends it (MIDI or OSC)"},
  };
  std::optional<PadLight> choice;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // The two boxes and the gap between them add up to width. A light that does not move has no rate
  // box, so the kind takes the whole row.
  const float kind_width = reference.moves() ? width - spacing - layout.px(RATE_WIDTH) : width;
  ImGui::SetNextItemWidth(kind_width);
  const std::string preview = "Light: " + std::string(light_name(reference.kind));
  if (ImGui::BeginCombo("##light", preview.c_str())) {
    for (const auto& option : KINDS) {
      // ImGui reads the name as a C string, so light_name, like rate_name below, must return text
      // that ends in a zero. Picking the kind already shown also counts as a choice, which gives
      // it to every selected pad.
      if (ImGui::Selectable(light_name(option.kind).data(), reference.kind == option.kind))
        choice = PadLight{option.kind, reference.rate};
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", option.hint);
      layout.note_widget("light " + std::string(light_name(option.kind)));
    }
    ImGui::EndCombo();
  }
  layout.note_widget("light");
  if (!reference.moves()) return choice;
  ImGui::SameLine();
  ImGui::SetNextItemWidth(width - kind_width - spacing);
  if (ImGui::BeginCombo("##rate", rate_name(reference.rate).data())) {
    // The cast relies on the LightRate values running from 0 to LIGHT_RATES - 1 without gaps.
    for (int rate = 0; rate < LIGHT_RATES; ++rate) {
      const auto named = static_cast<LightRate>(rate);
      if (ImGui::Selectable(rate_name(named).data(), reference.rate == named))
        choice = PadLight{reference.kind, named};
      layout.note_widget("rate " + std::string(rate_name(named)));
    }
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("One cycle: a note length at the tempo (1/4 is a beat)");
  layout.note_widget("light rate");
  return choice;
}

}  // namespace

// The widgets show the reference cell's mode and light, but a choice goes to the whole selection.
// Choices are collected while drawing and applied at the end, so the whole section is drawn from
// the same state.
void behavior_section(SectionFrame& frame, float width) {
  Layout& layout = frame.layout;
  const auto px = [&](float points) { return layout.px(points); };
  const std::vector<PadCell>& selection = frame.selection.cells();
  layout.heading("BEHAVIOR");
  const std::optional<PadCell> reference = frame.selection.reference_cell();
  // With no reference cell, default values stand in, so the section still draws, greyed out, with
  // nothing selected.
  const PadMode reference_mode =
      reference ? frame.snapshot.pads[reference->row][reference->col].mode : PadMode{};
  std::optional<PadMode> choice;

  struct ModeButton {
    const char* label;
    PadMode mode;
    const char* hint;
  };
  // Radio keeps the reference pad's group when it already has one, so clicking the highlighted
  // button spreads that group over the selection; otherwise it starts at group 0, labelled 1.
  const ModeButton buttons[] = {
      {"Static", PadMode::static_mode(), "Just a colour; presses do nothing"},
      {"Momentary", PadMode::momentary(), "Lit only while it is held down; off, its colour dimmed"},
      {"Toggle", PadMode::toggle(), "Each press flips it on or off; off, its colour dimmed"},
      {"Radio group",
       PadMode::radio(reference_mode.kind == PadMode::Kind::Radio ? reference_mode.group : 0),
       "Only one pad per group stays lit; the others, their colours dimmed"},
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
    // Eight buttons have seven gaps. With 22-pixel buttons and a width of 200, (200 - 176) / 7
    // rounds down to 3, enough for one row; at 180 it is 0, and the buttons wrap.
    const float fitting_gap =
        std::floor((width - RADIO_GROUPS_OFFERED * group_button) / (RADIO_GROUPS_OFFERED - 1));
    const bool one_row = fitting_gap >= px(1);
    const float gap = one_row ? std::min(fitting_gap, spacing.x) : spacing.x;
    // A row of n buttons has only n - 1 gaps, hence the gap added to the width: at width 180 and
    // gap 8, 188 / 30 gives 6 per row. At least 1 is needed, as the loop below takes a remainder
    // by per_row.
    const int per_row = one_row
                            ? RADIO_GROUPS_OFFERED
                            : std::max(1, static_cast<int>((width + gap) / (group_button + gap)));
    // A selectable's highlight reaches half the item spacing past it: with the narrower gap it
    // meets its neighbour's instead of covering it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {gap, spacing.y});
    for (int group = 0; group < RADIO_GROUPS_OFFERED; ++group) {
      // Groups are stored from 0 and labelled from 1.
      const std::string label = std::to_string(group + 1);
      if (ImGui::Selectable(label.c_str(), reference_mode.group == group, 0,
                            {group_button, group_button}))
        choice = PadMode::radio(static_cast<std::uint8_t>(group));
      layout.note_widget("group " + label);
      // No SameLine after the last button or at the end of a row, so that what follows starts on a
      // new line.
      if (group + 1 < RADIO_GROUPS_OFFERED && (group + 1) % per_row != 0) ImGui::SameLine();
    }
    // Takes off both style variables, the text alignment and the spacing; the count must match the
    // pushes above.
    ImGui::PopStyleVar(2);
  }
  layout.vertical_space(4);
  const PadLight reference_light =
      reference ? frame.snapshot.pads[reference->row][reference->col].light : PadLight{};
  const std::optional<PadLight> light = light_row(layout, reference_light, width);
  ImGui::EndDisabled();

  // A mode and a light are set independently: changing one leaves the other to the pads.
  // grid_changed is raised only when something was really set.
  if (light && !selection.empty()) {
    frame.state.set_lights(selection, *light);
    frame.grid_changed = true;
    frame.status = pad_count(selection.size()) + " set to " + light_text(*light);
  }
  if (choice && !selection.empty()) {
    frame.state.set_modes(selection, *choice);
    frame.grid_changed = true;
    frame.status = pad_count(selection.size()) + " set to " + mode_text(*choice);
  }
}

}  // namespace gridlume
