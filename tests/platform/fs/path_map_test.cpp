#include "platform/fs/path_map.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs_test_util.h"
#include "platform/fs/fileapi.h"
#include "platform/text/cp932.h"
#include "tests/support/cp932_testing.h"

namespace {

using quillary::testing::CTempDir;
using quillary::testing::U8;

std::string Posix(const std::string& windows) {
  std::string out;
  EXPECT_TRUE(platform::fs::ToPosixPath(windows, out)) << GetLastError();
  return out;
}

TEST(PathMap, RootOfDriveZIsPosixRoot) {
  EXPECT_EQ(Posix("Z:\\"), "/");
  EXPECT_EQ(Posix("z:/etc"), "/etc");
  std::string win;
  ASSERT_TRUE(platform::fs::ToWindowsPath("/", win));
  EXPECT_EQ(win, "Z:\\");
  ASSERT_TRUE(platform::fs::ToWindowsPath("/etc/", win));
  EXPECT_EQ(win, "Z:\\etc\\");
}

// Names whose CP932 form has 0x5C as a trail byte must never be split there.
TEST(PathMap, JapaneseNamesWithBackslashTrailBytesRoundTrip) {
  CTempDir dir;
  const std::string utf8Names[] = {U8(u8"表"), U8(u8"ソフト"), U8(u8"能力\u3000表"),
                                   U8(u8"ＡＢＣ表.txt")};
  for (const std::string& name : utf8Names) {
    auto cp932 = platform::text::ToCp932(name);
    ASSERT_TRUE(cp932);
    ASSERT_NE(cp932->find('\\'), std::string::npos) << "the fixture must hold 0x5C";
    std::string windows = dir.Win(*cp932 + "\\" + *cp932);
    EXPECT_EQ(Posix(windows), dir.Px(name + "/" + name));
    std::string back;
    ASSERT_TRUE(platform::fs::ToWindowsPath(dir.Px(name + "/" + name), back));
    EXPECT_SJIS_EQ(windows, back);
  }
}

TEST(PathMap, FoldsDotsSeparatorsAndRelativeForms) {
  CTempDir dir;
  ASSERT_EQ(mkdir(dir.Px("a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.Px("a/b").c_str(), 0700), 0);
  const struct {
    std::string windows;
    std::string posix;
  } cases[] = {
      {dir.Win("a\\.\\b\\..\\b"), dir.Px("a/b")},
      {dir.Win("a//b"), dir.Px("a/b")},
      {dir.Win("a\\b\\"), dir.Px("a/b/")},
      {"Z:\\..\\..\\etc", "/etc"},  // ".." stops at the root of the drive
  };
  for (const auto& c : cases) EXPECT_EQ(Posix(c.windows), c.posix) << c.windows;

  char saved[4096];
  ASSERT_TRUE(getcwd(saved, sizeof(saved)));
  ASSERT_TRUE(SetCurrentDirectory(dir.Win("a").c_str()));
  EXPECT_EQ(Posix("b"), dir.Px("a/b"));
  EXPECT_EQ(Posix("..\\a\\b"), dir.Px("a/b"));
  EXPECT_EQ(Posix("Z:b"), dir.Px("a/b"));  // drive-relative on the current drive
  EXPECT_EQ(Posix("\\etc"), "/etc");       // rooted on the current drive
  char buffer[MAX_PATH];
  EXPECT_EQ(GetCurrentDirectory(sizeof(buffer), buffer), dir.Win("a").size());
  EXPECT_SJIS_EQ(dir.Win("a"), buffer);
  ASSERT_EQ(chdir(saved), 0);
}

TEST(PathMap, ResolvesCaseInsensitivelyAndCreatesUnderExistingName) {
  CTempDir dir;
  ASSERT_EQ(mkdir(dir.Px(U8(u8"Logo Ｆｉｌｅｓ")).c_str(), 0700), 0);
  quillary::testing::WritePosixFile(dir.Px(U8(u8"Logo Ｆｉｌｅｓ/logo.JPG")), "jpeg");
  auto upper = platform::text::ToCp932(U8(u8"LOGO ＦＩＬＥＳ\\LOGO.jpg"));
  ASSERT_TRUE(upper);
  EXPECT_EQ(Posix(dir.Win(*upper)), dir.Px(U8(u8"Logo Ｆｉｌｅｓ/logo.JPG")));

  // Creating under another case opens the existing file; nothing new appears.
  HANDLE h = CreateFile(dir.Win(*upper).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(h);
  EXPECT_FALSE(quillary::testing::PosixExists(dir.Px(U8(u8"Logo Ｆｉｌｅｓ/LOGO.jpg"))));

  // Half-width and full-width letters are different names.
  auto halfWidth = platform::text::ToCp932(U8(u8"LOGO FILES"));
  EXPECT_EQ(Posix(dir.Win(*halfWidth)), dir.Px("LOGO FILES"));
}

// A file named here with a character CP932 reads back as another (the wave
// dash, typed by Japanese input where Windows has the full-width tilde) is
// listed under its CP932 name and opens by it.
TEST(PathMap, NamesWithCp932LookAlikesOpenByTheirListedName) {
  CTempDir dir;
  const struct {
    const char8_t* onDisk;
    const char* listed;
  } cases[] = {
      {u8"2006\u301C07.pdf",
       "2006\x81\x60"
       "07.pdf"},
      {u8"a\u2212b.pdf",
       "a\x81\x7C"
       "b.pdf"},
      {u8"\u00A3\u00A2.pdf", "\x81\x92\x81\x91.pdf"},
  };
  for (const auto& c : cases) {
    const std::string onDisk = U8(c.onDisk);
    quillary::testing::WritePosixFile(dir.Px(onDisk), "x");
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(dir.Win("*.pdf").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE) << onDisk;
    FindClose(find);
    EXPECT_SJIS_EQ(c.listed, data.cFileName);
    EXPECT_EQ(Posix(dir.Win(c.listed)), dir.Px(onDisk));
    EXPECT_NE(GetFileAttributes(dir.Win(c.listed).c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(unlink(dir.Px(onDisk).c_str()), 0);
  }
}

// The single bytes Windows maps outside the double-byte table (0x80, 0xA0,
// 0xFD-0xFF) are file-name characters like any other, both ways.
TEST(PathMap, SingleBytesOutsideTheDoubleByteTableNameFiles) {
  CTempDir dir;
  const std::string listed =
      "a\x80"
      "b\xA0"
      "c\xFD\xFE\xFF.txt";
  const std::string onDisk =
      "a\xC2\x80"
      "b\xEF\xA3\xB0"
      "c\xEF\xA3\xB1\xEF\xA3\xB2\xEF\xA3\xB3.txt";
  HANDLE h = CreateFile(dir.Win(listed).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(h);
  struct stat st;
  EXPECT_EQ(stat(dir.Px(onDisk).c_str(), &st), 0);
  WIN32_FIND_DATA data;
  HANDLE find = FindFirstFile(dir.Win("*.txt").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  FindClose(find);
  EXPECT_SJIS_EQ(listed, data.cFileName);
}

TEST(PathMap, UnmappablePathsGiveTheWindowsErrors) {
  const struct {
    std::string windows;
    DWORD error;
  } cases[] = {
      {"Q:\\anything", ERROR_PATH_NOT_FOUND},
      {"\\\\nosuchserver\\share\\x", ERROR_BAD_NETPATH},
      {"Z:\\tmp\\a\x81", ERROR_INVALID_NAME},  // a lead byte without its trail byte
      {"Z:\\tmp\\a?b", ERROR_INVALID_NAME},
      {"Z:\\tmp\\" + std::string(256, 'x'), ERROR_FILENAME_EXCED_RANGE},
      {"", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    std::string out;
    SetLastError(0);
    EXPECT_FALSE(platform::fs::ToPosixPath(c.windows, out)) << c.windows;
    EXPECT_EQ(GetLastError(), c.error) << c.windows;
  }
  // A POSIX name with no CP932 form has no Windows path.
  std::string win;
  EXPECT_FALSE(platform::fs::ToWindowsPath("/tmp/\xF0\xA0\xAE\xB7.pdf", win));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST(PathMap, FullPathNameIsLexical) {
  char buffer[MAX_PATH];
  char* filePart = nullptr;
  DWORD n = GetFullPathName("Z:\\no\\such\\..\\file.txt", sizeof(buffer), buffer, &filePart);
  EXPECT_EQ(n, strlen("Z:\\no\\file.txt"));
  EXPECT_STREQ(buffer, "Z:\\no\\file.txt");
  ASSERT_NE(filePart, nullptr);
  EXPECT_STREQ(filePart, "file.txt");
  // Too small a buffer: the size needed, NUL included.
  EXPECT_EQ(GetFullPathName("Z:\\abc", 3, buffer, nullptr), 7u);
}

// What a user sees and types: the system's own paths, Japanese names whose
// CP932 form holds 0x5C whole, trailing separators kept; a typed Windows
// path is still taken.
TEST(PathMap, UserSeesAndTypesSystemPaths) {
  CTempDir dir;
  auto cp932 = [](const char8_t* s) { return *platform::text::ToCp932(U8(s)); };
  const std::string name = cp932(u8"能力表");
  const std::string windows = dir.Win(name);
  const std::string shown = *platform::text::ToCp932(dir.Px(U8(u8"能力表")));
  EXPECT_SJIS_EQ(shown, platform::fs::PathForUser(windows));
  EXPECT_SJIS_EQ(shown + "/", platform::fs::PathForUser(windows + "\\"));
  EXPECT_EQ("/", platform::fs::PathForUser("Z:\\"));
  EXPECT_EQ("", platform::fs::PathForUser(""));
  // Names no Windows name may hold are still shown as the user's path;
  // a relative one as it stands.
  EXPECT_SJIS_EQ(shown + "/q\"uote.txt", platform::fs::PathForUser(windows + "\\q\"uote.txt"));
  EXPECT_SJIS_EQ(shown + "/caf?/k.txt", platform::fs::PathForUser(windows + "\\caf?\\k.txt"));
  EXPECT_EQ("http://h/", platform::fs::PathForUser("http://h/"));

  struct Case {
    std::string typed, windows;
  } cases[] = {
      {shown, windows},
      {"  " + shown + "/ ", windows + "\\"},
      {windows, windows},
      {"Z:/etc", "Z:\\etc"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(platform::fs::PathFromUser(c.typed, out)) << c.typed;
    EXPECT_SJIS_EQ(c.windows, out);
  }
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  std::string fromHome, homeWindows;
  ASSERT_TRUE(platform::fs::PathFromUser("~/a", fromHome));
  ASSERT_TRUE(platform::fs::ToWindowsPath(std::string(home) + "/a", homeWindows));
  EXPECT_SJIS_EQ(homeWindows, fromHome);
  std::string none;
  EXPECT_FALSE(platform::fs::PathFromUser("   ", none));
}

// Texts that are a path or a name: drive and share paths are shown as the
// user's paths, labels and descriptions as they stand; a folder's path
// below a desktop takes the user's separators, a 0x5C trail byte kept.
TEST(PathMap, NamesStayAndPathsAreShownAsTheUsers) {
  CTempDir dir;
  const std::string windows = dir.Win("desk");
  EXPECT_SJIS_EQ(platform::fs::PathForUser(windows), platform::fs::NameOrPathForUser(windows));
  EXPECT_EQ("/", platform::fs::NameOrPathForUser("z:\\"));
  for (const std::string name : {"QUILLFILE", "'srv' の docs", "ソ", "viewer.exe", ""})
    EXPECT_SJIS_EQ(name, platform::fs::NameOrPathForUser(name));

  const std::string so = *platform::text::ToCp932(U8(u8"ソ"));  // 0x83 0x5C
  EXPECT_SJIS_EQ("a/" + so + "/b", platform::fs::RelativePathForUser("a\\" + so + "\\b"));
  EXPECT_SJIS_EQ("/" + so, platform::fs::RelativePathForUser("\\" + so));
  EXPECT_EQ("", platform::fs::RelativePathForUser(""));
}

}  // namespace
