// The web search: widening, the two query encodings, the URL of each
// engine, and the shortcut file that the desktop opens.
#include "output/web_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/file_utils.h"
#include "platform/process/process.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/temp_folder.h"

namespace {

// A half-width kana followed by a voicing mark becomes one full-width character, so "ｶﾞ" gives
// "ガ". Where no such character exists the mark stays as its single byte 0xDE. Blanks, line breaks
// and text that is already full-width pass through unchanged.
TEST(WebQuery, WideningOfSingleByteCharacters) {
  struct Case {
    std::string text, expected;
  };
  const std::vector<Case> cases = {
      {"ABC", "ＡＢＣ"},    {"az09", "ａｚ０９"},   {"!/:@[`{~", "！／：＠［‘｛～"},
      {"\\", "￥"},         {"ｶﾞｲﾄﾞ", "ガイド"},    {"ﾊﾟﾋﾞ", "パビ"},
      {"ｱﾞ", "ア\xDE"},  // no voiced form: the mark stays
      {"ｰｦｯ｡", "ーヲッ。"}, {"東京 駅", "東京 駅"}, {"a\r\n", "ａ\r\n"},
  };
  for (const Case& c : cases) EXPECT_SJIS_EQ(c.expected, WidenForWebQuery(c.text)) << c.text;
}

// Google gets the text as UTF-8 without widening, with plain letters escaped too, so "A" is %41.
// The other engines get widened text in EUC-JP, where "Ａ" is %A3%C1.
TEST(WebQuery, UrlsOfTheEngines) {
  std::string url;
  ASSERT_TRUE(BuildWebSearchUrl("ABC", WEB_SEARCH_YAHOO_JAPAN, url));
  EXPECT_EQ("http://search.yahoo.co.jp/bin/search?p=%A3%C1%A3%C2%A3%C3", url);
  ASSERT_TRUE(BuildWebSearchUrl("ABC", WEB_SEARCH_GOOGLE, url));
  EXPECT_EQ("http://www.google.co.jp/search?ie=UTF8&oe=UTF8&hl=ja&q=%41%42%43", url);
  ASSERT_TRUE(BuildWebSearchUrl("東京", WEB_SEARCH_GOO, url));
  EXPECT_EQ("http://search.goo.ne.jp/web.jsp?MT=%C5%EC%B5%FE", url);
  ASSERT_TRUE(BuildWebSearchUrl("表示", WEB_SEARCH_INFOSEEK, url));  // trail byte 0x5C
  EXPECT_EQ("http://search.www.infoseek.co.jp/Titles?col=JW&qt=%C9%BD%BC%A8", url);
  ASSERT_TRUE(BuildWebSearchUrl("東京", WEB_SEARCH_GOOGLE, url));
  EXPECT_EQ("http://www.google.co.jp/search?ie=UTF8&oe=UTF8&hl=ja&q=%E6%9D%B1%E4%BA%AC", url);
  // 4 and -1 lie just outside the engine numbers 0 to 3. SearchWebForText reports the same refusal
  // as its own result code.
  EXPECT_FALSE(BuildWebSearchUrl("ABC", 4, url));
  EXPECT_FALSE(BuildWebSearchUrl("ABC", -1, url));
  EXPECT_EQ(WEB_SEARCH_BAD_ENGINE, SearchWebForText("ABC", 4));
}

// Both encodings must escape these bytes, since a raw line break would start a new line in the
// shortcut file, where "URL=x" would read as an entry of its own.
TEST(WebQuery, BlanksAndControlBytesAreEncoded) {
  std::string url;
  ASSERT_TRUE(BuildWebSearchUrl("a b\r\nURL=x", WEB_SEARCH_YAHOO_JAPAN, url));
  EXPECT_EQ(std::string::npos, url.find_first_of(" \r\n"));
  EXPECT_NE(std::string::npos, url.find("%20")) << url;
  EXPECT_NE(std::string::npos, url.find("%0D%0A")) << url;
  ASSERT_TRUE(BuildWebSearchUrl("a\r\nb", WEB_SEARCH_GOOGLE, url));
  EXPECT_EQ(std::string::npos, url.find_first_of(" \r\n"));
}

// Points the data folder at a temporary one and replaces the opener, so that the shortcut is
// written for real but nothing is launched. The opener records the path and returns `m_answer` as
// the shell's result.
class ShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_savedData = StandardFolders().data;
    StandardFolders().data = m_home.Win("") + "\\";
    SetShortcutOpener([this](const std::string& path) -> std::intptr_t {
      m_opened.push_back(path);
      return m_answer;
    });
  }
  void TearDown() override {
    // The standard folders are shared by the whole process, so the old value goes back. The opener
    // is dropped because its lambda holds a pointer to this fixture.
    StandardFolders().data = m_savedData;
    SetShortcutOpener(nullptr);
  }
  std::string ShortcutText() {
    const std::vector<unsigned char> bytes =
        quillary::testing::ReadBytes(m_home.Posix("tmp/Search.url"));
    return std::string(bytes.begin(), bytes.end());
  }

  quillary::testing::CTempFolder m_home;
  std::string m_savedData;
  std::vector<std::string> m_opened;
  // Above 32, which ShellExecute callers read as success.
  std::intptr_t m_answer = 42;
};

TEST_F(ShortcutTest, TheShortcutHoldsOneUrlLineEvenForTextWithLineBreaks) {
  for (int engine : {0, 1, 2, 3}) {
    SCOPED_TRACE(engine);
    EXPECT_EQ(WEB_SEARCH_OK, SearchWebForText("東京\r\nURL=file:///etc/passwd\n駅", engine));
    const std::string text = ShortcutText();
    ASSERT_EQ(0u, text.find("[InternetShortcut]\nURL=http://"));
    // Two line ends, one after the section header and one after the URL, show that the breaks in
    // the searched text added no line.
    EXPECT_EQ(2, std::count(text.begin(), text.end(), '\n')) << text;
    EXPECT_EQ(std::string::npos, text.find('\r'));
    EXPECT_EQ('\n', text.back());
  }
  // One opening for each of the four engines, and the last path is the same shortcut file,
  // rewritten each time.
  ASSERT_EQ(4u, m_opened.size());
  EXPECT_SJIS_EQ(m_home.Win("tmp\\Search.url"), m_opened.back());
}

// Shell results up to 32 are errors and larger ones mean success, so 32 and 33 test both sides of
// the limit. The two not-found codes, for file and for path, share one result.
TEST_F(ShortcutTest, ShellResultsBecomeTheSearchResults) {
  struct Case {
    std::intptr_t shell;
    int expected;
  };
  const Case cases[] = {{33, WEB_SEARCH_OK},
                        {SE_ERR_NOASSOC, WEB_SEARCH_NO_APPLICATION},
                        {SE_ERR_FNF, WEB_SEARCH_FILE_ERROR},
                        {SE_ERR_PNF, WEB_SEARCH_FILE_ERROR},
                        {SE_ERR_ACCESSDENIED, WEB_SEARCH_SHELL_ERROR},
                        {32, WEB_SEARCH_SHELL_ERROR}};
  for (const Case& c : cases) {
    m_answer = c.shell;
    EXPECT_EQ(c.expected, OpenUrlThroughShortcut("https://example.com/?q=1")) << c.shell;
  }
}

TEST_F(ShortcutTest, OnlyHttpAddressesAreOpened) {
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://host/x",
                          "http://host/a b", "http://host/\r\nURL=file:///x"}) {
    EXPECT_EQ(WEB_SEARCH_SHELL_ERROR, OpenUrlThroughShortcut(url)) << url;
  }
  EXPECT_TRUE(m_opened.empty());
}

}  // namespace
