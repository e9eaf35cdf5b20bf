/*
 * Exercises the file-backed implementation of the Win32 registry functions: values and names,
 * error codes, enumeration, deletion, volatile keys, and several processes sharing one hive. A
 * typical test writes through handles, drops the in-memory cache, and reads again, which proves
 * that the data reached the hive file and can be parsed back. Others put a file in place by hand,
 * or run a child process, to see how damage, leftovers and concurrent saves are handled. Narrow
 * literals are CP932 while hive files are UTF-8, so searches for Japanese text in a file go
 * through U8.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/tree.h"
#include "tests/platform/registry/test_env.h"
#include "tests/support/blocked_thread.h"
#include "tests/support/cp932_testing.h"

namespace {

using registry_test::ConfigFolderTest;
using Bytes = std::vector<BYTE>;

// Takes a string_view so that data with NUL bytes inside keeps its full length. The terminator is
// added only on request, because a string stored without one must come back without one.
Bytes BytesOf(std::string_view s, bool withNul) {
  Bytes b(s.begin(), s.end());
  if (withNul) b.push_back(0);
  return b;
}

std::string Utf8(const char* u8) { return u8; }
// Pastes the u8 prefix onto its argument, so it works with string literals only. The cast is
// needed where u8 literals have the type char8_t.
#define U8(s) Utf8(reinterpret_cast<const char*>(u8##s))

// With rcOut the caller judges the result, which is how the tests provoke refusals; without it a
// failure is reported here but doesn't stop the test. The caller closes the returned handle.
HKEY CreateKey(HKEY root, const char* path, DWORD options = REG_OPTION_NON_VOLATILE,
               LONG* rcOut = nullptr) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyEx(root, path, 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (rcOut)
    *rcOut = rc;
  else
    EXPECT_EQ(ERROR_SUCCESS, rc) << path;
  return key;
}

// Stores the four bytes as they lie in memory, lowest first on a little-endian machine, and passes
// the result code on so that refusals can be tested.
LONG SetDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof(value));
}

// Reads a value whole: type and bytes.
LONG Query(HKEY key, const char* name, DWORD& type, Bytes& data) {
  // The first call has no buffer and only learns the size; the second fetches the bytes. For an
  // empty value data.data() may be null, which makes the second call another size query with the
  // same outcome.
  DWORD size = 0;
  LONG rc = RegQueryValueEx(key, name, nullptr, &type, nullptr, &size);
  if (rc != ERROR_SUCCESS) return rc;
  data.resize(size);
  return RegQueryValueEx(key, name, nullptr, &type, data.data(), &size);
}

std::vector<std::string> SubkeyNames(HKEY key) {
  std::vector<std::string> names;
  char name[256];
  for (DWORD i = 0;; ++i) {
    // The size goes in as the buffer's capacity and comes out as the name's length, so it must be
    // set again on each round. Otherwise a short name would leave too little room for a longer one
    // after it.
    DWORD size = sizeof(name);
    LONG rc = RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(ERROR_SUCCESS, rc);
    // Stops on an unexpected error too; the loop has no other bound and could run forever.
    if (rc != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  return names;
}

using RegistryTest = ConfigFolderTest;

TEST_F(RegistryTest, EveryTypeRoundTripsThroughTheFile) {
  // The binary case holds a zero, a backslash, a quote and a line feed, bytes that would upset a
  // text file if written raw. The types 7 and 11 have no special role here: their bytes just have
  // to survive with the type number.
  const struct {
    const char* name;
    DWORD type;
    Bytes data;
  } cases[] = {
      {"文字列", REG_SZ, BytesOf("日本語の値 C:\\書類", true)},
      {"展開文字列", REG_EXPAND_SZ, BytesOf("%TEMP%\\作業", true)},
      {"数値", REG_DWORD, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"バイナリ", REG_BINARY, {0x00, 0x5C, 0x22, 0x0A, 0xFF}},
      {"空", REG_BINARY, {}},
      {"", REG_SZ, BytesOf("既定値", true)},                         // the default value
      {"終端なし", REG_SZ, BytesOf("abc", false)},                   // kept byte for byte
      {"複数", 7, BytesOf(std::string_view("a\0b\0\0", 5), false)},  // REG_MULTI_SZ
      {"64ビット", 11, {1, 2, 3, 4, 5, 6, 7, 8}},                    // REG_QWORD
  };
  HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\ヴェルトラ\\表示");
  for (const auto& c : cases) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, c.name, 0, c.type, c.data.data(),
                                           static_cast<DWORD>(c.data.size())));
  }
  RegCloseKey(key);

  platform::registry::ResetRegistryCacheForTesting();  // read back from the file only
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\ヴェルトラ\\表示", 0, KEY_READ, &key));
  for (const auto& c : cases) {
    DWORD type = 0;
    Bytes data;
    ASSERT_EQ(ERROR_SUCCESS, Query(key, c.name, type, data)) << c.name;
    EXPECT_EQ(c.type, type) << c.name;
    EXPECT_EQ(c.data, data) << c.name;
  }
  RegCloseKey(key);

  // "表" ends in the byte of "\": still one key, not two.
  HKEY software = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\ヴェルトラ", 0, KEY_READ, &software));
  std::vector<std::string> names = SubkeyNames(software);
  ASSERT_EQ(1u, names.size());
  EXPECT_SJIS_EQ("表示", names[0]);
  RegCloseKey(software);

  // The file is readable text.
  std::string file = ReadFile(HiveFile("HKEY_CURRENT_USER"));
  // The file is UTF-8, so the search text must be too; the plain literal would be CP932 and never
  // match.
  EXPECT_NE(std::string::npos, file.find(U8("[Software\\ヴェルトラ\\表示]")));
  // The bytes FE FF FF FF read as a little-endian number are 0xFFFFFFFE, and the file shows the
  // number, not the byte order.
  EXPECT_NE(std::string::npos, file.find(U8("\"数値\"=dword:fffffffe")));
  EXPECT_NE(std::string::npos, file.find(U8("@=\"既定値\"")));
}

TEST_F(RegistryTest, NamesMatchWithoutCaseAndKeepTheirOwn) {
  HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\Veltrasoft\\Quillfile7\\Browser");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "KankyoOCRMode", 1));
  RegCloseKey(key);

  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\veltrasoft\\QUILLFILE7\\browser", 0,
                         KEY_ALL_ACCESS, &key));
  // Writes under a different case. This must replace the value 1 made above, not add a second
  // value beside it.
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "kankyoocrmode", 2));
  char name[64];
  DWORD nameSize = sizeof(name);
  DWORD value = 0;
  DWORD valueSize = sizeof(value);
  ASSERT_EQ(ERROR_SUCCESS, RegEnumValue(key, 0, name, &nameSize, nullptr, nullptr,
                                        reinterpret_cast<BYTE*>(&value), &valueSize));
  EXPECT_STREQ("KankyoOCRMode", name);  // one value, with the case it was created with
  EXPECT_EQ(2u, value);
  // Index 1 is already past the end, so the call needs no usable buffer size, although nameSize
  // now holds 13, the length of the name just read.
  EXPECT_EQ(ERROR_NO_MORE_ITEMS,
            RegEnumValue(key, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr));
  RegCloseKey(key);

  HKEY software = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyEx(HKEY_CURRENT_USER, "software\\VELTRASOFT", 0, KEY_READ, &software));
  EXPECT_EQ(std::vector<std::string>{"Quillfile7"}, SubkeyNames(software));
  RegCloseKey(software);

  // Case must be folded by character, not by byte. ア is 83 41 and ヂ is 83 61, so lowering single
  // bytes would turn the first into the second and merge two different keys.
  const struct {
    const char* created;
    const char* opened;
    bool same;
  } pairs[] = {
      {"ＡＢＣ", "ａｂｃ", true},      // full-width Latin
      {"ΑΩ", "αω", true},              // Greek
      {"ЁЖ", "ёж", true},              // Cyrillic
      {"Ⅱ", "ⅱ", true},                // Roman numerals
      {"\xED\x40", "\xFA\x5C", true},  // two codes of one character
      {"ア", "ヂ", false},             // trail bytes 0x41 and 0x61 are not letters
      {"ABC", "ABD", false},
  };
  for (const auto& p : pairs) {
    std::string created = std::string("Software\\Case\\") + p.created;
    std::string opened = std::string("Software\\Case\\") + p.opened;
    RegCloseKey(CreateKey(HKEY_CURRENT_USER, created.c_str()));
    HKEY k = nullptr;
    LONG rc = RegOpenKeyEx(HKEY_CURRENT_USER, opened.c_str(), 0, KEY_READ, &k);
    EXPECT_EQ(p.same ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND, rc)
        << quillary::testing::DescribeCp932(p.created) << " / "
        << quillary::testing::DescribeCp932(p.opened);
    if (rc == ERROR_SUCCESS) RegCloseKey(k);
    // Each pair starts without the keys of the one before, so a match can only come from the key
    // just created.
    RegDeleteTree(HKEY_CURRENT_USER, "Software\\Case");
  }
}

TEST_F(RegistryTest, NamesAndTextWithoutTextFormRoundTripUnchanged) {
  // Covers quotes, brackets, control characters, an unfinished double-byte character, and codes
  // that would change if converted to UTF-8 and back. "%41" must stay three characters and not be
  // unescaped to "A". None of the names contains a backslash, since that would split it into two
  // keys.
  const char* names[] = {
      "a\"b",    "100%",     "line\nbreak",       "tab\tand\x7F", "\x01", "\xFF\xFE",
      "end\x81", "\xED\x40", "\x87\x90 \x81\xE0", "[x]=y",        "%41",  " spaced ",
  };
  HKEY parent = CreateKey(HKEY_CURRENT_USER, "Software\\Escapes");
  for (const char* n : names) {
    HKEY key = CreateKey(parent, n);
    // The same bytes serve as key name, value name and data, so one loop tests the escaping in all
    // three places.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, n, 0, REG_SZ, reinterpret_cast<const BYTE*>(n),
                                           static_cast<DWORD>(strlen(n) + 1)));
    RegCloseKey(key);
  }
  RegCloseKey(parent);

  // The file stays clean UTF-8 text: every escape is ASCII.
  EXPECT_TRUE(platform::text::ToCp932(ReadFile(HiveFile("HKEY_CURRENT_USER"))).has_value());

  platform::registry::ResetRegistryCacheForTesting();
  for (const char* n : names) {
    // The tested name goes last in the path. With "end\x81" a following backslash would be taken
    // as the second half of the character.
    std::string path = std::string("Software\\Escapes\\") + n;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key))
        << quillary::testing::DescribeCp932(n);
    char name[64];
    DWORD nameSize = sizeof(name);
    DWORD type = 0;
    BYTE data[64];
    DWORD dataSize = sizeof(data);
    // Reads by index, not by name. A lookup also accepts an equivalent spelling, while enumeration
    // returns the stored bytes, which is what has to be unchanged.
    ASSERT_EQ(ERROR_SUCCESS,
              RegEnumValue(key, 0, name, &nameSize, nullptr, &type, data, &dataSize));
    EXPECT_SJIS_EQ(n, std::string(name, nameSize));
    // Leaves out the terminator, which was stored as part of the data.
    EXPECT_SJIS_EQ(n, std::string(reinterpret_cast<char*>(data), dataSize - 1));
    RegCloseKey(key);
  }
}

TEST_F(RegistryTest, ErrorsAreWin32Codes) {
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Missing", 0, KEY_READ, &key));
  EXPECT_EQ(nullptr, key);
  EXPECT_EQ(ERROR_INVALID_HANDLE,
            RegOpenKeyEx(reinterpret_cast<HKEY>(0x12345), "x", 0, KEY_READ, &key));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(reinterpret_cast<HKEY>(0x12345)));

  HKEY parent = CreateKey(HKEY_CURRENT_USER, "Software\\Errors");
  RegCloseKey(CreateKey(parent, "Child"));
  // RegDeleteKey refuses a key that still has subkeys; RegDeleteTree further down removes the same
  // key with its child.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKey(HKEY_CURRENT_USER, "Software\\Errors"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKey(parent, "NoSuchChild"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValue(parent, "NoSuchValue"));
  DWORD type = 0;
  Bytes data;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Query(parent, "NoSuchValue", type, data));

  // A handle opened for reading may not write, one for writing may not read.
  HKEY reader = nullptr;
  HKEY writer = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Errors", 0, KEY_READ, &reader));
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Errors", 0, KEY_SET_VALUE, &writer));
  EXPECT_EQ(ERROR_ACCESS_DENIED, SetDword(reader, "v", 1));
  EXPECT_EQ(ERROR_SUCCESS, SetDword(writer, "v", 1));
  EXPECT_EQ(ERROR_ACCESS_DENIED, Query(writer, "v", type, data));
  EXPECT_EQ(ERROR_SUCCESS, Query(reader, "v", type, data));

  // Sizes: asked for, exact, too small.
  DWORD size = 0;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueEx(reader, "v", nullptr, &type, nullptr, &size));
  EXPECT_EQ(4u, size);
  BYTE small[2];
  size = sizeof(small);
  // The buffer holds 2 bytes and the value has 4. The call fails but reports the size needed, so a
  // caller can enlarge the buffer and try again.
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueEx(reader, "v", nullptr, &type, small, &size));
  EXPECT_EQ(4u, size);
  // A buffer without a size is a misuse, told apart from a buffer that is too small.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueEx(reader, "v", nullptr, &type, small, nullptr));
  char name[4];
  DWORD nameSize = sizeof(name);
  // "Child" needs six bytes with its terminator and the buffer has four.
  EXPECT_EQ(ERROR_MORE_DATA,
            RegEnumKeyEx(parent, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr));
  // Restores the capacity, since the failed call may have changed it.
  nameSize = sizeof(name);
  EXPECT_EQ(ERROR_NO_MORE_ITEMS,
            RegEnumKeyEx(parent, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr));

  // A key deleted under an open handle.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTree(HKEY_CURRENT_USER, "Software\\Errors"));
  // The handles are still valid after the deletion, but their key is gone, so the error differs
  // from that of an unknown handle. They must still be closed.
  EXPECT_EQ(ERROR_KEY_DELETED, Query(reader, "v", type, data));
  EXPECT_EQ(ERROR_KEY_DELETED, SetDword(writer, "v", 1));
  RegCloseKey(reader);
  RegCloseKey(writer);
  RegCloseKey(parent);
}

TEST_F(RegistryTest, EnumerationOrderAndTreeDeletion) {
  HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\Tree");
  // Creating "beta\deep\deeper" also makes the keys in between. Only "beta" is a direct child,
  // which is why the counts below say three subkeys and not five.
  for (const char* sub : {"gamma", "Alpha", "beta\\deep\\deeper"}) RegCloseKey(CreateKey(key, sub));
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "z", 1));
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "a", 2));

  // Subkeys come back sorted, although "gamma" was made first. Values, checked next, aren't
  // sorted: "z" comes before "a".
  EXPECT_EQ((std::vector<std::string>{"Alpha", "beta", "gamma"}), SubkeyNames(key));
  char name[8];
  DWORD size = sizeof(name);
  ASSERT_EQ(ERROR_SUCCESS, RegEnumValue(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ("z", name);  // values in the order they were made

  DWORD subkeys = 0, values = 0, maxSub = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subkeys, &maxSub,
                                           nullptr, &values, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(3u, subkeys);
  // The length of "Alpha" or "gamma", without the terminator.
  EXPECT_EQ(5u, maxSub);
  EXPECT_EQ(2u, values);

  // "beta" still has keys below it, so this needs the tree deletion; RegDeleteKey would be
  // refused.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTree(key, "beta"));
  EXPECT_EQ((std::vector<std::string>{"Alpha", "gamma"}), SubkeyNames(key));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTree(key, nullptr));  // empties, keeps the key
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subkeys, nullptr,
                                           nullptr, &values, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0u, subkeys);
  EXPECT_EQ(0u, values);
  // Works although a handle to the key is still open; closing it afterwards is still the caller's
  // duty.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKey(HKEY_CURRENT_USER, "Software\\Tree"));
  RegCloseKey(key);

  platform::registry::ResetRegistryCacheForTesting();
  HKEY software = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &software));
  // After a reload nothing is left below Software, so the deletions reached the file and not just
  // the memory.
  EXPECT_TRUE(SubkeyNames(software).empty());
  RegCloseKey(software);
}

TEST_F(RegistryTest, VolatileKeysLiveInTheirProcessOnly) {
  // What a start-up check of machine write access does.
  DWORD disposition = 0;
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veltrasoft\\Quillfile\\7.0", 0, nullptr,
                           REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition));
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "UserCheck", 1));
  LONG rc = 0;
  // A lasting key can't sit below a volatile one: its parent would be missing from the file when
  // the hive is next loaded.
  CreateKey(key, "Child", REG_OPTION_NON_VOLATILE, &rc);
  EXPECT_EQ(ERROR_CHILD_MUST_BE_VOLATILE, rc);
  RegCloseKey(key);

  // Another process neither sees it nor disturbs it when it writes the hive.
  EXPECT_EQ(1, RunChild({"exists", "hklm", "SOFTWARE\\Veltrasoft"}));
  // The child rewrites the machine hive while this process holds a volatile key in it, so this
  // process must later take in the new file without losing that key.
  ASSERT_EQ(0, RunChild({"write", "hklm", "x", "1"}));
  EXPECT_EQ(0, RunChild({"exists", "hklm", "SOFTWARE\\Quillary\\Test"}));

  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veltrasoft\\Quillfile\\7.0",
                                        0, KEY_READ, &key));
  DWORD type = 0;
  Bytes data;
  // The volatile value is still readable after the other process changed the file.
  EXPECT_EQ(ERROR_SUCCESS, Query(key, "UserCheck", type, data));
  RegCloseKey(key);
  std::string file = ReadFile(HiveFile("HKEY_LOCAL_MACHINE"));
  EXPECT_NE(std::string::npos, file.find("Quillary")) << file;
  // The file never mentions the volatile key, neither from this process nor from the child's save.
  EXPECT_EQ(std::string::npos, file.find("Veltrasoft")) << file;

  platform::registry::ResetRegistryCacheForTesting();  // as a new process would start
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veltrasoft", 0, KEY_READ, &key));
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillary\\Test", 0, KEY_READ, &key));
  RegCloseKey(key);
}

TEST_F(RegistryTest, MachineHiveUsesTheMachineFolderWhenWritable) {
  std::string machine = m_root + "/machine/Veltrasoft/registry";
  // The machine folder doesn't exist yet, so the hive goes to the fallback place that HiveFile
  // names.
  RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\BeforeFolder"));
  EXPECT_TRUE(std::filesystem::exists(HiveFile("HKEY_LOCAL_MACHINE")));

  std::filesystem::create_directories(machine);
  // The cache isn't reset in between: the folder must be noticed by a process that is already
  // running and has used the hive.
  RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\InMachineFolder"));
  RegCloseKey(CreateKey(HKEY_CLASSES_ROOT, ".pdf"));
  EXPECT_NE(std::string::npos,
            ReadFile(machine + "/HKEY_LOCAL_MACHINE.txt").find("InMachineFolder"));
  EXPECT_NE(std::string::npos, ReadFile(machine + "/HKEY_CLASSES_ROOT.txt").find(".pdf"));
  // The classes hive was first written after the folder appeared, so no copy of it may turn up in
  // the fallback place.
  EXPECT_FALSE(std::filesystem::exists(HiveFile("HKEY_CLASSES_ROOT")));
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kCount = 60;
  HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\Quillary\\Test");
  // Both children and this process write to the same key at once, with different prefixes. A save
  // that ignored what another process had written since the last load would drop some of the
  // values.
  pid_t first = StartChild({"write", "hkcu", "first", std::to_string(kCount)});
  pid_t second = StartChild({"write", "hkcu", "second", std::to_string(kCount)});
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, ("parent" + std::to_string(i)).c_str(), i));
  }
  // The children must have finished before anything is counted; exit code 0 also means that none
  // of their writes failed.
  ASSERT_EQ(0, WaitChild(first));
  ASSERT_EQ(0, WaitChild(second));

  // This process sees the others' values at once, and the file holds them all.
  for (int pass = 0; pass < 2; ++pass) {
    DWORD values = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, &values, nullptr, nullptr, nullptr, nullptr));
    // Three writers with 60 values each give 180. The first pass sees this process's view, the
    // second the reloaded file.
    EXPECT_EQ(3u * kCount, values);
    for (const char* prefix : {"first", "second", "parent"}) {
      DWORD type = 0;
      Bytes data;
      std::string name = prefix + std::to_string(kCount - 1);
      ASSERT_EQ(ERROR_SUCCESS, Query(key, name.c_str(), type, data)) << name;
      // The last value of each writer is 59, stored as the bytes 59, 0, 0, 0.
      EXPECT_EQ((Bytes{kCount - 1, 0, 0, 0}), data);
    }
    // The key handle was opened before this reset and is used again in the second pass, so open
    // handles have to survive it.
    platform::registry::ResetRegistryCacheForTesting();
  }
  RegCloseKey(key);
}

TEST_F(RegistryTest, DamagedHiveIsKeptAsideAndTheHiveStartsEmpty) {
  RegCloseKey(CreateKey(HKEY_CURRENT_USER, "Software\\Before"));
  const std::string damaged = "[Software\\Before]\n\"v\"=dword:not-hex\n";
  // Replaces the file behind the back of a process that has the hive loaded. The next open must
  // notice the change without a cache reset.
  WriteFile(HiveFile("HKEY_CURRENT_USER"), damaged);

  ::testing::internal::CaptureStderr();
  HKEY key = nullptr;
  // Neither the earlier state in memory nor the readable first line of the damaged file may supply
  // the key: a file is taken whole or not at all.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Before", 0, KEY_READ, &key));
  std::string warning = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, warning.find("damaged")) << warning;

  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(RegistryFolder())) {
    if (entry.path().filename().string().find(".damaged-") != std::string::npos) {
      kept.push_back(entry.path().string());
    }
  }
  ASSERT_EQ(1u, kept.size());
  EXPECT_EQ(damaged, ReadFile(kept[0]));
  // The warning has to name the kept copy, so that a user can find the data.
  EXPECT_NE(std::string::npos, warning.find(kept[0]));

  RegCloseKey(CreateKey(HKEY_CURRENT_USER, "Software\\After"));
  platform::registry::ResetRegistryCacheForTesting();
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\After", 0, KEY_READ, &key));
  RegCloseKey(key);
  // The new hive's save and reload leave the kept copy as it was.
  EXPECT_EQ(damaged, ReadFile(kept[0]));
}

// The text of a hive file with one key `depth` levels below the root
// ("Software\k\k\..."), holding a value, beside a shallow key.
std::string NestedHiveText(size_t depth) {
  std::string path = "Software";
  // Starts at 1 because "Software" is itself the first level: depth 3 gives "Software\k\k".
  for (size_t i = 1; i < depth; ++i) path += "\\k";
  return "[Software\\Shallow]\n\"s\"=dword:00000001\n\n[" + path + "]\n\"v\"=dword:0000002a\n";
}

// Compares file names, not contents, and looks only at the folder itself. Returns full paths so
// that the files can be read.
std::vector<std::string> FilesContaining(const std::string& folder, const std::string& part) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().find(part) != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

// Keys nest at most as deep as on Windows. A file with a deeper key (which
// used to make every later write recurse once per level and write a file
// growing with the square of the depth, until the program crashed, at every
// start) is damaged: kept aside, and the hive starts empty.
TEST_F(RegistryTest, KeysNestedDeeperThanTheRegistryAllowsAreRefused) {
  const size_t kLimit = platform::registry::kMaxKeyDepth;
  // Tests the exact limit, one level more, and a depth far beyond it, so a comparison that is off
  // by one shows up.
  const struct {
    size_t depth;
    bool loads;
  } cases[] = {{kLimit, true}, {kLimit + 1, false}, {5000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    // Copies kept aside in an earlier round would spoil the count of one below. The cache goes
    // too, so the round starts from an empty hive.
    std::filesystem::remove_all(RegistryFolder());
    platform::registry::ResetRegistryCacheForTesting();
    RegCloseKey(CreateKey(HKEY_CURRENT_USER, "Software\\Before"));
    const std::string text = NestedHiveText(c.depth);
    WriteFile(HiveFile("HKEY_CURRENT_USER"), text);

    ::testing::internal::CaptureStderr();
    // Creating a key loads the file put in place above and writes it again, so the loading cases
    // also test saving at full depth.
    HKEY after = CreateKey(HKEY_CURRENT_USER, "Software\\After");
    ASSERT_EQ(ERROR_SUCCESS, SetDword(after, "w", 7));
    RegCloseKey(after);
    std::string warning = ::testing::internal::GetCapturedStderr();

    std::vector<std::string> kept = FilesContaining(RegistryFolder(), ".damaged-");
    HKEY key = nullptr;
    LONG shallow = RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Shallow", 0, KEY_READ, &key);
    if (shallow == ERROR_SUCCESS) RegCloseKey(key);
    if (c.loads) {
      EXPECT_TRUE(kept.empty());
      EXPECT_EQ(ERROR_SUCCESS, shallow);
      // The deepest key survives the rewrite of the file.
      platform::registry::ResetRegistryCacheForTesting();
      // The deep key is the last section in the text, so the last bracket opens it. Its name
      // contains no brackets, so the next closing one ends it.
      std::string deepest = text.substr(text.rfind('[') + 1);
      deepest = deepest.substr(0, deepest.find(']'));
      ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, deepest.c_str(), 0, KEY_READ, &key));
      DWORD type = 0;
      Bytes data;
      EXPECT_EQ(ERROR_SUCCESS, Query(key, "v", type, data));
      RegCloseKey(key);
    } else {
      EXPECT_NE(std::string::npos, warning.find("damaged")) << warning;
      ASSERT_EQ(1u, kept.size());
      EXPECT_EQ(text, ReadFile(kept[0]));
      EXPECT_EQ(ERROR_FILE_NOT_FOUND, shallow);
      // The new file holds what was written since, and nothing of the rest.
      std::string now = ReadFile(HiveFile("HKEY_CURRENT_USER"));
      EXPECT_NE(std::string::npos, now.find("After")) << now;
      // At depth 5000 the deep path alone has 8 + 4999 * 2 = 10006 characters, so a file under
      // 1000 bytes can't have carried it over.
      EXPECT_LT(now.size(), 1000u);
    }
  }

  // A key below the deepest level cannot be made, in one step or in two.
  std::string path = "Software";
  for (size_t i = 1; i < kLimit; ++i) path += "\\m";
  LONG rc = 0;
  HKEY deepest = CreateKey(HKEY_CURRENT_USER, path.c_str(), REG_OPTION_NON_VOLATILE, &rc);
  ASSERT_EQ(ERROR_SUCCESS, rc);
  CreateKey(deepest, "below", REG_OPTION_NON_VOLATILE, &rc);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, rc);
  // Volatile keys obey the same limit, although they are never written to the file.
  CreateKey(deepest, "below", REG_OPTION_VOLATILE, &rc);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, rc);
  RegCloseKey(deepest);
  CreateKey(HKEY_CURRENT_USER, (path + "\\below").c_str(), REG_OPTION_NON_VOLATILE, &rc);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, rc);
  platform::registry::ResetRegistryCacheForTesting();
  // The one copy allowed here is left from the last round above. A second would mean that this
  // process had saved a hive it then refused to load.
  EXPECT_TRUE(FilesContaining(RegistryFolder(), ".damaged-").size() <= 1u);
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &deepest));
  RegCloseKey(deepest);
}

// A writer killed while saving leaves its temporary file behind; the next
// writer removes it. A temporary file another process is still writing is
// left alone: it belongs to the holder of the hive's lock.
TEST_F(RegistryTest, TemporaryFilesOfKilledWritersAreRemoved) {
  RegCloseKey(CreateKey(HKEY_CURRENT_USER, "Software\\Before"));
  const std::string folder = RegistryFolder();
  // Shaped like the names writers use: the hive file, ".tmp-", a process id and a number. The
  // other two names differ in one respect each, the hive or the missing numbers, and must not be
  // removed by this hive's writer.
  const std::string stale = folder + "/HKEY_CURRENT_USER.txt.tmp-999999-3";
  const std::string otherHive = folder + "/HKEY_LOCAL_MACHINE.txt.tmp-999999-3";
  const std::string notATemp = folder + "/HKEY_CURRENT_USER.txt.tmp-notes";
  for (const auto& f : {stale, otherHive, notATemp}) WriteFile(f, "[Software\\Half");
  platform::registry::ResetRegistryCacheForTesting();  // as a new process would start

  // A second process is in the middle of a save, holding the lock.
  const std::string ready = m_root + "/ready";
  const std::string release = m_root + "/release";
  pid_t child = StartChild({"hold-save", ready, release});
  // Waits up to 2000 * 5 ms = 10 s. The child fills the file under another name and renames it, so
  // once it exists the path in it is complete.
  for (int i = 0; i < 2000 && !std::filesystem::exists(ready); ++i) usleep(5000);
  ASSERT_TRUE(std::filesystem::exists(ready));
  const std::string childTemp = ReadFile(ready);

  ::testing::internal::CaptureStderr();
  // Starts at a value no successful write returns, so a writer that couldn't open the key is
  // noticed. It is read only after the join.
  LONG written = -1;
  // Atomic because this thread polls it while the writer is running.
  std::atomic<pid_t> writerThread = 0;
  std::thread writer([&] {
    writerThread = quillary::testing::ThisThreadId();
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Before", 0, KEY_ALL_ACCESS, &key) ==
        ERROR_SUCCESS) {
      written = SetDword(key, "v", 5);
      RegCloseKey(key);
    }
  });
  // The writer waits for the hive's lock; what it found meanwhile it left alone.
  for (int i = 0; i < 2000 && writerThread.load() == 0; ++i) usleep(5000);
  // Makes sure the writer is really waiting for the lock before the temporary file is checked; a
  // fixed pause could check too early and pass without proving anything.
  EXPECT_TRUE(quillary::testing::WaitUntilBlockedIn(writerThread, {SYS_flock}, 10000));
  EXPECT_TRUE(std::filesystem::exists(childTemp)) << childTemp;
  // Lets the child finish. It waits at most 4000 * 5 ms = 20 s for this file and then completes
  // its save anyway.
  WriteFile(release, "");
  writer.join();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(0, WaitChild(child));
  EXPECT_EQ(ERROR_SUCCESS, written);

  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_NE(std::string::npos, log.find(stale)) << log;
  // Gone because the child renamed it into place, not because the writer deleted it.
  EXPECT_FALSE(std::filesystem::exists(childTemp));
  EXPECT_TRUE(std::filesystem::exists(otherHive));  // its own hive's writer removes it
  EXPECT_TRUE(std::filesystem::exists(notATemp));
  // Both saves arrived.
  HKEY key = nullptr;
  // This key exists only in the child's file, so the writer must have read that file after getting
  // the lock. Saving its older view would have lost the key.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Child", 0, KEY_READ, &key));
  RegCloseKey(key);
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Before", 0, KEY_READ, &key));
  DWORD type = 0;
  Bytes data;
  EXPECT_EQ(ERROR_SUCCESS, Query(key, "v", type, data));
  RegCloseKey(key);

  // The first write to the machine hive clears that hive's leftover.
  RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Any"));
  EXPECT_FALSE(std::filesystem::exists(otherHive));
}

TEST(ExpandEnvironmentStrings, ReplacesDefinedVariablesOnly) {
  // The environment is UTF-8, while the results below are compared as CP932, so the value has to
  // be converted on the way.
  setenv("QUILL_TEST_DIR", reinterpret_cast<const char*>(u8"/home/太郎/書類"), 1);
  setenv("QUILL_TEST_EMPTY", "", 1);
  // In "100% and %QUILL_TEST_EMPTY%." the first two percent signs enclose no known name. They
  // stay, and the second must still be able to open the real variable, which gives "100% and ."
  // and a count of 11.
  const struct {
    const char* source;
    const char* expanded;
  } cases[] = {
      {"%QUILL_TEST_DIR%\\a.txt", "/home/太郎/書類\\a.txt"},
      {"[%quill_test_dir%]", "[/home/太郎/書類]"},  // names match without case
      {"%QUILL_TEST_UNDEFINED%\\x", "%QUILL_TEST_UNDEFINED%\\x"},
      {"100% and %QUILL_TEST_EMPTY%.", "100% and ."},
      {"%%", "%%"},
      {"表%", "表%"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char buffer[128];
    DWORD n = ExpandEnvironmentStrings(c.source, buffer, sizeof(buffer));
    EXPECT_SJIS_EQ(c.expanded, buffer);
    EXPECT_EQ(strlen(c.expanded) + 1, n) << c.source;
  }

  // Filled beforehand so that the check for an empty string proves the function wrote to it. The
  // full result needs 15 bytes plus a terminator, and the call returns that 16 although only 4
  // fit.
  char tiny[4] = "xyz";
  EXPECT_EQ(strlen("/home/太郎/書類") + 1,
            ExpandEnvironmentStrings("%QUILL_TEST_DIR%", tiny, sizeof(tiny)));
  EXPECT_STREQ("", tiny);

  setenv("QUILL_TEST_NO_CP932", "\xF0\x9F\x98\x80", 1);
  // The variable is defined, but its character has no CP932 code. The call reports failure with 0
  // and an error code instead of leaving the name in place as it does for an undefined variable.
  EXPECT_EQ(0u, ExpandEnvironmentStrings("%QUILL_TEST_NO_CP932%", tiny, sizeof(tiny)));
  EXPECT_EQ(ERROR_NO_UNICODE_TRANSLATION, GetLastError());
}

}  // namespace
