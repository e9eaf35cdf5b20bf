/*
 * Checks the Windows profile calls on INI files, and beside them the view that loads a whole file,
 * the batch write and the reading of numbers within bounds. A test of IniTest works on its own
 * scanner.ini: it prepares and inspects the file through m_posix and passes m_file, the Windows
 * path of the same file, to the calls. Writes are judged by the exact bytes left on disk, so
 * changed line ends, order or spelling show up, and refused writes also by GetLastError.
 */
#include "platform/registry/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/profile_view.h"
#include "platform/text/cp932.h"
#include "tests/platform/registry/test_env.h"
#include "tests/support/cp932_testing.h"

namespace {

class IniTest : public registry_test::ConfigFolderTest {
 protected:
  void SetUp() override {
    ConfigFolderTest::SetUp();
    m_posix = m_root + "/scanner.ini";
    m_file = WindowsPath(m_posix);
  }

  // The copy lets a test write without touching the shared fixture. copy_file fails if the target
  // exists, so this has to come before any write to m_posix and only once in a test.
  void UseFixture() {
    std::filesystem::copy_file(std::string(REGISTRY_TEST_DATA) + "/scanner.ini", m_posix);
  }

  // The buffer limits a value to 255 bytes and the closing NUL; a longer one comes back cut.
  std::string Get(const char* section, const char* key, const char* def = "") {
    char buffer[256];
    GetPrivateProfileString(section, key, def, buffer, sizeof(buffer), m_file.c_str());
    return buffer;
  }

  // A NUL-separated list as returned for a null section or key.
  std::vector<std::string> List(const char* section) {
    char buffer[256];
    DWORD n =
        GetPrivateProfileString(section, nullptr, "unused", buffer, sizeof(buffer), m_file.c_str());
    std::vector<std::string> names;
    // n leaves out the NUL that closes the list. For "A\0BB\0\0" it is 5, and p goes from 0 to 2
    // to 5, where the loop ends.
    for (const char* p = buffer; p < buffer + n; p += strlen(p) + 1) names.emplace_back(p);
    return names;
  }

  std::string m_posix;
  std::string m_file;  // its Windows path
};

TEST_F(IniTest, Cp932FixtureWithCrLfReadsAsWindowsReadsIt) {
  UseFixture();
  EXPECT_SJIS_EQ("7", Get("SCANNER SET", "SELECTITEM"));
  EXPECT_SJIS_EQ("2", Get("scanner set", "scanner type"));  // blanks around "=" dropped
  EXPECT_SJIS_EQ("自動", Get("CTL PANEL", "NOUDO COMBOX STRING"));
  EXPECT_SJIS_EQ("10,200,20,300", Get("PREVIEW", "RECT"));
  // "ゾ" and "表" end in the bytes of "]" and "\".
  EXPECT_SJIS_EQ("  引用符付き  ", Get("ゾーン表", "表示"));  // one pair of quotes removed
  EXPECT_SJIS_EQ("x", Get("ゾーン表", "単"));
  EXPECT_SJIS_EQ("none", Get("CTL PANEL", "この行は無視される", "none"));

  EXPECT_EQ((std::vector<std::string>{"SCANNER SET", "CTL PANEL", "PREVIEW", "ゾーン表"}),
            List(nullptr));
  EXPECT_EQ((std::vector<std::string>{"NOUDO COMBOX STRING", "SCAN DPI", "PAGESUM"}),
            List("CTL PANEL"));
  // A missing section gives an empty list and not the default "unused" that List passes.
  EXPECT_TRUE(List("NO SUCH SECTION").empty());

  const struct {
    const char* section;
    const char* key;
    int expected;
  } ints[] = {
      {"SCANNER SET", "SCANNER TYPE", 2},
      {"CTL PANEL", "SCAN DPI", 400},  // digits up to the first other character
      {"CTL PANEL", "PAGESUM", -12},
      {"CTL PANEL", "NOUDO COMBOX STRING", 0},
      {"CTL PANEL", "STARTTIME", 5},  // missing: the default
      {"MISSING", "TIMESUM", -1},
  };
  for (const auto& c : ints) {
    // Only the missing STARTTIME gets 5 as its default. The others get -1, so the 0 expected for a
    // text without digits cannot come from the default.
    int defaultValue = c.expected == 5 ? 5 : -1;
    // The call returns an unsigned number; the cast brings -12 and -1 back.
    EXPECT_EQ(c.expected, static_cast<int>(
                              GetPrivateProfileInt(c.section, c.key, defaultValue, m_file.c_str())))
        << c.section << "/" << c.key;
  }
}

TEST_F(IniTest, WritesKeepTheFileInWindowsForm) {
  const char* exe = "\"Z:\\opt\\quillary\\quillary\" /RBX4Scanner";
  // The steps build on one another, each working on the file the step before left. Names match
  // without regard to case and the spelling in the file stays. A null value removes the key, a
  // null key removes the whole section, and removing from a section that does not exist succeeds
  // without a change.
  const struct {
    const char* section;
    const char* key;
    const char* value;
    const char* fileAfter;
  } steps[] = {
      {"MAIN", "suspend", "0", "[MAIN]\r\nsuspend=0\r\n"},
      {"MAIN", "exepath", exe,
       "[MAIN]\r\nsuspend=0\r\nexepath=\"Z:\\opt\\quillary\\quillary\" /RBX4Scanner\r\n"},
      {"main", "SUSPEND", "1",
       "[MAIN]\r\nsuspend=1\r\nexepath=\"Z:\\opt\\quillary\\quillary\" /RBX4Scanner\r\n"},
      {"設定", "名前", "値",
       "[MAIN]\r\nsuspend=1\r\nexepath=\"Z:\\opt\\quillary\\quillary\" "
       "/RBX4Scanner\r\n[設定]\r\n名前=値\r\n"},
      {"MAIN", "exepath", nullptr, "[MAIN]\r\nsuspend=1\r\n[設定]\r\n名前=値\r\n"},
      {"Main", nullptr, nullptr, "[設定]\r\n名前=値\r\n"},
      {"Absent", "key", nullptr, "[設定]\r\n名前=値\r\n"},
  };
  for (const auto& s : steps) {
    ASSERT_TRUE(WritePrivateProfileString(s.section, s.key, s.value, m_file.c_str()));
    EXPECT_SJIS_EQ(s.fileAfter, ReadFile(m_posix));
  }
  EXPECT_SJIS_EQ("値", Get("設定", "名前"));

  // Lines of another writer's file stay as they were, blank lines and
  // comments included; new keys go after the section's last key.
  WriteFile(m_posix, "; note\n[A]\nx=1\n\n[B]\ny=2\n");
  // The new key goes after "x=1" and before the blank line, and the bare line feeds of the whole
  // file become CR LF.
  ASSERT_TRUE(WritePrivateProfileString("A", "z", "3", m_file.c_str()));
  EXPECT_SJIS_EQ("; note\r\n[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n", ReadFile(m_posix));
}

TEST_F(IniTest, InputThatWouldChangeTheFileStructureIsRefused) {
  ASSERT_TRUE(WritePrivateProfileString("MAIN", "title", "ok", m_file.c_str()));
  const std::string before = ReadFile(m_posix);
  // Each name or value here would read back as something else: a line break starts a new line,
  // "a=b" would become the key "a", "[Other]" a section and ";hidden" a comment. The name check
  // applies to removals too, as the case with two nulls shows.
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } bad[] = {
      {"MAIN", "title", "x\r\n[Other]\r\nkey=injected"},
      {"MAIN", "title", "line\nbreak"},
      {"MAIN", "a=b", "1"},
      {"MAIN", "[Other]", "1"},
      {"MAIN", ";hidden", "1"},
      {"MA\nIN", "k", "1"},
      {nullptr, "k", "1"},
      // A lone lead byte at the end would take the "]" or "=" after it.
      {"MAIN\x83", "k", "1"},
      {"MAIN\x83", nullptr, nullptr},
      {"MAIN", "title\x95", "1"},
      {"MAIN", "key\x83 ", "1"},
      {"MAIN", "\x83\x83\x83", "1"},
  };
  for (const auto& b : bad) {
    // Clearing the error first makes sure that the code checked below comes from this call.
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileString(b.section, b.key, b.value, m_file.c_str()))
        << quillary::testing::DescribeCp932(b.section ? b.section : "")
        << quillary::testing::DescribeCp932(b.key ? b.key : "");
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  }
  EXPECT_EQ(before, ReadFile(m_posix));

  // A name that ends in a whole double-byte character, even one whose
  // trail byte is "\\" or "]", is written and found again.
  ASSERT_TRUE(WritePrivateProfileString("表", "ソ", "1", m_file.c_str()));
  // Both bytes of the first name are 0x83, so it counts as whole only if bytes are paired from the
  // start; looking at the last byte alone would take it for a lone lead byte.
  ASSERT_TRUE(WritePrivateProfileString("\x83\x83", "\x81\x5D", "2", m_file.c_str()));
  EXPECT_EQ(1u, GetPrivateProfileInt("表", "ソ", 0, m_file.c_str()));
  EXPECT_EQ(2u, GetPrivateProfileInt("\x83\x83", "\x81\x5D", 0, m_file.c_str()));
}

TEST_F(IniTest, ShortBuffersCutAsWindowsDoesWithoutSplittingCharacters) {
  ASSERT_TRUE(WritePrivateProfileString("S", "ascii", "abcdef", m_file.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("S", "kanji", "日本語", m_file.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("A", "k", "v", m_file.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("BB", "k", "v", m_file.c_str()));
  char buffer[8];
  // Four bytes hold three characters and the NUL, and the count returned leaves out the NUL.
  EXPECT_EQ(3u, GetPrivateProfileString("S", "ascii", "", buffer, 4, m_file.c_str()));
  EXPECT_STREQ("abc", buffer);
  // Three bytes would be free, but the second character needs two of them, so only the first is
  // copied.
  EXPECT_EQ(2u, GetPrivateProfileString("S", "kanji", "", buffer, 4, m_file.c_str()));
  EXPECT_SJIS_EQ("日", buffer);
  EXPECT_EQ(3u, GetPrivateProfileString("S", "missing", "def   ", buffer, 8, m_file.c_str()));
  EXPECT_STREQ("def", buffer);  // trailing blanks of the default removed
  // A null default acts as an empty text.
  EXPECT_EQ(0u, GetPrivateProfileString("S", "missing", nullptr, buffer, 8, m_file.c_str()));
  EXPECT_STREQ("", buffer);

  // "S\0A\0BB\0\0" needs 8 bytes; with 6 the list is cut and ends in two NULs.
  EXPECT_EQ(7u, GetPrivateProfileString(nullptr, nullptr, "", buffer, 8, m_file.c_str()));
  // A list that is cut returns the buffer size less 2, here 4, for the two NULs at its end.
  EXPECT_EQ(4u, GetPrivateProfileString(nullptr, nullptr, "", buffer, 6, m_file.c_str()));
  // memcmp looks at all six bytes, whereas a string comparison would stop at the first NUL.
  EXPECT_EQ(0, memcmp("S\0A\0\0\0", buffer, 6));
}

TEST_F(IniTest, NamesWithoutFolderLieInTheWindowsFolder) {
  // The file does not exist yet, so the default comes back; the cast undoes the unsigned return
  // type.
  EXPECT_EQ(-1, static_cast<int>(GetProfileInt("Mail", "Mapi", -1)));
  ASSERT_TRUE(WriteProfileString("Mail", "Mapi", "1"));
  std::string windows = m_root + "/config/Veltrasoft/windows";
  EXPECT_EQ("[Mail]\r\nMapi=1\r\n", ReadFile(windows + "/WIN.INI"));
  EXPECT_EQ(1u, GetProfileInt("mail", "mapi", -1));

  // Their names match without regard to case, as on Windows.
  WriteFile(windows + "/vltprn.ini", "[VLT Printer]\r\nMaxPage=12\r\n");
  EXPECT_EQ(12u, GetPrivateProfileInt("VLT Printer", "MaxPage", 0, "VLTPRN.INI"));
  // The write has to find the file under its lower-case name and change it there, not create a
  // second one in capitals.
  ASSERT_TRUE(WritePrivateProfileString("VLT Printer", "EndPrint", "1", "VLTPRN.INI"));
  EXPECT_EQ("[VLT Printer]\r\nMaxPage=12\r\nEndPrint=1\r\n", ReadFile(windows + "/vltprn.ini"));
  EXPECT_FALSE(std::filesystem::exists(windows + "/VLTPRN.INI"));
}

// A profile file marked read-only (no write permission, for every user) is
// refused as Windows refuses it, and keeps its content.
TEST_F(IniTest, ReadOnlyFileIsNotChanged) {
  ASSERT_TRUE(WritePrivateProfileString("S", "k", "v", m_file.c_str()));
  const std::string before = ReadFile(m_posix);
  // Root could open a file of mode 0444 for writing, so when the tests run as root only a look at
  // the permission bits can refuse the write.
  ASSERT_EQ(0, chmod(m_posix.c_str(), 0444));
  const struct {
    const char* key;
    const char* value;
  } writes[] = {{"k", "changed"}, {"new", "1"}, {"k", nullptr}, {nullptr, nullptr}};
  // The four writes change a key, add one, remove one and remove the section; all must fail alike.
  for (const auto& w : writes) {
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileString("S", w.key, w.value, m_file.c_str()))
        << (w.key ? w.key : "(section)");
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  }
  EXPECT_EQ(before, ReadFile(m_posix));
  EXPECT_SJIS_EQ("v", Get("S", "k"));
}

TEST_F(IniTest, WritingIntoAMissingFolderFails) {
  std::string file = WindowsPath(m_root + "/no/such/folder/x.ini");
  SetLastError(0);
  // Missing folders are not created for a profile file that is named with its path.
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", file.c_str()));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
}

// A profile named by a FIFO would block its reader until someone writes to
// it, and a folder is no file: both read as missing at once. A file saved as
// UTF-8 with its byte-order mark reads as its CP932 text.
TEST_F(IniTest, OnlyRegularFilesAreReadAndAUtf8ByteOrderMarkIsUnderstood) {
  ASSERT_EQ(0, mkfifo(m_posix.c_str(), 0600));
  EXPECT_SJIS_EQ("none", Get("S", "k", "none"));
  std::filesystem::remove(m_posix);
  std::filesystem::create_directory(m_posix);
  EXPECT_SJIS_EQ("none", Get("S", "k", "none"));
  std::filesystem::remove(m_posix);

  // The test's literals are CP932; the file holds the UTF-8 form.
  WriteFile(m_posix, "\xEF\xBB\xBF[S]\r\nk=" + *platform::text::ToUtf8("請求書") + "\r\n");
  // If the mark were taken as text, the first line would not begin with "[" and the section would
  // be lost.
  EXPECT_SJIS_EQ("請求書", Get("S", "k"));
  EXPECT_EQ(std::vector<std::string>{"S"}, List(nullptr));
}

}  // namespace

namespace {

using platform::registry::CProfileFileView;
using platform::registry::ProfileIntInRange;
using platform::registry::ProfileWrite;

TEST_F(IniTest, AWholeFileReadOnceAnswersAsTheProfileCalls) {
  WriteFile(m_posix,
            "[Reference]\r\nEntryNum=2\r\n[DataEntry1]\r\nEntryName = \"一\"\r\n"
            "[dataentry1]\r\nEntryName=later\r\n[DataEntry7]\r\nentryname=七\r\n");
  CProfileFileView view;
  ASSERT_TRUE(view.Load(m_file.c_str()));
  // [DataEntry1] and [dataentry1] count as one section, listed once at its first place and in its
  // first spelling.
  EXPECT_EQ((std::vector<std::string>{"Reference", "DataEntry1", "DataEntry7"}),
            view.SectionNames());
  // The single calls are the measure here: for each pair the view must give what Get gives,
  // including which of the two DataEntry1 sections answers and what happens to the quotes.
  for (const auto& [section, key] :
       std::vector<std::pair<const char*, const char*>>{{"DataEntry1", "EntryName"},
                                                        {"DATAENTRY7", "ENTRYNAME"},
                                                        {"Reference", "EntryNum"},
                                                        {"Reference", "Missing"},
                                                        {"Absent", "EntryName"}}) {
    // A null pointer means that the key is missing, which corresponds to the default "-" passed to
    // Get.
    const std::string* value = view.Value(section, key);
    EXPECT_EQ(Get(section, key, "-"), value ? *value : "-") << section << " " << key;
  }
  // A file that is not a regular file is not read.
  std::filesystem::create_directory(m_root + "/folder.ini");
  // The view was filled by the Load before; a failed Load has to empty it, so that no old sections
  // remain.
  EXPECT_FALSE(view.Load(WindowsPath(m_root + "/folder.ini").c_str()));
  EXPECT_TRUE(view.SectionNames().empty());
}

TEST_F(IniTest, ABatchOfWritesReplacesTheFileOnceOrNotAtAll) {
  WriteFile(m_posix, "[A]\r\nx=1\r\n[Old]\r\ny=2\r\n");
  // The writes apply in order. A missing value removes the key and a missing key removes the
  // section, so x is first set to 5 and then removed, Old disappears, and A is left with z alone.
  std::vector<ProfileWrite> writes = {{"A", "x", "5"},
                                      {"Old", std::nullopt, std::nullopt},
                                      {"B", "k", "v"},
                                      {"A", "x", std::nullopt},
                                      {"A", "z", "3"}};
  ASSERT_TRUE(platform::registry::WritePrivateProfileStrings(writes, m_file.c_str()));
  EXPECT_EQ("[A]\r\nz=3\r\n[B]\r\nk=v\r\n", ReadFile(m_posix));
  // The first write is valid by itself, but the line break in the second refuses the whole batch,
  // so z must still be 3.
  writes = {{"A", "z", "9"}, {"A", "bad", "line\nbreak"}};
  EXPECT_FALSE(platform::registry::WritePrivateProfileStrings(writes, m_file.c_str()));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  EXPECT_EQ("[A]\r\nz=3\r\n[B]\r\nk=v\r\n", ReadFile(m_posix));
}

TEST(ProfileNumbers, ReadWithoutWrappingAndCheckedAgainstTheirBounds) {
  // The bounds themselves count as inside, so -10 is kept while -11 and 1000 give the fallback.
  // 4294967338 is 2^32 + 42 and -4294967254 is -2^32 + 42: cut to 32 bits, both would become 42
  // and pass the bounds. 2000000000 fits an int but lies above 999.
  const struct {
    const char* text;
    int expected;  // within [-10, 999], else the fallback 7
  } cases[] = {
      {"42", 42},        {" -10 ", -10},     {"+5x", 5},
      {"-11", 7},        {"1000", 7},        {"99999999999999999999", 7},
      {"4294967338", 7}, {"-4294967254", 7}, {"", 7},
      {"abc", 7},        {"-", 7},           {"2000000000", 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, ProfileIntInRange(c.text, 7, -10, 999)) << c.text;
}

}  // namespace
