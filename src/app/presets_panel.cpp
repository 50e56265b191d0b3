// The PRESETS section: save the pads being edited under a name, apply a saved preset, delete
// presets. All changes go through the shared state's preset operations.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "app/editor_app.h"
#include "base/text.h"
#include "presets/preset_files.h"

namespace gridlume {

namespace {

constexpr float NAME_FIELD_WIDTH = 150, LIST_MAX_HEIGHT = 260, ROW_HEIGHT = 26, DELETE_WIDTH = 28;

// The name cut to fit `width` (with the selectable's padding), ending in an ellipsis when cut.
std::string fitted(const std::string& name, float width) {
  const float room = width - 2 * ImGui::GetStyle().FramePadding.x;
  if (ImGui::CalcTextSize(name.c_str()).x <= room) return name;
  std::string cut = name;
  while (!cut.empty()) {
    // Drop the last whole UTF-8 sequence: its continuation bytes, then its lead byte.
    while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();
    if (!cut.empty()) cut.pop_back();
    // The ellipsis is measured with the text, so the result fits as a whole. If not even one
    // character fits, the ellipsis alone is returned.
    if (ImGui::CalcTextSize((cut + "…").c_str()).x <= room) break;
  }
  return cut + "…";
}

}  // namespace

// Runs for both the Save button and the Enter key. The name becomes active and is remembered only
// once the save has succeeded; after a failure the field keeps its text for another try.
void EditorApp::save_preset_action() {
  const std::string name(trim_unicode_whitespace(preset_name_));
  if (name.empty()) return;
  const Status saved = state_->save_preset(Preset::from_grid(name, snapshot_));
  if (!saved) {
    set_status("Save failed: " + saved.error());
    return;
  }
  state_->set_active_preset(name);
  save_last_preset(name);
  preset_name_.clear();
  set_status("Saved '" + name + "'");
}

void EditorApp::presets_panel(float width) {
  heading("PRESETS");
  ImGui::SetNextItemWidth(NAME_FIELD_WIDTH);
  const bool entered = ImGui::InputTextWithHint("##preset name", "Preset name...", &preset_name_,
                                                ImGuiInputTextFlags_EnterReturnsTrue);
  note_widget("preset name");
  ImGui::SameLine();
  // Disabling the button does not stop Enter in the field, which is why save_preset_action checks
  // for an empty name again.
  ImGui::BeginDisabled(trim_unicode_whitespace(preset_name_).empty());
  const bool clicked = ImGui::Button("Save");
  note_widget("save");
  ImGui::EndDisabled();
  if (clicked || entered) save_preset_action();
  vertical_space(6);

  const std::vector<Preset> presets = state_->preset_list();
  if (presets.empty()) {
    small_weak_text("No presets saved yet.");
    return;
  }
  const std::optional<std::string> active = state_->active_preset();
  // Three presets take 3 * 26 plus two spacings; ten or more reach the 260 limit and scroll. The
  // early return above keeps size() - 1 from wrapping around at zero.
  const float content_height =
      presets.size() * ROW_HEIGHT + (presets.size() - 1) * ImGui::GetStyle().ItemSpacing.y;
  // Clicks are only noted while the rows are drawn and carried out after EndChild, so the state
  // does not change halfway through the list.
  std::optional<Preset> pending_load;
  std::optional<std::string> pending_delete;

  ImGui::BeginChild("preset list", {width, std::min(content_height, LIST_MAX_HEIGHT)});
  // Leaves room for the delete button and the gap before it, but never goes below 60, even in a
  // narrow panel.
  const float name_width = std::max(
      ImGui::GetContentRegionAvail().x - DELETE_WIDTH - ImGui::GetStyle().ItemSpacing.x, 60.0f);
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const Preset& preset = presets[i];
    // The delete buttons share one label, and two cut names can look alike, so the row index is
    // what keeps their ImGui IDs apart.
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(fitted(preset.name, name_width).c_str(), active == preset.name, 0,
                          {name_width, ROW_HEIGHT}))
      pending_load = preset;
    note_widget("preset " + preset.name);
    ImGui::SameLine();
    if (ImGui::Button("×", {DELETE_WIDTH, ROW_HEIGHT})) pending_delete = preset.name;
    note_widget("delete " + preset.name);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Delete preset");
    ImGui::PopID();
  }
  ImGui::EndChild();
  note_widget("preset list");

  if (pending_load) {
    state_->apply_preset(*pending_load);
    // The snapshot is what a save stores, so it is refreshed right after the preset has changed
    // the state.
    refresh_snapshot();
    set_status("Loaded '" + pending_load->name + "'");
  }
  if (pending_delete) {
    const Status deleted = state_->delete_preset(*pending_delete);
    // The preset's name was copied when the button was clicked, so the message can still use it
    // after the deletion.
    set_status(deleted ? "Deleted '" + *pending_delete + "'" : "Delete failed: " + deleted.error());
  }
}

}  // namespace gridlume
