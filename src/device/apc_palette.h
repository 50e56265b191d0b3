// The APC mini mk2's 128 palette colours, which a Note On's velocity picks, and the channels
// that pick how bright the colour is or how it moves: the LED language that DAW scripts for
// that controller speak, and Gridlume's own ports with it.
#pragma once

#include <cstdint>

#include "grid/pad_grid.h"

namespace gridlume {

PadColor apc_palette_color(std::uint8_t index);

// What a Note On on `channel` (0-15) with `velocity` shows: channels 0-6 the palette colour
// at 10, 25, 50, 65, 75, 90 or 100 %; 7-10 a pulse at 1/16, 1/8, 1/4 or 1/2; 11-15 a blink at
// 1/24, 1/16, 1/8, 1/4 or 1/2. Velocity 0 is dark.
RemoteLight apc_note_light(std::uint8_t channel, std::uint8_t velocity);

}  // namespace gridlume
