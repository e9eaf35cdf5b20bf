// Runs every docfiles test against a private, empty registry, so settings of
// the user running the tests never leak in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry/store.h"

namespace {

class CPrivateConfigEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qdoc-config-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    std::filesystem::create_directories(m_root + "/config");
    std::filesystem::create_directories(m_root + "/machine");
    setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (m_root + "/machine").c_str(), 1);
    platform::registry::ResetRegistryCacheForTesting();
  }

  void TearDown() override {
    platform::registry::ResetRegistryCacheForTesting();
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }

 private:
  std::string m_root;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CPrivateConfigEnvironment);

}  // namespace
