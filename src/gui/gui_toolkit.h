// The GUI toolkit layer: a native window running Dear ImGui, with the few things the window
// application needs besides ImGui itself. One implementation per platform (gui_glfw.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/image.h"
#include "base/result.h"
#include "gui/fonts.h"
#include "state/repaint_handle.h"

namespace gridlume {

struct WindowOptions {
  std::string app_name;
  std::string title;
  float width = 0, height = 0;          // inner size, logical points
  float min_width = 0, min_height = 0;  // minimum inner size
  std::optional<RgbaImage> icon;
  bool hidden = false;                              // opens without showing the window
  std::optional<std::filesystem::path> font_cache;  // the folder font builds are kept in
};

// Applied to the main window after the frame that sent them.
enum class ViewportCommand { Visible, Invisible, Focus, CancelClose };

// What one frame may ask of the toolkit, and what happened since the previous frame.
class FrameContext {
 public:
  virtual ~FrameContext() = default;
  virtual bool close_requested() const = 0;
  virtual bool copy_command() const = 0;    // Ctrl+C (Cmd+C on macOS)
  virtual bool paste_command() const = 0;   // Ctrl+V
  virtual bool delete_pressed() const = 0;  // Delete or Backspace, auto-repeat included
  virtual bool widget_has_keyboard_focus() const = 0;
  virtual void set_clipboard_text(const std::string& text) = 0;
  virtual void send(ViewportCommand command) = 0;
  virtual void request_frame_after(std::chrono::milliseconds delay) = 0;
};

// The two per-frame hooks: logic first, then layout, in the same ImGui frame.
class GuiApp {
 public:
  virtual ~GuiApp() = default;
  virtual void frame_logic(FrameContext& frame) = 0;
  virtual void frame_layout() = 0;
};

struct CreationContext {
  std::shared_ptr<RepaintHandle> repaint_handle;  // usable from any thread
  FontBook& fonts;  // owned by the toolkit, which rebuilds it between frames
};

using AppCreator = std::function<std::unique_ptr<GuiApp>(CreationContext& creation)>;

// The native window for the length of the program.
class NativeGui {
 public:
  // Opens the window, unless `options.hidden`: best before the program starts threads of its
  // own, as the window system's libraries load and start faster into a process of one thread
  // (its C library then takes no locks). Fails with the toolkit's description when no window
  // can be made (for example no display).
  static Result<std::unique_ptr<NativeGui>> open(const WindowOptions& options);
  virtual ~NativeGui() = default;
  // Makes the application and runs the event loop on the thread that opened the window, until
  // the window closes.
  virtual void run(const AppCreator& create_app) = 0;
};

}  // namespace gridlume
