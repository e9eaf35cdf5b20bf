/*
 * Gives the store tests surroundings of their own. A global object points the XDG folders at a
 * temporary root during static initialization, before main runs a test. Desktop then copies the
 * built templates into a fresh folder, the password helpers write or delete the setting under
 * HKEY_CURRENT_USER, and Scalar reads one number through an open connection.
 */
#include "tests/store/store_testing.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "platform/registry/registry.h"
#include "store/db_password.h"

namespace storetest {
namespace {

// The tests use a registry and data folders of their own, never the user's:
// set before anything reads them.
struct PrivateHome {
  TempFolder root{"qstoretest"};
  PrivateHome() {
    setenv("XDG_CONFIG_HOME", root.Posix("config").c_str(), 1);
    setenv("XDG_DATA_HOME", root.Posix("data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root.Posix().c_str(), 1);
  }
};
PrivateHome g_home;

}  // namespace

std::string TemplateFile(const char* name) {
  return std::string(QUILLARY_TEMPLATE_DIR) + "/" + name;
}

void CopyFile(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

Desktop::Desktop() {
  CopyFile(TemplateFile("qx7.mdb"), folder.Posix("qx7.mdb"));
  CopyFile(TemplateFile("qx7thumb.mdb"), folder.Posix("qx7thumb.mdb"));
  CopyFile(TemplateFile("qx7local.mdb"), folder.Posix("LocalDB/Local001.mdb"));
}

void SetPasswordSetting(const std::string& password) {
  HKEY key = nullptr;
  // ASSERT_EQ leaves only this helper on failure, and the calling test runs on.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kDbPasswordKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size of a REG_SZ value includes the terminating NUL, hence the + 1.
  RegSetValueEx(key, kDbPasswordValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(password.c_str()),
                static_cast<DWORD>(password.size() + 1));
  RegCloseKey(key);
}

void DeletePasswordSetting() {
  HKEY key = nullptr;
  // A missing key is fine: there is no setting to delete.
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kDbPasswordKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValue(key, kDbPasswordValue);
    RegCloseKey(key);
  }
}

long long Scalar(CAdoConnection& c, const std::string& sql) {
  CAdoRecordset rs;
  EXPECT_TRUE(rs.Open(sql.c_str(), c, adOpenForwardOnly, adLockReadOnly, adCmdText)) << sql;
  // An unlikely number, so that a missing row is not taken for a count of 0.
  if (!rs.IsOpen() || rs.IsEOF()) return -999999;
  return rs.GetField(0L).AsInt64();
}

}  // namespace storetest
