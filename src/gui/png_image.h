// Decoding PNG bytes (the embedded icon) into RGBA pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result.h"
#include "gui/gui_toolkit.h"

namespace gridlume {

// The error is the decoder's own text.
Result<RgbaImage> decode_png(const std::uint8_t* bytes, std::size_t size);

}  // namespace gridlume
