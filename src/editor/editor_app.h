// The window application: everything the editor window remembers between frames, its two
// per-frame hooks, and the handles through which it reaches the rest of the program.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/picker_cache.h"
#include "grid/pad_grid.h"
#include "gui/gui_toolkit.h"
#include "state/shared_state.h"
#include "tray/tray_controller.h"

namespace gridlume {

// One pad taken by a copy, placed relative to the copy's reference cell.
struct CopiedPad {
  int row_offset = 0;
  int col_offset = 0;
  Pad pad;
  friend bool operator==(const CopiedPad&, const CopiedPad&) = default;
};

// Where a named control was drawn in the last frame, in screen points; lets tests (and
// accessibility tools) find the controls of an immediate-mode window.
struct WidgetRect {
  float left = 0, top = 0, right = 0, bottom = 0;
  float centre_x() const { return (left + right) / 2; }
  float centre_y() const { return (top + bottom) / 2; }
};
using WidgetMap = std::map<std::string, WidgetRect>;

// The hint shown in the status bar until the first message of a run. The copy keys are named
// as the keyboard has them: Ctrl on Windows and Linux, Cmd only on macOS.
#ifdef __APPLE__
#define GRIDLUME_COPY_KEYS "Cmd+C / Cmd+V"
#else
#define GRIDLUME_COPY_KEYS "Ctrl+C / Ctrl+V"
#endif
inline constexpr const char* HINT_LINE =
    "click to select  |  drag or shift-click for a range  |  " GRIDLUME_COPY_KEYS
    " to copy pads  |  Delete to clear  |  M / T / R mark stateful pads";
#undef GRIDLUME_COPY_KEYS

class EditorApp : public GuiApp {
 public:
  // `seen`: the state's notices the window takes as already acted on.
  EditorApp(std::shared_ptr<SharedState> state, std::unique_ptr<TrayController> tray,
            NoticeReader seen, PadGrid snapshot, FontBook& fonts);

  void frame_logic(FrameContext& frame) override;
  void frame_layout() override;

  void set_status(std::string message) {
    font_book_.want_glyphs(message);
    status_ = std::move(message);
  }
  // The anchor, else the first selected pad, else none.
  std::optional<PadCell> reference_cell() const;

  // What the window shows and remembers (read by tests and the sections).
  const std::optional<PadCell>& anchor() const { return anchor_; }
  const std::vector<PadCell>& selection() const { return selection_; }
  const std::vector<CopiedPad>& copy_buffer() const { return copy_buffer_; }
  const std::optional<std::string>& status() const { return status_; }
  const PadGrid& snapshot() const { return snapshot_; }
  const PickerCache& picker_cache() const { return picker_cache_; }
  const std::string& preset_name() const { return preset_name_; }
  const WidgetMap& widgets() const { return widgets_; }

 private:
  void copy(FrameContext& frame);
  void paste();
  void clear_selection_colors();
  void refresh_snapshot() { snapshot_ = state_->grid_snapshot(); }

  void header();
  void status_bar();
  void grid_view();
  void update_selection(PadCell hovered, bool pressed_on_grid, bool dragging_grid);
  void section_row();
  void color_section(float width);
  void behavior_section(float width);
  void presets_panel(float width);
  void save_preset_action();
  void heading(const char* text);
  void small_weak_text(const char* text);
  void note_widget(const std::string& name);
  // Vertical space of exactly `points`, whatever the style's item spacing.
  void vertical_space(float points);

  std::optional<PadCell> anchor_;
  std::vector<PadCell> selection_;
  std::vector<CopiedPad> copy_buffer_;
  std::string preset_name_;
  std::unique_ptr<TrayController> tray_;
  std::optional<std::string> status_;
  PickerCache picker_cache_;
  bool picker_open_ = false;
  float picker_width_ = 0, picker_height_ = 0;  // as last drawn
  WidgetMap widgets_;
  // The preset list and active name, copied again only when they change.
  std::vector<Preset> presets_;
  std::optional<std::string> active_preset_;
  bool presets_copied_ = false;
  PadGrid snapshot_;
  std::shared_ptr<SharedState> state_;
  NoticeReader notices_;
  FontBook& font_book_;
  const Fonts& fonts() const { return font_book_.fonts(); }
  float px(float points) const { return fonts().px(points); }
};

// The picker of the colour popup: a saturation-value square over a hue bar. Returns the
// picked colour when the user pressed or dragged in it this frame.
std::optional<PadColor> color_picker(PickerCache& cache, PadColor current, WidgetMap& widgets,
                                     float scale);

// Cells from min to max row and column, both inclusive, row by row from the top.
std::vector<PadCell> cell_rectangle(PadCell a, PadCell b);

}  // namespace gridlume
