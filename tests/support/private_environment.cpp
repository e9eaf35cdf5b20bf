// Every test program runs in a folder of its own: before anything else of
// the program runs, a fresh folder in the system's temporary folder becomes
// its home, temporary folder and XDG folders (configuration, the machine-wide
// configuration, data, cache, state, runtime), so the registry, the data
// folder, downloads, sockets and locks of a test are the test's own. The
// folder goes with everything in it when the program ends. Processes a test
// starts inherit the folder (the marker variable tells them not to make one
// of their own); only the process that made it removes it.
#include "tests/support/private_environment.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/remove_tree.h"

namespace quillary::testing {
namespace {

// Plain data: set before the program's other globals are constructed.
char g_root[4096];
pid_t g_owner = 0;

// Read-only folders a test left (a read-only medium's copy) go too. A
// program whose folder cannot be removed fails, whatever its tests said.
void RemoveRoot() {
  if (!g_root[0] || getpid() != g_owner) return;
  std::string problem;
  if (RemoveTree(g_root, &problem)) return;
  std::fflush(nullptr);
  std::fprintf(stderr, "the test's private folder is left behind: %s\n", problem.c_str());
  std::_Exit(1);
}

// The system's temporary folder as the test was started with it.
std::string SystemTemp() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
  struct stat st;
  if (stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) base = "/tmp";
  return base;
}

__attribute__((constructor(101))) void EnterPrivateEnvironment() {
  if (const char* inherited = std::getenv(kPrivateRootVariable); inherited && *inherited) return;
  std::string pattern = SystemTemp() + "/qtest-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::fprintf(stderr, "the test's private folder cannot be made in %s: %s\n",
                 SystemTemp().c_str(), std::strerror(errno));
    std::_Exit(2);
  }
  if (pattern.size() >= sizeof g_root) std::_Exit(2);
  std::memcpy(g_root, pattern.c_str(), pattern.size() + 1);
  g_owner = getpid();
  const struct {
    const char* variable;
    const char* folder;
  } folders[] = {
      {"HOME", "home"},
      {"TMPDIR", "tmp"},
      {"XDG_CONFIG_HOME", "config"},
      {"XDG_CONFIG_DIRS", "machine"},
      {"XDG_DATA_HOME", "data"},
      {"XDG_CACHE_HOME", "cache"},
      {"XDG_STATE_HOME", "state"},
      {"XDG_RUNTIME_DIR", "run"},
  };
  for (const auto& f : folders) {
    const std::string path = pattern + "/" + f.folder;
    mkdir(path.c_str(), 0700);
    setenv(f.variable, path.c_str(), 1);
  }
  setenv(kPrivateRootVariable, g_root, 1);
  std::atexit(RemoveRoot);
}

}  // namespace

std::string PrivateTestRoot() {
  const char* root = std::getenv(kPrivateRootVariable);
  return root ? root : "";
}

}  // namespace quillary::testing
