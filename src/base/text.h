// UTF-8 text helpers: validation and trimming of Unicode white space.
#pragma once

#include <string>
#include <string_view>

namespace gridlume {

bool is_valid_utf8(std::string_view text);

// Removes leading and trailing Unicode White_Space (space, tabs, line breaks, no-break space,
// the em and en spaces, ideographic space, ...). The text must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace gridlume
