// The window frame: per-frame logic (show requests, hide on close, tray preset switches,
// copy / paste / clear) and the three areas (header, status bar, central area).
#include "editor/editor_app.h"

#include <imgui.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <iterator>

#include "editor/grid_view.h"

namespace gridlume {

namespace {

// The longest wait asked for between frames: notices, tray and connection can change without any
// input in the window to wake it.
constexpr std::chrono::milliseconds FRAME_INTERVAL{500};
constexpr ImU32 CONNECTED_COLOR = IM_COL32(80, 200, 120, 255);
constexpr ImU32 WAITING_COLOR = IM_COL32(200, 120, 80, 255);

// Bars and the central area: inner margins (left/right, top/bottom).
const ImVec2 HEADER_MARGIN{20, 14};
const ImVec2 STATUS_MARGIN{20, 8};
const ImVec2 CENTRAL_MARGIN{20, 8};
constexpr float COLOR_WIDTH = 250, BEHAVIOR_WIDTH = 190, PRESETS_WIDTH = 240, ACTIONS_WIDTH = 92,
                SECTION_GAP = 28;

std::string hex_color(PadColor color) {
  // Room for '#', six digits and the terminator: (255, 128, 0) becomes "#FF8000".
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", color.r, color.g, color.b);
  return text;
}

// ", 2 with actions" for copied pads of which some carry actions: they travel with them.
std::string with_actions_text(const std::vector<CopiedPad>& pads) {
  const auto carrying = std::count_if(pads.begin(), pads.end(),
                                      [](const CopiedPad& pad) { return !pad.actions.empty(); });
  return carrying ? ", " + std::to_string(carrying) + " with actions" : "";
}

ImU32 style_color(ImGuiCol which) {
  return ImGui::GetColorU32(which);
}

// A full-width horizontal line, like the toolkit's separator, at the cursor's height.
void separator_line(float y) {
  // Spans the viewport instead of the content region, so the line runs from edge to edge past any
  // margin.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::GetWindowDrawList()->AddLine({viewport->Pos.x, y}, {viewport->Pos.x + viewport->Size.x, y},
                                      style_color(ImGuiCol_Separator));
}

}  // namespace

EditorApp::EditorApp(std::shared_ptr<WindowAccess> state, std::unique_ptr<TrayController> tray,
                     NoticeReader seen, PadGrid snapshot, FontBook& fonts, bool hidden)
    : state_(std::move(state)),
      tray_(std::move(tray)),
      notices_(seen),
      layout_(fonts),
      snapshot_(snapshot),
      presets_(seen) {
  if (hidden) failures_when_hidden_ = state_->notices().announced(Notice::ActionFailed);
}

void EditorApp::take_tray(bool wait) {
  if (!tray_coming_.valid()) return;
  if (wait || tray_coming_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
    tray_ = tray_coming_.get();
}

void EditorApp::frame_logic(FrameContext& frame) {
  take_tray(frame.close_requested());
  if (notices_.take(state_->notices(), Notice::ShowWindow)) {
    frame.send(ViewportCommand::Visible);
    frame.send(ViewportCommand::Focus);
    failures_when_hidden_.reset();
  }
  // With a tray the close button hides the window into it; without one it ends the program.
  if (frame.close_requested() && tray_) {
    frame.send(ViewportCommand::CancelClose);
    frame.send(ViewportCommand::Invisible);
    if (!failures_when_hidden_)
      failures_when_hidden_ = state_->notices().announced(Notice::ActionFailed);
  }
  if (tray_) tray_->refresh(failed_while_hidden());

  if (notices_.take(state_->notices(), Notice::PresetApplied)) {
    if (const auto name = state_->presets().active()) set_status("Activated '" + *name + "'");
  }
  if (notices_.take(state_->notices(), Notice::ActionFailed))
    set_status(state_->notices().last_action_failure());

  if (!frame.widget_has_keyboard_focus() && !actions_.editing()) {
    if (frame.copy_command()) copy(frame);
    if (frame.paste_command()) paste();
    if (frame.delete_pressed() && !selection_.empty()) clear_selection_colors();
  }
  frame.request_frame_after(FRAME_INTERVAL);
}

void EditorApp::refresh_snapshot() {
  snapshot_ = state_->grid_snapshot();
  with_actions_ = state_->pads_with_actions();
}

void EditorApp::copy(FrameContext& frame) {
  const std::optional<PadCell> reference = reference_cell();
  if (!reference) return;
  copy_buffer_.clear();
  std::string clipboard;
  const std::vector<PadAction> actions = state_->pad_actions();
  for (const PadCell cell : selection_.cells()) {
    const Pad& pad = snapshot_.pads[cell.row][cell.col];
    std::vector<PadAction> pad_actions;
    std::copy_if(actions.begin(), actions.end(), std::back_inserter(pad_actions),
                 [&](const PadAction& action) { return action.pad == cell; });
    copy_buffer_.push_back(
        {cell.row - reference->row, cell.col - reference->col, pad, std::move(pad_actions)});
    if (!clipboard.empty()) clipboard += ' ';
    clipboard += hex_color(pad.color);
  }
  frame.set_clipboard_text(clipboard);
  set_status("Copied " + pad_count(copy_buffer_.size()) + with_actions_text(copy_buffer_));
}

void EditorApp::paste() {
  const std::optional<PadCell> anchor = selection_.anchor();
  if (!anchor) return;
  std::vector<std::pair<PadCell, Pad>> targets;
  std::vector<PadAction> actions;  // the pasted pads' own, which replace the targets'
  for (const CopiedPad& copied : copy_buffer_) {
    const int row = anchor->row + copied.row_offset;
    const int col = anchor->col + copied.col_offset;
    if (row < 0 || row >= GRID_SIZE || col < 0 || col >= GRID_SIZE) continue;
    const PadCell cell{static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col)};
    targets.push_back({cell, copied.pad});
    for (PadAction action : copied.actions) {
      action.pad = cell;
      actions.push_back(std::move(action));
    }
  }
  if (targets.empty()) return;
  std::vector<PadCell> pasted;
  for (const auto& [cell, pad] : targets) pasted.push_back(cell);
  // Actions that come along are said: they fire on the pads they land on.
  const PadMask carrying = pads_of(actions);
  state_->set_pads(targets);
  state_->replace_pad_actions(pasted, std::move(actions));
  if (carrying)
    set_status("Pasted " + pad_count(pasted.size()) + ", " +
               std::to_string(std::popcount(carrying)) + " with actions");
  selection_.replace(std::move(pasted));
  refresh_snapshot();
}

void EditorApp::clear_selection_colors() {
  state_->set_colors(selection_.cells(), {0, 0, 0});
  refresh_snapshot();
  set_status("Cleared " + pad_count(selection_.cells().size()));
}

void EditorApp::frame_layout() {
  refresh_snapshot();
  layout_.widgets().clear();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  // The toolkit clears the window to the background colour: painting it again over the whole
  // window (here and in the central area) would only add to every frame's drawing.
  ImGui::Begin("Gridlume", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleVar(2);

  header();
  // The status bar takes its height at the bottom; the central area gets the rest.
  const float status_top =
      viewport->Pos.y + viewport->Size.y - px(STATUS_MARGIN.y * 2 + SMALL_FONT_SIZE) - 1;
  const float central_height = status_top - ImGui::GetCursorScreenPos().y;

  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {px(CENTRAL_MARGIN.x), px(CENTRAL_MARGIN.y)});
  // Everything fits at the default size; a smaller window scrolls, its scrollbar shown only
  // then (the pads narrow by its width while it is).
  ImGui::BeginChild("central", {0, central_height}, false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleVar();
  // The grid takes the height the sections below it leave, as they measured last frame: in a
  // window shorter than usual it shrinks, so that they stay on screen.
  const float grid_room = ImGui::GetContentRegionAvail().y - below_grid_;
  // Moving lights draw each step as it falls due, in step with the controller (the lights'
  // thread asks for that redraw), where the beat stands for this frame.
  const LightTime now = state_->beat_clock().at(std::chrono::steady_clock::now());
  grid_view(snapshot_, with_actions_, now, selection_, layout_, grid_room);
  const float grid_bottom = ImGui::GetItemRectMax().y;
  layout_.vertical_space(18);
  ImGui::Separator();
  layout_.vertical_space(12);
  section_row();
  // From the grid's bottom to the last line's (the spacing after it takes no room).
  below_grid_ = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y - grid_bottom;
  ImGui::EndChild();

  ImGui::SetCursorScreenPos({viewport->Pos.x, status_top});
  status_bar();
  ImGui::End();
}

template <class Draw>
void EditorApp::section(float width, Draw&& draw) {
  // The group makes the whole column a single item, which lets SameLine in section_row() put the
  // next column beside it.
  ImGui::BeginGroup();
  ImGui::Dummy({width, 0});   // the column is exactly this wide; texts wrap inside it
  layout_.vertical_space(0);  // and its first item starts at its top
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  // A section reports its changes through this frame, and they are applied only after its drawing
  // is done.
  SectionFrame frame{*state_, selection_, snapshot_, layout_, std::nullopt, false};
  draw(frame, width);
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  // Sections further right see the change in this frame; the pads, already drawn above, show it in
  // the next.
  if (frame.grid_changed) refresh_snapshot();
  if (frame.status) set_status(std::move(*frame.status));
}

void EditorApp::section_row() {
  // The four columns and three gaps add up to 250 + 190 + 240 + 92 + 3 * 28 = 856 points, before
  // the central margins.
  section(px(COLOR_WIDTH), [&](SectionFrame& frame, float width) { color_.draw(frame, width); });
  ImGui::SameLine(0, px(SECTION_GAP));
  section(px(BEHAVIOR_WIDTH), behavior_section);
  ImGui::SameLine(0, px(SECTION_GAP));
  section(px(PRESETS_WIDTH),
          [&](SectionFrame& frame, float width) { presets_.draw(frame, width); });
  ImGui::SameLine(0, px(SECTION_GAP));
  section(px(ACTIONS_WIDTH),
          [&](SectionFrame& frame, float width) { actions_.draw(frame, width); });
}

void EditorApp::header() {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float row_height = px(HEADING_FONT_SIZE);
  const float heading_size = px(HEADING_FONT_SIZE), body_size = px(BODY_FONT_SIZE);
  const float centre_y = origin.y + px(HEADER_MARGIN.y) + row_height / 2;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  ImDrawList& draw = *ImGui::GetWindowDrawList();

  const ImVec2 title_at{origin.x + px(HEADER_MARGIN.x), centre_y - heading_size / 2};
  draw.AddText(layout_.fonts().heading, heading_size, title_at, style_color(ImGuiCol_Text),
               "GRIDLUME");
  const float title_width =
      layout_.fonts().heading->CalcTextSizeA(heading_size, FLT_MAX, 0, "GRIDLUME").x;
  const ControllerStatus controller = state_->controller_status();
  // While another program's MIDI clock drives the tempo, it follows the model's name.
  std::string model(controller.model->model_name());
  if (const std::optional<double> bpm = state_->clock_tempo()) {
    char tempo[32];
    std::snprintf(tempo, sizeof tempo, "  \xC2\xB7  %.0f BPM", *bpm);
    model += tempo;
  }
  const float model_x = title_at.x + title_width + spacing;
  draw.AddText(layout_.fonts().body, body_size, {model_x, centre_y - body_size / 2},
               style_color(ImGuiCol_TextDisabled), model.data(), model.data() + model.size());
  const float title_end =
      model_x +
      layout_.fonts()
          .body->CalcTextSizeA(body_size, FLT_MAX, 0, model.data(), model.data() + model.size())
          .x;

  // Right to left: the connection label, then the dot in a 10 x 10 area.
  const bool connected = controller.connected;
  const char* label = connected ? "Connected" : "Waiting for device";
  const ImU32 color = connected ? CONNECTED_COLOR : WAITING_COLOR;
  const float right = origin.x + ImGui::GetWindowWidth() - px(HEADER_MARGIN.x);
  const float label_width = layout_.fonts().body->CalcTextSizeA(body_size, FLT_MAX, 0, label).x;
  draw.AddText(layout_.fonts().body, body_size, {right - label_width, centre_y - body_size / 2},
               color, label);
  const ImVec2 dot{right - label_width - spacing - px(5), centre_y};
  if (connected) {
    draw.AddCircleFilled(dot, px(5), color, 20);
  } else {
    draw.AddCircle(dot, px(4), color, 20, px(1.5f));
  }

  // Why it waits, or the controller's own pad mode, left of the dot where the title leaves
  // room, and on hovering the label: a user who started Gridlume from the desktop never sees
  // the standard error stream.
  const std::string& reason = controller.detail;
  if (!reason.empty()) {
    const float small_size = px(SMALL_FONT_SIZE);
    const float reason_width =
        layout_.fonts().small->CalcTextSizeA(small_size, FLT_MAX, 0, reason.c_str()).x;
    const float reason_x = dot.x - px(5) - spacing * 2 - reason_width;
    if (reason_x > title_end + spacing * 2)
      draw.AddText(layout_.fonts().small, small_size, {reason_x, centre_y - small_size / 2},
                   style_color(ImGuiCol_TextDisabled), reason.c_str());
    if (ImGui::IsMouseHoveringRect({dot.x - px(5), centre_y - body_size / 2},
                                   {right, centre_y + body_size / 2}))
      ImGui::SetTooltip("%s", reason.c_str());
  }

  const float height = px(HEADER_MARGIN.y * 2) + row_height;
  ImGui::Dummy({0, height});
  separator_line(origin.y + height);
  ImGui::SetCursorScreenPos({origin.x, origin.y + height + 1});
}

void EditorApp::status_bar() {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  separator_line(origin.y);
  ImGui::GetWindowDrawList()->AddText(
      layout_.fonts().small, px(SMALL_FONT_SIZE),
      {origin.x + px(STATUS_MARGIN.x), origin.y + 1 + px(STATUS_MARGIN.y)},
      style_color(ImGuiCol_TextDisabled), status_ ? status_->c_str() : HINT_LINE);
  // The legend at the right end, when the line leaves it room.
  const float size = px(SMALL_FONT_SIZE);
  ImFont& font = *layout_.fonts().small;
  const float said = font.CalcTextSizeA(size, FLT_MAX, 0, status_ ? status_->c_str() : HINT_LINE).x;
  const float legend = font.CalcTextSizeA(size, FLT_MAX, 0, PAD_LEGEND).x;
  const float right = origin.x + ImGui::GetWindowWidth() - px(STATUS_MARGIN.x);
  if (right - legend > origin.x + px(STATUS_MARGIN.x) + said + px(SECTION_GAP))
    ImGui::GetWindowDrawList()->AddText(&font, size,
                                        {right - legend, origin.y + 1 + px(STATUS_MARGIN.y)},
                                        style_color(ImGuiCol_TextDisabled), PAD_LEGEND);
}

}  // namespace gridlume
