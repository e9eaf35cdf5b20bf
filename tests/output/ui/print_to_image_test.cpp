// Page images of another program's document through the dialog the callers run.
#include <filesystem>
#include <fstream>

#include "output/ui/print_to_image_dlg.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/resource.h"
#include "resources/quillary/quillary.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_tools.h"

namespace {

class PrintToImageTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    platform::ui::SetResourceModule(&resources::PrintResources());
  }
  void TearDown() override {
    platform::ui::SetResourceModule(nullptr);
    CGuiTest::TearDown();
  }
};

TEST_F(PrintToImageTest, TextDocumentLeavesItsFirstPageInTheOutputFolder) {
  QUILLARY_SKIP_WITHOUT_TOOL("soffice", "libreoffice-writer-nogui");
  QUILLARY_SKIP_WITHOUT_TOOL("pdftoppm", "poppler-utils");
  quillary::testing::CTempFolder folder("qtoimage");
  std::filesystem::create_directories(folder.Posix("out"));
  std::ofstream(folder.Posix("memo.txt")) << "one\n\ftwo\n";
  CDlgPrintToImage dialog;
  ASSERT_TRUE(dialog.Setup(folder.Win("memo.txt"), folder.Win("out") + "\\", 1, 100, true));
  // The dialog ends itself once the pages are there.
  platform::ui::ScriptDialog(202, [](CDialog& shown) {
    EXPECT_TRUE(quillary::testing::RunUntil([&] { return shown.IsDialogEnded(); }, 110000));
    return IDCANCEL;
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_FALSE(dialog.m_cancelled);
  EXPECT_TRUE(std::filesystem::exists(folder.Posix("out/image1.tif")));
  EXPECT_FALSE(std::filesystem::exists(folder.Posix("out/image2.tif")));
}

}  // namespace
