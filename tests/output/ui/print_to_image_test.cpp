// Page images of another program's document through the dialog the callers
// run: the document printed to the virtual printer, the printer's record
// file collected into numbered page images, nothing left behind.
#include <filesystem>
#include <fstream>

#include "output/ui/print_to_image_dlg.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/image.h"
#include "platform/imaging/io.h"
#include "platform/imaging/result.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/resource.h"
#include "resources/quillary/quillary.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_tools.h"

namespace {

namespace fs = std::filesystem;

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
  // The printer's record files left in the temporary folder.
  static int LeftRecordFiles() {
    char temp[MAX_PATH] = {};
    GetTempPath(sizeof temp, temp);
    std::string posix;
    platform::fs::ToPosixPath(temp, posix);
    int n = 0;
    for (const auto& e : fs::directory_iterator(posix)) n += e.path().extension() == ".prn";
    return n;
  }
};

// Two empty pages of different sizes (points): 200 x 100, then 100 x 300.
const char kTwoPagePdf[] =
    "%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n"
    "2 0 obj <</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>> endobj\n"
    "3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]>> endobj\n"
    "4 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 100 300]>> endobj\n"
    "trailer <</Root 1 0 R>>\n%%EOF\n";

TEST_F(PrintToImageTest, DocumentsArePrintedIntoNumberedPageImages) {
  QUILLARY_SKIP_WITHOUT_TOOL("soffice", "libreoffice-writer-nogui");
  QUILLARY_SKIP_WITHOUT_TOOL("pdftoppm", "poppler-utils");
  quillary::testing::CTempFolder folder("qtoimage");
  std::ofstream(folder.Posix("memo.txt")) << "one\n\ftwo\n\fthree\n";
  std::ofstream(folder.Posix("letter.rtf")) << "{\\rtf1 first\\page second}";
  std::ofstream(folder.Posix("sheets.pdf")) << kTwoPagePdf;
  std::ofstream(folder.Posix("damaged.pdf")) << "%PDF-1.4\n not a page anywhere";
  const struct Case {
    const char* name;
    int maxPages;
    std::vector<int> selection;
    CDlgPrintToImage::Method method;
    int result, pages;
    int width, height;  // of the first page image, at 100 dpi (0: not checked)
  } cases[] = {
      {"memo.txt", 1, {}, CDlgPrintToImage::kShell, IDOK, 1, 0, 0},
      {"letter.rtf", -1, {}, CDlgPrintToImage::kWordProcessor, IDOK, 2, 0, 0},
      {"sheets.pdf", -1, {2}, CDlgPrintToImage::kShell, IDOK, 1, 139, 417},
      {"damaged.pdf", -1, {}, CDlgPrintToImage::kShell, IDCANCEL, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder.Posix("out"));
    fs::create_directories(folder.Posix("out"));
    CDlgPrintToImage dialog;
    ASSERT_TRUE(dialog.Setup(folder.Win(c.name), folder.Win("out"), c.maxPages, 100, true));
    dialog.SetPageSelection(c.selection.data(), static_cast<int>(c.selection.size()));
    EXPECT_EQ(c.method, dialog.PrintMethod());
    // The dialog ends itself once the pages are there. The office suite may
    // take minutes on a loaded machine: the dialog's own limit is what is
    // left of the test's time, and the test waits past it, so what ends the
    // dialog is the job, or the limit with the dialog's own message, before
    // the test's time is up.
    const int waitMs = quillary::testing::TestTimeLeftMs(10 * 1000);
    ASSERT_GT(waitMs, 60 * 1000) << "too little of the test's time left for the office suite";
    dialog.SetTimeLimit((waitMs - 20 * 1000) / 1000);
    platform::ui::ScriptDialog(202, [waitMs](CDialog& shown) {
      EXPECT_TRUE(quillary::testing::RunUntil([&] { return shown.IsDialogEnded(); }, waitMs));
      return IDCANCEL;
    });
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_FALSE(dialog.m_cancelled);
    for (int p = 1; p <= c.pages + 1; ++p)
      EXPECT_EQ(p <= c.pages, fs::exists(folder.Posix("out/image" + std::to_string(p) + ".tif")))
          << p;
    if (c.width) {
      platform::imaging::CImage page;
      ASSERT_EQ(platform::imaging::kOk,
                platform::imaging::LoadFile(folder.Posix("out/image1.tif"), 0, 0, page));
      EXPECT_EQ(c.width, page.Width());
      EXPECT_EQ(c.height, page.Height());
    }
    EXPECT_EQ(0, LeftRecordFiles());
  }
}

TEST_F(PrintToImageTest, CancelStopsTheJobAndLeavesNothing) {
  QUILLARY_SKIP_WITHOUT_TOOL("soffice", "libreoffice-writer-nogui");
  QUILLARY_SKIP_WITHOUT_TOOL("pdftoppm", "poppler-utils");
  quillary::testing::CTempFolder folder("qtoimage");
  fs::create_directories(folder.Posix("out"));
  std::ofstream(folder.Posix("memo.txt")) << "one\n\ftwo\n";
  CDlgPrintToImage dialog;
  ASSERT_TRUE(dialog.Setup(folder.Win("memo.txt"), folder.Win("out") + "\\", -1, 100, false));
  platform::ui::ScriptDialog(202, [](CDialog& shown) {
    shown.PressButton(IDCANCEL);
    EXPECT_TRUE(quillary::testing::RunUntil([&] { return shown.IsDialogEnded(); },
                                            quillary::testing::TestTimeLeftMs(10 * 1000)));
    return IDCANCEL;
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(dialog.m_cancelled);
  EXPECT_TRUE(fs::is_empty(folder.Posix("out")));
  EXPECT_EQ(0, LeftRecordFiles());
}

}  // namespace
