// The common utilities' tests run with a home, data and IPC folder of their
// own, set before anything reads them (the trash, for one, caches its
// folder), so the user's real folders, trash and running programs are never
// touched. The same binary started with "--child <role> ..." plays the second
// process of the cross-process tests.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "child_roles.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--child") == 0) {
    return common_test::RunChildRole(argc - 2, argv + 2);
  }
  char root[] = "/tmp/quillary-common-test-XXXXXX";
  if (mkdtemp(root) == nullptr) return 2;
  const std::string base = root;
  for (const char* sub : {"/home", "/data", "/run"}) mkdir((base + sub).c_str(), 0700);
  setenv("HOME", (base + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(base, ignored);
  return result;
}
