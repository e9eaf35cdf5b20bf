// Runs every docfiles test against a private, empty registry, so settings of
// the user running the tests never leak in.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/temp_folder.h"

namespace {

class CPrivateConfigEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    m_root = std::make_unique<quillary::testing::CTempFolder>("qdoc-config");
    quillary::testing::UsePrivateConfig(m_root->Posix());
  }

  void TearDown() override {
    quillary::testing::ForgetPrivateConfig();
    m_root.reset();
  }

 private:
  std::unique_ptr<quillary::testing::CTempFolder> m_root;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CPrivateConfigEnvironment);

}  // namespace
