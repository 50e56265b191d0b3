#include "editor/layout.h"

#include <imgui.h>

#include <algorithm>

namespace gridlume {

void Layout::heading(const char* text) {
  small_weak_text(text);
  vertical_space(4);
}

void Layout::small_weak_text(const char* text) {
  ImGui::PushFont(fonts().small);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextUnformatted(text);  // wraps at the column's edge
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void Layout::vertical_space(float points) {
  ImGui::Dummy({0, std::max(0.0f, px(points) - ImGui::GetStyle().ItemSpacing.y)});
}

void Layout::note_widget(const std::string& name) {
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  widgets_[name] = {min.x, min.y, max.x, max.y};
}

}  // namespace gridlume
