// Gridlume's entry: reads the command line, hands the request to the copy already running in
// this session if there is one, else builds the shared state from the stored presets, starts
// the connection watcher, and runs the window until it closes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <system_error>
#include <thread>

#include "actions/action_runner.h"
#include "base/arguments.h"
#include "base/end_requests.h"
#include "base/log.h"
#include "base/text.h"
#include "connection/watcher.h"
#include "editor/editor_app.h"
#include "editor/style.h"
#include "gui/gui_toolkit.h"
#include "gui/png_image.h"
#include "osc/osc_input.h"
#include "osc/osc_output.h"
#include "presets/platform_files.h"
#include "presets/preset_files.h"
#include "process/autostart.h"
#include "process/command_line.h"
#include "process/single_instance.h"
#include "state/light_animator.h"
#include "state/shared_state.h"
#include "tray/tray_controller.h"

extern const unsigned char gridlume_icon_png[];
extern const std::size_t gridlume_icon_png_size;

#ifndef GRIDLUME_VERSION
#define GRIDLUME_VERSION "unknown"
#endif

namespace gridlume {
namespace {

// Exit statuses: 2 for a command line that asks for something that cannot be done; 3 for a
// --quit with no copy running.
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_NOT_RUNNING = 3;

// Where pad states go on MIDI: the port asked for; else, where the system's MIDI can make
// ports of its own, one named "Gridlume"; else nowhere.
ForwardTarget forward_target(const CommandLine& line) {
  if (line.forward_port) return {ForwardTarget::Kind::NamedPort, *line.forward_port};
#ifdef _WIN32
  return {};
#else
  if (line.no_forward) return {};
  return {ForwardTarget::Kind::VirtualPort, {}};
#endif
}

// Where other programs' feedback comes from: the port asked for; else "Gridlume in" next to
// Gridlume's own port for pad states, when there is one; else nowhere.
ForwardTarget feedback_source(const CommandLine& line) {
  if (line.feedback_port) return {ForwardTarget::Kind::NamedPort, *line.feedback_port};
  if (forward_target(line).kind == ForwardTarget::Kind::VirtualPort)
    return {ForwardTarget::Kind::VirtualPort, {}};
  return {};
}

// Quit, and the system asking the process to end: at once with status 0, as the tray's design
// has it, but never in the middle of a save. Nothing else needs saving: every change is saved
// when it is made.
[[noreturn]] void end_process_now() {
  const auto saves = hold_saves();
  std::fflush(nullptr);
  std::_Exit(0);
}

int run_window(const CommandLine& line, std::unique_ptr<InstanceServer> instance) {
  const std::shared_ptr<SharedState> state = SharedState::create();
  // Before any window shows.
  if (line.preset && std::ranges::none_of(state->presets().list(), [&](const Preset& preset) {
        return preset.name == *line.preset;
      })) {
    log_to_stderr("gridlume: no preset is named '" + printable(*line.preset) + "'");
    return EXIT_USAGE;
  }

  WindowOptions options{"Gridlume", "Gridlume", 900, 820, 720, 640, std::nullopt, line.hidden, {}};
  if (const std::optional<std::filesystem::path> cache = user_cache_base())
    options.font_cache = *cache / "Gridlume" / "fonts";
  if (auto icon = decode_png(gridlume_icon_png, gridlume_icon_png_size)) {
    options.icon = std::move(icon).value();
  } else {
    log_to_stderr("icon: " + icon.error());
  }
  // The window first, while the process has one thread: the window system and the GL driver
  // start faster then, and the launch is on screen sooner. Requests to end wait until the
  // state can act on them.
  EndRequests::hold();
  std::unique_ptr<NativeGui> gui;
  try {
    Result<std::unique_ptr<NativeGui>> opened = NativeGui::open(options);
    if (!opened) {
      log_to_stderr("Error: " + opened.error());
      return 1;
    }
    gui = std::move(opened).value();
  } catch (const std::system_error& error) {
    log_to_stderr(std::string("failed to spawn thread: ") + error.what());
    return 1;
  }

  // The controller gets its own mode back before the process ends.
  const auto end_now = [state] {
    state->engine().outputs().give_back_controller();
    end_process_now();
  };
  // Before the program's own threads start: the system's requests to end go to its own thread.
  const std::unique_ptr<EndRequests> end_requests = EndRequests::listen(end_now);
  const LightAnimator moving_lights(state->engine());
  if (line.preset_buttons) state->use_preset_buttons();
  // The pads' actions; the state owns the action thread, which reports back to it.
  SharedState* const reports_to = state.get();
  state->engine().actions().set_queue(std::make_shared<ActionRunner>(
      ActionOutlets{[reports_to](std::span<const std::uint8_t> message) {
                      return reports_to->engine().actions().send_midi(message);
                    },
                    [reports_to](const std::string& failure) {
                      log_to_stderr(failure);
                      reports_to->notices().report_action_failure(failure);
                    }}));
  // Other programs hear of every change from the first one on.
  for (const OscEndpoint& target : line.osc_send)
    state->engine().outputs().add_listener(std::make_shared<OscOutput>(target));
  if (line.preset) apply_named_preset(*state, *line.preset);
  std::unique_ptr<OscInput> osc_input;
  if (line.osc_runs_programs) state->engine().actions().let_osc_presses_run_programs();
  if (line.osc_listen) {
    Result<std::unique_ptr<OscInput>> started = OscInput::start(state, *line.osc_listen);
    if (started) {
      osc_input = std::move(started).value();
    } else {
      log_to_stderr("osc: " + started.error());
    }
  }
  // Later starts: no arguments shows the window, --preset applies one as the tray does.
  if (instance) {
    instance->serve([state, end_now](const InstanceRequest& request) -> InstanceAnswer {
      if (request.quit) return {"", end_now};  // once the start has its answer
      if (request.preset) {
        if (!apply_named_preset(*state, *request.preset))
          return "no preset is named '" + printable(*request.preset) + "'";
        return "";
      }
      state->announce(Notice::ShowWindow);
      return "";
    });
  }

  std::unique_ptr<Watcher> watcher;  // ends after the window, before the state's other users
  const auto create_app = [&](CreationContext& creation) {
    // The device watcher starts once the window system has loaded its libraries: on Windows
    // (seen under Wine) its first MIDI query racing GLFW's start-up deadlocks the DLL loader.
    watcher = std::make_unique<Watcher>(state, forward_target(line), feedback_source(line));
    // The window acts on what is announced from here on; a preset applied from the command
    // line is reported in the status line like a tray one.
    NoticeReader seen(state->notices());
    if (line.preset) seen.forget(Notice::PresetApplied);
    apply_dark_style();
    state->notices().set_repaint_handle(creation.repaint_handle);
    const auto make_tray = [state, &options, end_now] {
      return TrayController::create(state, options.icon, end_now);
    };
    if (!line.hidden) {
      // Shown at once: the tray icon is made while the window draws its first frame.
      auto app = std::make_unique<EditorApp>(state, nullptr, seen, state->engine().grid_snapshot(),
                                             creation.fonts);
      app->expect_tray(std::async(std::launch::async, make_tray));
      return app;
    }
    std::unique_ptr<TrayController> tray = make_tray();
    if (!tray) {
      log_to_stderr("gridlume: no system tray to start hidden in; showing the window");
      state->announce(Notice::ShowWindow);
    }
    const bool hidden = tray != nullptr;
    return std::make_unique<EditorApp>(state, std::move(tray), seen,
                                       state->engine().grid_snapshot(), creation.fonts, hidden);
  };
  try {
    gui->run(create_app);
    gui.reset();
  } catch (const std::system_error& error) {
    log_to_stderr(std::string("failed to spawn thread: ") + error.what());
    return 1;
  }
  // The window closed for good: the controller gets its own mode back while the watcher and
  // its MIDI service still run.
  state->engine().outputs().give_back_controller();
  return 0;
}

// --quit: the running copy ends as its tray's Quit ends it, and this start waits until it
// has (its instance is free), so that what follows (an installer replacing the program) finds
// it gone.
int quit_running_copy() {
  const InstanceClaim claim = claim_instance();
  if (claim.other_unreachable) {
    log_to_stderr("gridlume: Gridlume is running but cannot be reached (" + claim.problem + ")");
    return 1;
  }
  if (!claim.other_running) {
    log_to_stderr("gridlume: Gridlume is not running");
    return EXIT_NOT_RUNNING;
  }
  const auto asked = std::chrono::steady_clock::now();
  InstanceRequest quit;
  quit.quit = true;
  // A copy that ends before its answer is out is as good as one that answered.
  const Result<std::string> answer = send_to_running_instance(quit);
  if (answer && !answer.value().empty()) {
    log_to_stderr("gridlume: " + printable(answer.value()));
    return 1;
  }
  if (claim_instance_once_free(asked + INSTANCE_QUIT_TIMEOUT).other_running) {
    log_to_stderr("gridlume: the running Gridlume did not end" +
                  (answer ? std::string() : ": " + answer.error()));
    return 1;
  }
  return 0;
}

int run(const std::vector<std::string>& arguments) {
  const Result<CommandLine> parsed = parse_command_line(arguments);
  if (!parsed) {
    log_to_stderr("gridlume: " + parsed.error());
    return EXIT_USAGE;
  }
  const CommandLine& line = parsed.value();
  if (line.help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (line.version) {
    std::puts("gridlume " GRIDLUME_VERSION);
    return 0;
  }
  if (line.quit) return quit_running_copy();
  if (line.list_presets) {
    for (const Preset& preset : load_presets()) std::printf("%s\n", preset.name.c_str());
    return 0;
  }
  if (line.autostart) {
    const Result<std::string, AutostartProblem> where =
        set_autostart(*line.autostart, startup_arguments(line));
    if (!where) {
      log_to_stderr("gridlume: start at login could not be changed: " + where.error().text);
      return where.error().refused ? EXIT_USAGE : 1;
    }
    std::printf("%s: %s\n",
                *line.autostart ? "Gridlume starts at login" : "Gridlume no longer starts at login",
                where.value().c_str());
    if (const Result<std::filesystem::path> program = own_program();
        *line.autostart && program && in_build_folder(program.value())) {
      const std::u8string path = program.value().u8string();
      log_to_stderr("gridlume: note: the start at login runs " +
                    std::string(path.begin(), path.end()) +
                    ", in a build folder, which a rebuild or `make clean` takes away; "
                    "`make install` puts gridlume on the PATH");
    }
    return 0;
  }

  InstanceClaim claim = claim_instance();
  if (claim.other_running) {
    const auto asked = std::chrono::steady_clock::now();
    const std::vector<std::string> options = startup_arguments(line);
    Result<std::string> answer = std::string();
    if (options.empty()) {
      answer = send_to_running_instance({line.preset, std::nullopt, std::nullopt});
    } else if (const Status reached = reach_running_instance(); !reached) {
      answer = fail(reached.error());
    }
    if (answer) {
      if (!options.empty()) {
        log_to_stderr("gridlume: Gridlume is already running; " + options.front() +
                      " takes effect only when it starts (quit it first)");
        return EXIT_USAGE;
      }
      if (!answer.value().empty()) {
        log_to_stderr("gridlume: " + printable(answer.value()));
        return EXIT_USAGE;
      }
      // Someone who just rebuilt learns that this binary did not start.
      if (!line.preset) log_to_stderr("gridlume: Gridlume is already running; its window is shown");
      return 0;
    }
    // No answer: a copy that is ending (a restart right after a quit) lets its lock go within
    // moments, and this start is then the one copy. What it asked was not carried out.
    claim = claim_instance_once_free(asked + INSTANCE_ANSWER_TIMEOUT);
    if (claim.other_running) {
      log_to_stderr("gridlume: " + answer.error());
      return 1;
    }
  }
  if (claim.other_unreachable) {
    log_to_stderr("gridlume: Gridlume is already running but cannot be reached (" + claim.problem +
                  "); no second copy is started");
    return 1;
  }
  if (!claim.server) {
    log_to_stderr(claim.only_copy
                      ? "gridlume: later starts cannot reach this copy: " + claim.problem
                      : "gridlume: runs without single-instance: " + claim.problem);
  }
  remove_save_leftovers(claim.only_copy);
  return run_window(line, std::move(claim.server));
}

}  // namespace
}  // namespace gridlume

int main(int argc, char** argv) {
  gridlume::attach_parent_console();
  return gridlume::run(gridlume::program_arguments(argc, argv));
}
