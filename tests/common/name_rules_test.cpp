#include "common/name_rules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Narrow literals are CP932 at run time: "表" is 0x95 0x5C and "ポ" is
// 0x83 0x7C, whose trail bytes are a backslash and a "|".
TEST(NameRules, ForbiddenCharactersAreFoundByCharacter) {
  const struct {
    const char* name;
    int position;
  } kCases[] = {
      {"report", 0},
      {"a:b", 2},
      {"表示?", 3},
      {"表ポ", 0},
      {"a\"b", 2},
      {"x/y", 2},
      {"\\", 1},
      {"a<b>c", 2},
      {"*", 1},
      {"ポ|", 2},
      // A lead byte at the end is one character, not a forbidden one.
      {"a\x95", 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.position, FindForbiddenNameChar(c.name)) << c.name;
    EXPECT_EQ(c.position != 0, HasForbiddenTitleChar(c.name)) << c.name;
  }
}

TEST(NameRules, RepeatedNamesTakeTheFirstFreeNumberOfTheirForm) {
  EXPECT_EQ("請求書その3", RepeatedName("請求書", RepeatForm::kSono, 3));
  EXPECT_EQ("請求書(0)", RepeatedName("請求書", RepeatForm::kParen, 0));

  const std::set<std::string> taken = {"a", "aその2", "a(2)", "a(0)"};
  auto isTaken = [&](const std::string& name) { return taken.count(name) != 0; };
  EXPECT_EQ("b", FirstFreeName("b", kSonoRepeat, isTaken));
  EXPECT_EQ("aその3", FirstFreeName("a", kSonoRepeat, isTaken));
  EXPECT_EQ("a(3)", FirstFreeName("a", kViewStackRepeat, isTaken));
  EXPECT_EQ("a(1)", FirstFreeName("a", kImportFilesStackRepeat, isTaken));

  // A lookup that fails ends the search without a name.
  int asked = 0;
  EXPECT_EQ(std::nullopt, FirstFreeName("a", kSonoRepeat, [&](const std::string&) {
              return ++asked == 1 ? std::optional<bool>(true) : std::nullopt;
            }));
  EXPECT_EQ(2, asked);
}

}  // namespace
