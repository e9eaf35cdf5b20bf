#include "child_roles.h"

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "common/folder_lock.h"
#include "common/shared_string.h"
#include "platform/ipc/ipc.h"
#include "tests/support/other_identity.h"

extern char** environ;

using quillary::testing::TakeOtherIdentity;

namespace common_test {
namespace {

// "lock <acquire|release> <folder> <result file>": acquires or releases the
// folder lock as user root on computer OTHERPC. Exit 0 when it succeeded, 1
// when refused; the result file receives the other user's name.
int LockRole(const std::string& action, const std::string& folder, const std::string& result) {
  if (!TakeOtherIdentity()) return kChildCannotIsolate;
  if (action == "release") return ReleaseFolderLock(folder) ? 0 : 1;
  std::string other;
  const bool acquired = AcquireFolderLock(folder, &other);
  std::ofstream(result, std::ios::binary) << other;
  return acquired ? 0 : 1;
}

// "send <class> <message name> <text>": hands the text to the first window
// of that class; exit code the result of SendStringToInstance, 10 when the
// window cannot be found.
int SendRole(const std::string& windowClass, const std::string& messageName,
             const std::string& text) {
  const UINT message = RegisterWindowMessage(messageName.c_str());
  HWND target = nullptr;
  for (int i = 0; i < 200 && target == nullptr; ++i) {
    target = FindWindow(windowClass.c_str(), nullptr);
    if (target == nullptr) usleep(20000);
  }
  if (target == nullptr) return 10;
  return SendStringToInstance(target, message, text);
}

long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

}  // namespace

int RunChildRole(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (args.size() == 4 && args[0] == "lock") return LockRole(args[1], args[2], args[3]);
  if (args.size() == 4 && args[0] == "send") return SendRole(args[1], args[2], args[3]);
  return 100;
}

int StartChild(const std::vector<std::string>& roleAndArgs) {
  std::vector<std::string> args = {"/proc/self/exe", "--child"};
  args.insert(args.end(), roleAndArgs.begin(), roleAndArgs.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int WaitChild(int pid, int timeoutMs) {
  if (pid <= 0) return -1;
  const long long deadline = NowMs() + timeoutMs;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    if (NowMs() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(5000);
  }
}

int RunChild(const std::vector<std::string>& roleAndArgs, int timeoutMs) {
  return WaitChild(StartChild(roleAndArgs), timeoutMs);
}

}  // namespace common_test
