#include "tests/store/filing_store_children.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/folder_lock.h"
#include "tests/store/filing_store_testing.h"
#include "tests/support/other_identity.h"

extern char** environ;

using quillary::testing::TakeOtherIdentity;

namespace fstest {

int RunChild(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[0], "lock") == 0) {
    if (!TakeOtherIdentity()) return kCannotIsolate;
    return AcquireFolderLock(argv[1], nullptr) ? 0 : 1;
  }
  return 2;
}

bool PrepareProcess(int& argc, char** argv) {
  bool wanted = false;
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mount-namespace") == 0) {
      wanted = true;
    } else {
      argv[out++] = argv[i];
    }
  }
  argc = out;
  argv[argc] = nullptr;
  if (!wanted) return true;
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount("qxmedia", "/media", "tmpfs", 0, "mode=0755") != 0) return false;
  setenv("QX_MOUNT_NAMESPACE", "1", 1);
  return true;
}

bool InMountNamespace() { return std::getenv("QX_MOUNT_NAMESPACE") != nullptr; }

int RunSelf(const std::vector<std::string>& args, const std::vector<std::string>& env,
            std::string* output) {
  const std::string self = SelfPath();
  std::vector<std::string> all{self};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The extra variables replace the inherited ones of the same name.
  std::vector<std::string> environment = env;
  for (char** e = environ; *e; ++e) {
    const std::string inherited = *e;
    const std::string name = inherited.substr(0, inherited.find('=') + 1);
    bool replaced = false;
    for (const std::string& extra : env) replaced = replaced || extra.rfind(name, 0) == 0;
    if (!replaced) environment.push_back(inherited);
  }
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) text.append(buffer, n);
  close(pipeFds[0]);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool RerunInMountNamespace(bool& passed, std::string& why) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::string output;
  const int code = RunSelf({"--mount-namespace", "--gtest_filter=" + name}, {}, &output);
  if (code == kCannotIsolate || output.find("[  SKIPPED ]") != std::string::npos) {
    why = "no mount namespace or loop device here: " + output.substr(0, 400);
    return false;
  }
  passed = code == 0;
  if (!passed) why = output;
  return true;
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace fstest
