// Deleting with the Shift key held down, as a user does, and what the delete
// question hears of it: the key goes through the X server of a display of this
// test's own.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_transfer.h"
#include "common_test_env.h"
#include "platform/fs/delete_question.h"
#include "platform/ui/winuser.h"
#include "tests/platform/ui/gui_testing.h"

namespace {

using common_test::Exists;
using common_test::MakeFile;
using common_test::Q;

class ShellDelete : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    m_world.Start();
  }
  void TearDown() override {
    m_world.Stop();
    CGuiTest::TearDown();
  }
  common_test::CTestWorld m_world;
};

TEST_F(ShellDelete, ShiftHeldDeletesForGood) {
  const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files/";
  MakeFile(Q("held.txt"));
  MakeFile(Q("released.txt"));
  // The question hears which of the two deletions it is asked about.
  std::vector<bool> forGoodAsked;
  platform::fs::SetDeleteQuestion([&](const std::vector<std::string>&, bool forGood) {
    forGoodAsked.push_back(forGood);
    return true;
  });
  wxUIActionSimulator input;
  ASSERT_TRUE(input.KeyDown(WXK_SHIFT));
  const bool held = quillary::testing::RunUntil([] { return GetKeyState(VK_SHIFT) < 0; }, 3000);
  if (held) {
    EXPECT_EQ(0, ShellDeleteFile(Q("held.txt"), nullptr, true));
  }
  input.KeyUp(WXK_SHIFT);
  ASSERT_TRUE(held) << "the Shift key never read as held";
  ASSERT_TRUE(quillary::testing::RunUntil([] { return GetKeyState(VK_SHIFT) >= 0; }, 3000));
  EXPECT_EQ(0, ShellDeleteFile(Q("released.txt"), nullptr, true));

  EXPECT_FALSE(Exists(Q("held.txt")));
  EXPECT_FALSE(Exists(Q("released.txt")));
  EXPECT_FALSE(std::filesystem::exists(trash + "held.txt"));
  EXPECT_TRUE(std::filesystem::exists(trash + "released.txt"));
  platform::fs::SetDeleteQuestion({});
  EXPECT_EQ((std::vector<bool>{true, false}), forGoodAsked);
}

}  // namespace
