// The roles a child process of the IPC tests can play, and what the parent
// and the children share.
#pragma once

#include <string>

#include "platform/win/wintypes.h"

namespace quillary::testing {

// About `bytes` bytes of Japanese CP932 text (with 0x5C trail bytes) that
// never repeats exactly: the text handed over through shared memory.
std::string MakeJapaneseText(std::size_t bytes);

// The first published window that carries `property`, or null.
HWND FindWindowWithProperty(const char* property);

// The text of a shared block, read as a receiver does: up to the terminating
// zero or the end of the view, whichever comes first; empty when the block
// cannot be opened.
std::string ReadSharedBlock(const std::string& name);

constexpr const char* kServerClass = "QTestServer";
constexpr const char* kDoubleMessage = "QTestDouble";

// Runs a child role ("--child <role> args..."); the result is the exit code.
int RunChildRole(int argc, char** argv);

}  // namespace quillary::testing
