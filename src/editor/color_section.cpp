// The COLOR section: the swatch of the pad whose settings show, the picker popup it opens (a
// saturation-value square over a hue bar), and R/G/B sliders with their fields.
#include "editor/color_section.h"

#include <imgui.h>

#include <algorithm>

#include "editor/color_space.h"

namespace gridlume {

namespace {

// The mesh step count is a float so that `i / MESH_STEPS` divides as floats; with an int, each
// step below the last would come out as 0. The sizes are in points and get multiplied by the scale
// where they are used.
constexpr float PICKER_SIZE = 180, HUE_BAR_HEIGHT = 18, MESH_STEPS = 24;
constexpr float SWATCH_HEIGHT = 44;

ImU32 opaque(PadColor color) {
  return IM_COL32(color.r, color.g, color.b, 255);
}

ImU32 marker_ink(PadColor color) {
  return is_light(color) ? IM_COL32(0, 0, 0, 255) : IM_COL32(255, 255, 255, 255);
}

// Fills one vertex of a block that PrimReserve has already set aside, so it may only be called as
// often as was reserved. The white-pixel texture coordinate leaves the vertex colour untinted.
void write_vertex(ImDrawList& draw, ImVec2 position, PadColor color) {
  draw.PrimWriteVtx(position, ImGui::GetFontTexUvWhitePixel(), opaque(color));
}

// Whether a press or drag is in progress on the last item; then the pointer's position in it
// from 0 to 1, clamped.
std::optional<ImVec2> drag_position() {
  // An item stays active while the button is held, even when the pointer leaves its rectangle,
  // which is why the results are clamped. The y result grows upwards: 45 pixels below the top of a
  // 180-pixel square gives 0.75.
  if (!ImGui::IsItemActive()) return std::nullopt;
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  return ImVec2{std::clamp((pointer.x - min.x) / (max.x - min.x), 0.0f, 1.0f),
                std::clamp((max.y - pointer.y) / (max.y - min.y), 0.0f, 1.0f)};
}

}  // namespace

std::optional<PadColor> color_picker(PickerCache& cache, PadColor current, WidgetMap& widgets,
                                     float scale) {
  std::array<float, 3> hsv;
  // 8-bit RGB can't hold every hue and saturation: once value is dragged to 0 the colour is black
  // and its hue is lost. While the current colour is still the one last shown, the cached
  // components keep the markers in place; a colour changed elsewhere is converted afresh.
  if (cache.valid && cache.rgb == current) {
    hsv = {cache.hsva[0], cache.hsva[1], cache.hsva[2]};
  } else {
    hsv = color_to_hsv(current);
  }
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  const ImU32 frame_outline = IM_COL32(255, 255, 255, 40);
  // Reads the last item's rectangle, so it has to run straight after the button it names.
  const auto remember = [&](const char* name) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    widgets[name] = {min.x, min.y, max.x, max.y};
  };

  const float side_length = PICKER_SIZE * scale;
  ImGui::InvisibleButton("saturation value", {side_length, side_length});
  remember("picker square");
  // The drag is applied before drawing, so the marker and the returned colour match this frame's
  // pointer.
  const std::optional<ImVec2> square_drag = drag_position();
  if (square_drag) hsv[1] = square_drag->x, hsv[2] = square_drag->y;
  if (ImGui::IsItemVisible()) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const int side = static_cast<int>(MESH_STEPS) + 1;
    // The reservation must equal what the loops write: 24 x 24 cells of 6 indices make 3456, and
    // 25 x 25 corners make 625 vertices.
    draw.PrimReserve(static_cast<int>(MESH_STEPS * MESH_STEPS * 6), side * side);
    // Taken after PrimReserve, which may restart the vertex numbering, and before the writes,
    // which advance it.
    const auto base = static_cast<ImDrawIdx>(draw._VtxCurrentIdx);
    // Row 0 is the bottom edge, where value is 0, matching drag_position. Colours are exact at the
    // corners and interpolated between them.
    for (int j = 0; j < side; ++j)
      for (int i = 0; i < side; ++i)
        write_vertex(
            draw,
            {min.x + i / MESH_STEPS * (max.x - min.x), max.y - j / MESH_STEPS * (max.y - min.y)},
            hsv_to_color(hsv[0], i / MESH_STEPS, j / MESH_STEPS));
    for (int j = 0; j < side - 1; ++j) {
      for (int i = 0; i < side - 1; ++i) {
        // The cell's lower left corner; its two triangles share a diagonal. For i = 1, j = 2 it is
        // base + 51, giving triangles 51, 52, 76 and 52, 76, 77.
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
  if (hue_drag) hsv[0] = hue_drag->x;
  if (ImGui::IsItemVisible()) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const int columns = static_cast<int>(MESH_STEPS) + 1;
    draw.PrimReserve(static_cast<int>(MESH_STEPS) * 6, columns * 2);
    const auto base = static_cast<ImDrawIdx>(draw._VtxCurrentIdx);
    for (int i = 0; i < columns; ++i) {
      const float x = min.x + i / MESH_STEPS * (max.x - min.x);
      // Full saturation and value keep the bar readable however dark or grey the picked colour is.
      const PadColor pure = hsv_to_color(i / MESH_STEPS, 1, 1);
      write_vertex(draw, {x, min.y}, pure);
      write_vertex(draw, {x, max.y}, pure);
    }
    // Each column wrote its top vertex, then its bottom one, so column i owns 2i and 2i + 1. For i
    // = 1 the triangles are 2, 3, 4 and 3, 4, 5.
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
  // Stored every frame, drag or not, so that the next frame can recognise the colour and reuse its
  // hue and saturation.
  cache = {true, picked, {hsv[0], hsv[1], hsv[2], 1}};
  // Without a drag nothing is returned, so merely showing the picker doesn't write a converted
  // colour to the pads.
  if (square_drag || hue_drag) return picked;
  return std::nullopt;
}

void ColorSection::draw(SectionFrame& frame, float width) {
  Layout& layout = frame.layout;
  const auto px = [&](float points) { return layout.px(points); };
  const std::vector<PadCell>& selection = frame.selection.cells();
  layout.heading("COLOR");
  const std::optional<PadCell> reference = frame.selection.reference_cell();
  const PadColor reference_color =
      reference ? frame.snapshot.pads[reference->row][reference->col].color : PadColor{};
  std::optional<PadColor> new_color;

  ImGui::BeginDisabled(selection.empty());
  ImGui::InvisibleButton("swatch", {width, px(SWATCH_HEIGHT)});
  layout.note_widget("swatch");
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ImDrawList& draw = *ImGui::GetWindowDrawList();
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
  const bool swatch_hovered = ImGui::IsItemHovered();
  if (ImGui::IsItemClicked()) picker_open_ = !picker_open_;
  // Losing the selection closes the picker for good; it doesn't come back with the next selection.
  if (selection.empty()) picker_open_ = false;
  if (picker_open_) {
    // Below the swatch, or above it (anchored by its bottom edge) when the window has no
    // room there, as a popup would be. Before its first drawing its size is not known yet.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float room_below = display.y - (max.y + px(4)), room_above = min.y - px(4);
    // With a display 800 high and the swatch ending at 600, a gap of 4 leaves 196 below, so a
    // picker 220 high goes above. While the height is unknown, the roomier side wins.
    const bool below = picker_height_ > 0 ? picker_height_ <= room_below : room_below >= room_above;
    // Shifts the picker left to keep its right edge on screen; if it is wider than the display,
    // its left edge stays at 0.
    const float x = std::max(0.0f, std::min(min.x, display.x - picker_width_));
    if (below) {
      ImGui::SetNextWindowPos({x, max.y + px(4)});
    } else {
      ImGui::SetNextWindowPos({x, room_above}, ImGuiCond_Always, {0, 1});
    }
    if (opening) ImGui::SetNextWindowFocus();
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, ImGui::GetStyle().PopupRounding);
    ImGui::Begin("colour picker", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    if (const auto picked = color_picker(picker_cache_, reference_color, layout.widgets(), px(1)))
      new_color = picked;
    // The flag for active items keeps this true while the square or bar is being pressed, so that
    // press doesn't count as outside.
    const bool inside = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows |
                                               ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (!ImGui::IsWindowAppearing()) {  // its first frame only measures its content
      picker_width_ = ImGui::GetWindowSize().x;
      picker_height_ = ImGui::GetWindowSize().y;
    }
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    // The click that opened the picker is still reported in this frame, so `opening` keeps it from
    // closing the picker at once.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) ||
        (!opening && ImGui::IsMouseClicked(0) && !inside && !swatch_hovered))
      picker_open_ = false;
  }
  layout.vertical_space(10);

  const char* names[] = {"R", "G", "B"};
  std::uint8_t PadColor::*channels[] = {&PadColor::r, &PadColor::g, &PadColor::b};
  const float field_width = px(44);
  const float slider_width =
      width - field_width - 2 * ImGui::GetStyle().ItemSpacing.x - ImGui::CalcTextSize("R").x;
  for (int i = 0; i < 3; ++i) {
    // The three rows use the same widget labels, so the channel name on the ID stack keeps them
    // apart.
    ImGui::PushID(names[i]);
    int value = reference_color.*channels[i];
    ImGui::SetNextItemWidth(slider_width);
    bool changed = ImGui::SliderInt("##slider", &value, 0, 255, "");
    layout.note_widget(std::string("slider ") + names[i]);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(field_width);
    // A click goes straight into the number, selected whole, so what is typed replaces it.
    changed |= ImGui::InputInt("##value", &value, 0, 0, ImGuiInputTextFlags_AutoSelectAll);
    layout.note_widget(std::string("value ") + names[i]);
    ImGui::SameLine();
    ImGui::TextUnformatted(names[i]);
    ImGui::PopID();
    if (changed) {
      // Builds on a change already made this frame, so a picker colour or an earlier channel isn't
      // lost. Pads get the whole colour, not one channel: with a reference of 10, 20, 30 and R set
      // to 200, every selected pad becomes 200, 20, 30.
      PadColor color = new_color.value_or(reference_color);
      // A typed number can lie outside the channel's range: 300 becomes 255 instead of wrapping to
      // 44.
      color.*channels[i] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
      new_color = color;
    }
  }
  ImGui::EndDisabled();

  if (new_color && !selection.empty()) {
    // One write covers the picker and the sliders; the flag makes the app take a new snapshot once
    // the section is drawn.
    frame.state.set_colors(selection, *new_color);
    frame.grid_changed = true;
  }
  if (selection.empty()) {
    layout.vertical_space(4);
    layout.small_weak_text("Select a pad to edit its colour.");
  }
}

}  // namespace gridlume
