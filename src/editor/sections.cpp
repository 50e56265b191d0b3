// The row of sections below the grid: COLOR (swatch, picker popup, R/G/B sliders) and
// BEHAVIOR (mode buttons, radio groups), then PRESETS (presets_panel.cpp).
#include <imgui.h>

#include <algorithm>

#include "editor/color_space.h"
#include "editor/editor_app.h"

namespace gridlume {

namespace {

// Widths are in points and go through px() before use. At a scale of 1 the row takes 250 + 28 +
// 190 + 28 + 240 = 736 pixels.
constexpr float COLOR_WIDTH = 250, BEHAVIOR_WIDTH = 190, PRESETS_WIDTH = 240, SECTION_GAP = 28;
// MESH_STEPS is a float so that i / MESH_STEPS gives a fraction; it is cast to int where a count
// is needed.
constexpr float PICKER_SIZE = 180, HUE_BAR_HEIGHT = 18, MESH_STEPS = 24;
constexpr float SWATCH_HEIGHT = 44, MODE_BUTTON_HEIGHT = 26, GROUP_BUTTON_SIZE = 22;
constexpr int RADIO_GROUPS_OFFERED = 8;

ImU32 opaque(PadColor color) {
  return IM_COL32(color.r, color.g, color.b, 255);
}

ImU32 marker_ink(PadColor color) {
  return is_light(color) ? IM_COL32(0, 0, 0, 255) : IM_COL32(255, 255, 255, 255);
}

// Fills one vertex of the space taken by PrimReserve. The UV of the font texture's white pixel
// leaves the vertex colour untinted.
void write_vertex(ImDrawList& draw, ImVec2 position, PadColor color) {
  draw.PrimWriteVtx(position, ImGui::GetFontTexUvWhitePixel(), opaque(color));
}

std::string mode_text(PadMode mode) {
  if (mode.kind == PadMode::Kind::Radio) return "radio group " + std::to_string(group_number(mode));
  return mode_name(mode.kind);
}

// Whether a press or drag is in progress on the last item; then the pointer's position in it
// from 0 to 1, clamped.
std::optional<ImVec2> drag_position() {
  // An item stays active while the button is held, even when the pointer has left it, which is why
  // the position is clamped.
  if (!ImGui::IsItemActive()) return std::nullopt;
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  // y is flipped so that the bottom edge is 0 and the top is 1: in an item from y = 100 to 280, a
  // pointer at 145 gives (280 - 145) / 180 = 0.75.
  return ImVec2{std::clamp((pointer.x - min.x) / (max.x - min.x), 0.0f, 1.0f),
                std::clamp((max.y - pointer.y) / (max.y - min.y), 0.0f, 1.0f)};
}

}  // namespace

// ImGui adds its item spacing after the Dummy, so that much is taken off here. With a spacing of 8
// and a scale of 1, 10 points make a Dummy 2 high; a request below the spacing still adds the full
// spacing.
void EditorApp::vertical_space(float points) {
  ImGui::Dummy({0, std::max(0.0f, px(points) - ImGui::GetStyle().ItemSpacing.y)});
}

// Reads the rectangle of the last item, so it must be called right after the widget it names and
// before another one is submitted.
void EditorApp::note_widget(const std::string& name) {
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  widgets_[name] = {min.x, min.y, max.x, max.y};
}

void EditorApp::heading(const char* text) {
  small_weak_text(text);
  vertical_space(4);
}

void EditorApp::small_weak_text(const char* text) {
  ImGui::PushFont(fonts().small);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextUnformatted(text);  // wraps at the column's edge
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void EditorApp::section_row() {
  // Grouping makes the column a single item to ImGui, so the SameLine after it places the next
  // column beside the whole of it.
  const auto column = [](float width, auto&& draw) {
    ImGui::BeginGroup();
    ImGui::Dummy({width, 0});  // the column is exactly this wide; texts wrap inside it
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    draw(width);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
  };
  column(px(COLOR_WIDTH), [&](float width) { color_section(width); });
  ImGui::SameLine(0, px(SECTION_GAP));
  column(px(BEHAVIOR_WIDTH), [&](float width) { behavior_section(width); });
  ImGui::SameLine(0, px(SECTION_GAP));
  column(px(PRESETS_WIDTH), [&](float width) { presets_panel(width); });
}

// Draws the saturation/value square and the hue bar, and returns a colour only while one of them
// is dragged. Without a drag it gives nothing, so merely having the picker open doesn't write to
// the pads.
std::optional<PadColor> color_picker(PickerCache& cache, PadColor current, WidgetMap& widgets,
                                     float scale) {
  std::array<float, 3> hsv;
  // RGB can't hold the hue of a grey or the saturation of black. As long as the colour is still
  // the one last picked, the cached HSV is used, so dragging the value to 0 and back keeps the
  // hue.
  if (cache.valid && cache.rgb == current) {
    hsv = {cache.hsva[0], cache.hsva[1], cache.hsva[2]};
  } else {
    hsv = color_to_hsv(current);
  }
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  const ImU32 frame_outline = IM_COL32(255, 255, 255, 40);
  const auto remember = [&](const char* name) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    widgets[name] = {min.x, min.y, max.x, max.y};
  };

  const float side_length = PICKER_SIZE * scale;
  ImGui::InvisibleButton("saturation value", {side_length, side_length});
  remember("picker square");
  const std::optional<ImVec2> square_drag = drag_position();
  // Applied before drawing, so the marker is under the pointer in the same frame.
  if (square_drag) hsv[1] = square_drag->x, hsv[2] = square_drag->y;
  if (ImGui::IsItemVisible()) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const int side = static_cast<int>(MESH_STEPS) + 1;
    // The counts must match what is written below: 25 x 25 = 625 vertices, and 24 x 24 cells of
    // two triangles, 3456 indices.
    draw.PrimReserve(static_cast<int>(MESH_STEPS * MESH_STEPS * 6), side * side);
    // Taken before the vertices are written, because writing them advances the draw list's current
    // index.
    const auto base = static_cast<ImDrawIdx>(draw._VtxCurrentIdx);
    for (int j = 0; j < side; ++j)
      for (int i = 0; i < side; ++i)
        write_vertex(
            draw,
            {min.x + i / MESH_STEPS * (max.x - min.x), max.y - j / MESH_STEPS * (max.y - min.y)},
            hsv_to_color(hsv[0], i / MESH_STEPS, j / MESH_STEPS));
    // Each cell is split into the triangles 0, 1, 25 and 1, 25, 26, counted from its lower left
    // vertex. Rows run upwards, so adding 25 moves to the vertex above.
    for (int j = 0; j < side - 1; ++j) {
      for (int i = 0; i < side - 1; ++i) {
        const auto k = static_cast<ImDrawIdx>(base + j * side + i);
        for (const int offset : {0, 1, side, 1, side, side + 1})
          draw.PrimWriteIdx(static_cast<ImDrawIdx>(k + offset));
      }
    }
    draw.AddRect({min.x + 0.5f, min.y + 0.5f}, {max.x - 0.5f, max.y - 0.5f}, frame_outline);
    const PadColor picked = hsv_to_color(hsv[0], hsv[1], hsv[2]);
    const ImVec2 marker{min.x + hsv[1] * (max.x - min.x), max.y - hsv[2] * (max.y - min.y)};
    draw.AddCircleFilled(marker, 6 * scale, opaque(picked), 20);
    draw.AddCircle(marker, 6 * scale, marker_ink(picked), 20, 2 * scale);
  }

  ImGui::InvisibleButton("hue", {side_length, HUE_BAR_HEIGHT * scale});
  remember("hue bar");
  const std::optional<ImVec2> hue_drag = drag_position();
  // The square has already been drawn with the old hue; it shows the new one in the next frame,
  // through the cache.
  if (hue_drag) hsv[0] = hue_drag->x;
  if (ImGui::IsItemVisible()) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const int columns = static_cast<int>(MESH_STEPS) + 1;
    // 24 quads of 6 indices, over 25 pairs of vertices.
    draw.PrimReserve(static_cast<int>(MESH_STEPS) * 6, columns * 2);
    const auto base = static_cast<ImDrawIdx>(draw._VtxCurrentIdx);
    // Vertices go in pairs, top then bottom, so column i owns 2i and 2i + 1, and a quad joins them
    // with the next pair.
    for (int i = 0; i < columns; ++i) {
      const float x = min.x + i / MESH_STEPS * (max.x - min.x);
      const PadColor pure = hsv_to_color(i / MESH_STEPS, 1, 1);
      write_vertex(draw, {x, min.y}, pure);
      write_vertex(draw, {x, max.y}, pure);
    }
    for (int i = 0; i < columns - 1; ++i)
      for (const int offset : {0, 1, 2, 1, 2, 3})
        draw.PrimWriteIdx(static_cast<ImDrawIdx>(base + 2 * i + offset));
    draw.AddRect({min.x + 0.5f, min.y + 0.5f}, {max.x - 0.5f, max.y - 0.5f}, frame_outline);
    const float x = min.x + hsv[0] * (max.x - min.x);
    // A 2-point outline drawn outside the marker's rectangle.
    draw.AddRect({x - 4 * scale, min.y - scale}, {x + 4 * scale, max.y + scale},
                 marker_ink(hsv_to_color(hsv[0], 1, 1)), 2 * scale, 0, 2 * scale);
  }

  const PadColor picked = hsv_to_color(hsv[0], hsv[1], hsv[2]);
  // Stored after both drags, with the rounded RGB as the key that the next call compares with the
  // pad's colour.
  cache = {true, picked, {hsv[0], hsv[1], hsv[2], 1}};
  if (square_drag || hue_drag) return picked;
  return std::nullopt;
}

// The controls show the reference pad's colour, but a change goes to the whole selection. Edits
// are gathered in new_color and applied once at the end, after the widgets have been drawn.
void EditorApp::color_section(float width) {
  heading("COLOR");
  const std::optional<PadCell> reference = reference_cell();
  const PadColor reference_color =
      reference ? snapshot_.pads[reference->row][reference->col].color : PadColor{};
  std::optional<PadColor> new_color;

  // With nothing selected the widgets are still drawn, faded and without input, so the layout
  // doesn't jump.
  ImGui::BeginDisabled(selection_.empty());
  ImGui::InvisibleButton("swatch", {width, px(SWATCH_HEIGHT)});
  note_widget("swatch");
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  // GetColorU32 applies the style's alpha, so the swatch fades with the other disabled widgets.
  draw.AddRectFilled(
      min, max,
      ImGui::GetColorU32(ImVec4(reference_color.r / 255.0f, reference_color.g / 255.0f,
                                reference_color.b / 255.0f, 1)),
      px(4));
  draw.AddRect({min.x + 0.5f, min.y + 0.5f}, {max.x - 0.5f, max.y - 0.5f},
               IM_COL32(255, 255, 255, 30), px(4));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Click to open the colour picker");
  // The picker is a window of its own rather than an ImGui popup: a popup swallows the click
  // that closes it, and here a click outside closes the picker and acts where it lands. A
  // click on the swatch toggles it.
  const bool opening = ImGui::IsItemClicked() && !picker_open_;
  // Kept now because the picker's own items replace the last item before this is needed.
  const bool swatch_hovered = ImGui::IsItemHovered();
  if (ImGui::IsItemClicked()) picker_open_ = !picker_open_;
  // Losing the selection closes the picker, as there is nothing left for it to edit.
  if (selection_.empty()) picker_open_ = false;
  if (picker_open_) {
    // Below the swatch, or above it (anchored by its bottom edge) when the window has no
    // room there, as a popup would be. Before its first drawing its size is not known yet.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // For a window 800 high and a swatch ending at 600, 196 pixels remain below at a scale of 1,
    // so a picker 230 high goes above.
    const float room_below = display.y - (max.y + px(4)), room_above = min.y - px(4);
    const bool below = picker_height_ > 0 ? picker_height_ <= room_below : room_below >= room_above;
    // Shifts the picker left when it would cross the right edge, but not past the left one.
    const float x = std::max(0.0f, std::min(min.x, display.x - picker_width_));
    if (below) {
      ImGui::SetNextWindowPos({x, max.y + px(4)});
    } else {
      // The pivot {0, 1} makes the position the picker's bottom left corner, so it grows upwards
      // from the swatch.
      ImGui::SetNextWindowPos({x, room_above}, ImGuiCond_Always, {0, 1});
    }
    // Brings the picker in front on the frame it opens; doing so later would keep taking the
    // focus.
    if (opening) ImGui::SetNextWindowFocus();
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, ImGui::GetStyle().PopupRounding);
    ImGui::Begin("colour picker", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    if (const auto picked = color_picker(picker_cache_, reference_color, widgets_, px(1)))
      new_color = picked;
    // Must be asked before End, while the picker is the current window. The second flag keeps it
    // true while one of the picker's own controls is held.
    const bool inside = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows |
                                               ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (!ImGui::IsWindowAppearing()) {  // its first frame only measures its content
      // Kept for placing the picker in the next frame, since the position must be set before
      // Begin.
      picker_width_ = ImGui::GetWindowSize().x;
      picker_height_ = ImGui::GetWindowSize().y;
    }
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    // The click that opens the picker lands outside it too, so it is excluded or the picker would
    // close at once.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) ||
        (!opening && ImGui::IsMouseClicked(0) && !inside && !swatch_hovered))
      picker_open_ = false;
  }
  vertical_space(10);

  const char* names[] = {"R", "G", "B"};
  // Pointers to members let one loop edit the three channels.
  std::uint8_t PadColor::*channels[] = {&PadColor::r, &PadColor::g, &PadColor::b};
  const float field_width = px(44);
  // What is left after the number field, the channel letter and the two gaps between them. The
  // width of "R" is used for all three rows so that the sliders line up.
  const float slider_width =
      width - field_width - 2 * ImGui::GetStyle().ItemSpacing.x - ImGui::CalcTextSize("R").x;
  for (int i = 0; i < 3; ++i) {
    // The widget labels repeat in each row; the pushed ID keeps them apart.
    ImGui::PushID(names[i]);
    int value = reference_color.*channels[i];
    ImGui::SetNextItemWidth(slider_width);
    // The empty format hides the slider's number, which the field beside it shows. Both edit the
    // same value.
    bool changed = ImGui::SliderInt("##slider", &value, 0, 255, "");
    note_widget(std::string("slider ") + names[i]);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(field_width);
    changed |= ImGui::DragInt("##value", &value, 0.5f, 0, 255, "%d", ImGuiSliderFlags_AlwaysClamp);
    note_widget(std::string("value ") + names[i]);
    ImGui::SameLine();
    ImGui::TextUnformatted(names[i]);
    ImGui::PopID();
    if (changed) {
      // Starts from a colour already changed in this frame, by the picker or an earlier channel,
      // so that change isn't lost.
      PadColor color = new_color.value_or(reference_color);
      // A number typed into the slider can leave its range; without the clamp 300 would wrap to
      // 44.
      color.*channels[i] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
      new_color = color;
    }
  }
  ImGui::EndDisabled();

  if (new_color && !selection_.empty()) {
    state_->set_colors(selection_, *new_color);
    // The sections drawn after this one read the snapshot, so it has to hold the new colour.
    refresh_snapshot();
  }
  if (selection_.empty()) {
    vertical_space(4);
    small_weak_text("Select a pad to edit its colour.");
  }
}

// Highlights the reference pad's mode and applies a click to the whole selection. The choice is
// held until the widgets are drawn, so the row of groups follows a mode change one frame later.
void EditorApp::behavior_section(float width) {
  heading("BEHAVIOR");
  const std::optional<PadCell> reference = reference_cell();
  const PadMode reference_mode =
      reference ? snapshot_.pads[reference->row][reference->col].mode : PadMode{};
  std::optional<PadMode> choice;

  struct ModeButton {
    const char* label;
    PadMode mode;
    const char* hint;
  };
  // Choosing Radio group again keeps the reference pad's group; from another mode it starts at
  // group 0, shown as 1.
  const ModeButton buttons[] = {
      {"Static", PadMode::static_mode(), "Just a colour; presses do nothing"},
      {"Momentary", PadMode::momentary(), "Lit only while it is held down"},
      {"Toggle", PadMode::toggle(), "Each press flips it on or off"},
      {"Radio group",
       PadMode::radio(reference_mode.kind == PadMode::Kind::Radio ? reference_mode.group : 0),
       "Only one pad per group stays lit"},
  };
  ImGui::BeginDisabled(selection_.empty());
  for (const ModeButton& button : buttons) {
    if (ImGui::Selectable(button.label, reference_mode.kind == button.mode.kind, 0,
                          {width, px(MODE_BUTTON_HEIGHT)}))
      choice = button.mode;
    note_widget(std::string("mode ") + button.label);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", button.hint);
  }
  if (reference_mode.kind == PadMode::Kind::Radio) {
    vertical_space(4);
    small_weak_text("Group");
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2{0.5f, 0.5f});
    // In screen coordinates, to be compared with the item rectangles below.
    const float right = ImGui::GetCursorScreenPos().x + width;
    const float group_button = px(GROUP_BUTTON_SIZE);
    // Buttons are labelled from 1 but groups count from 0. At a scale of 1 with a spacing of 8,
    // the sixth button ends at 172 and a seventh would end at 202, past 190, so six fit on the
    // first line and two go below.
    for (int group = 0; group < RADIO_GROUPS_OFFERED; ++group) {
      const std::string label = std::to_string(group + 1);
      if (ImGui::Selectable(label.c_str(), reference_mode.group == group, 0,
                            {group_button, group_button}))
        choice = PadMode::radio(static_cast<std::uint8_t>(group));
      note_widget("group " + label);
      // Wraps to a new line when the next button would not fit the column.
      const float next_right =
          ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + group_button;
      if (group + 1 < RADIO_GROUPS_OFFERED && next_right <= right) ImGui::SameLine();
    }
    ImGui::PopStyleVar();
  }
  ImGui::EndDisabled();

  if (choice && !selection_.empty()) {
    state_->set_modes(selection_, *choice);
    refresh_snapshot();
    set_status(std::to_string(selection_.size()) + " pads set to " + mode_text(*choice));
  }
  // Static pads have no off state, so they get no hint.
  if (!selection_.empty() && reference_mode.is_stateful()) {
    vertical_space(6);
    small_weak_text("Off state is the same colour, dimmed.");
  }
}

}  // namespace gridlume
