// PDF pages rendered to TIFF files, with the password prompt and progress.
#include "docfiles/pdf_pages.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include "docfiles_testing.h"
#include "outside_fixtures.h"
#include "platform/imaging/image.h"
#include "platform/imaging/io.h"
#include "platform/ui/modal_hook.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/test_tools.h"

namespace {

using docfiles_testing::CTempFolder;

// Converts small PDF files to numbered TIFF files in a temporary folder and checks the files, the
// return value, the recorded progress and the message boxes. SetUp gives each test a two-page A4
// file, two.pdf, and a progress sink that records into `progress`. The converter gets Windows
// paths, while the checks read the same folder through its POSIX path. A test creates its output
// folder first, as a missing one makes the conversion fail.
class PdfPages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(outside_fixtures::MakePdf(dir.Posix("two.pdf"), 2, "PDF"));
    SetProgressSinkFactory(docfiles_testing::RecordingFactory(progress));
  }
  // Both settings outlive a test. The prompts capture local variables of a test body that has
  // already ended here, so a later conversion must not find them still set.
  void TearDown() override {
    SetProgressSinkFactory(nullptr);
    SetPdfPasswordPrompt(nullptr);
  }
  CTempFolder dir;
  docfiles_testing::ProgressLog progress;
};

// A page argument of -1 converts the whole document and 1 only the first page; the last argument
// is the resolution in dpi.
TEST_F(PdfPages, EveryPageOrTheFirstAtTheAskedResolution) {
  std::filesystem::create_directories(dir.Posix("all"));
  ASSERT_TRUE(ConvertPdfToTiffPages(dir.Win("two.pdf").c_str(), dir.Win("all").c_str(), -1, 100));
  EXPECT_TRUE(dir.Exists("all/1.tif"));
  EXPECT_TRUE(dir.Exists("all/2.tif"));
  EXPECT_FALSE(dir.Exists("all/3.tif"));
  platform::imaging::CImage page;
  ASSERT_EQ(0, platform::imaging::LoadFile(dir.Posix("all/2.tif"), 0, 1, page));
  // An A4 page (595 x 842 points) at 100 dpi.
  EXPECT_NEAR(page.Width(), 826, 1);
  // 842 points / 72 * 100 dpi = 1169.4 and 595 / 72 * 100 = 826.4; the tolerance of 1 allows
  // either rounding.
  EXPECT_NEAR(page.Height(), 1169, 1);
  EXPECT_EQ(24, page.Bits());
  EXPECT_EQ(1, progress.opened);
  // The highest progress value equals the number of pages.
  EXPECT_EQ(2, progress.high);

  std::filesystem::create_directories(dir.Posix("one"));
  // Clears the first run's counts, so that the zero below speaks for the one-page conversion
  // alone: it opens no progress display.
  progress = {};
  ASSERT_TRUE(ConvertPdfToTiffPages(dir.Win("two.pdf").c_str(), dir.Win("one").c_str(), 1, 200));
  EXPECT_TRUE(dir.Exists("one/1.tif"));
  EXPECT_FALSE(dir.Exists("one/2.tif"));
  EXPECT_EQ(0, progress.opened);
}

// At 72 dpi a point is one pixel, so the picture is 99 x 60. A mix-up between rows of 297 bytes
// and rows padded to 300 would shift the picture by one pixel more on each row, which shows best
// near the last row.
TEST_F(PdfPages, PagePixelsKeepTheirColoursToTheLastRow) {
  // 99 points wide: at 72 dpi a row is 297 bytes, no multiple of four.
  ASSERT_TRUE(outside_fixtures::MakeColourPdf(dir.Posix("colour.pdf"), 99, 60));
  std::filesystem::create_directories(dir.Posix("c"));
  ASSERT_TRUE(ConvertPdfToTiffPages(dir.Win("colour.pdf").c_str(), dir.Win("c").c_str(), -1, 72));
  platform::imaging::CImage page;
  ASSERT_EQ(0, platform::imaging::LoadFile(dir.Posix("c/1.tif"), 24, 1, page));
  ASSERT_EQ(99, page.Width());
  ASSERT_EQ(60, page.Height());
  // Rows count from the top. The halves meet at x = 49.5 and the green band covers rows 50 to 59,
  // so the points lie on both sides of the borders and in the last row's corners.
  struct Point {
    int x, y;
    std::uint32_t rgb;
  } kPoints[] = {{2, 2, 0xFF0000},  {40, 30, 0xFF0000}, {60, 30, 0x0000FF}, {97, 1, 0x0000FF},
                 {3, 55, 0x00FF00}, {50, 59, 0x00FF00}, {98, 59, 0x00FF00}, {0, 59, 0x00FF00}};
  for (const Point& p : kPoints) {
    l_uint32 value = 0;
    pixGetPixel(page.GetPix(), p.x, p.y, &value);
    const std::uint32_t rgb = value >> 8;  // 0xRRGGBBAA
    // Compares red, green and blue one by one, since a tolerance on the whole number would let a
    // small red error hide a large blue one.
    for (int shift : {16, 8, 0}) {
      EXPECT_NEAR(static_cast<int>((p.rgb >> shift) & 0xFF),
                  static_cast<int>((rgb >> shift) & 0xFF), 8)
          << p.x << "," << p.y << " is " << std::hex << rgb;
    }
  }
}

// At 30000 dpi the A4 page would be about 247,900 x 350,800 pixels. At 21600 dpi the 100-point
// page is 30000 x 30000, and three bytes a pixel make 2.7 billion bytes, past 2^31.
TEST_F(PdfPages, APageTooLargeToRenderIsAFailureNotATinyPicture) {
  namespace ui = platform::ui;
  ui::EnableModalScripting([](const ui::ModalRecord& record, const std::string& why) {
    ADD_FAILURE() << "unscripted: " << record.text << " " << why;
  });
  // Beyond what the image layer holds, and within it but beyond what the
  // renderer allocates (three bytes a pixel past 2 GB).
  ASSERT_TRUE(outside_fixtures::MakeColourPdf(dir.Posix("small.pdf"), 100, 100));
  std::filesystem::create_directories(dir.Posix("big"));
  const std::pair<const char*, int> kCases[] = {{"two.pdf", 30000}, {"small.pdf", 21600}};
  for (const auto& [name, dpi] : kCases) {
    // One answer for each case, as each failed conversion shows one message box; a further box
    // would reach the handler above and fail the test.
    ui::ScriptMessageBox(IDOK);
    EXPECT_FALSE(ConvertPdfToTiffPages(dir.Win(name).c_str(), dir.Win("big").c_str(), 1, dpi))
        << name;
    ASSERT_FALSE(ui::ModalRecords().empty());
    // Records pile up over the cases, so the newest one is looked at.
    EXPECT_SJIS_EQ("変換に失敗しました", ui::ModalRecords().back().text);
    EXPECT_FALSE(dir.Exists("big/1.tif")) << name;
  }
  ui::DisableModalScripting();
}

// With cancel answered from the first query, page 1 is still written, and the result is true:
// cancelling doesn't count as a failure.
TEST_F(PdfPages, CancelKeepsThePagesDone) {
  progress.cancelAfterQueries = 0;
  std::filesystem::create_directories(dir.Posix("c"));
  EXPECT_TRUE(ConvertPdfToTiffPages(dir.Win("two.pdf").c_str(), dir.Win("c").c_str(), -1, 50));
  EXPECT_TRUE(dir.Exists("c/1.tif"));
  EXPECT_FALSE(dir.Exists("c/2.tif"));
}

TEST_F(PdfPages, ProtectedFileAsksThreeTimesAtMost) {
  QUILLARY_SKIP_WITHOUT_TOOL("qpdf", "qpdf");
  // "secret" opens the file, "owner" is the owner password, 256 is the key length, and "--" ends
  // the encryption options.
  ASSERT_TRUE(outside_fixtures::Run({"qpdf", "--encrypt", "secret", "owner", "256", "--",
                                     dir.Posix("two.pdf"), dir.Posix("locked.pdf")}));
  std::filesystem::create_directories(dir.Posix("p"));
  int asked = 0;
  std::string askedName;
  SetPdfPasswordPrompt([&](const std::string& name, std::string& password) {
    ++asked;
    askedName = name;
    password = "wrong";
    return true;
  });
  EXPECT_FALSE(ConvertPdfToTiffPages(dir.Win("locked.pdf").c_str(), dir.Win("p").c_str(), 1, 50));
  EXPECT_EQ(3, asked);
  // The prompt gets the bare file name without its folder.
  EXPECT_EQ("locked.pdf", askedName);

  asked = 0;
  SetPdfPasswordPrompt([&](const std::string&, std::string& password) {
    // The first call raises `asked` to 1 and answers "nope", the second raises it to 2 and answers
    // "secret"; no third question follows a right password.
    password = ++asked == 2 ? "secret" : "nope";
    return true;
  });
  EXPECT_TRUE(ConvertPdfToTiffPages(dir.Win("locked.pdf").c_str(), dir.Win("p").c_str(), 1, 50));
  EXPECT_EQ(2, asked);
  EXPECT_TRUE(dir.Exists("p/1.tif"));

  // Cancel in the prompt, and no prompt at all, end with false.
  SetPdfPasswordPrompt([](const std::string&, std::string&) { return false; });
  EXPECT_FALSE(ConvertPdfToTiffPages(dir.Win("locked.pdf").c_str(), dir.Win("p").c_str(), 1, 50));
  SetPdfPasswordPrompt(nullptr);
  EXPECT_FALSE(ConvertPdfToTiffPages(dir.Win("locked.pdf").c_str(), dir.Win("p").c_str(), 1, 50));
}

TEST_F(PdfPages, AMissingFolderFailsWithTheCreationMessage) {
  namespace ui = platform::ui;
  ui::EnableModalScripting([](const ui::ModalRecord& record, const std::string& why) {
    ADD_FAILURE() << "unscripted: " << record.text << " " << why;
  });
  ui::ScriptMessageBox(IDOK);
  EXPECT_FALSE(ConvertPdfToTiffPages(dir.Win("two.pdf").c_str(), dir.Win("none").c_str(), -1, 50));
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("ファイル作成に失敗しました", ui::ModalRecords()[0].text);
  // Not a PDF file: false, nothing shown.
  dir.Write("fake.pdf", "%PDF-1.4 broken");
  // The folder "x" doesn't exist either, yet no second message appears: the broken PDF ends the
  // conversion before any output file is tried.
  EXPECT_FALSE(ConvertPdfToTiffPages(dir.Win("fake.pdf").c_str(), dir.Win("x").c_str(), -1, 50));
  EXPECT_EQ(1u, ui::ModalRecords().size());
  ui::DisableModalScripting();
}

}  // namespace
