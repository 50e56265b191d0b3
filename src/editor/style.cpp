// ImGui has one style; it is made dark whatever the system theme is.
#include "editor/style.h"

#include <imgui.h>

namespace gridlume {

void apply_dark_style() {
  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  style.ItemSpacing = {8, 8};
  style.FramePadding = {10, 6};  // padding inside buttons
  const ImVec4 fill{14 / 255.0f, 14 / 255.0f, 16 / 255.0f, 1.0f};
  style.Colors[ImGuiCol_WindowBg] = fill;
  style.Colors[ImGuiCol_ChildBg] = fill;
  style.Colors[ImGuiCol_PopupBg] = {0.08f, 0.08f, 0.09f, 0.98f};
  style.WindowRounding = 0;
  style.FrameRounding = 4;
  style.PopupRounding = 6;
  style.GrabRounding = 4;
  style.ScrollbarSize = 10;
  style.ScrollbarRounding = 5;
  style.Colors[ImGuiCol_ScrollbarBg] = {0, 0, 0, 0};
  style.SelectableTextAlign = {0.0f, 0.5f};  // labels centred in their rows
}

}  // namespace gridlume
