// A private world per test: a fresh temporary folder that holds the user's
// configuration (registry) and temporary folders, and a folder mapped to
// drive Q: so tests speak Windows paths; environment variables are restored
// after. (Home, data and IPC folders are the test program's own, see
// main.cpp.)
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace common_test {

// Sets an environment variable for the life of the object.
class CEnvVar {
 public:
  CEnvVar(const char* name, const std::string& value);
  ~CEnvVar();
  CEnvVar(const CEnvVar&) = delete;
  CEnvVar& operator=(const CEnvVar&) = delete;

 private:
  std::string m_name, m_old;
  bool m_had = false;
};

class CommonTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The POSIX root of the test's folder (UTF-8).
  const std::string& Root() const { return m_root; }
  // The Windows path of a POSIX path, as any process sees it (drive Z:).
  static std::string ZPath(const std::string& posix);
  // "Q:\" + name (CP932).
  static std::string Q(const std::string& name) { return "Q:\\" + name; }
  // The POSIX path of a name below the root (UTF-8, "/" separated).
  std::string Px(const std::string& utf8) const { return m_root + "/q/" + utf8; }

  // Small file helpers on Windows paths (through the file layer).
  static void MakeFile(const std::string& path, const std::string& content = "x");
  static void MakeFolder(const std::string& path);
  static std::string ReadWholeFile(const std::string& path);
  static bool Exists(const std::string& path);

 private:
  std::string m_root;
  std::vector<CEnvVar*> m_env;
};

}  // namespace common_test
