// The second process of the cross-process tests: this test binary started
// again with "--child <role> <arguments>".
#pragma once

#include <string>
#include <vector>

namespace common_test {

// Exit code of a child that cannot take another identity here.
constexpr int kChildCannotIsolate = 77;

int RunChildRole(int argc, char** argv);

// Runs this binary with "--child" and the arguments; returns its exit code,
// or -1 when it could not be started or did not end within `timeoutMs`
// (it is killed then).
int RunChild(const std::vector<std::string>& roleAndArgs, int timeoutMs = 30000);

// Starts a child without waiting; its pid, or -1.
int StartChild(const std::vector<std::string>& roleAndArgs);
// Waits for a started child; its exit code, or -1 after `timeoutMs` (the
// child is killed then).
int WaitChild(int pid, int timeoutMs = 30000);

}  // namespace common_test
