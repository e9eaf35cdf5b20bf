/*
 * Builds database files through the same connection and catalog classes the tests exercise, and
 * turns failures into test failures that show the SQL and the error. CreateDatabase makes one file
 * and sends its statements through Exec; CreateDesktop calls it twice and then links the thumbnail
 * table into the main file. A failed ASSERT here leaves only the helper, so the calling test runs
 * on.
 */
#include "tests/platform/db/db_testing.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/text/cp932.h"

namespace dbtest {


void CreateDatabase(const std::string& winPath, const std::vector<std::string>& statements,
                    const char* password) {
  CAdoError error;
  ASSERT_TRUE(CAdoCatalog::Create(winPath.c_str(), password, &error))
      << platform::text::ToUtf8Lossy(error.Description);
  CAdoConnection c;
  ASSERT_TRUE(c.Open(winPath.c_str(), adModeReadWrite, password)) << LastError(c);
  // Exec fails softly, so a bad statement is reported and the later ones still run.
  for (const std::string& sql : statements) Exec(c, sql);
}

void CreateDesktop(const TempFolder& folder) {
  // The thumbnail file comes first, because the link appended at the end names it as its data
  // source.
  CreateDatabase(folder.Win("mainthumb.mdb"),
                 {"CREATE TABLE ThumbMST (ItemNo LONG, ThumbDateTime DATETIME, ThumbSizeX LONG, "
                  "ThumbSizeY LONG, ThumbData LONGBINARY)"});
  CreateDatabase(
      folder.Win("main.mdb"),
      {"CREATE TABLE FolderMST (FolderNo COUNTER, MediaID LONG, Path TEXT(255), "
       "Label TEXT(255), ReadOnly YESNO, Desktop YESNO, ExtFlag LONG)",
       "CREATE TABLE ItemMST (ItemNo COUNTER, FolderNo LONG, MotherItemNo LONG, ItemType LONG, "
       "PageNo LONG, Title TEXT(250), Ext TEXT(250), ItemDateTime DATETIME, "
       "AccessDateTime DATETIME, Creator TEXT(50), Comment TEXT(250), ExtFlag LONG)",
       "CREATE TABLE TextMST (ItemNo LONG, TextDateTime DATETIME, TextData LONGBINARY)",
       "CREATE TABLE AnnMST (ItemNo LONG, Reserved LONG DEFAULT 0, AnnData LONGBINARY)",
       "CREATE TABLE ThumbPos (ItemNo LONG, ThumbIndex LONG, ThumbPosX LONG, ThumbPosY LONG)",
       "CREATE TABLE ItemLock (ItemNo LONG CONSTRAINT PrimaryKey PRIMARY KEY, UserID LONG, "
       "LockDate DATETIME)",
       "CREATE TABLE FolderLock (FolderNo LONG CONSTRAINT PrimaryKey PRIMARY KEY, UserID LONG, "
       "LockDate DATETIME)",
       "CREATE TABLE [Connection] (ID COUNTER, UserName TEXT(255), ConnectedDate DATETIME)"});
  CAdoConnection c;
  ASSERT_TRUE(c.Open(folder.Win("main.mdb").c_str(), adModeReadWrite, kPassword));
  CAdoCatalog catalog;
  catalog.SetActiveConnection(c);
  CAdoTable link;
  link.Name = "ThumbMST";
  link.SetProperty(kPropCreateLink, CDbValue::Integer(1));
  link.SetProperty(kPropLinkDatasource, CDbValue::Text(folder.Win("mainthumb.mdb")));
  link.SetProperty(kPropRemoteTableName, CDbValue::Text("ThumbMST"));
  // The link needs the password of the thumbnail file, which is kPassword because CreateDatabase
  // was called above without one.
  link.SetProperty(kPropLinkProviderString,
                   CDbValue::Text(std::string("MS Access;Pwd=") + kPassword));
  ASSERT_TRUE(catalog.AppendTable(link)) << LastError(c);
}

void Exec(CAdoConnection& c, const std::string& sql) {
  EXPECT_TRUE(c.Execute(sql.c_str())) << sql << "\n" << LastError(c);
}

long long Scalar(CAdoConnection& c, const std::string& sql) {
  CAdoRecordset rs;
  EXPECT_TRUE(rs.Open(sql.c_str(), c, adOpenForwardOnly, adLockReadOnly, adCmdText))
      << sql << "\n"
      << LastError(c);
  // EXPECT_TRUE does not return, so a failed open also gets here. The odd number keeps a missing
  // row from passing for a real count or a 0.
  if (!rs.IsOpen() || rs.IsEOF()) return -999999;
  return rs.GetField(0L).AsInt64();
}

std::string LastError(const CAdoConnection& c) {
  if (c.GetErrors().empty()) return "(no error)";
  const CAdoError& e = c.GetErrors().front();
  return std::to_string(e.Number) + " " + platform::text::ToUtf8Lossy(e.Description);
}

}  // namespace dbtest
