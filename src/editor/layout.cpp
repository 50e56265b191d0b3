#include "editor/layout.h"

#include <imgui.h>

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
  // The cursor already stands one item spacing below the last item: it moves to `points`
  // below it instead, up or down, and the next item adds no spacing of its own before it.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + px(points));
}

void Layout::note_widget(const std::string& name) {
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  widgets_[name] = {min.x, min.y, max.x, max.y};
}

}  // namespace gridlume
