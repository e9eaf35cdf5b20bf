// Printers, their geometry and jobs, against a private print server whose
// printers write what they receive into files.
#include "platform/print/print.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/imaging/image.h"
#include "tests/output/pdf_test_util.h"
#include "tests/platform/print/cups_testing.h"
#include "tests/support/test_tools.h"

namespace {

namespace pp = platform::print;
namespace img = platform::imaging;

// Both tools are asked for before a server is started: cupsd runs the private print server and
// pdfinfo reads the delivered PDF back in PdfInfo.
#define SKIP_WITHOUT_CUPSD()                          \
  QUILLARY_SKIP_WITHOUT_TOOL("cupsd", "cups-daemon"); \
  QUILLARY_SKIP_WITHOUT_TOOL("pdfinfo", "poppler-utils")

std::string PdfInfo(const std::string& posix) {
  std::string out;
  pdftest::RunTool("pdfinfo " + pdftest::Quote(posix), out);
  return out;
}

// The result is 300 by 200 pixels at 100 dpi, which is 3 by 2 inches. Create returns 0 on success.
// The check is EXPECT because ASSERT can only be used in a function that returns void.
img::CImage Picture(int bits) {
  img::CImage image;
  EXPECT_EQ(img::CImage::Create(300, 200, bits, image), 0);
  image.SetResolution(100, 100);
  return image;
}

TEST(PlatformPrint, GeometryComesFromThePrintersMediaAndResolution) {
  SKIP_WITHOUT_CUPSD();
  printtest::CPrivateCups cups({{"office"}});
  // An empty text means that the server came up. ASSERT ends the test here, since nothing below
  // works without it.
  ASSERT_EQ(cups.Failure(), "");
  EXPECT_TRUE(pp::PrinterExists("office"));
  EXPECT_FALSE(pp::PrinterExists("nowhere"));
  EXPECT_EQ(pp::ListPrinters(), std::vector<std::string>{"office"});

  pp::PrinterGeometry g;
  ASSERT_TRUE(pp::GetPrinterGeometry("office", g));
  EXPECT_EQ(g.dpiX, 600);
  EXPECT_EQ(g.dpiY, 600);
  // 595 x 842 pt at 600 dpi; 18 pt (150 px) at the sides, 36 pt (300 px)
  // above and below.
  EXPECT_NEAR(g.paperWidth, 4958, 1);
  // 595 / 72 * 600 is 4958.3 and 842 / 72 * 600 is 7016.7, so a tolerance of 1 accepts rounding in
  // either direction.
  EXPECT_NEAR(g.paperHeight, 7017, 1);
  EXPECT_NEAR(g.offsetX, 150, 1);
  EXPECT_NEAR(g.offsetY, 300, 1);
  // The printable size loses the margin on both sides, 2 * 150 and 2 * 300 pixels. The tolerance
  // is 2 because several rounded values add up.
  EXPECT_NEAR(g.printableWidth, 4958 - 300, 2);
  EXPECT_NEAR(g.printableHeight, 7017 - 600, 2);
  EXPECT_FALSE(pp::GetPrinterGeometry("nowhere", g));

  pp::CPrintJob job;
  EXPECT_FALSE(job.Open("nowhere"));
}

TEST(PlatformPrint, PagesArriveAsOneDocumentOfThePapersSize) {
  SKIP_WITHOUT_CUPSD();
  printtest::CPrivateCups cups({{"office"}});
  ASSERT_EQ(cups.Failure(), "");

  pp::CPrintJob job;
  ASSERT_TRUE(job.Open("office"));
  ASSERT_TRUE(job.StartDoc("テスト出力"));
  // One page for each colour depth, all in one job; the page count of 3 below depends on this
  // list.
  for (int bits : {1, 24, 8}) {
    img::CImage picture = Picture(bits);
    ASSERT_TRUE(job.StartPage());
    // The position is the printable corner that the geometry test finds. At 600 dpi, 1800 by 1200
    // pixels are 3 by 2 inches, the picture's own size.
    EXPECT_TRUE(job.DrawImage(picture, 150, 300, 1800, 1200));
    ASSERT_TRUE(job.EndPage());
  }
  ASSERT_TRUE(job.EndDoc());
  EXPECT_GT(job.JobId(), 0);

  // The server writes its output in its own time after EndDoc, so the file must be waited for
  // before it is counted.
  ASSERT_TRUE(cups.WaitForOutput("office"));
  ASSERT_EQ(cups.DeviceFiles("office").size(), 1u);
  const std::string info = PdfInfo(cups.DeviceFiles("office")[0]);
  const std::size_t pages = info.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info;
  // "Pages:" has six characters, and stoi skips the blanks between them and the number.
  EXPECT_EQ(std::stoi(info.substr(pages + 6)), 3) << info;
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
}

TEST(PlatformPrint, AbandonedAndEmptyDocumentsSendNothing) {
  SKIP_WITHOUT_CUPSD();
  printtest::CPrivateCups cups({{"office"}});
  ASSERT_EQ(cups.Failure(), "");
  {
    pp::CPrintJob job;
    ASSERT_TRUE(job.Open("office"));
    ASSERT_TRUE(job.StartDoc("abandoned"));
    img::CImage picture = Picture(8);
    ASSERT_TRUE(job.StartPage());
    job.DrawImage(picture, 0, 0, 300, 200);
    job.EndPage();
    // The page is already complete here, so this shows that finished pages are dropped with the
    // document too.
    job.AbortDoc();
    EXPECT_EQ(job.JobId(), 0);
  }
  {
    pp::CPrintJob job;  // destroyed with its document open
    ASSERT_TRUE(job.Open("office"));
    ASSERT_TRUE(job.StartDoc("dropped"));
    ASSERT_TRUE(job.StartPage());
  }
  pp::CPrintJob empty;
  ASSERT_TRUE(empty.Open("office"));
  ASSERT_TRUE(empty.StartDoc("empty"));
  // Ending a document without pages counts as success, yet no job is made and the id stays 0.
  EXPECT_TRUE(empty.EndDoc());
  EXPECT_EQ(empty.JobId(), 0);
  // A drawing outside a page is refused.
  img::CImage picture = Picture(8);
  EXPECT_FALSE(empty.DrawImage(picture, 0, 0, 10, 10));
  // A job sent by mistake would need a moment to arrive; looking at once could miss it.
  sleep(1);
  EXPECT_TRUE(cups.DeviceFiles("office").empty());
  EXPECT_TRUE(pp::ListActiveJobs("office").empty());
}

TEST(PlatformPrint, OnlyThisProgramsJobsAreCancelled) {
  SKIP_WITHOUT_CUPSD();
  printtest::CPrivateCups cups({{"pdfq", true, true}});
  ASSERT_EQ(cups.Failure(), "");
  const std::string file = std::filesystem::temp_directory_path() / "page.pdf";
  {
    pp::CPrintJob job;
    ASSERT_TRUE(job.Open("pdfq"));
    ASSERT_TRUE(job.StartDoc("mine"));
    img::CImage picture = Picture(8);
    job.StartPage();
    job.DrawImage(picture, 0, 0, 300, 200);
    job.EndPage();
    ASSERT_TRUE(job.EndDoc());
  }
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // file is submitted.
  std::ofstream(file) << "%PDF-1.4\n%%EOF\n";
  const int foreign = cups.SubmitForeignHeldJob("pdfq", file);
  ASSERT_GT(foreign, 0);
  const int mine = pp::CPrintJob::SubmitFile("pdfq", file, "mine too");
  ASSERT_GT(mine, 0);
  // Three jobs wait: the drawn one, the foreign one and the submitted file.
  EXPECT_EQ(pp::ListActiveJobs("pdfq").size(), 3u);

  // Both ways of sending count as own jobs, drawing pages and SubmitFile, which makes 2; the
  // foreign job must stay.
  EXPECT_EQ(pp::CancelOwnJobs("pdfq"), 2);
  const auto left = pp::ListActiveJobs("pdfq");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, foreign);
  EXPECT_TRUE(pp::IsJobActive("pdfq", foreign));
  EXPECT_FALSE(pp::IsJobActive("pdfq", mine));
  std::filesystem::remove(file);
}

}  // namespace

namespace {

// A printer is found by its driver (make and model) under its own name;
// a driver no printer has finds nothing.
TEST(PlatformPrint, PrinterIsFoundByItsDriver) {
  QUILLARY_SKIP_WITHOUT_TOOL("cupsd", "cups-daemon");
  printtest::CPrivateCups cups({{"plain", false}, {"my pdf writer"}});
  ASSERT_EQ(cups.Failure(), "");
  std::string name;
  ASSERT_TRUE(platform::print::FindPrinterByDriver("Test A4", name));
  EXPECT_EQ("my pdf writer", name);
  // "Test A" is only the beginning of the driver's name "Test A4", so the comparison has to cover
  // the whole name.
  EXPECT_FALSE(platform::print::FindPrinterByDriver("Test A", name));
}

}  // namespace
