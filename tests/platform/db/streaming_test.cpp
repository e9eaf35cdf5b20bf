// Forward-only read-only recordsets read their rows as they are walked. What
// they show must still be the rows of the moment they were opened, whatever
// the same connection changes meanwhile, and they must not keep a lock of
// the file once they are closed or at their end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/ado.h"
#include "tests/platform/db/db_testing.h"

namespace {

using dbtest::Exec;
using dbtest::LastError;
using dbtest::Scalar;

class StreamingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbtest::CreateDesktop(m_folder);
    ASSERT_TRUE(m_db.Open(Main().c_str(), adModeReadWrite, dbtest::kPassword)) << LastError(m_db);
    for (int i = 1; i <= kRows; ++i) {
      Exec(m_db, "INSERT INTO ItemMST(FolderNo, Title) SELECT 1 AS FolderNo, 't" +
                     std::to_string(i) + "' AS Title");
      Exec(m_db, "INSERT INTO ThumbMST(ItemNo, ThumbSizeX) SELECT " + std::to_string(i) +
                     " AS ItemNo, " + std::to_string(100 + i) + " AS ThumbSizeX");
    }
  }

  std::string Main() const { return m_folder.Win("main.mdb"); }

  // The rows left from the cursor's position on: "ItemNo:Title" each.
  static std::vector<std::string> Rest(CAdoRecordset& rs) {
    std::vector<std::string> rows;
    for (; !rs.IsEOF(); rs.MoveNext())
      rows.push_back(std::to_string(rs.GetField(0L).AsLong()) + ":" + rs.GetField(1L).AsText());
    return rows;
  }

  static std::vector<std::string> Expected(int from, int to) {
    std::vector<std::string> rows;
    for (int i = from; i <= to; ++i) rows.push_back(std::to_string(i) + ":t" + std::to_string(i));
    return rows;
  }

  // Whether a second connection can write the file within a short wait:
  // false while some cursor of m_db still holds the file's read lock.
  bool OtherConnectionCanWrite() {
    CAdoConnection other;
    if (!other.Open(Main().c_str(), adModeReadWrite, dbtest::kPassword)) return false;
    other.SetBusyTimeout(200);
    return other.Execute("UPDATE FolderMST SET ExtFlag = 1");
  }

  static constexpr int kRows = 20;
  static constexpr const char* kWalk = "SELECT ItemNo, Title FROM ItemMST ORDER BY ItemNo";
  dbtest::TempFolder m_folder;
  CAdoConnection m_db;
};

TEST_F(StreamingTest, RowsChangedUnderAnOpenCursorShowAsTheyWereWhenItOpened) {
  // Statements, an updatable recordset and a deletion through one, each
  // while a forward cursor stands on its third row.
  const std::vector<std::string> changes = {
      "UPDATE ItemMST SET Title = 'changed'",
      "DELETE FROM ItemMST WHERE ItemNo > 2",
      "INSERT INTO ItemMST(FolderNo, Title) SELECT 1 AS FolderNo, 'added' AS Title",
      "recordset update",
      "recordset delete",
  };
  for (const std::string& change : changes) {
    SCOPED_TRACE(change);
    // Each case starts from the same rows.
    Exec(m_db, "DELETE FROM ItemMST");
    for (int i = 1; i <= kRows; ++i)
      Exec(m_db, "INSERT INTO ItemMST(ItemNo, FolderNo, Title) SELECT " + std::to_string(i) +
                     " AS ItemNo, 1 AS FolderNo, 't" + std::to_string(i) + "' AS Title");
    CAdoRecordset rs;
    ASSERT_TRUE(rs.Open(kWalk, m_db, adOpenForwardOnly, adLockReadOnly, adCmdText))
        << LastError(m_db);
    ASSERT_TRUE(rs.MoveNext());
    ASSERT_TRUE(rs.MoveNext());
    if (change == "recordset update" || change == "recordset delete") {
      CAdoRecordset edit;
      ASSERT_TRUE(edit.Open("SELECT * FROM ItemMST WHERE ItemNo >= 3 ORDER BY ItemNo", m_db,
                            adOpenDynamic, adLockOptimistic, adCmdText));
      for (; !edit.IsEOF(); edit.MoveNext()) {
        if (change == "recordset update") {
          ASSERT_TRUE(edit.SetField(5L, CDbValue::Text("changed")));
          ASSERT_TRUE(edit.Update()) << LastError(m_db);
        } else {
          ASSERT_TRUE(edit.Delete()) << LastError(m_db);
        }
      }
    } else {
      Exec(m_db, change);
    }
    EXPECT_EQ(Rest(rs), Expected(3, kRows));
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_FALSE(rs.IsBOF());
    // The cursor holds nothing once walked, and the file has the changes.
    EXPECT_TRUE(OtherConnectionCanWrite()) << LastError(m_db);
  }
}

TEST_F(StreamingTest, TwoCursorsAtOnceWithChangesBetweenTheirSteps) {
  CAdoRecordset items, thumbs;
  ASSERT_TRUE(items.Open(kWalk, m_db));
  // A join with the linked table in the other file.
  ASSERT_TRUE(
      thumbs.Open("SELECT ItemMST.ItemNo, ThumbMST.ThumbSizeX FROM ItemMST LEFT JOIN ThumbMST ON "
                  "ItemMST.ItemNo = ThumbMST.ItemNo ORDER BY ItemMST.ItemNo",
                  m_db));
  int seen = 0;
  for (; !items.IsEOF(); items.MoveNext()) {
    ++seen;
    ASSERT_FALSE(thumbs.IsEOF());
    EXPECT_EQ(items.GetField(0L).AsLong(), seen);
    EXPECT_EQ(items.GetField(1L).AsText(), "t" + std::to_string(seen));
    EXPECT_EQ(thumbs.GetField(0L).AsLong(), seen);
    EXPECT_EQ(thumbs.GetField(1L).AsLong(), 100 + seen);
    ASSERT_TRUE(thumbs.MoveNext());
    // Halfway, a listing loop writes to both files.
    if (seen == kRows / 2) {
      Exec(m_db, "DELETE FROM ThumbMST");
      Exec(m_db, "UPDATE ItemMST SET Title = 'x'");
    }
  }
  EXPECT_EQ(seen, kRows);
  EXPECT_TRUE(thumbs.IsEOF());
  EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM ThumbMST"), 0);
}

TEST_F(StreamingTest, ACursorOpenAcrossACommitOrARollBack) {
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "roll back");
    // Opened before the transaction, walked across it.
    CAdoRecordset before;
    ASSERT_TRUE(before.Open(kWalk, m_db));
    ASSERT_TRUE(before.MoveNext());
    ASSERT_EQ(m_db.BeginTrans(), 1);
    Exec(m_db, "UPDATE ItemMST SET Title = 'in transaction' WHERE ItemNo = 5");
    // Opened inside the transaction: it shows that transaction's rows.
    CAdoRecordset inside;
    ASSERT_TRUE(
        inside.Open("SELECT ItemNo, Title FROM ItemMST WHERE ItemNo >= 5 ORDER BY ItemNo", m_db));
    ASSERT_FALSE(inside.IsEOF());
    ASSERT_TRUE(commit ? m_db.CommitTrans() : m_db.RollbackTrans()) << LastError(m_db);

    EXPECT_EQ(Rest(before), Expected(2, kRows));
    std::vector<std::string> expected = Expected(5, kRows);
    expected[0] = "5:in transaction";
    EXPECT_EQ(Rest(inside), expected);
    EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM ItemMST WHERE Title = 'in transaction'"),
              commit ? 1 : 0);
    Exec(m_db, "UPDATE ItemMST SET Title = 't5' WHERE ItemNo = 5");
  }
  // A nested level rolled back under a cursor opened inside it.
  ASSERT_EQ(m_db.BeginTrans(), 1);
  ASSERT_EQ(m_db.BeginTrans(), 2);
  Exec(m_db, "DELETE FROM ItemMST WHERE ItemNo > 1");
  CAdoRecordset nested;
  ASSERT_TRUE(nested.Open(kWalk, m_db));
  ASSERT_TRUE(m_db.RollbackTrans());
  EXPECT_EQ(Rest(nested), Expected(1, 1));
  ASSERT_TRUE(m_db.CommitTrans());
  EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM ItemMST"), kRows);
}

TEST_F(StreamingTest, ClosingBeforeTheEndOrReachingItLetsTheFileGo) {
  {
    CAdoRecordset rs;
    ASSERT_TRUE(rs.Open(kWalk, m_db));
    ASSERT_TRUE(rs.MoveNext());
    // Walking: the file is being read, another writer waits for it.
    EXPECT_FALSE(OtherConnectionCanWrite());
    ASSERT_TRUE(rs.Close());
    EXPECT_TRUE(OtherConnectionCanWrite());
    // A closed cursor reports instead of reading a finished statement.
    CDbValue v;
    EXPECT_FALSE(rs.GetField(0L, v));
    EXPECT_TRUE(rs.IsEOF());
  }
  {
    CAdoRecordset rs;
    ASSERT_TRUE(rs.Open(kWalk, m_db));
    EXPECT_EQ(Rest(rs).size(), static_cast<size_t>(kRows));
    // At its end, still open.
    EXPECT_TRUE(OtherConnectionCanWrite());
    CDbValue v;
    EXPECT_FALSE(rs.GetField(0L, v));
    EXPECT_EQ(m_db.GetErrors().at(0).NativeError, 3021);
    EXPECT_FALSE(rs.MoveNext());
  }
  {
    // Settled by a write of its own connection halfway: nothing held.
    CAdoRecordset rs;
    ASSERT_TRUE(rs.Open(kWalk, m_db));
    Exec(m_db, "UPDATE ItemMST SET ExtFlag = 1");
    EXPECT_TRUE(OtherConnectionCanWrite());
    EXPECT_EQ(Rest(rs), Expected(1, kRows));
  }
  {
    // The connection closes under an open cursor.
    CAdoRecordset rs;
    ASSERT_TRUE(rs.Open(kWalk, m_db));
    ASSERT_TRUE(m_db.Close());
    EXPECT_FALSE(rs.IsOpen());
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_FALSE(rs.MoveNext());
  }
}

TEST_F(StreamingTest, FirstRowEmptyResultsAndStaticCursors) {
  // MoveFirst on a forward cursor: still on its first row, it stays; moved
  // on, the query runs again (also after the cursor settled).
  for (bool settle : {false, true}) {
    SCOPED_TRACE(settle ? "settled" : "streaming");
    CAdoRecordset rs;
    ASSERT_TRUE(rs.Open(kWalk, m_db));
    ASSERT_TRUE(rs.MoveFirst());
    EXPECT_EQ(rs.GetField(0L).AsLong(), 1);
    ASSERT_TRUE(rs.MoveNext());
    ASSERT_TRUE(rs.MoveNext());
    if (settle) Exec(m_db, "UPDATE ItemMST SET ExtFlag = 2");
    ASSERT_TRUE(rs.MoveFirst()) << LastError(m_db);
    EXPECT_EQ(Rest(rs), Expected(1, kRows));
  }

  CAdoRecordset none;
  ASSERT_TRUE(none.Open("SELECT ItemNo FROM ItemMST WHERE ItemNo < 0", m_db));
  EXPECT_TRUE(none.IsEOF());
  EXPECT_TRUE(none.IsBOF());
  EXPECT_TRUE(none.MoveFirst());
  EXPECT_FALSE(none.MoveNext());
  Exec(m_db, "DELETE FROM FolderMST");
  EXPECT_TRUE(none.IsBOF());
  EXPECT_TRUE(OtherConnectionCanWrite());

  // A static read-only cursor reads everything when it opens and holds no
  // lock while it is walked.
  CAdoRecordset fixed;
  ASSERT_TRUE(fixed.Open(kWalk, m_db, adOpenStatic, adLockReadOnly, adCmdText));
  ASSERT_TRUE(fixed.MoveNext());
  EXPECT_TRUE(OtherConnectionCanWrite());
  EXPECT_EQ(Rest(fixed), Expected(2, kRows));
}

}  // namespace
