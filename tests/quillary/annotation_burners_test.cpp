// The program's annotation burners: a page converted to PDF carries its
// stored annotation in its pixels, and a page image printed gets the
// annotation drawn in before it goes to the printer.
#include "quillary/annotation_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "output/pdf_convert.h"
#include "platform/imaging/process.h"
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
                      [bits](int, int) { return bits == 1 ? 1u : bits == 8 ? 255u : 0xFFFFFFu; });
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
