// tools/install-deps as a user runs it, with the package tools it calls
// played by small scripts: what apt-get would be asked, and with which
// environment, for a normal user with sudo and for root.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

void Script(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all);
}

// Runs install-deps with the stand-ins for a user of the given id; the
// apt-get calls it made, one line each: "<DEBIAN_FRONTEND> <arguments>".
std::string RunInstallDeps(const std::string& uid, int& exitCode) {
  const std::string work = (fs::temp_directory_path() / ("deps-" + uid)).string();
  const std::string bin = work + "/bin", log = work + "/apt.log";
  fs::create_directories(bin);
  std::ofstream(log).close();
  Script(bin + "/id", "[ \"$1\" = -u ] && echo " + uid + " || /usr/bin/id \"$@\"");
  Script(bin + "/dpkg-query", "exit 1");  // nothing is installed
  // sudo starts its command with an environment of its own.
  Script(bin + "/sudo", "exec env -i PATH=\"$PATH\" \"$@\"");
  Script(bin + "/apt-get", "echo \"${DEBIAN_FRONTEND:-unset} $*\" >> '" + log + "'");
  for (const char* server : {"systemctl", "update-rc.d", "invoke-rc.d", "service"})
    Script(bin + "/" + server, "exit 0");
  const std::string command = "PATH='" + bin + ":/usr/bin:/bin' bash '" +
                              std::string(QUILLARY_SOURCE_DIR) +
                              "/tools/install-deps' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(log);
  std::stringstream calls;
  calls << in.rdbuf();
  return calls.str();
}

TEST(InstallDeps, AptGetNeverAsksQuestionsThroughSudoOrAsRoot) {
  for (const char* uid : {"1000", "0"}) {
    SCOPED_TRACE(std::string("uid ") + uid);
    int exitCode = -1;
    const std::string calls = RunInstallDeps(uid, exitCode);
    EXPECT_EQ(0, exitCode);
    std::istringstream lines(calls);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
      ++n;
      EXPECT_EQ(0u, line.rfind("noninteractive ", 0)) << line;
    }
    EXPECT_EQ(2, n) << calls;  // update, then install
    EXPECT_NE(std::string::npos, calls.find(" install -y")) << calls;
  }
}

}  // namespace
