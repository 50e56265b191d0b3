// The PRESETS section: save the pads being edited under a name, apply a saved preset, delete
// presets. All changes go through the shared state's preset operations.
#include "editor/presets_panel.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "base/text.h"
#include "presets/preset_files.h"

namespace gridlume {

namespace {

constexpr float NAME_FIELD_WIDTH = 150, LIST_MAX_HEIGHT = 260, ROW_HEIGHT = 26, DELETE_WIDTH = 28;
// Widget names for tests stay short whatever the preset's name.
constexpr std::size_t WIDGET_NAME_LIMIT = 256;
constexpr const char* ELLIPSIS = "…";

// The narrowest glyph of the font: no more characters than room / this can ever be shown.
float narrowest_advance(const ImFont& font) {
  // A rebuilt atlas (new glyphs, a new scale) may put another font at the same address.
  static const ImFont* measured = nullptr;
  static float measured_size = 0;
  static int measured_glyphs = 0;
  static float narrowest = 1;
  if (measured != &font || measured_size != font.FontSize || measured_glyphs != font.Glyphs.Size) {
    narrowest = font.FallbackAdvanceX;
    for (const float advance : font.IndexAdvanceX)
      if (advance > 0) narrowest = std::min(narrowest, advance);
    narrowest = std::max(narrowest, 1.0f);
    measured = &font;
    measured_size = font.FontSize;
    measured_glyphs = font.Glyphs.Size;
  }
  return narrowest;
}

// Byte offsets of the first `limit` UTF-8 sequences' ends (at most), in order.
std::vector<std::size_t> sequence_ends(std::string_view text, std::size_t limit) {
  std::vector<std::size_t> ends;
  for (std::size_t at = 0; at < text.size() && ends.size() < limit;) {
    at += utf8_character_at(text, at).length;
    ends.push_back(at);
  }
  return ends;
}

// The name cut to fit `width` (with the selectable's padding), ending in an ellipsis when cut.
// Only what could be shown is measured, a logarithmic number of times.
std::string fitted(std::string_view name, float width) {
  const float room = width - 2 * ImGui::GetStyle().FramePadding.x;
  const auto shown_at_most =
      static_cast<std::size_t>(room / narrowest_advance(*ImGui::GetFont())) + 1;
  const std::vector<std::size_t> ends = sequence_ends(name, shown_at_most + 1);
  const auto text_width = [](std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
  };
  if (ends.size() <= shown_at_most && text_width(name) <= room) return std::string(name);
  const auto with_ellipsis = [&](std::size_t count) {
    return std::string(name.substr(0, count ? ends[count - 1] : 0)) + ELLIPSIS;
  };
  std::size_t fits = 0, too_many = ends.size();  // prefixes of `fits` characters fit
  while (too_many - fits > 1) {
    const std::size_t middle = (fits + too_many) / 2;
    if (text_width(with_ellipsis(middle)) <= room) {
      fits = middle;
    } else {
      too_many = middle;
    }
  }
  return with_ellipsis(fits);
}

// The widget name of a row's control: the kind, a space and the (capped) preset name.
std::string row_widget(const char* kind, const std::string& name) {
  return std::string(kind) + " " + name.substr(0, WIDGET_NAME_LIMIT);
}

}  // namespace

void PresetsPanel::save(SectionFrame& frame) {
  const std::string name(trim_unicode_whitespace(preset_name_));
  if (name.empty()) return;
  Preset preset = Preset::from_grid(name, frame.snapshot);
  preset.actions = frame.state.pad_actions();  // the pads keep what they do
  const std::size_t actions = preset.actions.size();
  const Status saved = frame.state.presets().save(std::move(preset), true);
  if (!saved) {
    frame.status = "Save failed: " + saved.error();
    return;
  }
  preset_name_.clear();
  frame.status = "Saved '" + name + "'";
  // Actions come along from whatever preset the pads were loaded from: said, so that none
  // travels into a preset unnoticed.
  if (actions > 0)
    *frame.status += " with " + std::to_string(actions) + (actions == 1 ? " action" : " actions") +
                     " (select the pads, then ACTIONS > Edit... to remove them)";
}

void PresetsPanel::draw(SectionFrame& frame, float width) {
  Layout& layout = frame.layout;
  const auto px = [&](float points) { return layout.px(points); };
  layout.heading("PRESETS");
  layout.font_book().want_glyphs(preset_name_);  // what is being typed shows in its own script
  ImGui::SetNextItemWidth(px(NAME_FIELD_WIDTH));
  const bool entered = ImGui::InputTextWithHint("##preset name", "Preset name...", &preset_name_,
                                                ImGuiInputTextFlags_EnterReturnsTrue);
  layout.note_widget("preset name");
  ImGui::SameLine();
  ImGui::BeginDisabled(trim_unicode_whitespace(preset_name_).empty());
  const bool clicked = ImGui::Button("Save");
  layout.note_widget("save");
  ImGui::EndDisabled();
  if (clicked || entered) save(frame);
  layout.vertical_space(6);

  // Taken first: a change while copying is seen next frame.
  const bool list_changed = notices_.take(frame.state.notices(), Notice::PresetList);
  const bool active_changed = notices_.take(frame.state.notices(), Notice::ActivePreset);
  if (!presets_copied_ || list_changed || active_changed) {
    presets_copied_ = true;
    presets_ = frame.state.presets().list();
    active_preset_ = frame.state.presets().active();
    for (const Preset& preset : presets_) layout.font_book().want_glyphs(preset.name);
  }
  const std::vector<Preset>& presets = presets_;
  if (presets.empty()) {
    layout.small_weak_text("No presets saved yet.");
    return;
  }
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const float row_height = px(ROW_HEIGHT), delete_width = px(DELETE_WIDTH);
  const float content_height = presets.size() * row_height + (presets.size() - 1) * spacing;
  std::optional<Preset> pending_load;
  std::optional<std::string> pending_delete;

  // At most 260 points, and no taller than what is left above the status bar (but three rows
  // at least): at the window's default size every row the list shows is on screen.
  const float room = std::max(ImGui::GetContentRegionAvail().y, 3 * (row_height + spacing));
  ImGui::BeginChild("preset list", {width, std::min({content_height, px(LIST_MAX_HEIGHT), room})});
  const float name_width = std::max(
      ImGui::GetContentRegionAvail().x - delete_width - ImGui::GetStyle().ItemSpacing.x, px(60));
  // Only the rows on screen are laid out.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(presets.size()), row_height + spacing);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const Preset& preset = presets[static_cast<std::size_t>(i)];
      ImGui::PushID(i);
      // The name is drawn as it is, never read as a label ("##" in it would hide the rest),
      // where the selectable would draw its label: from the row's start, clipped to the row.
      const ImVec2 text_min = ImGui::GetCursorScreenPos();
      if (ImGui::Selectable("##preset", active_preset_ == preset.name, 0, {name_width, row_height}))
        pending_load = preset;
      const std::string shown = fitted(preset.name, name_width);
      const ImRect row(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      ImGui::RenderTextClippedEx(ImGui::GetWindowDrawList(), text_min,
                                 {text_min.x + name_width, text_min.y + row_height}, shown.c_str(),
                                 shown.c_str() + shown.size(), nullptr,
                                 ImGui::GetStyle().SelectableTextAlign, &row);
      layout.note_widget(row_widget("preset", preset.name));
      ImGui::SameLine();
      if (ImGui::Button("×", {delete_width, row_height})) pending_delete = preset.name;
      layout.note_widget(row_widget("delete", preset.name));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("Delete preset");
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
  layout.note_widget("preset list");

  if (pending_load) {
    frame.state.presets().apply(*pending_load);
    frame.grid_changed = true;
    frame.status = "Loaded '" + pending_load->name + "'";
  }
  if (pending_delete) {
    const Status deleted = frame.state.presets().remove(*pending_delete);
    frame.status =
        deleted ? "Deleted '" + *pending_delete + "'" : "Delete failed: " + deleted.error();
  }
}

}  // namespace gridlume
