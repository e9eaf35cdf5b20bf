/*
 * Checks that CProfile stores settings as registry values under Software, the registry key, the
 * profile name and the section, and that a read it can't satisfy hands back the caller's default.
 * The fixture sets the registry key before each test, because a profile without one refuses
 * writes. Several tests write through the profile and inspect the result with the Reg functions,
 * or prepare values with those functions and read them through the profile, so the key path and
 * the stored type are pinned down too.
 */
#include "platform/registry/profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/registry/registry.h"
#include "tests/platform/registry/test_env.h"
#include "tests/support/cp932_testing.h"

namespace {

class ProfileTest : public registry_test::ConfigFolderTest {
 protected:
  void SetUp() override {
    ConfigFolderTest::SetUp();
    m_profile.SetRegistryKey("Veltrasoft");
  }
  CProfile m_profile{"Quillfile7"};
};

TEST_F(ProfileTest, MissingValuesGiveTheirDefaults) {
  EXPECT_EQ(2000, m_profile.GetProfileInt("Browser", "KankyoShowFolderMax2000", 2000));
  EXPECT_EQ(-1, m_profile.GetProfileInt("Browser", "HistItemNo00", -1));
  EXPECT_SJIS_EQ("*.txt|", m_profile.GetProfileString("Browser", "KankyoPrintFileExt", "*.txt|"));
  EXPECT_EQ("", m_profile.GetProfileString("Browser", "KankyoScanNameBase"));
  // Both outputs start with junk, so the checks below prove that a failed read resets the pointer
  // and the size instead of leaving them untouched.
  BYTE* data = reinterpret_cast<BYTE*>(1);
  UINT size = 7;
  EXPECT_FALSE(m_profile.GetProfileBinary("WebViewer", "port", &data, &size));
  EXPECT_EQ(nullptr, data);
  EXPECT_EQ(0u, size);
  // Reading does not create keys.
  HKEY key = nullptr;
  // Looking for the topmost key of the path covers the section keys as well, and shows that
  // SetRegistryKey made nothing either.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Veltrasoft", 0, KEY_READ, &key));

  CProfile unkeyed("Quillfile7");
  EXPECT_FALSE(unkeyed.WriteProfileInt("Browser", "x", 1));
  EXPECT_EQ(5, unkeyed.GetProfileInt("Browser", "x", 5));
}

TEST_F(ProfileTest, ValuesRoundTripAsRegistryValuesOfTheSection) {
  ASSERT_TRUE(m_profile.WriteProfileInt("Browser", "KankyoShowItemColor", -1));
  ASSERT_TRUE(m_profile.WriteProfileInt("Browser", "KankyoShowBackColor", 16777215));
  ASSERT_TRUE(m_profile.WriteProfileString("Browser", "LocalDesktopPath0", "D:\\書類\\qx7.mdb"));
  const double port = 8080.0;
  ASSERT_TRUE(m_profile.WriteProfileBinary("WebViewer", "port",
                                           reinterpret_cast<const BYTE*>(&port), sizeof(port)));
  // Forces the reads below to come from the hive file, not from what the writes left in memory.
  platform::registry::ResetRegistryCacheForTesting();

  EXPECT_EQ(-1, m_profile.GetProfileInt("Browser", "KankyoShowItemColor", 0));
  EXPECT_EQ(16777215, m_profile.GetProfileInt("browser", "kankyoshowbackcolor", 0));
  EXPECT_SJIS_EQ("D:\\書類\\qx7.mdb", m_profile.GetProfileString("Browser", "LocalDesktopPath0"));
  BYTE* data = nullptr;
  UINT size = 0;
  ASSERT_TRUE(m_profile.GetProfileBinary("WebViewer", "port", &data, &size));
  // The caller owns the returned array. Taking it over here frees it even when the next assertion
  // leaves the test early.
  std::unique_ptr<BYTE[]> owned(data);
  ASSERT_EQ(sizeof(double), size);
  double read = 0;
  std::memcpy(&read, data, sizeof(read));
  EXPECT_EQ(port, read);

  // Where other programs look for them, with the types they expect.
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Veltrasoft\\Quillfile7\\Browser", 0,
                         KEY_READ, &key));
  DWORD type = 0;
  DWORD value = 0;
  DWORD valueSize = sizeof(value);
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueEx(key, "KankyoShowItemColor", nullptr, &type,
                                           reinterpret_cast<BYTE*>(&value), &valueSize));
  EXPECT_EQ(REG_DWORD, type);
  EXPECT_EQ(0xFFFFFFFFu, value);
  // With a null buffer the call only reports the type and the size, so the value left over in
  // valueSize doesn't matter.
  ASSERT_EQ(ERROR_SUCCESS,
            RegQueryValueEx(key, "LocalDesktopPath0", nullptr, &type, nullptr, &valueSize));
  EXPECT_EQ(REG_SZ, type);
  // The size counts CP932 bytes plus the terminator: 3 + 4 + 1 + 7 = 15 for the path, so 16.
  EXPECT_EQ(strlen("D:\\書類\\qx7.mdb") + 1, valueSize);
  RegCloseKey(key);
}

TEST_F(ProfileTest, ValuesOfAnotherTypeGiveTheDefault) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Veltrasoft\\Quillfile7\\Browser", 0,
                           nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  const char text[] = "5";
  // Two bytes are too few for a REG_DWORD. The type matches but the size doesn't, and the read
  // must still give the default.
  const BYTE shortDword[2] = {1, 0};
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, "Text", 0, REG_SZ,
                                         reinterpret_cast<const BYTE*>(text), sizeof(text)));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, "Short", 0, REG_DWORD, shortDword, 2));
  RegCloseKey(key);
  ASSERT_TRUE(m_profile.WriteProfileInt("Browser", "Number", 7));

  EXPECT_EQ(-3, m_profile.GetProfileInt("Browser", "Text", -3));
  EXPECT_EQ(-3, m_profile.GetProfileInt("Browser", "Short", -3));
  // The stored number 7 isn't turned into the text "7".
  EXPECT_SJIS_EQ("既定", m_profile.GetProfileString("Browser", "Number", "既定"));
  BYTE* data = nullptr;
  UINT size = 0;
  EXPECT_FALSE(m_profile.GetProfileBinary("Browser", "Text", &data, &size));
}

TEST_F(ProfileTest, NullValueDeletesTheEntryAndNullEntryTheSection) {
  ASSERT_TRUE(m_profile.WriteProfileString("Viewer", "a", "1"));
  ASSERT_TRUE(m_profile.WriteProfileString("Viewer", "b", "2"));
  // The upper-case name deletes the entry written as "a", while "b" in the same section stays.
  ASSERT_TRUE(m_profile.WriteProfileString("Viewer", "A", nullptr));
  EXPECT_EQ("gone", m_profile.GetProfileString("Viewer", "a", "gone"));
  EXPECT_EQ("2", m_profile.GetProfileString("Viewer", "b"));

  ASSERT_TRUE(m_profile.WriteProfileString("Viewer", nullptr, nullptr));
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Veltrasoft\\Quillfile7\\Viewer", 0, KEY_READ,
                         &key));
  // Only the section's key is gone; the profile's key above it remains.
  EXPECT_EQ(ERROR_SUCCESS,
            RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Veltrasoft\\Quillfile7", 0, KEY_READ, &key));
  RegCloseKey(key);
}

}  // namespace
