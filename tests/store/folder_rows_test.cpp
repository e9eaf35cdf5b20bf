// Folder rows: adding, rewriting, reading and walking FolderMST rows, and
// deleting a folder with what belongs to it.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "platform/db/errors.h"
#include "tests/store/rows_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

using rowtest::RowsTest;

// Builds an unsaved record; FolderNo stays at its default until AddFolder fills it in. An empty
// path marks the desktop's root and gets the label "VOL1", while other paths get an empty label.
// One root and two other folders therefore give one Null Path and two Null Labels, the counts
// checked below.
FolderRecord MakeFolder(const std::string& path, LONG desktop, LONG readOnly, LONG extFlag) {
  FolderRecord folder;
  folder.MediaID = 0x1234;
  folder.Path = path;
  folder.Label = path.empty() ? "VOL1" : "";
  folder.Desktop = desktop;
  folder.ReadOnly = readOnly;
  folder.ExtFlag = extFlag;
  return folder;
}

class FolderRowsTest : public RowsTest {};

// Writes each case, reads it back by number into a fresh record and compares the fields. The first
// two cases set one flag each, so exchanged columns would show: Desktop 1 with ReadOnly 0 must
// come back as -1 and 0, not 0 and -1. The apostrophe in the third path would end an SQL text
// literal early if it were pasted in unescaped.
TEST_F(FolderRowsTest, RowsComeBackAsWrittenWithTheYesNoFlagsUncrossed) {
  // Desktop and ReadOnly are in opposite orders in the record and the table.
  struct Case {
    std::string path;
    LONG desktop, readOnly;
    // A flag written as 1 reads back as -1, the Yes value of the column, so callers should test
    // for nonzero and not compare with 1.
    LONG wantDesktop, wantReadOnly;
  } cases[] = {
      {"", 1, 0, -1, 0},
      {"2006\\請求書", 0, 1, 0, -1},
      {"it's\\a’b", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FolderRecord added = MakeFolder(c.path, c.desktop, c.readOnly, 0x3025);
    ASSERT_TRUE(m_db.AddFolder(added)) << m_db.GetErrorText();
    // AddFolder puts the new row's number into the record passed in; the read below depends on it.
    ASSERT_GT(added.FolderNo, 0);

    FolderRecord read;
    read.FolderNo = added.FolderNo;
    // Marks set before the read, so that a GetFolder that cleared or filled these two fields would
    // be noticed.
    read.NodeKind = 77;
    read.RegistrationNo = 5;
    ASSERT_TRUE(m_db.GetFolder(read));
    EXPECT_EQ(read.FolderNo, added.FolderNo);
    EXPECT_EQ(read.MediaID, 0x1234);
    EXPECT_SJIS_EQ(c.path, read.Path);
    EXPECT_SJIS_EQ(added.Label, read.Label);
    EXPECT_EQ(read.Desktop, c.wantDesktop);
    EXPECT_EQ(read.ReadOnly, c.wantReadOnly);
    EXPECT_EQ(read.ExtFlag, 0x3025);
    // The node the record stands for is not stored and not touched.
    EXPECT_EQ(read.NodeKind, 77);
    EXPECT_EQ(read.RegistrationNo, 5);
  }
  // The root's empty Path and the others' empty Label are stored as Null.
  EXPECT_EQ(Scalar("SELECT Count(*) FROM FolderMST WHERE Path IS NULL"), 1);
  EXPECT_EQ(Scalar("SELECT Count(*) FROM FolderMST WHERE Label IS NULL"), 2);
}

// A missing row is reported through FolderNo, which becomes 0, while the call still answers true
// and the error code stays 0. Callers must check the number as well as the result.
TEST_F(FolderRowsTest, AMissingRowIsNoFailure) {
  FolderRecord folder = MakeFolder("a", 0, 0, 0);
  ASSERT_TRUE(m_db.AddFolder(folder));

  FolderRecord missing = MakeFolder("b", 0, 0, 0);
  missing.FolderNo = folder.FolderNo + 100;
  EXPECT_TRUE(m_db.UpdateFolder(missing));
  EXPECT_EQ(missing.FolderNo, 0);
  // The update of a missing number must not insert a row either: the count stays at 1.
  EXPECT_EQ(Scalar("SELECT Count(*) FROM FolderMST"), 1);

  FolderRecord read;
  read.FolderNo = folder.FolderNo + 100;
  read.Path = "kept";
  EXPECT_TRUE(m_db.GetFolder(read));
  EXPECT_EQ(read.FolderNo, 0);
  // On a miss only the number is cleared; the other fields keep what the caller had in them, so an
  // old Path here is no sign of a row found.
  EXPECT_EQ(read.Path, "kept");
  EXPECT_EQ(m_db.GetErrorCode(), 0);

  // An existing row is rewritten in place, empty texts becoming Null.
  FolderRecord changed = MakeFolder("", 1, 1, 0x80);
  changed.FolderNo = folder.FolderNo;
  ASSERT_TRUE(m_db.UpdateFolder(changed));
  EXPECT_EQ(changed.FolderNo, folder.FolderNo);
  // The miss above set this number to 0, so it has to be given again before the record can be
  // reused.
  read.FolderNo = folder.FolderNo;
  ASSERT_TRUE(m_db.GetFolder(read));
  // Path still held "kept" before this read, so the empty text shows that a Null column overwrites
  // the field.
  EXPECT_EQ(read.Path, "");
  EXPECT_EQ(read.Desktop, -1);
  EXPECT_EQ(read.ReadOnly, -1);
  EXPECT_EQ(read.ExtFlag, 0x80);
  EXPECT_EQ(Scalar("SELECT Count(*) FROM FolderMST WHERE Path IS NULL"), 1);
}

TEST_F(FolderRowsTest, AWalkGivesEveryRowThenTheEndFlag) {
  FolderRecord folder;
  // Starts at neither 0 nor 1, so the 1 checked below must have come from the fetch.
  LONG end = -1;
  ASSERT_TRUE(m_db.OpenFolderCursor());
  ASSERT_TRUE(m_db.FetchFolder(folder, &end));
  EXPECT_EQ(end, 1);
  EXPECT_EQ(folder.FolderNo, 0);
  ASSERT_TRUE(m_db.CloseFolderCursor());

  // Added in an order that is also their sorted order, so the comparison after the walk holds for
  // rows given by number or by path.
  for (const char* path : {"", "x", "x\\y"}) {
    FolderRecord added = MakeFolder(path, 0, 0, 0);
    ASSERT_TRUE(m_db.AddFolder(added));
  }
  ASSERT_TRUE(m_db.OpenFolderCursor());
  // One walk at a time: the cursor is the object's own.
  EXPECT_FALSE(m_db.OpenFolderCursor());
  // The refused second open leaves the first cursor usable: the loop below walks on it.
  EXPECT_NE(m_db.GetErrorCode(), 0);
  std::vector<std::string> paths;
  for (;;) {
    ASSERT_TRUE(m_db.FetchFolder(folder, &end));
    // Must come before any use of the record, since the fetch that sets the flag delivers no row.
    if (end) break;
    EXPECT_GT(folder.FolderNo, 0);
    paths.push_back(folder.Path);
    // Other folder operations may run during a walk.
    FolderRecord other;
    other.FolderNo = folder.FolderNo;
    ASSERT_TRUE(m_db.GetFolder(other));
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"", "x", "x\\y"}));
  // Reaching the end does not close the cursor. This close still succeeds, and only afterwards do
  // fetch and close fail.
  ASSERT_TRUE(m_db.CloseFolderCursor());

  // Fetching or closing with the cursor closed is the layer's error.
  EXPECT_FALSE(m_db.FetchFolder(folder, &end));
  EXPECT_EQ(m_db.GetErrorCode(),
            platform::db::MakeError(platform::db::DbError::ObjectClosed).Number);
  EXPECT_FALSE(m_db.CloseFolderCursor());
  EXPECT_NE(m_db.GetErrorCode(), 0);
}

// Fills two folders alike and deletes one. The document in "kept" is the control: a delete that
// reached too far would lose its rows, and one that stopped short would leave other numbers beside
// it.
TEST_F(FolderRowsTest, DeletingAFolderTakesItsDocumentsAndEveryRowKeptUnderTheirNumbers) {
  FolderRecord gone = MakeFolder("gone", 0, 0, 0), kept = MakeFolder("kept", 0, 0, 0);
  ASSERT_TRUE(m_db.AddFolder(gone));
  ASSERT_TRUE(m_db.AddFolder(kept));
  LONG doc = AddDoc(gone.FolderNo, "a");
  LONG stack = AddStack(gone.FolderNo, "s", 2);
  LONG other = AddDoc(kept.FolderNo, "b");
  // Pages have item numbers of their own, and their thumbnails, texts and notes hang on those
  // numbers, not on the stack's. The delete must therefore follow the stack down to its pages.
  const std::vector<LONG> pages = Pages(stack);
  for (LONG item : {doc, stack, pages[0], other}) {
    AddThumb(item, 10, 10);
    AddPos(item, 0, 5, 5);
  }
  for (LONG item : {doc, pages[0], pages[1], other}) {
    AddText(item, "text");
    AddAnnotation(item, "note");
  }

  // ItemMST holds five items at this point: the document, the stack, its two pages and the
  // document in "kept". Only the last may remain.
  ASSERT_TRUE(m_db.DeleteFolder(gone.FolderNo)) << m_db.GetErrorText();
  EXPECT_EQ(Numbers("SELECT FolderNo FROM FolderMST"), std::vector<LONG>{kept.FolderNo});
  // Left behind, the documents would still turn up under the date,
  // extension and creator nodes; their texts would stay readable in the
  // file and in every backup of it.
  for (const char* table : {"ItemMST", "ThumbMST", "ThumbPos", "TextMST", "AnnMST"})
    EXPECT_EQ(Numbers(std::string("SELECT ItemNo FROM ") + table), std::vector<LONG>{other})
        << table;
}

// Needs no fixture, as the object is never opened. Each call in the table must answer false, with
// code -1 and the not-open text. The table is kept by hand: a new row operation is covered only
// once it is added here.
TEST(DesktopDbNotOpen, EveryRowOperationAnswersNotOpen) {
  CDesktopDb db;
  FolderRecord folder;
  ItemRecord item, page;
  ThumbRecord thumb, pageThumb;
  ThumbPosRecord pos;
  NodeLocation location;
  location.ConditionKind = 3;
  LONG flag = 0, number = 0, end = 0;
  SIZE size;
  std::vector<LONG> days;
  std::vector<std::string> texts;
  const LONG items[] = {1, 2};
  const std::pair<const char*, std::function<bool()>> operations[] = {
      {"AddFolder", [&] { return db.AddFolder(folder); }},
      {"UpdateFolder", [&] { return db.UpdateFolder(folder); }},
      {"DeleteFolder", [&] { return db.DeleteFolder(1); }},
      {"GetFolder", [&] { return db.GetFolder(folder); }},
      {"OpenFolderCursor", [&] { return db.OpenFolderCursor(); }},
      {"FetchFolder", [&] { return db.FetchFolder(folder, &end); }},
      {"CloseFolderCursor", [&] { return db.CloseFolderCursor(); }},
      {"UpdateItemFields", [&] { return db.UpdateItemFields(1, item); }},
      {"GetItem", [&] { return db.GetItem(item); }},
      {"GetStackPage", [&] { return db.GetStackPage(1, 1, item); }},
      {"FindItemByName", [&] { return db.FindItemByName(1, "a", "b", &flag, &number); }},
      {"FindStackByTitle", [&] { return db.FindStackByTitle(1, "a", &flag, &number); }},
      {"DeleteItem", [&] { return db.DeleteItem(1); }},
      {"MoveItemToFolder", [&] { return db.MoveItemToFolder(1, 1, "a", {}); }},
      {"CopyItemData", [&] { return db.CopyItemData(1, 1, "a", {}, &number); }},
      {"OpenFolderItems", [&] { return db.OpenFolderItems(1); }},
      {"FetchItem", [&] { return db.FetchItem(item, &end); }},
      {"GetStackMaxThumbSize", [&] { return db.GetStackMaxThumbSize(1, &size); }},
      {"CountItemsMatching", [&] { return db.CountItemsMatching(location, &number); }},
      {"ListItemDates", [&] { return db.ListItemDates(0.0, 1.0, days); }},
      {"ListCreators", [&] { return db.ListCreators(texts); }},
      {"OpenFolderListing", [&] { return db.OpenFolderListing(1); }},
      {"FetchListingRow",
       [&] {
         // One variable can serve as three outputs because their values are never looked at.
         return db.FetchListingRow(item, thumb, &flag, pos, &flag, page, pageThumb, &flag, &end);
       }},
      {"CloseListing", [&] { return db.CloseListing(); }},
      {"StackItems", [&] { return db.StackItems(items, 2, item); }},
      {"ReorderStackPages", [&] { return db.ReorderStackPages(1, 2, items); }},
      {"DissolveStack", [&] { return db.DissolveStack(1); }},
  };
  // The lambdas hold the locals by reference, so a title set after the table is built still
  // reaches the calls made in the loop.
  item.Title = "t";
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(operation());
    EXPECT_EQ(db.GetErrorCode(), -1);
    EXPECT_SJIS_EQ(kDbNotOpenText, db.GetErrorText());
  }
  // Answers a count and not success or failure, so it cannot stand in the table. The 0 alone does
  // not tell a caller that the call failed; the error code does.
  EXPECT_EQ(db.CountStackPages(1), 0);
  EXPECT_EQ(db.GetErrorCode(), -1);
}

}  // namespace
