// The window application: everything the editor window remembers between frames, its two
// per-frame hooks, and the handles through which it reaches the rest of the program.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/actions_section.h"
#include "editor/behavior_section.h"
#include "editor/color_section.h"
#include "editor/layout.h"
#include "editor/presets_panel.h"
#include "editor/section_frame.h"
#include "editor/selection.h"
#include "grid/pad_grid.h"
#include "gui/gui_toolkit.h"
#include "state/window_access.h"
#include "tray/tray_controller.h"

namespace gridlume {

// One pad taken by a copy, placed relative to the copy's reference cell.
struct CopiedPad {
  int row_offset = 0;
  int col_offset = 0;
  Pad pad;
  std::vector<PadAction> actions = {};  // the pad's, in order
  friend bool operator==(const CopiedPad&, const CopiedPad&) = default;
};

// The hint shown in the status bar until the first message of a run. The copy keys are named
// as the keyboard has them: Ctrl on Windows and Linux, Cmd only on macOS.
#ifdef __APPLE__
#define GRIDLUME_COPY_KEYS "Cmd+C / Cmd+V"
#else
#define GRIDLUME_COPY_KEYS "Ctrl+C / Ctrl+V"
#endif
inline constexpr const char* HINT_LINE =
    "click to select  |  drag or shift-click for a range  |  " GRIDLUME_COPY_KEYS
    " to copy pads  |  Delete to clear";
// What the marks on the pads mean, at the status bar's right end where there is room.
inline constexpr const char* PAD_LEGEND =
    "on pads:  M momentary   T toggle   R radio group   \xE2\x97\x8F has actions";
#undef GRIDLUME_COPY_KEYS

// The window: the header, the pad grid, the sections below it and the status line. The
// parts keep their own state; the app keeps what spans them (the grid as shown, the copied
// pads, the status line) and the handles to the rest of the program.
class EditorApp : public GuiApp {
 public:
  // `seen`: the state's notices the window takes as already acted on.
  // `hidden`: the window starts hidden in the tray.
  EditorApp(std::shared_ptr<WindowAccess> state, std::unique_ptr<TrayController> tray,
            NoticeReader seen, PadGrid snapshot, FontBook& fonts, bool hidden = false);

  // The tray icon still being made on a thread of its own (its round trips to the tray host
  // would hold up the first frame): taken once it is there, or waited for when the close
  // button needs to know whether there is one.
  void expect_tray(std::future<std::unique_ptr<TrayController>> tray) {
    tray_coming_ = std::move(tray);
  }

  void frame_logic(FrameContext& frame) override;
  void frame_layout() override;

  void set_status(std::string message) {
    layout_.font_book().want_glyphs(message);
    status_ = std::move(message);
  }
  // The anchor, else the first selected pad, else none.
  std::optional<PadCell> reference_cell() const { return selection_.reference_cell(); }

  // What the window shows and remembers (read by tests).
  const std::optional<PadCell>& anchor() const { return selection_.anchor(); }
  const std::vector<PadCell>& selection() const { return selection_.cells(); }
  const std::vector<CopiedPad>& copy_buffer() const { return copy_buffer_; }
  const std::optional<std::string>& status() const { return status_; }
  const PadGrid& snapshot() const { return snapshot_; }
  const PickerCache& picker_cache() const { return color_.picker_cache(); }
  const std::string& preset_name() const { return presets_.preset_name(); }
  const WidgetMap& widgets() const { return layout_.widgets(); }
  // The pads' actions that failed since the window was hidden in the tray (0 while it is
  // shown): the tray's tooltip counts them, the status line says only the last.
  std::uint64_t failed_while_hidden() const {
    return failures_when_hidden_
               ? state_->notices().announced(Notice::ActionFailed) - *failures_when_hidden_
               : 0;
  }

 private:
  void take_tray(bool wait);
  void copy(FrameContext& frame);
  void paste();
  void clear_selection_colors();
  void refresh_snapshot();

  void header();
  void status_bar();
  void section_row();
  // Draws one section in a column of `width` points and applies what it changed.
  template <class Draw>
  void section(float width, Draw&& draw);
  float px(float points) const { return layout_.px(points); }

  std::shared_ptr<WindowAccess> state_;
  float below_grid_ = 0;  // the height of what is below the grid, last frame
  // While hidden in the tray: the failures announced until it was hidden.
  std::optional<std::uint64_t> failures_when_hidden_;
  std::unique_ptr<TrayController> tray_;
  std::future<std::unique_ptr<TrayController>> tray_coming_;
  NoticeReader notices_;
  Layout layout_;
  PadGrid snapshot_;
  PadMask with_actions_ = 0;  // the pads that carry actions, as the snapshot was taken
  Selection selection_;
  std::vector<CopiedPad> copy_buffer_;
  std::optional<std::string> status_;
  ColorSection color_;
  PresetsPanel presets_;
  ActionsSection actions_;
};

}  // namespace gridlume
