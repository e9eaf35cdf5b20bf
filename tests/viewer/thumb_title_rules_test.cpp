// The checks a title typed in the viewer's strip passes before anything is
// renamed.
#include <gtest/gtest.h>

#include "tests/support/cp932_testing.h"
#include "viewer/viewer_thumb_pane.h"

namespace {

TEST(ViewerThumbTitleRules, RefusalsComeInOrderAndDoubleByteCharactersPass) {
  const struct {
    std::string text;
    bool document;
    bool withExtension;
    const char* message;  // null: accepted
    bool keepTyped;
  } cases[] = {
      {"", true, false, "タイトルを入力してください。", false},
      {"", false, false, "タイトルを入力してください。", false},
      {"a/b", true, false, "タイトルには \"\\/:<>*?| を含めないでください。", true},
      {"a|b.txt", true, true, "タイトルには \"\\/:<>*?| を含めないでください。", true},
      {"nodot", true, true, "有効な拡張子を付けてください。", false},
      {"nodot", true, false, nullptr, false},
      {"minutes.final.txt", true, true, nullptr, false},
      // A stack's own title has no extension whatever the setting.
      {"pile", false, true, nullptr, false},
      // 表 and ソ end in the byte of a backslash; they are no backslash.
      {"表ソ", true, false, nullptr, false},
      {"表ソ.jpg", true, true, nullptr, false},
  };
  for (const auto& c : cases) {
    const auto refusal = CheckTypedTitle(c.text, c.document, c.withExtension);
    if (!c.message) {
      EXPECT_FALSE(refusal.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(refusal.has_value()) << c.text;
    EXPECT_SJIS_EQ(c.message, refusal->message);
    EXPECT_EQ(c.keepTyped, refusal->keepTyped) << c.text;
  }
}

}  // namespace
