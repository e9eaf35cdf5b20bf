// The README rendered as the page beside the programs. (UTF-8 literals:
// this file is compiled with UTF-8 as its execution character set.)
#include "tools/readme/readme_html.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ReadmeHtml, HeadingsParagraphsListsCodeAndEscapes) {
  const std::string html = readme::RenderHtml(
      "# Quillary\r\n"
      "\n"
      "Quillary は <文書> を\n"
      "整理します & 探します。\n"
      "\n"
      "## 動かす\n"
      "\n"
      "    tools/run\n"
      "\n"
      "    tools/test -R Cp932\n"
      "\n"
      "- `quillary`: 本体。\n"
      "  続きの行。\n"
      "- 二つ目\n"
      "\n"
      "終わり。\n");
  // The page is English, its Japanese marked as such.
  EXPECT_NE(std::string::npos, html.find("<html lang=\"en\">"));
  EXPECT_NE(std::string::npos, html.find("<meta charset=\"utf-8\">"));
  EXPECT_NE(std::string::npos, html.find("<title>Quillary</title>"));
  EXPECT_NE(std::string::npos, html.find("<h1>Quillary</h1>\n"));
  EXPECT_NE(std::string::npos,
            html.find("<p>Quillary <span lang=\"ja\">は &lt;文書&gt; を 整理します &amp; "
                      "探します。</span></p>"));
  EXPECT_NE(std::string::npos, html.find("<h2><span lang=\"ja\">動かす</span></h2>"));
  // One code block with the blank line inside it, not two.
  EXPECT_NE(std::string::npos,
            html.find("<pre><code>tools/run\n\ntools/test -R Cp932\n</code></pre>"));
  EXPECT_NE(
      std::string::npos,
      html.find("<ul>\n<li><code>quillary</code>: <span lang=\"ja\">本体。 続きの行。</span></li>\n"
                "<li><span lang=\"ja\">二つ目</span></li>\n</ul>\n"
                "<p><span lang=\"ja\">終わり。</span></p>"));
  // A run of Japanese ends at its last Japanese character, and English
  // between two runs is not in either.
  const std::string mixed =
      readme::RenderHtml("Help > 初めにお読みください opens `readme.htm`, 「表示」.\n");
  EXPECT_NE(std::string::npos,
            mixed.find("<p>Help &gt; <span lang=\"ja\">初めにお読みください</span> opens "
                       "<code>readme.htm</code>, <span lang=\"ja\">「表示」</span>.</p>"));
}

// The build puts the page beside the programs, made from this README.
TEST(ReadmeHtml, TheBuildPutsTheReadmeBesideThePrograms) {
  const std::string page = ReadFile(QUILLARY_README_HTML);
  ASSERT_FALSE(page.empty()) << QUILLARY_README_HTML;
  EXPECT_EQ(readme::RenderHtml(ReadFile(QUILLARY_README_MD)), page);
  EXPECT_NE(std::string::npos, page.find("<h2>Running it (Debian 12)</h2>"));
}

}  // namespace
