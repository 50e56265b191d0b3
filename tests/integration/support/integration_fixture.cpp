/*
 * Reads process states from /proc, starts the program and gridlume-sim as child processes, and
 * checks what they show. Both process checks rest on one parser of stat lines, and both starters
 * hand the caller a ChildProcess to own. Presets must be written before the program starts if it
 * is to find them at startup.
 */
#include "support/integration_fixture.h"

#include <fstream>

namespace gridlume::testing {

namespace {
// The state letter of a /proc/…/stat line, after the command's closing parenthesis.
std::optional<char> process_state(const std::filesystem::path& stat) {
  const std::string text = read_bytes(stat);
  // Searches from the end because the command name may itself hold parentheses: in "7 (a) b) S 1"
  // the last one precedes the state S.
  const auto end = text.rfind(')');
  if (end == std::string::npos || end + 2 >= text.size()) return std::nullopt;
  return text[end + 2];
}
}  // namespace

bool process_ended(int pid) {
  const std::optional<char> state = process_state("/proc/" + std::to_string(pid) + "/stat");
  return !state || *state == 'Z';
}

bool process_stopped(int pid) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  // With `error` passed, a missing task folder gives an empty loop instead of an exception, and
  // the return below then yields false.
  for (const auto& task : std::filesystem::directory_iterator(tasks, error))
    if (process_state(task.path() / "stat") != 'T') return false;
  return !error;
}

std::string printed(const ChildProcess& process) {
  std::string text;
  for (const auto& line : process.lines()) text += line.text + "\n";
  return text;
}

bool first_pad_shows(ChildProcess& sim, const std::string& wanted) {
  // Skips the five characters of "pads " and compares the next six.
  return sim_pads_match(sim, [&](const std::string& pads) { return pads.substr(5, 6) == wanted; });
}

std::string shown_window(std::chrono::milliseconds timeout) {
  auto [found, window] = run_to_end(
      {"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", "^Gridlume$"}, timeout);
  while (!window.empty() && (window.back() == '\n' || window.back() == ' ')) window.pop_back();
  return found == 0 ? window : "";
}

void IntegrationTest::write_presets(const std::string& presets, const std::string& last_preset) {
  write_bytes(data_folder() / "presets.json", presets);
  write_bytes(data_folder() / "last_preset.txt", last_preset);
}

std::unique_ptr<ChildProcess> IntegrationTest::start_program(std::vector<std::string> arguments,
                                                             std::vector<std::string> environment) {
  // env takes NAME=value words only ahead of the program, so the order of these inserts matters.
  std::vector<std::string> command = {"/usr/bin/env"};
  command.insert(command.end(), environment.begin(), environment.end());
  command.push_back(program);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return std::make_unique<ChildProcess>(command);
}

std::unique_ptr<ChildProcess> IntegrationTest::start_sim(std::vector<std::string> options) {
  options.insert(options.begin(), from_environment("GRIDLUME_SIM"));
  auto sim = std::make_unique<ChildProcess>(options);
  // A timeout fails the test without ending it; the sim is still returned.
  EXPECT_TRUE(sim->wait_for_line("ready", std::chrono::seconds(5)));
  return sim;
}

}  // namespace gridlume::testing
