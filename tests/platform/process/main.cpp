// The process tests start this binary again as their second process:
// "--child <role> ..." plays a role instead of running the tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/process/process.h"

namespace {

// Writes what the child learnt about its start, one "key=value" per line.
int Report(int argc, char** argv, const char* file) {
  std::ofstream out(file, std::ios::binary);
  std::string line = GetCommandLine();
  out << "cmdline=";
  for (unsigned char c : line) {
    char hex[3];
    std::snprintf(hex, sizeof(hex), "%02x", c);
    out << hex;
  }
  out << "\n";
  for (int i = 1; i < argc; ++i) out << "arg=" << argv[i] << "\n";
  char cwd[4096] = {};
  out << "cwd=" << (getcwd(cwd, sizeof(cwd)) ? cwd : "") << "\n";
  STARTUPINFO startup;
  GetStartupInfo(&startup);
  out << "startup=" << startup.dwFlags << " " << startup.wShowWindow << "\n";
  return 0;
}

int RunChild(int argc, char** argv) {
  std::string role = argc > 2 ? argv[2] : "";
  if (role == "exit") return std::atoi(argv[3]);  // only the low byte survives
  if (role == "report") return Report(argc, argv, argv[3]);
  if (role == "touch") {
    std::ofstream(argv[3]) << "touched";
    return 0;
  }
  if (role == "sleep") {
    for (int i = 0; i < 600 && getppid() != 1; ++i) usleep(100000);
    return 0;
  }
  return 99;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--child") == 0) return RunChild(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
