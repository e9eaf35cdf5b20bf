// Strings crossing into the toolkit and back.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/wx_text.h"
#include "tests/support/cp932_testing.h"

namespace {

using platform::ui::FromWx;
using platform::ui::FromWxStrict;
using platform::ui::ToWx;

TEST(ToolkitText, Cp932RoundTripsThroughTheToolkit) {
  const struct {
    const char* cp932;
    const char* utf8;
  } cases[] = {
      {"", ""},
      {"Quillary 7.0", "Quillary 7.0"},
      // Trail byte 0x5C, which is also the backslash.
      {"表示\\ソフト", reinterpret_cast<const char*>(u8"表示\\ソフト")},
      {"ｷｬﾝｾﾙ", reinterpret_cast<const char*>(u8"ｷｬﾝｾﾙ")},
      // NEC and IBM extension rows of the Microsoft table.
      {"①Ⅱ㈱髙", reinterpret_cast<const char*>(u8"①Ⅱ㈱髙")},
  };
  for (const auto& c : cases) {
    const wxString shown = ToWx(c.cp932);
    EXPECT_EQ(wxString::FromUTF8(c.utf8), shown) << c.utf8;
    EXPECT_SJIS_EQ(c.cp932, FromWx(shown));
    std::string strict;
    EXPECT_TRUE(FromWxStrict(shown, strict));
    EXPECT_SJIS_EQ(c.cp932, strict);
  }
}

TEST(ToolkitText, CharacterWithoutCp932FormReadsAsQuestionMarkOrFailsStrictly) {
  // U+20BB7 has no CP932 form.
  const wxString typed = wxString::FromUTF8(
      "a\xF0\xA0\xAE\xB7"
      "b");
  EXPECT_SJIS_EQ("a?b", FromWx(typed));
  std::string strict = "stale";
  EXPECT_FALSE(FromWxStrict(typed, strict));
  EXPECT_TRUE(strict.empty());
}

TEST(ToolkitText, MalformedCp932IsStillShown) {
  // A lead byte followed by a byte that cannot trail it.
  const std::string broken = std::string("ab\x81") + "\x20" + "cd";
  const wxString shown = ToWx(broken);
  EXPECT_TRUE(shown.StartsWith("ab"));
  EXPECT_TRUE(shown.EndsWith("cd"));
  EXPECT_NE(wxNOT_FOUND, shown.Find(wxUniChar(0xFFFD)));
}

TEST(ToolkitText, ImplicitNarrowConversionsUseCp932) {
  platform::ui::InstallCp932Conversion();
  const char* literal = "書類の一覧";
  const wxString implicit(literal);
  EXPECT_EQ(ToWx(literal), implicit);
  EXPECT_SJIS_EQ(literal, std::string(implicit.mb_str()));
  EXPECT_EQ(ToWx("ファイル"), wxString::Format("%s", "ファイル"));
}

}  // namespace
