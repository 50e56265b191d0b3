// Finding installed fonts on Linux with fontconfig: for each character, the best sans-serif
// face that covers it, as the desktop's own text rendering would choose.
#include <fontconfig/fontconfig.h>

#include "gui/system_fonts.h"

namespace gridlume {

namespace {

// A face ImGui can draw: an outline font (no bitmap-only or colour-bitmap emoji fonts).
bool drawable(FcPattern* font) {
  FcBool scalable = FcFalse, color = FcFalse;
  FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
  FcPatternGetBool(font, FC_COLOR, 0, &color);
  FcChar8* format = nullptr;
  if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
  const std::string_view kind(reinterpret_cast<const char*>(format));
  return scalable && !color && (kind == "TrueType" || kind == "CFF");
}

std::optional<SystemFontFace> face_for(FcConfig* config, char32_t character) {
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* wanted = FcCharSetCreate();
  FcCharSetAddChar(wanted, character);
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
  std::optional<SystemFontFace> found;
  for (int i = 0; sorted && i < sorted->nfont && !found; ++i) {
    FcPattern* font = sorted->fonts[i];
    FcCharSet* covered = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &covered) != FcResultMatch ||
        !FcCharSetHasChar(covered, character) || !drawable(font) ||
        FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
      continue;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    found = SystemFontFace{reinterpret_cast<const char*>(file), index, {character}};
  }
  if (sorted) FcFontSetDestroy(sorted);
  FcCharSetDestroy(wanted);
  FcPatternDestroy(pattern);
  return found;
}

}  // namespace

std::vector<SystemFontFace> find_system_fonts(const std::vector<char32_t>& characters) {
  // Loaded on the first lookup only: programs whose names are all in the built-in font never
  // pay for reading the font configuration.
  static FcConfig* const config = FcInitLoadConfigAndFonts();
  std::vector<SystemFontFace> faces;
  if (!config) return faces;
  for (const char32_t character : characters)
    if (auto face = face_for(config, character)) merge_face(faces, std::move(*face));
  return faces;
}

}  // namespace gridlume
