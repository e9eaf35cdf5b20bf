// Thumbnail and position rows, on a desktop of one user and on a network
// desktop whose user keeps a local file beside the shared one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/ado.h"
#include "store/db_password.h"
#include "store/desktop_db.h"
#include "tests/store/open_desktop_testing.h"

namespace {

// Fills the record by field name; the picture bytes are taken by value so that they can be moved
// in rather than copied a second time.
ThumbRecord Thumb(LONG item, double date, LONG x, LONG y, std::vector<BYTE> data) {
  ThumbRecord thumb;
  thumb.ItemNo = item;
  thumb.ThumbDateTime = date;
  thumb.ThumbSizeX = x;
  thumb.ThumbSizeY = y;
  thumb.ThumbData = std::move(data);
  return thumb;
}

// The braces fill the record by position, so this order must stay that of ThumbPosRecord's fields.
ThumbPosRecord Pos(LONG item, LONG index, LONG x, LONG y) { return {item, index, x, y}; }

// Adds to the base fixture a second, direct connection to the user's local file. Tests act through
// m_db and then count rows in each file by SQL, Scalar for the desktop's main file and LocalScalar
// for the local one, which shows where a call really wrote.
class ThumbRowsTest : public opentest::OpenDesktopTest {
 protected:
  // The local file of the desktop, opened beside the test's database object.
  CAdoConnection& Local() {
    // Opened at the first use and then kept, so a test that never asks for the local file needs
    // none. A failed opening is noted by EXPECT, since ASSERT cannot be used in a function that
    // returns a value, and the unopened connection is still returned.
    if (!m_local.IsOpen()) {
      EXPECT_TRUE(
          m_local.Open(m_desktop.Local().c_str(), adModeReadWrite, GetDesktopDbPassword().c_str()));
    }
    return m_local;
  }
  long long LocalScalar(const std::string& sql) { return storetest::Scalar(Local(), sql); }

  CAdoConnection m_local;
};

TEST_F(ThumbRowsTest, AThumbnailIsWrittenReadUpdatedByMaskAndDeleted) {
  ASSERT_TRUE(m_db.WriteThumbnail(Thumb(5, 39000.5, 120, 90, {0xFF, 0xD8, 0x00, 0xFF})))
      << m_db.GetErrorText();
  // Starts at -1, which is neither answer, so a call that succeeds without setting it would fail
  // the check.
  LONG exists = -1;
  ASSERT_TRUE(m_db.HasThumbnail(5, &exists));
  EXPECT_EQ(exists, 1);
  ASSERT_TRUE(m_db.HasThumbnail(6, &exists));
  EXPECT_EQ(exists, 0);

  ThumbRecord read;
  read.ItemNo = 5;
  LONG found = -1;
  ASSERT_TRUE(m_db.ReadThumbnail(read, &found));
  EXPECT_EQ(found, 1);
  EXPECT_DOUBLE_EQ(read.ThumbDateTime.m_dt, 39000.5);
  EXPECT_EQ(read.ThumbSizeX, 120);
  EXPECT_EQ(read.ThumbSizeY, 90);
  // The zero byte in the middle shows that the picture is stored by length and not cut off as text
  // would be.
  EXPECT_EQ(read.ThumbData, (std::vector<BYTE>{0xFF, 0xD8, 0x00, 0xFF}));

  // Each mask bit rewrites its own columns only.
  struct Step {
    // Bit 8 selects the picture, 2 both sizes and 4 the date; the other fields are the whole row
    // expected after the step.
    LONG mask;
    double date;
    LONG x, y;
    std::vector<BYTE> data;
  };
  // The steps build on one another: after mask 8 the sizes are still 120 x 90, mask 2 makes them
  // 64 x 48, and only mask 4 moves the date to 39100.75. Mask 0 succeeds and changes nothing, so
  // the order of the entries matters.
  const Step steps[] = {
      {8, 39000.5, 120, 90, {0x89, 'P', 'N', 'G'}},
      {2, 39000.5, 64, 48, {0x89, 'P', 'N', 'G'}},
      {4, 39100.75, 64, 48, {0x89, 'P', 'N', 'G'}},
      {0, 39100.75, 64, 48, {0x89, 'P', 'N', 'G'}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.mask);
    // Every step passes the same new record, so the mask alone decides what changes.
    ASSERT_TRUE(m_db.UpdateThumbnail(Thumb(5, 39100.75, 64, 48, {0x89, 'P', 'N', 'G'}), step.mask));
    ThumbRecord now;
    now.ItemNo = 5;
    ASSERT_TRUE(m_db.ReadThumbnail(now, &found));
    EXPECT_DOUBLE_EQ(now.ThumbDateTime.m_dt, step.date);
    EXPECT_EQ(now.ThumbSizeX, step.x);
    EXPECT_EQ(now.ThumbSizeY, step.y);
    EXPECT_EQ(now.ThumbData, step.data);
  }

  // No row to update: false without an error.
  EXPECT_FALSE(m_db.UpdateThumbnail(Thumb(6, 1, 1, 1, {}), 14));
  // Mask 14 is 2 + 4 + 8, all the columns; the false above comes from the absent row and not from
  // a database error.
  EXPECT_EQ(m_db.GetErrorCode(), 0);

  ASSERT_TRUE(m_db.DeleteThumbnail(5));
  // Filled with values beforehand, so that what a read without a row clears can be told from what
  // it leaves.
  ThumbRecord gone = Thumb(5, 12345, 7, 7, {1, 2, 3});
  ASSERT_TRUE(m_db.ReadThumbnail(gone, &found));
  EXPECT_EQ(found, 0);
  EXPECT_EQ(gone.ThumbSizeX, 0);
  EXPECT_EQ(gone.ThumbSizeY, 0);
  EXPECT_TRUE(gone.ThumbData.empty());
  // The date is left as it was.
  EXPECT_DOUBLE_EQ(gone.ThumbDateTime.m_dt, 12345);
}

TEST_F(ThumbRowsTest, APositionIsAddedOrChangedAndPositionsAreUpdatedOnlyWhereRowsExist) {
  ASSERT_TRUE(m_db.WriteThumbPos(Pos(5, 1, 10, 20)));
  // One sum checks all three columns: 1 + 10 + 20 = 31.
  EXPECT_EQ(Scalar("SELECT ThumbIndex + ThumbPosX + ThumbPosY FROM ThumbPos WHERE ItemNo = 5"), 31);
  // A second write for the same item replaces its row, so the count stays at 1.
  ASSERT_TRUE(m_db.WriteThumbPos(Pos(5, 2, 30, 40)));
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ThumbPos"), 1);
  ThumbPosRecord read = Pos(5, 0, 0, 0);
  LONG found = -1;
  ASSERT_TRUE(m_db.ReadThumbPos(read, &found));
  EXPECT_EQ(found, 1);
  EXPECT_EQ(read.ThumbIndex, 2);
  EXPECT_EQ(read.ThumbPosX, 30);
  EXPECT_EQ(read.ThumbPosY, 40);

  ASSERT_TRUE(m_db.WriteThumbPos(Pos(6, 3, 0, 0)));
  // The item without a row stands in the middle, so the change to item 6 proves that the batch
  // goes on past it.
  const ThumbPosRecord moved[] = {Pos(5, 9, 100, 200), Pos(7, 9, 1, 1), Pos(6, 8, 300, 400)};
  ASSERT_TRUE(m_db.UpdateThumbPositions(moved, 3, false));
  // Document 7 has no row and gets none; the indexes stay.
  EXPECT_EQ(Numbers("SELECT ItemNo FROM ThumbPos ORDER BY ItemNo"), (std::vector<LONG>{5, 6}));
  EXPECT_EQ(Scalar("SELECT ThumbPosX FROM ThumbPos WHERE ItemNo = 6"), 300);
  EXPECT_EQ(Scalar("SELECT ThumbIndex FROM ThumbPos WHERE ItemNo = 6"), 3);
  // The last argument decides whether the index is written too: with false item 6 kept its 3, with
  // true it takes the 8 from the same records.
  ASSERT_TRUE(m_db.UpdateThumbPositions(moved, 3, true));
  EXPECT_EQ(Scalar("SELECT ThumbIndex FROM ThumbPos WHERE ItemNo = 6"), 8);
  EXPECT_EQ(Scalar("SELECT ThumbPosX FROM ThumbPos WHERE ItemNo = 6"), 300);

  ASSERT_TRUE(m_db.DeleteThumbPos(5));
  // Unlike a thumbnail read, which clears the sizes, a position read that finds no row leaves the
  // record's 77 alone.
  read = Pos(5, 77, 77, 77);
  ASSERT_TRUE(m_db.ReadThumbPos(read, &found));
  EXPECT_EQ(found, 0);
  EXPECT_EQ(read.ThumbPosX, 77);
}

TEST_F(ThumbRowsTest, ANetworkDesktopReadsTheUsersCopyFirstAndKeepsPositionsToItself) {
  Open(true);
  // Written to both files.
  ASSERT_TRUE(m_db.WriteThumbnail(Thumb(5, 39000.5, 100, 100, {1, 1})));
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ThumbMST WHERE ItemNo = 5"), 1);
  EXPECT_EQ(LocalScalar("SELECT Count(*) FROM ThumbMST WHERE ItemNo = 5"), 1);

  // Another user renewed the shared thumbnail: this user's copy still wins.
  Exec("UPDATE ThumbMST SET ThumbSizeX = 222, ThumbDateTime = 39999 WHERE ItemNo = 5");
  ThumbRecord read;
  read.ItemNo = 5;
  LONG found = -1;
  ASSERT_TRUE(m_db.ReadThumbnail(read, &found));
  EXPECT_EQ(found, 1);
  // 100 is the local copy's size; 222 would mean that the shared row had been read.
  EXPECT_EQ(read.ThumbSizeX, 100);

  // A thumbnail only in the shared file is found there and not copied.
  Exec(
      "INSERT INTO ThumbMST SELECT 6 AS ItemNo, 39001 AS ThumbDateTime, 50 AS ThumbSizeX, "
      "40 AS ThumbSizeY, NULL AS ThumbData");
  read.ItemNo = 6;
  ASSERT_TRUE(m_db.ReadThumbnail(read, &found));
  EXPECT_EQ(found, 1);
  EXPECT_EQ(read.ThumbSizeX, 50);
  // A read has no side effect on the local file, even when only the shared one could answer.
  EXPECT_EQ(LocalScalar("SELECT Count(*) FROM ThumbMST WHERE ItemNo = 6"), 0);

  // Updates and deletes go to both.
  ASSERT_TRUE(m_db.UpdateThumbnail(Thumb(5, 0, 60, 60, {}), 2));
  EXPECT_EQ(Scalar("SELECT ThumbSizeX FROM ThumbMST WHERE ItemNo = 5"), 60);
  EXPECT_EQ(LocalScalar("SELECT ThumbSizeX FROM ThumbMST WHERE ItemNo = 5"), 60);
  ASSERT_TRUE(m_db.DeleteThumbnail(5));
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ThumbMST WHERE ItemNo = 5"), 0);
  EXPECT_EQ(LocalScalar("SELECT Count(*) FROM ThumbMST WHERE ItemNo = 5"), 0);

  // Positions are the user's own.
  Exec(
      "INSERT INTO ThumbPos SELECT 5 AS ItemNo, 1 AS ThumbIndex, 11 AS ThumbPosX, "
      "11 AS ThumbPosY");
  // The row planted in the shared file differs from the one written here, so 11 there and 70 from
  // the read tell the two files apart.
  ASSERT_TRUE(m_db.WriteThumbPos(Pos(5, 2, 70, 80)));
  ASSERT_TRUE(m_db.WriteThumbPos(Pos(6, 2, 1, 1)));
  EXPECT_EQ(Scalar("SELECT ThumbPosX FROM ThumbPos WHERE ItemNo = 5"), 11);
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ThumbPos"), 1);
  ThumbPosRecord pos = Pos(5, 0, 0, 0);
  ASSERT_TRUE(m_db.ReadThumbPos(pos, &found));
  EXPECT_EQ(found, 1);
  EXPECT_EQ(pos.ThumbPosX, 70);
  const ThumbPosRecord moved[] = {Pos(5, 0, 500, 600)};
  ASSERT_TRUE(m_db.UpdateThumbPositions(moved, 1, false));
  EXPECT_EQ(LocalScalar("SELECT ThumbPosX FROM ThumbPos WHERE ItemNo = 5"), 500);
  ASSERT_TRUE(m_db.DeleteThumbPos(5));
  // Item 6 is the local row left over, and the shared file still holds its planted row for item 5:
  // the delete touched the local file alone.
  EXPECT_EQ(LocalScalar("SELECT Count(*) FROM ThumbPos"), 1);
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ThumbPos"), 1);
}

TEST_F(ThumbRowsTest, AMissingLocalFileFailsOnlyWhatLivesInIt) {
  // Removed before the desktop is opened again as a network one, so that the opening already finds
  // no local file.
  std::filesystem::remove(m_desktop.folder.Posix("LocalDB/Local001.mdb"));
  Open(true);
  // Thumbnails still reach the shared file; the local failure is kept apart.
  ASSERT_TRUE(m_db.WriteThumbnail(Thumb(5, 39000.5, 10, 10, {7})));
  EXPECT_EQ(m_db.GetErrorCode(), 0);
  EXPECT_EQ(m_db.GetLocalErrorCode(), -1);
  ThumbRecord read;
  read.ItemNo = 5;
  LONG found = -1;
  // With no local copy to prefer, the read is answered by the shared file.
  ASSERT_TRUE(m_db.ReadThumbnail(read, &found));
  EXPECT_EQ(found, 1);
  // Positions fail with the local error alone.
  EXPECT_FALSE(m_db.WriteThumbPos(Pos(5, 1, 1, 1)));
  EXPECT_EQ(m_db.GetErrorCode(), 0);
  EXPECT_EQ(m_db.GetLocalErrorCode(), -1);
  // A position that cannot be stored locally is not put into the shared file instead.
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ThumbPos"), 0);
}

}  // namespace
