/*
 * Checks the Win32-style calls that list, describe, copy, move and delete entries or ask about
 * volumes, using real temporary folders on a POSIX system. Entries are prepared and verified
 * through POSIX paths while the calls under test get Windows paths, with names in CP932. List and
 * the search loops run FindFirstFile, FindNextFile and FindClose in that order, and the count of
 * skipped names has to be fetched while the search handle is open. Some tests change state of the
 * whole process, such as environment variables, the current folder or the switch that refuses
 * extended attributes, and put it back or clear it afterwards.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "fs_test_util.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/find_stats.h"
#include "platform/fs/internal.h"
#include "platform/fs/path_map.h"
#include "platform/text/cp932.h"
#include "tests/support/cp932_testing.h"

namespace {

using quillary::testing::CTempDir;
using quillary::testing::PosixExists;
using quillary::testing::ReadPosixFile;
using quillary::testing::U8;
using quillary::testing::WritePosixFile;

// The result is dereferenced without a check, so the text passed in must have a CP932 form.
std::string Sjis(const std::string& utf8) { return *platform::text::ToCp932(utf8); }

// Gathers the names a pattern yields, in the order they are delivered. If the search does not
// start, the list is empty, skipped stays untouched and the last error is left for the caller.
std::vector<std::string> List(const std::string& pattern, DWORD* skipped = nullptr) {
  std::vector<std::string> names;
  WIN32_FIND_DATA data;
  HANDLE h = FindFirstFile(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do names.emplace_back(data.cFileName);
  while (FindNextFile(h, &data));
  // Distinguishes a search that ran to its end from one that broke off. It has to be checked
  // before the calls below, which might change the last error.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  // The count belongs to the search handle, so it is read before FindClose.
  if (skipped) *skipped = platform::fs::GetFindSkippedCount(h);
  EXPECT_TRUE(FindClose(h));
  return names;
}

TEST(Listing, StableOrderPatternsAndDots) {
  CTempDir dir;
  // Created out of order and in mixed case, so that the expected sequence cannot come from the
  // order of creation.
  for (const char* name : {"b.lock", "A.LOCK", "c.mht", "name5", "readme", "Zeta.txt"}) {
    WritePosixFile(dir.Px(name), "x");
  }
  ASSERT_EQ(mkdir(dir.Px("sub").c_str(), 0700), 0);
  using V = std::vector<std::string>;
  // The dots come first and the rest is sorted without regard to case. By byte values Zeta.txt
  // would stand before b.lock, since capitals precede small letters. The pattern *.* also takes
  // names without a dot, such as readme.
  EXPECT_EQ(List(dir.Win("*.*")),
            (V{".", "..", "A.LOCK", "b.lock", "c.mht", "name5", "readme", "sub", "Zeta.txt"}));
  EXPECT_EQ(List(dir.Win("*.lock")), (V{"A.LOCK", "b.lock"}));
  EXPECT_EQ(List(dir.Win("*.MHT")), (V{"c.mht"}));
  EXPECT_EQ(List(dir.Win("NAME5")), (V{"name5"}));  // a plain name answers with the stored case
  EXPECT_EQ(List(dir.Win("name?")), (V{"name5"}));
  EXPECT_EQ(List(dir.Win("readme.*")), (V{"readme"}));  // ".*" also takes no extension

  WIN32_FIND_DATA data;
  EXPECT_EQ(FindFirstFile(dir.Win("*.none").c_str(), &data), INVALID_HANDLE_VALUE);
  // The folder exists but nothing in it matches; the next search fails because the folder itself
  // is missing, which has its own code.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFile(dir.Win("nodir\\*.*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // The root of a drive has no "." and "..".
  std::vector<std::string> root = List("Z:\\*.*");
  ASSERT_FALSE(root.empty());
  EXPECT_NE(root[0], ".");
}

TEST(Listing, NamesWithoutCp932FormAreSkippedAndCounted) {
  CTempDir dir;
  WritePosixFile(dir.Px("\xF0\xA0\xAE\xB7.pdf"), "x");  // U+20BB7, no CP932 form
  WritePosixFile(dir.Px("back\\slash.pdf"), "x");       // cannot be a Windows name
  WritePosixFile(dir.Px(U8(u8"表.pdf")), "x");
  // This counter runs on across searches, so only its growth during the test says anything. The
  // count kept with the handle is compared directly.
  ULONGLONG before = platform::fs::GetSkippedNameCount();
  DWORD skipped = 0;
  std::vector<std::string> names = List(dir.Win("*.pdf"), &skipped);
  ASSERT_EQ(names.size(), 1u);
  // In CP932 the second byte of this character is 0x5C, the code of the backslash. The name comes
  // through only if it is not split at that byte.
  EXPECT_SJIS_EQ(Sjis(U8(u8"表.pdf")), names[0]);
  // The name without a CP932 form and the one with a backslash in it.
  EXPECT_EQ(skipped, 2u);
  EXPECT_EQ(platform::fs::GetSkippedNameCount() - before, 2u);
}

TEST(Listing, ReportsSizesAttributesAndTimes) {
  CTempDir dir;
  WritePosixFile(dir.Px("five.txt"), "12345");
  // The first element is the access time and the second the write time. The half second is there
  // to show that fractions survive, as the 500 milliseconds below.
  struct timespec times[2] = {{1000000000, 0}, {1136073600, 500000000}};  // 2006-01-01 00:00:00.5
  ASSERT_EQ(utimensat(AT_FDCWD, dir.Px("five.txt").c_str(), times, 0), 0);
  WIN32_FIND_DATA data;
  HANDLE h = FindFirstFile(dir.Win("five.txt").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FindClose(h);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  // The whole value is compared: a plain file with nothing stored reports the archive bit and no
  // other.
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  SYSTEMTIME st;
  ASSERT_TRUE(FileTimeToSystemTime(&data.ftLastWriteTime, &st));
  EXPECT_EQ(st.wYear, 2006);
  EXPECT_EQ(st.wMonth, 1);
  EXPECT_EQ(st.wDay, 1);
  EXPECT_EQ(st.wMilliseconds, 500);
  WIN32_FILE_ATTRIBUTE_DATA attr;
  ASSERT_TRUE(GetFileAttributesEx(dir.Win("five.txt").c_str(), GetFileExInfoStandard, &attr));
  // The listing and the direct query must agree exactly on the write time, not just to the second.
  EXPECT_EQ(CompareFileTime(&attr.ftLastWriteTime, &data.ftLastWriteTime), 0);
  // Without a birth time the creation time is no later than the write time.
  EXPECT_NE(attr.ftCreationTime.dwHighDateTime, 0u);
}

TEST(Listing, SymbolicLinksAreMarkedAndRemovedAsLinks) {
  // The links lead into a second folder, so that a removal which followed one would show as a loss
  // outside dir.
  CTempDir dir, outside;
  WritePosixFile(outside.Px("precious.txt"), "keep me");
  ASSERT_EQ(symlink(outside.Posix().c_str(), dir.Px("folder link").c_str()), 0);
  ASSERT_EQ(symlink(outside.Px("precious.txt").c_str(), dir.Px("file link").c_str()), 0);
  ASSERT_EQ(symlink(dir.Px("nowhere").c_str(), dir.Px("dangling").c_str()), 0);
  ASSERT_EQ(mkdir(dir.Px("real").c_str(), 0700), 0);

  std::map<std::string, DWORD> seen;
  WIN32_FIND_DATA data;
  HANDLE h = FindFirstFile(dir.Win("*.*").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  do seen[data.cFileName] = data.dwFileAttributes;
  while (FindNextFile(h, &data));
  FindClose(h);
  // A link reports the kind of its target, folder or file, and the reparse mark in addition.
  EXPECT_EQ(seen["folder link"], FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(seen["file link"], FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(seen["real"], FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(seen.count("dangling"), 0u);  // nothing to report about a link to nothing
  EXPECT_EQ(GetFileAttributes(dir.Win("folder link").c_str()),
            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);

  // Removing a folder link takes the link and leaves what it points to.
  EXPECT_FALSE(RemoveDirectory(dir.Win("file link").c_str()));
  // A link to a file is not accepted as a folder, just as a file itself would not be.
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_TRUE(RemoveDirectory(dir.Win("folder link").c_str()));
  EXPECT_FALSE(PosixExists(dir.Px("folder link")));
  EXPECT_EQ(ReadPosixFile(outside.Px("precious.txt")), "keep me");
}

// A listing limited to folders gives the folders (and links, which may
// lead to one) with the facts a full listing gives them, and no files; the
// names it skips as unshowable count as in a full listing.
TEST(Listing, LimitedToFoldersGivesTheFoldersOfAFullListing) {
  CTempDir dir, outside;
  ASSERT_EQ(mkdir(dir.Px("sub").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.Px(".hidden").c_str(), 0700), 0);
  WritePosixFile(dir.Px("doc.pdf"), "x");
  WritePosixFile(dir.Px("\xF0\xA0\xAE\xB7.pdf"), "x");  // no CP932 form
  ASSERT_EQ(symlink(outside.Posix().c_str(), dir.Px("folder link").c_str()), 0);
  ASSERT_EQ(symlink(dir.Px("doc.pdf").c_str(), dir.Px("file link").c_str()), 0);

  // Runs the same search in full or limited to folders and returns names with their attributes, so
  // that the two results can be compared entry by entry.
  auto collect = [&](bool limited, DWORD* skipped) {
    std::map<std::string, DWORD> seen;
    WIN32_FIND_DATA data;
    HANDLE h = limited ? FindFirstFileEx(dir.Win("*.*").c_str(), FindExInfoBasic, &data,
                                         FindExSearchLimitToDirectories, nullptr, 0)
                       : FindFirstFile(dir.Win("*.*").c_str(), &data);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    if (h == INVALID_HANDLE_VALUE) return seen;
    do seen[data.cFileName] = data.dwFileAttributes;
    while (FindNextFile(h, &data));
    *skipped = platform::fs::GetFindSkippedCount(h);
    FindClose(h);
    return seen;
  };
  DWORD fullSkipped = 0, limitedSkipped = 0;
  const std::map<std::string, DWORD> full = collect(false, &fullSkipped);
  const std::map<std::string, DWORD> limited = collect(true, &limitedSkipped);
  // The unshowable entry is a file, which the limited listing would leave out anyway, and it still
  // has to be counted there.
  EXPECT_EQ(limitedSkipped, fullSkipped);
  for (const auto& [name, attributes] : full) {
    SCOPED_TRACE(name);
    // The file link is read like any link: it may have led to a folder.
    const bool kept = (attributes & FILE_ATTRIBUTE_DIRECTORY) || name == "file link";
    // Stops the test on a mismatch, because at() below throws for a name that is missing.
    ASSERT_EQ(limited.count(name), kept ? 1u : 0u);
    if (kept) {
      EXPECT_EQ(limited.at(name), attributes);
    }
  }
  // The loop above looks only at names from the full listing; the total catches a name that the
  // limited listing alone would give.
  EXPECT_EQ(limited.size(), 6u);  // ".", "..", sub, .hidden and both links

  WIN32_FIND_DATA data;
  // Limiting a search to devices is refused as a bad parameter and not answered with an empty
  // listing.
  EXPECT_EQ(FindFirstFileEx(dir.Win("*.*").c_str(), FindExInfoStandard, &data,
                            FindExSearchLimitToDevices, nullptr, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Runs the attribute tests in two settings: with extended attributes in use, or with them refused
// so that the layer has to keep the attributes in its own store. Both must behave alike, which is
// why the test body never asks which one is active.
class Attributes : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    state = std::make_unique<CTempDir>();
    // Points the state folder to a temporary one, so that anything kept below it during the test
    // stays apart from the user's own state.
    setenv("XDG_STATE_HOME", state->Posix().c_str(), 1);
    platform::fs::detail::SetExtendedAttributesRefused(GetParam());
  }
  void TearDown() override {
    // The switch is not tied to the fixture object; left on, it would also apply to tests that run
    // later.
    platform::fs::detail::SetExtendedAttributesRefused(false);
    unsetenv("XDG_STATE_HOME");
  }
  std::unique_ptr<CTempDir> state;
};

TEST_P(Attributes, SurviveARereadAndFollowRenames) {
  CTempDir dir;
  WritePosixFile(dir.Px("doc.pdf"), "x");
  ASSERT_EQ(mkdir(dir.Px("folder").c_str(), 0700), 0);
  const std::string doc = dir.Win("doc.pdf");
  EXPECT_EQ(GetFileAttributes(doc.c_str()), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(GetFileAttributes(dir.Win("folder").c_str()), FILE_ATTRIBUTE_DIRECTORY);

  // The words are set one after another on the same file and must read back exactly. The order
  // matters: NORMAL follows a word with the read-only bit, so a read-only file must still accept
  // new attributes, and NORMAL must clear what was stored before. A word without the archive bit
  // must not get it back on reading.
  const DWORD wanted[] = {
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE,
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN,
      FILE_ATTRIBUTE_NORMAL,
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE,
      FILE_ATTRIBUTE_ARCHIVE,
  };
  for (DWORD a : wanted) {
    ASSERT_TRUE(SetFileAttributes(doc.c_str(), a)) << std::hex << a << " " << GetLastError();
    EXPECT_EQ(GetFileAttributes(doc.c_str()), a) << std::hex << a;
  }
  struct stat st {};
  ASSERT_TRUE(SetFileAttributes(doc.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  stat(dir.Px("doc.pdf").c_str(), &st);
  // 0222 covers the write bits of owner, group and others, and none of them may remain.
  EXPECT_EQ(st.st_mode & 0222, 0u);  // read-only is the absence of write permission

  // A hidden folder, then moved and renamed: the attributes go along.
  ASSERT_TRUE(SetFileAttributes(dir.Win("folder").c_str(), FILE_ATTRIBUTE_HIDDEN));
  // Only the hidden bit was set; that the entry is a folder is added from the entry itself.
  EXPECT_EQ(GetFileAttributes(dir.Win("folder").c_str()),
            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
  // The file is read-only and hidden at this point. Neither prevents the move, and both bits must
  // be found under the new name.
  ASSERT_TRUE(MoveFile(doc.c_str(), dir.Win("moved.pdf").c_str()));
  EXPECT_EQ(GetFileAttributes(dir.Win("moved.pdf").c_str()),
            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(MoveFile(dir.Win("folder").c_str(), dir.Win("renamed").c_str()));
  EXPECT_EQ(GetFileAttributes(dir.Win("renamed").c_str()),
            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);

  // A new file under an old name starts plain.
  WritePosixFile(dir.Px("doc.pdf"), "new");
  // The name doc.pdf had read-only and hidden before the move. A store that went by the name alone
  // would wrongly give them to this new file.
  EXPECT_EQ(GetFileAttributes(doc.c_str()), FILE_ATTRIBUTE_ARCHIVE);

  // Names beginning with a dot are hidden.
  WritePosixFile(dir.Px(".profile"), "x");
  // Nothing was set on this file; the hidden bit comes from the name alone.
  EXPECT_EQ(GetFileAttributes(dir.Win(".profile").c_str()),
            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);

  // Created hidden.
  HANDLE h = CreateFile(dir.Win("lock.tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_HIDDEN, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // Creation asked for hidden only, and the archive bit of a new file is added to it.
  EXPECT_EQ(GetFileAttributes(dir.Win("lock.tmp").c_str()),
            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
}

// Bool supplies false and true. False is named Xattr and true OwnStore, matching the meaning of
// the parameter in SetUp.
INSTANTIATE_TEST_SUITE_P(ExtendedAttributesOrOwnStore, Attributes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OwnStore" : "Xattr"; });

// Values in the layouts Samba writes are read, and a change keeps what
// Samba stored beside the attribute word.
TEST(SambaAttributes, ReadsAndPatchesSambaLayouts) {
  CTempDir dir;
  WritePosixFile(dir.Px("probe"), "x");
  // Tries out whether the file system of the temporary folder accepts user attributes, since
  // without them the rest could not be set up. The length 4 includes the null after the text.
  if (setxattr(dir.Px("probe").c_str(), "user.DOSATTRIB", "0x0", 4, 0) != 0) {
    GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
  }
  // Level 3: hex text, version, level, valid flags, attributes, ... times.
  std::string v3("0x22\0\0\x03\0\x03\0\0\0\x11\0\0\0\x22\0\0\0", 20);
  v3.append(40, '\x07');  // ea size, sizes and times Samba keeps
  // Level 4 as current Samba writes it.
  std::string v4("\0\0\x04\0\x04\0\0\0\x01\0\0\0\x06\0\0\0", 16);
  v4.append(16, '\x05');
  // The short row holds only text. In the longer rows the attribute word decides: 0x22 is hidden
  // (0x02) plus archive (0x20), and 0x06 is hidden plus system (0x04). The filler after it has a
  // different byte value in each, so a change there would show.
  const struct {
    const char* name;
    std::string value;
    DWORD attributes;
  } cases[] = {
      {"legacy", std::string("0x2"), FILE_ATTRIBUTE_HIDDEN},
      {"level3", v3, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
      {"level4", v4, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
  };
  for (const auto& c : cases) {
    std::string posix = dir.Px(c.name);
    WritePosixFile(posix, "x");
    ASSERT_EQ(setxattr(posix.c_str(), "user.DOSATTRIB", c.value.data(), c.value.size(), 0), 0);
    EXPECT_EQ(GetFileAttributes(dir.Win(c.name).c_str()), c.attributes) << c.name;
    // Replaces the word through the layer. The raw value is then read with getxattr, to see what
    // was done to the bytes around it.
    ASSERT_TRUE(SetFileAttributes(dir.Win(c.name).c_str(), FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributes(dir.Win(c.name).c_str()), FILE_ATTRIBUTE_ARCHIVE) << c.name;
    char buffer[256];
    ssize_t n = getxattr(posix.c_str(), "user.DOSATTRIB", buffer, sizeof(buffer));
    // Leaves out the three bytes of the legacy text, which has nothing beside the attributes to
    // preserve. The others are 60 and 32 bytes long.
    if (c.value.size() > 8) {
      // Same layout, only the attribute word changed.
      ASSERT_EQ(static_cast<size_t>(n), c.value.size()) << c.name;
      EXPECT_EQ(std::string(buffer + n - 16, 16), c.value.substr(c.value.size() - 16)) << c.name;
    }
  }
}

TEST(FileOps, CommonFailuresGiveTheirWin32Codes) {
  CTempDir dir;
  WritePosixFile(dir.Px("file.txt"), "x");
  WritePosixFile(dir.Px("other.txt"), "y");
  WritePosixFile(dir.Px("ro.txt"), "r");
  chmod(dir.Px("ro.txt").c_str(), 0444);
  ASSERT_EQ(mkdir(dir.Px("full").c_str(), 0700), 0);
  WritePosixFile(dir.Px("full/inside"), "x");
  // One more than the 255 bytes that file systems commonly allow for a single name.
  const std::string longName(256, 'n');
  auto w = [&](const std::string& name) { return dir.Win(name); };
  // The calls are stored as lambdas and run in the loop below, so building the table touches no
  // files. Similar failures have different codes: creating an existing folder and moving onto a
  // file give ERROR_ALREADY_EXISTS, while copying onto a file gives ERROR_FILE_EXISTS.
  const struct {
    const char* what;
    std::function<BOOL()> call;
    DWORD error;
  } cases[] = {
      {"delete missing", [&] { return DeleteFile(w("none.txt").c_str()); }, ERROR_FILE_NOT_FOUND},
      {"delete in missing folder", [&] { return DeleteFile(w("nodir\\a.txt").c_str()); },
       ERROR_PATH_NOT_FOUND},
      {"delete read-only", [&] { return DeleteFile(w("ro.txt").c_str()); }, ERROR_ACCESS_DENIED},
      {"delete a folder", [&] { return DeleteFile(w("full").c_str()); }, ERROR_ACCESS_DENIED},
      {"remove non-empty", [&] { return RemoveDirectory(w("full").c_str()); }, ERROR_DIR_NOT_EMPTY},
      {"remove a file", [&] { return RemoveDirectory(w("file.txt").c_str()); }, ERROR_DIRECTORY},
      {"create existing", [&] { return CreateDirectory(w("full").c_str(), nullptr); },
       ERROR_ALREADY_EXISTS},
      {"create in missing", [&] { return CreateDirectory(w("a\\b").c_str(), nullptr); },
       ERROR_PATH_NOT_FOUND},
      {"move onto existing",
       [&] { return MoveFile(w("file.txt").c_str(), w("other.txt").c_str()); },
       ERROR_ALREADY_EXISTS},
      {"move missing", [&] { return MoveFile(w("none").c_str(), w("x").c_str()); },
       ERROR_FILE_NOT_FOUND},
      {"copy onto existing",
       [&] { return CopyFile(w("file.txt").c_str(), w("other.txt").c_str(), TRUE); },
       ERROR_FILE_EXISTS},
      {"too long a name",
       [&] { return CopyFile(w("file.txt").c_str(), w(longName).c_str(), FALSE); },
       ERROR_FILENAME_EXCED_RANGE},
      {"cd to a file", [&] { return SetCurrentDirectory(w("file.txt").c_str()); }, ERROR_DIRECTORY},
  };
  for (const auto& c : cases) {
    // Cleared for each row, because neighbouring rows can expect the same code and a leftover
    // would let the second pass unearned.
    SetLastError(0);
    BOOL ok = c.call();
    // Saved before the checks, which might change the last error.
    DWORD error = GetLastError();
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
  EXPECT_EQ(GetFileAttributes(dir.Win("none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // This file was the target of a refused move and a refused copy, and neither may have touched
  // it.
  EXPECT_EQ(ReadPosixFile(dir.Px("other.txt")), "y");
}

TEST(FileOps, CopyKeepsDataAndTimeAndNeverTruncatesTheSource) {
  CTempDir dir;
  WritePosixFile(dir.Px("Source.txt"), "payload");
  struct timespec times[2] = {{1136073600, 0}, {1136073600, 0}};
  utimensat(AT_FDCWD, dir.Px("Source.txt").c_str(), times, 0);
  ASSERT_TRUE(CopyFile(dir.Win("Source.txt").c_str(), dir.Win("copy.txt").c_str(), TRUE));
  EXPECT_EQ(ReadPosixFile(dir.Px("copy.txt")), "payload");
  struct stat st {};
  stat(dir.Px("copy.txt").c_str(), &st);
  // The copy carries the write time of the source, 1 January 2006, and not the moment of copying.
  EXPECT_EQ(st.st_mtim.tv_sec, 1136073600);

  // Onto itself under another case: refused, and the data is still there.
  EXPECT_FALSE(CopyFile(dir.Win("Source.txt").c_str(), dir.Win("SOURCE.TXT").c_str(), FALSE));
  // FALSE allows overwriting, and both names lead to the same file. Emptying the destination
  // before noticing this would destroy the source, so the call has to fail first.
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadPosixFile(dir.Px("Source.txt")), "payload");

  // Overwriting another file is allowed when asked for.
  WritePosixFile(dir.Px("old.txt"), "a much longer old content");
  ASSERT_TRUE(CopyFile(dir.Win("Source.txt").c_str(), dir.Win("old.txt").c_str(), FALSE));
  // The old content was longer than the seven bytes copied, so equality also shows that no tail of
  // it was left behind.
  EXPECT_EQ(ReadPosixFile(dir.Px("old.txt")), "payload");
}

TEST(FileOps, MoveRenamesAndChangesCase) {
  CTempDir dir;
  WritePosixFile(dir.Px("logo.jpg"), "img");
  // The source is found although its case differs. The new name leads to the same file, and that
  // must not count as a destination that already exists.
  ASSERT_TRUE(MoveFile(dir.Win("LOGO.JPG").c_str(), dir.Win("Logo.JPG").c_str()));
  EXPECT_TRUE(PosixExists(dir.Px("Logo.JPG")));
  EXPECT_FALSE(PosixExists(dir.Px("logo.jpg")));
  WritePosixFile(dir.Px("target"), "t");
  // The target exists, so a plain MoveFile would fail with ERROR_ALREADY_EXISTS; the flag allows
  // the replacement.
  ASSERT_TRUE(MoveFileEx(dir.Win("Logo.JPG").c_str(), dir.Win("target").c_str(),
                         MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadPosixFile(dir.Px("target")), "img");
}

TEST(FileOps, FolderPathsAndTemporaryNames) {
  CTempDir dir;
  // What follows the last backslash is taken as a file name and not created. Both 表 and ソ have
  // 0x5C as their second byte in CP932, so a split by single bytes would cut the path in the wrong
  // places.
  ASSERT_TRUE(MakeSureDirectoryPathExists(dir.Win(Sjis(U8(u8"表\\ソフト\\file.txt"))).c_str()));
  EXPECT_TRUE(PosixExists(dir.Px(U8(u8"表/ソフト"))));
  EXPECT_FALSE(PosixExists(dir.Px(U8(u8"表/ソフト/file.txt"))));
  // With a backslash at the end there is no file name, and b is created as a folder too.
  ASSERT_TRUE(MakeSureDirectoryPathExists(dir.Win("a\\b\\").c_str()));
  EXPECT_TRUE(PosixExists(dir.Px("a/b")));

  char name[MAX_PATH];
  // With number 0 the call picks a free number, creates the file to reserve the name and returns
  // the number.
  UINT n = GetTempFileName(dir.Windows().c_str(), "qxw", 0, name);
  ASSERT_NE(n, 0u);
  std::string made = name;
  EXPECT_EQ(made.rfind(dir.Win("qxw"), 0), 0u) << made;
  EXPECT_EQ(made.substr(made.size() - 4), ".tmp");
  EXPECT_NE(GetFileAttributes(name), INVALID_FILE_ATTRIBUTES);  // the file was made
  // The first file still exists, so its number is taken and another must be chosen.
  EXPECT_NE(GetTempFileName(dir.Windows().c_str(), "qxw", 0, name), n);
  // A given number is used as it is, in hexadecimal, and only three characters of the prefix
  // count: abcdef with 0x1A2B becomes abc1A2B.tmp.
  EXPECT_EQ(GetTempFileName(dir.Windows().c_str(), "abcdef", 0x1A2B, name), 0x1A2Bu);
  EXPECT_EQ(std::string(name), dir.Win("abc1A2B.tmp"));

  char temp[MAX_PATH];
  DWORD len = GetTempPath(sizeof(temp), temp);
  ASSERT_GT(len, 0u);
  // The length leaves out the terminating null, so this is the last character of the path. Callers
  // can append a file name directly.
  EXPECT_EQ(temp[len - 1], '\\');
  std::string posix;
  ASSERT_TRUE(platform::fs::ToPosixPath(temp, posix));
  struct stat st {};
  ASSERT_EQ(stat(posix.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, geteuid());
  // Neither the group nor others may have any permission on the folder.
  EXPECT_EQ(st.st_mode & 0077, 0u);  // a folder of the user's own

  // Work folders of other programs lie in that same folder, which follows
  // TMPDIR.
  const std::string work = platform::fs::MakeTempWorkFolder("qxwork-");
  std::string folder = posix;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // rfind with start 0 can match only at the beginning, so this tests for a prefix.
  EXPECT_EQ(0u, work.rfind(folder + "/qxwork-", 0)) << work;
  EXPECT_EQ(0u, work.rfind(std::string(std::getenv("TMPDIR")) + "/", 0)) << work;
  EXPECT_TRUE(std::filesystem::is_directory(work));
  std::filesystem::remove_all(work);
}

// Two temporary folders on different file systems, when the machine has them.
bool FindOtherFileSystem(const CTempDir& dir, std::string& other) {
  // Tries the usual places for temporary files and takes the first that lies on another device
  // than dir and is writable. On success a new folder has been made in it, and the caller has to
  // remove that folder.
  struct stat here {};
  stat(dir.Posix().c_str(), &here);
  for (const char* candidate : {"/dev/shm", "/run/user", "/var/tmp", "/tmp"}) {
    std::string base = candidate;
    if (base == "/run/user") base += "/" + std::to_string(getuid());
    struct stat st {};
    // Equal device numbers mean the same file system, where a move would be a simple rename.
    // access returns nonzero when writing is not permitted.
    if (stat(base.c_str(), &st) != 0 || st.st_dev == here.st_dev || access(base.c_str(), W_OK)) {
      continue;
    }
    std::string pattern = base + "/qfs-XXXXXX";
    // mkdtemp writes the chosen name over the X characters in place, so afterwards pattern holds
    // the path of the new folder.
    if (mkdtemp(pattern.data())) {
      other = pattern;
      return true;
    }
  }
  return false;
}

TEST(FileOps, MoveAcrossFileSystems) {
  CTempDir dir;
  std::string other;
  if (!FindOtherFileSystem(dir, other)) {
    GTEST_SKIP() << "no second writable file system for a temporary folder on this machine";
  }
  std::string otherWin;
  ASSERT_TRUE(platform::fs::ToWindowsPath(other, otherWin));
  WritePosixFile(dir.Px("doc.pdf"), "pdf");
  ASSERT_EQ(mkdir(dir.Px("folder").c_str(), 0700), 0);
  WritePosixFile(dir.Px("folder/in.txt"), "in");

  // A rename cannot cross file systems, so the content has to arrive at the new place and the
  // source has to disappear, as the next two checks ask.
  EXPECT_TRUE(MoveFile(dir.Win("doc.pdf").c_str(), (otherWin + "\\doc.pdf").c_str()));
  EXPECT_EQ(ReadPosixFile(other + "/doc.pdf"), "pdf");
  EXPECT_FALSE(PosixExists(dir.Px("doc.pdf")));

  // Folders are not carried across. The call has to refuse before anything is moved or created,
  // which is why both sides are examined.
  EXPECT_FALSE(MoveFile(dir.Win("folder").c_str(), (otherWin + "\\folder").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
  EXPECT_EQ(ReadPosixFile(dir.Px("folder/in.txt")), "in");
  EXPECT_FALSE(PosixExists(other + "/folder"));

  // This folder does not belong to a CTempDir and is removed by hand. The file goes first, because
  // rmdir takes only empty folders.
  unlink((other + "/doc.pdf").c_str());
  rmdir(other.c_str());
}

}  // namespace

namespace {

TEST(Volumes, SpaceAndIdentityOfARealFolder) {
  quillary::testing::CTempDir dir;
  ULARGE_INTEGER available{}, total{}, free{};
  ASSERT_TRUE(GetDiskFreeSpaceEx(dir.Windows().c_str(), &available, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  // A file system can reserve space that is free but not open to this user, so the available
  // amount may be smaller than the free one.
  EXPECT_LE(available.QuadPart, free.QuadPart);
  EXPECT_LE(free.QuadPart, total.QuadPart);
  // The last two results are passed as null here, since only the code for a missing folder
  // matters.
  EXPECT_FALSE(GetDiskFreeSpaceEx(dir.Win("missing\\").c_str(), &available, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  DWORD serial = 0, again = 0;
  ASSERT_TRUE(GetVolumeInformation(dir.Windows().c_str(), nullptr, 0, &serial, nullptr, nullptr,
                                   nullptr, 0));
  ASSERT_TRUE(GetVolumeInformation("Z:\\", nullptr, 0, &again, nullptr, nullptr, nullptr, 0));
  EXPECT_NE(serial, 0u);
  EXPECT_NE(again, 0u);
}

// Without a root the calls use the current drive, also when the current
// folder's path is longer than MAX_PATH.
TEST(Volumes, NoRootMeansTheCurrentDriveFromADeepFolder) {
  quillary::testing::CTempDir dir;
  std::string deep = dir.Posix();
  // A turn adds 17 characters, until the path has at least twice MAX_PATH. A call that fetched the
  // current folder into a buffer of MAX_PATH would then fail.
  while (deep.size() < 2 * MAX_PATH) {
    deep += "/abcdefghijklmnop";
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  char saved[4096];
  ASSERT_TRUE(getcwd(saved, sizeof(saved)));
  // The current folder belongs to the whole process. Until it is restored the results are only
  // collected, because an assertion failing in between would leave later tests in the deep folder.
  ASSERT_EQ(chdir(deep.c_str()), 0);
  const UINT type = GetDriveType(nullptr);
  ULARGE_INTEGER available{};
  const BOOL freeOk = GetDiskFreeSpaceEx(nullptr, &available, nullptr, nullptr);
  DWORD serial = 0;
  const BOOL volumeOk =
      GetVolumeInformation(nullptr, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(chdir(saved), 0);
  // The deep folder is reached through drive Z:, so a null root has to give the same type as
  // naming that drive.
  EXPECT_EQ(type, GetDriveType("Z:\\"));
  EXPECT_TRUE(freeOk) << GetLastError();
  EXPECT_TRUE(volumeOk) << GetLastError();
}

}  // namespace
