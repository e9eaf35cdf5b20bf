// Every test program runs in a private folder of its own (home, temporary
// and XDG folders) and leaves nothing behind: settings a test writes never
// reach the user's own registry.
#include "tests/support/private_environment.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/registry/profile.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quillary::testing::kPrivateRootVariable;
using quillary::testing::PrivateTestRoot;

constexpr const char* kFolderVariables[] = {
    "HOME",          "TMPDIR",         "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
    "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",  "XDG_RUNTIME_DIR",
};

// Started again by the leftover test (with QX_REPORT_ROOT set): reports its
// private folder and leaves files in it, a read-only folder among them.
struct CReportingRun {
  CReportingRun() {
    const char* report = std::getenv("QX_REPORT_ROOT");
    if (!report) return;
    const std::string root = PrivateTestRoot();
    std::ofstream(report) << root;
    std::ofstream(std::string(std::getenv("HOME")) + "/left.txt") << "x";
    const std::string locked = std::string(std::getenv("TMPDIR")) + "/locked";
    fs::create_directories(locked + "/inner");
    std::ofstream(locked + "/inner/file") << "x";
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  }
} g_reportingRun;

TEST(PrivateEnvironmentTest, HomeTemporaryAndXdgFoldersAreTheTestsOwn) {
  const std::string root = PrivateTestRoot();
  ASSERT_FALSE(root.empty());
  struct stat st {};
  ASSERT_EQ(0, stat(root.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777u);
  EXPECT_EQ(geteuid(), st.st_uid);
  const passwd* user = getpwuid(geteuid());
  const std::string realHome = user && user->pw_dir ? user->pw_dir : "";
  for (const char* variable : kFolderVariables) {
    const char* value = std::getenv(variable);
    ASSERT_NE(nullptr, value) << variable;
    EXPECT_EQ(0u, std::string(value).rfind(root + "/", 0)) << variable << "=" << value;
    EXPECT_TRUE(fs::is_directory(value)) << variable << "=" << value;
    if (!realHome.empty()) {
      EXPECT_NE(realHome, value) << variable;
    }
  }
  EXPECT_EQ(fs::temp_directory_path().string(), std::string(std::getenv("TMPDIR")));

  // A setting a test stores goes to the private registry.
  CProfile profile("Quillfile7");
  profile.SetRegistryKey("Veltrasoft");
  ASSERT_TRUE(profile.WriteProfileInt("Title", "RenameAllMode", 1));
  const std::string registry = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Veltrasoft/registry";
  EXPECT_TRUE(fs::exists(registry)) << registry;
}

TEST(PrivateEnvironmentTest, ARunLeavesNothingBehind) {
  // This program started again as ctest starts it (without an inherited
  // folder); it reports the folder it got.
  const std::string report = std::string(std::getenv("TMPDIR")) + "/report.txt";
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind(std::string(kPrivateRootVariable) + "=", 0) != 0) variables.push_back(entry);
  }
  variables.push_back("QX_REPORT_ROOT=" + report);
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string list = "--gtest_list_tests";
  char* argv[] = {self.data(), list.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(0, posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()));
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::string childRoot;
  std::ifstream(report) >> childRoot;
  ASSERT_FALSE(childRoot.empty());
  EXPECT_NE(PrivateTestRoot(), childRoot);
  EXPECT_FALSE(fs::exists(childRoot)) << childRoot << " was left behind";
}

}  // namespace
