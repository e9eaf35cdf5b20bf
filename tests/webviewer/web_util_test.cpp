#include "webviewer/web_util.h"

#include <gtest/gtest.h>

#include "output/keyword_search.h"
#include "platform/text/cp932.h"
#include "tests/support/cp932_testing.h"
#include "tests/webviewer/web_testing.h"
#include "webviewer/tray_text.h"

namespace {

TEST(WebUtil, ElfHashOfDesktopPaths) {
  EXPECT_EQ(ElfHash(""), 0);
  EXPECT_EQ(ElfHash("abc"), 26499);
  EXPECT_EQ(ElfHash("Z:\\desk\\qx7.mdb"), 169258130);
  // Long texts keep to 28 bits.
  EXPECT_EQ(ElfHash("abcdefghijklmnopqrstuvwxyz0123456789"), 108887817);
}

TEST(WebUtil, NormalizeForSearchMapsWidthAndCase) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"スキャン", "ｽｷｬﾝ"}, {"ＰＤＦ", "pdf"}, {"  Report \t", "report"},
      {"ガイド", "ｶﾞｲﾄﾞ"},  {"表示", "表示"},  {"", ""},
  };
  for (const auto& c : cases) EXPECT_SJIS_EQ(c.out, NormalizeForSearch(c.in)) << c.in;
}

// Every half-width katakana, alone, with either mark and (a kana) with the
// long-vowel mark, is found in either width: both widths normalize alike.
TEST(WebUtil, NormalizeForSearchMatchesEveryHalfWidthKatakanaInBothWidths) {
  const std::vector<std::string> marks = {"", "\xDE", "\xDF", "\xB0"};
  for (int kana = 0xA6; kana <= 0xDF; ++kana) {
    if (kana == 0xB0) continue;  // a lone long-vowel mark widens to a dash
    for (const auto& mark : marks) {
      if (mark == "\xB0" && kana >= 0xDE) continue;
      const std::string half = std::string(1, static_cast<char>(kana)) + mark;
      char full[16];
      ASSERT_GT(ToFullWidthVariant(half.c_str(), full, sizeof full), 0);
      EXPECT_SJIS_EQ(NormalizeForSearch(half).c_str(), NormalizeForSearch(full).c_str())
          << quillary::testing::DescribeCp932(half.c_str());
    }
  }
  EXPECT_SJIS_EQ("ﾚｼｰﾄ", NormalizeForSearch("レシート").c_str());
}

TEST(WebUtil, SplitCommaText) {
  struct Case {
    const char* in;
    std::vector<std::string> parts;
  } cases[] = {
      {"a,b", {"a", "b"}},
      {"a b", {"a", "b"}},
      {"\"a b\",c", {"a b", "c"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"表示,検索", {"表示", "検索"}},
      {"a,,b", {"a", "", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommaText(c.in), c.parts) << c.in;
}

TEST(WebUtil, HtmlEscapeKeepsDoubleByteCharacters) {
  // "ソ" has the trail byte 0x5C and "＜" is no "<".
  EXPECT_SJIS_EQ("ソ&lt;&amp;&gt;&quot;&#39;＜", HtmlEscape("ソ<&>\"'＜"));
}

// Body text keeps its line breaks as they are; an attribute value turns each
// break, CR LF included, into one character entity.
TEST(WebUtil, LineBreaksInTextAndInAttributes) {
  struct Case {
    const char* in;
    const char* text;
    const char* attr;
  };
  const Case cases[] = {
      {"a\r\nb", "a\r\nb", "a&#10;b"},
      {"a\nb\rc", "a\nb\rc", "a&#10;b&#10;c"},
      {"\r\r\n\n", "\r\r\n\n", "&#10;&#10;&#10;"},
      {"ソ\r\n<\"", "ソ\r\n&lt;&quot;", "ソ&#10;&lt;&quot;"},
      {"x\r", "x\r", "x&#10;"},
      // A lead byte without its trail byte hides no markup character.
      {"\x81<b>", "\x81&lt;b&gt;", "\x81&lt;b&gt;"},
  };
  for (const auto& c : cases) {
    EXPECT_SJIS_EQ(c.text, HtmlEscape(c.in)) << testing::PrintToString(c.in);
    EXPECT_SJIS_EQ(c.attr, HtmlAttrEscape(c.in)) << testing::PrintToString(c.in);
  }
}

// The page converter's table gives what the platform's conversion gives,
// for well-formed text and, through it, for text that is not.
TEST(WebUtil, PagesConvertToUtf8AsThePlatformConvertsThem) {
  std::vector<std::string> texts = {"", "<html>plain</html>", "表示 ソフト 能 \\ ~", "ｱｲｳｴｵ ｶﾞ",
                                    "\x80\xA0",
                                    "<td title=\"請求書.pdf&#10;参照日： 2024/01/02\">見積</td>",
                                    // A lead byte at the end, a lead byte with no trail of its
                                    // kind, bytes CP932 does not have.
                                    "abc\x83",
                                    "a\x83\x20"
                                    "b",
                                    "\xFD\xFE\xFF", "x\x81\x7Fy"};
  // And random bytes, a fixed seed.
  unsigned seed = 12345;
  for (int n = 0; n < 2000; ++n) {
    std::string text;
    for (int i = 0; i < 24; ++i) {
      seed = seed * 1103515245 + 12345;
      text += static_cast<char>((seed >> 16) & 0xFF);
    }
    texts.push_back(text);
  }
  for (const auto& text : texts) {
    ASSERT_EQ(platform::text::ToUtf8Lossy(text), PageToUtf8(text)) << testing::PrintToString(text);
  }
}

// A log line keeps its control characters as escapes, so a text a request
// sent cannot start a line, and its backslashes doubled, so an escape a
// request typed stays apart from an escaped character; everything else
// stays as it was.
TEST(WebUtil, LogLinesKeepControlCharactersAsEscapes) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"for /a\r\nquillweb: forged", "for /a\\x0d\\x0aquillweb: forged"},
      {"tab\tbell\adel\x7f", "tab\\x09bell\\x07del\\x7f"},
      {"esc\x1b[2J", "esc\\x1b[2J"},
      {"next line\xc2\x85 no-break\xc2\xa0", "next line\\u0085 no-break\xc2\xa0"},
      {"\xe6\x89\x8b\xe7\xb4\x99 /home/a.doc", "\xe6\x89\x8b\xe7\xb4\x99 /home/a.doc"},
      {"typed \\x0a, sent \n", "typed \\\\x0a, sent \\x0a"},
      {"Z:\\home", "Z:\\\\home"},
      {"cut short \xc2", "cut short \xc2"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeForLog(c.in), c.out) << c.out;
}

TEST(WebUtil, DateTexts) {
  EXPECT_EQ(FormatDateTimeText(45000.5, true), "2023/03/15 12:00:00");
  EXPECT_EQ(FormatDateTimeText(0, true), "1899/12/30 00:00:00");
  EXPECT_EQ(FormatDateTimeText(45000.5, false), "");
}

TEST(WebUtil, DesktopListFromTheProfileInNaturalOrder) {
  webtest::UsePrivateHome();
  webtest::RegisterDesktops({"Z:\\d\\desk10\\qx7.mdb", "", "Z:\\d\\desk2\\qx7.mdb"});
  auto list = ReadDesktopList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Path, "Z:\\d\\desk2\\qx7.mdb");
  EXPECT_EQ(list[1].Path, "Z:\\d\\desk10\\qx7.mdb");
  EXPECT_EQ(list[0].Did, ElfHash("Z:\\d\\desk2\\qx7.mdb"));
  webtest::RegisterDesktops({});
  EXPECT_TRUE(ReadDesktopList().empty());
}

TEST(TrayText, CommandSwitchesAndHints) {
  TCommandSwitches s = ReadCommandSwitches("/TERMINATE");
  EXPECT_TRUE(s.Terminate);
  s = ReadCommandSwitches("/config/tray");
  EXPECT_TRUE(s.Config && s.Tray && !s.Terminate && !s.Browser);
  s = ReadCommandSwitches("/Browser/browser");
  EXPECT_TRUE(s.Browser && !s.Config);
  EXPECT_SJIS_EQ("Quillary Webビューワーサーバー\r\n正常動作中", TrayHintText("正常動作中"));
  EXPECT_SJIS_EQ(
      "サーバーは動作していません。設定を見直してください。\r\n("
      "指定のポートはすでに使われています。)",
      ServerFailureStatus(kPortInUseDetail));
  EXPECT_SJIS_EQ("サーバーは動作していません。設定を見直してください。", ServerFailureStatus(""));
}

}  // namespace
