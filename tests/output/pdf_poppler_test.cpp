// Round trips: every file the writer makes is read back by Poppler's tools
// and checked by qpdf.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/pdf_document.h"
#include "output/pdf_page_model.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "tests/output/pdf_test_util.h"
#include "tests/platform/ocr/ocr_test_pages.h"

namespace {

using pdftest::Quote;
using pdftest::RunTool;
using pdftest::TempDir;
using pdftest::WindowsPath;

std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The value of one "Name: value" line of pdfinfo.
std::string Field(const std::string& info, const std::string& name) {
  const auto at = info.find(name + ":");
  if (at == std::string::npos) return {};
  const auto start = info.find_first_not_of(' ', at + name.size() + 1);
  return info.substr(start, info.find('\n', start) - start);
}

class PdfRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"pdfinfo", "pdftotext", "pdfimages", "pdftoppm", "qpdf"}) {
      if (!pdftest::ToolAvailable(tool)) {
        GTEST_SKIP() << tool << " is missing (tools/install-deps installs poppler-utils and qpdf)";
      }
    }
    setenv("TZ", "JST-9", 1);
    tzset();
    ASSERT_FALSE(m_dir.Path().empty());
  }

  // Saves the document and has qpdf check the file's structure.
  void SaveAndCheck(CPdfDocument& document, const std::string& file) {
    ASSERT_EQ(1, document.Save(WindowsPath(file).c_str()));
    std::string out;
    EXPECT_EQ(0, RunTool("qpdf --check " + Quote(file), out)) << out;
    EXPECT_NE(std::string::npos, out.find("No syntax or stream encoding errors")) << out;
  }

  static std::string Tool(const std::string& command) {
    std::string out;
    EXPECT_EQ(0, RunTool(command, out)) << command << "\n" << out;
    return out;
  }

  // Renders a page at 20 dpi, in colour or grey.
  pdftest::Pnm Render(const std::string& file, int page, bool colour = false) {
    const std::string prefix = m_dir.File("render");
    Tool(std::string("pdftoppm ") + (colour ? "" : "-gray ") + "-r 20 -f " + std::to_string(page) +
         " -l " + std::to_string(page) + " -singlefile " + Quote(file) + " " + Quote(prefix));
    pdftest::Pnm pnm;
    EXPECT_TRUE(pdftest::ReadPnm(prefix + (colour ? ".ppm" : ".pgm"), pnm));
    return pnm;
  }

  // Adds a line of CP932 double-byte text, characters of `size` pixels from (x, y).
  static void AddLine(CPdfPageModel& model, const char* text, int x, int y, int size) {
    const int count = static_cast<int>(std::string(text).size() / 2);
    const int lines = static_cast<int>(model.GetTextLines().size());
    ASSERT_EQ(lines + 1, model.AddTextRuns({{text, {x, y, x + count * size, y + size}}}, y,
                                           y + size, y + size));
  }

  TempDir m_dir;
};

TEST_F(PdfRoundTripTest, SearchableBilevelPage) {
  // A4 at 200 dpi, black in the upper left quarter. The palette puts white at
  // index 0 to show that black comes out black whichever index holds it.
  const std::string bmp = m_dir.File("scan.bmp");
  pdftest::WriteBmp(bmp, 1654, 2339, 1, [](int x, int y) { return x < 827 && y < 1169 ? 1u : 0u; },
                    {0xFFFFFF, 0x000000});
  CPdfPageModel model;
  model.SetPageSize(1654, 2339, 200);
  ASSERT_EQ(1, model.AddPageImage(WindowsPath(bmp).c_str(), 70));
  AddLine(model, "東京都千代田区", 200, 1400, 60);
  AddLine(model, "検索できる文書です", 200, 1500, 60);

  CPdfDocument document;
  document.SetTitle("請求書");
  document.AddPage(model);
  const std::string file = m_dir.File(Utf8(u8"書類.pdf"));
  SaveAndCheck(document, file);

  const std::string info = Tool("pdfinfo " + Quote(file));
  EXPECT_EQ("1", Field(info, "Pages"));
  EXPECT_EQ("595 x 842 pts (A4)", Field(info, "Page size"));
  EXPECT_EQ("yes", Field(info, "Tagged"));
  EXPECT_EQ("1.4", Field(info, "PDF version"));
  // Readers show the information strings as they were set.
  EXPECT_EQ(Utf8(u8"請求書"), Field(info, "Title")) << info;
  EXPECT_TRUE(Field(info, "CreationDate").ends_with("JST")) << info;

  const std::string images = Tool("pdfimages -list " + Quote(file));
  EXPECT_NE(std::string::npos, images.find("1654  2339  gray    1   1  ccitt")) << images;

  const std::string text = Tool("pdftotext " + Quote(file) + " -");
  EXPECT_NE(std::string::npos, text.find(Utf8(u8"東京都千代田区\n"))) << text;
  EXPECT_NE(std::string::npos, text.find(Utf8(u8"検索できる文書です\n"))) << text;

  const pdftest::Pnm page = Render(file, 1);
  EXPECT_LT(page.At(page.width / 4, page.height / 4), 64);           // black quarter
  EXPECT_GT(page.At(page.width * 3 / 4, page.height * 3 / 4), 192);  // white paper
}

TEST_F(PdfRoundTripTest, GreyAndColourPages) {
  // Grey: a dark left half. Colour: red left, blue right, which shows that
  // the bitmap's blue-green-red order reaches the JPEG as red-green-blue.
  const std::string grey = m_dir.File("grey.bmp");
  pdftest::WriteBmp(grey, 800, 1100, 8, [](int x, int) { return x < 400 ? 40u : 230u; });
  const std::string colour = m_dir.File("colour.bmp");
  pdftest::WriteBmp(colour, 800, 1100, 24,
                    [](int x, int) { return x < 400 ? 0xE01010u : 0x1010E0u; });
  // Eight bits with a colour palette is colour, not grey.
  const std::string indexed = m_dir.File("indexed.bmp");
  pdftest::WriteBmp(indexed, 800, 1100, 8, [](int x, int) { return x < 400 ? 1u : 2u; },
                    {0xFFFFFF, 0x10E010, 0xE0E010});

  CPdfDocument document;
  for (const std::string* bmp : {&grey, &colour, &indexed}) {
    CPdfPageModel model;
    model.SetPageSize(800, 1100, 100);
    ASSERT_EQ(1, model.AddPageImage(WindowsPath(*bmp).c_str(), 70));
    AddLine(model, "画像の文字", 100, 900, 50);
    document.AddPage(model);
  }
  const std::string file = m_dir.File("pages.pdf");
  SaveAndCheck(document, file);

  const std::string info = Tool("pdfinfo " + Quote(file));
  EXPECT_EQ("3", Field(info, "Pages"));
  EXPECT_EQ("576 x 792 pts", Field(info, "Page size"));

  const std::string images = Tool("pdfimages -list " + Quote(file));
  EXPECT_NE(std::string::npos, images.find("800  1100  gray    1   8  jpeg")) << images;
  EXPECT_NE(std::string::npos, images.find("800  1100  rgb     3   8  jpeg")) << images;

  const std::string text = Tool("pdftotext " + Quote(file) + " -");
  std::size_t found = 0;
  for (std::size_t at = 0; (at = text.find(Utf8(u8"画像の文字\n"), at)) != std::string::npos;
       ++at) {
    ++found;
  }
  EXPECT_EQ(3u, found) << text;

  const pdftest::Pnm greyPage = Render(file, 1);
  EXPECT_NEAR(40, greyPage.At(greyPage.width / 4, greyPage.height / 2), 12);
  EXPECT_NEAR(230, greyPage.At(greyPage.width * 3 / 4, greyPage.height / 2), 12);
  const pdftest::Pnm colourPage = Render(file, 2, true);
  const int left = colourPage.width / 4;
  const int right = colourPage.width * 3 / 4;
  const int y = colourPage.height / 2;
  EXPECT_GT(colourPage.At(left, y, 0), 180);  // red
  EXPECT_LT(colourPage.At(left, y, 2), 60);
  EXPECT_LT(colourPage.At(right, y, 0), 60);  // blue
  EXPECT_GT(colourPage.At(right, y, 2), 180);
  const pdftest::Pnm indexedPage = Render(file, 3, true);
  EXPECT_LT(indexedPage.At(left, y, 0), 60);  // green
  EXPECT_GT(indexedPage.At(left, y, 1), 180);
  EXPECT_GT(indexedPage.At(right, y, 0), 180);  // yellow
  EXPECT_LT(indexedPage.At(right, y, 2), 60);
}

// A grey page of clean text is kept whole (Flate), which is smaller than its
// JPEG and never worse: the image read back from the PDF is the page pixel
// for pixel. The flat pages above stay JPEG, which is smaller for them.
TEST_F(PdfRoundTripTest, PageOfCleanTextIsKeptWhole) {
  const platform::imaging::CImage page = ocr_testing::HorizontalPage(
      {"東京都千代田区の事務所へ書類を送付しました。", "請求書の金額を確認のうえ"}, 1200, 400);
  const std::string bmp = m_dir.File("text.bmp");
  ASSERT_EQ(0, platform::imaging::SaveFile(bmp, page, platform::imaging::kFormatBmp, 8, 0, 0));
  CPdfPageModel model;
  model.SetPageSize(1200, 400, 300);
  ASSERT_EQ(1, model.AddPageImage(WindowsPath(bmp).c_str(), 70));
  CPdfDocument document;
  document.AddPage(model);
  const std::string file = m_dir.File("text.pdf");
  SaveAndCheck(document, file);

  const std::string images = Tool("pdfimages -list " + Quote(file));
  EXPECT_NE(std::string::npos, images.find("1200   400  gray    1   8  image")) << images;
  Tool("pdfimages -png " + Quote(file) + " " + Quote(m_dir.File("back")));
  platform::imaging::CImage back;
  ASSERT_EQ(0, platform::imaging::LoadFile(m_dir.File("back-000.png"), 0, 1, back));
  platform::imaging::CImage original = page;
  int different = 0;
  for (int y = 0; y < 400; y += 3)
    for (int x = 0; x < 1200; x += 3)
      different += platform::imaging::PixelColour(back, x, y) !=
                   platform::imaging::PixelColour(original, x, y);
  EXPECT_EQ(different, 0);
}

}  // namespace
