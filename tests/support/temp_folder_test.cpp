// A test's temporary folder goes with everything in it, read-only or not,
// and what cannot be removed is reported rather than left in silence.
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/remove_tree.h"

namespace {

namespace fs = std::filesystem;
using quillary::testing::CTempFolder;
using quillary::testing::RemoveTree;

// Root may write into any folder, so for root the check runs in a child
// without that right (still uid 0, the owner of the test's files), as an
// ordinary user meets the folders. The check's result is the child's exit
// code: 0 when it held.
int AsOrdinaryOwner(const std::function<int()>& check) {
  if (geteuid() != 0) return check();
  const pid_t pid = fork();
  if (pid < 0) return 100;
  if (pid == 0) {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) _exit(101);
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      data[0].effective &= ~(1u << cap);
    if (syscall(SYS_capset, &header, data) != 0) _exit(102);
    _exit(check());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 103;
  return WEXITSTATUS(status);
}

// Folders of a copied read-only medium: read-only, and one that may not even
// be listed, each holding files and folders.
void MakeReadOnlyTree(const std::string& root) {
  fs::create_directories(root + "/disc/inner/deeper");
  fs::create_directories(root + "/closed/inside");
  std::ofstream(root + "/disc/inner/deeper/page.tif") << "x";
  std::ofstream(root + "/closed/inside/file") << "x";
  for (const char* folder : {"disc/inner/deeper", "disc/inner", "disc"})
    chmod((root + "/" + folder).c_str(), 0555);
  chmod((root + "/closed/inside").c_str(), 0555);
  chmod((root + "/closed").c_str(), 0);
}

TEST(TempFolderTest, ReadOnlyFoldersGoWithTheFolder) {
  const int result = AsOrdinaryOwner([] {
    std::string path;
    {
      CTempFolder temp("qreadonly");
      path = temp.Posix();
      MakeReadOnlyTree(path);
      // Without the right to write into them, these cannot be emptied as
      // they are.
      std::error_code error;
      if (fs::remove(path + "/disc/inner/deeper/page.tif", error)) return 1;
    }
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error)) ? 2 : 0;
  });
  EXPECT_EQ(0, result);
}

// A folder of another user inside cannot be emptied: the removal says so.
TEST(TempFolderTest, WhatCannotBeRemovedIsReported) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  std::string root = (fs::temp_directory_path() / "qforeign-XXXXXX").string();
  ASSERT_NE(nullptr, mkdtemp(root.data()));
  fs::create_directories(root + "/theirs");
  std::ofstream(root + "/theirs/file") << "x";
  ASSERT_EQ(0, chown((root + "/theirs").c_str(), 65534, 65534));
  ASSERT_EQ(0, chmod((root + "/theirs").c_str(), 0755));
  const int result = AsOrdinaryOwner([&] {
    std::string problem;
    if (RemoveTree(root, &problem)) return 1;
    return problem.find(root) == std::string::npos ? 2 : 0;
  });
  EXPECT_EQ(0, result);
  EXPECT_TRUE(fs::exists(root + "/theirs/file"));
  std::string problem;
  EXPECT_TRUE(RemoveTree(root, &problem)) << problem;  // with root's rights
}

}  // namespace
