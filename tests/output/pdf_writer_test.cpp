/*
 * Checks the PDF writer at byte level. The main route is a bitmap written to a temporary folder, a
 * page model given size, image and text runs, a document that takes the model and saves it, and a
 * parser that cuts the saved bytes back into numbered objects for comparison with literal texts.
 * Other tests skip the file and look at the page model's point arithmetic, the UTF-16 hex and date
 * strings, and the search for strip data in a TIFF. The time zone is process-wide state, so tests
 * that depend on it set it themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "output/pdf_document.h"
#include "output/pdf_page_model.h"
#include "tests/output/pdf_test_util.h"

namespace {

using pdftest::TempDir;
using pdftest::WindowsPath;

// The objects of a saved file, cut at the offsets of its cross-reference table.
struct SavedPdf {
  std::string bytes;
  std::map<int, std::string> objects;  // by number
  // Object numbers by rising file offset, which need not be numeric order.
  std::vector<int> fileOrder;
  // The count from the cross-reference subsection, including free entry 0, so the highest object
  // number is one less.
  int size = 0;
  // Byte offset of the cross-reference table, which is also where the last object ends.
  std::uint64_t startxref = 0;
};

::testing::AssertionResult ParseSaved(const std::string& bytes, SavedPdf& pdf) {
  pdf.bytes = bytes;
  // The search runs from the end because image data earlier in the file could hold the same bytes
  // by chance. The keyword and its line end take 11 bytes, hence the skip below.
  const auto sx = bytes.rfind("startxref\r\n");
  if (sx == std::string::npos) return ::testing::AssertionFailure() << "no startxref";
  pdf.startxref = std::stoull(bytes.substr(sx + 11));
  if (bytes.compare(pdf.startxref, 6, "xref\r\n") != 0) {
    return ::testing::AssertionFailure() << "startxref does not point at xref";
  }
  std::size_t at = pdf.startxref + 6;
  int first = -1;
  if (std::sscanf(bytes.c_str() + at, "%d %d", &first, &pdf.size) != 2 || first != 0) {
    return ::testing::AssertionFailure() << "bad xref subsection";
  }
  // From here `at` is the start of entry 0. Entries have a fixed width of 20 bytes, so entry n is
  // found at at + 20 * n without scanning.
  at = bytes.find("\r\n", at) + 2;
  if (bytes.compare(at, 20, "0000000000 65535 f\r\n") != 0) {
    return ::testing::AssertionFailure() << "no free entry";
  }
  std::vector<std::pair<std::uint64_t, int>> offsets;
  for (int n = 1; n < pdf.size; ++n) {
    const std::string entry = bytes.substr(at + 20 * n, 20);
    // Ten offset digits are followed by exactly these ten bytes. The size test catches a file that
    // ends inside the table, where substr returns a shorter string.
    if (entry.size() != 20 || entry.compare(10, 10, " 00000 n\r\n") != 0) {
      return ::testing::AssertionFailure() << "bad xref entry " << n;
    }
    offsets.emplace_back(std::stoull(entry.substr(0, 10)), n);
  }
  // Finding the trailer right after the last counted entry proves that the subsection's count
  // agrees with the number of entries written.
  if (bytes.compare(at + 20 * pdf.size, 8, "trailer\r") != 0) {
    return ::testing::AssertionFailure() << "xref does not end before the trailer";
  }
  // The table is in number order, but an object's length follows from its neighbour in the file,
  // so the offsets are sorted first. With offsets 10 and 90 and the table at 200, the objects take
  // 80 and 110 bytes. Stray bytes between two objects end up in the earlier one, where an exact
  // text comparison exposes them.
  std::sort(offsets.begin(), offsets.end());
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const std::uint64_t end = i + 1 < offsets.size() ? offsets[i + 1].first : pdf.startxref;
    pdf.objects[offsets[i].second] = bytes.substr(offsets[i].first, end - offsets[i].first);
    pdf.fileOrder.push_back(offsets[i].second);
  }
  return ::testing::AssertionSuccess();
}

// Gives each test its own temporary folder and a fixed time zone, so that creation dates have a
// predictable offset.
class PdfWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // POSIX counts offsets as positive to the west, so JST-9 is nine hours ahead of UTC. The C
    // library picks up the changed variable through tzset.
    setenv("TZ", "JST-9", 1);
    tzset();
    // The path stays empty if the folder could not be created. A fatal failure here keeps the test
    // body from running with paths at the file system root.
    ASSERT_FALSE(m_dir.Path().empty());
  }

  // A 1-bit A4 page at 400 dpi, white with a black box.
  std::string WriteA4Page() {
    const std::string path = m_dir.File("page.bmp");
    // No palette is passed, so index 0 is black and index 1 white. The strict comparisons put the
    // box at columns 301 to 899 and rows 301 to 699.
    pdftest::WriteBmp(path, 3305, 4677, 1, [](int x, int y) {
      return x > 300 && x < 900 && y > 300 && y < 700 ? 0u : 1u;
    });
    return WindowsPath(path);
  }

  TempDir m_dir;
};

TEST_F(PdfWriterTest, OnePageDocumentObjectTexts) {
  CPdfPageModel model;
  model.SetPageSize(3305, 4677, 400);
  ASSERT_EQ(1, model.AddPageImage(WriteA4Page().c_str(), 70));
  ASSERT_EQ(1, model.AddTextRuns({{"東", {100, 200, 140, 250}}}, 200, 250, 250));
  // The compressed image bytes are taken from the model and spliced into the expected text of
  // object 22. The test thus pins how the stream is wrapped, not what the encoder produces.
  const std::string stream(model.GetPageImages()[0].bytes.begin(),
                           model.GetPageImages()[0].bytes.end());

  CPdfDocument document;
  document.SetTitle("abc");
  ASSERT_EQ(1, document.AddPage(model));
  const std::string file = m_dir.File("one.pdf");
  ASSERT_EQ(1, document.Save(WindowsPath(file).c_str()));

  SavedPdf pdf;
  ASSERT_TRUE(ParseSaved(pdftest::ReadBytes(file), pdf));
  ASSERT_EQ(0, pdf.bytes.compare(0, 10, "%PDF-1.4\r\n"));
  // 18 fixed objects, page 19, contents 20, array 21, image 22, figure 23, line 24.
  EXPECT_EQ(25, pdf.size);
  // Objects 18 and 21, the parent tree and the page's array of structure elements, are expected
  // after the rest although their numbers are lower.
  EXPECT_EQ(std::vector<int>({1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                              13, 14, 15, 16, 17, 19, 20, 22, 23, 24, 18, 21}),
            pdf.fileOrder);
  // Starts from the 10 bytes of the version line. As the parser leaves no gap between objects, the
  // sum can equal the table's offset only if the first object follows that line directly.
  std::size_t total = 10;
  for (const auto& [number, text] : pdf.objects) total += text.size();
  EXPECT_EQ(total, pdf.startxref);
  EXPECT_TRUE(
      pdf.bytes.ends_with("trailer\r\n<<\r\n/Size 25\r\n/Root 3 0 R\r\n/Info 1 0 R\r\n>>\r\n"
                          "startxref\r\n" +
                          std::to_string(pdf.startxref) + "\r\n%%EOF\r\n"));

  // Exact texts of objects 2 to 24; object 1 holds the current date and is matched by a pattern
  // further down. In contents 20 the left edge is 100 * 72 / 400 = 18 and the baseline 842 - 45 =
  // 797. The box is 7.2 points wide, and one character at size 11 fills it at 7.2 / 11 = 65.45
  // percent. Text is drawn in invisible mode 3, before the image. The length 164 counts the bytes
  // from after the stream line through the return that follows the last EMC.
  const std::pair<int, std::string> expected[] = {
      {2, "2 0 obj\r\n[ /PDF /Text /ImageB /ImageC ]\r\nendobj\r\n"},
      {3,
       "3 0 obj\r\n<<\r\n/Type /Catalog\r\n/Pages 4 0 R\r\n/StructTreeRoot 16 0 R"
       "\r\n/MarkInfo << /Marked true >>\r\n/OpenAction [ 19 0 R /Fit ]\r\n/DefaultGray [/CalGray"
       "\r\n<<\r\n/WhitePoint [0.9643 1 0.8251 ]\r\n/Gamma 1.9002\r\n>>\r\n]\r\n"
       "/DefaultRGB [/CalRGB\r\n<<\r\n/WhitePoint [0.9643 1 0.8251 ]\r\n/Gamma [1.9002 1.9002 "
       "1.9002 ]"
       "\r\n/Matrix [0.5347 0.2919 0.0252 0.3 0.653 0.1177 0.129 0.055 0.6812 ]"
       "\r\n>>\r\n]\r\n>>\r\nendobj\r\n"},
      {4,
       "4 0 obj\r\n<<\r\n/Type /Pages\r\n/Kids [ 19 0 R ]\r\n/Count 1\r\n>>\r\n"
       "endobj\r\n"},
      {5,
       "5 0 obj\r\n<<\r\n/Type /Font\r\n/Subtype /Type0\r\n/Name /F0\r\n/BaseFont "
       "/#82l#82r#96#BE#92#A9"
       "\r\n/DescendantFonts [ 6 0 R ]\r\n/Encoding /90ms-RKSJ-H\r\n>>\r\nendobj"
       "\r\n"},
      {6,
       "6 0 obj\r\n<<\r\n/Type /Font\r\n/Subtype /CIDFontType2\r\n/BaseFont /#82l#82r#96#BE#92#A9"
       "\r\n/WinCharSet 128 /FontDescriptor 7 0 R\r\n/CIDSystemInfo\r\n<<\r\n/Registry(Adobe)"
       "\r\n/Ordering(Japan1)\r\n/Supplement 2\r\n>>\r\n/DW 1000\r\n/W [\r\n231 389 500"
       "\r\n631 631 500\r\n]\r\n>>\r\nendobj\r\n"},
      {7,
       "7 0 obj\r\n<<\r\n/Type /FontDescriptor\r\n/FontName /#82l#82r#96#BE#92#A9"
       "\r\n/Flags 7\r\n/FontBBox [ -250 -140 600 860 ]\r\n/MissingWidth 500\r\n"
       "/StemV 91\r\n/StemH 91\r\n/ItalicAngle 0\r\n/CapHeight 860\r\n/XHeight 602"
       "\r\n/Ascent 860\r\n/Descent -140\r\n/Leading 0\r\n/MaxWidth 1000\r\n/AvgWidth 500"
       "\r\n/Style\r\n<< /Panose <010502020609000000000000> >>\r\n>>\r\nendobj\r\n"},
      {8,
       "8 0 obj\r\n<<\r\n/Type /Font\r\n/Subtype /Type0\r\n/Name /F4\r\n/BaseFont "
       "/@#82l#82r#96#BE#92#A9"
       "\r\n/DescendantFonts [ 9 0 R ]\r\n/Encoding /90ms-RKSJ-V\r\n>>\r\nendobj"
       "\r\n"},
      {9,
       "9 0 obj\r\n<<\r\n/Type /Font\r\n/Subtype /CIDFontType2\r\n/BaseFont /@#82l#82r#96#BE#92#A9"
       "\r\n/WinCharSet 128 /FontDescriptor 10 0 R\r\n/CIDSystemInfo\r\n<<\r\n/Registry(Adobe)"
       "\r\n/Ordering(Japan1)\r\n/Supplement 2\r\n>>\r\n/DW 1000\r\n/W [\r\n231 389 500"
       "\r\n631 631 500\r\n]\r\n>>\r\nendobj\r\n"},
      {10,
       "10 0 obj\r\n<<\r\n/Type /FontDescriptor\r\n/FontName /@#82l#82r#96#BE#92#A9"
       "\r\n/Flags 7\r\n/FontBBox [ -250 -136 600 864 ]\r\n/MissingWidth 500\r\n"
       "/StemV 91\r\n/StemH 91\r\n/ItalicAngle 0\r\n/CapHeight 864\r\n/XHeight 604"
       "\r\n/Ascent 864\r\n/Descent -136\r\n/Leading 0\r\n/MaxWidth 1000\r\n/AvgWidth 500"
       "\r\n/Style\r\n<< /Panose <010502020609000000000000> >>\r\n>>\r\nendobj\r\n"},
      {11,
       "11 0 obj\r\n<<\r\n/Type /Font\r\n/Subtype /Type0\r\n/Name /F1\r\n/BaseFont "
       "/#82l#82r#83S#83V#83b#83N"
       "\r\n/DescendantFonts [ 12 0 R ]\r\n/Encoding /90ms-RKSJ-H\r\n>>\r\nendobj"
       "\r\n"},
      {12,
       "12 0 obj\r\n<<\r\n/Type /Font\r\n/Subtype /CIDFontType2\r\n/BaseFont "
       "/#82l#82r#83S#83V#83b#83N"
       "\r\n/WinCharSet 128 /FontDescriptor 13 0 R\r\n/CIDSystemInfo\r\n<<\r\n/Registry(Adobe)"
       "\r\n/Ordering(Japan1)\r\n/Supplement 2\r\n>>\r\n/DW 1000\r\n/W [\r\n231 389 500"
       "\r\n631 631 500\r\n]\r\n>>\r\nendobj\r\n"},
      {13,
       "13 0 obj\r\n<<\r\n/Type /FontDescriptor\r\n/FontName /#82l#82r#83S#83V#83b#83N"
       "\r\n/Flags 5\r\n/FontBBox [ -250 -140 600 860 ]\r\n/MissingWidth 500\r\n"
       "/StemV 91\r\n/StemH 91\r\n/ItalicAngle 0\r\n/CapHeight 860\r\n/XHeight 602"
       "\r\n/Ascent 860\r\n/Descent -140\r\n/Leading 0\r\n/MaxWidth 1000\r\n/AvgWidth 500"
       "\r\n/Style\r\n<< /Panose <0805020B0609000000000000> >>\r\n>>\r\nendobj\r\n"},
      {14,
       "14 0 obj\r\n<<\r\n/Type /Font\r\n/Subtype /TrueType\r\n/Name /F2\r\n/BaseFont "
       "/TimesNewRoman"
       "\r\n/Encoding /WinAnsiEncoding\r\n>>\r\nendobj\r\n"},
      {15,
       "15 0 obj\r\n<<\r\n/Type /Font\r\n/Subtype /TrueType\r\n/Name /F3\r\n/BaseFont /Arial"
       "\r\n/Encoding /WinAnsiEncoding\r\n>>\r\nendobj\r\n"},
      {16,
       "16 0 obj\r\n<<\r\n/Type /StructTreeRoot\r\n/ParentTree 18 0 R\r\n/K [ 17 0 R ]"
       "\r\n>>\r\nendobj\r\n"},
      {17,
       "17 0 obj\r\n<<\r\n/Type /StructElem\r\n/S /Document\r\n/P 16 0 R\r\n/K [ 23 0 R 24 0 R ]"
       "\r\n>>\r\nendobj\r\n"},
      {18, "18 0 obj\r\n<<\r\n/Nums [ 0 21 0 R ]\r\n>>\r\nendobj\r\n"},
      {21, "21 0 obj\r\n[ 23 0 R 24 0 R ]\r\nendobj\r\n"},
      {19,
       "19 0 obj\r\n<<\r\n/Type /Page\r\n/Parent 4 0 R\r\n/Resources <<\r\n/Font <<\r\n"
       "/F0 5 0 R\r\n/F4 8 0 R\r\n/F1 11 0 R\r\n/F2 14 0 R\r\n/F3 15 0 R\r\n>>\r\n"
       "/XObject <<\r\n/im0 22 0 R\r\n>>\r\n/ProcSet 2 0 R\r\n>>\r\n/Contents [ 20 0 R ]\r\n"
       "/MediaBox [ 0 0 595 842 ]\r\n/StructParents 0\r\n>>\r\nendobj\r\n"},
      {20,
       "20 0 obj\r\n<<\r\n/Length 164\r\n>>\rstream\r\n"
       "/P << /MCID 1 >>\rBDC\rBT\r0 0 0 rg \r0 Tc 0 Tw 100 Tz 3 Tr\r/F0 11 Tf\r"
       "18 797 TD\r65.45 Tz\r<938C> Tj\r\rET\rEMC\r"
       "/Figure << /MCID 0 >>\rBDC\rq\r595 0 0 842 0 0 cm\r/im0 Do\rQ\rEMC\r"
       "endstream\r\nendobj\r\n"},
      {22,
       "22 0 obj\r\n<<\r\n/Type /XObject\r\n/Subtype /Image\r\n/Name /im0\r\n/Width 3305\r\n"
       "/Height 4677\r\n/BitsPerComponent 1\r\n/ColorSpace /DeviceGray\r\n/Length " +
           std::to_string(stream.size()) +
           "\r\n/Filter /CCITTFaxDecode\r\n/DecodeParms\r\n<<\r\n/K -1\r\n/EndOfLine false\r\n"
           "/EncodeByteAlign false\r\n/Columns 3305\r\n/Rows 4677\r\n/EndOfBlock false\r\n"
           "/BlackIs1 true\r\n/DamagedRowsBeforeError -1\r\n>>\r\n>>\r\nstream\r\n" +
           stream + "\rendstream\r\nendobj\r\n"},
      {23,
       "23 0 obj\r\n<<\r\n/Type /StructElem\r\n/S /Figure\r\n/P 17 0 R\r\n/K [ 0 ]\r\n"
       "/Pg 19 0 R\r\n/T <FEFF56F3>\r\n/Alt <FEFF56F3>\r\n/Lang <>\r\n>>\r\nendobj\r\n"},
      {24,
       "24 0 obj\r\n<<\r\n/Type /StructElem\r\n/S /P\r\n/P 17 0 R\r\n/K [ 1 ]\r\n"
       "/Pg 19 0 R\r\n/T <FEFF6BB5843D>\r\n/Alt <>\r\n/Lang <FEFF004A0041>\r\n>>\r\nendobj\r\n"},
  };
  for (const auto& [number, text] : expected) {
    SCOPED_TRACE(number);
    // The map's index operator yields an empty string for an absent number, so a lost object shows
    // up as a mismatch under its traced number.
    EXPECT_EQ(text, pdf.objects[number]);
  }

  // Info: text strings in UTF-16BE after the byte order mark, unset values
  // the mark alone; the date carries JST.
  const std::regex info(
      "1 0 obj\r\n<<\n/Creator <FEFF>\r\n/CreationDate \\(D:20[0-9]{12}\\+09'00'\\)\r\n"
      "/Producer <FEFF>\r\n/Title <FEFF006100620063>\r\n"
      "/Subject <FEFF>\r\n/Author <FEFF>\r\n"
      "/Keywords <FEFF>\r\n>>\nendobj\r\n");
  // regex_match must cover the whole object, so extra or reordered keys fail as well.
  EXPECT_TRUE(std::regex_match(pdf.objects[1], info)) << pdf.objects[1];
}

TEST_F(PdfWriterTest, DocumentWithoutPagesMakesNoFile) {
  CPdfDocument document;
  const std::string file = m_dir.File("none.pdf");
  // An empty document is reported by the return value 0, not by an exception, and nothing is
  // created on disk.
  EXPECT_EQ(0, document.Save(WindowsPath(file).c_str()));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(PdfWriterTest, TwoPagesNumberImagesAcrossTheDocument) {
  const std::string bmp = m_dir.File("small.bmp");
  pdftest::WriteBmp(bmp, 100, 100, 1, [](int x, int) { return x < 50 ? 0u : 1u; });
  CPdfDocument document;
  for (int page = 0; page < 2; ++page) {
    CPdfPageModel model;
    model.SetPageSize(100, 100, 400);
    ASSERT_EQ(1, model.AddPageImage(WindowsPath(bmp).c_str(), 70));
    model.AddTextRuns({{"あ", {10, 10, 30, 30}}}, 10, 30, 30);
    // AddPage returns the number of pages so far.
    EXPECT_EQ(page + 1, document.AddPage(model));
  }
  const std::string file = m_dir.File("two.pdf");
  ASSERT_EQ(1, document.Save(WindowsPath(file).c_str()));
  SavedPdf pdf;
  ASSERT_TRUE(ParseSaved(pdftest::ReadBytes(file), pdf));
  // Page 2: page 25, contents 26, array 27, image 28, elements 29 and 30.
  EXPECT_EQ(31, pdf.size);
  EXPECT_NE(std::string::npos, pdf.objects[4].find("/Kids [ 19 0 R 25 0 R ]\r\n/Count 2"));
  EXPECT_NE(std::string::npos, pdf.objects[3].find("/OpenAction [ 19 0 R /Fit ]"));
  // The keys 0 and 1 must equal the pages' StructParents values, since a reader uses them to get
  // from a page's marked content to its array of structure elements.
  EXPECT_NE(std::string::npos, pdf.objects[18].find("/Nums [ 0 21 0 R 1 27 0 R ]"));
  EXPECT_NE(std::string::npos, pdf.objects[25].find("/im1 28 0 R\r\n"));
  EXPECT_NE(std::string::npos, pdf.objects[25].find("/StructParents 1\r\n"));
  EXPECT_NE(std::string::npos, pdf.objects[28].find("/Name /im1\r\n"));
  EXPECT_NE(std::string::npos, pdf.objects[27].find("[ 29 0 R 30 0 R ]"));
  // Both pages start their MCIDs at 0: the figure, then the line.
  for (int contents : {20, 26}) {
    EXPECT_NE(std::string::npos, pdf.objects[contents].find("/Figure << /MCID 0 >>"));
    EXPECT_NE(std::string::npos, pdf.objects[contents].find("/P << /MCID 1 >>"));
  }
  // A 100-pixel page at 400 dpi is raised to 72 points; its image keeps 18.
  EXPECT_NE(std::string::npos, pdf.objects[19].find("/MediaBox [ 0 0 72 72 ]"));
  // 100 pixels * 72 / 400 = 18 points. Raising the page to its minimum must not stretch the scan.
  EXPECT_NE(std::string::npos, pdf.objects[20].find("18 0 0 18 0 0 cm"));
}

TEST_F(PdfWriterTest, PageWithoutImage) {
  CPdfPageModel model;
  // Both rejected inputs, an absent file and one with just the bitmap signature, must leave the
  // model without an image, which the checks on the saved objects confirm.
  EXPECT_EQ(0, model.AddPageImage(WindowsPath(m_dir.File("missing.bmp")).c_str(), 70));
  pdftest::WriteBytes(m_dir.File("text.bmp"), "BM not really a bitmap");
  EXPECT_EQ(0, model.AddPageImage(WindowsPath(m_dir.File("text.bmp")).c_str(), 70));
  model.AddTextRuns({{"東", {100, 200, 140, 250}}}, 200, 250, 250);
  CPdfDocument document;
  document.AddPage(model);
  const std::string file = m_dir.File("text-only.pdf");
  ASSERT_EQ(1, document.Save(WindowsPath(file).c_str()));
  SavedPdf pdf;
  ASSERT_TRUE(ParseSaved(pdftest::ReadBytes(file), pdf));
  // With no image on the page the procedure set names neither image kind.
  EXPECT_EQ("2 0 obj\r\n[ /PDF /Text ]\r\nendobj\r\n", pdf.objects[2]);
  EXPECT_NE(std::string::npos, pdf.objects[19].find("/XObject <<\r\n>>"));
  EXPECT_EQ(std::string::npos, pdf.objects[20].find("/Figure"));
  // Marked content is numbered by what the page holds, so without a figure the text line moves up
  // to 0.
  EXPECT_NE(std::string::npos, pdf.objects[20].find("/P << /MCID 0 >>"));
}

TEST_F(PdfWriterTest, SaveFailureIsAFileException) {
  CPdfDocument document;
  CPdfPageModel model;
  // A page is needed to get as far as opening the file: without one, Save returns 0 and does not
  // throw.
  document.AddPage(model);
  const std::string path = WindowsPath(m_dir.File("no-such-folder/x.pdf"));
  try {
    document.Save(path.c_str());
    // Reached only if Save returns normally, which would otherwise let the test pass unnoticed.
    FAIL() << "no exception";
  } catch (const CPdfFileException& e) {
    EXPECT_EQ(CPdfFileException::Create, e.GetCause());
    EXPECT_EQ(3u, e.GetLastError());  // path not found
  }
}

TEST(PdfTextTest, Utf16HexAndStructTexts) {
  EXPECT_EQ("", ToUtf16HexString(""));
  // The helper returns bare hex digits. The byte order mark FEFF seen in the saved strings is not
  // part of its result.
  EXPECT_EQ("006100620063", ToUtf16HexString("abc"));
  EXPECT_EQ("65E5672C8A9E", ToUtf16HexString("日本語"));
  EXPECT_EQ("FF5E", ToUtf16HexString("～"));  // CP932 0x8160, not the wave dash
  // 0x82 is the first half of a CP932 double-byte character. With no second half it becomes the
  // replacement character FFFD.
  EXPECT_EQ("0061FFFD", ToUtf16HexString("a\x82"));
}

TEST(PdfTextTest, CreationDateOffsets) {
  struct Zone {
    const char* tz;
    const char* suffix;
  } zones[] = {
      {"JST-9", "+09'00'"}, {"UTC0", "+00'00'"}, {"EST5", "-05'00'"}, {"IST-5:30", "+05'30'"}};
  // None of these zones has a daylight saving rule, so the expected suffix holds on any day. EST5
  // lies west of UTC and gives a minus sign; IST-5:30 covers an offset that is not a whole hour.
  for (const auto& zone : zones) {
    setenv("TZ", zone.tz, 1);
    tzset();
    const std::string date = MakePdfDate();
    // Fourteen digits for date and time, then the offset. The prefix D: and the parentheses seen
    // in the information object are not part of this string.
    EXPECT_TRUE(std::regex_match(date, std::regex("20[0-9]{12}[+-][0-9]{2}'[0-9]{2}'"))) << date;
    EXPECT_TRUE(date.ends_with(zone.suffix)) << zone.tz << " " << date;
  }
  // Puts back the zone that the fixture uses, because the variable outlives this test.
  setenv("TZ", "JST-9", 1);
  tzset();
}

TEST(PdfPageModelTest, PointsAndTextLines) {
  CPdfPageModel model;
  EXPECT_EQ(595, model.GetWidthPoints());  // A4 at 400 dpi by default
  EXPECT_EQ(842, model.GetHeightPoints());

  // Two runs on one baseline: the first move puts the line at the first
  // run's left edge and its baseline, the next moves along the line only.
  // Each run is scaled to end at the right of its box: 東京 fills 72 points
  // of 2 x 9 natural ones, 都 ends 14.4 points after its rounded start.
  const std::vector<PdfTextRun> runs = {{"東京", {100, 200, 500, 240}},
                                        {"都", {600, 200, 680, 240}}};
  ASSERT_EQ(1, model.AddTextRuns(runs, 200, 240, 236));
  const PdfTextLine& line = model.GetTextLines()[0];
  // The line is 40 pixels high, which alone would be 7.2 points. The expected size fits five
  // quarters of the height, as does the one-page test: 50 pixels become 62.5, or 11.25 points, cut
  // to 11.
  EXPECT_EQ(9, line.fontSize);  // 50 pixels = 9 points
  // 100 pixels are 18 points and 600 are 108, so the second move is the difference, 90. A closing
  // zero entry follows the runs in each of these lists.
  EXPECT_EQ(std::vector<std::int32_t>({18, 90, 0}), line.moveX);
  // Baseline 236 is 42.48 points from the top, rounded to 42. Less the page height this is
  // negative, the opposite sign of the upward TD operand in the saved contents.
  EXPECT_EQ(std::vector<std::int32_t>({42 - 842, 0, 0}), line.moveY);
  EXPECT_EQ(std::vector<std::int32_t>({4, 2, 0}), line.byteCounts);
  // Scales are in hundredths of a percent: 72 / 18 is 400 percent, or 40000, and 14.4 / 9 is 160
  // percent, or 16000.
  EXPECT_EQ(std::vector<std::int32_t>({40000, 16000, 0}), line.scales);
  // Three double-byte characters and one terminating byte.
  EXPECT_EQ(7u, line.text.size());
  EXPECT_EQ(3, line.renderMode);

  // A line without a whole character is not added; a run without one is left out.
  EXPECT_EQ(1, model.AddTextRuns({{"x", {0, 0, 10, 10}}}, 0, 10, 10));
  EXPECT_EQ(1, model.AddTextRuns({}, 0, 10, 10));
  ASSERT_EQ(2, model.AddTextRuns({{"x", {0, 0, 10, 10}}, {"字", {20, 0, 60, 10}}}, 0, 10, 10));
  // The line starts at the run that was kept: 20 pixels are 3.6 points, rounded to 4.
  EXPECT_EQ(4, model.GetTextLines()[1].moveX[0]);

  // No resolution: the fallback keeps every conversion defined.
  model.SetPageSize(3305, 4677, 0);
  EXPECT_EQ(PDF_FALLBACK_RESOLUTION, model.GetResolution());
  EXPECT_EQ(595, model.GetWidthPoints());
  // Characters outside the page keep the formula's values.
  ASSERT_EQ(3, model.AddTextRuns({{"東", {-400, 5000, -360, 5050}}}, 5000, 5050, 5050));
  // -400 pixels are exactly -72 points. The expected -71 fits adding one half and then cutting
  // toward zero, which rounds negative values differently from positive ones.
  EXPECT_EQ(-71, model.GetTextLines()[2].moveX[0]);
  // The baseline lies below the page's bottom edge, so the value turns positive.
  EXPECT_EQ(909 - 842, model.GetTextLines()[2].moveY[0]);
}

TEST_F(PdfWriterTest, MediaBoxLimits) {
  struct Case {
    int width, height, resolution;
    const char* mediaBox;
  } cases[] = {
      {3305, 4677, 400, "/MediaBox [ 0 0 595 842 ]"},
      {100, 100, 400, "/MediaBox [ 0 0 72 72 ]"},
      {20000, 20000, 100, "/MediaBox [ 0 0 3240 3240 ]"},
      {1654, 20000, 200, "/MediaBox [ 0 0 595 3240 ]"},
  };
  // Each side is limited by itself to 72 to 3240 points: 20000 pixels at 200 dpi would be 7200 and
  // become 3240, while the width of 1654 pixels stays at 595. A new document per case keeps the
  // page at object 19.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mediaBox);
    CPdfPageModel model;
    model.SetPageSize(c.width, c.height, c.resolution);
    CPdfDocument document;
    document.AddPage(model);
    const std::string file = m_dir.File("box.pdf");
    ASSERT_EQ(1, document.Save(WindowsPath(file).c_str()));
    SavedPdf pdf;
    ASSERT_TRUE(ParseSaved(pdftest::ReadBytes(file), pdf));
    EXPECT_NE(std::string::npos, pdf.objects[19].find(c.mediaBox)) << pdf.objects[19];
  }

  // The image keeps its own size in points beyond the page's limit.
  const std::string bmp = m_dir.File("wide.bmp");
  pdftest::WriteBmp(bmp, 20000, 8, 1, [](int, int) { return 1u; });
  CPdfPageModel model;
  model.SetPageSize(20000, 8, 100);
  ASSERT_EQ(1, model.AddPageImage(WindowsPath(bmp).c_str(), 70));
  // 20000 * 72 / 100 = 14400, well over the 3240 allowed for a page side. The height of 8 pixels
  // is 5.76 points, rounded to 6.
  EXPECT_EQ(14400, model.GetPageImages()[0].width);
  EXPECT_EQ(6, model.GetPageImages()[0].height);
}

// A little-endian TIFF header and one directory holding the given entries.
std::string Tiff(const char* order, const std::vector<std::array<std::uint32_t, 4>>& entries,
                 const std::string& tail = {}) {
  // Only the two-byte order mark varies. The numbers after it are little-endian even for MM, which
  // is enough for a case that must be refused on the mark.
  std::string s = order;
  pdftest::Put16(s, 42);
  // The directory follows the 8-byte header at once; its 2-byte entry count then puts the first
  // entry at 10.
  pdftest::Put32(s, 8);
  pdftest::Put16(s, static_cast<unsigned>(entries.size()));
  for (const auto& e : entries) {
    // An entry is tag, type, count, and the value or the offset of a table, 12 bytes in all.
    pdftest::Put16(s, e[0]);
    pdftest::Put16(s, e[1]);
    pdftest::Put32(s, e[2]);
    pdftest::Put32(s, e[3]);
  }
  return s + tail;
}

TEST_F(PdfWriterTest, FindTiffStrip) {
  // Entries start at 10; a table placed after n entries starts at 10 + 12n.
  std::string table;
  // Tables for the three-strip case. Two entries end at 10 + 24 = 34, where the offsets go; these
  // take 12 bytes, so the counts start at 46. The strips adjoin (500 + 400 = 900), and the
  // expected result is the first offset with the summed length, 400 + 400 + 123 = 923.
  for (std::uint32_t v : {500u, 900u, 1300u}) pdftest::Put32(table, v);
  std::string counts;
  for (std::uint32_t v : {400u, 400u, 123u}) pdftest::Put32(counts, v);
  struct Case {
    const char* what;
    std::string bytes;
    int result;
    DWORD offset, count;
  } cases[] = {
      {"one strip", Tiff("II", {{256, 3, 1, 64}, {273, 4, 1, 300}, {279, 4, 1, 1234}}), 1, 300,
       1234},
      {"three strips", Tiff("II", {{273, 4, 3, 34}, {279, 4, 3, 46}}, table + counts), 1, 500, 923},
      {"no strip tags", Tiff("II", {{256, 3, 1, 64}}), 1, 0, 0},
      {"big-endian", Tiff("MM", {{273, 4, 1, 300}}), 0, 0, 0},
      {"truncated directory", Tiff("II", {{273, 4, 1, 300}, {279, 4, 1, 5}}).substr(0, 25), 0, 0,
       0},
      {"count table past the end", Tiff("II", {{273, 4, 1, 300}, {279, 4, 2, 4000}}), 0, 0, 0},
      {"not a TIFF", "GIF89a", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pdftest::WriteBytes(m_dir.File("t.tif"), c.bytes);
    // Nonzero starting values show that both outputs are written even when the call fails.
    DWORD offset = 77;
    DWORD count = 77;
    EXPECT_EQ(c.result, FindTiffStrip(WindowsPath(m_dir.File("t.tif")).c_str(), offset, count));
    EXPECT_EQ(c.offset, offset);
    EXPECT_EQ(c.count, count);
  }
  DWORD offset = 77;
  DWORD count = 77;
  // A file that cannot be opened gives the same result as an unusable one, with no exception.
  EXPECT_EQ(0, FindTiffStrip(WindowsPath(m_dir.File("missing.tif")).c_str(), offset, count));
  EXPECT_EQ(0u, offset + count);
}

}  // namespace
