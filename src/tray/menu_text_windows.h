// Windows: a menu entry's text as the notification area's menu shows it.
#pragma once

#include <string>

namespace gridlume {

// '&' marks the next letter as the mnemonic ("&&" shows one '&'), and a tab starts the
// accelerator column: a name shows as it is, its tabs as spaces.
std::wstring menu_text(const std::string& text);

}  // namespace gridlume
