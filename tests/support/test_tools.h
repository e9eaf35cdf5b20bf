// Tools of the test lists (tools/deps/test) that tests run: a test that needs
// one skips with the reason when it is not installed, instead of failing.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace quillary::testing {

// Empty when `program` is installed (on the search path, or in the system's
// program folders that a normal user's path leaves out); otherwise why the
// test cannot run, naming the package that brings it.
std::string MissingTestTool(const std::string& program, const std::string& package);

}  // namespace quillary::testing

// Skips the running test when a tool of the test lists is missing.
#define QUILLARY_SKIP_WITHOUT_TOOL(program, package)                                         \
  if (const std::string whyMissing = ::quillary::testing::MissingTestTool(program, package); \
      !whyMissing.empty())                                                                   \
  GTEST_SKIP() << whyMissing
