// The IPC tests run in a private IPC folder of their own (XDG_RUNTIME_DIR),
// so the windows they publish never meet those of other test runs or of a
// running program; their child processes inherit it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/platform/ipc/roles.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--child") == 0)
    return quillary::testing::RunChildRole(argc - 2, argv + 2);
  char dir[] = "/tmp/quillary-ipc-test-XXXXXX";
  if (!mkdtemp(dir)) return 2;
  setenv("XDG_RUNTIME_DIR", dir, 1);
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return result;
}
