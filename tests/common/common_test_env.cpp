/*
 * Gives a test its own directory tree and settings, and undoes them afterwards. Start creates the
 * directory, points the environment at it through CEnvVar objects, resets the registry cache and
 * maps drive Q:; Stop releases these before it deletes the tree. The file helpers go through the
 * Windows-style file functions, so they take the same kind of paths as the code under test.
 */
#include "common_test_env.h"

#include <cstdlib>
#include <filesystem>

#include "platform/fs/drives.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/store.h"
#include "platform/text/cp932.h"

namespace common_test {

CEnvVar::CEnvVar(const char* name, const std::string& value) : m_name(name) {
  const char* old = std::getenv(name);
  // Remembers whether the variable existed at all, because one set to an empty string must be put
  // back and an absent one removed.
  m_had = old != nullptr;
  // The value is copied before setenv, which may invalidate the pointer getenv returned.
  if (old) m_old = old;
  setenv(name, value.c_str(), 1);
}

CEnvVar::~CEnvVar() {
  if (m_had) {
    setenv(m_name.c_str(), m_old.c_str(), 1);
  } else {
    unsetenv(m_name.c_str());
  }
}

void CTestWorld::Start() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quillary-common-XXXXXX").string();
  // mkdtemp writes the unique name over the X's in place, so pattern is the real path only after
  // this call.
  ASSERT_NE(nullptr, mkdtemp(pattern.data()));
  m_root = pattern;
  for (const char* sub : {"config", "tmp", "q"}) {
    std::filesystem::create_directories(m_root + "/" + sub);
  }
  m_env.push_back(std::make_unique<CEnvVar>("XDG_CONFIG_HOME", m_root + "/config"));
  m_env.push_back(std::make_unique<CEnvVar>("XDG_CONFIG_DIRS", m_root + "/config"));
  m_env.push_back(std::make_unique<CEnvVar>("TMPDIR", m_root + "/tmp"));
  // Comes after the variables are set, so that nothing cached under the previous configuration
  // folder is carried into this test.
  platform::registry::ResetRegistryCacheForTesting();
  ASSERT_TRUE(platform::fs::SetDriveRoot('Q', m_root + "/q"));
}

void CTestWorld::Stop() {
  platform::fs::SetDriveRoot('Q', "");
  platform::registry::ResetRegistryCacheForTesting();
  while (!m_env.empty()) m_env.pop_back();
  // With an error code, remove_all reports a failure here instead of throwing out of the teardown.
  std::error_code ec;
  std::filesystem::remove_all(m_root, ec);
}

std::string Q(const std::string& name) { return "Q:\\" + name; }

std::string ZPath(const std::string& posix) {
  // Drive Z: is the root of every process; the drives a test maps (Q:) are
  // its own.
  std::string windows = "Z:" + posix;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  // A path that CP932 cannot express comes back as an empty string.
  return platform::text::ToCp932(windows).value_or("");
}

void MakeFile(const std::string& path, const std::string& content) {
  HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
  ASSERT_NE(INVALID_HANDLE_VALUE, file) << path << " error " << GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
  CloseHandle(file);
}

void MakeFolder(const std::string& path) {
  ASSERT_TRUE(CreateDirectory(path.c_str(), nullptr)) << path << " error " << GetLastError();
}

std::string ReadWholeFile(const std::string& path) {
  HANDLE file =
      CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // A file that cannot be opened reads as empty text, so a test that must tell the two apart also
  // asks Exists.
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string content;
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &n, nullptr) && n > 0) content.append(buffer, n);
  CloseHandle(file);
  return content;
}

bool Exists(const std::string& path) {
  return GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace common_test
