// The other processes of the filing store's tests: the same test program
// started again, as another user on another computer, inside a mount
// namespace of its own, or with a private network session.
#pragma once

#include <string>
#include <vector>

namespace fstest {

// Exit code of a child that cannot get the isolation it needs.
constexpr int kCannotIsolate = 77;

// "--child lock <folder>": takes the folder lock as user root on computer
// OTHERPC; exit 0 when taken, 1 when refused.
int RunChild(int argc, char** argv);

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

}  // namespace fstest
