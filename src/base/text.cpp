// A small UTF-8 decoder is all these helpers need.
#include "base/text.h"

#include <cstdint>
#include <optional>

namespace gridlume {

namespace {

// The length, 1 to 4 bytes, is what the loops below add to their position to reach the next
// character.
struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Decodes one well-formed UTF-8 sequence (no overlongs, no surrogates, at most U+10FFFF).
std::optional<Decoded> decode_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  // Read without a bounds check, so `at` must lie before the end of the text.
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length;
  char32_t code_point;
  char32_t minimum;
  // The lead byte's high bits give the length and its low bits start the code point; `minimum` is
  // the smallest value that needs that length. E2 82 AC has length 3 and starts as 0x2, then
  // becomes 0x82, then 0x20AC.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    // A continuation byte (80 to BF) or a lead from F8 up begins no sequence.
    return std::nullopt;
  }
  // A sequence cut off by the end of the text is malformed; this also keeps the loop below in
  // bounds.
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  // C0 80 would decode to 0, below its minimum of 0x80, and is refused here as overlong.
  if (code_point < minimum || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF))
    return std::nullopt;
  return Decoded{code_point, length};
}

}  // namespace

Utf8Character utf8_character_at(std::string_view text, std::size_t at) {
  const std::optional<Decoded> decoded = decode_at(text, at);
  // Length 1 on failure lets a caller step past the bad byte and try again at the next.
  return decoded ? Utf8Character{decoded->code_point, decoded->length} : Utf8Character{0xFFFD, 1};
}

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_at(text, at);
    if (!decoded) return false;
    at += decoded->length;
  }
  return true;
}

namespace {

// Writes the shortest form and checks nothing, so `c` must be a valid code point: a surrogate
// would come out as malformed UTF-8.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

// One pass that handles two cases by hand, as simple_lowercase maps one code point to one and sees
// no neighbours. The result can be longer than the input: U+0130 takes two bytes and becomes
// three.
std::string to_lower_unicode(std::string_view text) {
  constexpr char32_t CAPITAL_I_WITH_DOT = 0x130, CAPITAL_SIGMA = 0x3A3, FINAL_SIGMA = 0x3C2;
  std::string lowered;
  lowered.reserve(text.size());
  bool after_letter = false;
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_at(text, at);
    if (!decoded) {
      lowered.push_back(text[at++]);
      after_letter = false;
      continue;
    }
    const char32_t c = decoded->code_point;
    at += decoded->length;
    if (c == CAPITAL_I_WITH_DOT) {
      lowered += "i\xCC\x87";  // i + combining dot above
    } else if (c == CAPITAL_SIGMA && after_letter) {
      // A capital sigma that ends a word becomes the final form.
      const auto next = at < text.size() ? decode_at(text, at) : std::nullopt;
      // Only the very next character is looked at: the end of the text, a non-letter or a
      // malformed byte makes the sigma final. A sigma with no letter before it never gets here and
      // takes the simple mapping.
      append_utf8(lowered, next && is_letter(next->code_point) ? simple_lowercase(c) : FINAL_SIGMA);
    } else {
      append_utf8(lowered, simple_lowercase(c));
    }
    after_letter = is_letter(c);
  }
  return lowered;
}

// `end` moves only on characters that are not white space, so inner spaces stay: " a b " gives
// begin 1 and end 4, "a b". The result is a view into `text` and lives no longer than its buffer.
std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last non-space character seen
  bool found = false;
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_at(text, at);
    const std::size_t length = decoded ? decoded->length : 1;
    // A malformed byte counts as text, one byte long, and is kept.
    if (!decoded || !is_white_space(decoded->code_point)) {
      if (!found) begin = at;
      found = true;
      end = at + length;
    }
    at += length;
  }
  return found ? text.substr(begin, end - begin) : std::string_view{};
}

// Quotes already inside the text are not escaped.
std::string single_quoted(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 2);
  return result.append(1, '\'').append(text).append(1, '\'');
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_at(text, at);
    // The range from 0x80 to 0x9F is tested on the decoded code point, since those byte values
    // also occur inside ordinary characters.
    const bool control = decoded && (decoded->code_point < 0x20 || decoded->code_point == 0x7F ||
                                     (decoded->code_point >= 0x80 && decoded->code_point < 0xA0));
    if (!decoded || control) {
      out += "\uFFFD";
      // A two-byte control character gives one replacement, while malformed bytes are replaced one
      // by one.
      at += decoded ? decoded->length : 1;
      continue;
    }
    out.append(text.substr(at, decoded->length));
    at += decoded->length;
  }
  return out;
}

std::string hex_bytes(std::span<const std::uint8_t> bytes, std::size_t limit) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) text += ' ';
    // Reached only if a byte beyond the limit exists: B0 30 7F with limit 2 gives "B0 30 …", with
    // limit 3 no ellipsis.
    if (i == limit) return text + "…";
    text += DIGITS[bytes[i] >> 4];
    text += DIGITS[bytes[i] & 0xF];
  }
  return text;
}

}  // namespace gridlume
