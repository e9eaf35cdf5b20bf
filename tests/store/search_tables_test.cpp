// The search tables of a client: the work set filled and narrowed by the
// conditions of a request, the hits completed with their stacks and pages,
// and the export of the work set with the documents' texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "store/desktop_db.h"
#include "tests/store/open_desktop_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

// Folder 1 gets nine rows: three documents, and a stack with its five pages. Folder 2 gets four: a
// stack with two pages, and one document. The expected sets below are built from these numbers, so
// a new row in folder 1 changes the results of the first test.
class SearchTablesTest : public opentest::OpenDesktopTest {
 protected:
  void SetUp() override {
    OpenDesktopTest::SetUp();
    m_pdf = AddItem(1, "pdf", "pdf", 8, 0, 0, 39000.5);
    // AddItem pastes the extension into an SQL literal, so the quote is doubled here and the
    // stored value is o'k.
    m_quoted = AddItem(1, "quoted", "o''k", 5, 0, 0, 39000.5);
    m_web = AddItem(1, "web", "htm", 3, 0, 0, 39100.25);
    // AddStack makes pages with extension pdf, type 8 and date 39000.5, the same as m_pdf, so a
    // condition that keeps m_pdf keeps all five pages too. The stack row itself has an empty
    // extension and type 1.
    m_stack = AddStack(1, "stack", 5, &m_pages);
    m_other = AddStack(2, "other", 2, &m_otherPages);
    m_elsewhere = AddItem(2, "elsewhere", "pdf", 8);
  }

  std::vector<LONG> Sorted(std::vector<LONG> numbers) {
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }
  std::vector<LONG> Work() {
    return Numbers("SELECT ItemNo FROM [" + m_db.GetWorkTableName() + "] ORDER BY ItemNo");
  }
  // Flag 1 marks the rows given to AddHit, flag 0 those that AddHitContainers added around them.
  std::vector<LONG> HitsWithFlag(int flag) {
    return Numbers("SELECT ItemNo FROM [" + m_db.GetHitTableName() +
                   "] WHERE ExtFlag = " + std::to_string(flag) + " ORDER BY ItemNo");
  }
  // The result is sorted so that it compares directly with Work and HitsWithFlag, which order by
  // ItemNo.
  std::vector<LONG> Plus(std::vector<LONG> a, const std::vector<LONG>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return Sorted(a);
  }

  LONG m_pdf = 0, m_quoted = 0, m_web = 0, m_stack = 0, m_other = 0, m_elsewhere = 0;
  std::vector<LONG> m_pages, m_otherPages;
};

TEST_F(SearchTablesTest, TheWorkSetHoldsTheFoldersRowsThatMeetTheConditions) {
  struct Case {
    const char* what;
    LONG flags;
    std::vector<std::string> extensions;
    LONG type, negated;
    double from, to;
    std::vector<LONG> expected;
  };
  const std::vector<LONG> all = Plus({m_pdf, m_quoted, m_web, m_stack}, m_pages);
  // Conditions are joined by AND, and each row is judged by its own values: the extension case
  // drops the stack although its pages match. Type 1 negated drops only the stack, leaving 3
  // documents and 5 pages. The date cases put rows exactly on a bound: m_web at the lower end
  // 39100.25, the others at the upper end 39000.5.
  const Case cases[] = {
      {"no condition: documents, stacks and pages", 0, {}, 0, 0, 0, 0, all},
      {"extensions, one with a quote",
       SEARCH_BY_EXTENSION,
       {"pdf", "o'k"},
       0,
       0,
       0,
       0,
       Plus({m_pdf, m_quoted}, m_pages)},
      {"item type", SEARCH_BY_ITEM_TYPE, {}, 8, 0, 0, 0, Plus({m_pdf}, m_pages)},
      {"every other item type",
       SEARCH_BY_ITEM_TYPE,
       {},
       1,
       1,
       0,
       0,
       Plus({m_pdf, m_quoted, m_web}, m_pages)},
      {"issue dates, both ends inclusive", SEARCH_BY_ITEM_DATE, {}, 0, 0, 39100.25, 39200, {m_web}},
      {"reference dates",
       SEARCH_BY_ACCESS_DATE,
       {},
       0,
       0,
       39000,
       39000.5,
       Plus({m_pdf, m_quoted, m_stack}, m_pages)},
      {"all at once",
       SEARCH_BY_EXTENSION | SEARCH_BY_ITEM_TYPE | SEARCH_BY_ITEM_DATE,
       {"pdf"},
       8,
       0,
       39000,
       39001,
       Plus({m_pdf}, m_pages)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SearchCondition condition;
    condition.ConditionFlags = c.flags;
    condition.Extensions = c.extensions;
    condition.ItemType = c.type;
    condition.ItemTypeNegated = c.negated;
    condition.DateFrom = c.from;
    condition.DateTo = c.to;
    // Every case uses the same database, so each call must also replace what the previous case
    // left in the work set.
    ASSERT_TRUE(m_db.FillWorkSet(condition, 1)) << m_db.GetErrorText();
    EXPECT_EQ(Work(), Sorted(c.expected));
    EXPECT_EQ(m_db.CountWorkSet(), static_cast<LONG>(c.expected.size()));
  }
}

TEST_F(SearchTablesTest, HitsAreCompletedWithTheirStacksAndPages) {
  ASSERT_TRUE(m_db.AddHit(m_pages[2]));  // page 3 of five
  ASSERT_TRUE(m_db.AddHit(m_other));     // a whole stack
  ASSERT_TRUE(m_db.AddHit(m_pdf));
  // The page brings its stack and four sister pages, the whole stack brings its two pages, and the
  // single document brings nothing.
  ASSERT_TRUE(m_db.AddHitContainers()) << m_db.GetErrorText();

  EXPECT_EQ(HitsWithFlag(1), Sorted({m_pages[2], m_other, m_pdf}));
  EXPECT_EQ(HitsWithFlag(0),
            Plus({m_stack, m_pages[0], m_pages[1], m_pages[3], m_pages[4]}, m_otherPages));
  // Three hits and seven added rows.
  EXPECT_EQ(m_db.CountHits(), 10);
  LONG hit = -1;
  ASSERT_TRUE(m_db.IsHit(m_stack, &hit));
  EXPECT_EQ(hit, 0);
  ASSERT_TRUE(m_db.IsHit(m_pages[2], &hit));
  EXPECT_EQ(hit, 1);
  // m_web is not among the hits at all; the call still succeeds and answers 0, just as for a row
  // that was only added as a container.
  ASSERT_TRUE(m_db.IsHit(m_web, &hit));
  EXPECT_EQ(hit, 0);

  ASSERT_TRUE(m_db.ClearHits());
  EXPECT_EQ(m_db.CountHits(), 0);
}

TEST_F(SearchTablesTest, NarrowingStartsFromThePreviousHits) {
  ASSERT_TRUE(m_db.AddHit(m_pages[2]));
  ASSERT_TRUE(m_db.AddHit(m_other));
  ASSERT_TRUE(m_db.AddHit(m_web));
  ASSERT_TRUE(m_db.AddHitContainers());
  // Read before narrowing, because NarrowWorkSet empties the hit table.
  const std::vector<LONG> previous = HitsWithFlag(0);

  // Without folders every condition is ignored.
  SearchCondition none;
  none.ConditionFlags = SEARCH_BY_ITEM_TYPE;
  // No row here has type 99, so the work set would come out empty if the condition were applied.
  none.ItemType = 99;
  ASSERT_TRUE(m_db.NarrowWorkSet(none));
  EXPECT_EQ(Work(), Plus(previous, {m_pages[2], m_other, m_web}));
  EXPECT_EQ(m_db.CountHits(), 0);

  // With folders the previous hits outside them, or failing a condition,
  // are dropped.
  ASSERT_TRUE(m_db.AddHit(m_pages[2]));
  // The hits are entered again, since the first narrowing used them up.
  ASSERT_TRUE(m_db.AddHit(m_other));
  ASSERT_TRUE(m_db.AddHit(m_web));
  ASSERT_TRUE(m_db.AddHitContainers());
  SearchCondition inFolder;
  inFolder.Folders = {1};
  inFolder.ConditionFlags = SEARCH_BY_EXTENSION | SEARCH_BY_ITEM_DATE;
  inFolder.Extensions = {"pdf"};
  inFolder.DateFrom = 39000;
  inFolder.DateTo = 39000.5;
  ASSERT_TRUE(m_db.NarrowWorkSet(inFolder)) << m_db.GetErrorText();
  // Of the ten previous hits, folder 1 leaves the stack, its five pages and m_web. The extension
  // drops the stack and m_web, and the pages pass on the upper date bound. m_pdf would meet every
  // condition but was no hit, so its absence shows that narrowing does not start from the folder.
  EXPECT_EQ(Work(), m_pages);
  EXPECT_EQ(m_db.CountWorkSet(), 5);
  EXPECT_EQ(m_db.CountHits(), 0);
}

TEST_F(SearchTablesTest, TheExportWalksTheWorkSetWithTheTexts) {
  TextRecord text;
  text.ItemNo = m_pdf;
  text.TextDateTime = 39001.5;
  text.TextData = "本文";
  ASSERT_TRUE(m_db.WriteText(text));
  // The work table is filled directly, so the export is tested apart from FillWorkSet. The stack
  // goes in without its pages.
  Exec("INSERT INTO [" + m_db.GetWorkTableName() + "] SELECT ItemNo FROM ItemMST WHERE ItemNo IN(" +
       std::to_string(m_elsewhere) + "," + std::to_string(m_pdf) + "," + std::to_string(m_web) +
       "," + std::to_string(m_stack) + ")");

  ASSERT_TRUE(m_db.OpenResultExport()) << m_db.GetErrorText();
  std::vector<LONG> seen;
  ItemRecord item;
  LONG end = -1;
  for (;;) {
    // The same `text` is passed for each item, so a fetch must reset it when an item has no text;
    // otherwise the text of m_pdf would show up again.
    ASSERT_TRUE(m_db.FetchResultExport(item, text, &end)) << m_db.GetErrorText();
    if (end) break;
    seen.push_back(item.ItemNo);
    SCOPED_TRACE(item.Title);
    if (item.ItemNo == m_pdf) {
      EXPECT_EQ(text.ItemNo, m_pdf);
      EXPECT_SJIS_EQ("本文", text.TextData);
      EXPECT_DOUBLE_EQ(text.TextDateTime.m_dt, 39001.5);
    } else {
      EXPECT_EQ(text.ItemNo, -1);
      EXPECT_SJIS_EQ("", text.TextData);
    }
    // The five pages are counted although none of them is in the work set.
    EXPECT_EQ(item.PageCount, item.ItemNo == m_stack ? 5 : 0);
  }
  // Reaching the end is a successful fetch with `end` set and an item numbered 0.
  EXPECT_EQ(item.ItemNo, 0);
  ASSERT_TRUE(m_db.CloseResultExport());
  // Folder 1 before folder 2.
  ASSERT_EQ(seen.size(), 4u);
  // Only the order of the folders is checked; the items within folder 1 may come in any order,
  // hence the sorted comparison.
  EXPECT_EQ(seen.back(), m_elsewhere);
  EXPECT_EQ(Sorted(seen), Sorted({m_pdf, m_web, m_stack, m_elsewhere}));
}

// The bytes this process has had from read calls so far.
long long BytesReadByCalls() {
  // The file holds pairs such as "rchar: 1234". That counter grows with read calls, even those
  // served from the system's cache, but not with access to mapped memory.
  std::ifstream in("/proc/self/io");
  std::string key;
  long long value = 0;
  while (in >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

TEST_F(SearchTablesTest, TheExportReadsLargeTextsThroughReadCallsNotTheFileMapping) {
  // More text than the engine keeps in its own page cache, so that most of
  // it comes from the file during the walk; each text spans several pages.
  constexpr int kTexts = 48;
  // 48 texts of 98,304 bytes make 4,718,592 bytes in all.
  constexpr size_t kTextBytes = 96 * 1024;
  std::vector<LONG> numbers;
  for (int i = 0; i < kTexts; ++i) {
    TextRecord text;
    text.ItemNo = AddItem(1, "large" + std::to_string(i), "pdf", 8);
    text.TextDateTime = 39001.5;
    // Each text repeats one letter chosen by its index, so text 0 is all 'a' and text 27 all 'b'.
    text.TextData.assign(kTextBytes, static_cast<char>('a' + i % 26));
    ASSERT_TRUE(m_db.WriteText(text)) << m_db.GetErrorText();
    numbers.push_back(text.ItemNo);
  }
  Exec("INSERT INTO [" + m_db.GetWorkTableName() +
       "] SELECT ItemNo FROM ItemMST WHERE Title LIKE 'large%'");
  // Taken after the texts are written, so that only the walk is measured.
  const long long before = BytesReadByCalls();
  ASSERT_GE(before, 0) << "no /proc/self/io";
  ASSERT_TRUE(m_db.OpenResultExport()) << m_db.GetErrorText();
  ItemRecord item;
  TextRecord text;
  LONG end = 0;
  size_t texts = 0, bytes = 0;
  // A failed fetch ends the loop as well; the count of texts below then shows that the walk was
  // cut short.
  while (m_db.FetchResultExport(item, text, &end) && end == 0) {
    ++texts;
    bytes += text.TextData.size();
    if (!text.TextData.empty()) {
      // `texts` is already raised for this item, so its index is one less. The check relies on the
      // walk giving the items in the order they were made.
      EXPECT_EQ(text.TextData[kTextBytes / 2], 'a' + (texts - 1) % 26);
    }
  }
  ASSERT_TRUE(m_db.CloseResultExport());
  const long long read = BytesReadByCalls() - before;
  EXPECT_EQ(texts, static_cast<size_t>(kTexts));
  EXPECT_EQ(bytes, kTexts * kTextBytes);
  // Mapped, the walk reads next to nothing through calls.
  EXPECT_GE(read, static_cast<long long>(kTexts * kTextBytes / 4));
}

TEST_F(SearchTablesTest, AnUnopenedDatabaseAnswersNotOpen) {
  CDesktopDb closed;
  SearchCondition condition;
  ItemRecord item;
  TextRecord text;
  LONG value = -1;
  // Each answers false (the counts 0) with the code -1.
  const std::pair<const char*, std::function<bool()>> operations[] = {
      {"ClearHits", [&] { return closed.ClearHits(); }},
      {"FillWorkSet", [&] { return closed.FillWorkSet(condition, 1); }},
      {"NarrowWorkSet", [&] { return closed.NarrowWorkSet(condition); }},
      {"CountWorkSet", [&] { return closed.CountWorkSet() != 0; }},
      {"CountHits", [&] { return closed.CountHits() != 0; }},
      {"AddHit", [&] { return closed.AddHit(1); }},
      {"AddHitContainers", [&] { return closed.AddHitContainers(); }},
      {"IsHit", [&] { return closed.IsHit(1, &value); }},
      {"OpenResultExport", [&] { return closed.OpenResultExport(); }},
      {"FetchResultExport", [&] { return closed.FetchResultExport(item, text, &value); }},
      {"CloseResultExport", [&] { return closed.CloseResultExport(); }},
  };
  for (const auto& [what, operation] : operations) {
    SCOPED_TRACE(what);
    // The error is reset before each operation, so the -1 checked below must come from this
    // operation and not from the one before.
    closed.SetError(CAdoError{});
    EXPECT_FALSE(operation());
    EXPECT_EQ(closed.GetErrorCode(), -1);
  }
}

}  // namespace
