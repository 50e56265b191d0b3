// libFuzzer target: the OSC input handler never crashes on any packet, and whatever it accepts
// leaves the grid consistent: the behaviours of the known preset (colours may be set), lit or
// not. A message that is taken is taken whole: with bytes after it, it is refused.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "osc/osc_input.h"
#include "state/shared_state.h"
#include "osc/osc_messages.h"

namespace {

gridlume::Preset fuzz_preset() {
  gridlume::PadGrid grid;
  grid.pads[0][0] = {gridlume::PadMode::toggle(), {10, 20, 30}};
  grid.pads[7][7] = {gridlume::PadMode::radio(1), {1, 2, 3}};
  return gridlume::Preset::from_grid("A", grid);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Applying the preset records its name in the data folder: a private one.
  const auto folder = std::filesystem::temp_directory_path() / "gridlume-osc-fuzz";
  std::filesystem::create_directories(folder);
  ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const gridlume::Preset preset = fuzz_preset();
  gridlume::SharedState state{gridlume::InitialState{{preset}, std::nullopt, preset.to_grid()}};
  gridlume::handle_osc_packet(state, {reinterpret_cast<const char*>(data), size},
                              [](const std::string& line) {
                                if (!line.starts_with("osc: ")) std::abort();
                              });
  const gridlume::PadGrid grid = state.engine().grid_snapshot();
  const gridlume::PadGrid known = preset.to_grid();
  for (int row = 0; row < gridlume::GRID_SIZE; ++row)
    for (int col = 0; col < gridlume::GRID_SIZE; ++col)
      if (grid.pads[row][col].mode != known.pads[row][col].mode ||
          (grid.lit[row][col] && !known.pads[row][col].mode.is_stateful()))
        std::abort();  // commands change lit states and colours only

  const std::span<const char> packet(reinterpret_cast<const char*>(data), size);
  if (size > 0 && data[0] != '#' && !gridlume::decode_osc_packet(packet).commands.empty()) {
    std::vector<char> longer(packet.begin(), packet.end());
    longer.resize(size + 4);
    if (!gridlume::decode_osc_packet(longer).commands.empty()) std::abort();
  }
  return 0;
}
