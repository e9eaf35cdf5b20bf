// The templates the build makes from the schema description, as another
// program (the sqlite3 shell) sees them, and the password they carry.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/db/ado.h"
#include "store/db_password.h"
#include "tests/store/store_testing.h"
#include "tests/support/test_tools.h"

namespace {

// Column names of a table in order, as the sqlite3 shell lists them.
std::vector<std::string> ShellColumns(const std::string& file, const std::string& table) {
  // 2>&1 mixes the shell's error text into the output, so a failure turns up as an odd column name
  // in the comparison. The path and the table name stand in single quotes and must not contain
  // one.
  std::string command = "sqlite3 -list -noheader '" + file +
                        "' \"SELECT name FROM pragma_table_info('" + table + "')\" 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::vector<std::string> names;
  char line[256];
  // Each output line is one name; the loop below strips its line end.
  while (pipe && fgets(line, sizeof line, pipe)) {
    std::string name = line;
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    names.push_back(name);
  }
  if (pipe) pclose(pipe);
  return names;
}

using Columns = std::vector<std::string>;

// The whole lists are compared, so an extra, missing or moved column fails, not just a renamed
// one.
TEST(Templates, TablesListTheirColumnsInTheSpecifiedOrder) {
  QUILLARY_SKIP_WITHOUT_TOOL("sqlite3", "sqlite3");
  const struct {
    const char* file;
    const char* table;
    Columns columns;
  } cases[] = {
      {"qx7.mdb",
       "FolderMST",
       {"FolderNo", "MediaID", "Path", "Label", "ReadOnly", "Desktop", "ExtFlag"}},
      {"qx7.mdb",
       "ItemMST",
       {"ItemNo", "FolderNo", "MotherItemNo", "ItemType", "PageNo", "Title", "Ext", "ItemDateTime",
        "AccessDateTime", "Creator", "Comment", "ExtFlag"}},
      {"qx7.mdb", "TextMST", {"ItemNo", "TextDateTime", "TextData"}},
      {"qx7.mdb", "AnnMST", {"ItemNo", "AnnFlag", "AnnData"}},
      {"qx7.mdb", "ThumbPos", {"ItemNo", "ThumbIndex", "ThumbPosX", "ThumbPosY"}},
      {"qx7.mdb", "ItemLock", {"ItemNo", "UserID", "LockDate"}},
      {"qx7.mdb", "FolderLock", {"FolderNo", "UserID", "LockDate"}},
      {"qx7.mdb", "Connection", {"ID", "UserName", "ConnectedDate"}},
      {"qx7thumb.mdb",
       "ThumbMST",
       {"ItemNo", "ThumbDateTime", "ThumbSizeX", "ThumbSizeY", "ThumbData"}},
      {"qx7local.mdb",
       "ThumbMST",
       {"ItemNo", "ThumbDateTime", "ThumbSizeX", "ThumbSizeY", "ThumbData"}},
      {"qx7local.mdb", "ThumbPos", {"ItemNo", "ThumbIndex", "ThumbPosX", "ThumbPosY"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShellColumns(storetest::TemplateFile(c.file), c.table), c.columns)
        << c.file << " " << c.table;
  }
  // The main template has no thumbnail table of its own: the first open links it.
  EXPECT_TRUE(ShellColumns(storetest::TemplateFile("qx7.mdb"), "ThumbMST").empty());
}

// The setting is shared by the process, so the order of steps matters: deleted, it reads as the
// default; changed, as the new value; and it is deleted again because the templates are opened
// with the default password.
TEST(Templates, CarryThePasswordOfTheSetting) {
  // First start: the setting is written with its default.
  storetest::DeletePasswordSetting();
  EXPECT_EQ(GetDesktopDbPassword(), DefaultDesktopDbPassword());
  storetest::SetPasswordSetting("changed");
  EXPECT_EQ(GetDesktopDbPassword(), "changed");
  storetest::DeletePasswordSetting();
  const std::string password = GetDesktopDbPassword();

  for (const char* name : {"qx7.mdb", "qx7thumb.mdb", "qx7local.mdb"}) {
    std::string path = storetest::WinPath(storetest::TemplateFile(name));
    CAdoConnection c;
    EXPECT_TRUE(c.Open(path.c_str(), adModeRead, password.c_str())) << name;
    // The same connection object is opened again below, so it has to be closed first.
    c.Close();
    // The refusal shows that the password is really checked; without it the first open would prove
    // little.
    EXPECT_FALSE(c.Open(path.c_str(), adModeRead, "other")) << name;
  }
}

}  // namespace
