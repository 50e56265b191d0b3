// The pad grid view: the 8 x 8 pads as the controller shows them, and selection by click,
// Shift-click and drag. Pads are twice as wide as tall, with 6-point gaps between them.
#include "editor/grid_view.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "editor/color_space.h"

namespace gridlume {

namespace {

// Lays out and paints the pad grid for one frame and turns the pointer's position into selection
// changes. One invisible button covers the whole grid and takes the mouse; the pad under the
// pointer is then found by arithmetic from the same origin, pad size and gap that the drawing loop
// uses, so the two must change together. The selection is updated before the loop, so the outlines
// already show what this frame's click or drag did. Colours come from the snapshot and time passed
// in, and the snapshot is not modified.
constexpr float PAD_GAP = 6;
constexpr float PAD_ROUNDING = 3;
constexpr float MIN_PAD_WIDTH = 40;
constexpr float ACTIONS_DOT_RADIUS = 2.5f, ACTIONS_DOT_INSET = 7;
const ImVec2 LABEL_OFFSET{5, 3};

}  // namespace

std::string pad_label(PadMode mode) {
  if (mode.kind == PadMode::Kind::Static) return "";
  const std::string initial = mode_name(mode.kind).substr(0, 1);  // M, T or R
  return mode.kind == PadMode::Kind::Radio ? initial + std::to_string(group_number(mode)) : initial;
}

std::string light_label(PadLight light) {
  switch (light.kind) {
    case PadLight::Kind::Solid:
      return "";
    case PadLight::Kind::Blink:
      return "blink " + std::string(rate_name(light.rate));
    case PadLight::Kind::Pulse:
      return "pulse " + std::string(rate_name(light.rate));
    case PadLight::Kind::Remote:
      return "remote";
  }
  return "";
}

void grid_view(const PadGrid& snapshot, PadMask with_actions, const LightTime& time,
               Selection& selection, Layout& layout, float max_height) {
  const auto px = [&](float points) { return layout.px(points); };
  const float available = ImGui::GetContentRegionAvail().x;
  const float gap = px(PAD_GAP), rounding = px(PAD_ROUNDING);
  // Eight pads and seven gaps across, four pad widths and seven gaps down.
  const float pad_width =
      std::max(px(MIN_PAD_WIDTH), std::min((available - 7 * gap) / 8, (max_height - 7 * gap) / 4));
  // Half as high as wide, so eight rows take four pad widths. With a gap of 6 pixels, 842
  // available and a maximum height of 342, the width allows pads of 100 and the height 75: pads
  // become 75 by 37.5 and the grid is 642 wide, moved right by 100. The minimum pad width
  // overrides both limits.
  const float pad_height = pad_width / 2;
  // When the minimum pad width wins, the pads may need more than is available; the cap keeps the
  // centring offset below from going negative.
  const float width = std::min(available, 8 * pad_width + 7 * gap);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::floor((available - width) / 2));
  // Read after centring and before the button, which moves the cursor on.
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  const ImVec2 area{width, 4 * pad_width + 7 * gap};
  // Draws nothing, but reserves the space. The rectangle noted next and the hover and active
  // queries all refer to the last item, so no other item may come between.
  ImGui::InvisibleButton("pad grid", area);
  layout.note_widget("pad grid");
  const bool pressed_on_grid =
      ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  // Stays true from a press on the grid until the mouse button is released, even outside the grid;
  // a drag begun elsewhere does not count.
  const bool dragging_grid = ImGui::IsItemActive();

  // The gap right of a pad and the gap below it belong to that pad.
  std::optional<PadCell> hovered;
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  if (ImGui::IsMousePosValid(&pointer) && pointer.x >= top_left.x && pointer.y >= top_left.y &&
      pointer.x <= top_left.x + area.x && pointer.y <= top_left.y + area.y) {
    // With pads 75 wide and a gap of 6, x = 80 from the left still gives column 0 and x = 81 gives
    // column 1.
    const int col = static_cast<int>(std::floor((pointer.x - top_left.x) / (pad_width + gap)));
    const int row = static_cast<int>(std::floor((pointer.y - top_left.y) / (pad_height + gap)));
    if (row >= 0 && row < GRID_SIZE && col >= 0 && col < GRID_SIZE)
      hovered = PadCell{static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col)};
  }
  if (hovered)
    selection.point_at(*hovered, pressed_on_grid, dragging_grid, ImGui::GetIO().KeyShift);

  ImDrawList& draw = *ImGui::GetWindowDrawList();
  for (std::uint8_t row = 0; row < GRID_SIZE; ++row) {
    for (std::uint8_t col = 0; col < GRID_SIZE; ++col) {
      const PadCell cell{row, col};
      const Pad& pad = snapshot.pads[row][col];
      const PadColor shown = shown_color(snapshot, cell, time);
      const ImVec2 min{top_left.x + col * (pad_width + gap), top_left.y + row * (pad_height + gap)};
      const ImVec2 max{min.x + pad_width, min.y + pad_height};
      draw.AddRectFilled(min, max, IM_COL32(shown.r, shown.g, shown.b, 255), rounding);

      // The labels keep one ink while the pad moves: that of its own colour.
      const PadColor still = pad.light.kind == PadLight::Kind::Remote
                                 ? snapshot.remote[row][col].color
                                 : display_color(pad, snapshot.lit[row][col]);
      const ImU32 ink = is_light(still) ? IM_COL32(0, 0, 0, 255) : IM_COL32(255, 255, 255, 255);
      if (const std::string label = pad_label(pad.mode); !label.empty()) {
        draw.AddText(layout.fonts().label, px(LABEL_FONT_SIZE),
                     {min.x + px(LABEL_OFFSET.x), min.y + px(LABEL_OFFSET.y)}, ink, label.c_str());
      }
      if (with_actions & pad_bit(cell))
        draw.AddCircleFilled({max.x - px(ACTIONS_DOT_INSET), min.y + px(ACTIONS_DOT_INSET)},
                             px(ACTIONS_DOT_RADIUS), ink, 12);
      if (const std::string label = light_label(pad.light); !label.empty()) {
        const float size = px(LABEL_FONT_SIZE);
        // AddText places text by its top left corner, so the width is measured to align the label
        // with the pad's right edge.
        const float label_width =
            layout.fonts().label->CalcTextSizeA(size, FLT_MAX, 0, label.c_str()).x;
        draw.AddText(layout.fonts().label, size,
                     {max.x - px(LABEL_OFFSET.x) - label_width, max.y - px(LABEL_OFFSET.y) - size},
                     ink, label.c_str());
      }

      const bool selected = selection.contains(cell);
      const float stroke = px(selected || hovered == cell ? 2.0f : 1.0f);
      // Selection takes precedence over hover: a selected pad keeps its opaque outline under the
      // pointer.
      const ImU32 outline = selected          ? IM_COL32(255, 255, 255, 255)
                            : hovered == cell ? IM_COL32(255, 255, 255, 160)
                                              : IM_COL32(255, 255, 255, 24);
      // Drawn inside the pad: the stroke's centre line is inset by half its width.
      const float inset = stroke / 2;
      draw.AddRect({min.x + inset, min.y + inset}, {max.x - inset, max.y - inset}, outline,
                   rounding, 0, stroke);
    }
  }
}

}  // namespace gridlume
