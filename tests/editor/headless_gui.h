// Drives ImGui frames without a window or GL: synthetic mouse and keys in, draw lists out.
#pragma once

#include <imgui.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "editor/style.h"
#include "gui/gui_toolkit.h"

namespace gridlume::testing {

// The toolkit's per-frame answers, set by the test.
struct FakeFrame : FrameContext {
  bool close = false, copy = false, paste = false, erase = false;
  std::optional<bool> focus;  // unset: ask ImGui, like the real toolkit
  std::optional<std::string> clipboard;
  std::vector<ViewportCommand> commands;
  std::optional<std::chrono::milliseconds> frame_after;

  bool close_requested() const override { return close; }
  bool copy_command() const override { return copy; }
  bool paste_command() const override { return paste; }
  bool delete_pressed() const override { return erase; }
  bool widget_has_keyboard_focus() const override {
    return focus.value_or(ImGui::GetIO().WantTextInput);
  }
  void set_clipboard_text(const std::string& text) override { clipboard = text; }
  void send(ViewportCommand command) override { commands.push_back(command); }
  void request_frame_after(std::chrono::milliseconds delay) override { frame_after = delay; }
};

class HeadlessGui {
 public:
  // A window of 900 x 820 points on a display of `scale` pixels per point.
  explicit HeadlessGui(float scale = 1) : context_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = {900 * scale, 820 * scale};
    io.DeltaTime = 1.0f / 60;
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;  // keys by their ImGuiKey
    fonts.set_scale(scale, scale);
    apply_dark_style();
    ImGui::GetStyle().ScaleAllSizes(scale);
  }
  ~HeadlessGui() { ImGui::DestroyContext(context_); }
  HeadlessGui(const HeadlessGui&) = delete;
  HeadlessGui& operator=(const HeadlessGui&) = delete;

  // Runs one frame with the current input and returns what it drew.
  const ImDrawData& frame(GuiApp& app, FakeFrame& answers) {
    if (fonts.needs_rebuild()) {  // between frames, as the toolkit does
      fonts.rebuild();
      unsigned char* pixels;
      int width, height;
      ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ImGui::NewFrame();
    app.frame_logic(answers);
    app.frame_layout();
    ImGui::Render();
    return *ImGui::GetDrawData();
  }
  const ImDrawData& frame(GuiApp& app) {
    FakeFrame answers;
    return frame(app, answers);
  }

  void move_to(ImVec2 point) { ImGui::GetIO().MousePos = point; }
  void set_button(bool down) { ImGui::GetIO().MouseDown[0] = down; }
  void set_shift(bool held) { ImGui::GetIO().KeyShift = held; }

  // Types text into the focused field, then optionally presses Enter.
  void type(GuiApp& app, const std::string& text, bool enter = false) {
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    frame(app);
    if (!enter) return;
    ImGui::GetIO().KeysDown[ImGuiKey_Enter] = true;
    frame(app);
    ImGui::GetIO().KeysDown[ImGuiKey_Enter] = false;
    frame(app);
  }

  // Press and release at a point, one frame each.
  void click(GuiApp& app, ImVec2 point, bool shift = false) {
    set_shift(shift);
    move_to(point);
    frame(app);
    set_button(true);
    frame(app);
    set_button(false);
    frame(app);
    set_shift(false);
  }

 private:
  ImGuiContext* context_;  // made before the fonts, which live in its atlas

 public:
  FontBook fonts{*ImGui::GetIO().Fonts};
};

// Colours of the vertices that lie inside a rectangle, as ImU32.
inline std::set<ImU32> colors_in(const ImDrawData& data, ImVec2 min, ImVec2 max) {
  std::set<ImU32> colors;
  for (int i = 0; i < data.CmdListsCount; ++i)
    for (const ImDrawVert& vertex : data.CmdLists[i]->VtxBuffer)
      if (vertex.pos.x >= min.x && vertex.pos.x <= max.x && vertex.pos.y >= min.y &&
          vertex.pos.y <= max.y)
        colors.insert(vertex.col);
  return colors;
}

}  // namespace gridlume::testing
