// The font dialog offers only outline fonts: the families fontconfig knows
// with a scalable outline face pass, a bitmap font installed for the test
// and unknown names do not.
#include "platform/ui/font_dialog.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/ui/font.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/temp_folder.h"

namespace {

using quillary::testing::CTempFolder;

// A one-glyph bitmap font in the text form FreeType reads.
constexpr const char* kBitmapFont = R"(STARTFONT 2.1
FONT -misc-ProbeBitmap-medium-r-normal--8-80-75-75-c-80-iso10646-1
SIZE 8 75 75
FONTBOUNDINGBOX 8 8 0 0
STARTPROPERTIES 3
FAMILY_NAME "ProbeBitmap"
FONT_ASCENT 8
FONT_DESCENT 0
ENDPROPERTIES
CHARS 1
STARTCHAR A
ENCODING 65
SWIDTH 1000 0
DWIDTH 8 0
BBX 8 8 0 0
BITMAP
FF
81
81
81
81
81
81
FF
ENDCHAR
ENDFONT
)";

// Whether fontconfig lists the family at all.
bool Installed(const char* family) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  const bool found = fonts && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

TEST(OutlineFonts, OnlyScalableFamiliesPass) {
  CTempFolder folder("bitmapfont");
  const std::string bdf = folder.Posix("probe.bdf");
  std::ofstream(bdf) << kBitmapFont;
  // Known to this process's fontconfig only, as an application font.
  ASSERT_TRUE(FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(bdf.c_str())));
  ASSERT_TRUE(Installed("ProbeBitmap"));

  const std::string gothic = platform::ui::ResolveFontFamily("ＭＳ ゴシック");
  const std::string mincho = platform::ui::ResolveFontFamily("ＭＳ 明朝");
  const struct {
    std::string family;
    bool outline;
  } cases[] = {
      {gothic, true},
      {mincho, true},
      {"DejaVu Sans", true},
      {"ProbeBitmap", false},
      {"No Such Family", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::ui::IsOutlineFontFamily(c.family), c.outline) << c.family;
  FcConfigAppFontClear(nullptr);
}

using FontDialogTest = quillary::testing::CGuiTest;

TEST_F(FontDialogTest, TheToolkitDialogTakesTheFilter) {
  wxFontData data;
  wxFontDialog dialog(nullptr, data);
  EXPECT_TRUE(platform::ui::OfferOnlyOutlineFonts(dialog));
}

}  // namespace
