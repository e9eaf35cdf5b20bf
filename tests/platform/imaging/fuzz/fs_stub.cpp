// The fuzzed loaders never save, but io.cpp's save path links against the
// file layer, which would pull in the whole platform (drive map, shares,
// code page tables). A plain rename stands in for it here.
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/fs/replace.h"

namespace platform::fs {

int RenameOverKeepingAttributes(const std::string& replacementPosix,
                                const std::string& targetPosix) {
  return std::rename(replacementPosix.c_str(), targetPosix.c_str()) == 0 ? 0 : errno;
}

}  // namespace platform::fs
