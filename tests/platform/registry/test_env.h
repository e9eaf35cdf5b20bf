// A private configuration folder per test: XDG_CONFIG_HOME and
// XDG_CONFIG_DIRS point into a fresh temporary folder, and the registry
// forgets what it held of the previous one.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/store.h"
#include "tests/support/temp_folder.h"
#include "platform/text/cp932.h"

extern char** environ;

namespace registry_test {

class ConfigFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_folder = std::make_unique<quillary::testing::CTempFolder>("quillary-reg");
    m_root = m_folder->Posix();
    quillary::testing::UsePrivateConfig(m_root);
  }

  void TearDown() override {
    quillary::testing::ForgetPrivateConfig();
    m_folder.reset();
  }

  std::string RegistryFolder() const { return m_root + "/config/Veltrasoft/registry"; }
  std::string HiveFile(const char* hive) const { return RegistryFolder() + "/" + hive + ".txt"; }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  // The Windows path (CP932) the program would use for a POSIX path.
  static std::string WindowsPath(const std::string& posix) {
    return quillary::testing::ZPath(posix);
  }

  // Starts the helper program with these arguments; returns its pid.
  static pid_t StartChild(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = REGISTRY_TEST_CHILD;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(0, posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ));
    return pid;
  }

  static int WaitChild(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  static int RunChild(const std::vector<std::string>& args) { return WaitChild(StartChild(args)); }

  std::unique_ptr<quillary::testing::CTempFolder> m_folder;
  std::string m_root;
};

}  // namespace registry_test
