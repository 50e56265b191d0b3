// Unicode character data from the Windows NLS functions, and UTF-8 <-> UTF-16.
#include <windows.h>

#include "base/text.h"
#include "base/wide_text.h"

namespace gridlume {

// Runs the conversion twice: the first call, with no buffer, only returns the number of UTF-16
// units, and the second fills a string of that size. The length is passed explicitly, so `text`
// needs no terminator and none is counted. Empty text returns early because the Windows call
// treats a length of zero as an error.
std::wstring to_utf16(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                      nullptr, nullptr);
  return narrow;
}

namespace {
// UTF-16 form of one code point; returns the number of units.
int code_point_to_utf16(char32_t code_point, wchar_t units[2]) {
  // Below 0x10000 the code point is its own single unit. Above, the 20 bits left after the
  // subtraction are split in two: U+1F600 becomes 0xF600, giving 0xD83D and 0xDC00 + 0x200 =
  // 0xDE00.
  if (code_point < 0x10000) {
    units[0] = static_cast<wchar_t>(code_point);
    return 1;
  }
  code_point -= 0x10000;
  units[0] = static_cast<wchar_t>(0xD800 + (code_point >> 10));
  units[1] = static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF));
  return 2;
}
}  // namespace

char32_t simple_lowercase(char32_t code_point) {
  wchar_t units[2];
  const int length = code_point_to_utf16(code_point, units);
  wchar_t lowered[2];
  // A failed call returns 0, which is never `length`, so failure and a mapping of another length
  // both leave the code point unchanged.
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, units, length, lowered, 2, nullptr,
                    nullptr, 0) != length)
    return code_point;
  if (length == 1) return lowered[0];
  // Undoes the split of code_point_to_utf16.
  return 0x10000 + ((static_cast<char32_t>(lowered[0]) - 0xD800) << 10) + (lowered[1] - 0xDC00);
}

bool is_letter(char32_t code_point) {
  wchar_t units[2];
  const int length = code_point_to_utf16(code_point, units);
  // One WORD is written per UTF-16 unit, so a surrogate pair needs both.
  WORD types[2] = {};
  return GetStringTypeW(CT_CTYPE1, units, length, types) && (types[0] & C1_ALPHA);
}

}  // namespace gridlume
