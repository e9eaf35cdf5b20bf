#include "tests/store/store_testing.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/registry/registry.h"
#include "platform/text/cp932.h"
#include "store/db_password.h"

namespace storetest {
namespace {

std::string MakeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qstoretest.XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  return pattern;
}

// The tests use a registry and data folders of their own, never the user's:
// set before anything reads them.
struct PrivateHome {
  std::string root = MakeTempFolder();
  PrivateHome() {
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  }
  ~PrivateHome() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};
PrivateHome g_home;

}  // namespace

TempFolder::TempFolder() : m_path(MakeTempFolder()) {}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

std::string TempFolder::Posix(const std::string& name) const {
  return name.empty() ? m_path : m_path + "/" + name;
}

std::string TempFolder::Win(const std::string& name) const { return WinPath(Posix(name)); }

std::string WinPath(const std::string& posix) {
  std::string windows = "Z:" + posix;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return platform::text::ToCp932(windows).value();
}

std::string TemplateFile(const char* name) {
  return std::string(QUILLARY_TEMPLATE_DIR) + "/" + name;
}

void CopyFile(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

std::vector<unsigned char> ReadFile(const std::string& posix) {
  std::ifstream in(posix, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& posix, const std::vector<unsigned char>& bytes) {
  std::ofstream out(posix, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Desktop::Desktop() {
  CopyFile(TemplateFile("qx7.mdb"), folder.Posix("qx7.mdb"));
  CopyFile(TemplateFile("qx7thumb.mdb"), folder.Posix("qx7thumb.mdb"));
  CopyFile(TemplateFile("qx7local.mdb"), folder.Posix("LocalDB/Local001.mdb"));
}

void SetPasswordSetting(const std::string& password) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kDbPasswordKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueEx(key, kDbPasswordValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(password.c_str()),
                static_cast<DWORD>(password.size() + 1));
  RegCloseKey(key);
}

void DeletePasswordSetting() {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kDbPasswordKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValue(key, kDbPasswordValue);
    RegCloseKey(key);
  }
}

long long Scalar(CAdoConnection& c, const std::string& sql) {
  CAdoRecordset rs;
  EXPECT_TRUE(rs.Open(sql.c_str(), c, adOpenForwardOnly, adLockReadOnly, adCmdText)) << sql;
  if (!rs.IsOpen() || rs.IsEOF()) return -999999;
  return rs.GetField(0L).AsInt64();
}

}  // namespace storetest
