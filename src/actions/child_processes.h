// Programs started by actions: at most MAX_RUNNING at once, each in the home folder with extra
// environment variables, its output and errors passed on line by line, and reaped when it
// ends. One thread of its own reads the output and reaps; starting never waits for a program.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "actions/output_lines.h"
#include "base/log.h"
#include "base/result.h"

namespace gridlume {

using EnvironmentVariables = std::vector<std::pair<std::string, std::string>>;

class ChildProcesses {
 public:
  // Programs that ended but left one running in the background are not counted.
  static constexpr int MAX_RUNNING = 16;

  // `output` takes each line a program writes, without its line break.
  explicit ChildProcesses(LogSink output);
  ~ChildProcesses();
  ChildProcesses(const ChildProcesses&) = delete;
  ChildProcesses& operator=(const ChildProcesses&) = delete;

  // Starts `arguments` (the program first, looked up on the PATH; no shell) with `environment`
  // added to Gridlume's own; fails when it cannot start or MAX_RUNNING are running.
  Status start(const std::vector<std::string>& arguments, const EnvironmentVariables& environment);

 private:
  // Fails, saying why, when `running` programs leave no room for another.
  static Status room_for_another(int running) {
    if (running < MAX_RUNNING) return success();
    return fail(std::to_string(MAX_RUNNING) + " programs started by actions are running");
  }

  struct Running;
  std::shared_ptr<Running> running_;  // shared with the threads that outlive a start
};

}  // namespace gridlume
