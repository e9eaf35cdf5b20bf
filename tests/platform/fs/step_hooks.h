// A chosen step of a file operation, for tests of what the program does when
// someone else changes its folders right then. Linked into a test program,
// step_hooks.cpp stands in for the C library's rename and unlink calls
// (rename, renameat, renameat2, unlink, unlinkat, rmdir) for the whole
// process: every call passes through unchanged, but first the hook that a
// test set sees it, and may change the folders before the call is made. The
// hook runs on the calling thread, never for the calls it makes itself.
#pragma once

#include <functional>

namespace stephooks {

// `hook` sees every rename (the new name as the call gives it, a path or a
// name relative to a folder's descriptor) until it answers true, and is
// dropped then.
void BeforeRename(std::function<bool(const char* newName)> hook);
// The same for every removal of an entry (the name as the call gives it).
void BeforeUnlink(std::function<bool(const char* name)> hook);
// Drops both hooks.
void Clear();

}  // namespace stephooks
