// For the other services of platform/ that write a file under its POSIX path
// by renaming a finished new file over it. The program itself goes through
// fileapi.h.
#pragma once

#include <string>

namespace platform::fs {

// Renames `replacementPosix` (a new file in the same folder) over
// `targetPosix`. The target's hidden, system, archive and temporary
// attributes pass to the replacement first, so the file keeps them whether
// they live in an extended attribute or in the layer's own store. Returns 0,
// or the errno of the failed rename (the replacement is then where it was).
int RenameOverKeepingAttributes(const std::string& replacementPosix,
                                const std::string& targetPosix);

}  // namespace platform::fs
