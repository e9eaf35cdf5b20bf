// Office documents to page images: the office suite headless, then Poppler.
#include "platform/media/office_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/imaging/format.h"
#include "platform/imaging/io.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_tools.h"

namespace {

namespace fs = std::filesystem;
namespace pm = platform::media;

TEST(OfficePages, SelectionAndMaximumBecomePageRanges) {
  using Ranges = std::vector<std::pair<int, int>>;
  // A maximum of -1 sets no limit, and a range ending in 0 is open to the last page. In the fourth
  // case the pages are sorted, the second 3, the 0 and the 10001 are dropped, and 2 and 3 join
  // into one range. In the last case the maximum counts pages, not ranges: 1, 2, 3 and 7 make
  // four, so 8 is cut.
  struct Case {
    std::vector<int> pages;
    int maxPages;
    Ranges ranges;
  } cases[] = {
      {{}, -1, {{1, 0}}},
      {{}, 3, {{1, 3}}},
      {{1}, -1, {{1, 1}}},
      {{5, 2, 3, 3, 9, 0, 10001}, -1, {{2, 3}, {5, 5}, {9, 9}}},
      {{1, 2, 3, 7, 8}, 4, {{1, 3}, {7, 7}}},
  };
  for (const Case& c : cases) EXPECT_EQ(pm::PageRanges(c.pages, c.maxPages), c.ranges);
}

// Sorted because a directory is listed in no fixed order. Subfolders and hidden files are listed
// too, so leftovers of a conversion show up in the comparison.
std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The output goes to a subfolder of its own, so the source documents written beside it do not
// appear in Files(Out()).
class OfficePagesTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(m_folder.Posix("out")); }
  std::string Out() const { return m_folder.Posix("out"); }
  quillary::testing::CTempFolder m_folder{"qoffice"};
};

TEST_F(OfficePagesTest, TextDocumentPagesOfTheSelectionBecomeNumberedTiffs) {
  QUILLARY_SKIP_WITHOUT_TOOL("soffice", "libreoffice-writer-nogui");
  QUILLARY_SKIP_WITHOUT_TOOL("pdftoppm", "poppler-utils");
  // Three pages of text (a form feed starts a page); a name with blanks and
  // Japanese, starting like an option.
  const std::string source = m_folder.Posix("--報告 書.txt");
  // The temporary stream closes at the end of the statement, so the document is complete on disk
  // before the conversion reads it.
  std::ofstream(source) << "first page\n\fsecond page\n\fthird page\n";

  pm::OfficePagesRequest request;
  request.source = source;
  request.outputFolder = Out();
  request.dpi = 50;
  // Out of order and with a gap: the images are numbered by their place in the output, so page 3
  // becomes image2.tif, not image3.tif.
  request.pages = {3, 1};
  int written = 0;
  ASSERT_EQ(pm::ConvertOfficeToPages(request, written), pm::Status::kOk);
  EXPECT_EQ(written, 2);
  // Nothing else is left in the folder: no profile, no PDF.
  EXPECT_EQ(Files(Out()), (std::vector<std::string>{"image1.tif", "image2.tif"}));

  platform::imaging::FileInfo info;
  ASSERT_EQ(platform::imaging::GetFileInfo(Out() + "/image1.tif", 0, info), 0);
  EXPECT_EQ(info.xResolution, 50);
  EXPECT_GT(info.height, info.width);            // a portrait page
  // 50 dpi times 8.27 inches is 413.5 pixels; the tolerance of 15 also admits Letter's 8.5 inches,
  // 425 pixels.
  EXPECT_NEAR(info.width, 50 * 8.27, 50 * 0.3);  // A4 or Letter width

  // The maximum alone: the first page.
  fs::remove_all(Out());
  // Emptied first, or image2.tif of the first conversion would still be listed after the second.
  fs::create_directories(Out());
  request.pages.clear();
  request.maxPages = 1;
  ASSERT_EQ(pm::ConvertOfficeToPages(request, written), pm::Status::kOk);
  EXPECT_EQ(Files(Out()), std::vector<std::string>{"image1.tif"});
}

TEST_F(OfficePagesTest, SpreadsheetBecomesPageImages) {
  QUILLARY_SKIP_WITHOUT_TOOL("soffice", "libreoffice-calc-nogui");
  QUILLARY_SKIP_WITHOUT_TOOL("pdftoppm", "poppler-utils");
  const std::string source = m_folder.Posix("sheet.csv");
  std::ofstream(source) << "品名,数量\nりんご,3\nみかん,5\n";
  pm::OfficePagesRequest request;
  // Neither pages nor a maximum is set, so the whole sheet is converted; its three short rows fit
  // on one page.
  request.source = source;
  request.outputFolder = Out();
  request.dpi = 40;
  int written = 0;
  ASSERT_EQ(pm::ConvertOfficeToPages(request, written), pm::Status::kOk);
  EXPECT_EQ(written, 1);
  EXPECT_EQ(Files(Out()), std::vector<std::string>{"image1.tif"});
}

TEST_F(OfficePagesTest, MissingDocumentAndPagesPastTheEnd) {
  pm::OfficePagesRequest request;
  request.source = m_folder.Posix("absent.doc");
  request.outputFolder = Out();
  // Starts at 7 so that the 0 expected below shows that a failed call resets the count.
  int written = 7;
  const pm::Status missing = pm::ConvertOfficeToPages(request, written);
  // This part runs before the tool checks, so on a machine without the office suite a missing
  // component is an equally good answer.
  EXPECT_TRUE(missing == pm::Status::kCannotOpen || missing == pm::Status::kMissingComponent);
  EXPECT_EQ(written, 0);

  QUILLARY_SKIP_WITHOUT_TOOL("soffice", "libreoffice-writer-nogui");
  QUILLARY_SKIP_WITHOUT_TOOL("pdftoppm", "poppler-utils");
  request.source = m_folder.Posix("one.txt");
  std::ofstream(request.source) << "one page\n";
  // Both pages lie past the end of a one-page document: that is a failure, not a success with no
  // images, and it must leave the output folder empty.
  request.pages = {4, 5};
  EXPECT_EQ(pm::ConvertOfficeToPages(request, written), pm::Status::kFailed);
  EXPECT_EQ(written, 0);
  EXPECT_TRUE(Files(Out()).empty());
}

}  // namespace
