/*
 * Checks where the document encryption settings come from and what they affect. Values written to
 * the registry are read back through ReadDocumentCryptSettings, which falls back to the built-in
 * defaults for a value that is absent or malformed. The last test encrypts a real file and changes
 * the key text under it. The tests share one registry key under two roots, so the fixture deletes
 * it after each of them.
 */
#include "docfiles/crypt_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "docfiles/encrypted_file.h"
#include "docfiles_testing.h"
#include "platform/registry/registry.h"

namespace {

constexpr char kKey[] = "Software\\Veltrasoft\\Quillfile7\\Encryption";

// Creates the key if needed and stores exactly the bytes given, so a REG_SZ caller adds the
// closing zero itself. A failed ASSERT leaves only this helper, not the calling test.
void SetValue(HKEY root, const char* name, DWORD type, const std::string& data) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(root, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueEx(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

class CryptSettingsTest : public ::testing::Test {
 protected:
  // Values left behind would reach the next test, and the defaults test relies on finding none.
  void TearDown() override {
    RegDeleteTree(HKEY_CURRENT_USER, kKey);
    RegDeleteTree(HKEY_LOCAL_MACHINE, kKey);
  }
};

TEST_F(CryptSettingsTest, DefaultsArePrintableDistinctTextsAndAPermutation) {
  const DocumentCryptSettings& d = DefaultDocumentCryptSettings();
  for (const auto& text : {d.m_keyText, d.m_checkText}) {
    for (std::uint8_t c : text) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(c);
  }
  EXPECT_NE(d.m_keyText, d.m_checkText);
  std::set<int> seen(d.m_legacy.m_permutation.begin(), d.m_legacy.m_permutation.end());
  EXPECT_EQ(seen.size(), 24u);
  // With 24 distinct values, none negative, a largest of 23 leaves only 0 to 23, each once.
  EXPECT_EQ(*seen.rbegin(), 23);

  // Without any setting the built-in values are in force.
  const DocumentCryptSettings s = ReadDocumentCryptSettings();
  EXPECT_EQ(s.m_keyText, d.m_keyText);
  EXPECT_EQ(s.m_checkText, d.m_checkText);
  EXPECT_EQ(s.m_legacy.m_streamSteps, d.m_legacy.m_streamSteps);
}

TEST_F(CryptSettingsTest, SettingsReplaceWellFormedValuesOnly) {
  const DocumentCryptSettings& d = DefaultDocumentCryptSettings();
  // 24 letters and a closing zero; the zero must not become part of the key text.
  SetValue(HKEY_CURRENT_USER, "KeyText", REG_SZ, std::string("ABCDEFGHIJKLMNOPQRSTUVWX") + '\0');
  SetValue(HKEY_LOCAL_MACHINE, "CheckText", REG_BINARY, "abcdefghijklmnopqrstuvwx");
  // Four little-endian numbers: the last bytes, 04 00 00 80, read as 0x80000004. The explicit 16
  // keeps the string from ending at its first zero byte.
  SetValue(HKEY_CURRENT_USER, "LegacyXorValues", REG_BINARY,
           std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x00\x04\x00\x00\x80", 16));
  SetValue(HKEY_CURRENT_USER, "LegacyAndValues", REG_BINARY, "short");
  // The right length but one index repeated 24 times, so it must be refused for its content.
  std::string notPermutation(24, '\0');
  SetValue(HKEY_CURRENT_USER, "LegacyPermutation", REG_BINARY, notPermutation);

  const DocumentCryptSettings s = ReadDocumentCryptSettings();
  EXPECT_EQ(std::string(s.m_keyText.begin(), s.m_keyText.end()), "ABCDEFGHIJKLMNOPQRSTUVWX");
  EXPECT_EQ(std::string(s.m_checkText.begin(), s.m_checkText.end()), "abcdefghijklmnopqrstuvwx");
  EXPECT_EQ(s.m_legacy.m_xorValues, (std::array<std::uint32_t, 4>{1, 2, 3, 0x80000004u}));
  EXPECT_EQ(s.m_legacy.m_andValues, d.m_legacy.m_andValues);
  EXPECT_EQ(s.m_legacy.m_permutation, d.m_legacy.m_permutation);
}

TEST_F(CryptSettingsTest, FilesFollowTheKeyTextInForce) {
  docfiles_testing::CTempFolder dir;
  dir.Write("a.txt", "document");
  ASSERT_EQ(CryptDocumentFile(dir.Win("a.txt").c_str(), dir.Win("a.enc").c_str(), "pw", false),
            CRYPT_DONE);
  EXPECT_EQ(CheckDocumentPassword(dir.Win("a.enc").c_str(), "pw"), PASSWORD_OK);

  // Another key text makes the same password another key.
  SetValue(HKEY_CURRENT_USER, "KeyText", REG_BINARY, "0123456789abcdefghijklmn");
  // The new text counts at the next call in the same process, so a file encrypted before the
  // change no longer accepts its own password.
  EXPECT_EQ(CheckDocumentPassword(dir.Win("a.enc").c_str(), "pw"), PASSWORD_WRONG);
  EXPECT_EQ(CryptDocumentFile(dir.Win("a.enc").c_str(), dir.Win("b.txt").c_str(), "pw", true),
            CRYPT_WRONG_PASSWORD);
}

}  // namespace
