// The statements of the desktop databases, as the program writes them, run
// unchanged against a real file and mean what they meant.
#include <gtest/gtest.h>

#include <string>

#include "platform/db/ado.h"
#include "tests/platform/db/db_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

using dbtest::Exec;
using dbtest::LastError;
using dbtest::Scalar;

// Each test gets a new fixture object, and so its own folder, its own pair of database files and
// an open connection to main.mdb. Counters therefore start afresh in each test, which lets a test
// expect a certain ItemNo.
class DialectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbtest::CreateDesktop(m_folder);
    ASSERT_TRUE(m_db.Open(m_folder.Win("main.mdb").c_str(), adModeReadWrite, dbtest::kPassword))
        << LastError(m_db);
  }

  // Adds an ItemMST row through a recordset, as the program does; returns
  // its ItemNo.
  long AddItem(long folder, long mother, long type, long page, const std::string& title,
               const std::string& ext, double date = 39000.5, const char* creator = nullptr) {
    // Fields are set by their position in the CREATE TABLE statement of ItemMST: 0 is the counter
    // ItemNo, 1 is FolderNo, and so on to 11, ExtFlag. Position 10, Comment, is left unset. A
    // change to the column order in CreateDesktop has to be followed here.
    CAdoRecordset rs;
    EXPECT_TRUE(rs.Open("ItemMST", m_db, adOpenDynamic, adLockOptimistic, adCmdTable));
    EXPECT_TRUE(rs.AddNew());
    rs.SetField(1L, CDbValue::Integer(folder));
    rs.SetField(2L, CDbValue::Integer(mother));
    rs.SetField(3L, CDbValue::Integer(type));
    rs.SetField(4L, CDbValue::Integer(page));
    rs.SetField(5L, CDbValue::Text(title));
    // An empty ext is stored as Null, whereas creator keeps the two apart: nullptr gives Null and
    // "" gives an empty text. NotNullTestsAndDateNumbers depends on that difference.
    rs.SetField(6L, ext.empty() ? CDbValue::Null() : CDbValue::Text(ext));
    rs.SetField(7L, CDbValue::Date(date));
    rs.SetField(8L, CDbValue::Date(date));
    rs.SetField(9L, creator ? CDbValue::Text(creator) : CDbValue::Null());
    rs.SetField(11L, CDbValue::Integer(0));
    EXPECT_TRUE(rs.Update()) << LastError(m_db);
    // The counter's value is read back from the same recordset, which after Update still stands on
    // the new row.
    return rs.GetField(0L).AsLong();
  }

  // The folder is declared before the connection, so it is destroyed after it: the database is
  // closed before its files are removed.
  dbtest::TempFolder m_folder;
  CAdoConnection m_db;
};

TEST_F(DialectTest, EveryStatementFormOfTheProgramRuns) {
  // The stack's own PageNo is 2, the same as that of its page "p2", so the EXISTS query below,
  // which pairs a page with a mother of equal PageNo, has a row to find.
  long stack = AddItem(1, 0, 1, 2, "stack", "");
  long page1 = AddItem(1, stack, 5, 1, "p1", "jpg");
  long page2 = AddItem(1, stack, 5, 2, "p2", "jpg");
  long doc = AddItem(1, 0, 8, 0, "doc", "pdf");
  (void)page1;
  (void)page2;
  // ThumbMST lives in mainthumb.mdb, so this insert also goes through the link. The aliases name
  // the columns to be filled.
  Exec(m_db, "INSERT INTO ThumbMST SELECT " + std::to_string(doc) +
                 " AS ItemNo, 39000.5 AS ThumbDateTime, 80 AS ThumbSizeX, 60 AS ThumbSizeY, NULL "
                 "AS ThumbData");
  // The names hold "@", so they are bracketed here and in each statement that uses them.
  Exec(m_db, "CREATE TABLE [_user@PCh](ItemNo Integer,ExtFlag Integer)");
  Exec(m_db, "CREATE TABLE [_user@PCw](ItemNo Integer)");

  const std::string s = std::to_string(stack), d = std::to_string(doc);
  // The spacing and forms are part of the test, such as "ThumbPos.*FROM" without a blank, joins
  // that yield ItemNo more than once, and "<> NULL". Only the opening is checked, not the rows, so
  // tidying the text would lose coverage.
  const std::string statements[] = {
      "SELECT ItemMST.*, ThumbMST.ItemNo, ThumbMST.ThumbDateTime, ThumbMST.ThumbSizeX, "
      "ThumbMST.ThumbSizeY, ThumbPos.*FROM (ItemMST LEFT JOIN ThumbMST ON ItemMST.ItemNo = "
      "ThumbMST.ItemNo) LEFT JOIN ThumbPos ON ItemMST.ItemNo = ThumbPos.ItemNo WHERE "
      "ItemMST.FolderNo = 1 AND ItemMST.MotherItemNo = 0 ORDER BY ItemMST.ItemNo",
      "SELECT ItemMST.*, ThumbMST.ItemNo, ThumbMST.ThumbDateTime, ThumbMST.ThumbSizeX, "
      "ThumbMST.ThumbSizeY FROM ItemMST LEFT JOIN ThumbMST ON ItemMST.ItemNo = ThumbMST.ItemNo "
      "WHERE FolderNo = 1 AND MotherItemNo <> 0 AND EXISTS (SELECT * FROM ItemMST AS item2 WHERE "
      "ItemMST.MotherItemNo = item2.ItemNo AND ItemMST.PageNo = item2.PageNo) ORDER BY "
      "MotherItemNo",
      "SELECT MotherItemNo, Count(FolderNo) AS PageCount, MAX(ThumbSizeX) AS X, MAX(ThumbSizeY) AS "
      "Y FROM ItemMST LEFT JOIN ThumbMST ON ItemMST.ItemNo = ThumbMST.ItemNo WHERE FolderNo = 1 "
      "AND MotherItemNo <> 0 GROUP BY MotherItemNo ORDER BY MotherItemNo",
      "SELECT ItemMST.*, ThumbMST.ItemNo, ThumbMST.ThumbDateTime, ThumbMST.ThumbSizeX, "
      "ThumbMST.ThumbSizeY FROM ItemMST LEFT JOIN ThumbMST ON ItemMST.ItemNo = ThumbMST.ItemNo  "
      "WHERE ItemType <> 1 AND ItemType = 5 OR ItemType = 8",
      "SELECT ItemMST.*, ThumbMST.* FROM ItemMST LEFT JOIN ThumbMST ON ItemMST.ItemNo = "
      "ThumbMST.ItemNo WHERE MotherItemNo = " +
          s + " AND PageNo = 2",
      "SELECT MAX(ThumbSizeX), MAX(ThumbSizeY) FROM ThumbMST WHERE ItemNo IN(SELECT ItemNo FROM "
      "ItemMST WHERE MotherItemNo = " +
          s + ")",
      "SELECT * FROM ItemMST LEFT JOIN TextMST ON ItemMST.ItemNo = TextMST.ItemNo WHERE "
      "ItemMST.ItemNo IN(SELECT ItemNo FROM [_user@PCw]) ORDER BY ItemMST.FolderNo",
      "SELECT * FROM ItemMST WHERE MotherItemNo = " + s + "  ORDER BY PageNo",
      "SELECT Count(*) FROM ItemMST WHERE ItemType <> 1 AND Ext = 'pdf' ",
      "SELECT COUNT(TextMST.ItemNo) FROM TextMST WHERE TextData <> '' AND ItemNo IN(SELECT "
      "ItemMST.ItemNo FROM ItemMST WHERE FolderNo = 1)",
      "SELECT ItemDateTime FROM ItemMST WHERE ItemType <> 1 AND ItemDateTime BETWEEN 38999.000000 "
      "AND 39001.000000 GROUP BY ItemDateTime",
      "SELECT DISTINCT Ext FROM ItemMST WHERE Ext <> NULL AND NOT(Ext = '')",
      "SELECT COUNT(*) AS No FROM ItemMST WHERE MotherItemNo = " + s,
      "SELECT Count(*) AS Count FROM ItemMST WHERE FolderNo = 1",
      "SELECT * FROM [Connection] WHERE UserName = 'a''b'",
      "SELECT ItemNo FROM [_user@PCh] WHERE ItemNo = 3 AND ExtFlag = 1",
  };
  for (const std::string& sql : statements) {
    CAdoRecordset rs;
    EXPECT_TRUE(rs.Open(sql.c_str(), m_db, adOpenForwardOnly, adLockReadOnly, adCmdText))
        << sql << "\n"
        << LastError(m_db);
  }

  // The order matters, as each statement works on what the earlier ones left. The page updates
  // show it: "p1" goes from 1 to -2, then the sign change makes it 2 and "p2" -2. The next update
  // takes "p1", now page 2, out of the stack, and the one after it finds no page above 1.
  const std::string changes[] = {
      "INSERT INTO [_user@PCw](ItemNo) SELECT ItemNo FROM ItemMST WHERE FolderNo = 1 AND Ext "
      "IN('jpg','pdf') AND ItemType <> 1 AND ItemDateTime BETWEEN 38000.000000 AND 40000.000000",
      "INSERT INTO [_user@PCh] SELECT " + d + " AS ItemNo, 1 AS ExtFlag",
      "INSERT INTO [_user@PCh] SELECT MotherItemNo AS ItemNo, 0 AS ExtFlag FROM ItemMST WHERE "
      "MotherItemNo <> 0 AND ItemNo IN(SELECT ItemNo FROM [_user@PCh]) AND MotherItemNo NOT "
      "IN(SELECT ItemNo FROM [_user@PCh]) GROUP BY MotherItemNo",
      "INSERT INTO [_user@PCh] SELECT ItemNo, 0 AS ExtFlag FROM ItemMST WHERE ItemNo NOT IN(SELECT "
      "ItemNo FROM [_user@PCh]) AND MotherItemNo IN(SELECT ItemNo FROM [_user@PCh])",
      "DELETE FROM [_user@PCw] WHERE ItemNo NOT IN(SELECT ItemNo FROM ItemMST WHERE FolderNo "
      "IN(1,2))",
      "UPDATE ItemMST SET PageNo = -2 WHERE MotherItemNo = " + s + " AND PageNo = 1",
      "UPDATE ItemMST SET PageNo = -PageNo WHERE MotherItemNo = " + s,
      "UPDATE ItemMST SET MotherItemNo = 0, PageNo = 0,FolderNo = 1 WHERE MotherItemNo = " + s +
          " AND PageNo = 2",
      "UPDATE ItemMST SET PageNo = PageNo - 1 WHERE MotherItemNo = " + s + " AND PageNo > 1",
      "UPDATE ThumbPos SET ThumbPosX = 3, ThumbPosY = 4 WHERE ItemNo = " + d,
      "INSERT INTO ItemLock SELECT " + d + " AS ItemNo, 1 AS UserID , 39000.250000 AS LockDate",
      "INSERT INTO FolderLock SELECT 1 AS FolderNo, 1 AS UserID , 39000.250000 AS LockDate",
      "DELETE FROM ItemLock WHERE UserID = 1",
      "DELETE FROM ThumbMST WHERE ItemNo IN(SELECT ItemNo FROM ItemMST WHERE FolderNo = 1)",
      "DELETE FROM [_user@PCh]",
  };
  for (const std::string& sql : changes) Exec(m_db, sql);
}

TEST_F(DialectTest, InsertSelectFillsColumnsByName) {
  // AnnMST has three columns; the copy names two and the third keeps its default.
  CAdoRecordset rs;
  ASSERT_TRUE(rs.Open("AnnMST", m_db, adOpenDynamic, adLockOptimistic, adCmdTable));
  ASSERT_TRUE(rs.AddNew());
  rs.SetField(0L, CDbValue::Integer(3));
  rs.SetField(1L, CDbValue::Integer(0));
  // The length is given because the value ends in a zero byte, which must survive both the storing
  // and the copy.
  rs.SetField(2L, CDbValue::Bytes("line\0", 5));
  ASSERT_TRUE(rs.Update());
  rs.Close();
  // Reserved is not named, so the new row takes the DEFAULT 0 of the CREATE TABLE statement.
  Exec(m_db,
       "INSERT INTO AnnMST SELECT 9 AS ItemNo, AnnData AS AnnData FROM AnnMST WHERE ItemNo = 3");

  ASSERT_TRUE(rs.Open("SELECT * FROM AnnMST WHERE ItemNo = 9", m_db));
  ASSERT_FALSE(rs.IsEOF());
  EXPECT_EQ(rs.GetField(1L).AsLong(), 0);
  EXPECT_EQ(rs.GetField(2L).AsText(), std::string("line\0", 5));

  // Columns in another order than the table's still land by name.
  Exec(m_db, "INSERT INTO ItemLock SELECT 39000.5 AS LockDate, 7 AS UserID, 11 AS ItemNo");
  // Filled by position, the row would hold 39000.5 as ItemNo and 11 as LockDate. The lookup would
  // then find no row and Scalar would return -999999 instead of 7.
  EXPECT_EQ(Scalar(m_db, "SELECT UserID FROM ItemLock WHERE ItemNo = 11"), 7);
}

TEST_F(DialectTest, SecondLockRowForOneKeyIsRefused) {
  // ItemNo is the primary key of ItemLock, so the insert itself decides who gets the lock. The
  // second one fails with the duplicate-key error 3022, and the row of user 1 stays as it was.
  Exec(m_db, "INSERT INTO ItemLock SELECT 5 AS ItemNo, 1 AS UserID , 39000.000000 AS LockDate");
  EXPECT_FALSE(m_db.Execute(
      "INSERT INTO ItemLock SELECT 5 AS ItemNo, 2 AS UserID , 39000.000000 AS LockDate"));
  ASSERT_EQ(m_db.GetErrors().size(), 1u);
  EXPECT_EQ(m_db.GetErrors()[0].NativeError, 3022);
  EXPECT_EQ(m_db.GetErrors()[0].Number, static_cast<HRESULT>(0x80004005));
  EXPECT_EQ(Scalar(m_db, "SELECT UserID FROM ItemLock WHERE ItemNo = 5"), 1);
}

TEST_F(DialectTest, QuotedTitlesAreFound) {
  // The program doubles "'" and writes "’" as "[’]" inside literals.
  const std::string title = "it's \x81\x66quoted\x81\x66";  // CP932 "it's ’quoted’"
  AddItem(1, 0, 8, 0, title, "pdf");
  std::string literal = "it''s [\x81\x66]quoted[\x81\x66]";
  // The query returns ItemNo, not a count: 1 is the first number the counter gives in a new file.
  // For the titles to match, the doubled quote must be read as one and the brackets around the
  // CP932 quote must drop out, though the comparison is "=" and not Like.
  EXPECT_EQ(Scalar(m_db,
                   "SELECT ItemNo FROM ItemMST WHERE FolderNo = 1 AND ItemType <> 1 AND "
                   "Title = '" +
                       literal + "' AND Ext = 'pdf'"),
            1);
}

TEST_F(DialectTest, TextComparisonFoldsAsciiAndFullWidthCase) {
  // CP932: "ＡＢＣ" full-width upper case, "ａｂｃ" full-width lower case.
  const std::string fullUpper = "\x82\x60\x82\x61\x82\x62", fullLower = "\x82\x81\x82\x82\x82\x83";
  AddItem(1, 0, 8, 0, "Report" + fullUpper, "PDF");
  AddItem(1, 0, 8, 0, "other", "pdf");
  AddItem(1, 0, 8, 0, "\x95\x5C", "Txt");  // "表" with its 0x5C trail byte

  // The stored title has "Report" and full-width capitals, the literal "REPORT" and full-width
  // small letters, so both kinds of folding are needed for the one match.
  EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM ItemMST WHERE Title = 'REPORT" + fullLower + "'"),
            1);
  // The three values are "PDF", "pdf" and "Txt". With case folded, IN finds two, "<>" leaves only
  // "Txt", and GROUP BY makes two groups; IN, comparison and grouping must agree on this.
  EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM ItemMST WHERE Ext IN('pdf')"), 2);
  EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM ItemMST WHERE Ext <> 'PdF'"), 1);
  EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM (SELECT Ext FROM ItemMST GROUP BY Ext)"), 2);
  // The trail byte 0x5C is a backslash in ASCII and stands right before the closing quote, so it
  // must not be taken as escaping that quote.
  EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM ItemMST WHERE Title = '\x95\x5C'"), 1);
  // Width is not folded: full-width letters differ from ASCII ones.
  EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM ItemMST WHERE Title = 'ReportABC'"), 0);

  CAdoRecordset rs;
  ASSERT_TRUE(rs.Open("SELECT Title FROM ItemMST ORDER BY Title", m_db));
  std::vector<std::string> order;
  for (; !rs.IsEOF(); rs.MoveNext()) order.push_back(rs.GetField(0L).AsText());
  ASSERT_EQ(order.size(), 3u);
  // Sorting folds case too: by plain byte values "R" (0x52) would come before "o" (0x6F), but
  // folded, "o" comes before "r".
  EXPECT_SJIS_EQ("other", order[0]);
  EXPECT_SJIS_EQ("Report" + fullUpper, order[1]);
}

TEST_F(DialectTest, NotNullTestsAndDateNumbers) {
  // The creators are an empty text, Null and "Sato". "Creator <> NULL" has to act as a test for
  // not being Null, which leaves two distinct values; under standard SQL the comparison is never
  // true and the count would be 0.
  AddItem(1, 0, 8, 0, "a", "pdf", 39000.75, "");
  AddItem(1, 0, 8, 0, "b", "pdf", 39001.25, nullptr);
  AddItem(1, 0, 8, 0, "c", "", 39005.0, "Sato");
  EXPECT_EQ(Scalar(m_db,
                   "SELECT Count(*) FROM (SELECT DISTINCT Creator FROM ItemMST WHERE "
                   "Creator <> NULL)"),
            2);
  // BETWEEN includes its ends: 39000.75 lies inside, 39001.25 equals the upper end, and 39005 is
  // outside.
  EXPECT_EQ(Scalar(m_db,
                   "SELECT Count(*) FROM ItemMST WHERE ItemDateTime BETWEEN 39000.500000 "
                   "AND 39001.250000"),
            2);

  CAdoRecordset rs;
  ASSERT_TRUE(rs.Open("SELECT ItemDateTime FROM ItemMST WHERE Title = 'c'", m_db));
  CDbValue date = rs.GetField(0L);
  // The value comes back as a date and not as a bare number. Row "c" is used because its 39005.0
  // has no fraction, the case in which a number could end up stored as an integer.
  EXPECT_EQ(date.GetKind(), CDbValue::kDate);
  double day = 0;
  EXPECT_TRUE(date.AsDate(&day));
  EXPECT_EQ(day, 39005.0);
  // A date at midnight is stored as a real day number.
  EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM ItemMST WHERE typeof(ItemDateTime) = 'real'"), 3);
}

TEST_F(DialectTest, TextTheEngineCannotRunGivesAProviderError) {
  // Each case pairs the provider's HRESULT with the native Jet number. One HRESULT can cover
  // several native numbers: 0x80040E14 comes with 3075, 3142 and 3127. The "?" is reported like an
  // unknown column, as no value is supplied for it.
  const struct {
    const char* sql;
    HRESULT number;
    long native;
  } cases[] = {
      {"SELEKT * FROM ItemMST", static_cast<HRESULT>(0x80040E14), 3075},
      {"SELECT * FROM NoSuchTable", static_cast<HRESULT>(0x80040E37), 3078},
      {"SELECT NoSuchColumn FROM ItemMST", static_cast<HRESULT>(0x80040E10), 3061},
      {"SELECT * FROM ItemMST WHERE Title = 'unterminated", static_cast<HRESULT>(0x80040E14), 3075},
      {"DELETE FROM ItemLock; DELETE FROM ItemMST", static_cast<HRESULT>(0x80040E14), 3142},
      {"SELECT * FROM ItemMST WHERE Title = ?", static_cast<HRESULT>(0x80040E10), 3061},
      {"INSERT INTO ItemLock SELECT 1 AS NoSuchField", static_cast<HRESULT>(0x80040E14), 3127},
      {"", static_cast<HRESULT>(0x80040E14), 3075},
  };
  // This row is the witness for the case with two statements: had its first DELETE run, the count
  // at the end would be 0.
  Exec(m_db, "INSERT INTO ItemLock SELECT 1 AS ItemNo, 1 AS UserID , 0 AS LockDate");
  for (const auto& c : cases) {
    CAdoRecordset rs;
    EXPECT_FALSE(rs.Open(c.sql, m_db, adOpenForwardOnly, adLockReadOnly, adCmdText)) << c.sql;
    // The Execute at the end of the previous round failed as well, so a size of 1 also shows that
    // errors do not pile up from call to call.
    ASSERT_EQ(m_db.GetErrors().size(), 1u) << c.sql;
    EXPECT_EQ(m_db.GetErrors()[0].Number, c.number) << c.sql;
    EXPECT_EQ(m_db.GetErrors()[0].NativeError, c.native) << c.sql;
    EXPECT_FALSE(m_db.GetErrors()[0].Description.empty());
    EXPECT_FALSE(m_db.Execute(c.sql)) << c.sql;
  }
  // The refused second statement never ran.
  EXPECT_EQ(Scalar(m_db, "SELECT Count(*) FROM ItemLock"), 1);
}

}  // namespace
