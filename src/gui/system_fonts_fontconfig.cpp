// Finding installed fonts on Linux with fontconfig: for each character, the best sans-serif
// face that covers it, as the desktop's own text rendering would choose. fontconfig (with
// FreeType, expat and libpng) is loaded at the first lookup: most windows never make one.
#include <fontconfig/fontconfig.h>

#include "base/loaded_library.h"
#include "gui/system_fonts.h"

namespace gridlume {

namespace {

// The functions used, from the loaded library; `loaded` is false when it could not be loaded.
struct Fontconfig {
  decltype(&FcInitLoadConfigAndFonts) init_load_config_and_fonts = nullptr;
  decltype(&FcPatternCreate) pattern_create = nullptr;
  decltype(&FcPatternDestroy) pattern_destroy = nullptr;
  decltype(&FcPatternAddCharSet) pattern_add_char_set = nullptr;
  decltype(&FcPatternAddString) pattern_add_string = nullptr;
  decltype(&FcPatternGetBool) pattern_get_bool = nullptr;
  decltype(&FcPatternGetString) pattern_get_string = nullptr;
  decltype(&FcPatternGetInteger) pattern_get_integer = nullptr;
  decltype(&FcPatternGetCharSet) pattern_get_char_set = nullptr;
  decltype(&FcCharSetCreate) char_set_create = nullptr;
  decltype(&FcCharSetDestroy) char_set_destroy = nullptr;
  decltype(&FcCharSetAddChar) char_set_add_char = nullptr;
  decltype(&FcCharSetHasChar) char_set_has_char = nullptr;
  decltype(&FcConfigSubstitute) config_substitute = nullptr;
  decltype(&FcDefaultSubstitute) default_substitute = nullptr;
  decltype(&FcFontSort) font_sort = nullptr;
  decltype(&FcFontSetDestroy) font_set_destroy = nullptr;
  bool loaded = false;
};

Fontconfig load_fontconfig() {
  static LoadedLibrary library("libfontconfig.so.1");
  Fontconfig fc;
  library.take(fc.init_load_config_and_fonts, "FcInitLoadConfigAndFonts");
  library.take(fc.pattern_create, "FcPatternCreate");
  library.take(fc.pattern_destroy, "FcPatternDestroy");
  library.take(fc.pattern_add_char_set, "FcPatternAddCharSet");
  library.take(fc.pattern_add_string, "FcPatternAddString");
  library.take(fc.pattern_get_bool, "FcPatternGetBool");
  library.take(fc.pattern_get_string, "FcPatternGetString");
  library.take(fc.pattern_get_integer, "FcPatternGetInteger");
  library.take(fc.pattern_get_char_set, "FcPatternGetCharSet");
  library.take(fc.char_set_create, "FcCharSetCreate");
  library.take(fc.char_set_destroy, "FcCharSetDestroy");
  library.take(fc.char_set_add_char, "FcCharSetAddChar");
  library.take(fc.char_set_has_char, "FcCharSetHasChar");
  library.take(fc.config_substitute, "FcConfigSubstitute");
  library.take(fc.default_substitute, "FcDefaultSubstitute");
  library.take(fc.font_sort, "FcFontSort");
  library.take(fc.font_set_destroy, "FcFontSetDestroy");
  fc.loaded = library.loaded();
  return fc;
}

// A face ImGui can draw: an outline font (no bitmap-only or colour-bitmap emoji fonts).
bool drawable(const Fontconfig& fc, FcPattern* font) {
  FcBool scalable = FcFalse, color = FcFalse;
  fc.pattern_get_bool(font, FC_SCALABLE, 0, &scalable);
  fc.pattern_get_bool(font, FC_COLOR, 0, &color);
  FcChar8* format = nullptr;
  if (fc.pattern_get_string(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
  const std::string_view kind(reinterpret_cast<const char*>(format));
  return scalable && !color && (kind == "TrueType" || kind == "CFF");
}

std::optional<SystemFontFace> face_for(const Fontconfig& fc, FcConfig* config, char32_t character) {
  FcPattern* pattern = fc.pattern_create();
  FcCharSet* wanted = fc.char_set_create();
  fc.char_set_add_char(wanted, character);
  fc.pattern_add_char_set(pattern, FC_CHARSET, wanted);
  fc.pattern_add_string(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  fc.config_substitute(config, pattern, FcMatchPattern);
  fc.default_substitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* sorted = fc.font_sort(config, pattern, FcFalse, nullptr, &result);
  std::optional<SystemFontFace> found;
  for (int i = 0; sorted && i < sorted->nfont && !found; ++i) {
    FcPattern* font = sorted->fonts[i];
    FcCharSet* covered = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    if (fc.pattern_get_char_set(font, FC_CHARSET, 0, &covered) != FcResultMatch ||
        !fc.char_set_has_char(covered, character) || !drawable(fc, font) ||
        fc.pattern_get_string(font, FC_FILE, 0, &file) != FcResultMatch)
      continue;
    fc.pattern_get_integer(font, FC_INDEX, 0, &index);
    found = SystemFontFace{reinterpret_cast<const char*>(file), index, {character}};
  }
  if (sorted) fc.font_set_destroy(sorted);
  fc.char_set_destroy(wanted);
  fc.pattern_destroy(pattern);
  return found;
}

}  // namespace

std::vector<SystemFontFace> find_system_fonts(const std::vector<char32_t>& characters) {
  // Loaded on the first lookup only: programs whose names are all in the built-in font never
  // pay for loading fontconfig or reading the font configuration.
  static const Fontconfig fc = load_fontconfig();
  static FcConfig* const config = fc.loaded ? fc.init_load_config_and_fonts() : nullptr;
  std::vector<SystemFontFace> faces;
  if (!config) return faces;
  for (const char32_t character : characters)
    if (auto face = face_for(fc, config, character)) merge_face(faces, std::move(*face));
  return faces;
}

}  // namespace gridlume
