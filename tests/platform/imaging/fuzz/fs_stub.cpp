// The fuzzed loaders never save, but io.cpp's save path links against the
// file layer, which would pull in the whole platform (drive map, shares,
// code page tables). A plain rename stands in for it here (and
// tests/support/fuzz_regular_file_stub.cpp for the layer's reading of a
// regular file). Nor do they start
// the reader program of the rarer kinds (a process of its own, fuzzed on
// its own): its start fails here, as it does where the program folder has
// none.
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/fs/replace.h"
#include "platform/process/spawn.h"
#include "platform/sys/sysapi.h"

namespace platform::fs {

int RenameOverKeepingAttributes(const std::string& replacementPosix,
                                const std::string& targetPosix) {
  return std::rename(replacementPosix.c_str(), targetPosix.c_str()) == 0 ? 0 : errno;
}

}  // namespace platform::fs

namespace platform::process {

bool Spawn(const CSpawnRequest&, pid_t&) { return false; }

}  // namespace platform::process

namespace platform::sys {

std::string ProgramFolderPosix() { return "/nonexistent"; }

}  // namespace platform::sys
