// libFuzzer target: feedback from another program never crashes Gridlume, says only
// "feedback: " lines, and leaves the grid consistent: Static pads dark, at most one lit pad per
// radio group, behaviours and colours unchanged. Each input is a run of messages, each led by
// its length.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "state/input_routers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gridlume::InitialState initial;
  for (int col = 0; col < gridlume::GRID_SIZE; ++col) {
    initial.grid.pads[0][col].mode = gridlume::PadMode::radio(col % 2);
    initial.grid.pads[1][col].mode = gridlume::PadMode::toggle();
    initial.grid.pads[2][col].mode = gridlume::PadMode::momentary();
  }
  gridlume::SharedState state{initial};
  gridlume::FeedbackRouter feedback(state, [](const std::string& line) {
    if (!line.starts_with("feedback: ")) std::abort();
  });
  const std::span<const std::uint8_t> input(data, size);
  for (std::size_t at = 0; at < input.size();) {
    const std::size_t length = std::min<std::size_t>(input[at] % 8, input.size() - at - 1);
    const auto message = input.subspan(at + 1, length);
    if (feedback.handle_now(message)) {
      feedback.finish_handled_now();
    } else {
      feedback.handle(message);
    }
    at += 1 + length;
  }
  const gridlume::PadGrid grid = state.engine().grid_snapshot();
  if (grid.pads != initial.grid.pads) std::abort();
  int lit_in_group[2] = {0, 0};
  for (int row = 0; row < gridlume::GRID_SIZE; ++row)
    for (int col = 0; col < gridlume::GRID_SIZE; ++col) {
      if (grid.lit[row][col] && !grid.pads[row][col].mode.is_stateful()) std::abort();
      if (row == 0 && grid.lit[row][col]) ++lit_in_group[col % 2];
    }
  if (lit_in_group[0] > 1 || lit_in_group[1] > 1) std::abort();
  return 0;
}
