// The search run over a small real desktop: words found in stored texts, in
// files without text rows and in titles, creators and comments; width,
// kana and case variants; file, date and folder conditions; search within
// the previous hits; text rows made and renewed; cancel.
#include "output/search_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/output/search/search_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

using searchtest::SearchDesktopTest;

class SearchRunTest : public SearchDesktopTest {
 protected:
  // The nine documents differ in where their words are found, so each condition has a known
  // answer. A new document here also has to be added to AllRows and to the expected lists it
  // matches.
  void SetUp() override {
    SearchDesktopTest::SetUp();
    m_root = AddFolder("");
    m_sub = AddFolder("表示");
    const std::string memo = "今日は東京の地図を買いました。\r\n駅で待ち合わせ。";
    // The memo has a file but no text row, so a search must get its words from the file.
    m_memo = AddDocument(m_root, "memo", "txt", 2, &memo);
    m_picture = AddDocument(m_root, "picture", "jpg", 5);
    // Full-width capitals and half-width kana stand in one text, so it is reached by "abc" or
    // "ガイド" only with the folding flags set.
    StoreText(m_picture, "ＡＢＣ商事の請求書 ｶﾞｲﾄﾞ", 39000);
    const std::string report = "新しい内容 京都";
    m_report = AddDocument(m_root, "report", "txt", 2, &report);
    StoreText(m_report, "古い内容", 1000);  // older than the file
    const std::string secret = "東京の秘密";
    // The body holds 東京, but ExtFlag marks the document as encrypted, so the word must not lead to
    // it. Its title can still be found.
    m_secret = AddDocument(m_root, "secret", "txt", 2, &secret);
    ItemRecord encrypted;
    encrypted.ExtFlag = 1;
    SetItem(m_secret, 0x20, encrypted);
    // The stack has no file, so 東京 is found through its title alone. The two pages below name it
    // as their stack and give their positions, 1 and 2.
    m_stack = AddDocument(m_root, "東京まとめ", "", 1);
    m_page1 = AddDocument(m_root, "p1", "jpg", 5, nullptr, m_stack, 1);
    m_page2 = AddDocument(m_root, "p2", "jpg", 5, nullptr, m_stack, 2);
    // Only the second page has text, which lets the tests tell a page that was hit from one that
    // merely belongs to the same stack.
    StoreText(m_page2, "名古屋の会議", 39000);
    m_person = AddDocument(m_root, "person", "jpg", 5);
    ItemRecord who;
    who.Creator = "山田";
    who.Comment = "大阪支店";
    SetItem(m_person, 0x300, who);
    m_shown = AddDocument(m_sub, "表示資料", "jpg", 5);
    // Half-width lower case is the counterpart of ＡＢＣ in the picture: an exact search for "abc"
    // finds this document alone, a folded one both.
    StoreText(m_shown, "abc lower case", 39000);
  }

  std::vector<LONG> AllRows() {
    std::vector<LONG> all = {m_memo,  m_picture, m_report, m_secret, m_stack,
                             m_page1, m_page2,   m_person, m_shown};
    std::sort(all.begin(), all.end());
    return all;
  }
  // Vectors are compared element by element, so expected lists with several documents are brought
  // into ascending order first.
  static std::vector<LONG> Sorted(std::vector<LONG> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  LONG m_root = 0, m_sub = 0;
  LONG m_memo = 0, m_picture = 0, m_report = 0, m_secret = 0, m_stack = 0, m_page1 = 0, m_page2 = 0,
       m_person = 0, m_shown = 0;
};

TEST_F(SearchRunTest, EachConditionFindsExactlyItsDocuments) {
  struct Case {
    const char* what;
    SearchRequest request;
    std::vector<LONG> expected;
  };
  // In the default 0x2E, the bit 0x2 stands for titles, 0x4 for creators and 0x20 for text bodies.
  // Leaving out 0x4 gives 0x2A, the case in which the creator is not searched.
  auto words = [](std::vector<std::string> w, LONG flags = 0x2E) {
    return SearchDesktopTest::Words(std::move(w), flags);
  };
  // Both flags are needed for "abc" to reach ＡＢＣ, which differs in case as well as in width.
  auto folded = [&](std::vector<std::string> w) {
    SearchRequest r = words(std::move(w));
    r.CaseFolding = 1;
    r.WidthFolding = 1;
    return r;
  };
  auto anded = [&](std::vector<std::string> w) {
    SearchRequest r = words(std::move(w));
    r.AndSearch = 1;
    return r;
  };
  auto excluded = [&](std::vector<std::string> w) {
    SearchRequest r = words(std::move(w));
    r.Exclude = 1;
    return r;
  };
  // The memo has the word in its text and the stack in its title. The encrypted document stays in
  // this list: its body cannot be searched, so it counts as lacking the word.
  std::vector<LONG> notTokyo;
  for (LONG n : AllRows())
    if (n != m_memo && n != m_stack) notTokyo.push_back(n);

  // All cases run on one desktop, and the first search already stores the memo's text and renews
  // the report's, so later cases use those rows. In the last AND case 大阪 is the fifth word and
  // thus in the second batch of three: it must still drop the memo, which passed the first batch.
  const std::vector<Case> cases = {
      {"a file without a text row, a stack's title; never an encrypted body", words({"東京"}),
       Sorted({m_memo, m_stack})},
      {"exact case and width", words({"abc"}), {m_shown}},
      {"case and width variants", folded({"abc"}), Sorted({m_picture, m_shown})},
      {"half-width kana found by its full-width form", folded({"ガイド"}), {m_picture}},
      {"no width folding: the half-width kana stays apart", words({"ガイド"}), {}},
      {"a stale text row is extracted again", words({"京都"}), {m_report}},
      {"the stale text itself is gone", words({"古い"}), {}},
      {"a page's stored text", words({"名古屋"}), {m_page2}},
      {"creator", words({"山田"}), {m_person}},
      {"creator not searched", words({"山田"}, 0x2A), {}},
      {"comment", words({"大阪"}), {m_person}},
      {"title only", words({"secret"}, 0x2), {m_secret}},
      {"the text body only leaves titles out", words({"東京"}, 0x20), {m_memo}},
      {"OR of two words", words({"東京", "大阪"}), Sorted({m_memo, m_stack, m_person})},
      {"AND of two words", anded({"東京", "地図"}), {m_memo}},
      {"AND with one word missing", anded({"東京", "大阪"}), {}},
      {"AND of five words, three at a time",
       anded({"東京", "地図", "駅", "今日", "買い"}),
       {m_memo}},
      {"AND of five words, one of the later ones missing",
       anded({"東京", "地図", "駅", "今日", "大阪"}),
       {}},
      {"exclude: every document whose text lacks the word", excluded({"東京"}), notTokyo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, Search(c.request));
  }
}

TEST_F(SearchRunTest, FileAndDateConditionsNarrowTheDocuments) {
  ItemRecord dated;
  // The two dates lie 1000 days apart, so a range around one cannot match through the other. The
  // half is noon, well inside the bounds one day either side of it.
  dated.ItemDateTime = 40000.5;
  dated.AccessDateTime = 41000.5;
  SetItem(m_person, 0xC, dated);
  struct Case {
    const char* what;
    LONG flags;
    std::vector<std::string> extensions;
    LONG type, negated;
    double from, to;
    std::vector<LONG> expected;
  };
  const std::vector<Case> cases = {
      {"no words: every document passes", 0, {}, 0, 0, 0, 0, AllRows()},
      {"extension", SEARCH_BY_EXTENSION, {"txt"}, 0, 0, 0, 0, Sorted({m_memo, m_report, m_secret})},
      {"images only",
       SEARCH_BY_ITEM_TYPE,
       {},
       5,
       0,
       0,
       0,
       Sorted({m_picture, m_page1, m_page2, m_person, m_shown})},
      {"all but images",
       SEARCH_BY_ITEM_TYPE,
       {},
       5,
       1,
       0,
       0,
       Sorted({m_memo, m_report, m_secret, m_stack})},
      {"issue date", SEARCH_BY_ITEM_DATE, {}, 0, 0, 39999, 40001, {m_person}},
      {"reference date", SEARCH_BY_ACCESS_DATE, {}, 0, 0, 40999, 41001, {m_person}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // There are no words, so the added condition flag alone decides which documents pass.
    SearchRequest request = Words({}, 0x2E | c.flags);
    request.Extensions = c.extensions;
    // Type, negation and dates are set for every case but count only with their flag: the first
    // case leaves them all at 0 and still finds every document.
    request.ItemType = c.type;
    request.ItemTypeNegated = c.negated;
    request.DateFrom = c.from;
    request.DateTo = c.to;
    EXPECT_EQ(c.expected, Search(request));
  }
}

TEST_F(SearchRunTest, ExtensionsReachTheDatabaseOnlyAsQuotedLiterals) {
  // Each of these extensions holds a character with a meaning in SQL or in a pattern. They must
  // match as plain text, so each finds just its own document.
  const LONG quote = AddDocument(m_root, "q", "o'k", 9);
  const LONG percent = AddDocument(m_root, "p", "%", 9);
  const LONG underscore = AddDocument(m_root, "u", "t_t", 9);
  const LONG trail = AddDocument(m_root, "k", "表", 9);  // 0x95 0x5C
  struct Case {
    std::string extension;
    std::vector<LONG> expected;
  };
  const std::vector<Case> cases = {
      {"o'k", {quote}},      {"%", {percent}},  // no pattern: only the extension "%" itself
      {"t_t", {underscore}},                    // "_" is no wildcard: "txt" stays out
      {"表", {trail}},                          // the trail byte 0x5C is no escape
      {"x' OR 'a'='a", {}},                     // a quote cannot end the literal
      {"表'", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    // With no words, a wrongly built condition shows directly. If the quote in "x' OR 'a'='a"
    // ended the literal, the condition would be true for every row instead of none.
    SearchRequest request = Words({}, SEARCH_BY_EXTENSION);
    request.Extensions = {c.extension};
    EXPECT_EQ(c.expected, Search(request));
  }
}

TEST_F(SearchRunTest, TextRowsAreMadeForFilesAndRenewedOnlyWhenNewer) {
  // The flag starts as true, so the assertion below holds only if StoredText itself reports the
  // missing row.
  bool found = true;
  StoredText(m_memo, &found);
  ASSERT_FALSE(found);
  // The word occurs in the memo alone, yet the report's text is renewed too: rows are brought up
  // to date for documents the search reads, not just for its hits.
  Search(Words({"駅"}));
  EXPECT_SJIS_EQ("今日は東京の地図を買いました。\r\n駅で待ち合わせ。", StoredText(m_memo, &found));
  EXPECT_TRUE(found);
  EXPECT_SJIS_EQ("新しい内容 京都", StoredText(m_report));
  StoredText(m_secret, &found);
  EXPECT_FALSE(found) << "an encrypted document keeps its missing text row";
}

// A search changes the desktop's file once for its result, and once more
// for the text rows it stored from files; its work rows never reach the
// file. The file's change counter (header bytes 24 to 27) counts the
// transactions that changed it.
TEST_F(SearchRunTest, ASearchChangesTheFileOnceForItsHitsAndOnceForNewTexts) {
  // The file is opened anew for each reading, so the counter comes from the disk. Its four bytes
  // are put together with the highest first.
  const auto changes = [&] {
    std::ifstream file(m_desktop.folder.Posix("qx7.mdb"), std::ios::binary);
    unsigned char header[28] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    return (header[24] << 24) | (header[25] << 16) | (header[26] << 8) | header[27];
  };
  // The memo matches 東京 in its text, the stack in its title, and the report matches 京都 once its
  // text is renewed.
  const std::vector<LONG> hits = Sorted({m_memo, m_stack, m_report});
  const int first = changes();
  EXPECT_EQ(hits, Search(Words({"東京", "京都"})));
  // Both text rows share one transaction and the hits take another, which makes two changes. A
  // transaction per document would give a higher count.
  EXPECT_EQ(first + 2, changes()) << "the memo's new row and the report's renewed one, the hits";
  const int second = changes();
  EXPECT_EQ(hits, Search(Words({"東京", "京都"})));
  EXPECT_EQ(second + 1, changes()) << "nothing to renew: the hits alone";
}

TEST_F(SearchRunTest, ARemovableDesktopUsesTheStoredTextAsItIs) {
  // The last argument marks the desktop as removable. The word is only in the outdated row, which
  // an ordinary search would replace, so a hit proves that the row was used unchanged.
  EXPECT_EQ(std::vector<LONG>{m_report}, Search(Words({"古い"}), true));
  EXPECT_SJIS_EQ("古い内容", StoredText(m_report));
}

TEST_F(SearchRunTest, HitsOnPagesBringTheirStacksAndHitStacksTheirPages) {
  EXPECT_EQ(std::vector<LONG>{m_page2}, Search(Words({"名古屋"})));
  // Flag 1 marks real hits, flag 0 the rows added to go with them. A hit on page 2 adds its stack
  // and the other page, and a hit on the stack adds both pages.
  EXPECT_EQ(Sorted({m_stack, m_page1}), HitsWithFlag(0));
  EXPECT_EQ(std::vector<LONG>{m_stack}, Search(Words({"まとめ"})));
  EXPECT_EQ(Sorted({m_page1, m_page2}), HitsWithFlag(0));
}

TEST_F(SearchRunTest, SearchWithinHitsNarrowsThePreviousResult) {
  ASSERT_EQ(Sorted({m_memo, m_stack, m_person}), Search(Words({"東京", "大阪"})));
  SearchRequest within = Words({"地図"});
  within.SearchMode = SEARCH_SCOPE_WITHIN_HITS;
  EXPECT_EQ(std::vector<LONG>{m_memo}, Search(within));
  // The person was in the first result but not in the second. An empty list here shows that each
  // search within hits starts from the latest result, which is now the memo alone.
  SearchRequest nothing = Words({"大阪"});
  nothing.SearchMode = SEARCH_SCOPE_WITHIN_HITS;
  EXPECT_EQ(std::vector<LONG>{}, Search(nothing));
}

TEST_F(SearchRunTest, CancelKeepsTheHitsFoundSoFarAndLeavesNoWorkRows) {
  m_progress.m_cancelAfter = 3;  // the folder poll, then two documents
  // Without words each document examined is a hit, so the number found depends only on when the
  // cancel comes.
  SearchRequest request = Words({});
  SearchPlace place;
  place.desktopDir = m_desktop.folder.Win("");
  SearchFolderChoice all;
  // This call fills in the request's folders and so has to come before the run.
  ASSERT_TRUE(ChooseSearchFolders(m_db, place, all, request));
  LONG found = 0;
  // A cancelled run returns false but still sets the count, which must agree with the stored hits
  // and with the closing message.
  EXPECT_FALSE(RunSearch(m_db, request, place, m_progress, &found));
  EXPECT_EQ(3, found);
  EXPECT_EQ(3u, HitsWithFlag(1).size());
  EXPECT_EQ(0, Scalar("SELECT COUNT(*) FROM [" + m_db.GetWorkTableName() + "]"));
  ASSERT_FALSE(m_progress.m_messages.empty());
  EXPECT_SJIS_EQ("3 件見つかりました。", m_progress.m_messages.back());
}

TEST(SearchQuery, OrSearchMarksEveryWordForTheMatchMode) {
  SearchRequest request;
  request.Words = {"a", "b"};
  // The index is the match mode: 0 puts the word in quotes, 1 sets a star after it, 2 before it
  // and 3 on both sides. The marks go on each word, not once around the whole query.
  const char* expected[] = {"\"a\" #or# \"b\"", "a* #or# b*", "*a #or# *b", "*a* #or# *b*"};
  for (int mode = 0; mode < 4; ++mode) {
    request.MatchMode = mode;
    EXPECT_EQ(expected[mode], BuildTextSearchQuery(request)) << mode;
  }
  // No words give an empty query in place of a lone mark or operator.
  request.Words = {};
  EXPECT_EQ("", BuildTextSearchQuery(request));
}

class SearchFoldersTest : public SearchDesktopTest {
 protected:
  void SetUp() override {
    SearchDesktopTest::SetUp();
    m_root = AddFolder("");
    // The colour sits above the low four bits: 0x30 shifted right by 4 is 3, the index used by the
    // colour case.
    m_shown = AddFolder("表示", 0x30);  // colour 3
    m_below = AddFolder("表示\\下", 0x30);
    // This name begins with 表示 but is not below it, so a bare comparison of the beginnings would
    // wrongly take it for a subfolder.
    m_similar = AddFolder("表示2");
    m_gone = AddFolder("消えた", 0, false);  // not on disk
  }
  // Only with a desktop directory can folders be checked against the disk. Without one the rows
  // are taken as they are, which is how m_gone gets into a result.
  std::vector<LONG> Chosen(const SearchFolderChoice& choice, bool resolved, LONG* flags = nullptr) {
    SearchPlace place;
    if (resolved) place.desktopDir = m_desktop.folder.Win("");
    SearchRequest request;
    EXPECT_TRUE(ChooseSearchFolders(m_db, place, choice, request));
    if (flags) *flags = request.ConditionFlags;
    std::vector<LONG> out(request.Folders.begin(), request.Folders.end());
    std::sort(out.begin(), out.end());
    return out;
  }
  LONG m_root = 0, m_shown = 0, m_below = 0, m_similar = 0, m_gone = 0;
};

TEST_F(SearchFoldersTest, FolderConditionsChooseTheFoldersToSearch) {
  struct Case {
    const char* what;
    std::string path;
    bool subfolders, byColour;
    LONG colour;
    bool resolved;
    std::vector<LONG> expected;
  };
  // The expected folders are listed in the order of their creation and compared with sorted
  // numbers, so the test relies on later folders getting higher numbers.
  const std::vector<Case> cases = {
      {"everything on disk", "", true, false, 0, true, {m_root, m_shown, m_below, m_similar}},
      {"no condition and no directory: every row",
       "",
       true,
       false,
       0,
       false,
       {m_root, m_shown, m_below, m_similar, m_gone}},
      {"no subfolders and no folder: the root only", "", false, false, 0, true, {m_root}},
      {"a folder with its subfolders, not its look-alike",
       "表示",
       true,
       false,
       0,
       true,
       {m_shown, m_below}},
      {"a folder alone", "表示", false, false, 0, false, {m_shown}},
      {"a nested folder whose name has a 0x5C trail byte",
       "表示\\下",
       true,
       false,
       0,
       true,
       {m_below}},
      {"by colour", "", true, true, 3, true, {m_shown, m_below}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SearchFolderChoice choice;
    choice.path = c.path;
    choice.subfolders = c.subfolders;
    choice.byColour = c.byColour;
    choice.colourIndex = c.colour;
    LONG flags = 0;
    EXPECT_EQ(c.expected, Chosen(choice, c.resolved, &flags));
    // Just one case leaves the flag unset: no path, subfolders included, no colour and no
    // directory. A directory alone already restricts the search, since folders not on disk drop
    // out.
    const bool restricted = !c.path.empty() || !c.subfolders || c.byColour || c.resolved;
    EXPECT_EQ(restricted, (flags & SEARCH_FOLDERS_RESTRICTED) != 0);
  }
}

}  // namespace
