// The process's limit of open files. A server sizes its connections by it:
// a soft limit below the hard one (1,024 against 524,288 on a Debian
// system as it comes) would bound them needlessly.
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

}  // namespace platform::sys
