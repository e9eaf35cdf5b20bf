/*
 * Runs the deleting, renaming, copying, moving and recycling functions on real temporary files and
 * checks both their return codes and what is left on disk. The shared fixture gives each test a
 * fresh drive Q:, and CrossDrive adds a drive R: for moves between drives. Progress is observed in
 * two ways: a plain callback writes to a global log, which a test resets before it copies, and a
 * fake dialog counts the questions it is asked. Either can cancel part way, after which the tests
 * look for an intact source and no partial target.
 */
#include "common/file_transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/file_utils.h"
#include "common_test_env.h"
#include "platform/fs/drives.h"
#include "platform/fs/fileapi.h"
#include "tests/support/cp932_testing.h"

namespace {

using common_test::CommonTest;
using common_test::Exists;
using common_test::MakeFile;
using common_test::MakeFolder;
using common_test::Q;
using common_test::ReadWholeFile;
using common_test::ZPath;

using FileTransfer = CommonTest;

// A file of `size` bytes whose every byte tells its position.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  // i * 7 alone repeats every 256 bytes and would make all 65536-byte blocks alike; i / 251 shifts
  // the pattern. Byte 0 is 0, but byte 65536 is 5 (65536 / 251 = 261, less 256), so a repeated or
  // swapped block shows up in a comparison.
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

bool IsReadOnly(const std::string& path) {
  DWORD a = GetFileAttributes(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing file would count
  // as read-only.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0;
}

TEST_F(FileTransfer, DeleteRenameAndReadOnly) {
  MakeFile(Q("ro.txt"));
  MakeFolder(Q("dir"));
  EXPECT_EQ(0, SetFileReadOnly(Q("ro.txt"), true));
  EXPECT_TRUE(IsReadOnly(Q("ro.txt")));
  EXPECT_EQ(0, SetFileReadOnly(Q("ro.txt"), true));  // nothing to change
  // Folders are refused just like missing names; the function works on files.
  EXPECT_EQ(-1, SetFileReadOnly(Q("dir"), true));
  EXPECT_EQ(-1, SetFileReadOnly(Q("missing"), false));

  EXPECT_EQ(0, DeleteFileForced(Q("ro.txt")));  // read-only is no obstacle
  EXPECT_FALSE(Exists(Q("ro.txt")));
  EXPECT_EQ(-1, DeleteFileForced(Q("ro.txt")));
  EXPECT_EQ(-1, DeleteFileForced(Q("dir")));
  EXPECT_TRUE(Exists(Q("dir")));

  MakeFile(Q("a.txt"), "a");
  MakeFile(Q("b.txt"), "b");
  // The source is made read-only so that the failed rename below can also be checked for leaving
  // that attribute in place.
  SetFileReadOnly(Q("a.txt"), true);
  EXPECT_EQ(-1, RenameFile(Q("a.txt"), Q("b.txt")));  // onto an existing file
  EXPECT_EQ("a", ReadWholeFile(Q("a.txt")));
  EXPECT_EQ("b", ReadWholeFile(Q("b.txt")));
  EXPECT_TRUE(IsReadOnly(Q("a.txt")));
  // The same read-only file moves once the target name is free, here into a subfolder.
  EXPECT_EQ(0, RenameFile(Q("a.txt"), Q("dir\\c.txt")));
  EXPECT_EQ("a", ReadWholeFile(Q("dir\\c.txt")));
  EXPECT_EQ(-1, RenameFile("", Q("x.txt")));
  EXPECT_EQ(-1, RenameFile(Q("missing"), Q("x.txt")));
  EXPECT_EQ(-1, RenameFile(Q("dir"), Q("x")));
}

TEST_F(FileTransfer, ClearFolderTreeKeepsTheFolder) {
  MakeFolder(Q("work"));
  MakeFolder(Q("work\\sub"));
  MakeFolder(Q("work\\sub\\deeper"));
  MakeFile(Q("work\\a.txt"));
  MakeFile(Q("work\\sub\\ro.txt"));
  SetFileReadOnly(Q("work\\sub\\ro.txt"), true);
  MakeFile(Q("work\\sub\\deeper\\b.txt"));
  // A process whose current folder lies inside is moved out of it first.
  ASSERT_TRUE(SetCurrentDirectory(Q("work\\sub").c_str()));

  EXPECT_TRUE(ClearFolderTree(Q("work")));
  EXPECT_EQ(0, GetFolderState(Q("work")));
  EXPECT_FALSE(Exists(Q("work\\a.txt")));
  EXPECT_FALSE(Exists(Q("work\\sub")));
  char current[MAX_PATH];
  ASSERT_GT(GetCurrentDirectory(MAX_PATH, current), 0u);
  // The process stood in work\sub, which is gone now; it has to end up in the folder that was
  // kept.
  EXPECT_SJIS_EQ(Q("work"), current);
  // Leaves drive Q: before the teardown unmaps it and deletes the folder behind it.
  ASSERT_TRUE(SetCurrentDirectory("Z:\\"));

  EXPECT_FALSE(ClearFolderTree(""));
  EXPECT_FALSE(ClearFolderTree(Q("missing")));
}

TEST_F(FileTransfer, FolderLinksAreNeitherEmptiedNorFollowedInALoop) {
  MakeFolder(Q("outside"));
  MakeFile(Q("outside\\precious.txt"), "keep me");
  MakeFolder(Q("work"));
  MakeFolder(Q("work\\sub"));
  ASSERT_EQ(0, symlink(Px("outside").c_str(), Px("work/sub/link").c_str()));
  // The link text is resolved from the link's own folder, work/sub, so "up" leads back to work.
  ASSERT_EQ(0, symlink("..", Px("work/sub/up").c_str()));  // a loop

  // Links count as entries but are not entered. Going through "link" would reach
  // sub\link\precious.txt, 21 characters instead of 8, and going through "up" would never end.
  EXPECT_EQ(3 + 1 + 4, GetMaxRelativePathLength(Q("work")));  // "sub\\link"
  EXPECT_TRUE(ClearFolderTree(Q("work")));
  EXPECT_FALSE(Exists(Q("work\\sub")));
  // Clearing removes the link itself and must leave the contents of the folder it points to.
  EXPECT_EQ("keep me", ReadWholeFile(Q("outside\\precious.txt")));
}

TEST_F(FileTransfer, CloneFolderTree) {
  MakeFolder(Q("A"));
  MakeFolder(Q("A\\B"));
  MakeFile(Q("A\\ro.txt"), "ro");
  SetFileReadOnly(Q("A\\ro.txt"), true);
  MakeFile(Q("A\\B\\in.txt"), "in");
  MakeFolder(Q("AB"));
  MakeFile(Q("AB\\x.txt"), "x");

  // The first argument is the source. Copying A into its own subfolder would meet its own output,
  // so it is refused before anything is written.
  EXPECT_FALSE(CloneFolderTree(Q("A"), Q("A\\B")));  // the target lies inside
  EXPECT_FALSE(Exists(Q("A\\B\\ro.txt")));
  // Windows paths ignore case, so this asks to copy a folder onto itself.
  EXPECT_FALSE(CloneFolderTree(Q("a"), Q("A")));

  EXPECT_TRUE(CloneFolderTree(Q("AB"), Q("A")));  // a sibling whose name starts alike
  // The contents of the source land directly in the target; no folder AB appears below A.
  EXPECT_EQ("x", ReadWholeFile(Q("A\\x.txt")));

  MakeFolder(Q("copy"));
  EXPECT_TRUE(CloneFolderTree(Q("A"), Q("copy")));
  EXPECT_EQ("ro", ReadWholeFile(Q("copy\\ro.txt")));
  // The copy of a read-only file is writable.
  EXPECT_FALSE(IsReadOnly(Q("copy\\ro.txt")));
  EXPECT_EQ("in", ReadWholeFile(Q("copy\\B\\in.txt")));
  EXPECT_FALSE(CloneFolderTree(Q("A"), Q("copy")));  // never replaces a file
  EXPECT_FALSE(CloneFolderTree(Q("missing"), Q("copy")));
}

TEST_F(FileTransfer, LongestRelativePath) {
  MakeFolder(Q("t"));
  EXPECT_EQ(0, GetMaxRelativePathLength(Q("t")));
  MakeFolder(Q("t\\abc"));
  MakeFile(Q("t\\abc\\12345678.txt"));
  MakeFile(Q("t\\short"));
  // The longest entry is abc\12345678.txt: 3 for the folder, 1 for the separator and 12 for the
  // file name, 16 in all. The name "short" has only 5.
  EXPECT_EQ(3 + 1 + 12, GetMaxRelativePathLength(Q("t")));
  // A trailing backslash on the folder must not change the count.
  EXPECT_EQ(3 + 1 + 12, GetMaxRelativePathLength(Q("t\\")));
  EXPECT_EQ(2, GetMaxRelativePathLength(Q("missing")));
}

// Records the callback's calls and cancels before block `cancelAt`.
struct CallbackLog {
  // One entry per call, holding phase, bytes done and total bytes in that order.
  std::vector<std::vector<int>> calls;
  // The default can never be exceeded by the number of calls, so a fresh log does not cancel.
  size_t cancelAt = SIZE_MAX;
};
// The callback has no parameter for a context, so its log is global. Assign a new CallbackLog
// before each copy, or calls and cancelAt from an earlier test remain.
CallbackLog g_log;

int LoggingCallback(int phase, int done, int total) {
  g_log.calls.push_back({phase, done, total});
  // The call is logged before the comparison: with cancelAt 2 the first two calls return 0 and the
  // third returns -7.
  return g_log.calls.size() > g_log.cancelAt ? -7 : 0;
}

TEST_F(FileTransfer, BlockCopyReportsEachBlockAndKeepsTimes) {
  // Three full blocks and a rest of 10 bytes, 196618 in all, so the copy takes four blocks and the
  // last is a short one.
  const std::string data = Pattern(3 * 65536 + 10);
  MakeFile(Q("src.bin"), data);
  FILETIME old{};
  {
    // The third field is the day of the week, which the conversion ignores; the date is 6 May
    // 2020, 07:08:09.
    SYSTEMTIME st{2020, 5, 0, 6, 7, 8, 9, 0};
    SystemTimeToFileTime(&st, &old);
    HANDLE h =
        CreateFile(Q("src.bin").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The null pointer leaves the creation time alone; access and write time are set to the old
    // date.
    SetFileTime(h, nullptr, &old, &old);
    CloseHandle(h);
  }
  g_log = CallbackLog{};
  EXPECT_EQ(0, CloneFileWithProgress(Q("src.bin"), Q("dst.bin"), true, LoggingCallback));
  // Compared inside EXPECT_TRUE so that a failure does not print both files' binary contents.
  EXPECT_TRUE(ReadWholeFile(Q("dst.bin")) == data);
  const int total = static_cast<int>(data.size());
  // Each call comes before its block and gives the bytes already copied, so the last one reports
  // 196608 and the full 196618 is never reported.
  EXPECT_EQ((std::vector<std::vector<int>>{
                {1, 0, total}, {1, 65536, total}, {1, 131072, total}, {1, 196608, total}}),
            g_log.calls);
  WIN32_FILE_ATTRIBUTE_DATA copied;
  ASSERT_TRUE(GetFileAttributesEx(Q("dst.bin").c_str(), GetFileExInfoStandard, &copied));
  EXPECT_EQ(0, CompareFileTime(&old, &copied.ftLastWriteTime));

  MakeFile(Q("empty"), "");
  g_log = CallbackLog{};
  EXPECT_EQ(0, CloneFileWithProgress(Q("empty"), Q("empty2"), false, LoggingCallback));
  EXPECT_TRUE(g_log.calls.empty());  // no block, no call
  EXPECT_TRUE(Exists(Q("empty2")));
}

TEST_F(FileTransfer, CancelledCopyLeavesNoTarget) {
  MakeFile(Q("src.bin"), Pattern(5 * 65536));
  MakeFile(Q("old.bin"), "replaced");
  g_log = CallbackLog{};
  g_log.cancelAt = 2;
  // The callback's own non-zero answer is handed back unchanged as the result.
  EXPECT_EQ(-7, CloneFileWithProgress(Q("src.bin"), Q("dst.bin"), false, LoggingCallback));
  // Two blocks were copied before the third call cancelled, so a partial target had been started
  // and must be gone afterwards.
  EXPECT_EQ(3u, g_log.calls.size());
  EXPECT_FALSE(Exists(Q("dst.bin")));
  EXPECT_EQ(5u * 65536, ReadWholeFile(Q("src.bin")).size());
}

// A progress dialog that asks to cancel at its n-th question.
class CFakeProgress : public IFileOpProgress {
 public:
  explicit CFakeProgress(int cancelAt) : m_cancelAt(cancelAt) {}
  // The count goes up before the comparison, so the first question is number 1 and a cancelAt of 0
  // never cancels. Only the n-th question answers 1; later ones answer 0 again.
  int IsCancelled() override { return ++m_questions == m_cancelAt ? 1 : 0; }
  void SetFileText(const std::string& fileLine, const std::string& counterLine) override {
    m_fileLine = fileLine;
    m_counterLine = counterLine;
  }
  int m_questions = 0;
  // Starting from "unset" lets a test tell a line set to empty text from one that was never set.
  std::string m_fileLine = "unset", m_counterLine = "unset";

 private:
  int m_cancelAt;
};

TEST_F(FileTransfer, DocumentMoveOnOneDriveTakesItsTextAlong) {
  MakeFolder(Q("from"));
  MakeFolder(Q("to"));
  MakeFile(Q("from\\doc.pdf"), "pdf");
  MakeFile(Q("from\\doc.pdf.txt"), "text");
  CFakeProgress progress(0);
  // The folders may be given with or without a trailing backslash. The last argument chooses
  // between a move (false) and a copy (true).
  EXPECT_EQ(0, MoveDocumentFile(&progress, Q("from"), Q("to\\"), "doc.pdf", false));
  EXPECT_EQ("pdf", ReadWholeFile(Q("to\\doc.pdf")));
  EXPECT_FALSE(Exists(Q("from\\doc.pdf")));
  // The companion text file is found by adding ".txt" to the full document name, and it leaves the
  // source folder together with the document.
  EXPECT_FALSE(Exists(Q("from\\doc.pdf.txt")));

  // A rename that fails (the target exists) leaves both files.
  MakeFile(Q("from\\doc.pdf"), "new");
  MakeFile(Q("from\\doc.pdf.txt"), "text");
  EXPECT_EQ(1, MoveDocumentFile(nullptr, Q("from"), Q("to"), "doc.pdf", false));
  EXPECT_EQ("new", ReadWholeFile(Q("from\\doc.pdf")));
  EXPECT_TRUE(Exists(Q("from\\doc.pdf.txt")));
  EXPECT_EQ("pdf", ReadWholeFile(Q("to\\doc.pdf")));

  // A copy replaces the target and keeps the source.
  EXPECT_EQ(0, MoveDocumentFile(nullptr, Q("from"), Q("to"), "doc.pdf", true));
  EXPECT_EQ("new", ReadWholeFile(Q("to\\doc.pdf")));
  EXPECT_TRUE(Exists(Q("from\\doc.pdf")));
}

// Drive R: for the other drive of a move; on another file system when the
// machine has a second one (/dev/shm), else on the same one.
class CrossDrive : public CommonTest {
 protected:
  void SetUp() override {
    CommonTest::SetUp();
    std::string base = "/dev/shm";
    struct stat a {
    }, b{};
    // Different device numbers mean different file systems. Both stat calls must succeed before
    // the numbers are compared, and the folder must be writable for the test's own directory to be
    // made there.
    m_otherFileSystem = stat(base.c_str(), &a) == 0 && stat(Root().c_str(), &b) == 0 &&
                        a.st_dev != b.st_dev && access(base.c_str(), W_OK) == 0;
    // Without a second file system R: becomes a folder inside the test's own root, so the tests
    // still have two drive letters to work with.
    if (!m_otherFileSystem) base = Root();
    m_other = base + "/quillary-common-r-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(m_other.data()));
    ASSERT_TRUE(platform::fs::SetDriveRoot('R', m_other));
  }
  void TearDown() override {
    // R: is released and its folder deleted before the base teardown, because in the fallback case
    // that folder lies inside the root the base removes.
    platform::fs::SetDriveRoot('R', "");
    std::error_code ec;
    std::filesystem::remove_all(m_other, ec);
    CommonTest::TearDown();
  }
  bool m_otherFileSystem = false;
  std::string m_other;
};

TEST_F(CrossDrive, MoveCopiesThenDeletes) {
  const std::string data = Pattern(200000);
  MakeFile(Q("doc.pdf"), data);
  MakeFile(Q("doc.pdf.txt"), "text");
  CFakeProgress progress(0);
  EXPECT_EQ(0, MoveDocumentFile(&progress, "Q:\\", "R:\\", "doc.pdf", false));
  EXPECT_TRUE(ReadWholeFile("R:\\doc.pdf") == data);
  EXPECT_FALSE(Exists(Q("doc.pdf")));
  EXPECT_FALSE(Exists(Q("doc.pdf.txt")));
  // 200000 bytes are three blocks of 65536 and a rest of 3392, so the dialog is asked four times.
  EXPECT_EQ(4, progress.m_questions);  // once per block
  // Skipping comes last, so the checks above have already run and a failure among them still
  // counts.
  if (!m_otherFileSystem) GTEST_SKIP() << "one file system only: the move stayed on it";
}

TEST_F(CrossDrive, CancelledMoveLeavesTheSourceAndNoTarget) {
  const std::string data = Pattern(300000);
  MakeFile(Q("doc.pdf"), data);
  MakeFile(Q("doc.pdf.txt"), "text");
  // 300000 bytes need five blocks; cancelling at the third question stops the copy after two of
  // them, with a partial file on R: to clean up.
  CFakeProgress progress(3);
  // A bare drive name without a backslash is accepted as the folder too.
  EXPECT_EQ(-1, MoveDocumentFile(&progress, "Q:", "R:", "doc.pdf", false));
  EXPECT_TRUE(ReadWholeFile(Q("doc.pdf")) == data);
  EXPECT_TRUE(Exists(Q("doc.pdf.txt")));
  EXPECT_FALSE(Exists("R:\\doc.pdf"));
  EXPECT_SJIS_EQ("キャンセル処理中...", progress.m_fileLine);
  // The counter line started as "unset", so an empty one proves that the cancel message was set
  // along with it.
  EXPECT_SJIS_EQ("", progress.m_counterLine);
  // The dialog is only used for the one move.
  EXPECT_EQ(0, StandardCopyProgress(1, 0, 1));
}

TEST_F(FileTransfer, MoveFolderTree) {
  MakeFolder(Q("src"));
  MakeFolder(Q("src\\tree"));
  MakeFolder(Q("src\\tree\\sub"));
  MakeFile(Q("src\\tree\\a.txt"), "a");
  MakeFile(Q("src\\tree\\sub\\b.txt"), "b");
  MakeFolder(Q("dst"));
  MakeFolder(Q("copy"));

  EXPECT_EQ(0, MoveFolderTree(Q("src"), Q("copy\\"), "tree", true));
  EXPECT_EQ("b", ReadWholeFile(Q("copy\\tree\\sub\\b.txt")));
  EXPECT_TRUE(Exists(Q("src\\tree\\sub\\b.txt")));

  EXPECT_EQ(0, MoveFolderTree(Q("src\\"), Q("dst"), "tree", false));
  EXPECT_EQ("a", ReadWholeFile(Q("dst\\tree\\a.txt")));
  EXPECT_EQ("b", ReadWholeFile(Q("dst\\tree\\sub\\b.txt")));
  EXPECT_FALSE(Exists(Q("src\\tree")));

  // The source tree is gone by now as well, yet the answer is 1 and not 2: the existing target is
  // noticed first.
  EXPECT_EQ(1, MoveFolderTree(Q("src"), Q("dst"), "tree", false));  // it exists there now
  MakeFolder(Q("other"));
  // With a free target the missing source gives its own code.
  EXPECT_EQ(2, MoveFolderTree(Q("src"), Q("other"), "tree", false));  // no source left
}

TEST_F(FileTransfer, MoveFolderTreeRefusesOverlongPathsFirst) {
  MakeFolder(Q("s"));
  MakeFolder(Q("s\\t"));
  MakeFile(Q("s\\t\\a.txt"), "a");
  MakeFolder(Q("d"));
  // "Q:\s\t\" is 7 characters: a name of 253 makes 260, of 254 makes 261.
  const std::string fits(253, 'n');
  MakeFile(Q("s\\t\\" + fits), "f");
  EXPECT_EQ(0, MoveFolderTree(Q("s"), Q("d"), "t", true));
  EXPECT_TRUE(Exists(Q("d\\t\\" + fits)));

  const std::string tooLong(254, 'n');
  MakeFile(Q("s\\t\\" + tooLong), "x");
  // A new target folder is needed because d\t exists by now and would give the answer for an
  // existing target instead.
  MakeFolder(Q("e"));
  // The lengths are checked before any file is touched, so even a.txt, whose own path is short,
  // stays where it was.
  EXPECT_EQ(3, MoveFolderTree(Q("s"), Q("e"), "t", false));
  EXPECT_TRUE(Exists(Q("s\\t\\a.txt")));
  EXPECT_FALSE(Exists(Q("e\\t\\a.txt")));  // nothing was moved
}

TEST_F(FileTransfer, MoveOneFile) {
  MakeFolder(Q("a"));
  MakeFolder(Q("b"));
  MakeFile(Q("a\\f.txt"), "f");
  MakeFile(Q("b\\f.txt"), "old");
  EXPECT_EQ(0, MoveOneFile(Q("a"), Q("b"), "f.txt", true));
  EXPECT_EQ("f", ReadWholeFile(Q("b\\f.txt")));
  EXPECT_TRUE(Exists(Q("a\\f.txt")));
  // The target exists from the copy above and is replaced, whereas MoveDocumentFile within one
  // drive refuses an existing target.
  EXPECT_EQ(0, MoveOneFile(Q("a"), Q("b"), "f.txt", false));
  EXPECT_FALSE(Exists(Q("a\\f.txt")));
}

TEST_F(FileTransfer, RecycleBin) {
  MakeFile(Q("old.pdf"), "pdf");
  MakeFile(Q("keep.pdf"), "keep");
  // Without a display no key is held: the file goes to the recycle bin.
  EXPECT_FALSE(RecycleFiles({Q("old.pdf"), Q("missing.pdf")}));
  EXPECT_FALSE(Exists(Q("old.pdf")));
  EXPECT_TRUE(Exists(Q("keep.pdf")));
  // The desktop trash keeps deleted files below the user's data folder, in Trash/files under their
  // own names.
  const std::string trash = std::string(getenv("XDG_DATA_HOME")) + "/Trash/files/old.pdf";
  EXPECT_TRUE(std::filesystem::exists(trash)) << trash;
  // The data folder belongs to the whole test program and not to this test's world, so the trashed
  // file has to be removed by hand.
  std::filesystem::remove(trash);
  EXPECT_FALSE(RecycleFiles({Q("missing.pdf")}));  // nothing left to delete

  // An empty list counts as success.
  EXPECT_EQ(0, ShellDeleteFiles({}, nullptr, false));
  EXPECT_EQ(0, ShellDeleteFile(Q("keep.pdf"), nullptr, false));
  EXPECT_FALSE(Exists(Q("keep.pdf")));
}

}  // namespace
