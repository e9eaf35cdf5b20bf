/*
 * Runs one child command under another identity, taken on before the lock, and returns the outcome
 * as exit code; unknown commands give 2.
 */
#include "tests/store/filing_store_children.h"

#include <cstring>

#include "common/folder_lock.h"
#include "tests/support/other_identity.h"

using quillary::testing::TakeOtherIdentity;

namespace fstest {

int RunChild(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[0], "lock") == 0) {
    if (!TakeOtherIdentity()) return kCannotIsolate;
    return AcquireFolderLock(argv[1], nullptr) ? 0 : 1;
  }
  return 2;
}

}  // namespace fstest
