// Counts, value lists and display listings of documents.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/store/rows_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

using rowtest::kImage;
using rowtest::kPdf;
using rowtest::kStack;
using rowtest::kWeb;
using rowtest::RowsTest;

// One displayed row as FetchListingRow delivers it.
struct Listed {
  ItemRecord item;
  ThumbRecord thumb;
  // The flags start at -1, which is neither yes (1) nor no (0), so a test can see when
  // FetchListingRow left one untouched.
  LONG hasThumb = -1;
  ThumbPosRecord pos;
  LONG hasPos = -1;
  ItemRecord page;
  ThumbRecord pageThumb;
  LONG pageHasThumb = -1;
};

class ItemQueriesTest : public RowsTest {
 protected:
  // Reads the open listing to its end and closes it, so the caller can open the next one straight
  // away. The caller must have opened a listing before.
  std::vector<Listed> FetchAll() {
    std::vector<Listed> rows;
    for (;;) {
      // A new record for each row, so no value of the row before can pass for one that was
      // delivered.
      Listed row;
      // If the call fails without setting the end mark, -1 still counts as an end, and the loop
      // stops instead of running forever.
      LONG end = -1;
      EXPECT_TRUE(m_db.FetchListingRow(row.item, row.thumb, &row.hasThumb, row.pos, &row.hasPos,
                                       row.page, row.pageThumb, &row.pageHasThumb, &end))
          << m_db.GetErrorText();
      if (end != 0) {
        EXPECT_EQ(end, 1);
        EXPECT_EQ(row.item.ItemNo, 0);
        break;
      }
      rows.push_back(row);
    }
    EXPECT_TRUE(m_db.CloseListing());
    return rows;
  }
  // Sorted, for tests that compare which documents are listed and not their order.
  static std::vector<LONG> ItemNos(const std::vector<Listed>& rows) {
    std::vector<LONG> numbers;
    for (const Listed& row : rows) numbers.push_back(row.item.ItemNo);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }
};

TEST_F(ItemQueriesTest, AFolderListingCarriesThumbnailsPositionsAndStacks) {
  // The same rows and checks run for both kinds of desktop; only the source of the positions
  // differs, as the checks on useLocal show.
  for (bool useLocal : {false, true}) {
    SCOPED_TRACE(useLocal ? "network desktop" : "local desktop");
    OpenDesktop(useLocal);
    // Each pass starts from empty tables, since the checks count the rows of the whole folder.
    Exec("DELETE FROM ItemMST");
    Exec("DELETE FROM ThumbMST");
    Exec("DELETE FROM ThumbPos");
    ExecLocal("DELETE FROM ThumbPos");

    // A stack of another folder whose pages say they are in this one: its
    // rows in the side listings have no partner and are stepped over.
    LONG foreign = AddStack(2, "foreign", 2);
    Exec("UPDATE ItemMST SET FolderNo = 1 WHERE MotherItemNo = " + std::to_string(foreign));
    LONG a = AddDoc(1, "a");
    AddThumb(a, 100, 80, {9, 9, 9});
    // The two files get different positions for the same document, so the listing shows which of
    // them it read.
    AddPos(a, 1, 3, 4);
    AddLocalPos(a, 9, 7, 8);
    LONG b = AddDoc(1, "b");
    // Three pages, with page 2 as the current one.
    LONG s = AddStack(1, "s", 3, 2);
    std::vector<LONG> sPages = Pages(s);
    // The stack's own thumbnail is smaller than those of its pages, which are 50 x 60 and 70 x 20.
    // The expected 70 x 60 takes the width from one page and the height from the other, so it
    // matches no single thumbnail.
    AddThumb(s, 5, 5);
    AddThumb(sPages[0], 50, 60);
    AddThumb(sPages[1], 70, 20, {1, 2});
    LONG t = AddStack(1, "t", 2, 9);  // its current page has no row
    LONG u = AddStack(1, "u", 2, 1);  // no page has a thumbnail
    AddDoc(3, "elsewhere");

    ASSERT_TRUE(m_db.OpenFolderListing(1)) << m_db.GetErrorText();
    std::vector<Listed> rows = FetchAll();
    // The five are a, b, s, t and u. The pages stay out, also those of the foreign stack that
    // claim folder 1, and so does the document of folder 3.
    ASSERT_EQ(rows.size(), 5u);
    // The folder's documents and stacks, not their pages, in ItemNo order.
    EXPECT_EQ(rows[0].item.ItemNo, a);
    EXPECT_EQ(rows[1].item.ItemNo, b);
    EXPECT_EQ(rows[2].item.ItemNo, s);
    EXPECT_EQ(rows[3].item.ItemNo, t);
    EXPECT_EQ(rows[4].item.ItemNo, u);

    const Listed& ra = rows[0];
    EXPECT_EQ(ra.hasThumb, 1);
    EXPECT_EQ(ra.thumb.ThumbSizeX, 100);
    EXPECT_EQ(ra.thumb.ThumbSizeY, 80);
    EXPECT_DOUBLE_EQ(ra.thumb.ThumbDateTime.m_dt, 39100.25);
    EXPECT_TRUE(ra.thumb.ThumbData.empty());  // the picture is never listed
    EXPECT_EQ(ra.hasPos, 1);
    // A network desktop's positions are the user's own, in the local file.
    EXPECT_EQ(ra.pos.ThumbIndex, useLocal ? 9 : 1);
    EXPECT_EQ(ra.pos.ThumbPosX, useLocal ? 7 : 3);
    EXPECT_EQ(ra.pos.ThumbPosY, useLocal ? 8 : 4);
    EXPECT_EQ(ra.item.PageCount, 0);
    EXPECT_EQ(ra.pageHasThumb, -1);  // no page for a document

    // Document b has neither thumbnail nor position. The flags are then 0, which means looked for
    // and not found, unlike the -1 of a flag that is left alone.
    EXPECT_EQ(rows[1].hasThumb, 0);
    EXPECT_EQ(rows[1].hasPos, 0);

    // A stack: its page count, the largest sizes among its pages' thumbnails
    // (its own thumbnail gives only the date), and its current page.
    const Listed& rs = rows[2];
    EXPECT_EQ(rs.item.PageCount, 3);
    EXPECT_EQ(rs.hasThumb, 1);
    EXPECT_EQ(rs.thumb.ItemNo, s);
    EXPECT_EQ(rs.thumb.ThumbSizeX, 70);
    EXPECT_EQ(rs.thumb.ThumbSizeY, 60);
    EXPECT_EQ(rs.page.ItemNo, sPages[1]);
    EXPECT_EQ(rs.page.Title, "s-2");
    EXPECT_EQ(rs.pageHasThumb, 1);
    EXPECT_EQ(rs.pageThumb.ThumbSizeX, 70);
    EXPECT_EQ(rs.pageThumb.ThumbSizeY, 20);
    EXPECT_TRUE(rs.pageThumb.ThumbData.empty());

    const Listed& rt = rows[3];
    EXPECT_EQ(rt.item.PageCount, 2);
    // The stack points at page 9 but has two pages. The listing still delivers the stack, with an
    // empty page record and the flag at 0.
    EXPECT_EQ(rt.page.ItemNo, 0);
    EXPECT_EQ(rt.pageHasThumb, 0);

    const Listed& ru = rows[4];
    EXPECT_EQ(ru.item.PageCount, 2);
    // With no thumbnail on any page the largest size is 0 x 0.
    EXPECT_EQ(ru.thumb.ThumbSizeX, 0);
    EXPECT_EQ(ru.thumb.ThumbSizeY, 0);
    EXPECT_EQ(ru.page.ItemNo, Pages(u)[0]);
    EXPECT_EQ(ru.pageHasThumb, 0);

    // The pages of a stack, in page order, with their own positions.
    AddPos(sPages[2], 2, 11, 12);
    // The same position goes into both files, so the checks below hold for either kind of desktop.
    AddLocalPos(sPages[2], 2, 11, 12);
    ASSERT_TRUE(m_db.OpenStackListing(s));
    rows = FetchAll();
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i].item.ItemNo, sPages[i]);
    EXPECT_EQ(rows[1].hasThumb, 1);
    EXPECT_EQ(rows[1].thumb.ThumbSizeX, 70);
    EXPECT_EQ(rows[2].hasThumb, 0);
    EXPECT_EQ(rows[2].hasPos, 1);
    EXPECT_EQ(rows[2].pos.ThumbPosY, 12);

    // The same stack listed outside its folder's listing: the values come
    // from queries of their own.
    Exec("INSERT INTO [" + m_db.GetHitTableName() + "] (ItemNo, ExtFlag) VALUES (" +
         std::to_string(s) + ", 1)");
    ASSERT_TRUE(m_db.OpenHitListing(1));
    rows = FetchAll();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].item.PageCount, 3);
    EXPECT_EQ(rows[0].thumb.ThumbSizeX, 70);
    EXPECT_EQ(rows[0].page.ItemNo, sPages[1]);
    // The current page then comes with its picture.
    EXPECT_EQ(rows[0].pageThumb.ThumbData, (std::vector<BYTE>{1, 2}));
    // Leaves no hit behind for the second pass.
    Exec("DELETE FROM [" + m_db.GetHitTableName() + "]");
  }
}

TEST_F(ItemQueriesTest, ListingsOpenOneAtATime) {
  ASSERT_TRUE(m_db.OpenFolderListing(1));
  // Opening a second listing is refused with an error, and the first one must survive that:
  // FetchAll below still reads it to its end.
  EXPECT_FALSE(m_db.OpenStackListing(1));
  EXPECT_NE(m_db.GetErrorCode(), 0);
  // An empty folder ends at once.
  EXPECT_TRUE(FetchAll().empty());
  // FetchAll has closed the listing already, and closing when none is open reports failure.
  EXPECT_FALSE(m_db.CloseListing());
  ASSERT_TRUE(m_db.OpenStackListing(1));
  EXPECT_TRUE(m_db.CloseListing());
}

TEST_F(ItemQueriesTest, NodeConditionsCountAndListTheSameDocuments) {
  // The dates lie half a day apart around the range tested below: 39000.0 just before it, 39000.5
  // and 39001.5 on its ends, 39002.0 just after. Halves are exact in a double, so comparing at the
  // ends is reliable.
  LONG pdf = AddDoc(1, "p", "pdf", kPdf, 39000.0);
  LONG jpg = AddDoc(1, "j", "jpg", kImage, 39001.5);
  // The apostrophe in this extension, like the one in the creator's name, would break a query that
  // put the value between quotes without doubling it.
  LONG web = AddDoc(2, "w", "it's", kWeb, 39002.0);
  LONG stack = AddStack(1, "s", 2);
  std::vector<LONG> pages = Pages(stack);  // images dated 39000.5
  Exec("UPDATE ItemMST SET Creator = 'O''Neil' WHERE ItemNo = " + std::to_string(pdf));
  Exec("UPDATE ItemMST SET AccessDateTime = 39005.0 WHERE ItemNo = " + std::to_string(web));

  // Sets only the kind; each case then fills the one field that its kind reads.
  auto make = [](LONG kind) {
    NodeLocation location;
    location.ConditionKind = kind;
    return location;
  };
  NodeLocation images = make(1), noTypes = make(1), exts = make(2), noExts = make(2),
               creator = make(3), issued = make(4), referenced = make(5);
  images.ItemTypes = {kImage};
  exts.Extensions = {"pdf", "it's"};
  creator.Creator = "O'Neil";
  issued.DateFrom = 39000.5;
  issued.DateTo = 39001.5;
  // Both ends are the same moment, so the range holds exactly the one document whose access time
  // was set to it.
  referenced.DateFrom = 39005.0;
  referenced.DateTo = 39005.0;
  struct Case {
    const char* name;
    NodeLocation location;
    std::vector<LONG> want;
  } cases[] = {
      {"types (pages included, stacks never)", images, {jpg, pages[0], pages[1]}},
      {"extensions", exts, {pdf, web}},
      {"creator", creator, {pdf}},
      {"issue dates, both ends included", issued, {jpg, pages[0], pages[1]}},
      {"reference dates", referenced, {web}},
      // A node without types or extensions has no documents.
      {"empty type list", noTypes, {}},
      {"empty extension list", noExts, {}},
  };
  // Counting and listing are checked against the same expected set, so the two cannot drift apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LONG count = -1;
    ASSERT_TRUE(m_db.CountItemsMatching(c.location, &count)) << m_db.GetErrorText();
    EXPECT_EQ(count, static_cast<LONG>(c.want.size()));
    ASSERT_TRUE(m_db.OpenFilteredListing(c.location)) << m_db.GetErrorText();
    // A copy, because the case is const, and sorted to match what ItemNos returns.
    std::vector<LONG> want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ItemNos(FetchAll()), want);
  }

  // No condition counts nothing; kinds outside the table are refused.
  LONG count = -1;
  // Kind 0 is treated differently by the two calls: counting succeeds with 0, while opening a
  // listing is refused. The count starts at -1 to show that the 0 was written.
  EXPECT_TRUE(m_db.CountItemsMatching(make(0), &count));
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(m_db.OpenFilteredListing(make(0)));
  // The refusal leaves the error code at 0, so a caller has to go by the return value and not by
  // the code.
  EXPECT_EQ(m_db.GetErrorCode(), 0);
  // The kinds tested above are 1 to 5, so 6 and -1 lie just outside on either side.
  EXPECT_FALSE(m_db.CountItemsMatching(make(6), &count));
  EXPECT_EQ(m_db.GetErrorCode(), 0);
  EXPECT_FALSE(m_db.OpenFilteredListing(make(-1)));
}

// Three hits cover the cases: a document with flag 1, a stack with flag 0 and a page of that stack
// with flag 1.
TEST_F(ItemQueriesTest, SearchHitsAreListedWholeOrAsRealHitsOnly) {
  LONG doc = AddDoc(1, "d");
  LONG stack = AddStack(1, "s", 2);
  LONG page = Pages(stack)[1];
  AddDoc(1, "not a hit");
  for (auto [item, flag] : {std::pair{doc, 1}, {stack, 0}, {page, 1}})
    Exec("INSERT INTO [" + m_db.GetHitTableName() + "] (ItemNo, ExtFlag) VALUES (" +
         std::to_string(item) + ", " + std::to_string(flag) + ")");
  ASSERT_TRUE(m_db.OpenHitListing(0));
  // With argument 0 the flag plays no part, but the page is left out although it is a hit:
  // documents and stacks only.
  EXPECT_EQ(ItemNos(FetchAll()), (std::vector<LONG>{doc, stack}));
  ASSERT_TRUE(m_db.OpenHitListing(1));
  // With argument 1 only rows of flag 1 come, pages among them, so the stack gives way to its
  // page.
  EXPECT_EQ(ItemNos(FetchAll()), (std::vector<LONG>{doc, page}));
}

TEST_F(ItemQueriesTest, CountsOfAFolder) {
  LONG doc = AddDoc(1, "d");
  LONG stack = AddStack(1, "s", 2);
  AddDoc(2, "other");
  LONG count = -1;
  ASSERT_TRUE(m_db.CountFolderDocuments(1, &count));
  EXPECT_EQ(count, 3);  // documents and pages, not the stack
  EXPECT_EQ(m_db.CountStackPages(stack), 2);
  // Asking for the pages of a plain document gives 0 and not an error value.
  EXPECT_EQ(m_db.CountStackPages(doc), 0);

  AddText(doc, "text");
  AddText(Pages(stack)[0], "more");
  // A text row without text. Folder 1 now has three rows in TextMST, but only the two that hold
  // something are counted.
  Exec("INSERT INTO TextMST (ItemNo, TextDateTime, TextData) VALUES (" +
       std::to_string(Pages(stack)[1]) + ", 39000, NULL)");
  ASSERT_TRUE(m_db.CountFolderTexts(1, &count));
  EXPECT_EQ(count, 2);
  ASSERT_TRUE(m_db.CountFolderTexts(2, &count));
  // Folder 2 has a document without a text row. The variable held 2 before, so the 0 was written
  // by this call.
  EXPECT_EQ(count, 0);
}

TEST_F(ItemQueriesTest, ValueListsForTheCategoryNodes) {
  // Documents a and b fall on the same day at different times, while e and f lie outside the range
  // asked for below.
  AddDoc(1, "a", "pdf", kPdf, 39000.25);
  AddDoc(1, "b", "jpg", kImage, 39000.75);
  AddDoc(1, "c", "", kPdf, 39003.5);
  AddDoc(1, "e", "pdf", kPdf, 38000.0);
  LONG emptyExt = AddDoc(1, "f", "x", kPdf, 39010.0);
  Exec("UPDATE ItemMST SET Ext = '' WHERE ItemNo = " + std::to_string(emptyExt));
  AddStack(1, "s", 2);  // the stack row (dated 39000.5) is no document
  // Gives both pages one common time for each of the two dates, so two rows stand behind a single
  // distinct value.
  Exec(
      "UPDATE ItemMST SET ItemDateTime = 39001.5, AccessDateTime = 39020.5 WHERE MotherItemNo "
      "<> 0");
  Exec("UPDATE ItemMST SET Creator = 'x' WHERE Title = 'a'");
  Exec("UPDATE ItemMST SET Creator = '' WHERE Title = 'b'");

  std::vector<LONG> days;
  ASSERT_TRUE(m_db.ListItemDates(39000.0, 39004.0, days));
  std::sort(days.begin(), days.end());
  // One entry per distinct time: two documents of one day give that day twice.
  EXPECT_EQ(days, (std::vector<LONG>{39000, 39000, 39001, 39003}));
  ASSERT_TRUE(m_db.ListAccessDates(39020.0, 39021.0, days));
  // The vector still held the four days of the call before, so the list is replaced and not added
  // to.
  EXPECT_EQ(days, (std::vector<LONG>{39020}));

  std::vector<std::string> texts;
  ASSERT_TRUE(m_db.ListExtensions(texts));
  std::sort(texts.begin(), texts.end());
  // Documents a and e both have pdf, which is listed once.
  EXPECT_EQ(texts, (std::vector<std::string>{"jpg", "pdf"}));
  ASSERT_TRUE(m_db.ListCreators(texts));
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"", "x"}));
}

TEST_F(ItemQueriesTest, AStacksPageWithItsPictureAndItsLargestThumbnail) {
  LONG stack = AddStack(1, "s", 2, 1);
  std::vector<LONG> pages = Pages(stack);
  SIZE size;
  // Starts at -1 to show that a stack without thumbnails gets 0 x 0 written, with the call
  // succeeding.
  size.cx = size.cy = -1;
  ASSERT_TRUE(m_db.GetStackMaxThumbSize(stack, &size));
  EXPECT_EQ(size.cx, 0);
  EXPECT_EQ(size.cy, 0);

  AddThumb(pages[0], 10, 90, {7, 8, 9});
  AddThumb(pages[1], 30, 20);
  ASSERT_TRUE(m_db.GetStackMaxThumbSize(stack, &size));
  // Width and height are taken separately: 30 from the second page and 90 from the first.
  EXPECT_EQ(size.cx, 30);
  EXPECT_EQ(size.cy, 90);

  ItemRecord page;
  ThumbRecord thumb;
  // A mark that no row number would match, to show below that the call leaves this field alone.
  // The caller finds the number in the page record instead.
  thumb.ItemNo = -5;
  LONG has = -1;
  ASSERT_TRUE(m_db.GetPageWithThumb(stack, 1, page, thumb, &has));
  EXPECT_EQ(page.ItemNo, pages[0]);
  EXPECT_EQ(has, 1);
  EXPECT_EQ(thumb.ThumbSizeY, 90);
  EXPECT_EQ(thumb.ThumbData, (std::vector<BYTE>{7, 8, 9}));
  EXPECT_EQ(thumb.ItemNo, -5);  // not touched
  // A thumbnail without a picture leaves the bytes the record held.
  ASSERT_TRUE(m_db.GetPageWithThumb(stack, 2, page, thumb, &has));
  // The sizes are already those of page 2 while the bytes are still those of page 1. Code that
  // reuses one record for several pages has to empty ThumbData between the calls.
  EXPECT_EQ(thumb.ThumbSizeX, 30);
  EXPECT_EQ(thumb.ThumbData, (std::vector<BYTE>{7, 8, 9}));
  // The stack has no page 3. The call still succeeds, and the absence shows only in the page
  // number, which goes back from page 2's to 0, and in the flag.
  ASSERT_TRUE(m_db.GetPageWithThumb(stack, 3, page, thumb, &has));
  EXPECT_EQ(page.ItemNo, 0);
  EXPECT_EQ(has, 0);
}

}  // namespace
