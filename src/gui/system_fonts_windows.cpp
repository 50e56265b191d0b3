// Finding installed fonts on Windows: the faces in the system's Fonts folder, the fonts that
// Windows itself falls back to for each script first, then the rest of the folder.
#include <windows.h>  // first: the other Windows headers need its definitions

#include <shlobj.h>

#include <algorithm>
#include <array>
#include <cwctype>

#include "gui/system_fonts.h"

namespace gridlume {

namespace {

std::filesystem::path fonts_folder() {
  PWSTR folder = nullptr;
  std::filesystem::path path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &folder))) path = folder;
  CoTaskMemFree(folder);
  return path;
}

// Windows' own fallbacks: UI, Japanese, Chinese, Korean, Indic, South-East Asian, symbols.
constexpr std::array<const wchar_t*, 13> PREFERRED = {
    L"segoeui.ttf", L"YuGothM.ttc", L"meiryo.ttc",  L"msgothic.ttc", L"msyh.ttc",
    L"simsun.ttc",  L"malgun.ttf",  L"Nirmala.ttf", L"LeelawUI.ttf", L"seguisym.ttf",
    L"arial.ttf",   L"tahoma.ttf",  L"ebrima.ttf"};

bool is_font_file(const std::filesystem::path& path) {
  std::wstring extension = path.extension().wstring();
  std::transform(extension.begin(), extension.end(), extension.begin(), ::towlower);
  return extension == L".ttf" || extension == L".ttc" || extension == L".otf";
}

}  // namespace

std::vector<SystemFontFace> find_system_fonts(const std::vector<char32_t>& characters) {
  std::vector<SystemFontFace> faces;
  const std::filesystem::path folder = fonts_folder();
  if (folder.empty()) return faces;
  std::vector<std::filesystem::path> files;
  for (const wchar_t* name : PREFERRED) files.push_back(folder / name);
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error))
    if (is_font_file(it->path()) &&
        std::find(files.begin(), files.end(), it->path()) == files.end())
      files.push_back(it->path());

  std::vector<char32_t> missing = characters;
  for (const std::filesystem::path& file : files) {
    if (missing.empty()) break;
    const auto bytes = read_font_file(file);
    if (!bytes) continue;
    for (int index = 0; index < face_count(*bytes) && !missing.empty(); ++index) {
      SystemFontFace face{file, index, {}};
      std::erase_if(missing, [&](char32_t character) {
        if (!face_holds(*bytes, index, character)) return false;
        face.characters.push_back(character);
        return true;
      });
      if (!face.characters.empty()) merge_face(faces, std::move(face));
    }
  }
  return faces;
}

}  // namespace gridlume
