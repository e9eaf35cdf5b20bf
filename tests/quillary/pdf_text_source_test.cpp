// The recognising text source of the PDF conversion: the recognised boxes
// turned into the text layer's walk, and a converted page that had no
// stored text becomes searchable.
#include "quillary/pdf_text_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "output/ocr_session.h"
#include "platform/imaging/format.h"
#include "platform/imaging/io.h"
#include "platform/text/cp932.h"
#include "tests/output/pdf_test_util.h"
#include "tests/platform/ocr/ocr_test_pages.h"
#include "tests/store/open_desktop_testing.h"
#include "tests/support/test_tools.h"

namespace {

namespace ocr = platform::ocr;

// Adds nothing of its own to the base fixture: both tests take the database, the desktop folder
// and AddItem from it and create their working folders themselves.
class OcrTextLayerTest : public opentest::OpenDesktopTest {};

TEST_F(OcrTextLayerTest, PageWithoutStoredTextBecomesSearchable) {
  QUILLARY_SKIP_WITHOUT_TOOL("pdftotext", "poppler-utils");
  if (!ocr::ThreadOcrEngine().IsLanguageAvailable(ocr::kOcrEnglish))
    GTEST_SKIP() << "no English recognition data";
  for (const char* name : {"docs", "work", "out"})
    std::filesystem::create_directories(m_desktop.folder.Posix(name));
  const platform::imaging::CImage page = ocr_testing::HorizontalPage({"INVOICE 2024"}, 900);
  // The file name has to match the item added below: title "scan" with extension "bmp" is
  // docs/scan.bmp, and the PDF is then read from out/scan.pdf.
  ASSERT_EQ(platform::imaging::SaveFile(m_desktop.folder.Posix("docs/scan.bmp"), page,
                                        platform::imaging::kFormatBmp, 8, 0, 0),
            0);
  const LONG item = AddItem(1, "scan", "bmp", 5);

  // Declared before the converter, which is handed only a pointer to it, so it is destroyed after
  // the converter.
  COcrPageTextSource source;
  CPdfConverter converter(m_db, false);
  converter.SetOptions({true, false, 1.0, 90});
  converter.SetTextSource(&source);
  ASSERT_EQ(converter.Run({item}, m_desktop.folder.Win("docs"), m_desktop.folder.Win("work"),
                          m_desktop.folder.Win("out") + "\\"),
            CPdfConverter::Done);
  std::string text;
  // The closing "-" sends the extracted text to standard output, where RunTool collects it; UTF-8
  // is asked for because the string searched for is converted to UTF-8 as well.
  ASSERT_EQ(pdftest::RunTool("pdftotext -enc UTF-8 " +
                                 pdftest::Quote(m_desktop.folder.Posix("out/scan.pdf")) + " -",
                             text),
            0);
  // Latin letters are laid in their full-width forms.
  EXPECT_NE(text.find(platform::text::ToUtf8Lossy("ＩＮＶＯＩＣＥ")), std::string::npos) << text;
}

// A stack of three pages of Japanese lines in several sizes: the PDF read
// back in reading order holds the text as well as recognition stores it for
// the page, and its information strings read as they were set.
TEST_F(OcrTextLayerTest, JapanesePagesReadBackInOrder) {
  QUILLARY_SKIP_WITHOUT_TOOL("pdftotext", "poppler-utils");
  if (!ocr::ThreadOcrEngine().IsLanguageAvailable(ocr::kOcrJapanese))
    GTEST_SKIP() << "no Japanese recognition data";
  for (const char* name : {"docs", "work", "out"})
    std::filesystem::create_directories(m_desktop.folder.Posix(name));
  const std::vector<ocr_testing::SizedLine> lines = {
      {"契約書", 110, true},
      {"株式会社山田商事　御中", 60},
      {"本契約は、甲と乙の間で締結するものとする。", 50},
      {"請求書の金額を確認のうえ、期日までにお支払いください。", 50},
      {"合計金額　１２３，４５６円（税込）", 50},
  };
  // One reference string serves both the direct recognition and the text read back from the PDF,
  // so the two error rates can be compared.
  std::string expected;
  for (const auto& line : lines) expected += line.text;
  const platform::imaging::CImage page = ocr_testing::SizedPage(lines, 2480, 1300);
  std::string stored;
  // Recognition may misread characters, so the same image is recognised directly first and its
  // error rate becomes the limit. If 2 of 100 characters are wrong here, the PDF text may reach a
  // rate of 0.02 but not 0.03.
  ASSERT_TRUE(RecognizeImage(page, OcrParams{}, 300, stored));
  const double storedRate = ocr_testing::CharacterErrorRate(expected, stored);
  const LONG stack = AddItem(1, "契約", "", 1, 0, 1);
  for (int i = 1; i <= 3; ++i) {
    const std::string title = "p" + std::to_string(i);
    ASSERT_EQ(platform::imaging::SaveFile(m_desktop.folder.Posix("docs/" + title + ".png"), page,
                                          platform::imaging::kFormatPng, 8, 0, 0),
              0);
    // Each page names the stack and its position from 1 to 3; only the stack's number is given to
    // Run, which has to find the pages through it.
    AddItem(1, title, "png", 5, stack, i);
  }
  // Has to happen before Run, since the Creator line checked at the end expects this value.
  Exec("UPDATE ItemMST SET Creator = 'root' WHERE ItemNo = " + std::to_string(stack));
  COcrPageTextSource source;
  CPdfConverter converter(m_db, false);
  converter.SetOptions({true, false, 1.0, 70});
  converter.SetTextSource(&source);
  ASSERT_EQ(converter.Run({stack}, m_desktop.folder.Win("docs"), m_desktop.folder.Win("work"),
                          m_desktop.folder.Win("out") + "\\"),
            CPdfConverter::Done);
  // The three pages end in a single PDF named after the stack, not after p1 to p3.
  const std::string pdf = m_desktop.folder.Posix(platform::text::ToUtf8Lossy("out/契約.pdf"));
  // Read in reading order, and with the page's layout kept.
  for (const char* mode : {"", "-layout "}) {
    // The -f and -l options limit each run to one page, so a page lacking its text fails under its
    // own trace, six runs in all.
    for (int i = 1; i <= 3; ++i) {
      SCOPED_TRACE(std::string(mode) + std::to_string(i));
      std::string text;
      ASSERT_EQ(
          pdftest::RunTool(std::string("pdftotext -enc UTF-8 ") + mode + "-f " + std::to_string(i) +
                               " -l " + std::to_string(i) + " " + pdftest::Quote(pdf) + " -",
                           text),
          0);
      // Brought back to code page 932, the encoding of the expected text, so that characters are
      // compared like with like.
      const std::string read = platform::text::ToCp932Lossy(text);
      EXPECT_LE(ocr_testing::CharacterErrorRate(expected, read), storedRate + 1e-9)
          << platform::text::ToUtf8Lossy(stored) << "\n---\n"
          << text;
    }
  }
  std::string info;
  ASSERT_EQ(pdftest::RunTool("pdfinfo " + pdftest::Quote(pdf), info), 0);
  // The padding is how pdfinfo aligns its values, and the line break makes the match cover the end
  // of the value, so a longer title would not pass.
  EXPECT_NE(info.find(platform::text::ToUtf8Lossy("Title:           契約\n")), std::string::npos)
      << info;
  EXPECT_NE(info.find("Creator:         root\n"), std::string::npos) << info;
}

}  // namespace
