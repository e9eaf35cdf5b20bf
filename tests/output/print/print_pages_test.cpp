// Printing: where a page image lands on the paper, which documents are
// printed, and the jobs that reach a private print server.
#include "output/print_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/text/cp932.h"
#include "tests/output/pdf_test_util.h"
#include "tests/platform/print/cups_testing.h"
#include "tests/store/open_desktop_testing.h"
#include "tests/support/test_tools.h"

namespace {

namespace pp = platform::print;

// Checks printing from the arithmetic up to real jobs. The first tests call plain functions: where
// an image lands on a sheet, which items qualify, and how bitmap files are read and written. The
// later ones drive CPrintRun in its working order: Collect turns item numbers into a list of
// pages, Lock may follow, and Print sends a range of that list through an opened CPrintJob while
// CProgress records pages and messages and can cancel. Their results are read back from the
// private print server's output files and from the lock table.
pp::PrinterGeometry Paper(int dpi, int width, int height, int printableW, int printableH,
                          int offsetX, int offsetY) {
  pp::PrinterGeometry g;
  g.dpiX = g.dpiY = dpi;
  g.paperWidth = width;
  g.paperHeight = height;
  g.printableWidth = printableW;
  g.printableHeight = printableH;
  g.offsetX = offsetX;
  g.offsetY = offsetY;
  return g;
}

// Without fitting, an image keeps its physical size: 2480 pixels at 300 dpi become 2480 * 600 /
// 300 = 4960 dots, placed from the corner of the paper and not of the printable area.
TEST(PagePlacement, PhysicalSizeFitRotationAndMargins) {
  // The unprintable border is even on both sides: (4960 - 4800) / 2 = 80 and (7016 - 6800) / 2 =
  // 108.
  const pp::PrinterGeometry portrait = Paper(600, 4960, 7016, 4800, 6800, 80, 108);
  const pp::PrinterGeometry landscape = Paper(600, 7016, 4960, 6800, 4800, 108, 80);
  struct Case {
    const char* what;
    int width, height, dpi;
    const pp::PrinterGeometry& paper;
    // In the rows the first two values are the left and top margins in millimetres, the third
    // allows turning and the fourth fits the image into the printable area.
    PrintSettingsSet settings;
    // A 10 mm margin is 236 dots at 600 dpi, which leaves 4563 whole dots of the 4800; the height
    // follows as 4563 * 3508 / 2480 = 6454. In the last row the height is the limit: 5 mm take 118
    // dots, 6681 remain of 6800, and the turned image is 6681 * 2480 / 3508 = 4723 wide.
    PagePlacement expected;
  } cases[] = {
      {"A4 scan at its size, at the paper's corner",
       2480,
       3508,
       300,
       portrait,
       {0, 0, true, false, true},
       {false, 0, 0, 4960, 7016}},
      {"fitted with a 10 mm left margin",
       2480,
       3508,
       300,
       portrait,
       {10, 0, true, true, true},
       {false, 80 + 236, 108, 4563, 6454}},
      {"wide image on tall paper is turned",
       3508,
       2480,
       300,
       portrait,
       {0, 0, true, false, true},
       {true, 0, 0, 4960, 7016}},
      {"wide image on wide paper is not",
       3508,
       2480,
       300,
       landscape,
       {0, 0, true, false, true},
       {false, 0, 0, 7016, 4960}},
      {"turning off",
       3508,
       2480,
       300,
       portrait,
       {0, 0, false, false, true},
       {false, 0, 0, 7016, 4960}},
      {"fitted after turning",
       3508,
       2480,
       300,
       portrait,
       {0, 5, true, true, true},
       {true, 80, 108 + 118, 4723, 6681}},
  };
  for (const Case& c : cases) {
    const PagePlacement p = PlacePageImage(c.width, c.height, c.dpi, c.dpi, c.paper, c.settings);
    EXPECT_EQ(p.rotate, c.expected.rotate) << c.what;
    EXPECT_EQ(p.left, c.expected.left) << c.what;
    EXPECT_EQ(p.top, c.expected.top) << c.what;
    EXPECT_EQ(p.width, c.expected.width) << c.what;
    EXPECT_EQ(p.height, c.expected.height) << c.what;
  }
}

// Against 1000 pixels, 1040 and 960 are 4 percent off and snap, while 1053 is 5.3 percent off and
// stays. A size of 0 becomes the image's own.
TEST(PagePlacement, SizesWithinFivePercentOfTheImageKeepItsPixels) {
  struct Case {
    int width, height, snappedWidth, snappedHeight;
  } cases[] = {
      {1000, 1000, 1000, 1000}, {1040, 960, 1000, 1000}, {1000, 1053, 1000, 1053},
      {1200, 1000, 1200, 1000}, {0, 0, 1000, 1000},
  };
  for (const Case& c : cases) {
    int w = c.width, h = c.height;
    SnapToImageSize(1000, 1000, w, h);
    EXPECT_EQ(w, c.snappedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(h, c.snappedHeight) << c.width << "x" << c.height;
  }
}

// Images depend on their own switch and other documents on the list. An extension must match a
// whole pattern, whatever its case: "PDF" matches *.pdf, but "do" does not match *.doc.
TEST(PrintSelection, ImagesAndListedExtensions) {
  const std::string list = "*.txt|*.pdf|*.doc|";
  struct Case {
    const char* ext;
    LONG type;
    bool images, listed, printed;
  } cases[] = {
      {"tif", 5, true, false, true}, {"tif", 5, false, false, false}, {"PDF", 8, false, true, true},
      {"txt", 6, false, true, true}, {"avi", 7, true, true, false},   {"do", 4, false, true, false},
  };
  for (const Case& c : cases) {
    ItemRecord item;
    item.Ext = c.ext;
    item.ItemType = c.type;
    EXPECT_EQ(IsPrintable(item, c.images, c.listed, list), c.printed) << c.ext;
  }
}

// The header counts pixels per metre: 11811 * 0.0254 is 300 dpi after rounding. 1000 (about 25
// dpi) and 47300 (about 1201 dpi) are out of range and give 0, as does a header size other than
// 40.
TEST(PrintBmp, ResolutionInTheHeader) {
  quillary::testing::CTempFolder folder("qbmp");
  struct Case {
    std::uint32_t perMetre;
    std::uint32_t headerSize;
    int dpi;
  } cases[] = {{11811, 40, 300},  {0, 40, 0},     {1000, 40, 0},
               {47244, 40, 1200}, {47300, 40, 0}, {11811, 108, 0}};
  for (const Case& c : cases) {
    std::string bmp = "BM";
    // The 14-byte file header and the 40-byte info header, whose size field is at 14 and whose
    // horizontal resolution is at 38.
    bmp.resize(54, '\0');
    std::memcpy(&bmp[14], &c.headerSize, 4);
    std::memcpy(&bmp[38], &c.perMetre, 4);
    pdftest::WriteBytes(folder.Posix("r.bmp"), bmp);
    EXPECT_EQ(GetBmpResolution(folder.Win("r.bmp").c_str()), c.dpi) << c.perMetre;
  }
  EXPECT_EQ(GetBmpResolution(folder.Win("absent.bmp").c_str()), 0);
}

TEST(PrintBmp, FourBitPageKeepsItsSixteenColours) {
  quillary::testing::CTempFolder folder("qbmp");
  // 4 x 2 pixels, 4 bits, biClrUsed 0: a 16-colour table follows the header.
  std::vector<std::uint8_t> dib(40 + 64 + 2 * 4, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&dib[at], &v, 4); };
  put32(0, 40);
  put32(4, 4);
  put32(8, 2);
  dib[12] = 1;
  dib[14] = 4;
  // Stored little-endian, 0x0000FF puts FF into the first byte of the table entry, which is blue.
  for (int i = 0; i < 16; ++i) put32(40 + 4 * i, i == 9 ? 0x0000FF : 0xFFFFFF);  // 9: blue
  // The rows start at 40 + 64 = 104. Four pixels of 4 bits fill two bytes, and each row is padded
  // to four.
  dib[104] = 0x99;  // the block's first row: pixels of colour 9
  dib[105] = 0x99;
  ASSERT_TRUE(SaveDibAsBmp(folder.Win("page.bmp").c_str(), dib.data(), dib.size(), 1));
  platform::imaging::CImage image;
  ASSERT_EQ(platform::imaging::LoadFile(folder.Posix("page.bmp"), 24, 0, image), 0);
  EXPECT_EQ(image.Width(), 4);
  EXPECT_EQ(image.Height(), 2);
  // Written last-row-first, the block's first row is the file's top row.
  const auto blue = platform::imaging::PixelColour(image, 0, 0);
  const auto white = platform::imaging::PixelColour(image, 0, 1);
  EXPECT_EQ(blue & 0xFFFFFF, 0xFF0000u);  // COLORREF 0x00BBGGRR
  EXPECT_EQ(white & 0xFFFFFF, 0xFFFFFFu);
  // A block too small for its rows writes nothing.
  EXPECT_FALSE(SaveDibAsBmp(folder.Win("short.bmp").c_str(), dib.data(), 110, 1));
  // The second row ends at byte 112, so 110 bytes are two too few. The refusal must leave no
  // partial file behind.
  EXPECT_FALSE(std::filesystem::exists(folder.Posix("short.bmp")));
}

class CProgress : public IPrintProgress {
 public:
  void ShowPage(int page) override { pages.push_back(page); }
  // Turns true once cancelAfter pages have been shown; 0 means never.
  bool IsCancelled() override {
    return cancelAfter > 0 && static_cast<int>(pages.size()) >= cancelAfter;
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::vector<int> pages;
  std::vector<std::string> messages;
  int cancelAfter = 0;
};

class PrintRunTest : public opentest::OpenDesktopTest {
 protected:
  void SetUp() override {
    OpenDesktopTest::SetUp();
    std::filesystem::create_directories(m_desktop.folder.Posix("docs"));
  }
  // The function holds this and must not outlive the fixture. Its false answer for an unknown
  // number is what makes Collect fail.
  ItemFileResolver Resolver() {
    return [this](LONG itemNo, ItemRecord& item, std::string& folder) {
      item.ItemNo = itemNo;
      if (!m_db.GetItem(item) || item.ItemNo == 0) return false;
      folder = m_desktop.folder.Win("docs") + "\\";
      return true;
    };
  }
  void WriteImage(const std::string& title, int width, int height) {
    pdftest::WriteBmp(m_desktop.folder.Posix("docs/" + platform::text::ToUtf8Lossy(title) + ".bmp"),
                      width, height, 8, [](int x, int) { return x % 256; });
  }
  // A stack of two images, a PDF and a video.
  LONG MixedStack() {
    const LONG stack = AddItem(1, "束", "", 1, 0, 1);
    AddItem(1, "束-1", "bmp", 5, stack, 1);
    AddItem(1, "束-2", "pdf", 8, stack, 2);
    AddItem(1, "束-3", "avi", 7, stack, 3);
    AddItem(1, "束-4", "bmp", 5, stack, 4);
    WriteImage("束-1", 300, 400);
    WriteImage("束-4", 400, 300);
    // Needs SetUpPdfSample to have run, since m_pdfSample is empty until then and the document's
    // content is copied from it.
    std::ofstream(m_desktop.folder.Posix("docs/" + platform::text::ToUtf8Lossy("束-2") + ".pdf"))
        << pdftest::ReadBytes(m_pdfSample);
    return stack;
  }
  void SetUpPdfSample() {
    // A one-page PDF made by the print layer itself is not needed: Poppler
    // accepts this minimal document.
    m_pdfSample = m_desktop.folder.Posix("sample.pdf");
    pdftest::WriteBytes(m_pdfSample,
                        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                        "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                        "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\n"
                        "trailer<</Root 1 0 R>>\n%%EOF\n");
  }
  std::string m_pdfSample;
};

// Returns -1 if the tool's output has no page count, so an unreadable file fails the comparison
// instead of throwing.
int Pages(const std::string& posix) {
  std::string info;
  pdftest::RunTool("pdfinfo " + pdftest::Quote(posix), info);
  const std::size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

TEST_F(PrintRunTest, StackPrintsItsImagesAndSendsItsPdfTheVideoIsLeftOut) {
  QUILLARY_SKIP_WITHOUT_TOOL("cupsd", "cups-daemon");
  QUILLARY_SKIP_WITHOUT_TOOL("pdfinfo", "poppler-utils");
  printtest::CPrivateCups cups({{"office"}});
  ASSERT_EQ(cups.Failure(), "");
  SetUpPdfSample();
  const LONG stack = MixedStack();

  CPrintRun run(m_db, false, Resolver());
  PrintOptions options;
  options.printListed = true;
  options.extensionList = "*.txt|*.doc|*.PDF|";
  ASSERT_TRUE(run.Collect({stack}, options));
  // The stack's four members less the video.
  ASSERT_EQ(run.Count(), 3);

  pp::CPrintJob job;
  ASSERT_TRUE(job.Open("office"));
  CProgress progress;
  EXPECT_EQ(run.Print(job, "Quillfile7出力", 1, 3, &progress), CPrintRun::Printed);
  // Pages are counted in the collected list and not in the stack: the image at place 4 is shown as
  // page 3.
  EXPECT_EQ(progress.pages, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(progress.messages.empty());

  ASSERT_TRUE(cups.WaitForOutput("office", 2));
  const auto files = cups.DeviceFiles("office");
  ASSERT_EQ(files.size(), 2u);
  // The PDF went first as a job of its own; the two drawn pages follow as one.
  EXPECT_EQ(Pages(files[0]), 1);
  EXPECT_EQ(Pages(files[1]), 2);

  // A missing item prints nothing at all.
  EXPECT_FALSE(run.Collect({stack, 9999}, options));
  // The three pages collected before are gone too, so a failed Collect leaves nothing to print by
  // mistake.
  EXPECT_EQ(run.Count(), 0);
}

// A document that cannot be printed is named in the progress as the user
// knows its file.
TEST_F(PrintRunTest, ADocumentThatCannotBePrintedIsNamedAsTheUserKnowsIt) {
  QUILLARY_SKIP_WITHOUT_TOOL("cupsd", "cups-daemon");
  printtest::CPrivateCups cups({{"office"}});
  ASSERT_EQ(cups.Failure(), "");
  // Only the database record is made, no file.
  const LONG gone = AddItem(1, "gone", "pdf", 8);
  CPrintRun run(m_db, false, Resolver());
  PrintOptions options;
  options.printListed = true;
  options.extensionList = "*.pdf|";
  // Collect accepts the item by its record and extension; the absent file comes to light in Print.
  ASSERT_TRUE(run.Collect({gone}, options));
  pp::CPrintJob job;
  ASSERT_TRUE(job.Open("office"));
  CProgress progress;
  run.Print(job, "Quillfile7出力", 1, 1, &progress);
  EXPECT_EQ(progress.messages,
            (std::vector<std::string>{
                "このファイルはアプリケーションに関連付けられていないので印刷できません\n" +
                m_desktop.folder.Posix("docs/gone.pdf")}));
}

TEST_F(PrintRunTest, CancelStopsTheJobAndLocksOfOthersStay) {
  QUILLARY_SKIP_WITHOUT_TOOL("cupsd", "cups-daemon");
  printtest::CPrivateCups cups({{"office"}});
  ASSERT_EQ(cups.Failure(), "");
  const LONG a = AddItem(1, "甲", "bmp", 5);
  const LONG b = AddItem(1, "乙", "bmp", 5);
  const LONG other = AddItem(1, "丙", "bmp", 5);
  WriteImage("甲", 100, 100);
  WriteImage("乙", 100, 100);
  ASSERT_TRUE(m_db.LockItem(other));

  {
    // The inner scope ends the run and its job before the locks are counted.
    CPrintRun run(m_db, true, Resolver());
    ASSERT_TRUE(run.Collect({a, b}, PrintOptions{}));
    ASSERT_TRUE(run.Lock(nullptr));
    pp::CPrintJob job;
    ASSERT_TRUE(job.Open("office"));
    CProgress progress;
    progress.cancelAfter = 1;
    // A range from 2 to 1 starts with page 2, and the cancel comes before page 1 is shown.
    EXPECT_EQ(run.Print(job, "t", 2, 1, &progress), CPrintRun::Cancelled);
    EXPECT_EQ(progress.pages, std::vector<int>{2});
  }
  const std::string locks = "SELECT COUNT(*) FROM ItemLock WHERE ItemNo = ";
  // The run's own lock is gone, while the one taken outside it remains.
  EXPECT_EQ(Scalar(locks + std::to_string(a)), 0);
  EXPECT_EQ(Scalar(locks + std::to_string(other)), 1);
  // Missing output cannot be waited for, so a stray job gets a second to show up first.
  sleep(1);
  EXPECT_TRUE(cups.DeviceFiles("office").empty());
  EXPECT_TRUE(pp::ListActiveJobs("office").empty());
}

}  // namespace
