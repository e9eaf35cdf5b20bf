// Stacks: making, inserting into, reordering, taking pages out of and
// dissolving stacks, each in one transaction.
#include <gtest/gtest.h>

#include "tests/store/rows_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

using rowtest::kStack;
using rowtest::RowsTest;

// Adds a ready-made stack record and two counting queries to the row helpers of RowsTest. The
// tests call m_db and then read the tables with plain SQL, so that a wrong row shows even when the
// call reports success.
class StacksTest : public RowsTest {
 protected:
  // Ext and MotherItemNo hold values that must not reach the stored row: a new stack ends with an
  // empty Ext and no mother. ItemNo and PageCount stay unset, since the stacking call fills them
  // in.
  ItemRecord NewStack(const std::string& title = "new stack", LONG folder = 1) {
    ItemRecord stack;
    stack.FolderNo = folder;
    stack.Title = title;
    stack.ItemDateTime = 39500.5;
    stack.AccessDateTime = 39500.5;
    stack.PageNo = 1;
    stack.ExtFlag = 0;
    stack.Ext = "ignored";
    stack.MotherItemNo = 99;
    return stack;
  }
  // Counts over every folder, so a test that made one stack expects 1 after a refusal and 2 would
  // mean a left-over row.
  long long StackRows() { return Scalar("SELECT Count(*) FROM ItemMST WHERE ItemType = 1"); }
  // No page of any stack carries a number of 0 or below.
  long long BadPageNumbers() {
    // Reordering passes through negative page numbers on its way, so a reorder that stopped
    // halfway would be counted here.
    return Scalar("SELECT Count(*) FROM ItemMST WHERE MotherItemNo <> 0 AND PageNo <= 0");
  }
};

// The list order decides the page order, and a stack in the list is replaced by its own pages: {a,
// b, s} with three pages in s gives a, b, s1, s2, s3 numbered 1 to 5.
TEST_F(StacksTest, StackingDocumentsAndAStackNumbersAllPagesWithoutGaps) {
  LONG a = AddDoc(1, "a"), b = AddDoc(1, "b");
  LONG s = AddStack(1, "s", 3);
  // Read before the call, because s no longer exists afterwards and its pages then belong to the
  // new stack.
  std::vector<LONG> sPages = Pages(s);
  // These two rows hang on the stack itself and not on a page, so they have to go when s is
  // merged.
  AddThumb(s, 10, 10);
  AddPos(s, 0, 1, 1);
  // The pages keep their numbers, and with them their texts and annotations.
  const std::vector<LONG> allPages = {a, b, sPages[0], sPages[1], sPages[2]};
  // One text and one annotation per page lets the sorted lists below equal allPages exactly. That
  // also needs item numbers that rise in the order in which the rows were added.
  for (LONG page : allPages) {
    AddText(page, "text");
    AddAnnotation(page, "note");
  }

  ItemRecord stack = NewStack();
  const LONG items[] = {a, b, s};
  ASSERT_TRUE(m_db.StackItems(items, 3, stack)) << m_db.GetErrorText();
  ASSERT_GT(stack.ItemNo, 0);
  EXPECT_EQ(stack.PageCount, 5);
  EXPECT_EQ(stack.ItemType, kStack);
  EXPECT_EQ(stack.Ext, "");
  EXPECT_EQ(stack.MotherItemNo, 0);
  EXPECT_EQ(Pages(stack.ItemNo), (std::vector<LONG>{a, b, sPages[0], sPages[1], sPages[2]}));
  EXPECT_EQ(PageNumbers(stack.ItemNo), (std::vector<LONG>{1, 2, 3, 4, 5}));
  // The current page comes from the record, where NewStack set it to 1.
  EXPECT_EQ(Column(stack.ItemNo, "PageNo"), 1);
  // An empty extension is stored as NULL, not as an empty string.
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ItemMST WHERE Ext IS NULL AND ItemNo = " +
                   std::to_string(stack.ItemNo)),
            1);
  // The merged stack is gone with its thumbnail and position rows.
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ItemMST WHERE ItemNo = " + std::to_string(s)), 0);
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ThumbMST"), 0);
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ThumbPos"), 0);
  EXPECT_EQ(Numbers("SELECT ItemNo FROM TextMST ORDER BY ItemNo"), allPages);
  EXPECT_EQ(Numbers("SELECT ItemNo FROM AnnMST ORDER BY ItemNo"), allPages);
  // Level 0 means that the call ended its own transaction; an open one would swallow the work of
  // later calls.
  EXPECT_EQ(Main().GetTransactionLevel(), 0);
}

// The items are checked while the stack is being built, so a refusal has to take back work already
// done. With {a, b, a} both documents are pages by the time the second a is met, and afterwards
// both must have mother 0 again.
TEST_F(StacksTest, ARefusedStackLeavesNothingBehind) {
  LONG a = AddDoc(1, "a"), b = AddDoc(1, "b"), elsewhere = AddDoc(2, "c");
  LONG s = AddStack(1, "s", 2);
  LONG page = Pages(s)[0];
  struct Case {
    const char* name;
    std::vector<LONG> items;
    const char* want;
  } cases[] = {
      // The second a is by then a page of the new stack.
      {"same document twice", {a, b, a}, "他のStackに積まれているitemが指定されました。"},
      {"missing document", {999999, a}, "存在しないitemが指定されています。"},
      {"other folder", {a, elsewhere}, "同一フォルダ外のitemが指定されています。"},
      {"page of a stack", {b, page}, "他のStackに積まれているitemが指定されました。"},
  };
  for (const Case& c : cases) {
    // No list here ends with a stack, so InsertIntoStack builds a new stack as StackItems does and
    // must refuse with the same message.
    for (bool insert : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (insert ? " (insert)" : " (stack)"));
      ItemRecord stack = NewStack();
      const LONG count = static_cast<LONG>(c.items.size());
      EXPECT_FALSE(insert ? m_db.InsertIntoStack(c.items.data(), count, stack)
                          : m_db.StackItems(c.items.data(), count, stack));
      // Code 0 with a text marks a refusal by the layer's own check. A failed database read gives
      // a code other than 0, as the missing stack further down shows.
      EXPECT_EQ(m_db.GetErrorCode(), 0);
      EXPECT_SJIS_EQ(c.want, m_db.GetErrorText());
      EXPECT_EQ(StackRows(), 1);
      // The cases share these rows, so a page left behind by one case would also spoil the next.
      EXPECT_EQ(Column(a, "MotherItemNo"), 0);
      EXPECT_EQ(Column(b, "MotherItemNo"), 0);
      EXPECT_EQ(Pages(s).size(), 2u);
      EXPECT_EQ(Main().GetTransactionLevel(), 0);
    }
  }

  // The stack to insert into must exist: reading it fails in the layer.
  const LONG missingLast[] = {a, 999999};
  ItemRecord into = NewStack();
  EXPECT_FALSE(m_db.InsertIntoStack(missingLast, 2, into));
  EXPECT_NE(m_db.GetErrorCode(), 0);
  EXPECT_EQ(StackRows(), 1);
  EXPECT_EQ(Main().GetTransactionLevel(), 0);

  // Refusals before any change keep the previous error state.
  const std::string text = m_db.GetErrorText();
  const LONG one[] = {a};
  const LONG two[] = {a, b};
  ItemRecord stack = NewStack();
  // One item is too few for a stack, whichever of the two calls is used.
  EXPECT_FALSE(m_db.StackItems(one, 1, stack));
  EXPECT_FALSE(m_db.InsertIntoStack(one, 1, stack));
  // A title of nothing but a space and a tab counts as empty.
  ItemRecord blank = NewStack(" \t");
  EXPECT_FALSE(m_db.StackItems(two, 2, blank));
  EXPECT_EQ(m_db.GetErrorText(), text);
  EXPECT_EQ(StackRows(), 1);
  // A double-byte blank is a title.
  ItemRecord wide = NewStack("　");
  // Success here also shows that a and b are still free after the refusals above.
  EXPECT_TRUE(m_db.StackItems(two, 2, wide));
}

// The last item is the stack to insert into, and the documents before it go in front of its
// current page. With current page 3 of 4 the result is 1, 2, d1, d2, 3, 4. The current number
// stays 3, so the first inserted document is now the one shown.
TEST_F(StacksTest, InsertingGoesInFrontOfTheCurrentPage) {
  struct Case {
    const char* name;
    LONG current;      // stored current page of the four-page stack
    LONG wantCurrent;  // of the new stack
    // The new stack's pages: old pages by number (1-4), inserted documents
    // as 11 and 12.
    std::vector<int> want;
  } cases[] = {
      {"current page 3", 3, 3, {1, 2, 11, 12, 3, 4}},
      {"current page 1", 1, 1, {11, 12, 1, 2, 3, 4}},
      {"current page 4", 4, 4, {1, 2, 3, 11, 12, 4}},
      // A stored page outside the stack counts as its nearest end.
      {"current page 0", 0, 1, {11, 12, 1, 2, 3, 4}},
      {"current page 9", 9, 5, {1, 2, 3, 4, 11, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LONG d1 = AddDoc(1, "d1"), d2 = AddDoc(1, "d2");
    LONG old = AddStack(1, "old", 4, c.current);
    std::vector<LONG> oldPages = Pages(old);
    std::vector<LONG> want;
    // Turns the short notation into item numbers: 11 and 12 are the new documents, and n from 1 to
    // 4 is oldPages[n - 1].
    for (int n : c.want) want.push_back(n == 11 ? d1 : n == 12 ? d2 : oldPages[n - 1]);

    ItemRecord stack = NewStack();
    const LONG items[] = {d1, d2, old};
    ASSERT_TRUE(m_db.InsertIntoStack(items, 3, stack)) << m_db.GetErrorText();
    EXPECT_EQ(Pages(stack.ItemNo), want);
    EXPECT_EQ(PageNumbers(stack.ItemNo), (std::vector<LONG>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(stack.PageCount, 6);
    // NewStack asked for page 1, so a 3 or 4 here shows that the old stack's current page wins
    // over the record's.
    EXPECT_EQ(stack.PageNo, c.wantCurrent);
    EXPECT_EQ(Column(stack.ItemNo, "PageNo"), c.wantCurrent);
    EXPECT_EQ(Scalar("SELECT Count(*) FROM ItemMST WHERE ItemNo = " + std::to_string(old)), 0);
    // Empties the item table so that the next case starts without rows of this one.
    Exec("DELETE FROM ItemMST");
  }
}

// Without a stack in last place nothing is inserted in front of a current page: the items are
// joined in the order given, and the record's own PageNo is kept.
TEST_F(StacksTest, InsertingWithADocumentLastBuildsANewStack) {
  LONG d1 = AddDoc(1, "d1"), d2 = AddDoc(1, "d2");
  LONG s = AddStack(1, "s", 2);
  std::vector<LONG> sPages = Pages(s);
  ItemRecord stack = NewStack();
  // Differs from the 1 of NewStack, so that the stored value can be traced to the record.
  stack.PageNo = 2;
  const LONG items[] = {s, d1, d2};
  ASSERT_TRUE(m_db.InsertIntoStack(items, 3, stack)) << m_db.GetErrorText();
  EXPECT_EQ(Pages(stack.ItemNo), (std::vector<LONG>{sPages[0], sPages[1], d1, d2}));
  EXPECT_EQ(stack.PageCount, 4);
  EXPECT_EQ(Column(stack.ItemNo, "PageNo"), 2);
}

// Entry i of the array is the new number of old page i + 1. The order {3, 1, 2} therefore sends
// page 1 to 3, page 2 to 1 and page 3 to 2; it does not list the old pages in their new order.
TEST_F(StacksTest, ReorderingRenumbersEveryPageOnce) {
  LONG s = AddStack(1, "s", 3, 2);
  std::vector<LONG> pages = Pages(s);
  const LONG order[] = {3, 1, 2};
  ASSERT_TRUE(m_db.ReorderStackPages(s, 3, order)) << m_db.GetErrorText();
  // Old page 1 is now page 3, old page 2 page 1, old page 3 page 2.
  EXPECT_EQ(Pages(s), (std::vector<LONG>{pages[1], pages[2], pages[0]}));
  EXPECT_EQ(PageNumbers(s), (std::vector<LONG>{1, 2, 3}));
  // The current page is kept as a number and does not follow the page: 2 now shows old page 3.
  EXPECT_EQ(Column(s, "PageNo"), 2);

  // A valid array holds each number from 1 to the page count once. The message names the number
  // that is missing, not the wrong entry: {1, 1, 3} lacks 2 and {1, 4, 2} lacks 3.
  struct Case {
    const char* name;
    std::vector<LONG> entries;
    const char* want;
  } cases[] = {
      {"a number twice", {1, 1, 3}, "指定された配列にPage(2)が見つかりません。"},
      {"a number beyond the count", {1, 4, 2}, "指定された配列にPage(3)が見つかりません。"},
      // The final statement turns every page of the stack around: pages left
      // out would end negative, and extra numbers would leave gaps.
      {"fewer than the pages", {2, 1}, "指定された配列の数(2)がStackのPage数(3)と一致しません。"},
      {"more than the pages",
       {2, 1, 4, 3},
       "指定された配列の数(4)がStackのPage数(3)と一致しません。"},
      {"none", {}, "指定された配列の数(0)がStackのPage数(3)と一致しません。"},
  };
  // Taken after the successful reorder, so the refusals are compared with the new order.
  std::vector<LONG> before = Pages(s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For the empty list the count is 0 and data() may be null, so the count has to be checked
    // before an entry is read.
    EXPECT_FALSE(m_db.ReorderStackPages(s, static_cast<LONG>(c.entries.size()), c.entries.data()));
    EXPECT_EQ(m_db.GetErrorCode(), 0);
    EXPECT_SJIS_EQ(c.want, m_db.GetErrorText());
    EXPECT_EQ(Pages(s), before);
    EXPECT_EQ(BadPageNumbers(), 0);
    EXPECT_EQ(Main().GetTransactionLevel(), 0);
  }
}

// The stack's stored PageNo picks the page to leave. Each stack starts with three pages, because
// with two it would be dissolved.
TEST_F(StacksTest, TakingOutTheCurrentPage) {
  struct Case {
    LONG current;
    int taken;  // old page number that leaves
    LONG wantCurrent;
    std::vector<int> rest;  // old page numbers left, in order
  } cases[] = {
      {3, 3, 2, {1, 2}},  // the last page: the new last becomes current
      {2, 2, 2, {1, 3}},  // the next page takes its number
      {1, 1, 1, {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    LONG s = AddStack(5, "s", 3, c.current);
    std::vector<LONG> pages = Pages(s);
    // Starts at -1 so that the 0 expected below must have been written by the call.
    LONG dissolved = -1;
    ASSERT_TRUE(m_db.RemoveStackPage(s, &dissolved)) << m_db.GetErrorText();
    EXPECT_EQ(dissolved, 0);
    LONG out = pages[c.taken - 1];
    EXPECT_EQ(Column(out, "MotherItemNo"), 0);
    EXPECT_EQ(Column(out, "PageNo"), 0);
    // The page becomes a document in the folder of its stack, here 5.
    EXPECT_EQ(Column(out, "FolderNo"), 5);
    EXPECT_EQ(Pages(s), (std::vector<LONG>{pages[c.rest[0] - 1], pages[c.rest[1] - 1]}));
    EXPECT_EQ(PageNumbers(s), (std::vector<LONG>{1, 2}));
    EXPECT_EQ(Column(s, "PageNo"), c.wantCurrent);
    Exec("DELETE FROM ItemMST");
  }

  // A stored current page outside the stack names no page to take out.
  LONG s = AddStack(1, "s", 3, 0);
  LONG dissolved = -1;
  EXPECT_FALSE(m_db.RemoveStackPage(s, &dissolved));
  EXPECT_SJIS_EQ("StackのCurPage(0)が不正です。", m_db.GetErrorText());
  EXPECT_EQ(PageNumbers(s), (std::vector<LONG>{1, 2, 3}));
  EXPECT_EQ(Main().GetTransactionLevel(), 0);
}

// The page is named by its item number, so the current page may have to move. If page 1 leaves
// while 2 is current, the old page 2 becomes number 1 and the current number drops to 1 with it.
TEST_F(StacksTest, TakingOutANamedPage) {
  struct Case {
    LONG current;
    int taken;
    LONG wantCurrent;
  } cases[] = {
      {2, 1, 1},  // an earlier page: the same page stays current
      {2, 2, 2},  // the current page: the next one shows
      {3, 3, 2},  // the current last page: the new last shows
      {1, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.current << "/" << c.taken);
    LONG s = AddStack(1, "s", 3, c.current);
    std::vector<LONG> pages = Pages(s);
    LONG shownBefore = pages[c.current - 1];
    LONG dissolved = -1;
    ASSERT_TRUE(m_db.RemoveStackPageItem(s, pages[c.taken - 1], &dissolved));
    EXPECT_EQ(dissolved, 0);
    EXPECT_EQ(Column(pages[c.taken - 1], "MotherItemNo"), 0);
    EXPECT_EQ(PageNumbers(s), (std::vector<LONG>{1, 2}));
    EXPECT_EQ(Column(s, "PageNo"), c.wantCurrent);
    // The number alone could be right by chance, so the item number shows that the same page is
    // still current.
    if (c.taken < c.current) {
      EXPECT_EQ(Pages(s)[c.wantCurrent - 1], shownBefore);
    }
    Exec("DELETE FROM ItemMST");
  }

  LONG s = AddStack(1, "s", 3, 1);
  LONG other = AddStack(1, "o", 3, 1);
  LONG dissolved = 7;
  // The page exists but belongs to another stack, which must keep its three pages.
  EXPECT_FALSE(m_db.RemoveStackPageItem(s, Pages(other)[0], &dissolved));
  EXPECT_EQ(m_db.GetErrorCode(), 0);
  EXPECT_SJIS_EQ("指定されたItemNo(" + std::to_string(Pages(other)[0]) +
                     ")は存在していないか、指定されたStackのItemではありません。",
                 m_db.GetErrorText());
  EXPECT_EQ(Pages(other).size(), 3u);
  // Set again because the call above went further than the next one, which must leave the value as
  // it is.
  dissolved = 7;
  LONG doc = AddDoc(1, "d");
  EXPECT_FALSE(m_db.RemoveStackPageItem(doc, Pages(s)[0], &dissolved));
  EXPECT_EQ(dissolved, 7);  // refused before the transaction
  EXPECT_SJIS_EQ(
      "指定されたItemNo(" + std::to_string(doc) + ")は存在していないか、Stackではありません。",
      m_db.GetErrorText());
}

// Taking one page out of two would leave a stack of one. Instead the stack's row is deleted and
// both pages become documents in its folder, whether the page was named or current.
TEST_F(StacksTest, ATwoPageStackIsDissolvedInsteadOfKeptWithOnePage) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named page" : "current page");
    LONG s = AddStack(4, "s", 2, 2);
    std::vector<LONG> pages = Pages(s);
    LONG dissolved = -1;
    ASSERT_TRUE(named ? m_db.RemoveStackPageItem(s, pages[0], &dissolved)
                      : m_db.RemoveStackPage(s, &dissolved));
    // A 1 tells the caller that the stack's item number is no longer valid.
    EXPECT_EQ(dissolved, 1);
    EXPECT_EQ(Scalar("SELECT Count(*) FROM ItemMST WHERE ItemNo = " + std::to_string(s)), 0);
    for (LONG page : pages) {
      EXPECT_EQ(Column(page, "MotherItemNo"), 0);
      EXPECT_EQ(Column(page, "PageNo"), 0);
      EXPECT_EQ(Column(page, "FolderNo"), 4);
    }
  }
}

TEST_F(StacksTest, DissolvingTurnsEveryPageIntoADocument) {
  LONG s = AddStack(3, "s", 3, 2);
  std::vector<LONG> pages = Pages(s);
  // Moves the pages to another folder than the stack's, so that finding them in folder 3 shows
  // that dissolving gives them the stack's folder.
  Exec("UPDATE ItemMST SET FolderNo = 9 WHERE MotherItemNo = " + std::to_string(s));
  AddThumb(s, 1, 1);
  ASSERT_TRUE(m_db.DissolveStack(s)) << m_db.GetErrorText();
  EXPECT_EQ(StackRows(), 0);
  EXPECT_EQ(Numbers("SELECT ItemNo FROM ItemMST WHERE FolderNo = 3 AND MotherItemNo = 0 AND "
                    "PageNo = 0 ORDER BY ItemNo"),
            pages);
  // The stack's own thumbnail row is left alone.
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ThumbMST"), 1);

  LONG doc = AddDoc(3, "d");
  // LONG{999999} gives both list elements the same type, which the loop needs to deduce its list.
  for (LONG notAStack : {doc, LONG{999999}}) {
    EXPECT_FALSE(m_db.DissolveStack(notAStack));
    EXPECT_EQ(m_db.GetErrorCode(), 0);
    EXPECT_SJIS_EQ("指定されたItemNo(" + std::to_string(notAStack) +
                       ")は存在していないか、Stackではありません。",
                   m_db.GetErrorText());
    EXPECT_EQ(Main().GetTransactionLevel(), 0);
  }
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ItemMST WHERE ItemNo = " + std::to_string(doc)), 1);
}

}  // namespace
