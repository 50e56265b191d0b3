// UTF-8 text helpers: validation and trimming of Unicode white space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace gridlume {

bool is_valid_utf8(std::string_view text);

// The character at byte `at` (before the end) of UTF-8 text, and how many bytes it takes: a
// byte that begins no well-formed sequence is U+FFFD, one byte long.
struct Utf8Character {
  char32_t code_point;
  std::size_t length;
};
Utf8Character utf8_character_at(std::string_view text, std::size_t at);

// Text from outside made safe for a log line: control characters (line breaks among them) and
// bytes that are not UTF-8 become U+FFFD.
std::string printable(std::string_view text);

// Text in single quotes, as messages name what they refer to: 'text'.
std::string single_quoted(std::string_view text);

// Bytes as two-digit hexadecimal numbers with spaces ("B0 30 7F"); after `limit` of them, "…".
std::string hex_bytes(std::span<const std::uint8_t> bytes, std::size_t limit = SIZE_MAX);

// Removes leading and trailing Unicode White_Space (space, tabs, line breaks, no-break space,
// the em and en spaces, ideographic space, ...). The text must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace gridlume

namespace gridlume {

// Full Unicode lower-casing of UTF-8 text (İ becomes i + combining dot, final Σ becomes ς).
// Invalid sequences are kept as they are.
std::string to_lower_unicode(std::string_view text);

// Per platform (unicode_posix.cpp, unicode_windows.cpp): the simple lower-case mapping of one
// code point, and whether it is a letter.
char32_t simple_lowercase(char32_t code_point);
bool is_letter(char32_t code_point);

}  // namespace gridlume
