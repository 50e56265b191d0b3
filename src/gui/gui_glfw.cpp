// The GUI toolkit on GLFW + OpenGL 3 with ImGui's GLFW and OpenGL 3 backends.
//
// - Event driven: a frame runs when input arrives, when another thread asks for a repaint
//   (glfwPostEmptyEvent wakes the loop), or when the delay a frame asked for has passed.
// - A frame is rendered and swapped only when its draw data differ from the last presented
//   frame, or the window was exposed or resized.
// - Hidden in the tray there is no window at all: GLFW, the window, its OpenGL context and the
//   font atlas are made when it is shown and released when it is hidden, so that a program
//   left in the tray all day holds no GL driver. While hidden the application's logic still
//   runs, on its own timer and on other threads' requests, so the tray and show requests are
//   served; the window is made again where it was.
// - Layout is in logical points: the window's size, fonts and ImGui's style follow the
//   display's content scale (Xft.dpi on X11, the monitor's DPI on Windows), also when it
//   changes (the window moved to another monitor, the user changed the scaling).
// - Key presses that matter to the window (Delete, Backspace, copy, paste) are collected from
//   GLFW's key callback, so taps shorter than a frame are not lost.
// GL's functions come from the OpenGL 3 backend's table, filled from GLFW once a context is
// current: the process links no GL library, which GLFW loads with the window and unloads.
#include <imgui_impl_opengl3_loader.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "base/byte_hash.h"
#include "base/log.h"
#include "base/wake_signal.h"
#include "gui/gui_toolkit.h"
#include "gui/key_commands.h"
#include "gui/window_fit.h"
#include "gui/window_thread.h"

namespace gridlume {

namespace {

using Clock = std::chrono::steady_clock;
// ImGui's reactions that come later than the input (a tooltip after hovering) have drawn by then.
constexpr std::chrono::seconds STILL_AFTER_INPUT{3};

// GLFW reports errors through a process-wide callback; the last one is the failure's text.
std::mutex glfw_error_mutex;
std::string last_glfw_error;

void record_glfw_error(int, const char* description) {
  std::lock_guard lock(glfw_error_mutex);
  last_glfw_error = description ? description : "unknown GLFW error";
}

std::string take_glfw_error(const char* fallback) {
  std::lock_guard lock(glfw_error_mutex);
  return last_glfw_error.empty() ? fallback : std::exchange(last_glfw_error, {});
}

// Wakes the event loop from any thread, until the loop has ended: through GLFW's empty event
// while there is a window, else through a signal the hidden loop waits on. Posting the event
// takes the X connection's lock, which the window's thread, of low priority, may hold through
// a frame on a busy machine: a thread of the handle's own posts it, so that no asking thread
// (the press path's delivery thread among them) ever waits for X.
class GlfwRepaintHandle : public RepaintHandle {
 public:
  GlfwRepaintHandle() = default;
  ~GlfwRepaintHandle() override { loop_ended(); }
  GlfwRepaintHandle(const GlfwRepaintHandle&) = delete;
  GlfwRepaintHandle& operator=(const GlfwRepaintHandle&) = delete;

  void request_repaint() override {
    requested_ = true;
    if (!wake_up_due_.exchange(true)) wake_.notify();
  }
  // Hidden in the tray, a press wakes neither the window's thread nor the X server: showing
  // the window draws a frame anyway.
  void request_redraw() override {
    if (!visible_.load()) return;
    request_repaint();
  }
  // Its thread starts with the application, after the window is open (see NativeGui::open).
  void start_posting() {
    if (!poster_.joinable()) poster_ = std::thread([this] { post_wake_ups(); });
  }
  void set_visible(bool visible) { visible_.store(visible); }
  bool take_request() { return requested_.exchange(false); }
  // GLFW is running (between glfwInit and glfwTerminate): wake-ups go through its events.
  void set_window_system(bool running) {
    std::lock_guard lock(mutex_);
    window_system_ = running;
  }
  // Without a window: returns once a repaint was asked for or at `deadline`.
  void wait_for_request(Clock::time_point deadline) {
    while (!requested_.load()) {
      const auto now = Clock::now();
      if (now >= deadline) return;
      hidden_wake_.wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(
          std::min<Clock::duration>(deadline - now, std::chrono::hours(1)) +
          std::chrono::milliseconds(1)));
    }
  }
  // Before GLFW ends: nothing is posted any more.
  void loop_ended() {
    {
      std::lock_guard lock(mutex_);
      alive_ = false;
    }
    wake_.notify();
    if (poster_.joinable()) poster_.join();
  }

 private:
  void post_wake_ups() {
    while (true) {
      wake_.wait();
      wake_up_due_.store(false);
      std::lock_guard lock(mutex_);
      if (!alive_) return;
      if (window_system_) {
        glfwPostEmptyEvent();
      } else {
        hidden_wake_.notify();
      }
    }
  }

  std::atomic<bool> requested_{false};
  std::atomic<bool> visible_{true};
  std::atomic<bool> wake_up_due_{false};
  WakeSignal wake_;
  WakeSignal hidden_wake_;
  std::mutex mutex_;
  bool alive_ = true;           // under mutex_
  bool window_system_ = false;  // under mutex_
  std::thread poster_;
};

// What happened since the last frame, filled in by GLFW's callbacks (main thread only).
struct PendingInput {
  bool any = false;
  bool needs_render = false;  // exposed or resized
  bool scale_changed = false;
  bool copy = false, paste = false, erase = false;
  std::vector<int> pressed_keys;
};

// The window's user pointer: GLFW callbacks find their state through it.
struct WindowState {
  PendingInput pending;
};

WindowState& state_of(GLFWwindow* window) {
  return *static_cast<WindowState*>(glfwGetWindowUserPointer(window));
}

void note_input(GLFWwindow* window) {
  state_of(window).pending.any = true;
}

// Exposed or resized: the next frame is drawn even if its draw lists are unchanged.
void note_render_needed(GLFWwindow* window) {
  state_of(window).pending.any = true;
  state_of(window).pending.needs_render = true;
}

void install_callbacks(GLFWwindow* window) {
  // Installed before ImGui's backend, which chains to them.
  glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int mods) {
    PendingInput& pending = state_of(w).pending;
    pending.any = true;
    if (action == GLFW_PRESS && key >= 0) pending.pressed_keys.push_back(key);
    const KeyCommands commands = key_commands(key, action, mods);
    pending.erase = pending.erase || commands.erase;
    pending.copy = pending.copy || commands.copy;
    pending.paste = pending.paste || commands.paste;
  });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned) { note_input(w); });
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) { note_input(w); });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { note_input(w); });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int, int, int) { note_input(w); });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { note_input(w); });
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { note_input(w); });
  glfwSetWindowCloseCallback(window, [](GLFWwindow* w) { note_input(w); });
  glfwSetWindowRefreshCallback(window, note_render_needed);
  glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int, int) { note_render_needed(w); });
  glfwSetWindowContentScaleCallback(window, [](GLFWwindow* w, float, float) {
    note_render_needed(w);
    state_of(w).pending.scale_changed = true;
  });
}

// A frame's context; without a window (hidden) nothing was typed or clicked.
class GlfwFrameContext : public FrameContext {
 public:
  GlfwFrameContext(GLFWwindow* window, const PendingInput& input, bool in_imgui_frame)
      : window_(window), input_(input), in_imgui_frame_(in_imgui_frame) {}

  bool close_requested() const override { return window_ && glfwWindowShouldClose(window_); }
  bool copy_command() const override { return input_.copy; }
  bool paste_command() const override { return input_.paste; }
  bool delete_pressed() const override { return input_.erase; }
  bool widget_has_keyboard_focus() const override {
    return in_imgui_frame_ && ImGui::GetIO().WantTextInput;
  }
  void set_clipboard_text(const std::string& text) override {
    if (window_) glfwSetClipboardString(window_, text.c_str());
  }
  void send(ViewportCommand command) override { commands.push_back(command); }
  void request_frame_after(std::chrono::milliseconds delay) override {
    next_frame = std::min(next_frame, Clock::now() + delay);
  }

  std::vector<ViewportCommand> commands;
  Clock::time_point next_frame = Clock::time_point::max();

 private:
  GLFWwindow* window_;
  PendingInput input_;
  bool in_imgui_frame_;
};

// ImGui looks at keys once a frame: a key pressed and released between two frames (a quick
// tap while a frame was being drawn) would never be seen. Such keys are held down for this
// frame and let go after it, as the GLFW backend does for mouse buttons. Returns them.
std::vector<int> hold_tapped_keys(const std::vector<int>& pressed) {
  ImGuiIO& io = ImGui::GetIO();
  std::vector<int> tapped;
  for (const int key : pressed) {
    if (key >= IM_ARRAYSIZE(io.KeysDown) || io.KeysDown[key]) continue;
    io.KeysDown[key] = true;
    tapped.push_back(key);
  }
  return tapped;
}

// A fingerprint of everything a frame would draw.
std::uint64_t fingerprint(const ImDrawData& data) {
  ByteHash hash;
  hash.add_value(data.DisplaySize);
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    hash.add(list.VtxBuffer.Data, list.VtxBuffer.Size * sizeof(ImDrawVert));
    hash.add(list.IdxBuffer.Data, list.IdxBuffer.Size * sizeof(ImDrawIdx));
    for (const ImDrawCmd& command : list.CmdBuffer) {
      hash.add_value(command.ClipRect);
      hash.add_value(command.TextureId);
      hash.add_value(command.ElemCount);
      hash.add_value(command.IdxOffset);
    }
  }
  return hash.value();
}

// Where the window was when it was hidden: it is made again there, at that size.
struct WindowPlace {
  int x = 0, y = 0, width = 0, height = 0;  // its content area, in screen coordinates
  bool maximized = false;
};

// How a run of frames with the window shown ended.
enum class ShownEnd { Closed, Hidden };

// Owns GLFW, the window and ImGui for the length of the program. ImGui's context (and with it
// what the application keeps in it) lives throughout; GLFW, the window, its OpenGL context,
// ImGui's backends and the font atlas only while the window is shown.
class NativeWindow final : public NativeGui {
 public:
  explicit NativeWindow(const WindowOptions& options)
      : options_(options),
        mapped_before_(mapped_files()),
        repaint_(std::make_shared<GlfwRepaintHandle>()) {
    glfwSetErrorCallback(record_glfw_error);
    prepare_window_system();
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // no window positions are stored
    font_book_ = std::make_unique<FontBook>(*ImGui::GetIO().Fonts, options.font_cache);
  }
  ~NativeWindow() override {
    repaint_->loop_ended();
    close_window(/*give_memory_back_after=*/false);  // the process is ending
    font_book_.reset();
    ImGui::DestroyContext();
  }
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  // Makes GLFW, the window (shown, where it was last), its OpenGL context and ImGui's backends.
  Status open_window() {
    if (!glfwInit()) return fail(take_glfw_error("the windowing system could not be set up"));
    window_system_ = true;
    repaint_->set_window_system(true);

    // The fonts are rasterised on another core, at the primary monitor's scale (the scale of
    // the window's own monitor, where it differs, is applied before the first frame): while
    // the window and its OpenGL context are made (the slowest part of showing it), except
    // when the window opens before the application is made. The process has one thread then
    // (see NativeGui::open), and the GL driver loads faster into it; the fonts are built
    // while the application is made instead.
    float monitor_scale = 1, unused = 1;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor())
      glfwGetMonitorContentScale(monitor, &monitor_scale, &unused);
    if (!(monitor_scale > 0)) monitor_scale = 1;
    font_book_->set_scale(monitor_scale, monitor_scale);
    const bool alone = !app_made_;
    const auto build_fonts = [this] {
      font_builder_ = std::jthread([this] { font_book_->rebuild(); });
    };
    if (!alone) build_fonts();

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options_.app_name.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options_.app_name.c_str());
    // Shown once it is in place.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    int width = 0, height = 0;
    if (place_) {
      // Made again: the size it had, in pixels.
      glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_FALSE);
      width = place_->width;
      height = place_->height;
    } else {
      // The size is in logical points: GLFW multiplies it by the monitor's content scale.
      // Where the usual size does not fit the screen (a laptop's, or a large scale), the
      // window opens as large as fits and the pad grid shrinks in it.
      glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
      WindowSize size{options_.width, options_.height};
      if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
        int area_x = 0, area_y = 0, area_width = 0, area_height = 0;
        glfwGetMonitorWorkarea(monitor, &area_x, &area_y, &area_width, &area_height);
        size = fit_to_work_area(size, {options_.min_width, options_.min_height},
                                static_cast<float>(area_width), static_cast<float>(area_height),
                                monitor_scale);
      }
      width = static_cast<int>(size.width);
      height = static_cast<int>(size.height);
    }
    window_ = glfwCreateWindow(width, height, options_.title.c_str(), nullptr, nullptr);
    if (!window_) {
      const std::string why = take_glfw_error("the window could not be created");
      close_window();
      return fail(why);
    }
    if (alone) build_fonts();
    glfwSetWindowUserPointer(window_, &state_);
    if (options_.icon) {
      GLFWimage image{options_.icon->width, options_.icon->height,
                      const_cast<unsigned char*>(options_.icon->pixels.data())};
      glfwSetWindowIcon(window_, 1, &image);
    }
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(1);

    install_callbacks(window_);
    imgui_ready_ = load_gl_functions() && ImGui_ImplGlfw_InitForOpenGL(window_, true);
    if (imgui_ready_ && !ImGui_ImplOpenGL3_Init("#version 330")) {
      ImGui_ImplGlfw_Shutdown();
      imgui_ready_ = false;
    }
    if (!imgui_ready_) {
      close_window();
      return fail("the OpenGL renderer could not be set up");
    }
    if (place_) glfwSetWindowPos(window_, place_->x, place_->y);
    glfwShowWindow(window_);
    if (place_ && place_->maximized) glfwMaximizeWindow(window_);
    state_.pending = {};
    return success();
  }

  // The GL functions of the current context, into the table the backend and this layer call.
  static bool load_gl_functions() {
    return imgl3wInit2([](const char* name) {
             return reinterpret_cast<GL3WglProc>(glfwGetProcAddress(name));
           }) == GL3W_OK;
  }

  // Releases all that open_window made, keeping where the window was, and gives the memory
  // back to the system.
  void close_window(bool give_memory_back_after = true) {
    if (!window_system_) return;
    if (font_builder_.joinable()) font_builder_.join();
    if (window_) {
      WindowPlace place;
      place.maximized = glfwGetWindowAttrib(window_, GLFW_MAXIMIZED);
      if (place.maximized) glfwRestoreWindow(window_);
      glfwGetWindowPos(window_, &place.x, &place.y);
      glfwGetWindowSize(window_, &place.width, &place.height);
      if (place.width > 0 && place.height > 0) place_ = place;
    }
    if (imgui_ready_) {
      // Keys and buttons held as it went (Alt+F4) are let go.
      ImGui::GetIO().ClearInputKeys();
      ImGui::GetIO().ClearInputCharacters();
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplGlfw_Shutdown();
      imgui_ready_ = false;
    }
    if (window_) glfwDestroyWindow(window_);
    window_ = nullptr;
    repaint_->set_window_system(false);
    glfwTerminate();
    window_system_ = false;
    font_book_->release();
    if (give_memory_back_after) give_memory_back(mapped_before_);
  }

  // Reads the content scale and sizes fonts, style and the minimum window size by it.
  void follow_display_scale() {
    float content_scale = 1, unused = 1;
    glfwGetWindowContentScale(window_, &content_scale, &unused);
    if (!(content_scale > 0)) content_scale = 1;
    // Where the system scales the framebuffer itself (macOS, Wayland), ImGui's units are
    // already points; elsewhere they are pixels.
    int window_width = 0, window_height = 0, framebuffer_width = 0, framebuffer_height = 0;
    glfwGetWindowSize(window_, &window_width, &window_height);
    glfwGetFramebufferSize(window_, &framebuffer_width, &framebuffer_height);
    const float framebuffer_scale =
        window_width > 0 && framebuffer_width > 0 ? float(framebuffer_width) / window_width : 1;
    const float layout_scale = content_scale / framebuffer_scale;
    font_book_->set_scale(content_scale, layout_scale);
    if (base_style_) {
      ImGui::GetStyle() = *base_style_;
      ImGui::GetStyle().ScaleAllSizes(layout_scale);
    }
    glfwSetWindowSizeLimits(window_, static_cast<int>(options_.min_width * layout_scale),
                            static_cast<int>(options_.min_height * layout_scale), GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
  }

  // The fonts open_window started building, at the window's own scale, for its first frame
  // (which makes their texture).
  void ready_fonts() {
    if (font_builder_.joinable()) font_builder_.join();
    follow_display_scale();
    rebuild_fonts_if_needed(false);
  }

  // Glyphs asked for or a new scale: the atlas and its texture are made again.
  void rebuild_fonts_if_needed(bool texture_made) {
    ImGui::GetIO().FontGlobalScale = font_book_->global_scale();
    if (!font_book_->needs_rebuild()) return;
    font_book_->rebuild();
    if (!texture_made) return;  // the backend makes it on its first frame
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }

  void run(const AppCreator& create_app) override {
    app_made_ = true;
    repaint_->start_posting();
    CreationContext creation{repaint_, *font_book_};
    const std::unique_ptr<GuiApp> app = create_app(creation);
    run(*app);
  }

 private:
  void run(GuiApp& app) {
    // The style the application set, in points; scaled from here on.
    base_style_ = ImGui::GetStyle();
    std::vector<ViewportCommand> after_showing;
    while (true) {
      if (!window_) {
        after_showing = run_hidden(app);
        if (Status opened = open_window(); !opened) {
          log_to_stderr("Error: the window could not be shown: " + opened.error());
          continue;
        }
      }
      for (const ViewportCommand command : std::exchange(after_showing, {}))
        if (command != ViewportCommand::Visible) apply(command);
      ready_fonts();
      if (run_shown(app) == ShownEnd::Closed) return;
      close_window();
    }
  }

  // No window: the application's logic runs on the delays it asks for and when another
  // thread asks for a repaint, until it asks for the window. Returns that frame's commands.
  std::vector<ViewportCommand> run_hidden(GuiApp& app) {
    lower_priority_once();
    repaint_->set_visible(false);
    Clock::time_point next_frame = Clock::now();
    while (true) {
      repaint_->wait_for_request(next_frame);
      repaint_->take_request();
      GlfwFrameContext frame(nullptr, {}, false);
      app.frame_logic(frame);
      next_frame = frame.next_frame;
      if (std::find(frame.commands.begin(), frame.commands.end(), ViewportCommand::Visible) !=
          frame.commands.end())
        return frame.commands;
    }
  }

  // Once the first frame is on screen, or when started hidden: the launch draws at the usual
  // priority, as any program's does. The threads the window's thread started by then (the
  // watcher, whose MIDI thread inherits its priority) keep the usual one; the GL driver's
  // rasteriser threads are lowered with it.
  void lower_priority_once() {
    if (std::exchange(priority_lowered_, true)) return;
    lower_window_thread_priority();
  }

  void apply(ViewportCommand command) {
    switch (command) {
      case ViewportCommand::Visible:
        glfwShowWindow(window_);
        break;
      case ViewportCommand::Invisible:
        break;  // the caller lets the window go
      case ViewportCommand::Focus:
        glfwFocusWindow(window_);
        break;
      case ViewportCommand::CancelClose:
        glfwSetWindowShouldClose(window_, GLFW_FALSE);
        break;
    }
  }

  // Frames with the window shown, until it closes for good or is hidden.
  ShownEnd run_shown(GuiApp& app) {
    bool texture_made = false;
    Clock::time_point next_frame = Clock::now();
    std::uint64_t presented = 0;
    int settle_frames = 0;  // ImGui shows some reactions one frame after the input
    bool still = false;
    Clock::time_point last_input = Clock::now();
    while (true) {
      const auto now = Clock::now();
      if (!state_.pending.any && settle_frames == 0 && now < next_frame) {
        const double wait = std::chrono::duration<double>(next_frame - now).count();
        glfwWaitEventsTimeout(std::min(wait, 3600.0));
      } else {
        glfwPollEvents();
      }
      const bool repaint_requested = repaint_->take_request();
      if (!state_.pending.any && !repaint_requested && settle_frames == 0 &&
          Clock::now() < next_frame)
        continue;

      const PendingInput input = std::exchange(state_.pending, {});
      const bool periodic =
          !input.any && !input.needs_render && !repaint_requested && settle_frames == 0;
      settle_frames = input.any ? 1 : std::max(0, settle_frames - 1);
      if (input.any) last_input = Clock::now();
      // A window unmapped by others needs its logic (tray, show requests) but no ImGui frame
      // at all. So does a still one on a periodic frame: other threads ask for a repaint when
      // what it shows changes. A while after input, ImGui's delayed reactions (tooltips)
      // still draw.
      const bool quiet = periodic && still && Clock::now() - last_input > STILL_AFTER_INPUT;
      const bool was_visible = !quiet && glfwGetWindowAttrib(window_, GLFW_VISIBLE);
      // A quiet frame asks nothing of the X server; the window's visibility changes only
      // through frames that are not quiet (commands, exposes).
      if (!quiet) repaint_->set_visible(was_visible);
      GlfwFrameContext frame(window_, input, was_visible);
      if (input.scale_changed) follow_display_scale();
      if (was_visible) {
        rebuild_fonts_if_needed(texture_made);
        ImGui_ImplOpenGL3_NewFrame();
        texture_made = true;
        // The texture holds the glyphs now: the atlas's own copy of its pixels (a MiB or
        // more, in two formats) is not needed until the next rebuild makes new ones.
        ImGui::GetIO().Fonts->ClearTexData();
        ImGui_ImplGlfw_NewFrame();
        const std::vector<int> tapped = hold_tapped_keys(input.pressed_keys);
        ImGui::NewFrame();
        app.frame_logic(frame);
        app.frame_layout();
        ImGui::Render();
        for (const int key : tapped) ImGui::GetIO().KeysDown[key] = false;
      } else {
        app.frame_logic(frame);
      }
      next_frame = frame.next_frame;
      // Glyphs asked for in this frame (a name in another script) show in the next one.
      if (font_book_->needs_rebuild()) next_frame = Clock::now();

      bool hide = false;
      for (const ViewportCommand command : frame.commands) {
        if (command == ViewportCommand::Invisible || command == ViewportCommand::Visible)
          hide = command == ViewportCommand::Invisible;
        apply(command);
      }
      if (glfwWindowShouldClose(window_)) return ShownEnd::Closed;
      if (hide) return ShownEnd::Hidden;

      if (quiet) {
        still = frame.commands.empty();
        continue;
      }
      const bool visible = was_visible && glfwGetWindowAttrib(window_, GLFW_VISIBLE);
      const std::uint64_t drawn = visible ? fingerprint(*ImGui::GetDrawData()) : 0;
      // Still: unmapped, or the same picture twice with no text caret blinking. Mapping the
      // window again goes through a command or an expose, never a quiet frame.
      still = frame.commands.empty() &&
              (!visible || (drawn == presented && !ImGui::GetIO().WantTextInput));
      if (visible && (drawn != presented || input.needs_render)) {
        int width = 0, height = 0;
        glfwGetFramebufferSize(window_, &width, &height);
        glViewport(0, 0, width, height);
        // The style's window background: the application's windows need not paint it.
        const ImVec4 background = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        glClearColor(background.x, background.y, background.z, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window_);
        presented = drawn;
        lower_priority_once();
      }
      if (!visible) presented = 0;  // mapped again: draw the first frame whatever it holds
    }
  }

  WindowOptions options_;
  MappedFiles mapped_before_;  // before the window system's libraries were first loaded
  std::shared_ptr<GlfwRepaintHandle> repaint_;
  bool window_system_ = false;  // GLFW is running
  bool priority_lowered_ = false;
  bool app_made_ = false;      // the application runs, with threads of its own
  std::jthread font_builder_;  // from open_window until the first frame
  bool imgui_ready_ = false;
  GLFWwindow* window_ = nullptr;
  std::optional<WindowPlace> place_;
  WindowState state_;
  std::unique_ptr<FontBook> font_book_;
  std::optional<ImGuiStyle> base_style_;
};

}  // namespace

Result<std::unique_ptr<NativeGui>> NativeGui::open(const WindowOptions& options) {
  auto window = std::make_unique<NativeWindow>(options);
  // Started hidden, nothing of the window system is touched until the window is first shown
  // (a failure then is said on the standard error stream, and the tray stays).
  if (!options.hidden)
    if (Status opened = window->open_window(); !opened) return fail(opened.error());
  return std::unique_ptr<NativeGui>(std::move(window));
}

}  // namespace gridlume
