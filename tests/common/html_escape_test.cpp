// Text written into a page: every markup character becomes an entity,
// whatever bytes stand before it.
#include "common/html_escape.h"

#include <gtest/gtest.h>

#include "tests/support/cp932_testing.h"

namespace {

TEST(EscapeMarkup, EveryMarkupCharacterWhateverStandsBeforeIt) {
  struct Case {
    std::string in;
    std::string text;
    std::string attr;
  };
  const Case cases[] = {
      // "ソ" ends in the byte 0x5C; "＜" is no "<".
      {"ソ<&>\"'＜", "ソ&lt;&amp;&gt;&quot;&#39;＜", "ソ&lt;&amp;&gt;&quot;&#39;＜"},
      {"a\r\nb\nc\r", "a\r\nb\nc\r", "a&#10;b&#10;c&#10;"},
      {"\r\r\n\n", "\r\r\n\n", "&#10;&#10;&#10;"},
      // A lead byte without its trail byte, at the end or before markup.
      {"\x81<b>", "\x81&lt;b&gt;", "\x81&lt;b&gt;"},
      {"x\x9F", "x\x9F", "x\x9F"},
      // UTF-8: "あ" (E3 81 82) then "<"; 0x82 would be a CP932 lead byte.
      {"\xE3\x81\x82<i>", "\xE3\x81\x82&lt;i&gt;", "\xE3\x81\x82&lt;i&gt;"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_SJIS_EQ(c.text, EscapeMarkup(c.in)) << testing::PrintToString(c.in);
    EXPECT_SJIS_EQ(c.attr, EscapeMarkup(c.in, true)) << testing::PrintToString(c.in);
  }
}

}  // namespace
