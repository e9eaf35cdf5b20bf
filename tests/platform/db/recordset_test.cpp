// Reading and changing rows through recordsets: value types, counters, the
// current row, and several recordsets at once on one connection.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "platform/db/ado.h"
#include "tests/platform/db/db_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

using dbtest::Exec;
using dbtest::LastError;
using dbtest::Scalar;

class RecordsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbtest::CreateDesktop(m_folder);
    ASSERT_TRUE(m_db.Open(m_folder.Win("main.mdb").c_str(), adModeReadWrite, dbtest::kPassword))
        << LastError(m_db);
  }

  long AddFolder(const CDbValue& path, long readOnly, long desktop) {
    CAdoRecordset rs;
    EXPECT_TRUE(rs.Open("FolderMST", m_db, adOpenDynamic, adLockOptimistic, adCmdTable));
    EXPECT_TRUE(rs.AddNew());
    EXPECT_TRUE(rs.SetField(1L, CDbValue::Integer(77)));
    EXPECT_TRUE(rs.SetField(2L, path));
    EXPECT_TRUE(rs.SetField(4L, CDbValue::Integer(readOnly)));
    EXPECT_TRUE(rs.SetField(5L, CDbValue::Integer(desktop)));
    EXPECT_TRUE(rs.Update()) << LastError(m_db);
    return rs.GetField(0L).AsLong();
  }

  dbtest::TempFolder m_folder;
  CAdoConnection m_db;
};

TEST_F(RecordsetTest, CountersAreReadableAfterUpdateAndNeverReused) {
  long first = AddFolder(CDbValue::Text("a"), 0, 0);
  long second = AddFolder(CDbValue::Text("b"), 0, 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  Exec(m_db, "DELETE FROM FolderMST WHERE FolderNo = 2");
  EXPECT_EQ(AddFolder(CDbValue::Text("c"), 0, 0), 3);
  Exec(m_db, "DELETE FROM FolderMST");
  EXPECT_EQ(AddFolder(CDbValue::Text("d"), 0, 0), 4);
}

TEST_F(RecordsetTest, YesNoTextAndNullValues) {
  long root = AddFolder(CDbValue::Null(), 0, 1);
  long sub = AddFolder(CDbValue::Text(""), 5, 0);
  long named = AddFolder(CDbValue::Text("2006\\\x90\xBF\x8B\x81\x8F\x91"), 0, 0);  // "2006\請求書"

  // Yes is stored as -1 whatever non-zero value was written.
  EXPECT_EQ(Scalar(m_db, "SELECT Desktop FROM FolderMST WHERE FolderNo = " + std::to_string(root)),
            -1);
  EXPECT_EQ(Scalar(m_db, "SELECT ReadOnly FROM FolderMST WHERE FolderNo = " + std::to_string(sub)),
            -1);
  // The writer chose Null for one and an empty text for the other.
  EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM FolderMST WHERE Path IS NULL"), 1);
  EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM FolderMST WHERE Path = ''"), 1);

  CAdoRecordset rs;
  ASSERT_TRUE(rs.Open("SELECT * FROM FolderMST ORDER BY FolderNo", m_db));
  CDbValue v;
  ASSERT_TRUE(rs.GetField(2L, v));
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.AsText(), "");
  EXPECT_EQ(rs.GetField(5L).AsLong(), -1);
  EXPECT_EQ(rs.GetField(4L).AsLong(), 0);
  rs.MoveNext();
  EXPECT_EQ(rs.GetField(2L).GetKind(), CDbValue::kText);
  EXPECT_EQ(rs.GetField(2L).AsText(), "");
  rs.MoveNext();
  EXPECT_EQ(rs.GetField(0L).AsLong(), named);
  EXPECT_SJIS_EQ("2006\\\x90\xBF\x8B\x81\x8F\x91", rs.GetField("Path").AsText());

  // On disk the text is UTF-8.
  sqlite3* raw = nullptr;
  ASSERT_EQ(
      sqlite3_open_v2(m_folder.Posix("main.mdb").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr),
      SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(raw, "SELECT Path FROM FolderMST WHERE FolderNo = 3", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
               "2006\\\xE8\xAB\x8B\xE6\xB1\x82\xE6\x9B\xB8");
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
}

TEST_F(RecordsetTest, DatesBytesAndTypeChecks) {
  CAdoRecordset rs;
  ASSERT_TRUE(rs.Open("TextMST", m_db, adOpenDynamic, adLockOptimistic, adCmdTable));
  ASSERT_TRUE(rs.AddNew());
  const std::string bytes("abc\r\n\0\xFF", 7);
  EXPECT_TRUE(rs.SetField(0L, CDbValue::Integer(4)));
  EXPECT_TRUE(rs.SetField(1L, CDbValue::Date(39000.0)));
  EXPECT_TRUE(rs.SetField(2L, CDbValue::Bytes(bytes.data(), bytes.size())));
  // A date column takes no text that is not a number.
  EXPECT_FALSE(rs.SetField(1L, CDbValue::Text("yesterday")));
  EXPECT_EQ(m_db.GetErrors().at(0).NativeError, 3464);
  ASSERT_TRUE(rs.Update()) << LastError(m_db);
  rs.Close();

  ASSERT_TRUE(rs.Open("SELECT * FROM TextMST WHERE ItemNo = 4", m_db));
  double day = 0;
  EXPECT_TRUE(rs.GetField(1L).AsDate(&day));
  EXPECT_EQ(day, 39000.0);
  EXPECT_EQ(rs.GetField(2L).GetKind(), CDbValue::kBytes);
  EXPECT_EQ(rs.GetField(2L).AsText(), bytes);
  rs.Close();

  // A Null date reads as no date.
  Exec(m_db, "INSERT INTO TextMST(ItemNo) SELECT 5 AS ItemNo");
  ASSERT_TRUE(rs.Open("SELECT * FROM TextMST WHERE ItemNo = 5", m_db));
  EXPECT_FALSE(rs.GetField(1L).AsDate(&day));
}

TEST_F(RecordsetTest, ChangesTheCurrentRowAndDeletesRowsWithoutKey) {
  // ThumbPos has no key: two equal rows are told apart by their row id.
  Exec(m_db,
       "INSERT INTO ThumbPos SELECT 1 AS ItemNo, 0 AS ThumbIndex, 5 AS ThumbPosX, 5 AS ThumbPosY");
  Exec(m_db,
       "INSERT INTO ThumbPos SELECT 1 AS ItemNo, 0 AS ThumbIndex, 5 AS ThumbPosX, 5 AS ThumbPosY");
  CAdoRecordset rs;
  ASSERT_TRUE(
      rs.Open("SELECT * FROM ThumbPos WHERE ItemNo = 1", m_db, adOpenDynamic, adLockOptimistic));
  ASSERT_FALSE(rs.IsEOF());
  EXPECT_TRUE(rs.SetField("ThumbPosX", CDbValue::Integer(9)));
  EXPECT_EQ(rs.GetField(2L).AsLong(), 9);
  ASSERT_TRUE(rs.Update());
  ASSERT_TRUE(rs.MoveNext());
  ASSERT_TRUE(rs.Delete());
  // The deleted row is no current row until the cursor moves on.
  CDbValue v;
  EXPECT_FALSE(rs.GetField(0L, v));
  EXPECT_EQ(m_db.GetErrors().at(0).NativeError, 3021);
  ASSERT_TRUE(rs.MoveNext());
  EXPECT_TRUE(rs.IsEOF());
  EXPECT_FALSE(rs.MoveNext());
  EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM ThumbPos"), 1);
  EXPECT_EQ(Scalar(m_db, "SELECT ThumbPosX FROM ThumbPos"), 9);

  // Moving away from a changed row stores it.
  ASSERT_TRUE(rs.MoveFirst());
  EXPECT_TRUE(rs.SetField(3L, CDbValue::Integer(42)));
  ASSERT_TRUE(rs.MoveNext());
  EXPECT_EQ(Scalar(m_db, "SELECT ThumbPosY FROM ThumbPos"), 42);
}

TEST_F(RecordsetTest, RowChangesGoToTheTableTheRowsComeFrom) {
  // A value looked up in another table ahead of the row's own columns.
  Exec(m_db, "INSERT INTO ItemMST(FolderNo, Title) SELECT 1 AS FolderNo, 'doc' AS Title");
  Exec(m_db, "INSERT INTO ItemMST(FolderNo, Title) SELECT 1 AS FolderNo, 'other' AS Title");
  for (int i = 0; i < 2; ++i) {
    Exec(
        m_db,
        "INSERT INTO ThumbPos SELECT 1 AS ItemNo, 0 AS ThumbIndex, 5 AS ThumbPosX, 5 AS ThumbPosY");
  }
  CAdoRecordset rs;
  ASSERT_TRUE(
      rs.Open("SELECT (SELECT Title FROM ItemMST WHERE ItemMST.ItemNo = ThumbPos.ItemNo) "
              "AS Title, ThumbPos.* FROM ThumbPos",
              m_db, adOpenDynamic, adLockOptimistic))
      << LastError(m_db);
  EXPECT_SJIS_EQ("doc", rs.GetField("Title").AsText());
  EXPECT_FALSE(rs.SetField("Title", CDbValue::Text("changed")));
  ASSERT_TRUE(rs.SetField("ThumbPosX", CDbValue::Integer(9)));
  ASSERT_TRUE(rs.Update()) << LastError(m_db);
  ASSERT_TRUE(rs.MoveNext());
  ASSERT_TRUE(rs.Delete()) << LastError(m_db);
  ASSERT_TRUE(rs.AddNew());
  ASSERT_TRUE(rs.SetField("ItemNo", CDbValue::Integer(2)));
  ASSERT_TRUE(rs.Update()) << LastError(m_db);
  EXPECT_EQ(rs.GetField("ThumbPosY").GetKind(), CDbValue::kNull);
  rs.Close();

  EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM ItemMST"), 2);
  EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM ItemMST WHERE Title = 'doc'"), 1);
  EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM ThumbPos WHERE ItemNo = 1"), 1);
  EXPECT_EQ(Scalar(m_db, "SELECT ThumbPosX FROM ThumbPos WHERE ItemNo = 1"), 9);
  EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM ThumbPos WHERE ItemNo = 2"), 1);
}

TEST_F(RecordsetTest, ReadOnlyAndJoinedRecordsetsRefuseChanges) {
  Exec(m_db,
       "INSERT INTO ThumbPos SELECT 1 AS ItemNo, 0 AS ThumbIndex, 0 AS ThumbPosX, 0 AS ThumbPosY");
  CAdoRecordset readOnly;
  ASSERT_TRUE(readOnly.Open("ThumbPos", m_db, adOpenForwardOnly, adLockReadOnly, adCmdTable));
  EXPECT_FALSE(readOnly.AddNew());
  EXPECT_EQ(m_db.GetErrors().at(0).NativeError, 3251);
  EXPECT_FALSE(readOnly.SetField(1L, CDbValue::Integer(1)));
  EXPECT_FALSE(readOnly.Delete());

  CAdoRecordset joined;
  ASSERT_TRUE(
      joined.Open("SELECT * FROM ItemMST LEFT JOIN ThumbPos ON ItemMST.ItemNo = ThumbPos.ItemNo",
                  m_db, adOpenDynamic, adLockOptimistic));
  EXPECT_FALSE(joined.AddNew());

  // A count over one table has no row of it to change.
  CAdoRecordset counted;
  ASSERT_TRUE(counted.Open("SELECT Count(*) FROM ThumbPos", m_db, adOpenDynamic, adLockOptimistic));
  EXPECT_FALSE(counted.Delete());
  EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM ThumbPos"), 1);
}

TEST_F(RecordsetTest, FieldsByNameTakeTheFirstOfDuplicateNames) {
  Exec(m_db, "INSERT INTO ItemMST(FolderNo, Title) SELECT 1 AS FolderNo, 't' AS Title");
  Exec(m_db,
       "INSERT INTO ThumbMST SELECT 1 AS ItemNo, 1 AS ThumbDateTime, 2 AS ThumbSizeX, 3 AS "
       "ThumbSizeY, NULL AS ThumbData");
  CAdoRecordset rs;
  ASSERT_TRUE(
      rs.Open("SELECT ItemMST.*, ThumbMST.* FROM ItemMST LEFT JOIN ThumbMST ON "
              "ItemMST.ItemNo = ThumbMST.ItemNo",
              m_db));
  ASSERT_EQ(rs.GetFieldCount(), 17);
  EXPECT_EQ(rs.GetFieldName(12), "ItemNo");
  EXPECT_EQ(rs.GetField("itemno").AsLong(), 1);
  EXPECT_EQ(rs.GetField("ThumbSizeY").AsLong(), 3);
  EXPECT_EQ(rs.GetField("ThumbMST.ItemNo").AsLong(), 1);
  CDbValue v;
  EXPECT_FALSE(rs.GetField("NoSuchField", v));
  EXPECT_EQ(m_db.GetErrors().at(0).NativeError, 3265);
  EXPECT_FALSE(rs.GetField(17L, v));
}

TEST_F(RecordsetTest, ReadingStaysCorrectWhileStatementsChangeTheRows) {
  for (int i = 0; i < 50; ++i) {
    Exec(m_db, "INSERT INTO ItemMST(FolderNo, Title) SELECT 1 AS FolderNo, 'x' AS Title");
  }
  CAdoRecordset walk, other;
  ASSERT_TRUE(walk.Open("SELECT * FROM ItemMST WHERE FolderNo = 1 ORDER BY ItemNo", m_db));
  ASSERT_TRUE(other.Open("SELECT * FROM ItemMST", m_db, adOpenDynamic, adLockOptimistic));
  long seen = 0, expected = 1;
  for (; !walk.IsEOF(); walk.MoveNext()) {
    long item = walk.GetField(0L).AsLong();
    EXPECT_EQ(item, expected++);
    ++seen;
    // A sync deletes the rows it walks and adds others; a listing writes
    // through another recordset meanwhile.
    Exec(m_db, "INSERT INTO ItemMST(FolderNo, Title) SELECT 1 AS FolderNo, 'new' AS Title");
    if (!other.IsEOF()) {
      EXPECT_TRUE(other.SetField(5L, CDbValue::Text("seen")));
      EXPECT_TRUE(other.MoveNext());
    }
    Exec(m_db, "DELETE FROM ItemMST WHERE ItemNo = " + std::to_string(item));
  }
  EXPECT_EQ(seen, 50);
  EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM ItemMST WHERE Title = 'x'"), 0);
  EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM ItemMST"), 50);
}

TEST_F(RecordsetTest, ClosedObjectsReportInsteadOfCrashing) {
  CAdoRecordset rs;
  CDbValue v;
  EXPECT_FALSE(rs.MoveNext());
  EXPECT_FALSE(rs.GetField(0L, v));
  EXPECT_TRUE(rs.IsEOF());

  ASSERT_TRUE(rs.Open("FolderMST", m_db, adOpenDynamic, adLockOptimistic, adCmdTable));
  EXPECT_FALSE(rs.Open("FolderMST", m_db));
  EXPECT_EQ(m_db.GetErrors().at(0).NativeError, 3705);
  // Closing the connection closes its recordsets.
  ASSERT_TRUE(m_db.Close());
  EXPECT_FALSE(rs.IsOpen());
  EXPECT_FALSE(rs.AddNew());
  EXPECT_FALSE(m_db.Execute("DELETE FROM FolderMST"));
  EXPECT_EQ(m_db.GetErrors().at(0).NativeError, 3704);
  EXPECT_FALSE(m_db.Close());
}

TEST_F(RecordsetTest, ARecordsetThatFailedToOpenKeepsNoHoldOnTheConnection) {
  // A recordset kept by a window may outlive the desktop's connection.
  const char* sources[] = {"SELEKT * FROM ItemMST", "SELECT * FROM NoSuchTable",
                           "SELECT 'unterminated", "SELECT 1; SELECT 2"};
  for (const char* source : sources) {
    CAdoRecordset rs;
    {
      auto gone = std::make_unique<CAdoConnection>();
      ASSERT_TRUE(gone->Open(m_folder.Win("main.mdb").c_str(), adModeReadWrite, dbtest::kPassword));
      EXPECT_FALSE(rs.Open(source, *gone, adOpenDynamic, adLockOptimistic, adCmdText)) << source;
    }
    CAdoConnection next;
    ASSERT_TRUE(next.Open(m_folder.Win("main.mdb").c_str(), adModeReadWrite, dbtest::kPassword));
    EXPECT_FALSE(rs.Close());
    EXPECT_FALSE(rs.MoveNext());
    EXPECT_TRUE(next.GetErrors().empty()) << source << ": " << LastError(next);
  }
}

TEST_F(RecordsetTest, RaisesWhenAsked) {
  m_db.SetRaiseErrors(true);
  try {
    m_db.Execute("DELETE FROM NoSuchTable");
    FAIL() << "no exception";
  } catch (const CDbException& e) {
    EXPECT_EQ(e.Error().NativeError, 3078);
  }
}

}  // namespace
