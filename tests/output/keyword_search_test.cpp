#include "output/keyword_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/text/cp932.h"
#include "tests/support/cp932_testing.h"

namespace {

// The engine as the search run sets it up: CR and LF are delimiters.
class KeywordSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KeywordSearchInit();
    KeywordSearchAddDelimiter('\r', 0);
    KeywordSearchAddDelimiter('\n', 0);
  }
  void TearDown() override { KeywordSearchEnd(); }

  static int Search(const std::string& text) {
    const int hit = SearchTextBuffer(text.c_str());
    KeywordSearchClose();
    return hit;
  }
};

struct SearchCase {
  const char* what;
  const char* keyword;
  const char* text;
  int hit;
  short width = 1;
  short caseVariants = 1;
  short similarity = 100;
};

TEST_F(KeywordSearchTest, SearchCases) {
  const SearchCase cases[] = {
      // Whole word (quoted), word start, word end, anywhere.
      {"whole word not inside a longer word", "\"cat\"", "the cats sat", 0},
      {"whole word before hiragana", "\"cat\"", "catの", 1},
      {"whole word before punctuation", "\"cat\"", "cat。", 1},
      {"whole word kanji inside kanji", "\"東京\"", "東京都に住む", 0},
      {"whole word kanji before hiragana", "\"東京\"", "東京に住む", 1},
      {"word start at a word's start", "abc*", "abcdef", 1},
      {"word start inside a word", "abc*", "xabc", 0},
      {"word end at a word's end", "*abc", "xxabc def", 1},
      {"word end inside a word", "*abc", "abcd", 0},
      {"anywhere inside a word", "*abc*", "xxabcxx", 1},
      {"unmarked term matches anywhere", "abc", "xxabcxx", 1},
      {"letter does not join a digit", "\"abc\"", "abc123", 1},
      {"katakana joins the long-vowel mark", "\"コピ\"", "コピー", 0},
      // Width variants.
      {"half-width keyword, full-width text", "ABC", "ＡＢＣ", 1},
      {"half-width kana keyword, full-width text", "ｶﾞｲﾄﾞ", "ガイドブック", 1},
      {"full-width kana keyword, half-width text", "ガイド", "ｶﾞｲﾄﾞ", 1},
      {"dash after half-width katakana", "ｺｰﾋｰ", "コーヒー", 1},
      {"long-vowel mark, half-width text", "レシート", "ﾚｼｰﾄ控え.jpg", 1},
      {"half-width long-vowel mark, full-width text", "ﾚｼｰﾄ", "レシート控え", 1},
      {"full-width keyword, half-width kana and mark", "コーヒー", "ｺｰﾋｰ牛乳", 1},
      {"full-width keyword, half-width kana, full-width mark", "コーヒー", "ｺーﾋー牛乳", 1},
      {"half-width keyword, half-width kana, full-width mark", "ｺｰﾋｰ", "ｺーﾋー牛乳", 1},
      {"mixed keyword, half-width kana and mark", "ｺーﾋー", "ｺｰﾋｰ牛乳", 1},
      {"mixed keyword, full-width text", "ｺーﾋー", "コーヒー牛乳", 1},
      {"no width variants, mixed text", "コーヒー", "ｺーﾋー", 0, 0},
      {"no width variants", "ABC", "ＡＢＣ", 0, 0},
      // Case and kana size.
      {"lower keyword, upper text", "abc", "ABC", 1},
      {"lower keyword, capitalised text", "abc", "Abc", 1},
      {"lower keyword, mixed text", "abc", "aBc", 1},
      {"mixed full-width text has no variant", "abc", "ａＢｃ", 0},
      {"no case variants", "abc", "ABC", 0, 1, 0},
      {"large kana keyword, small kana text", "キヤ", "キャンプ", 1},
      {"small kana keyword, large kana text", "キャ", "キヤノン", 1},
      // Delimiters and blanks.
      {"keyword across CR LF", "ab", "a\r\nb", 1},
      {"single-byte delimiters inside double-byte text", "東京", "東\r\n京", 1},
      {"a line break is a word boundary", "\"ab\"", "x\r\nab", 1},
      {"blank in a keyword is optional", "\"a b\"", "ab", 1},
      {"blank in a keyword may be there", "\"a b\"", "a b", 1},
      // Whole characters only.
      {"trail byte is not an ASCII letter", "A", "ア", 0},
      {"trail byte is not a backslash", "\\", "表示", 0},
      {"trail byte is not a bracket", "[", "ー", 0},
      {"boundary uses the real previous character", "\"B\"", "ャAB", 0},
      // Similarity.
      {"similarity 50 with one wrong character", "abcd", "zzabxdzz", 1, 1, 1, 50},
      {"exact matching refuses the same text", "abcd", "zzabxdzz", 0},
      {"similarity 0, one-character keyword", "q", "xyz", 1, 1, 1, 0},
      {"similarity never starts at the long-vowel mark", "ーム", "ーム", 0, 1, 1, 99},
      {"exact matching of the same keyword", "ーム", "ーム", 1},
      // Short texts.
      {"empty text", "abc", "", 0},
      {"text shorter than the keyword", "abcdef", "abc", 0},
      {"lead byte at the very end", "abc", "xxabc\x82", 1},
      {"lone lead byte", "a", "\x82", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeywordSearchSetOptions(KEYWORD_DEFAULT_MATCH_MODE, c.width, c.caseVariants, c.similarity);
    ASSERT_EQ(1, CompileSearchKeywords(c.keyword, nullptr, nullptr));
    EXPECT_EQ(c.hit, Search(c.text));
  }
}

TEST_F(KeywordSearchTest, AlternativesAndGroups) {
  ASSERT_EQ(1, CompileSearchKeywords("cat #OR# dog", nullptr, nullptr));
  EXPECT_EQ(1, Search("a dog"));
  EXPECT_EQ(1, Search("a cat"));
  EXPECT_EQ(0, Search("a cow"));

  // Every compiled string must be found.
  ASSERT_EQ(1, CompileSearchKeywords("cat", nullptr, "dog"));
  EXPECT_EQ(0, Search("a cat"));
  EXPECT_EQ(1, Search("a dog and a cat"));

  // A term of two asterisks makes its group present everywhere but never
  // starts a hit on its own.
  ASSERT_EQ(1, CompileSearchKeywords("**", "cat", nullptr));
  EXPECT_EQ(1, Search("a cat"));
  EXPECT_EQ(0, Search("a cow"));
  EXPECT_EQ(0, CompileSearchKeywords("**", nullptr, nullptr));
}

TEST_F(KeywordSearchTest, FailedCompileFindsNothing) {
  ASSERT_EQ(1, CompileSearchKeywords("abc", nullptr, nullptr));
  EXPECT_EQ(1, Search("abc"));
  EXPECT_EQ(0, CompileSearchKeywords("(abc", nullptr, nullptr));
  EXPECT_EQ(0, Search("abc"));
  EXPECT_EQ(0, CompileSearchKeywords(nullptr, nullptr, nullptr));
  EXPECT_EQ(0, CompileSearchKeywords("   ", "", nullptr));
}

// Builds a text of hiragana filler with words placed at even byte offsets.
std::string TextWith(std::size_t size,
                     const std::vector<std::pair<std::size_t, std::string>>& words) {
  std::string text;
  while (text.size() < size) text += "あ";
  text.resize(size);
  for (const auto& [offset, word] : words) text.replace(offset, word.size(), word);
  return text;
}

TEST_F(KeywordSearchTest, WindowsOfLongTexts) {
  ASSERT_EQ(1, CompileSearchKeywords("東京", nullptr, nullptr));
  // Window starts, their overlaps and the end of the text.
  for (std::size_t offset : {0u, 30716u, 30718u, 30720u, 30976u, 61438u, 61440u, 99996u}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(1, Search(TextWith(100000, {{offset, "東京"}})));
  }
  EXPECT_EQ(0, Search(TextWith(100000, {})));

  // Both groups must stand in one window.
  ASSERT_EQ(1, CompileSearchKeywords("東京", "大阪", nullptr));
  EXPECT_EQ(1, Search(TextWith(60000, {{100, "東京"}, {20100, "大阪"}})));
  EXPECT_EQ(0, Search(TextWith(60000, {{100, "東京"}, {40100, "大阪"}})));
}

// A text given by its length ends there or at a NUL before it, whichever
// comes first, in any window; it is searched as its NUL-terminated copy is.
TEST_F(KeywordSearchTest, TextGivenByItsLengthEndsThere) {
  ASSERT_EQ(1, CompileSearchKeywords("東京", nullptr, nullptr));
  const std::string text = TextWith(100000, {{61438, "東京"}});
  struct Case {
    std::size_t length;
    int hit;
  } cases[] = {{61438, 0}, {61441, 0}, {61442, 1}, {100000, 1}, {SIZE_MAX, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(c.hit, SearchTextBufferLength(text.c_str(), c.length));
    KeywordSearchClose();
    if (c.length <= text.size()) {
      EXPECT_EQ(c.hit, Search(text.substr(0, c.length)));
    }
  }
  std::string cut = text;
  cut[30000] = '\0';
  EXPECT_EQ(0, SearchTextBufferLength(cut.c_str(), cut.size()));
  KeywordSearchClose();
}

TEST_F(KeywordSearchTest, LaterWindowsKeepCharacterAlignment) {
  // One single byte first: offset 30720, where the second window's starts
  // begin, falls on a trail byte. Scanning from there would read the trail
  // byte 0x41 of "ア" as the letter A.
  std::string text = "x";
  for (int i = 0; i < 20000; ++i) text += "ア";
  ASSERT_EQ(1, CompileSearchKeywords("A", nullptr, nullptr));
  EXPECT_EQ(0, Search(text));
  ASSERT_EQ(1, CompileSearchKeywords("ア", "A", nullptr));
  EXPECT_EQ(0, Search(text));
  ASSERT_EQ(1, CompileSearchKeywords("アア", nullptr, nullptr));
  EXPECT_EQ(1, Search(text));
}

// A plain scan of the whole text, one character after the other: the keyword
// must stand at a character start, character for character, and with the
// boundary rule of its mode against the real neighbouring characters.
bool ReferenceHit(const std::string& text, const std::string& keyword, int mode) {
  const auto length = [&](const std::string& s, std::size_t at) {
    return platform::text::IsLeadByte(static_cast<unsigned char>(s[at])) && at + 1 < s.size() ? 2
                                                                                              : 1;
  };
  const auto classAt = [&](std::size_t at) {
    return at >= text.size()
               ? 15
               : KeywordCharClass(text.data() + at, static_cast<int>(text.size() - at));
  };
  const auto joined = [](int a, int b) {
    return a == b && (a == 1 || a == 2 || a == 3 || a == 4 || a == 11 || a == 13 || a == 14);
  };
  std::ptrdiff_t previous = -1;
  for (std::size_t p = 0; p < text.size(); previous = p, p += length(text, p)) {
    std::size_t t = p;
    std::size_t k = 0;
    std::size_t last = p;
    while (k < keyword.size() && t < text.size()) {
      const int n = length(text, t);
      if (n != length(keyword, k) || text.compare(t, n, keyword, k, n) != 0) break;
      last = t;
      t += n;
      k += n;
    }
    if (k < keyword.size()) continue;
    const int before = previous < 0 ? 15 : classAt(previous);
    const bool startOk = !joined(before, classAt(p));
    const bool endOk = !joined(classAt(last), classAt(t));
    if ((mode == 3) || (mode == 0 && startOk && endOk) || (mode == 1 && startOk) ||
        (mode == 2 && endOk)) {
      return true;
    }
  }
  return false;
}

TEST_F(KeywordSearchTest, MatchesAPlainScanOnRandomTexts) {
  // Pieces whose bytes look alike: trail bytes equal to letters (ア is 83 41)
  // and to lead bytes (ャ is 83 83), katakana, kanji, letters, hiragana. The
  // filler never holds the keyword's first character on its own, so a hit
  // comes from the planted keyword (near a window's edge, between random
  // neighbours) or from a misread trail byte, which must never happen.
  const std::vector<std::string> pieces = {"A",  "B",  "ア",   "ャ", "ー",
                                           "亜", "あ", "\x83", "ｱ",  " "};
  struct Case {
    const char* keyword;
    std::string text;
    int mode;
  } cases[] = {
      {"\"AB\"", "AB", 0}, {"*ャA", "ャA", 2},  {"Aア*", "Aア", 1},
      {"ーB", "ーB", 3},   {"\"亜\"", "亜", 0},
  };
  KeywordSearchSetOptions(KEYWORD_DEFAULT_MATCH_MODE, 0, 0, 100);
  std::mt19937 random(2024);
  const std::size_t edges[] = {100, 30464, 30720, 61184, 61440};
  int hits = 0;
  int misses = 0;
  for (const auto& c : cases) {
    ASSERT_EQ(1, CompileSearchKeywords(c.keyword, nullptr, nullptr));
    std::vector<std::string> filler;
    for (const auto& piece : pieces) {
      if (c.text.compare(0, piece.size(), piece) != 0) filler.push_back(piece);
    }
    std::uniform_int_distribution<std::size_t> pick(0, filler.size() - 1);
    std::uniform_int_distribution<int> shift(-300, 300);
    for (int round = 0; round < 20; ++round) {
      for (std::size_t edge : edges) {
        const auto plantAt = static_cast<std::size_t>(
            std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(edge) + shift(random)));
        std::string text;
        while (text.size() < plantAt) text += filler[pick(random)];
        if (round % 2 == 0) text += c.text;
        while (text.size() < plantAt + 400) text += filler[pick(random)];
        const int expected = ReferenceHit(text, c.text, c.mode) ? 1 : 0;
        (expected ? hits : misses) += 1;
        ASSERT_EQ(expected, Search(text)) << c.keyword << " near " << edge << " round " << round;
      }
    }
  }
  EXPECT_GT(hits, 50);
  EXPECT_GT(misses, 50);
}

TEST_F(KeywordSearchTest, GroupRoomAndSlotSize) {
  // Each term aaNN gives five variants: itself, ａａＮＮ, AANN, ＡＡＮＮ and AaNN.
  auto terms = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      if (i) s += " #OR# ";
      s += "aa" + std::to_string(10 + i);
    }
    return s;
  };
  EXPECT_EQ(1, CompileSearchKeywords(terms(48).c_str(), nullptr, nullptr));  // 240 variants
  EXPECT_EQ(1, Search("xxAa57"));
  EXPECT_EQ(0, CompileSearchKeywords(terms(49).c_str(), nullptr, nullptr));  // 245
  EXPECT_EQ(0, Search("xxAa57"));

  // 66 letters fit a slot; their full-width form (132 bytes) does not.
  const std::string longTerm(66, 'k');
  EXPECT_EQ(0, CompileSearchKeywords(longTerm.c_str(), nullptr, nullptr));
  KeywordSearchSetOptions(KEYWORD_DEFAULT_MATCH_MODE, 0, 1, 100);
  EXPECT_EQ(1, CompileSearchKeywords(longTerm.c_str(), nullptr, nullptr));
  EXPECT_EQ(1, Search("x" + longTerm));
}

TEST_F(KeywordSearchTest, OptionsAndDelimiterTables) {
  // Stored options: any non-zero flag is 1, similarity is clamped.
  KeywordSearchSetOptions(KEYWORD_MATCH_ANYWHERE, 7, 0, 250);
  ASSERT_EQ(1, CompileSearchKeywords("abc", nullptr, nullptr));
  EXPECT_EQ(1, Search("ａｂｃ"));  // width variants on
  EXPECT_EQ(0, Search("ABC"));     // case off, similarity exact
  KeywordSearchSetOptions(KEYWORD_MATCH_WHOLE_WORD, 1, 1, 100);
  ASSERT_EQ(1, CompileSearchKeywords("abc", nullptr, nullptr));
  EXPECT_EQ(0, Search("abcd"));

  // Init restores the defaults: unmarked terms match anywhere.
  KeywordSearchInit();
  ASSERT_EQ(1, CompileSearchKeywords("abc", nullptr, nullptr));
  EXPECT_EQ(1, Search("abcd"));
  EXPECT_EQ(0, Search("a\r\nbc"));  // and the delimiters are gone

  for (int i = 0; i < KEYWORD_MAX_DELIMITERS; ++i) {
    ASSERT_EQ(1, KeywordSearchAddDelimiter(static_cast<unsigned char>(i), 0));
  }
  EXPECT_EQ(0, KeywordSearchAddDelimiter('\n', 0));
  EXPECT_EQ(1, KeywordSearchAddDelimiter(0x81, 0x40));  // the other table has room
}

TEST_F(KeywordSearchTest, DelimiterNulNeverRunsPastTheText) {
  KeywordSearchAddDelimiter(0, 0);
  ASSERT_EQ(1, CompileSearchKeywords("abc", nullptr, nullptr));
  EXPECT_EQ(1, Search(std::string(100, 'c') + "abc"));  // leaves c bytes in the window
  EXPECT_EQ(0, Search("ab"));
}

struct ParseCase {
  std::string input;
  int result;
  std::vector<std::string> terms;
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A similarity match takes text characters only at the first 130 offsets
// from its start, so a run of delimiters is not walked beyond them. Here the
// ideographic space is a delimiter and also a character of the keyword's
// full-width variant: every position of a text of such spaces starts a match,
// which used to walk the rest of the window for each keyword character.
TEST_F(KeywordSearchTest, SimilaritySearchThroughLongDelimiterRuns) {
  const std::string space = "\x81\x40";
  ASSERT_EQ(1, KeywordSearchAddDelimiter(0x81, 0x40));
  KeywordSearchSetOptions(KEYWORD_MATCH_ANYWHERE, 1, 1, 50);
  ASSERT_EQ(1, CompileSearchKeywords("\"a b\"", nullptr, nullptr));
  EXPECT_EQ(0, Search(Repeat(space, 5 * KEYWORD_WINDOW_STEP)));
  // Inside those offsets delimiters are still stepped over; past them a
  // character is not taken.
  EXPECT_EQ(1, Search("\x82\x81" + Repeat(space, 60) + "\x82\x82"));
  EXPECT_EQ(0, Search("\x82\x81" + Repeat(space, 70) + "\x82\x82"));
}

TEST(KeywordParseTest, Cases) {
  const std::string ok130(130, 'a');
  const ParseCase cases[] = {
      {"abc #OR# def", 1, {"abc", "def"}},
      {"abc #or# def #Or# ghi", 1, {"abc", "def", "ghi"}},
      {"abc def", -1, {}},
      {"abc (def)", -1, {}},
      {"(abc #OR# def)", 1, {"abc", "def"}},
      {"abc#OR#def", 1, {"abc#OR#def"}},
      {"#oR#", 1, {"#oR#"}},
      {"#OR#abc", 1, {"#OR#abc"}},
      {"abc #OR#東京", 1, {"abc", "東京"}},
      {"(abc", -5, {}},
      {"*", -6, {}},
      {"**", 1, {"**"}},
      {"\"\"x", 1, {"\"x"}},
      {"\"a b\"", 1, {"a b"}},
      {"\"say \"\"hi\"\" (now)\"", 1, {"say \"hi\" (now)"}},
      {"\"abc", -3, {}},
      {"a\"b", -3, {}},
      {"$$abc #OR# def", 1, {"def"}},
      {"\"$$abc\"", 1, {"$$abc"}},
      {"$$abc", 1, {}},
      {" \t ", 0, {}},
      {"", 0, {}},
      {Repeat("t #OR# ", 60) + "t", -2, {}},
      {Repeat("(", 126) + Repeat(")", 126), -4, {}},
      {ok130, 1, {ok130}},
      {ok130 + "a", -1, {}},
      {ok130 + " #OR# b", -1, {}},
      {std::string(129, 'a') + " #OR# b", 1, {std::string(129, 'a'), "b"}},
      {"\"" + std::string(128, 'a') + "\"", 1, {std::string(128, 'a')}},
      {"\"" + std::string(129, 'a') + "\"", -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(quillary::testing::DescribeCp932(c.input));
    KeywordTerm terms[KEYWORD_MAX_TERMS];
    int count = -1;
    ASSERT_EQ(c.result, ParseKeywordString(c.input.c_str(), terms, count));
    if (c.result < 0) continue;
    ASSERT_EQ(c.terms.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) EXPECT_SJIS_EQ(c.terms[i], terms[i].text);
  }
}

TEST(KeywordParseTest, MarksGiveTextAndMode) {
  struct MarkCase {
    const char* input;
    const char* text;
    int mode;
  } cases[] = {
      {"\"*cat*\"", "*cat*", KEYWORD_MATCH_WHOLE_WORD},
      {"*cat*", "cat", KEYWORD_MATCH_ANYWHERE},
      {"*cat", "cat", KEYWORD_MATCH_WORD_END},
      {"cat*", "cat", KEYWORD_MATCH_WORD_START},
      {"cat", "cat", 7},
      {"**", "", KEYWORD_MATCH_ANYWHERE},
      {"東*京", "東*京", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    KeywordTerm terms[KEYWORD_MAX_TERMS];
    int count = 0;
    ASSERT_EQ(1, ParseKeywordString(c.input, terms, count));
    char text[KEYWORD_MAX_TEXT + 1];
    EXPECT_EQ(c.mode, SetTermMatchModes(terms[0], 7, text));
    EXPECT_SJIS_EQ(c.text, text);
  }
}

TEST(KeywordVariantTest, Forms) {
  using Form = int (*)(const char*, char*, int);
  struct FormCase {
    const char* name;
    Form form;
    const char* input;
    const char* output;  // nullptr: no form
  } cases[] = {
      {"full", ToFullWidthVariant, "ABC", "ＡＢＣ"},
      {"full", ToFullWidthVariant, "ｺｰﾋｰ", "コーヒー"},
      {"full", ToFullWidthVariant, "ｶﾞｲﾄﾞ", "ガイド"},
      {"full", ToFullWidthVariant, "ｳﾞﾊﾟ", "ヴパ"},
      {"full", ToFullWidthVariant, "ｱ--", "アー－"},  // only the first dash
      {"full", ToFullWidthVariant, "ｱ#-", "ア＃－"},  // a converted sign ends the katakana
      {"full", ToFullWidthVariant, "東-", "東－"},
      {"full", ToFullWidthVariant, "\"'\\~ \t", "”’￥￣　　"},
      {"full", ToFullWidthVariant, "ﾞ", "゛"},
      {"half", ToHalfWidthVariant, "ＡＢＣ", "ABC"},
      {"half", ToHalfWidthVariant, "ガイド", "ｶﾞｲﾄﾞ"},
      {"half", ToHalfWidthVariant, "一　二", "一\t二"},
      {"half", ToHalfWidthVariant, "－ー", "-ｰ"},
      {"half", ToHalfWidthVariant, "レシート", "ﾚｼｰﾄ"},
      {"full", ToFullWidthVariant, "ﾟ", "゜"},
      {"half", ToHalfWidthVariant, "゛゜", "ﾞﾟ"},
      {"half, full mark", ToHalfWidthKanaFullMarkVariant, "コーヒー", "ｺーﾋー"},
      {"half, full mark", ToHalfWidthKanaFullMarkVariant, "ｺｰﾋｰ", "ｺーﾋー"},
      {"half, full mark", ToHalfWidthKanaFullMarkVariant, "－ABC", "-ABC"},
      {"lower", ToLowerSmallKanaVariant, "ＡＢｃABc", "ａｂｃabc"},
      {"lower", ToLowerSmallKanaVariant, "ﾕﾖﾂﾔ", "ｭｮｯﾔ"},
      {"lower", ToLowerSmallKanaVariant, "キヤノンテイ", "キャノンティ"},
      {"lower", ToLowerSmallKanaVariant, "アA", "アa"},  // the trail byte 0x41 stays
      {"upper", ToUpperLargeKanaVariant, "ａｂＣabC", "ＡＢＣABC"},
      {"upper", ToUpperLargeKanaVariant, "ｧｨｩｪｫｬｭｮｯ", "ｱｲｳｴｵﾔﾕﾖﾂ"},
      {"upper", ToUpperLargeKanaVariant, "キャノン", "キヤノン"},
      {"upper", ToUpperLargeKanaVariant, "ボォ", "ボオ"},
      {"upper", ToUpperLargeKanaVariant, "ゃa", "ゃA"},  // hiragana has no pair
      {"capital", ToCapitalizedVariant, "aBC", "Abc"},
      {"capital", ToCapitalizedVariant, "aア", "Aア"},
      {"capital", ToCapitalizedVariant, "Abc", nullptr},
      {"capital", ToCapitalizedVariant, "ａbc", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + quillary::testing::DescribeCp932(c.input));
    char out[2 * KEYWORD_MAX_TEXT + 1];
    const int length = c.form(c.input, out, sizeof out);
    if (!c.output) {
      EXPECT_EQ(-1, length);
      continue;
    }
    EXPECT_SJIS_EQ(c.output, out);
    EXPECT_EQ(static_cast<int>(std::string(c.output).size()), length);
  }

  char small[4];
  EXPECT_EQ(-1, ToFullWidthVariant("ab", small, sizeof small));  // needs 5 bytes
  EXPECT_EQ(-1, ToFullWidthVariant("\x82", small, 0));
  EXPECT_EQ(1, ToFullWidthVariant("\x82", small, sizeof small));  // a lone lead byte is copied
}

TEST(KeywordCharClassTest, Classes) {
  struct ClassCase {
    const char* text;
    int cls;
  } cases[] = {
      {"あ", 0}, {"ア", 1},   {"ー", 1}, {"東", 2},   {"亜", 2},    {"々", 2}, {"Ａ", 3},
      {"ａ", 3}, {"＿Ａ", 3}, {"＿", 5}, {"＿あ", 5}, {"０", 4},    {"。", 5}, {"ｱ", 11},
      {"ﾟ", 11}, {"a", 13},   {"7", 14}, {" ", 15},   {"\xA1", 15}, {"", 15},  {"\x82", 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(quillary::testing::DescribeCp932(c.text));
    EXPECT_EQ(c.cls, KeywordCharClass(c.text, static_cast<int>(std::string(c.text).size())));
  }
}

// Every half-width katakana and mark, alone, with either mark and (a kana)
// with the long-vowel mark: its full-width form holds no half-width byte
// and narrows back to the same bytes, and the engine finds either width
// with the other. A lone long-vowel mark widens to "－" by design.
TEST_F(KeywordSearchTest, EveryHalfWidthKatakanaWithItsMarksInBothWidths) {
  const std::vector<std::string> marks = {"", "\xDE", "\xDF", "\xB0"};
  for (int kana = 0xA6; kana <= 0xDF; ++kana) {
    if (kana == 0xB0) continue;
    for (const auto& mark : marks) {
      if (mark == "\xB0" && kana >= 0xDE) continue;
      const std::string half = std::string(1, static_cast<char>(kana)) + mark;
      SCOPED_TRACE(quillary::testing::DescribeCp932(half.c_str()));
      char full[2 * KEYWORD_MAX_TEXT + 1];
      ASSERT_GT(ToFullWidthVariant(half.c_str(), full, sizeof full), 0);
      for (size_t i = 0; full[i]; ++i) {
        const auto c = static_cast<unsigned char>(full[i]);
        ASSERT_TRUE(platform::text::IsLeadByte(c)) << "half-width byte left at " << i;
        ++i;
      }
      char back[2 * KEYWORD_MAX_TEXT + 1];
      ASSERT_GT(ToHalfWidthVariant(full, back, sizeof back), 0);
      EXPECT_SJIS_EQ(half.c_str(), back);

      KeywordSearchSetOptions(KEYWORD_MATCH_ANYWHERE, 1, 1, 100);
      ASSERT_EQ(1, CompileSearchKeywords(full, nullptr, nullptr));
      EXPECT_EQ(1, Search("x" + half + "x")) << "full-width keyword, half-width text";
      ASSERT_EQ(1, CompileSearchKeywords(half.c_str(), nullptr, nullptr));
      EXPECT_EQ(1, Search(std::string("x") + full + "x")) << "half-width keyword, full-width text";
    }
  }
}

}  // namespace
