// A private world per test: a fresh temporary folder that holds the user's
// configuration (registry) and temporary folders, and a folder mapped to
// drive Q: so tests speak Windows paths; environment variables are restored
// after. (Home, data and IPC folders are the test program's own, see
// main.cpp.)
#pragma once

#include <gtest/gtest.h>

#include <memory>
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

// The test's folders and settings, made by Start and removed by Stop.
class CTestWorld {
 public:
  void Start();
  void Stop();

  // The POSIX root of the test's folder (UTF-8).
  const std::string& Root() const { return m_root; }
  // The POSIX path of a name below drive Q: (UTF-8, "/" separated).
  std::string Px(const std::string& utf8) const { return m_root + "/q/" + utf8; }

 private:
  std::string m_root;
  std::vector<std::unique_ptr<CEnvVar>> m_env;
};

// File helpers on Windows paths (through the file layer).
std::string Q(const std::string& name);  // "Q:\" + name (CP932)
// The Windows path of a POSIX path as every process sees it (drive Z:).
std::string ZPath(const std::string& posix);
void MakeFile(const std::string& path, const std::string& content = "x");
void MakeFolder(const std::string& path);
std::string ReadWholeFile(const std::string& path);
bool Exists(const std::string& path);

class CommonTest : public ::testing::Test {
 protected:
  void SetUp() override { m_world.Start(); }
  void TearDown() override { m_world.Stop(); }

  const std::string& Root() const { return m_world.Root(); }
  std::string Px(const std::string& utf8) const { return m_world.Px(utf8); }

 private:
  CTestWorld m_world;
};

}  // namespace common_test
