// Moving to the freedesktop trash, with a trash of the test's own: HOME and
// XDG_DATA_HOME point into a temporary folder before anything reads them,
// so the real user's trash is never touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fs_test_util.h"
#include "platform/fs/fileapi.h"

namespace {

using quillary::testing::CTempDir;
using quillary::testing::PosixExists;
using quillary::testing::ReadPosixFile;
using quillary::testing::WritePosixFile;

CTempDir& Root() {
  static CTempDir root;
  return root;
}

// Runs before main, ahead of any use of GLib's cached user folders.
const bool g_isolated = [] {
  mkdir(Root().Px("home").c_str(), 0700);
  mkdir(Root().Px("data").c_str(), 0700);
  setenv("HOME", Root().Px("home").c_str(), 1);
  setenv("XDG_DATA_HOME", Root().Px("data").c_str(), 1);
  return true;
}();

TEST(Trash, FilesAndFoldersGoToTheTrash) {
  ASSERT_TRUE(g_isolated);
  CTempDir& root = Root();
  // Beside the test's home folder, so the home trash is the one used.
  mkdir(root.Px("home/docs").c_str(), 0700);
  mkdir(root.Px("home/docs/folder").c_str(), 0700);
  WritePosixFile(root.Px("home/docs/old.pdf"), "pdf");
  WritePosixFile(root.Px("home/docs/folder/in.txt"), "in");
  std::string from =
      root.Win("home\\docs\\old.pdf") + '\0' + root.Win("home\\docs\\folder") + '\0' + '\0';
  SHFILEOPSTRUCT op;
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_ALLOWUNDO | FOF_SILENT | FOF_NOCONFIRMATION;
  ASSERT_EQ(SHFileOperation(&op), 0);
  EXPECT_FALSE(op.fAnyOperationsAborted);

  EXPECT_FALSE(PosixExists(root.Px("home/docs/old.pdf")));
  EXPECT_FALSE(PosixExists(root.Px("home/docs/folder")));
  EXPECT_EQ(ReadPosixFile(root.Px("data/Trash/files/old.pdf")), "pdf");
  EXPECT_EQ(ReadPosixFile(root.Px("data/Trash/files/folder/in.txt")), "in");
  std::string info = ReadPosixFile(root.Px("data/Trash/info/old.pdf.trashinfo"));
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
  EXPECT_NE(info.find("Path="), std::string::npos) << info;
}

}  // namespace
