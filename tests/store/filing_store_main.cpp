// The filing store's tests run with a home, configuration, data and runtime
// folder of their own, set before anything reads them. The same program
// plays the other processes of the cross-process tests ("--child ...").
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/store/filing_store_children.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--child") == 0) {
    return fstest::RunChild(argc - 2, argv + 2);
  }
  if (!fstest::PrepareProcess(argc, argv)) return 77;
  char root[] = "/tmp/quillary-fstore-test-XXXXXX";
  if (mkdtemp(root) == nullptr) return 2;
  const std::string base = root;
  for (const char* sub : {"/home", "/config", "/data", "/run"}) mkdir((base + sub).c_str(), 0700);
  setenv("HOME", (base + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  if (!std::getenv("QX_KEEP_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(base, ignored);
  return result;
}
