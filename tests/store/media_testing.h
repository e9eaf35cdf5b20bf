// Test support for desktops on real media and shares, shared by the filing
// store's tests and the folder tree's: running the current test again in a
// child process (inside a mount namespace of its own, or with a share
// server's session), ext4 images loop-mounted under /media, and a Samba
// server on 127.0.0.1 of a network of the test's own with a session bus and
// gvfs. Where the machine allows none of it, the callers skip with the
// reason these helpers give.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fstest {

// Exit code of a child that cannot get the isolation it needs.
constexpr int kCannotIsolate = 77;

// The path of this test program, for the child processes it starts.
std::string SelfPath();

// Before the tests run: "--mount-namespace" (taken out of argv) moves the
// process into a mount namespace of its own with an empty /media, and sets
// QX_MOUNT_NAMESPACE. False when that cannot be done.
bool PrepareProcess(int& argc, char** argv);
bool InMountNamespace();

// Runs this program with the arguments and extra environment ("NAME=value")
// and waits; its exit code (-1 when it could not start); `output` receives
// what it printed.
int RunSelf(const std::vector<std::string>& args, const std::vector<std::string>& env,
            std::string* output);

// Runs the current test again in a child inside a mount namespace; false
// (after GTEST_SKIP-worthy output in `why`) when the machine does not allow
// it. `passed` tells whether the child's run of the test passed.
bool RerunInMountNamespace(bool& passed, std::string& why);

// Runs a command line through the shell; its exit status.
int Shell(const std::string& command);

// Removable media (inside the mount namespace): an 8 MB ext4 image with the
// label; mounting it (read-only when asked) at a folder made when missing;
// unmounting; the drive root ("D:\") the file layer gives a mounted folder.
bool MakeMediumImage(const std::string& image, const std::string& label);
bool MountMedium(const std::string& image, const std::string& point, bool readOnly = false);
bool UnmountMedium(const std::string& point);
std::string DriveRootOf(const std::string& posix);

// The Samba server and the session bus of one test, in the test's folder
// `root`: shares "docs" (root/share, login root / "secret" only) and "open"
// (root/open, guests welcome). Start() moves the calling process into a
// network of its own first.
class CShareServer {
 public:
  explicit CShareServer(const std::string& root) : m_root(root) {}
  ~CShareServer();
  CShareServer(const CShareServer&) = delete;
  CShareServer& operator=(const CShareServer&) = delete;

  // Empty when the server runs; else why it cannot.
  std::string Start();
  // The environment of the session, for RunSelf: QX_NET_SESSION=1, the bus,
  // the runtime folder and QX_SHARE (the POSIX folder of "docs").
  std::vector<std::string> Environment() const;

 private:
  std::string m_root;
  pid_t m_smbd = -1;
  pid_t m_busPid = -1;
  std::string m_busAddress;
};

}  // namespace fstest
