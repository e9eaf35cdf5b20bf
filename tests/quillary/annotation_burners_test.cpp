// The program's annotation burners: a page converted to PDF carries its
// stored annotation in its pixels, and a page image printed gets the
// annotation drawn in before it goes to the printer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "docfiles/lead_ctrl.h"
#include "output/pdf_convert.h"
#include "platform/imaging/process.h"
#include "quillary/annotation_services.h"
#include "tests/output/pdf_test_util.h"
#include "tests/store/open_desktop_testing.h"
#include "tests/support/test_tools.h"

namespace {

namespace img = platform::imaging;

constexpr COLORREF kRed = 0x0000FF;  // COLORREF order: 0x00BBGGRR

AnnotationItem Redaction(LONG left, LONG top, LONG right, LONG bottom) {
  AnnotationItem item;
  item.Kind = ANNOTATION_REDACTION;
  item.Left = left;
  item.Top = top;
  item.Right = right;
  item.Bottom = bottom;
  item.Color = kRed;
  item.BackColor = 0xFFFFFF;
  item.FontSize = 160;
  item.Font.lfWeight = 400;
  item.Font.lfCharSet = 128;
  std::strcpy(item.Font.lfFaceName, "ＭＳ 明朝");
  return item;
}

// The RGB of a pixel of a binary PPM (P6) file.
struct Rgb {
  int r, g, b;
};
Rgb PpmPixel(const std::string& path, int x, int y) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  in.get();
  if (magic != "P6" || x >= width || y >= height) return {-1, -1, -1};
  in.seekg(static_cast<std::streamoff>((y * width + x) * 3), std::ios::cur);
  unsigned char rgb[3] = {};
  in.read(reinterpret_cast<char*>(rgb), 3);
  return {rgb[0], rgb[1], rgb[2]};
}

bool IsRed(const Rgb& c) { return c.r > 200 && c.g < 60 && c.b < 60; }
bool IsWhite(const Rgb& c) { return c.r > 200 && c.g > 200 && c.b > 200; }

class BurnerTest : public opentest::OpenDesktopTest {
 protected:
  void SetUp() override {
    OpenDesktopTest::SetUp();
    for (const char* name : {"docs", "work", "out"}) {
      std::filesystem::create_directories(m_desktop.folder.Posix(name));
    }
    InstallAnnotationBurners();
  }
  void TearDown() override {
    SetAnnotationBurner(nullptr);
    OpenDesktopTest::TearDown();
  }
};

TEST_F(BurnerTest, ConvertedPageShowsItsStoredAnnotationAtEveryDepth) {
  QUILLARY_SKIP_WITHOUT_TOOL("pdftoppm", "poppler-utils");
  for (const int bits : {1, 8, 24}) {
    SCOPED_TRACE(bits);
    const std::string title = "page" + std::to_string(bits);
    // A white page of 200 x 100 pixels at 72 dpi, so the PDF renders 1:1.
    pdftest::WriteBmp(m_desktop.folder.Posix("docs/" + title + ".bmp"), 200, 100, bits,
                      [bits](int, int) { return bits == 1   ? 1u
                                                : bits == 8 ? 255u
                                                            : 0xFFFFFFu; });
    const LONG page = AddItem(1, title.c_str(), "bmp", 5);
    AnnRecord ann;
    ann.ItemNo = page;
    std::string line;
    ASSERT_TRUE(FormatAnnotationLine(Redaction(20, 20, 80, 60), line));
    ann.Lines.push_back(line);
    ASSERT_TRUE(m_db.WriteAnnotations(ann)) << m_db.GetErrorText();

    CPdfConverter converter(m_db, false);
    converter.SetOptions({false, true, 1.0, 95});
    ASSERT_EQ(converter.Run({page}, m_desktop.folder.Win("docs"), m_desktop.folder.Win("work"),
                            m_desktop.folder.Win("out") + "\\"),
              CPdfConverter::Done);
    const std::string pdf = m_desktop.folder.Posix("out/" + title + ".pdf");
    const std::string prefix = m_desktop.folder.Posix("out/" + title);
    std::string output;
    ASSERT_EQ(pdftest::RunTool("pdftoppm -singlefile -scale-to-x 200 -scale-to-y 100 " +
                                   pdftest::Quote(pdf) + " " + pdftest::Quote(prefix),
                               output),
              0)
        << output;
    const std::string ppm = prefix + ".ppm";
    // The annotation keeps its colour on black-and-white and grey pages;
    // the page stays white outside it.
    const Rgb inside = PpmPixel(ppm, 50, 40);
    EXPECT_TRUE(IsRed(inside)) << inside.r << "," << inside.g << "," << inside.b;
    EXPECT_TRUE(IsWhite(PpmPixel(ppm, 150, 80)));
    // The burnt copy does not stay in the work folder.
    EXPECT_TRUE(std::filesystem::is_empty(m_desktop.folder.Posix("work")));
  }
}

// A page 1200 x 600 at `dpi` with black content (a square at (750, 150)-(900,
// 300) and a rule at (60, 480)-(1140, 510)), written by the imaging control
// in `format` at `bits`. It is over an inch each way at every resolution
// used, so that the PDF page is the image's own size.
void WriteContentPage(const std::string& win, int bits, int dpi, short format) {
  CLead lead;
  ASSERT_EQ(lead.CreateBitmap(1200, 600, 24), 0);
  lead.Fill(0xFFFFFF);
  for (const RECT& r : {RECT{750, 150, 900, 300}, RECT{60, 480, 1140, 510}}) {
    img::CRegion region;
    region.SetRect(1200, 600, r.left, r.top, r.right - r.left, r.bottom - r.top, 0);
    ASSERT_EQ(img::Fill(lead.Engine().Image(), 0x000000, &region), 0);
  }
  if (bits == 8) {
    ASSERT_EQ(img::ToGreyscale(lead.Engine().Image()), 0);
  } else if (bits == 1) {
    ASSERT_EQ(img::ToBinary(lead.Engine().Image()), 0);
  }
  lead.SetXResolution(static_cast<short>(dpi));
  lead.SetYResolution(static_cast<short>(dpi));
  lead.ImageChanged();
  ASSERT_EQ(lead.SaveImageFile(win.c_str(), format, static_cast<short>(bits), 90, 0), 0);
}

bool IsBlack(const Rgb& c) { return c.r < 60 && c.g < 60 && c.b < 60; }

// Real page files of every kind the import stores: the PDF page shows the
// page's own content beside the burnt annotation.
TEST_F(BurnerTest, ConvertedPageKeepsItsContentForEveryPageFormat) {
  QUILLARY_SKIP_WITHOUT_TOOL("pdftoppm", "poppler-utils");
  struct Page {
    const char* title;
    const char* ext;
    int bits, dpi;
    short format;
  } pages[] = {
      {"g4", "tif", 1, 300, 29},   {"grey", "png", 8, 200, 75}, {"photo", "jpg", 24, 300, 10},
      {"lzw", "tif", 24, 150, 17}, {"mono", "bmp", 1, 96, 6},
  };
  for (const Page& p : pages) {
    SCOPED_TRACE(p.title);
    const std::string file = std::string("docs/") + p.title + "." + p.ext;
    WriteContentPage(m_desktop.folder.Win(file), p.bits, p.dpi, p.format);
    const LONG page = AddItem(1, p.title, p.ext, 5);
    AnnRecord ann;
    ann.ItemNo = page;
    std::string line;
    ASSERT_TRUE(FormatAnnotationLine(Redaction(60, 60, 240, 180), line));
    ann.Lines.push_back(line);
    ASSERT_TRUE(m_db.WriteAnnotations(ann)) << m_db.GetErrorText();

    CPdfConverter converter(m_db, false);
    converter.SetOptions({false, true, 1.0, 95});
    ASSERT_EQ(converter.Run({page}, m_desktop.folder.Win("docs"), m_desktop.folder.Win("work"),
                            m_desktop.folder.Win("out") + "\\"),
              CPdfConverter::Done);
    const std::string pdf = m_desktop.folder.Posix(std::string("out/") + p.title + ".pdf");
    const std::string prefix = m_desktop.folder.Posix(std::string("out/") + p.title);
    std::string output;
    ASSERT_EQ(pdftest::RunTool("pdftoppm -singlefile -scale-to-x 1200 -scale-to-y 600 " +
                                   pdftest::Quote(pdf) + " " + pdftest::Quote(prefix),
                               output),
              0)
        << output;
    const std::string ppm = prefix + ".ppm";
    const Rgb annotation = PpmPixel(ppm, 150, 120), square = PpmPixel(ppm, 825, 225),
              rule = PpmPixel(ppm, 600, 495), paper = PpmPixel(ppm, 450, 360);
    EXPECT_TRUE(IsRed(annotation)) << annotation.r << "," << annotation.g << "," << annotation.b;
    EXPECT_TRUE(IsBlack(square)) << square.r << "," << square.g << "," << square.b;
    EXPECT_TRUE(IsBlack(rule)) << rule.r << "," << rule.g << "," << rule.b;
    EXPECT_TRUE(IsWhite(paper)) << paper.r << "," << paper.g << "," << paper.b;
  }
}

TEST(ImageBurner, PrintedImageGetsTheAnnotationDrawnIn) {
  img::CImage image;
  ASSERT_EQ(img::CImage::Create(100, 60, 24, image), 0);
  image.SetResolution(96, 96);
  img::Fill(image, 0xFFFFFF, nullptr);
  ASSERT_TRUE(BurnAnnotationsIntoImage(image, {Redaction(10, 10, 40, 30)}));
  EXPECT_EQ(img::PixelColour(image, 20, 20), kRed);
  EXPECT_EQ(img::PixelColour(image, 70, 50), 0xFFFFFFu);
  // A black-and-white page is printed in colour where the annotation is.
  img::CImage binary;
  ASSERT_EQ(img::CImage::Create(100, 60, 1, binary), 0);
  img::Fill(binary, 0xFFFFFF, nullptr);
  ASSERT_TRUE(BurnAnnotationsIntoImage(binary, {Redaction(10, 10, 40, 30)}));
  EXPECT_EQ(img::PixelColour(binary, 20, 20), kRed);
  EXPECT_EQ(img::PixelColour(binary, 70, 50), 0xFFFFFFu);
  // Nothing to draw into: the print reports the page as failed.
  img::CImage empty;
  EXPECT_FALSE(BurnAnnotationsIntoImage(empty, {Redaction(0, 0, 5, 5)}));
}

}  // namespace
