#include "platform/db/sql_translate.h"

#include <gtest/gtest.h>

namespace {

using platform::db::AppendRowIdColumn;
using platform::db::SqlProblem;
using platform::db::TranslateSql;

struct Case {
  const char* dialect;
  const char* sqlite;
};

TEST(SqlTranslate, RewritesTheDialectIntoSqlite) {
  const Case cases[] = {
      // Bracketed names, also the reserved one and client tables.
      {"SELECT * FROM [Connection] WHERE ID = 3", "SELECT * FROM \"Connection\" WHERE ID = 3"},
      {"DELETE FROM [_taro@PC01h]", "DELETE FROM \"_taro@PC01h\""},
      // Strings: doubled quotes stay, "[’]" is the apostrophe, "..." is a string.
      {"SELECT 1 WHERE Title = 'it''s'", "SELECT 1 WHERE Title = 'it''s'"},
      // (UTF-8 "\xE2\x80\x99" is the full-width apostrophe.)
      {"SELECT 1 WHERE Title = 'a[\xE2\x80\x99]b'",
       "SELECT 1 WHERE Title = 'a\xE2\x80\x99"
       "b'"},
      {"SELECT 1 WHERE Title = '[[\xE2\x80\x99]]'", "SELECT 1 WHERE Title = '[\xE2\x80\x99]'"},
      {"SELECT 1 WHERE Ext = \"pdf\"", "SELECT 1 WHERE Ext = 'pdf'"},
      // Two minus signs are no comment; yes is -1; "<> NULL" asks for values.
      {"UPDATE ItemMST SET PageNo = --3", "UPDATE ItemMST SET PageNo = - -3"},
      {"UPDATE T SET A = B-True WHERE C = 1", "UPDATE T SET A = B- -1 WHERE C = 1"},
      {"SELECT 1 WHERE Desktop = True AND ReadOnly = FALSE",
       "SELECT 1 WHERE Desktop = -1 AND ReadOnly = 0"},
      {"SELECT DISTINCT Creator FROM ItemMST WHERE Creator <> NULL",
       "SELECT DISTINCT Creator FROM ItemMST WHERE Creator IS NOT NULL"},
      {"SELECT 1 WHERE Creator<>NULL AND [Ext]<>NULL",
       "SELECT 1 WHERE Creator IS NOT NULL AND "
       "\"Ext\" IS NOT NULL"},
      {"SELECT 1;", "SELECT 1"},
      // INSERT ... SELECT fills columns by name.
      {"INSERT INTO AnnMST SELECT 7 AS ItemNo, AnnData AS AnnData FROM AnnMST WHERE ItemNo = 3",
       "INSERT INTO AnnMST(\"ItemNo\",\"AnnData\") SELECT 7 AS ItemNo, AnnData AS AnnData FROM "
       "AnnMST WHERE ItemNo = 3"},
      {"INSERT INTO [h] SELECT ItemNo, 0 AS ExtFlag FROM ItemMST",
       "INSERT INTO \"h\"(\"ItemNo\",\"ExtFlag\") SELECT ItemNo, 0 AS ExtFlag FROM ItemMST"},
      {"INSERT INTO ItemLock SELECT 1 AS ItemNo, 2 AS UserID , 3.500000 AS LockDate",
       "INSERT INTO ItemLock(\"ItemNo\",\"UserID\",\"LockDate\") SELECT 1 AS ItemNo, 2 AS UserID "
       ", 3.500000 AS LockDate"},
      {"INSERT INTO ThumbPos SELECT * FROM InsertWork",
       "INSERT INTO ThumbPos SELECT * FROM InsertWork"},
      {"INSERT INTO [w](ItemNo) SELECT ItemNo FROM ItemMST ",
       "INSERT INTO \"w\"(ItemNo) SELECT ItemNo FROM ItemMST "},
      // DDL type names.
      {"CREATE TABLE [x](ItemNo Integer,ExtFlag Integer)",
       "CREATE TABLE \"x\"(ItemNo INTEGER,ExtFlag INTEGER)"},
      {"CREATE TABLE T (A COUNTER, B TEXT(50) WITH COMPRESSION, C DATETIME, D YESNO, E LONGBINARY, "
       "F MEMO)",
       "CREATE TABLE T (A INTEGER PRIMARY KEY AUTOINCREMENT, B TEXT(50) COLLATE CASEFOLD  , C "
       "DATETIME REAL, D BOOLEAN, E BLOB, F TEXT COLLATE CASEFOLD)"},
      {"CREATE TABLE ThumbPos(ItemNo long CONSTRAINT ItemNo PRIMARY KEY ,ThumbPosX  long)",
       "CREATE TABLE ThumbPos(ItemNo INTEGER CONSTRAINT ItemNo PRIMARY KEY ,ThumbPosX  INTEGER)"},
      {"CREATE TABLE C (ID COUNTER CONSTRAINT PK PRIMARY KEY, N TEXT)",
       "CREATE TABLE C (ID INTEGER CONSTRAINT PK PRIMARY KEY AUTOINCREMENT, N TEXT COLLATE "
       "CASEFOLD)"},
      {"ALTER TABLE ItemMST ADD COLUMN AccessDateTime DateTime",
       "ALTER TABLE ItemMST ADD COLUMN AccessDateTime DATETIME REAL"},
  };
  for (const Case& c : cases) {
    std::string out, detail;
    EXPECT_EQ(TranslateSql(c.dialect, out, detail), SqlProblem::None) << c.dialect;
    EXPECT_EQ(out, c.sqlite) << c.dialect;
  }
}

TEST(SqlTranslate, RefusesWhatIsNotOneStatement) {
  const struct {
    const char* dialect;
    SqlProblem problem;
  } cases[] = {
      {"SELECT 'abc", SqlProblem::Unterminated},
      {"SELECT * FROM [ItemMST", SqlProblem::Unterminated},
      {"DELETE FROM t; DROP TABLE u", SqlProblem::TrailingText},
      {"SELECT 1 WHERE Title = 'x'; DELETE FROM t", SqlProblem::TrailingText},
      {" \t\n", SqlProblem::Empty},
  };
  for (const auto& c : cases) {
    std::string out, detail;
    EXPECT_EQ(TranslateSql(c.dialect, out, detail), c.problem) << c.dialect;
    EXPECT_TRUE(out.empty());
  }
}

TEST(SqlTranslate, AppendsTheRowIdToSingleTableSelects) {
  const Case cases[] = {
      {"SELECT * FROM ItemMST WHERE ItemNo = 3",
       "SELECT * , \"ItemMST\"._rowid_ FROM ItemMST WHERE ItemNo = 3"},
      {"SELECT * FROM \"Connection\" WHERE UserName = 'a'",
       "SELECT * , \"Connection\"._rowid_ FROM \"Connection\" WHERE UserName = 'a'"},
      {"SELECT * FROM ItemMST AS i ORDER BY PageNo",
       "SELECT * , \"i\"._rowid_ FROM ItemMST AS i ORDER BY PageNo"},
      {"SELECT * FROM ItemMST", "SELECT * , \"ItemMST\"._rowid_ FROM ItemMST"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(AppendRowIdColumn(c.dialect, out)) << c.dialect;
    EXPECT_EQ(out, c.sqlite);
  }
  const char* notUpdatable[] = {
      "SELECT * FROM ItemMST LEFT JOIN ThumbMST ON ItemMST.ItemNo = ThumbMST.ItemNo",
      "SELECT * FROM ItemMST, FolderMST",
      "SELECT DISTINCT Ext FROM ItemMST",
      "SELECT MotherItemNo, Count(*) FROM ItemMST GROUP BY MotherItemNo",
      "SELECT 1",
  };
  for (const char* sql : notUpdatable) {
    std::string out;
    EXPECT_FALSE(AppendRowIdColumn(sql, out)) << sql;
  }
}

}  // namespace
