// The process's limit of open files, and where its large memory blocks go
// when freed. A server sizes its connections by the first: a soft limit
// below the hard one (1,024 against 524,288 on a Debian system as it comes)
// would bound them needlessly.
#pragma once

#include <cstddef>

namespace platform::sys {

struct TFileLimit {
  std::size_t Soft = 0;  // the limit in force
  std::size_t Hard = 0;  // how far the process may raise it itself
};

// The process's limit of open files now (an unbounded one as the most the
// system lets a process open).
TFileLimit OpenFileLimit();

// Raises the process's soft limit of open files to its hard limit (to the
// most the system lets a process open when the hard limit is unbounded);
// the limit before. A limit that cannot be raised stays as it was.
TFileLimit RaiseOpenFileLimit();

// Blocks of `bytes` and more are always taken from the system on their own
// and given back to it as soon as they are freed. Otherwise the allocator
// raises that bound after each such block freed and keeps later ones in the
// heaps of the threads that used them: a server whose requests now and then
// build a large answer would keep the memory of the largest it ever built.
void GiveLargeBlocksBack(std::size_t bytes);

}  // namespace platform::sys
