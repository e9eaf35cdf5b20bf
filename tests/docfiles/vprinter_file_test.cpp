// The virtual printer's record file read into TIFF pages, and files that
// break its limits.
#include "docfiles/vprinter_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "tests/docfiles/vprinter_testing.h"
#include "tests/support/temp_folder.h"

namespace {

namespace img = platform::imaging;
using namespace vlttest;

// Read and PageExists share one temporary folder and the fixed names job.vlt and page, so a second
// Read in the same test leaves the page files of the first behind.
class VltFileTest : public ::testing::Test {
 protected:
  int Read(const std::string& bytes) {
    quillary::testing::WriteBytes(m_folder.Posix("job.vlt"),
                                  std::vector<unsigned char>(bytes.begin(), bytes.end()));
    // The second path is a prefix, not a file: the reader adds the page number, counted from 1,
    // and ".tif".
    return ReadVltUniFile(m_folder.Win("job.vlt").c_str(), m_folder.Win("page").c_str());
  }
  bool PageExists(int page) const {
    return std::filesystem::exists(m_folder.Posix("page" + std::to_string(page) + ".tif"));
  }
  quillary::testing::CTempFolder m_folder{"qvlt"};
};

TEST_F(VltFileTest, PagesBecomeUncompressedTiffs) {
  ASSERT_EQ(Read(TwoPages()), 2);
  img::CImage mono;
  ASSERT_EQ(img::LoadFile(m_folder.Posix("page1.tif"), 0, 0, mono), 0);
  // Pixels are size times resolution over unit: 96 * 100 / 600 = 16 across and 24 * 100 / 600 = 4
  // down.
  EXPECT_EQ(mono.Width(), 16);
  EXPECT_EQ(mono.Height(), 4);
  EXPECT_EQ(mono.Bits(), 1);
  EXPECT_EQ(mono.XResolution(), 100);
  // Set bits are black (white is zero); missing rows are white.
  EXPECT_EQ(img::PixelColour(mono, 3, 0) & 0xFFFFFF, 0x000000u);
  EXPECT_EQ(img::PixelColour(mono, 3, 3) & 0xFFFFFF, 0xFFFFFFu);
  // Sixteen one-bit pixels take 2 bytes a row, and all 4 rows are stored although the record file
  // sends just one; 206 is what the file holds besides pixels.
  EXPECT_EQ(std::filesystem::file_size(m_folder.Posix("page1.tif")), 206u + 2 * 4);

  img::CImage colour;
  ASSERT_EQ(img::LoadFile(m_folder.Posix("page2.tif"), 24, 0, colour), 0);
  EXPECT_EQ(colour.Width(), 2);
  EXPECT_EQ(colour.Height(), 3);
  // The short row repeats its last pixel; the blank row and the rest are white.
  EXPECT_EQ(img::PixelColour(colour, 1, 0) & 0xFFFFFF, 0x302010u);
  // A blank run is given in units, like the page size: WL 6 is 6 * 100 / 600 = 1 row. Row 1 is
  // white because of that record, row 2 because nothing was sent for it.
  EXPECT_EQ(img::PixelColour(colour, 0, 1) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(std::filesystem::file_size(m_folder.Posix("page2.tif")), 206u + 3 * 6);
}

TEST_F(VltFileTest, DamagedAndHostileFiles) {
  const std::string good = PageHeader(1, 600, 100, 100, 96, 24);
  struct Case {
    const char* what;
    std::string bytes;
    // The count of finished pages, or -1 for an abort in the header and -2 for a page cut off by
    // an abort or the end of the file. Zero covers refused headers and oversized rows alike.
    int result;
    // A page's file is made once its header is accepted, so it can exist although the result is 0
    // or -2.
    bool firstPageMade;
  } cases[] = {
      {"not the format", "$$VLT Unx   _BD", 0, false},
      {"a zero unit", Start() + PageHeader(1, 0, 100, 100, 96, 24) + "_EP_ED", 0, false},
      {"a zero resolution", Start() + PageHeader(1, 600, 0, 100, 96, 24) + "_EP_ED", 0, false},
      {"a zero size", Start() + PageHeader(1, 600, 100, 100, 0, 24) + "_EP_ED", 0, false},
      {"a unit below the resolution", Start() + PageHeader(1, 50, 100, 100, 96, 24) + "_EP_ED", 0,
       false},
      {"a row wider than the buffer", Start() + PageHeader(2, 600, 600, 600, 800000, 6) + "_EP", 0,
       false},
      {"a row longer than the buffer", Start() + good + Value("DL", "500000") + "_EP", 0, true},
      {"a value without its end", Start() + "_BP" + "_MU600", 0, false},
      {"a value of 300 digits", Start() + Value("MU", std::string(300, '6')) + "_DS", 0, false},
      {"abort in the header", Start() + "_BP_AB", -1, false},
      {"end record in the header", Start() + "_BP_ED", 0, false},
      {"abort in the page", Start() + good + Row("\xFF\xFF") + "_AB", -2, true},
      {"file ends in the page", Start() + good + Row("\xFF\xFF"), -2, true},
      {"file ends in a row", Start() + good + Value("DL", "2") + "\xFF", -2, true},
      {"file ends between pages", Start() + good + "_EP", 1, true},
      {"unknown begin", Start() + "_BX", 0, false},
      // Checked from the header before any row is made: a page longer than
      // any paper, and one of A0's size but more pixels than a page holds.
      {"a page 2000 m tall", Start() + PageHeader(1, 100, 100, 100, 850, 7874000) + "_EP_ED", 0,
       false},
      {"a page of 3.7 GB", Start() + PageHeader(2, 600, 600, 600, 23000, 33000) + "_EP_ED", 0,
       false},
  };
  for (const Case& c : cases) {
    // The cases share page1.tif; one left by the case before would make a refused header look
    // accepted.
    std::filesystem::remove(m_folder.Posix("page1.tif"));
    EXPECT_EQ(Read(c.bytes), c.result) << c.what;
    EXPECT_EQ(PageExists(1), c.firstPageMade) << c.what;
  }
  // More rows than the page is high: the page keeps its height.
  std::string tall = Start() + good;
  for (int i = 0; i < 10; ++i) tall += Row("\xFF\xFF");
  // The page is 4 rows high but gets 10 rows and then a blank run of 600 * 100 / 600 = 100 more;
  // the surplus is dropped and the page still counts as finished.
  EXPECT_EQ(Read(tall + Value("WL", "600") + "_EP_ED"), 1);
  EXPECT_EQ(std::filesystem::file_size(m_folder.Posix("page1.tif")), 206u + 2 * 4);
  // A file that is not there.
  EXPECT_EQ(ReadVltUniFile(m_folder.Win("absent").c_str(), m_folder.Win("x").c_str()), 0);
}

TEST_F(VltFileTest, ConvertedIntoOneMultiPageTiff) {
  const std::string bytes = TwoPages();
  quillary::testing::WriteBytes(m_folder.Posix("job.vlt"),
                                std::vector<unsigned char>(bytes.begin(), bytes.end()));
  // The work folder exists before the call and must be empty after it, so no file made on the way
  // may stay there.
  std::filesystem::create_directories(m_folder.Posix("work"));
  EXPECT_EQ(
      ConvertVltUniToTiff(m_folder.Win("job.vlt"), m_folder.Win("work"), m_folder.Win("all.tif")),
      2);
  img::FileInfo info;
  ASSERT_EQ(img::GetFileInfo(m_folder.Posix("all.tif"), 0, info), 0);
  EXPECT_EQ(info.pageCount, 2);
  EXPECT_TRUE(std::filesystem::is_empty(m_folder.Posix("work")));
}

}  // namespace
