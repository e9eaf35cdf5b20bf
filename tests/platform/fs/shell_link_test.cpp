#include "platform/fs/shell_link.h"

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

std::string Sjis(const std::string& utf8) { return *platform::text::ToCp932(utf8); }

// Little-endian pieces of a link, written here from the published layout
// and independent of the layer's own writer.
struct Bytes {
  std::string s;
  Bytes& U8(unsigned v) {
    s += static_cast<char>(v);
    return *this;
  }
  Bytes& U16(unsigned v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
  Bytes& U32(unsigned v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Bytes& Raw(const std::string& r) {
    s += r;
    return *this;
  }
  Bytes& Z(const std::string& r) { return Raw(r).U8(0); }
  Bytes& W(const std::u16string& w) {
    for (char16_t c : w) U16(c);
    return U16(0);
  }
  size_t Size() const { return s.size(); }
};

std::string Header(unsigned flags) {
  Bytes h;
  h.U32(0x4C).Raw(
      std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16));
  h.U32(flags).U32(0x20);
  for (int i = 0; i < 6; ++i) h.U32(0);  // three times
  h.U32(0).U32(0).U32(1).U16(0).U16(0).U32(0).U32(0);
  return h.s;
}

// "My Computer", a drive and file entries with 0xBEEF0004 long names.
std::string IdList(const std::string& drive, const std::vector<std::u16string>& longNames,
                   unsigned extVersion) {
  Bytes items;
  items.U16(0x14).U8(0x1F).U8(0x50).Raw(
      std::string("\xE0\x4F\xD0\x20\xEA\x3A\x69\x10\xA2\xD8\x08\x00\x2B\x30\x30\x9D", 16));
  Bytes d;
  d.U8(0x2F).Z(drive);
  while (d.Size() < 23) d.U8(0);
  items.U16(static_cast<unsigned>(d.Size() + 2)).Raw(d.s);
  for (size_t i = 0; i < longNames.size(); ++i) {
    Bytes item;
    item.U8(i + 1 < longNames.size() ? 0x31 : 0x32).U8(0).U32(0).U32(0).U16(0x10);
    item.Z("SHORT~1");  // a short name that must lose to the long one
    if ((item.Size() + 2) % 2) item.U8(0);
    size_t extAt = item.Size() + 2;
    Bytes ext;
    unsigned nameAt = extVersion >= 9 ? 46 : extVersion == 8 ? 42 : extVersion == 7 ? 38 : 20;
    ext.U16(0).U16(extVersion).U32(0xBEEF0004);
    while (ext.Size() < nameAt) ext.U8(0);
    ext.W(longNames[i]).U16(static_cast<unsigned>(extAt));
    ext.s[0] = static_cast<char>(ext.Size());
    item.Raw(ext.s);
    items.U16(static_cast<unsigned>(item.Size() + 2)).Raw(item.s);
  }
  items.U16(0);
  Bytes list;
  list.U16(static_cast<unsigned>(items.Size())).Raw(items.s);
  return list.s;
}

TEST(ShellLink, ReadsLinksWrittenFromThePublishedLayout) {
  // An IDList only: the path comes from its items.
  std::string idOnly = Header(0x1) + IdList("C:\\", {u"test", u"a.txt"}, 9) + std::string(4, '\0');
  platform::fs::ShellLink link;
  ASSERT_TRUE(platform::fs::ParseShellLink(idOnly, link));
  EXPECT_EQ(link.targetPath, "C:\\test\\a.txt");
  ASSERT_TRUE(platform::fs::ParseShellLink(
      Header(0x1) + IdList("C:\\", {u"\u66f8\u985e", u"\u8868.pdf"}, 3) + std::string(4, '\0'),
      link));
  EXPECT_SJIS_EQ(Sjis(U8(u8"C:\\書類\\表.pdf")), link.targetPath);

  // LinkInfo with a local path and a network name: the network name first,
  // as the shell answers with UNC priority.
  Bytes info;
  info.U32(0).U32(0x24).U32(0x3);  // size (later), header size, both locations
  size_t offsets = info.Size();
  for (int i = 0; i < 6; ++i) info.U32(0);
  auto setAt = [&](size_t at, size_t v) {
    for (int i = 0; i < 4; ++i) info.s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  setAt(offsets, info.Size());  // VolumeID
  info.U32(0x10 + 1).U32(3).U32(0x12345678).U32(0x10).U8(0);
  setAt(offsets + 4, info.Size());  // LocalBasePath (ANSI, CP932)
  info.Z(Sjis(U8(u8"Z:\\共有\\文書")));
  setAt(offsets + 8, info.Size());  // CommonNetworkRelativeLink
  Bytes net;
  net.U32(0).U32(0x2).U32(0x14).U32(0).U32(0x20000).Z(Sjis(U8(u8"\\\\SRV\\共有")));
  net.s[0] = static_cast<char>(net.Size());
  info.Raw(net.s);
  setAt(offsets + 12, info.Size());  // CommonPathSuffix
  info.Z(Sjis(U8(u8"表.doc")));
  setAt(offsets + 16, 0);
  setAt(offsets + 20, info.Size());  // CommonPathSuffixUnicode
  info.W(u"\u8868.doc");
  setAt(0, info.Size());
  Bytes strings;
  strings.U16(4).Raw(std::string("r\0e\0l\0.\0", 8));  // relative path "rel."
  std::string withInfo = Header(0x2 | 0x8 | 0x80) + info.s + strings.s + std::string(4, '\0');
  ASSERT_TRUE(platform::fs::ParseShellLink(withInfo, link));
  EXPECT_SJIS_EQ(Sjis(U8(u8"\\\\SRV\\共有\\表.doc")), link.targetPath);
  EXPECT_SJIS_EQ(Sjis(U8(u8"\\\\SRV\\共有\\表.doc")), link.networkPath);
  EXPECT_SJIS_EQ(Sjis(U8(u8"Z:\\共有\\文書\\表.doc")), link.localPath);
  EXPECT_EQ(link.relativePath, "rel.");

  // Damaged copies are refused or read partly, never read beyond their end.
  for (size_t cut = 0; cut < withInfo.size(); ++cut) {
    platform::fs::ShellLink partial;
    platform::fs::ParseShellLink(std::string_view(withInfo).substr(0, cut), partial);
  }
  EXPECT_FALSE(platform::fs::ParseShellLink(std::string(0x4C, '\0'), link));
}

TEST(ShellLink, WrittenLinksReadBack) {
  CTempDir dir;
  ASSERT_EQ(mkdir(dir.Px(U8(u8"書類")).c_str(), 0700), 0);
  quillary::testing::WritePosixFile(dir.Px(U8(u8"書類/表.pdf")), "12345");
  const std::string target = dir.Win(Sjis(U8(u8"書類\\表.pdf")));
  platform::fs::ShellLink link;
  link.targetPath = target;
  link.description = Sjis(U8(u8"請求書"));
  link.arguments = "/view";
  const std::string linkPath = dir.Win(Sjis(U8(u8"表.lnk")));
  ASSERT_TRUE(platform::fs::WriteShellLink(linkPath.c_str(), link));

  platform::fs::ShellLink back;
  ASSERT_TRUE(platform::fs::ReadShellLink(linkPath.c_str(), back));
  EXPECT_SJIS_EQ(target, back.targetPath);
  EXPECT_SJIS_EQ(target, back.localPath);
  EXPECT_SJIS_EQ(link.description, back.description);
  EXPECT_EQ(back.arguments, "/view");
  EXPECT_EQ(back.fileSize, 5u);

  // The written IDList alone leads to the same place.
  HANDLE h = CreateFile(linkPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                        nullptr);
  char bytes[4096];
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(h, bytes, sizeof(bytes), &n, nullptr));
  CloseHandle(h);
  std::string idOnly(bytes, n);
  idOnly[20] = 0x01;  // keep only the IDList flag; what follows it is then ignored
  ASSERT_TRUE(platform::fs::ParseShellLink(idOnly, back));
  EXPECT_SJIS_EQ(target, back.targetPath);

  platform::fs::ShellLink unc;
  unc.targetPath = Sjis(U8(u8"\\\\server\\共有\\2006\\表.pdf"));
  ASSERT_TRUE(platform::fs::WriteShellLink(dir.Win("unc.lnk").c_str(), unc));
  ASSERT_TRUE(platform::fs::ReadShellLink(dir.Win("unc.lnk").c_str(), back));
  EXPECT_SJIS_EQ(unc.targetPath, back.targetPath);
  EXPECT_SJIS_EQ(unc.targetPath, back.networkPath);

  quillary::testing::WritePosixFile(dir.Px("not.lnk"), "plain text, not a link");
  EXPECT_FALSE(platform::fs::ReadShellLink(dir.Win("not.lnk").c_str(), back));
  EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT);
}

// A link holds its target as a drive path or a network path; a target of any
// other form, or one that is not CP932, cannot be written into it and is
// refused instead of giving a link to nothing. An existing link stays as it
// was.
TEST(ShellLink, TargetsALinkCannotHoldAreRefused) {
  CTempDir dir;
  const std::string linkPath = dir.Win("keep.lnk");
  platform::fs::ShellLink good;
  good.targetPath = dir.Win("a.pdf");
  ASSERT_TRUE(platform::fs::WriteShellLink(linkPath.c_str(), good));
  const std::string before = quillary::testing::ReadPosixFile(dir.Px("keep.lnk"));

  const struct {
    std::string target;
    DWORD error;
  } cases[] = {
      {"C:a.pdf", ERROR_INVALID_NAME},       // relative to the drive's current folder
      {"\\tmp\\a.pdf", ERROR_INVALID_NAME},  // rooted, without a drive
      {"a.pdf", ERROR_INVALID_NAME},         // relative
      {"", ERROR_INVALID_NAME},
      {"1:\\a.pdf", ERROR_INVALID_NAME},
      {"\\\\server", ERROR_INVALID_NAME},  // no share
      {"\\\\server\\", ERROR_INVALID_NAME},
      {"\\\\\\share\\a.pdf", ERROR_INVALID_NAME},          // no server
      {"\\\\?\\C:\\a.pdf", ERROR_INVALID_NAME},            // a device path
      {"C:\\a\x95", ERROR_NO_UNICODE_TRANSLATION},         // a lead byte without its trail
      {"C:\\\x85\x40.pdf", ERROR_NO_UNICODE_TRANSLATION},  // a code with no character
      {"\\\\server\\share\\\xFC\xFC", ERROR_NO_UNICODE_TRANSLATION},
  };
  for (const auto& c : cases) {
    const std::string what = quillary::testing::DescribeCp932(c.target);
    platform::fs::ShellLink link;
    link.targetPath = c.target;
    SetLastError(NO_ERROR);
    EXPECT_FALSE(platform::fs::WriteShellLink(linkPath.c_str(), link)) << what;
    EXPECT_EQ(GetLastError(), c.error) << what;
    EXPECT_FALSE(platform::fs::WriteShellLink(dir.Win("new.lnk").c_str(), link)) << what;
    EXPECT_NE(access(dir.Px("new.lnk").c_str(), F_OK), 0) << what;
  }
  EXPECT_EQ(before, quillary::testing::ReadPosixFile(dir.Px("keep.lnk")));

  // A server name may hold a double-byte character whose trail byte is "\\".
  platform::fs::ShellLink unc;
  unc.targetPath = Sjis(U8(u8"\\\\表\\共有\\a.pdf"));
  ASSERT_TRUE(platform::fs::WriteShellLink(dir.Win("unc.lnk").c_str(), unc));
  platform::fs::ShellLink back;
  ASSERT_TRUE(platform::fs::ReadShellLink(dir.Win("unc.lnk").c_str(), back));
  EXPECT_SJIS_EQ(unc.targetPath, back.targetPath);
}

// A link file that holds fewer bytes than its size said when it was opened
// (it shrank meanwhile) is a failed read, with an error to show for it.
TEST(ShellLink, AFileShorterThanItsSizeFailsWithAnError) {
  // A kernel attribute file reports a whole page as its size but reads back
  // only a few bytes: the same sequence, without a race.
  const char* kShortFile = "/sys/kernel/uevent_seqnum";
  struct stat st {};
  if (stat(kShortFile, &st) != 0 || st.st_size <= 64) GTEST_SKIP() << "no sysfs here";
  CTempDir dir;
  ASSERT_EQ(symlink(kShortFile, dir.Px("short.lnk").c_str()), 0);
  platform::fs::ShellLink back;
  SetLastError(NO_ERROR);
  EXPECT_FALSE(platform::fs::ReadShellLink(dir.Win("short.lnk").c_str(), back));
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
}

}  // namespace
