// Printing an office document through the office suite to a queue of a
// private print server, wholly or only its first sheet.
#include "output/office_print.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/output/pdf_test_util.h"
#include "tests/platform/print/cups_testing.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_tools.h"

namespace {

int Pages(const std::string& posix) {
  std::string info;
  pdftest::RunTool("pdfinfo " + pdftest::Quote(posix), info);
  const std::size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

TEST(OfficePrintTest, TheWholeDocumentOrItsFirstSheetIsPrinted) {
  QUILLARY_SKIP_WITHOUT_TOOL("cupsd", "cups-daemon");
  QUILLARY_SKIP_WITHOUT_TOOL("pdfinfo", "poppler-utils");
  QUILLARY_SKIP_WITHOUT_TOOL("soffice", "libreoffice-writer-nogui");
  printtest::CPrivateCups cups({{"office"}});
  ASSERT_EQ(cups.Failure(), "");
  quillary::testing::CTempFolder folder{"qofficeprint"};
  // Three pages of text (a form feed starts a page), in a name with blanks.
  std::ofstream(folder.Posix("three pages.txt")) << "one\n\ftwo\n\fthree\n";
  const std::string document = folder.Win("three pages.txt");

  EXPECT_GT(PrintOfficeDocument(document, "office", false), 0);
  ASSERT_TRUE(cups.WaitForOutput("office", 1));
  EXPECT_GT(PrintOfficeDocument(document, "office", true), 0);
  ASSERT_TRUE(cups.WaitForOutput("office", 2));
  const auto files = cups.DeviceFiles("office");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(Pages(files[0]), 3);
  EXPECT_EQ(Pages(files[1]), 1);

  // A document that is not there prints nothing.
  EXPECT_EQ(0, PrintOfficeDocument(folder.Win("missing.txt"), "office", false));
}

}  // namespace
