// The recognising text source of the PDF conversion: the recognised boxes
// turned into the text layer's walk, and a converted page that had no
// stored text becomes searchable.
#include "quillary/pdf_text_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/imaging/format.h"
#include "platform/imaging/io.h"
#include "platform/text/cp932.h"
#include "tests/output/pdf_test_util.h"
#include "tests/platform/ocr/ocr_test_pages.h"
#include "tests/store/open_desktop_testing.h"
#include "tests/support/test_tools.h"

namespace {

namespace ocr = platform::ocr;

ocr::OcrCharBox Box(const std::string& text, int left, int top) {
  return {text, {left, top, left + 20, top + 30}};
}

TEST(OcrBoxWalk, OneBoxPerCharacterAndLineEndsBetweenRows) {
  struct Case {
    const char* name;
    std::vector<ocr::OcrCharBox> boxes;
    std::string text;
    std::vector<LONG> lefts;
  };
  const std::vector<Case> cases = {
      {"one row", {Box("請", 0, 0), Box("求", 20, 0), Box("A", 40, 0)}, "請求A", {0, 20, 40}},
      {"second row below",
       {Box("甲", 0, 0), Box("乙", 20, 0), Box("丙", 0, 40)},
       "甲乙\r\n丙",
       {0, 20, 0}},
      // A character without a CP932 form has no place in the text layer.
      {"no CP932 form", {Box("表", 0, 0), Box("", 20, 0), Box("示", 40, 0)}, "表示", {0, 40}},
      // A box read as two characters gives both its rectangle.
      {"two in one box", {Box("ab", 0, 0), Box("c", 20, 0)}, "abc", {0, 0, 20}},
      // 0x5C as the second byte of 表 stays inside its character.
      {"trail byte 0x5C", {Box("表表", 0, 0), Box("x", 20, 0)}, "表表x", {0, 0, 20}},
      {"blank box", {Box("x", 0, 0), Box(" ", 20, 0), Box("y", 40, 0)}, "xy", {0, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ocr::OcrResult result;
    result.boxes = c.boxes;
    PageCharBoxes out;
    CharBoxesOfResult(result, out);
    EXPECT_EQ(out.text, c.text);
    std::vector<LONG> lefts;
    for (const RECT& r : out.boxes) lefts.push_back(r.left);
    EXPECT_EQ(lefts, c.lefts);
  }
}

class OcrTextLayerTest : public opentest::OpenDesktopTest {};

TEST_F(OcrTextLayerTest, PageWithoutStoredTextBecomesSearchable) {
  QUILLARY_SKIP_WITHOUT_TOOL("pdftotext", "poppler-utils");
  if (!ocr::ThreadOcrEngine().IsLanguageAvailable(ocr::kOcrEnglish))
    GTEST_SKIP() << "no English recognition data";
  for (const char* name : {"docs", "work", "out"})
    std::filesystem::create_directories(m_desktop.folder.Posix(name));
  const platform::imaging::CImage page = ocr_testing::HorizontalPage({"INVOICE 2024"}, 900);
  ASSERT_EQ(platform::imaging::SaveFile(m_desktop.folder.Posix("docs/scan.bmp"), page,
                                        platform::imaging::kFormatBmp, 8, 0, 0),
            0);
  const LONG item = AddItem(1, "scan", "bmp", 5);

  COcrPageTextSource source;
  CPdfConverter converter(m_db, false);
  converter.SetOptions({true, false, 1.0, 90});
  converter.SetTextSource(&source);
  ASSERT_EQ(converter.Run({item}, m_desktop.folder.Win("docs"), m_desktop.folder.Win("work"),
                          m_desktop.folder.Win("out") + "\\"),
            CPdfConverter::Done);
  std::string text;
  ASSERT_EQ(pdftest::RunTool("pdftotext -enc UTF-8 " +
                                 pdftest::Quote(m_desktop.folder.Posix("out/scan.pdf")) + " -",
                             text),
            0);
  // Latin letters are laid in their full-width forms.
  EXPECT_NE(text.find(platform::text::ToUtf8Lossy("ＩＮＶＯＩＣＥ")), std::string::npos) << text;
}

}  // namespace
