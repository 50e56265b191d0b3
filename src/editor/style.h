// The window's look: always dark, with Gridlume's spacing, padding and fills.
#pragma once

namespace gridlume {

void apply_dark_style();

}  // namespace gridlume
