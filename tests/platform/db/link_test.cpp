// The linked thumbnail table, relinking after a move, and compaction.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/db/ado.h"
#include "platform/db/catalog.h"
#include "tests/platform/db/db_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

using dbtest::Exec;
using dbtest::LastError;
using dbtest::Scalar;

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override { dbtest::CreateDesktop(m_folder); }

  bool Open(CAdoConnection& c, const dbtest::TempFolder& folder, long mode = adModeReadWrite) {
    return c.Open(folder.Win("main.mdb").c_str(), mode, dbtest::kPassword);
  }

  dbtest::TempFolder m_folder;
};

TEST_F(LinkTest, TheLinkedTableWorksUnqualifiedOnTheMainConnection) {
  CAdoConnection c;
  ASSERT_TRUE(Open(c, m_folder)) << LastError(c);
  Exec(c, "INSERT INTO ItemMST(FolderNo, Title) SELECT 1 AS FolderNo, 'doc' AS Title");
  CAdoRecordset rs;
  ASSERT_TRUE(rs.Open("ThumbMST", c, adOpenDynamic, adLockOptimistic, adCmdTable));
  ASSERT_TRUE(rs.AddNew());
  rs.SetField(0L, CDbValue::Integer(1));
  rs.SetField(1L, CDbValue::Date(39000.5));
  rs.SetField(2L, CDbValue::Integer(80));
  rs.SetField(3L, CDbValue::Integer(60));
  rs.SetField(4L, CDbValue::Bytes("\xFF\xD8jpeg", 6));
  ASSERT_TRUE(rs.Update()) << LastError(c);
  rs.Close();

  EXPECT_EQ(Scalar(c,
                   "SELECT ThumbMST.ThumbSizeX FROM ItemMST LEFT JOIN ThumbMST ON "
                   "ItemMST.ItemNo = ThumbMST.ItemNo"),
            80);
  c.Close();

  // The row went into the thumbnail file, not the main file.
  CAdoConnection thumb;
  ASSERT_TRUE(thumb.Open(m_folder.Win("mainthumb.mdb").c_str(), adModeRead, dbtest::kPassword));
  EXPECT_EQ(Scalar(thumb, "SELECT Count(*) FROM ThumbMST"), 1);

  // Read-only connections read through the link but write nothing.
  ASSERT_TRUE(Open(c, m_folder, adModeRead));
  EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM ThumbMST"), 1);
  EXPECT_FALSE(c.Execute("DELETE FROM ThumbMST"));
}

TEST_F(LinkTest, ARolledBackTransactionLeavesBothFilesUnchanged) {
  CAdoConnection c;
  ASSERT_TRUE(Open(c, m_folder));
  Exec(c, "INSERT INTO ItemMST(FolderNo, Title) SELECT 1 AS FolderNo, 'doc' AS Title");
  Exec(c,
       "INSERT INTO ThumbMST SELECT 1 AS ItemNo, 39000.5 AS ThumbDateTime, 8 AS ThumbSizeX, 6 AS "
       "ThumbSizeY, NULL AS ThumbData");
  auto mainBefore = dbtest::ReadFile(m_folder.Posix("main.mdb"));
  auto thumbBefore = dbtest::ReadFile(m_folder.Posix("mainthumb.mdb"));

  ASSERT_EQ(c.BeginTrans(), 1);
  Exec(c,
       "INSERT INTO ThumbMST SELECT 2 AS ItemNo, 39000.5 AS ThumbDateTime, 8 AS ThumbSizeX, 6 "
       "AS ThumbSizeY, NULL AS ThumbData");
  Exec(c, "INSERT INTO ItemMST(FolderNo, Title) SELECT 1 AS FolderNo, 'page' AS Title");
  Exec(c,
       "DELETE FROM ThumbMST WHERE ItemNo IN(SELECT ItemNo FROM ItemMST WHERE FolderNo = 1 AND "
       "Title = 'doc')");
  EXPECT_EQ(Scalar(c,
                   "SELECT Count(*) FROM ItemMST LEFT JOIN ThumbMST ON ItemMST.ItemNo = "
                   "ThumbMST.ItemNo WHERE ThumbMST.ItemNo IS NOT NULL"),
            1);
  ASSERT_TRUE(c.RollbackTrans());

  EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM ThumbMST WHERE ItemNo = 1"), 1);
  EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM ItemMST"), 1);
  c.Close();
  EXPECT_EQ(dbtest::ReadFile(m_folder.Posix("main.mdb")), mainBefore);
  EXPECT_EQ(dbtest::ReadFile(m_folder.Posix("mainthumb.mdb")), thumbBefore);
}

TEST_F(LinkTest, CatalogListsTablesAndRelinksAfterAMove) {
  dbtest::TempFolder moved;
  for (const char* name : {"main.mdb", "mainthumb.mdb"}) {
    std::filesystem::rename(m_folder.Posix(name), moved.Posix(name));
  }
  CAdoConnection c;
  ASSERT_TRUE(Open(c, moved)) << LastError(c);
  // The link still names the old place, which is gone.
  EXPECT_FALSE(c.Execute("DELETE FROM ThumbMST"));
  EXPECT_EQ(c.GetErrors().at(0).NativeError, 3024);

  CAdoCatalog catalog;
  catalog.SetActiveConnection(c);
  std::vector<CAdoTableInfo> tables;
  ASSERT_TRUE(catalog.GetTables(tables));
  bool sawLink = false, sawItems = false;
  for (const CAdoTableInfo& t : tables) {
    if (t.Name == "ThumbMST") sawLink = t.Type == "LINK";
    if (t.Name == "ItemMST") sawItems = t.Type == "TABLE";
  }
  EXPECT_TRUE(sawLink);
  EXPECT_TRUE(sawItems);

  CDbValue source;
  ASSERT_TRUE(catalog.GetTableProperty("ThumbMST", kPropLinkDatasource, source));
  EXPECT_SJIS_EQ(m_folder.Win("mainthumb.mdb"), source.AsText());
  CDbValue provider;
  ASSERT_TRUE(catalog.GetTableProperty("ThumbMST", kPropLinkProviderString, provider));
  EXPECT_EQ(provider.AsText(), "MS Access");
  ASSERT_TRUE(catalog.GetTableProperty("ItemMST", kPropLinkDatasource, source));
  EXPECT_EQ(source.AsText(), "");

  // A data source that names no file is refused and the link stays as it was.
  EXPECT_FALSE(catalog.SetTableProperty("ThumbMST", kPropLinkDatasource,
                                        CDbValue::Text(moved.Win("nothere.mdb"))));
  ASSERT_TRUE(catalog.GetTableProperty("ThumbMST", kPropLinkDatasource, source));
  EXPECT_SJIS_EQ(m_folder.Win("mainthumb.mdb"), source.AsText());

  ASSERT_TRUE(catalog.SetTableProperty("ThumbMST", kPropLinkDatasource,
                                       CDbValue::Text(moved.Win("mainthumb.mdb"))))
      << LastError(c);
  Exec(c,
       "INSERT INTO ThumbMST SELECT 5 AS ItemNo, 1 AS ThumbDateTime, 1 AS ThumbSizeX, 1 AS "
       "ThumbSizeY, NULL AS ThumbData");
  c.Close();

  // The new data source is kept in the main file.
  ASSERT_TRUE(Open(c, moved));
  EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM ThumbMST"), 1);
  catalog.SetActiveConnection(c);
  ASSERT_TRUE(catalog.GetTableProperty("ThumbMST", kPropLinkDatasource, source));
  EXPECT_SJIS_EQ(moved.Win("mainthumb.mdb"), source.AsText());
}

TEST_F(LinkTest, LinksCreatedAndRemovedThroughTheCatalog) {
  CAdoConnection c;
  ASSERT_TRUE(Open(c, m_folder));
  CAdoCatalog catalog;
  catalog.SetActiveConnection(c);
  CAdoTable link;
  link.Name = "ThumbMST";
  link.SetProperty(kPropCreateLink, CDbValue::Integer(1));
  link.SetProperty(kPropLinkDatasource, CDbValue::Text(m_folder.Win("mainthumb.mdb")));
  EXPECT_FALSE(catalog.AppendTable(link));  // the name is taken
  EXPECT_EQ(c.GetErrors().at(0).NativeError, 3010);

  // Another name than the remote table's reads through to it.
  link.Name = "Thumbs2";
  link.SetProperty(kPropRemoteTableName, CDbValue::Text("ThumbMST"));
  ASSERT_TRUE(catalog.AppendTable(link)) << LastError(c);
  Exec(c,
       "INSERT INTO ThumbMST SELECT 5 AS ItemNo, 1 AS ThumbDateTime, 1 AS ThumbSizeX, 1 AS "
       "ThumbSizeY, NULL AS ThumbData");
  EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM Thumbs2"), 1);
  ASSERT_TRUE(catalog.DeleteTable("Thumbs2"));
  CAdoRecordset rs;
  EXPECT_FALSE(rs.Open("SELECT * FROM Thumbs2", c));

  // A linked file with another password is not reached.
  dbtest::CreateDatabase(m_folder.Win("other.mdb"), {"CREATE TABLE X (A LONG)"}, "other");
  link.Name = "X";
  link.SetProperty(kPropLinkDatasource, CDbValue::Text(m_folder.Win("other.mdb")));
  link.SetProperty(kPropRemoteTableName, CDbValue::Text("X"));
  EXPECT_FALSE(catalog.AppendTable(link));
  EXPECT_EQ(c.GetErrors().at(0).NativeError, 3031);
}

TEST_F(LinkTest, FilesOpenInTheProcessAreKnown) {
  EXPECT_FALSE(IsDatabaseFileOpen(m_folder.Win("main.mdb").c_str()));
  {
    CAdoConnection c;
    ASSERT_TRUE(Open(c, m_folder));
    EXPECT_TRUE(IsDatabaseFileOpen(m_folder.Win("main.mdb").c_str()));
    EXPECT_TRUE(IsDatabaseFileOpen(m_folder.Win("mainthumb.mdb").c_str()));
    CAdoConnection second;
    ASSERT_TRUE(Open(second, m_folder));
    second.Close();
    EXPECT_TRUE(IsDatabaseFileOpen(m_folder.Win("mainthumb.mdb").c_str()));
  }
  EXPECT_FALSE(IsDatabaseFileOpen(m_folder.Win("main.mdb").c_str()));
  EXPECT_FALSE(IsDatabaseFileOpen(m_folder.Win("mainthumb.mdb").c_str()));
}

TEST_F(LinkTest, CompactionKeepsRowsCountersLinksAndPassword) {
  {
    CAdoConnection c;
    ASSERT_TRUE(Open(c, m_folder));
    for (int i = 0; i < 20; ++i) {
      Exec(c, "INSERT INTO ItemMST(FolderNo, Title) SELECT 1 AS FolderNo, 'doc' AS Title");
    }
    Exec(c, "DELETE FROM ItemMST WHERE ItemNo > 10");
  }
  auto before = dbtest::ReadFile(m_folder.Posix("main.mdb"));
  CAdoError error;
  ASSERT_TRUE(CompactDatabase(m_folder.Win("main.mdb").c_str(), m_folder.Win("compact.mdb").c_str(),
                              dbtest::kPassword, &error))
      << error.NativeError;
  EXPECT_EQ(dbtest::ReadFile(m_folder.Posix("main.mdb")), before);

  CAdoConnection c;
  EXPECT_FALSE(c.Open(m_folder.Win("compact.mdb").c_str(), adModeReadWrite, "wrong"));
  ASSERT_TRUE(c.Open(m_folder.Win("compact.mdb").c_str(), adModeReadWrite, dbtest::kPassword));
  EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM ItemMST"), 10);
  Exec(c, "INSERT INTO ItemMST(FolderNo, Title) SELECT 1 AS FolderNo, 'new' AS Title");
  EXPECT_EQ(Scalar(c, "SELECT ItemNo FROM ItemMST WHERE Title = 'new'"), 21);
  EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM ThumbMST"), 0);

  // The target must not exist; a wrong password compacts nothing.
  EXPECT_FALSE(CompactDatabase(m_folder.Win("main.mdb").c_str(),
                               m_folder.Win("compact.mdb").c_str(), dbtest::kPassword, &error));
  EXPECT_EQ(error.NativeError, 3204);
  EXPECT_FALSE(CompactDatabase(m_folder.Win("main.mdb").c_str(), m_folder.Win("c2.mdb").c_str(),
                               "wrong", &error));
  EXPECT_EQ(error.NativeError, 3031);
  EXPECT_FALSE(std::filesystem::exists(m_folder.Posix("c2.mdb")));
}

}  // namespace
