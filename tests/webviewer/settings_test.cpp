/*
 * Checks the way of the web viewer's settings between the registry and memory. A TConfigModel
 * loads the stored values, the tests then read them through the shared TWebSettings instance, and
 * edits made on the model reach the registry with SaveSettings. The fixture gives each test an
 * emptied key and reads or writes raw values past the model, so type, size and bytes can be
 * checked as stored. Because the instance is shared by the whole process, a test loads a model
 * before it trusts what the instance holds. The content type lookup at the end needs no registry.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/registry/registry.h"
#include "tests/support/cp932_testing.h"
#include "tests/webviewer/web_testing.h"
#include "webviewer/web_settings.h"

namespace {

// Must name the same key that UsePrivateHome deletes; otherwise values written by one test would
// still be there for the next.
const char* const kKey = "Software\\Veltrasoft\\Quillfile7\\WebViewer";

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { webtest::UsePrivateHome(); }
  void SetRaw(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
  }
  // Asks twice: first without a buffer for the type and size, then for the bytes. False means that
  // the key or the value is absent. The size counts the closing NUL of a REG_SZ, so an empty text
  // comes back as one byte.
  bool GetRaw(const char* name, DWORD& type, std::string& data) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    bool ok = RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    data.assign(size, '\0');
    if (ok && size) {
      RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    }
    RegCloseKey(key);
    return ok;
  }
  std::string StoredPassword() {
    DWORD type = 0;
    std::string data;
    GetRaw("password", type, data);
    // Going through c_str() cuts the text at its NUL, so it compares equal to a plain string. An
    // absent password also gives "".
    return std::string(data.c_str());
  }
};

TEST_F(SettingsTest, FirstStartHasTheDefaultsAndSavingWritesAllFour) {
  TConfigModel model;
  model.LoadSettings();
  const WebSettingsValues v = TWebSettings::Instance().Get();
  EXPECT_EQ(v.Port, 80);
  EXPECT_TRUE(v.PasswordHash.empty());
  EXPECT_TRUE(v.DownloadAllowed);
  EXPECT_TRUE(model.LastLoadFailures.empty());
  // The result tells whether the port differs from the running one; nothing was edited here, so it
  // is false.
  EXPECT_FALSE(model.SaveSettings());
  struct Expect {
    const char* name;
    DWORD type;
    DWORD size;
  } values[] = {{"password", REG_SZ, 1},
                {"EnableDownload", REG_DWORD, 4},
                {"EnableConvWE", REG_DWORD, 4},
                {"port", REG_BINARY, 8}};
  for (const auto& e : values) {
    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(GetRaw(e.name, type, data)) << e.name;
    EXPECT_EQ(type, e.type) << e.name;
    EXPECT_EQ(data.size(), e.size) << e.name;
  }
  DWORD type = 0;
  std::string port;
  GetRaw("port", type, port);
  double value = 0;
  std::memcpy(&value, port.data(), 8);
  EXPECT_EQ(value, 80.0);
}

// A fresh installation answers this computer only; a password or the
// user's permission opens the pages to the network.
TEST_F(SettingsTest, TheServerListensOnTheNetworkOnlyWithAPasswordOrPermission) {
  TConfigModel model;
  model.LoadSettings();
  EXPECT_FALSE(TWebSettings::Instance().Get().NetworkAllowed);
  EXPECT_EQ(ListenAddressFor(TWebSettings::Instance().Get()), "127.0.0.1");
  EXPECT_FALSE(model.OpensNetwork());

  struct Case {
    const char* password;
    bool allowed;
    const char* address;
  } cases[] = {{"", false, "127.0.0.1"},
               {"", true, "0.0.0.0"},
               {"Secret", false, "0.0.0.0"},
               {"Secret", true, "0.0.0.0"}};
  // The cases share one key, so each loads what the case before it saved. Both the password and
  // the permission are therefore set every time, even when empty or false.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.password) + (c.allowed ? " allowed" : ""));
    TConfigModel edit;
    edit.LoadSettings();
    edit.PasswordEdited = true;
    edit.PasswordEntry = c.password;
    edit.AllowNetwork = c.allowed;
    // The model must foretell the address before anything is saved; the address is then checked
    // again from a fresh load.
    EXPECT_EQ(edit.OpensNetwork(), std::string(c.address) == "0.0.0.0");
    edit.SaveSettings();
    TConfigModel loaded;
    loaded.LoadSettings();
    EXPECT_EQ(loaded.AllowNetwork, c.allowed);
    EXPECT_EQ(ListenAddressFor(TWebSettings::Instance().Get()), c.address);
  }
  // The last case left a password and the permission stored, so the defaults have an open state to
  // close here.
  TConfigModel defaults;
  defaults.LoadSettings();
  defaults.ApplyDefaults();
  EXPECT_FALSE(defaults.AllowNetwork);
  EXPECT_FALSE(defaults.OpensNetwork());
}

TEST_F(SettingsTest, PasswordIsStoredAsASaltedHashAndComparedExactly) {
  TConfigModel model;
  model.LoadSettings();
  model.PasswordEdited = true;
  model.PasswordEntry = "Himitsu7";
  model.PortValue = 8080;
  EXPECT_TRUE(model.SaveSettings());  // the port differs from the running one
  const std::string stored = StoredPassword();
  EXPECT_EQ(stored.find("Himitsu7"), std::string::npos);
  // rfind with position 0 can match only at the start, which makes this a test of the prefix.
  EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u);
  // The same password hashed again gives another text (salted).
  EXPECT_NE(HashWebPassword("Himitsu7"), stored);

  TConfigModel reloaded;
  reloaded.LoadSettings();
  EXPECT_TRUE(reloaded.PasswordIsSet());
  EXPECT_EQ(TWebSettings::Instance().Port(), 8080);
  for (const char* wrong : {"himitsu7", "HIMITSU7", "Himitsu", ""}) {
    EXPECT_FALSE(TWebSettings::Instance().CheckPassword(wrong)) << wrong;
  }
  EXPECT_TRUE(TWebSettings::Instance().CheckPassword("Himitsu7"));
  // Saving without touching the password keeps it.
  reloaded.SaveSettings();
  // Equal text proves that the hash was left alone: hashing the same password again would give a
  // new salt and so another text.
  EXPECT_EQ(StoredPassword(), stored);
}

TEST_F(SettingsTest, ABadValueFallsBackAloneAndThePasswordIsNeverDropped) {
  const std::string hash = HashWebPassword("pw");
  // The size includes the closing NUL, as a REG_SZ value is stored with it.
  SetRaw("password", REG_SZ, hash.c_str(), static_cast<DWORD>(hash.size() + 1));
  const DWORD off = 0;
  SetRaw("EnableDownload", REG_DWORD, &off, 4);
  SetRaw("port", REG_SZ, "8080", 5);  // not an 8-byte double
  TConfigModel model;
  model.LoadSettings();
  // Only the damaged value is reported. Port falls back to 80, while the download switch and the
  // password keep what was stored.
  EXPECT_EQ(model.LastLoadFailures, std::vector<std::string>{"port"});
  WebSettingsValues v = TWebSettings::Instance().Get();
  EXPECT_EQ(v.Port, 80);
  EXPECT_FALSE(v.DownloadAllowed);
  EXPECT_TRUE(TWebSettings::Instance().CheckPassword("pw"));
  model.SaveSettings();
  EXPECT_EQ(StoredPassword(), hash);

  // A password value that cannot be read locks the pages instead of
  // opening them to everyone.
  SetRaw("password", REG_DWORD, &off, 4);
  TConfigModel damaged;
  damaged.LoadSettings();
  EXPECT_TRUE(TWebSettings::Instance().HasPassword());
  // The empty password must fail as well, or an unreadable value would act like no password at
  // all.
  EXPECT_FALSE(TWebSettings::Instance().CheckPassword(""));
  EXPECT_TRUE(damaged.PasswordIsSet());
}

TEST_F(SettingsTest, APasswordStoredInClearIsKeptAsItsHash) {
  SetRaw("password", REG_SZ, "legacy", 7);
  TConfigModel model;
  model.LoadSettings();
  EXPECT_TRUE(TWebSettings::Instance().CheckPassword("legacy"));
  EXPECT_FALSE(TWebSettings::Instance().CheckPassword("Legacy"));
  // No save was called, so the load itself has replaced the clear text with its hash.
  EXPECT_EQ(StoredPassword().rfind("$argon2id$", 0), 0u);
}

TEST_F(SettingsTest, DefaultsButtonStoresNothingUntilSaved) {
  const std::string hash = HashWebPassword("pw");
  SetRaw("password", REG_SZ, hash.c_str(), static_cast<DWORD>(hash.size() + 1));
  TConfigModel model;
  model.LoadSettings();
  model.ApplyDefaults();
  EXPECT_FALSE(model.PasswordIsSet());
  // ApplyDefaults changes the model alone; the registry still holds the old hash until
  // SaveSettings writes the empty password.
  EXPECT_EQ(StoredPassword(), hash);
  model.SaveSettings();
  EXPECT_EQ(StoredPassword(), "");
}

// The extension must match as a whole, in either case. "t" and "ht" are pieces of listed
// extensions and "jpg,jpeg" joins two of them, so a plain substring search would wrongly find a
// type for them.
TEST(ContentTypes, WholeExtensionsOfTheMimeList) {
  struct Case {
    const char* ext;
    const char* type;
  } cases[] = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"jpeg", "image/jpeg"},
      {"dir", "application/x-director"},
      {"dcr", "application/x-director"},
      {"pdf", "application/pdf"},
      {"PDF", "application/pdf"},
      {"tif", "image/tiff"},
      {"t", ""},
      {"ht", ""},
      {"doc", ""},
      {"", ""},
      {"jpg,jpeg", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentTypeOf(c.ext), c.type) << c.ext;
}

}  // namespace
