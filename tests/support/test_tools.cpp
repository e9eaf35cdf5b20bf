#include "tests/support/test_tools.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace quillary::testing {

std::string MissingTestTool(const std::string& program, const std::string& package) {
  const char* path = std::getenv("PATH");
  std::string folders = std::string(path ? path : "") + ":/usr/local/sbin:/usr/sbin:/sbin";
  std::istringstream list(folders);
  std::string folder;
  while (std::getline(list, folder, ':')) {
    if (folder.empty()) continue;
    if (access((folder + "/" + program).c_str(), X_OK) == 0) return {};
  }
  return program + " is not installed (the package " + package +
         "; tools/install-deps test installs it)";
}

}  // namespace quillary::testing
