// Item rows: adding, changing chosen columns, reading, finding by name,
// deleting, moving and copying documents and stacks, and the item cursor.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <vector>

#include "platform/db/connection_impl.h"
#include "store/db_password.h"
#include "tests/store/rows_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

using rowtest::kImage;
using rowtest::kPdf;
using rowtest::kStack;
using rowtest::RowsTest;

ItemRecord MakeItem(LONG folder, const std::string& title, const std::string& ext = "pdf") {
  ItemRecord item;
  item.FolderNo = folder;
  item.Title = title;
  item.Ext = ext;
  item.ItemType = kPdf;
  item.ItemDateTime = 39000.25;
  item.AccessDateTime = 39001.75;
  item.MotherItemNo = 0;
  item.PageNo = 0;
  item.ExtFlag = 0;
  return item;
}

class ItemRowsTest : public RowsTest {
 protected:
  // Puts the object into a known error state: a refusal of its own.
  void LeaveAnError() {
    ItemRecord missing;
    missing.ItemNo = 999999;
    ASSERT_FALSE(m_db.UpdateItemFields(0x1, missing));
  }
  std::string ColumnText(LONG itemNo, const char* column) {
    CAdoRecordset rs;
    std::string sql =
        std::string("SELECT ") + column + " FROM ItemMST WHERE ItemNo = " + std::to_string(itemNo);
    EXPECT_TRUE(rs.Open(sql.c_str(), Main(), adOpenForwardOnly, adLockReadOnly, adCmdText));
    CDbValue v = rs.GetField(0L);
    return v.IsNull() ? "<null>" : v.AsText();
  }
};

TEST_F(ItemRowsTest, AddingChecksTheTitleAndStoresEmptyTextsAsNull) {
  LeaveAnError();
  const std::string errorText = m_db.GetErrorText();
  for (const char* blank : {"", " ", " \t\r\n\v\f"}) {
    ItemRecord item = MakeItem(1, blank);
    EXPECT_FALSE(m_db.AddItem(item)) << '"' << blank << '"';
    // Nothing written, and the previous error state stays.
    EXPECT_EQ(m_db.GetErrorText(), errorText);
  }
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ItemMST"), 0);

  // A leading blank is kept; a double-byte blank is a character.
  for (const std::string title : {" lead", "　"}) {
    ItemRecord item = MakeItem(1, title, "");
    ASSERT_TRUE(m_db.AddItem(item)) << m_db.GetErrorText();
    ASSERT_GT(item.ItemNo, 0);
    EXPECT_SJIS_EQ(title, ColumnText(item.ItemNo, "Title"));
    for (const char* column : {"Ext", "Creator", "Comment"})
      EXPECT_EQ(ColumnText(item.ItemNo, column), "<null>") << column;

    ItemRecord read;
    read.ItemNo = item.ItemNo;
    ASSERT_TRUE(m_db.GetItem(read));
    EXPECT_SJIS_EQ(title, read.Title);
    EXPECT_EQ(read.Ext, "");
    EXPECT_DOUBLE_EQ(read.ItemDateTime.m_dt, 39000.25);
    EXPECT_DOUBLE_EQ(read.AccessDateTime.m_dt, 39001.75);
    EXPECT_EQ(read.ItemDateTime.GetStatus(), COleDateTime::valid);
  }

  // The field writer keeps empty texts as texts.
  ItemRecord item = MakeItem(1, "c");
  item.Creator = "someone";
  ASSERT_TRUE(m_db.AddItem(item));
  item.Creator.clear();
  ASSERT_TRUE(m_db.UpdateItemFields(0x300, item));
  EXPECT_EQ(ColumnText(item.ItemNo, "Creator"), "");
  EXPECT_EQ(ColumnText(item.ItemNo, "Comment"), "");
}

TEST_F(ItemRowsTest, TopLevelRowsStartOnTheirFirstPage) {
  struct Case {
    LONG type;
    LONG wantPage;
  } cases[] = {{kStack, 1}, {kPdf, 0}};
  for (const Case& c : cases) {
    ItemRecord item = MakeItem(1, "x");
    item.ItemType = c.type;
    item.MotherItemNo = 42;
    item.PageNo = 7;
    ASSERT_TRUE(m_db.AddTopLevelItem(item));
    EXPECT_EQ(Column(item.ItemNo, "PageNo"), c.wantPage);
    EXPECT_EQ(Column(item.ItemNo, "MotherItemNo"), 0);
  }
}

TEST_F(ItemRowsTest, UpdateWritesTheColumnsOfTheMask) {
  LONG doc = AddDoc(1, "old", "pdf");
  LONG stack = AddStack(1, "s", 3);
  ItemRecord changes = MakeItem(1, "new", "txt");
  changes.ItemType = 2;
  changes.ItemDateTime = 40000.5;
  changes.AccessDateTime = 40001.5;
  changes.PageNo = 3;
  changes.ExtFlag = 1;
  changes.Creator = "me";
  changes.Comment = "note";

  changes.ItemNo = doc;
  ASSERT_TRUE(m_db.UpdateItemFields(0x1, changes));
  EXPECT_EQ(ColumnText(doc, "Title"), "new");
  EXPECT_EQ(ColumnText(doc, "Ext"), "txt");
  EXPECT_EQ(Column(doc, "ItemType"), kPdf);
  ASSERT_TRUE(m_db.UpdateItemFields(0x322, changes));
  EXPECT_EQ(Column(doc, "ItemType"), 2);
  EXPECT_EQ(Column(doc, "ExtFlag"), 1);
  EXPECT_EQ(ColumnText(doc, "Creator"), "me");
  EXPECT_EQ(ColumnText(doc, "Comment"), "note");
  ASSERT_TRUE(m_db.UpdateItemFields(0x4, changes));
  ItemRecord read;
  read.ItemNo = doc;
  ASSERT_TRUE(m_db.GetItem(read));
  EXPECT_DOUBLE_EQ(read.ItemDateTime.m_dt, 40000.5);
  EXPECT_DOUBLE_EQ(read.AccessDateTime.m_dt, 39000.5);

  // A current page belongs to stacks only: nothing of the call is stored.
  changes.Title = "other";
  EXPECT_FALSE(m_db.UpdateItemFields(0x11, changes));
  EXPECT_EQ(m_db.GetErrorCode(), 0);
  EXPECT_SJIS_EQ("Stack以外のTypeのCurPageを変更しようとしています。", m_db.GetErrorText());
  EXPECT_EQ(ColumnText(doc, "Title"), "new");
  EXPECT_EQ(Column(doc, "PageNo"), 0);

  changes.ItemNo = stack;
  ASSERT_TRUE(m_db.UpdateItemFields(0x10, changes));
  EXPECT_EQ(Column(stack, "PageNo"), 3);

  changes.ItemNo = 999999;
  EXPECT_FALSE(m_db.UpdateItemFields(0x1, changes));
  EXPECT_EQ(m_db.GetErrorCode(), 0);
  EXPECT_SJIS_EQ("指定されたItemNo(999999)が存在していません。", m_db.GetErrorText());
}

TEST_F(ItemRowsTest, ReadingGivesPageCountsAndLeavesMissingRowsAlone) {
  LONG doc = AddDoc(1, "d");
  LONG stack = AddStack(1, "s", 3, 2);
  Exec("UPDATE ItemMST SET AccessDateTime = NULL WHERE ItemNo = " + std::to_string(doc));

  ItemRecord item;
  item.ItemNo = stack;
  ASSERT_TRUE(m_db.GetItem(item));
  EXPECT_EQ(item.ItemType, kStack);
  EXPECT_EQ(item.PageCount, 3);
  EXPECT_EQ(item.PageNo, 2);

  item.ItemNo = doc;
  item.AccessDateTime = 123.0;
  ASSERT_TRUE(m_db.GetItem(item));
  EXPECT_EQ(item.PageCount, 0);
  // A date stored as Null is invalid and keeps the number it had.
  EXPECT_EQ(item.AccessDateTime.GetStatus(), COleDateTime::invalid);
  EXPECT_DOUBLE_EQ(item.AccessDateTime.m_dt, 123.0);

  item.ItemNo = 999999;
  item.PageCount = 5;
  ASSERT_TRUE(m_db.GetItem(item));
  EXPECT_EQ(item.ItemNo, 0);
  EXPECT_EQ(item.PageCount, 0);
  EXPECT_EQ(item.Title, "d");

  ItemRecord page;
  ASSERT_TRUE(m_db.GetStackPage(stack, 2, page));
  EXPECT_EQ(page.ItemNo, Pages(stack)[1]);
  EXPECT_EQ(page.Title, "s-2");
  ASSERT_TRUE(m_db.GetStackPage(stack, 4, page));
  EXPECT_EQ(page.ItemNo, 0);
}

TEST_F(ItemRowsTest, NamesWithApostrophesAreFound) {
  struct Case {
    std::string title, ext;
  } cases[] = {
      {"it's", "pdf"},
      {"ＡＢ’Ｃ", "pdf"},
      {"''", "p'f"},
      {"＝f", "jpg"},  // a trail byte 0x81 before "f"
  };
  for (const Case& c : cases) AddDoc(1, c.title, c.ext);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    LONG found = -1, itemNo = -1;
    ASSERT_TRUE(m_db.FindItemByName(1, c.title, c.ext, &found, &itemNo)) << m_db.GetErrorText();
    EXPECT_EQ(found, 1);
    EXPECT_EQ(ColumnText(itemNo, "Title"), c.title);
    ASSERT_TRUE(m_db.FindItemByName(2, c.title, c.ext, &found, &itemNo));
    EXPECT_EQ(found, 0);
    EXPECT_EQ(itemNo, 0);
  }
}

TEST_F(ItemRowsTest, FindingByNameTellsDocumentsAndStacksApart) {
  LONG stack = AddStack(1, "Scan'ab", 2);
  LONG doc = AddDoc(1, "Scan'ab", "pdf");
  // Even a stack row with the same extension is no document.
  Exec("UPDATE ItemMST SET Ext = 'pdf' WHERE ItemNo = " + std::to_string(stack));
  LONG found = -1, itemNo = -1;
  // Only documents are found by name ...
  ASSERT_TRUE(m_db.FindItemByName(1, "Scan'ab", "pdf", &found, &itemNo));
  EXPECT_EQ(itemNo, doc);
  // ... and only stacks by title, ignoring the case of ASCII letters only.
  struct Case {
    std::string title;
    LONG wantFound;
  } cases[] = {
      {"Scan'ab", 1},
      {"SCAN'AB", 1},
      {"scan'ab", 1},
      {"Scan'a", 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(m_db.FindStackByTitle(1, c.title, &found, &itemNo));
    EXPECT_EQ(found, c.wantFound) << c.title;
    EXPECT_EQ(itemNo, c.wantFound ? stack : 0) << c.title;
  }
  // The database matches full-width letters without regard to case, but a
  // stack title is taken only when it differs in ASCII case alone.
  LONG wide = AddStack(1, "ｂｏｏｋ", 2);
  ASSERT_TRUE(m_db.FindStackByTitle(1, "ｂｏｏｋ", &found, &itemNo));
  EXPECT_EQ(itemNo, wide);
  ASSERT_TRUE(m_db.FindStackByTitle(1, "ＢＯＯＫ", &found, &itemNo));
  EXPECT_EQ(found, 0);
}

// A deleted document leaves nothing under its number: its thumbnail, place,
// text and annotations go with its row, and a stack's pages go with theirs.
// The document beside them keeps all of its own.
TEST_F(ItemRowsTest, DeletingADocumentOrAStackTakesEveryRowKeptUnderTheirNumbers) {
  const LONG stack = AddStack(1, "s", 2);
  const LONG doc = AddDoc(1, "d");
  const LONG other = AddDoc(1, "o");
  const std::vector<LONG> pages = Pages(stack);
  for (LONG item : {stack, pages[0], pages[1], doc, other}) {
    AddThumb(item, 10, 10);
    AddPos(item, 0, 1, 1);
  }
  for (LONG item : {pages[0], pages[1], doc, other}) {
    AddText(item, "text of " + std::to_string(item));
    AddAnnotation(item, "0,1,1,2,2,,9,400,0,0,0,128,0,0,0,0,1,note");
  }

  ASSERT_TRUE(m_db.DeleteItem(stack)) << m_db.GetErrorText();
  ASSERT_TRUE(m_db.DeleteItem(doc)) << m_db.GetErrorText();
  for (const char* table : {"ItemMST", "ThumbMST", "ThumbPos", "TextMST", "AnnMST"})
    EXPECT_EQ(Numbers(std::string("SELECT ItemNo FROM ") + table), std::vector<LONG>{other})
        << table;
  EXPECT_EQ(Main().GetTransactionLevel(), 0);
}

// On a network desktop the user keeps thumbnails and places of their own in
// the local file: those of every document a deletion takes go too, a
// stack's pages and a folder's documents included, once the shared rows
// are gone.
TEST_F(ItemRowsTest, OnANetworkDesktopTheUsersOwnCopiesOfWhatIsDeletedGoToo) {
  OpenDesktop(true);
  const LONG stack = AddStack(1, "s", 2);
  const LONG inFolder = AddDoc(2, "f");
  const LONG folderStack = AddStack(2, "fs", 1);
  const LONG other = AddDoc(1, "o");
  std::vector<LONG> all = {stack, inFolder, folderStack, other};
  for (LONG s : {stack, folderStack})
    for (LONG page : Pages(s)) all.push_back(page);
  for (LONG item : all) {
    ThumbRecord thumb;
    thumb.ItemNo = item;
    thumb.ThumbDateTime = 39000.5;
    thumb.ThumbSizeX = thumb.ThumbSizeY = 8;
    thumb.ThumbData = {1, 2, 3};
    ASSERT_TRUE(m_db.WriteThumbnail(thumb)) << m_db.GetErrorText();
    ASSERT_TRUE(m_db.WriteThumbPos(ThumbPosRecord{item, 0, 5, 5})) << m_db.GetLocalErrorText();
  }

  ASSERT_TRUE(m_db.DeleteItem(stack)) << m_db.GetErrorText();
  ASSERT_TRUE(m_db.DeleteFolder(2)) << m_db.GetErrorText();
  EXPECT_EQ(m_db.GetLocalErrorCode(), 0) << m_db.GetLocalErrorText();
  CAdoConnection local;
  ASSERT_TRUE(
      local.Open(m_desktop.Local().c_str(), adModeReadWrite, GetDesktopDbPassword().c_str()));
  for (const char* table : {"ThumbMST", "ThumbPos"}) {
    EXPECT_EQ(storetest::Scalar(local, std::string("SELECT Count(*) FROM ") + table), 1) << table;
    EXPECT_EQ(storetest::Scalar(local, std::string("SELECT ItemNo FROM ") + table), other) << table;
  }
  EXPECT_EQ(Numbers("SELECT ItemNo FROM ThumbMST"), std::vector<LONG>{other});
}

TEST_F(ItemRowsTest, MovingAStackMovesItsPagesInOneTransaction) {
  LONG stack = AddStack(1, "s", 3);
  std::vector<LONG> pages = Pages(stack);
  ASSERT_TRUE(m_db.MoveItemToFolder(stack, 2, "t", {"t-1", "t-2", "t-3"})) << m_db.GetErrorText();
  EXPECT_EQ(Numbers("SELECT ItemNo FROM ItemMST WHERE FolderNo = 2 ORDER BY ItemNo"),
            (std::vector<LONG>{stack, pages[0], pages[1], pages[2]}));
  EXPECT_EQ(ColumnText(stack, "Title"), "t");
  EXPECT_EQ(ColumnText(pages[2], "Title"), "t-3");
  EXPECT_EQ(Pages(stack), pages);

  // Too few page titles: the pages already renamed are rolled back.
  EXPECT_FALSE(m_db.MoveItemToFolder(stack, 3, "u", {"u-1", "u-2"}));
  EXPECT_EQ(m_db.GetErrorCode(), 0);
  EXPECT_SJIS_EQ("指定された配列にPage(3)のタイトルがありません。", m_db.GetErrorText());
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ItemMST WHERE FolderNo = 2"), 4);
  EXPECT_EQ(ColumnText(pages[0], "Title"), "t-1");
  EXPECT_EQ(Main().GetTransactionLevel(), 0);

  EXPECT_FALSE(m_db.MoveItemToFolder(999999, 3, "u", {}));
  EXPECT_SJIS_EQ("指定されたItemNo(999999)のItemは存在していません。", m_db.GetErrorText());
  EXPECT_EQ(Main().GetTransactionLevel(), 0);
}

TEST_F(ItemRowsTest, CopyingAStackCopiesItsPagesWithTheirRowsButNoPositions) {
  LONG stack = AddStack(1, "s", 2, 2);
  std::vector<LONG> pages = Pages(stack);
  AddThumb(stack, 30, 40, {1, 2, 3});
  AddThumb(pages[1], 50, 60, {4, 5});
  AddText(pages[0], "page text");
  Exec("INSERT INTO AnnMST (ItemNo, AnnFlag, AnnData) VALUES (" + std::to_string(pages[1]) +
       ", 0, X'4100')");
  AddPos(stack, 1, 10, 20);

  LONG copy = 0;
  ASSERT_TRUE(m_db.CopyItemData(stack, 2, "c", {"c-1", "c-2"}, &copy)) << m_db.GetErrorText();
  ASSERT_GT(copy, 0);
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ItemMST"), 6);
  // The copy keeps its source's current page; its pages point to it.
  EXPECT_EQ(Column(copy, "PageNo"), 2);
  EXPECT_EQ(Column(copy, "FolderNo"), 2);
  EXPECT_EQ(Column(copy, "MotherItemNo"), 0);
  std::vector<LONG> copies = Pages(copy);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(ColumnText(copies[1], "Title"), "c-2");
  EXPECT_EQ(ColumnText(copies[1], "Ext"), "jpg");
  EXPECT_EQ(Column(copies[1], "FolderNo"), 2);
  EXPECT_EQ(Column(copies[1], "PageNo"), 2);
  EXPECT_EQ(Scalar("SELECT ThumbSizeX FROM ThumbMST WHERE ItemNo = " + std::to_string(copy)), 30);
  EXPECT_EQ(Scalar("SELECT ThumbSizeY FROM ThumbMST WHERE ItemNo = " + std::to_string(copies[1])),
            60);
  EXPECT_EQ(Scalar("SELECT Count(*) FROM TextMST WHERE ItemNo = " + std::to_string(copies[0])), 1);
  EXPECT_EQ(Scalar("SELECT Count(*) FROM AnnMST WHERE ItemNo = " + std::to_string(copies[1])), 1);
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ThumbPos"), 1);

  // A plain document's copy has no page number.
  LONG doc = AddDoc(1, "d");
  Exec("UPDATE ItemMST SET PageNo = 4 WHERE ItemNo = " + std::to_string(doc));
  ASSERT_TRUE(m_db.CopyItemData(doc, 1, "d2", {}, &copy));
  EXPECT_EQ(Column(copy, "PageNo"), 0);
}

// A new document's item, thumbnail and text rows are written together, or
// none of them is.
TEST_F(ItemRowsTest, ADocumentsRowsAreAddedTogetherOrNotAtAll) {
  ItemRecord item = MakeItem(1, "新規");
  ThumbRecord thumb;
  thumb.ThumbDateTime = 39000.5;
  thumb.ThumbSizeX = 40;
  thumb.ThumbSizeY = 30;
  thumb.ThumbData = {1, 2, 3};
  TextRecord text{0, COleDateTime(39000.5), "本文\r"};
  ASSERT_TRUE(m_db.AddDocumentRows(item, &thumb, &text)) << m_db.GetErrorText();
  ASSERT_NE(item.ItemNo, 0);
  EXPECT_EQ(thumb.ItemNo, item.ItemNo);
  EXPECT_EQ(text.ItemNo, item.ItemNo);
  const std::string where = " WHERE ItemNo = " + std::to_string(item.ItemNo);
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ItemMST" + where), 1);
  EXPECT_EQ(Scalar("SELECT ThumbSizeX FROM ThumbMST" + where), 40);
  EXPECT_EQ(Scalar("SELECT Count(*) FROM TextMST" + where), 1);
  // Without a thumbnail or a text only the item row is written.
  ItemRecord bare = MakeItem(1, "bare");
  ASSERT_TRUE(m_db.AddDocumentRows(bare, nullptr, nullptr));
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ThumbMST WHERE ItemNo = " + std::to_string(bare.ItemNo)),
            0);
  // A blank title is refused as AddItem refuses it.
  ItemRecord blank = MakeItem(1, "  ");
  EXPECT_FALSE(m_db.AddDocumentRows(blank, &thumb, &text));

  // The text's row cannot be written: the item and thumbnail rows go too.
  const long long items = Scalar("SELECT Count(*) FROM ItemMST");
  const long long thumbs = Scalar("SELECT Count(*) FROM ThumbMST");
  ASSERT_EQ(sqlite3_exec(Main().Impl()->db,
                         "CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.TextMST BEGIN SELECT "
                         "RAISE(ABORT, 'refused'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ItemRecord failing = MakeItem(1, "failing");
  EXPECT_FALSE(m_db.AddDocumentRows(failing, &thumb, &text));
  EXPECT_NE(m_db.GetErrorCode(), 0);
  EXPECT_EQ(failing.ItemNo, 0);
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ItemMST"), items);
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ThumbMST"), thumbs);
  EXPECT_EQ(Main().GetTransactionLevel(), 0);
  // The document's place in the thumbnail view goes in with its rows, and a
  // place row that cannot be written takes the whole document back.
  ASSERT_EQ(sqlite3_exec(Main().Impl()->db, "DROP TRIGGER temp.refuse", nullptr, nullptr, nullptr),
            SQLITE_OK);
  ThumbPosRecord position{0, 0, 7, 9};
  ItemRecord placed = MakeItem(1, "placed");
  ASSERT_TRUE(m_db.AddDocumentRows(placed, nullptr, nullptr, &position)) << m_db.GetErrorText();
  EXPECT_EQ(position.ItemNo, placed.ItemNo);
  EXPECT_EQ(
      Scalar("SELECT ThumbPosY FROM ThumbPos WHERE ItemNo = " + std::to_string(placed.ItemNo)), 9);
  ASSERT_EQ(sqlite3_exec(Main().Impl()->db,
                         "CREATE TEMP TRIGGER refusePlace BEFORE INSERT ON main.ThumbPos BEGIN "
                         "SELECT RAISE(ABORT, 'refused'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const long long before = Scalar("SELECT Count(*) FROM ItemMST");
  ItemRecord unplaced = MakeItem(1, "unplaced");
  EXPECT_FALSE(m_db.AddDocumentRows(unplaced, &thumb, &text, &position));
  EXPECT_EQ(unplaced.ItemNo, 0);
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ItemMST"), before);
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ThumbMST"), thumbs);
}

TEST_F(ItemRowsTest, AFailedCopyLeavesNothingBehind) {
  LONG stack = AddStack(1, "s", 2);
  AddThumb(stack, 1, 1);
  const long long rows = Scalar("SELECT Count(*) FROM ItemMST");
  struct Case {
    const char* name;
    LONG source;
    std::vector<std::string> pageTitles;
    const char* wantText;  // null: the refusal of a blank title, no text
  } cases[] = {
      {"blank page title", stack, {"c-1", " "}, nullptr},
      {"too few titles", stack, {"c-1"}, "指定された配列にPage(2)のタイトルがありません。"},
      {"missing source", 999999, {}, "指定されたItemNo(999999)のItemは存在していません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LONG copy = -1;
    EXPECT_FALSE(m_db.CopyItemData(c.source, 2, "c", c.pageTitles, &copy));
    if (c.wantText) {
      EXPECT_SJIS_EQ(c.wantText, m_db.GetErrorText());
    }
    EXPECT_EQ(Scalar("SELECT Count(*) FROM ItemMST"), rows);
    EXPECT_EQ(Scalar("SELECT Count(*) FROM ThumbMST"), 1);
    EXPECT_EQ(Main().GetTransactionLevel(), 0);
  }
}

TEST_F(ItemRowsTest, TheItemCursorWalksAFolderOrAStack) {
  LONG doc = AddDoc(1, "d");
  LONG stack = AddStack(1, "s", 3);
  AddDoc(2, "elsewhere");
  // Pages stored out of order come back in page order.
  std::vector<LONG> pages = Pages(stack);
  Exec("UPDATE ItemMST SET PageNo = 10 + PageNo WHERE MotherItemNo = " + std::to_string(stack));
  Exec("UPDATE ItemMST SET PageNo = 1 WHERE ItemNo = " + std::to_string(pages[2]));

  auto walk = [&](bool opened, std::vector<LONG>* pageCounts = nullptr) {
    EXPECT_TRUE(opened) << m_db.GetErrorText();
    std::vector<LONG> seen;
    ItemRecord item;
    LONG end = 0;
    while (m_db.FetchItem(item, &end) && !end) {
      seen.push_back(item.ItemNo);
      if (pageCounts) pageCounts->push_back(item.PageCount);
    }
    EXPECT_EQ(end, 1);
    EXPECT_EQ(item.ItemNo, 0);
    EXPECT_TRUE(m_db.CloseItemCursor());
    return seen;
  };
  std::vector<LONG> counts;
  std::vector<LONG> all = walk(m_db.OpenFolderItems(1), &counts);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<LONG>{doc, stack, pages[0], pages[1], pages[2]}));
  EXPECT_EQ(std::count(counts.begin(), counts.end(), 3), 1);

  std::vector<LONG> documents = walk(m_db.OpenFolderDocuments(1));
  std::sort(documents.begin(), documents.end());
  EXPECT_EQ(documents, (std::vector<LONG>{doc, pages[0], pages[1], pages[2]}));

  EXPECT_EQ(walk(m_db.OpenStackPages(stack)), (std::vector<LONG>{pages[2], pages[0], pages[1]}));

  ItemRecord item;
  LONG end = 0;
  EXPECT_FALSE(m_db.FetchItem(item, &end));
  EXPECT_NE(m_db.GetErrorCode(), 0);
}

}  // namespace

// While appending, rows go through one kept table: each row gets its own
// number and reads back as written; a refused row is reported as before and
// leaves the next row to go through a table opened anew; a document whose
// rows were rolled back leaves no item row behind.
TEST_F(ItemRowsTest, RowsAddedWhileAppendingAreStoredAsOneByOne) {
  m_db.BeginAppending();
  m_db.BeginAppending();  // nested, as a walk inside a walk
  std::vector<LONG> numbers;
  for (const char* title : {"一", "二", "三"}) {
    ItemRecord item = MakeItem(1, title);
    ASSERT_TRUE(m_db.AddItem(item)) << m_db.GetErrorText();
    numbers.push_back(item.ItemNo);
    ItemRecord read;
    read.ItemNo = item.ItemNo;
    ASSERT_TRUE(m_db.GetItem(read));
    EXPECT_SJIS_EQ(title, read.Title);
  }
  EXPECT_EQ(std::set<LONG>(numbers.begin(), numbers.end()).size(), 3u);
  m_db.EndAppending();

  ASSERT_EQ(sqlite3_exec(Main().Impl()->db,
                         "CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.ItemMST WHEN "
                         "NEW.Title = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ItemRecord bad = MakeItem(1, "bad");
  EXPECT_FALSE(m_db.AddItem(bad));
  EXPECT_NE(m_db.GetErrorCode(), 0);
  ItemRecord after = MakeItem(1, "after");
  ASSERT_TRUE(m_db.AddItem(after)) << m_db.GetErrorText();
  EXPECT_EQ(ColumnText(after.ItemNo, "Title"), "after");

  ASSERT_EQ(sqlite3_exec(Main().Impl()->db,
                         "CREATE TEMP TRIGGER refuseText BEFORE INSERT ON main.TextMST BEGIN "
                         "SELECT RAISE(ABORT, 'refused'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  TextRecord text{0, COleDateTime(39000.5), "本文\r"};
  ItemRecord undone = MakeItem(1, "undone");
  EXPECT_FALSE(m_db.AddDocumentRows(undone, nullptr, &text));
  ItemRecord last = MakeItem(1, "last");
  ASSERT_TRUE(m_db.AddItem(last)) << m_db.GetErrorText();

  FolderRecord folder;
  folder.Path = "walk";
  ASSERT_TRUE(m_db.AddFolder(folder)) << m_db.GetErrorText();
  EXPECT_GT(folder.FolderNo, 0);
  m_db.EndAppending();

  EXPECT_EQ(Scalar("SELECT Count(*) FROM ItemMST WHERE Title IN ('bad', 'undone')"), 0);
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ItemMST"), 5);
  EXPECT_EQ(Scalar("SELECT Count(*) FROM FolderMST WHERE Path = 'walk'"), 1);
  // After appending, a row is added on its own again.
  ItemRecord single = MakeItem(1, "single");
  ASSERT_TRUE(m_db.AddItem(single)) << m_db.GetErrorText();
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ItemMST"), 6);
}
