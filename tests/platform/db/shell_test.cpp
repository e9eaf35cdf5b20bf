// The SQL shell opens a desktop file with its password and runs statements.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/platform/db/db_testing.h"

namespace {

// Runs the shell; returns its standard output and sets its exit status.
std::string Shell(const std::string& arguments, int& status) {
  std::string command = std::string(DBSHELL_PATH) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
  int rc = pipe ? pclose(pipe) : -1;
  status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

TEST(DbShell, CreatesQueriesAndRefusesAWrongPassword) {
  dbtest::TempFolder folder;
  std::string file = folder.Posix("shell.mdb");
  int status = -1;
  std::string out = Shell("--password pw --create " + file +
                              " 'CREATE TABLE T (ID COUNTER, Name TEXT(20))'"
                              " \"INSERT INTO T(Name) SELECT '\xE8\xA1\xA8' AS Name\""
                              " 'SELECT * FROM T' .tables",
                          status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("ID\tName\n1\t\xE8\xA1\xA8\n"), std::string::npos) << out;
  EXPECT_NE(out.find("T\tTABLE\n"), std::string::npos) << out;

  out = Shell("--password wrong " + file + " 'SELECT * FROM T'", status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("(3031)"), std::string::npos) << out;

  out = Shell("--password pw --read-only " + file + " 'DELETE FROM T'", status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("(3027)"), std::string::npos) << out;
}

}  // namespace
