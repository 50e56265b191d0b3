// Unicode character data from the C library's built-in C.UTF-8 locale.
#include <locale.h>
#include <wctype.h>

#include "base/text.h"

namespace gridlume {

namespace {
// Created once and never freed: the C library's locale object for Unicode character data.
locale_t unicode_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}
}  // namespace

char32_t simple_lowercase(char32_t code_point) {
  if (code_point < 0x80)
    return (code_point >= 'A' && code_point <= 'Z') ? code_point + 32 : code_point;
  const locale_t locale = unicode_locale();
  return locale ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(code_point), locale))
                : code_point;
}

bool is_letter(char32_t code_point) {
  if (code_point < 0x80) return (code_point | 32) >= 'a' && (code_point | 32) <= 'z';
  const locale_t locale = unicode_locale();
  return locale && iswalpha_l(static_cast<wint_t>(code_point), locale);
}

}  // namespace gridlume
