// The main program's tests run with a home, data, configuration and IPC
// folder of their own, set before anything reads them, so the user's own
// settings, folders and running programs are never touched.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/ui/resource.h"
#include "resources/quillary/quillary.h"
#include "tests/support/remove_tree.h"

int main(int argc, char** argv) {
  // In the temporary folder the test was given (the program's private one).
  std::string root = (std::filesystem::temp_directory_path() / "quillary-app-test-XXXXXX").string();
  if (mkdtemp(root.data()) == nullptr) return 2;
  const std::string base = root;
  for (const char* sub : {"/home", "/data", "/config", "/run", "/tmp"})
    mkdir((base + sub).c_str(), 0700);
  setenv("HOME", (base + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (base + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);
  setenv("TMPDIR", (base + "/tmp").c_str(), 1);
  platform::ui::SetResourceModule(&resources::QuillaryResources());
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::string problem;
  if (!quillary::testing::RemoveTree(base, &problem)) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return result ? result : 1;
  }
  return result;
}
