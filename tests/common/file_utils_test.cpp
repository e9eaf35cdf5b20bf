/*
 * Exercises the path, folder, shortcut, drive and error-text helpers, mostly through tables of
 * inputs and expected results that one loop walks. Tests on the FileUtils fixture build real files
 * under Q: and then ask the helpers about them, while the plain TEST cases work on strings or
 * values alone. Many inputs hold Japanese characters whose second byte equals a backslash, so a
 * bytewise search would cut them in the wrong place. Some tests change state shared by the whole
 * process, namely the standard folder paths and the time zone, and have to put it back before they
 * end.
 */
#include "common/file_utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common_test_env.h"
#include "platform/fs/fileapi.h"
#include "platform/sys/sysapi.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/without_file_rights.h"

namespace {

using common_test::CEnvVar;
using common_test::CommonTest;
using common_test::Exists;
using common_test::MakeFile;
using common_test::MakeFolder;
using common_test::Q;
using common_test::ReadWholeFile;
using common_test::ZPath;
using quillary::testing::DescribeCp932;

using FileUtils = CommonTest;

TEST_F(FileUtils, StatesOfFilesAndFolders) {
  MakeFile(Q("a.txt"));
  MakeFolder(Q("dir"));
  const struct {
    std::string path;
    // 0 means the path exists and is of the kind asked for, and -1 that it exists but is of the
    // other kind. 2 and 3 are the Windows codes for a missing last name and a missing parent, as
    // "missing" and "missing\x" show. CheckPathExists accepts both kinds, so its column has no -1.
    int file, folder, exists;
  } kCases[] = {
      {Q("a.txt"), 0, -1, 0},  {Q("dir"), -1, 0, 0},       {Q("dir\\"), -1, 0, 0},
      {Q("missing"), 2, 2, 2}, {Q("missing\\x"), 3, 3, 3}, {"", 2, 2, 2},
      {"\\", -1, 2, 2},  // the root, or nothing once the backslash is dropped
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.file, GetFileState(c.path)) << c.path;
    EXPECT_EQ(c.folder, GetFolderState(c.path)) << c.path;
    EXPECT_EQ(c.exists, CheckPathExists(c.path)) << c.path;
  }
  // Nothing was put into dir, so true says that the folder could be listed, not that it holds
  // files.
  EXPECT_TRUE(FolderHasEntries(Q("dir")));  // "." counts as an entry
  EXPECT_FALSE(FolderHasEntries(Q("missing")));
}

TEST(PathText, Transformations) {
  // "ソ" is 0x83 0x5C: its trail byte must not be taken for a backslash.
  EXPECT_SJIS_EQ("C:\\a\\b.pdf", ChangeFileExtension("C:\\a\\b.txt", ".pdf"));
  // The dot belongs to the folder name, so there is no extension to replace and ".txt" is
  // appended.
  EXPECT_SJIS_EQ("C:\\a.b\\c.txt", ChangeFileExtension("C:\\a.b\\c", ".txt"));
  // If the last byte of ソ were taken for a backslash, the dot would seem to lie in a folder name
  // and the result would be "x.ソ.txt".
  EXPECT_SJIS_EQ("C:\\x.txt", ChangeFileExtension("C:\\x.ソ", ".txt"));
  EXPECT_SJIS_EQ("C:\\ソ\\x.txt", ChangeFileExtension("C:\\ソ\\x", ".txt"));

  // The settings folder lies beside the database and is named after it, without the extension:
  // qx7.mdb gives _qx7setting. A bare file name has no folder to put it in and gives an empty
  // string.
  EXPECT_SJIS_EQ("C:\\d\\_qx7setting", GetSettingsFolderPath("C:\\d\\qx7.mdb"));
  EXPECT_SJIS_EQ("\\\\srv\\表\\_Local001setting",
                 GetSettingsFolderPath("\\\\srv\\表\\Local001.mdb"));
  EXPECT_SJIS_EQ("", GetSettingsFolderPath("qx7.mdb"));

  // The file name is dropped, then server, share and the remaining folders are joined with の.
  // Everything below the share stays one piece, so a\ソ further down keeps its backslash.
  EXPECT_SJIS_EQ("'srv' の docs の 2024", DescribeFolderPath("\\\\srv\\docs\\2024\\qx7.mdb"));
  EXPECT_SJIS_EQ("'srv' の docs", DescribeFolderPath("\\\\srv\\docs\\qx7.mdb"));
  EXPECT_SJIS_EQ("'srv' の 表 の a\\ソ", DescribeFolderPath("\\\\srv\\表\\a\\ソ\\qx7.mdb"));
}

// RebaseFolderPath is called with this local type for both the record and the old root.
struct TestFolderRecord {
  int FolderNo = 0;
  std::string Path;
};

TEST(PathText, RebasesFolderRecords) {
  const TestFolderRecord oldRoot{1, "A\\B"};
  const struct {
    const char* path;
    // 1 means the record was the old root itself, 2 that it lay below it, 0 that it was left
    // alone. For 2 just the front part changes: A\B\C with root A\B becomes N\R\C. Case is
    // ignored, but the match must start at the beginning and end at a whole name, so A\BC and
    // X\A\B stay as they are.
    int result;
    const char* after;
  } kCases[] = {
      {"a\\b", 1, "N\\R"},   {"A\\B\\C", 2, "N\\R\\C"}, {"a\\b\\表", 2, "N\\R\\表"},
      {"A\\BC", 0, "A\\BC"}, {"X\\A\\B", 0, "X\\A\\B"},
  };
  for (const auto& c : kCases) {
    TestFolderRecord record{7, c.path};
    EXPECT_EQ(c.result, RebaseFolderPath(record, oldRoot, std::string("N\\R"))) << c.path;
    EXPECT_SJIS_EQ(c.after, record.Path);
    // The record keeps its own number and does not take over the 1 of the old root.
    EXPECT_EQ(7, record.FolderNo);
  }
}

TEST_F(FileUtils, UniqueNamesSkipTakenOnes) {
  MakeFile(Q("b.txt"));
  MakeFile(Q("b2.txt"));
  MakeFolder(Q("old.dir"));
  MakeFile(Q("50%.txt"));
  MakeFile(Q("x.ソ"));
  EXPECT_SJIS_EQ(Q("b3.txt"), MakeUniqueFileName(Q("b.txt")));
  EXPECT_SJIS_EQ(Q("new2.txt"), MakeUniqueFileName(Q("new.txt")));  // never the path itself
  // The dot in old.dir is no extension, so the number goes to the very end.
  EXPECT_SJIS_EQ(Q("old.dir\\readme2"), MakeUniqueFileName(Q("old.dir\\readme")));
  // The percent sign must come through as plain text, which it would not if the name were used as
  // a format string.
  EXPECT_SJIS_EQ(Q("50%2.txt"), MakeUniqueFileName(Q("50%.txt")));
  EXPECT_SJIS_EQ(Q("x2.ソ"), MakeUniqueFileName(Q("x.ソ")));
}

TEST_F(FileUtils, ExpandsToStoredNames) {
  MakeFolder(Q("Docs"));
  MakeFolder(Q("Docs\\表Sub"));
  MakeFile(Q("Docs\\表Sub\\Report.TXT"));
  const struct {
    std::string in;
    // ExpandLongPathName returns true for failure, so this column is compared with its result
    // directly.
    bool failed;
    std::string out;
  } kCases[] = {
      {"q:\\docs\\表sub\\report.txt", false, "q:\\Docs\\表Sub\\Report.TXT"},
      {"Q:\\DOCS\\", false, "Q:\\Docs\\"},
      {"Q:\\", false, "Q:\\"},
      {"Q:\\docs\\\\report.txt", true, ""},  // two backslashes in a row
      {"Q:\\docs\\missing", true, ""},
      {"Q:docs", true, ""},
      {"docs\\x", true, ""},
      {"\\\\server", true, ""},
      {"\\\\server\\", true, ""},
      {"\\\\\\share\\x", true, ""},
      {"\\\\server\\share", false, "\\\\server\\share"},  // nothing to expand
  };
  for (const auto& c : kCases) {
    char buffer[MAX_PATH];
    std::strcpy(buffer, c.in.c_str());
    EXPECT_EQ(c.failed, ExpandLongPathName(buffer, sizeof(buffer))) << DescribeCp932(c.in);
    // After a failure the buffer must still hold the input, so the empty out values of the failing
    // rows are not compared. On success the drive letter keeps the case it was given in.
    EXPECT_SJIS_EQ(c.failed ? c.in : c.out, buffer);
  }
  // A result that does not fit leaves the buffer as it was.
  char small[12];
  std::strcpy(small, "q:\\docs\\");
  // The path has 8 characters and needs 9 bytes with its terminator, so a size of 8 is one short.
  // The folder exists, which leaves the size as the cause of the failure.
  EXPECT_TRUE(ExpandLongPathName(small, 8));
  EXPECT_STREQ("q:\\docs\\", small);
}

TEST_F(FileUtils, UncForms) {
  std::string unc;
  EXPECT_EQ(0, ConvertToUncPath("\\\\srv\\docs\\a", unc));
  EXPECT_SJIS_EQ("\\\\srv\\docs\\a", unc);
  // Q: is a local drive with no share behind it, which gives a Windows error code; a path with
  // neither drive nor server gives -1.
  EXPECT_EQ(static_cast<int>(ERROR_NOT_CONNECTED), ConvertToUncPath(Q("a"), unc));
  EXPECT_EQ(-1, ConvertToUncPath("docs\\a", unc));
}

TEST_F(FileUtils, SystemFolderRelations) {
  char windowsFolder[MAX_PATH];
  ASSERT_GT(GetWindowsDirectory(windowsFolder, MAX_PATH), 0u);
  const std::string w = windowsFolder;  // on Z:, below the test's folder
  const std::string windowsParent = w.substr(0, w.rfind('\\'));
  StandardFolderPaths& folders = StandardFolders();
  const StandardFolderPaths saved = folders;
  // Starting from empty paths makes the relations depend on just the two folders set below and the
  // Windows folder.
  folders = StandardFolderPaths{};
  folders.program = Q("Prog\\");
  // This folder is placed inside the Windows folder on purpose: w\Docs\mine would otherwise be 6,
  // and the exception turns it into 0.
  folders.myDocuments = w + "\\Docs\\";

  const struct {
    std::string path;
    // 1, 2 and 3 stand for the program folder itself, a folder above it and one below it; 4, 5 and
    // 6 say the same of the Windows folder, and 0 is neither. Case and a closing backslash do not
    // matter.
    int relation;
  } kCases[] = {
      {"q:\\prog", 1},         {Q("PROG\\"), 1}, {"Q:\\", 2},
      {Q("prog\\sub"), 3},     {Q("progs"), 0},  {w, 4},
      {windowsParent, 5},      {"Z:\\", 5},      {w + "\\system32", 6},
      {w + "\\Docs\\mine", 0},  // the user's own folders are always allowed
      {"\\\\srv\\share", 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.relation, GetSystemFolderRelation(c.path)) << DescribeCp932(c.path);
  }
  // The program folder is tested before the Windows folder.
  folders.program = "Z:\\opt\\quillary\\";
  EXPECT_EQ(2, GetSystemFolderRelation("Z:\\"));
  // StandardFolders() hands out shared state, so the saved copy goes back. The checks above are
  // EXPECTs, which let the test run on to this line when they fail.
  folders = saved;
}

// The numbered names are tested at their limits: qx5 and QX20 count, qx4 and qx21 do not. The
// thumb form begins later, at qx7thumb. "dll" without a dot is a name, not an extension.
TEST(FileNames, SystemAndManagementFiles) {
  const struct {
    const char* name;
    bool managed;
  } kCases[] = {
      {"kernel32.dll", true},  {"a.SYS", true},
      {"x.vxd", true},         {"y.386", true},
      {"z.Drv", true},         {"oem.pnf", true},
      {"qx7.mdb.bk", true},    {"a.BKBK", true},
      {"INFO.bk", true},       {"info.INI", true},
      {"thumbs.db", true},     {"qx7.ldb", true},
      {"info.mdb", true},      {"QZK.mdb", true},
      {"Desktop.MDB", true},   {"qx5.mdb", true},
      {"QX20.MDB", true},      {"qx4.mdb", false},
      {"qx21.mdb", false},     {"QX12THUMB.MDB", true},
      {"qx6thumb.mdb", false}, {"qx7thumb.mdb", true},
      {"report.mdb", false},   {"report.pdf", false},
      {"dll", false},          {"", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.managed, IsSystemOrManagementFile(c.name)) << c.name;
}

TEST(FileErrors, KnownTexts) {
  const struct {
    DWORD code;
    bool known;
    const char* text;
  } kCases[] = {
      {2, true, "ファイルが見つかりません。"},
      {5, true, "このメディアは書き込みが禁止されています。"},
      {19, true, "このメディアは書き込みが禁止されています。"},
      {112, true, "空き容量が不足しています。"},
      {32, false, "不明"},
  };
  for (const auto& c : kCases) {
    std::string text;
    // An unknown code returns false but still fills in a text, so a caller can show it either way.
    EXPECT_EQ(c.known, GetFileErrorText(c.code, text));
    EXPECT_SJIS_EQ(c.text, text);
  }
}

TEST_F(FileUtils, WritableFolderProbe) {
  MakeFile(Q("test_0.tmp"), "keep");
  EXPECT_TRUE(IsFolderWritable("Q:"));
  EXPECT_EQ("keep", ReadWholeFile(Q("test_0.tmp")));  // a taken probe name is skipped
  EXPECT_FALSE(Exists(Q("test_1.tmp")));
  EXPECT_FALSE(IsFolderWritable(Q("missing")));
  MakeFolder(Q("locked"));
  // Mode 0500 takes away the right to write, but root may write regardless of it, so the probe has
  // to run with those rights dropped.
  chmod(Px("locked").c_str(), 0500);
  {
    quillary::testing::CWithoutFileRights ordinaryUser;
    ASSERT_TRUE(ordinaryUser.Dropped());
    EXPECT_FALSE(IsFolderWritable(Q("locked")));
  }
  chmod(Px("locked").c_str(), 0700);
}

TEST_F(FileUtils, LastWriteTimeIsLocal) {
  // POSIX zone strings count westward, so JST-9 is nine hours ahead of UTC.
  CEnvVar tz("TZ", "JST-9");
  _tzset();
  MakeFile(Q("t.txt"));
  // 2024-01-02 03:04:05 UTC is 12:04:05 in Japan.
  SYSTEMTIME utc{2024, 1, 0, 2, 3, 4, 5, 0};
  FILETIME ft;
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &ft));
  HANDLE file =
      CreateFile(Q("t.txt").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &ft));
  CloseHandle(file);

  COleDateTime date;
  ASSERT_TRUE(GetFileLastWriteTime(Q("t.txt"), date));
  EXPECT_EQ(COleDateTime::valid, date.GetStatus());
  SYSTEMTIME local{2024, 1, 0, 2, 12, 4, 5, 0};
  // The unit is a day, so the tolerance is half a second.
  EXPECT_NEAR(COleDateTime(local).m_dt, date.m_dt, 1.0 / 86400 / 2);
  EXPECT_FALSE(GetFileLastWriteTime(Q("missing"), date));
  // The variable must be gone before _tzset runs, or the C runtime would keep Japanese time for
  // later tests.
  unsetenv("TZ");
  _tzset();
}

TEST(OleDate, DayNumbers) {
  EXPECT_DOUBLE_EQ(0.0, COleDateTime(SYSTEMTIME{1899, 12, 0, 30, 0, 0, 0, 0}).m_dt);
  EXPECT_DOUBLE_EQ(45292.5, COleDateTime(SYSTEMTIME{2024, 1, 0, 1, 12, 0, 0, 0}).m_dt);
  // The day part carries the sign while the fraction still counts forward from midnight: 6:00 on
  // day -1 is -1.25, not -0.75.
  EXPECT_DOUBLE_EQ(-1.25, COleDateTime(SYSTEMTIME{1899, 12, 0, 29, 6, 0, 0, 0}).m_dt);
  EXPECT_EQ(COleDateTime::invalid,
            COleDateTime(SYSTEMTIME{2023, 2, 0, 29, 0, 0, 0, 0}).GetStatus());
  EXPECT_EQ(COleDateTime::valid, COleDateTime(SYSTEMTIME{2024, 2, 0, 29, 0, 0, 0, 0}).GetStatus());
}

TEST_F(FileUtils, DriveFacts) {
  ULONGLONG free = 0;
  // The file does not exist; the drive in the path is enough.
  EXPECT_EQ(0, GetDiskFreeBytes(Q("some\\file.txt"), free));
  EXPECT_GT(free, 0u);
  EXPECT_EQ(-1, GetDiskFreeBytes("\\\\nosuchserver\\share\\x", free));
  char label[64];
  DWORD serial = 0;
  EXPECT_TRUE(GetVolumeLabelAndSerial("Q:\\", label, sizeof(label), serial));
  EXPECT_FALSE(GetVolumeLabelAndSerial("\\\\nosuchserver\\share\\", label, sizeof(label), serial));
}

TEST_F(FileUtils, Shortcuts) {
  MakeFile(Q("target.pdf"));
  EXPECT_EQ(S_OK, SetShortcutTarget(Q("doc.lnk"), Q("target.pdf")));  // made new
  EXPECT_SJIS_EQ(Q("target.pdf"), GetShortcutTargetPath(Q("doc.lnk")));
  EXPECT_EQ(S_OK, ResolveShortcut(Q("doc.LNK")));
  // S_FALSE marks a file that is no shortcut, as opposed to the negative codes for a shortcut that
  // fails.
  EXPECT_EQ(S_FALSE, ResolveShortcut(Q("target.pdf")));

  MakeFile(Q("other.pdf"));
  EXPECT_EQ(S_OK, SetShortcutTarget(Q("doc.lnk"), Q("other.pdf")));
  EXPECT_SJIS_EQ(Q("other.pdf"), GetShortcutTargetPath(Q("doc.lnk")));
  ASSERT_TRUE(DeleteFile(Q("other.pdf").c_str()));
  EXPECT_LT(ResolveShortcut(Q("doc.lnk")), 0);

  MakeFile(Q("broken.lnk"), "not a link");
  EXPECT_SJIS_EQ("", GetShortcutTargetPath(Q("broken.lnk")));
  EXPECT_LT(ResolveShortcut(Q("broken.lnk")), 0);
  EXPECT_LT(SetShortcutTarget(Q("broken.lnk"), Q("target.pdf")), 0);
  EXPECT_EQ("not a link", ReadWholeFile(Q("broken.lnk")));  // a damaged link is left alone
  EXPECT_LT(ResolveShortcut(Q("missing.lnk")), 0);
}

TEST_F(FileUtils, StandardFoldersFollowTheUsersFolders) {
  const StandardFolderPaths saved = StandardFolders();
  InitStandardFolders();
  const StandardFolderPaths& f = StandardFolders();
  std::string maker;
  ASSERT_TRUE(GetMakerDataFolder(maker));
  EXPECT_EQ(0, GetFolderState(maker));
  EXPECT_SJIS_EQ(maker + "\\Quillary7\\", f.data);
  EXPECT_EQ(0, GetFolderState(f.data));
  EXPECT_SJIS_EQ(f.data + "memo\\", f.memo);
  EXPECT_SJIS_EQ(f.data + "memo", GetExtendedDesktopFolder(1));
  EXPECT_SJIS_EQ("", GetExtendedDesktopFolder(2));  // this system has no Favorites
  EXPECT_SJIS_EQ("", GetExtendedDesktopFolder(3));
  EXPECT_SJIS_EQ("", f.favorites);
  for (const std::string* folder : {&f.program, &f.data, &f.myDocuments, &f.desktop}) {
    ASSERT_FALSE(folder->empty());
    EXPECT_EQ('\\', folder->back()) << *folder;
  }
  char module[MAX_PATH];
  ASSERT_GT(GetModuleFileName(nullptr, module, MAX_PATH), 0u);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(0, std::string(module).rfind(f.program, 0)) << module;
  StandardFolders() = saved;
}

}  // namespace
