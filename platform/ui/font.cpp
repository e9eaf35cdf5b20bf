/*
 * Turns a face name and a size into a wxFont that fontconfig can supply. The name goes from CP932
 * to UTF-8, is folded to a spelling-independent key and looked up in a table of Japanese faces,
 * whose lists of substitutes are tried in order. The answer is kept in a cache shared by all
 * callers under a mutex. The sizing functions reduce points or cell heights to an em height in
 * pixels, which becomes a point size only at the end.
 */
#include "platform/ui/font.h"

#include <fontconfig/fontconfig.h>
#include <wx/dcscreen.h>
#include <wx/gdicmn.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/text/cp932.h"

namespace platform::ui {
namespace {

// Lower-case ASCII, full-width ASCII folded to half width, blanks removed, so
// "ＭＳ Ｐゴシック" and "MS Pゴシック" meet.
std::string NormaliseFace(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    // U+FF01..U+FF5E is EF BC 81..EF BD 9E.
    if (c == 0xEF && i + 2 < utf8.size()) {
      auto c1 = static_cast<unsigned char>(utf8[i + 1]);
      auto c2 = static_cast<unsigned char>(utf8[i + 2]);
      // The lead byte EF supplies the fixed 0xF000. For full-width A, EF BC A1, the rest gives
      // 0xF00 and 0x21, so cp is 0xFF21, which becomes 0x41 and then 'a'. Half-width katakana also
      // start with EF but lie above 0xFF5E, so they fall through and are copied unchanged.
      unsigned cp = 0xF000 | ((c1 & 0x3F) << 6) | (c2 & 0x3F);
      if (cp >= 0xFF01 && cp <= 0xFF5E) {
        char ascii = static_cast<char>(cp - 0xFF01 + 0x21);
        if (ascii >= 'A' && ascii <= 'Z') ascii = static_cast<char>(ascii - 'A' + 'a');
        out += ascii;
        i += 3;
        continue;
      }
    }
    // U+3000 ideographic space is E3 80 80.
    if (c == 0xE3 && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
        static_cast<unsigned char>(utf8[i + 2]) == 0x80) {
      i += 3;
      continue;
    }
    if (c == ' ') {
      ++i;
      continue;
    }
    // Other multi-byte characters are copied a byte at a time; their bytes are all 0x80 or above,
    // so none is mistaken for an ASCII letter or a blank.
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    ++i;
  }
  return out;
}

struct FaceFamily {
  const char* normalisedFace;  // UTF-8, as NormaliseFace makes it
  const char* const* families;
};

// Each list is in order of preference, must hold at least one family and ends with a null pointer,
// which is what stops FirstInstalled.
constexpr const char* kPGothic[] = {"IPAPGothic", "Noto Sans CJK JP", nullptr};
constexpr const char* kGothic[] = {"IPAGothic", "Noto Sans Mono CJK JP", "Noto Sans CJK JP",
                                   nullptr};
constexpr const char* kPMincho[] = {"IPAPMincho", "Noto Serif CJK JP", nullptr};
constexpr const char* kMincho[] = {"IPAMincho", "Noto Serif CJK JP", nullptr};

// Faces of the Japanese system and the dialog faces that map to them.
const FaceFamily kFaces[] = {
    {reinterpret_cast<const char*>(u8"mspゴシック"), kPGothic},
    {"mspgothic", kPGothic},
    {"msuigothic", kPGothic},
    {reinterpret_cast<const char*>(u8"msuiゴシック"), kPGothic},
    {"msshelldlg", kPGothic},
    {"msshelldlg2", kPGothic},
    {"mssansserif", kPGothic},
    {"system", kPGothic},
    {"meiryo", kPGothic},
    {"meiryoui", kPGothic},
    {reinterpret_cast<const char*>(u8"メイリオ"), kPGothic},
    {reinterpret_cast<const char*>(u8"msゴシック"), kGothic},
    {"msgothic", kGothic},
    {reinterpret_cast<const char*>(u8"msp明朝"), kPMincho},
    {"mspmincho", kPMincho},
    {reinterpret_cast<const char*>(u8"ms明朝"), kMincho},
    {"msmincho", kMincho},
};

// FcFontMatch answers with the nearest font even when the family is absent, so a match alone
// proves nothing. The family counts as installed only if one of the matched font's names equals
// it, ignoring case.
bool FamilyInstalled(const std::string& family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  bool found = false;
  if (match) {
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
      if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) {
        found = true;
        break;
      }
    }
    // The name read above belongs to the match, so the match is released only after the
    // comparison.
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return found;
}

std::string FirstInstalled(const char* const* families) {
  for (const char* const* f = families; *f; ++f) {
    if (FamilyInstalled(*f)) return *f;
  }
  return families[0];
}

// The table is asked before fontconfig, so a listed face gets its substitute even when a font of
// that very name is installed.
std::string Resolve(const std::string& faceUtf8) {
  const std::string key = NormaliseFace(faceUtf8);
  for (const FaceFamily& face : kFaces) {
    if (key == face.normalisedFace) return FirstInstalled(face.families);
  }
  if (!faceUtf8.empty() && FamilyInstalled(faceUtf8)) return faceUtf8;
  return FirstInstalled(kPGothic);
}

}  // namespace

std::string ResolveFontFamily(std::string_view faceCp932) {
  static std::mutex mutex;
  static std::map<std::string, std::string, std::less<>> cache;
  // Held through the fontconfig queries too, so concurrent callers resolve one at a time. The key
  // is the raw CP932 name: two spellings of one face get separate entries, and an entry is never
  // refreshed in the life of the process.
  std::lock_guard lock(mutex);
  auto it = cache.find(faceCp932);
  if (it != cache.end()) return it->second;
  std::string family = Resolve(platform::text::ToUtf8Lossy(faceCp932));
  cache.emplace(std::string(faceCp932), family);
  return family;
}

int GetLogPixelsY() {
  const wxSize ppi = wxGetDisplayPPI();
  // The fallback also keeps MakeFont from dividing by zero.
  return ppi.y > 0 ? ppi.y : 96;
}

namespace {

wxFont MakeFont(double emPixels, const std::string& family, int weight, bool italic,
                bool underline) {
  // 12 pixels at 96 dpi give 12 * 72 / 96 = 9 points; fractions are kept so that the pixel size
  // survives the conversion.
  const double points = emPixels * 72.0 / GetLogPixelsY();
  wxFontInfo info(points);
  info.FaceName(wxString::FromUTF8(family.c_str()));
  info.Weight(weight <= 0 ? 400 : weight);
  if (italic) info.Italic();
  if (underline) info.Underlined();
  return wxFont(info);
}

}  // namespace

wxFont CreateFontByHeight(int height, std::string_view faceCp932, int weight, bool italic,
                          bool underline) {
  const std::string family = ResolveFontFamily(faceCp932);
  if (height == 0) height = -12;
  if (height < 0) return MakeFont(-height, family, weight, italic, underline);
  // A cell height: measure the cell of a font of that em size and scale.
  wxFont font = MakeFont(height, family, weight, italic, underline);
  wxScreenDC dc;
  dc.SetFont(font);
  const int cell = dc.GetCharHeight();
  if (cell <= 0 || cell == height) return font;
  // If a font of em 20 measures a cell of 25, the em that gives a cell of 20 is 20 * 20 / 25 = 16.
  // The product is formed as a double, so neither overflow nor integer division spoils it.
  return MakeFont(static_cast<double>(height) * height / cell, family, weight, italic, underline);
}

wxFont CreatePointFont(int tenthsOfPoint, std::string_view faceCp932, int weight) {
  // Rounded to the nearest pixel, as the system's MulDiv does (8 pt at 96
  // dpi is 11 pixels, not 10).
  const int pixels = (GetLogPixelsY() * tenthsOfPoint + 360) / 720;
  // Negative asks for an em height. At least one pixel is kept because a height of 0 would select
  // the 12-pixel default instead of a tiny font.
  return CreateFontByHeight(-(pixels > 0 ? pixels : 1), faceCp932, weight);
}

wxFont GetDefaultGuiFont() { return CreatePointFont(90, "MS UI Gothic"); }

}  // namespace platform::ui
