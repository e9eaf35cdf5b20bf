// Automatic OCR at import: a scanned page imported with automatic OCR on
// gets its text row, and the keyword search finds a word of it.
#include <gtest/gtest.h>

#include "docfiles/doc_import.h"
#include "docfiles/import_settings.h"
#include "output/keyword_search.h"
#include "output/ocr_session.h"
#include "platform/imaging/io.h"
#include "store/desktop_db.h"
#include "tests/platform/ocr/ocr_test_pages.h"
#include "tests/store/filing_store_testing.h"

namespace fstest {
namespace {

class OcrImportTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    InstallDocumentImport(Store());
    TheImportSettings() = ImportSettings{};
    TheImportSettings().ImportAutoOcr = 1;
    TheImportSettings().ImportAutoRotate = 0;
    m_session.m_language = 2;
    m_session.m_stringType = 0;
    MakeDir(Px("tmp"));
    m_session.Hooks().tmpFolder = [this] { return Win("tmp"); };
    ImportServices& services = TheImportServices();
    services.ocrImageFile = [this](const std::string& path, int page, int language, bool wantText,
                                   bool wantOrientation, std::string& text, int& angle) {
      ++m_calls;
      m_session.SetOcrLanguage(language);
      return m_session.OcrImageFile(path, page, wantText ? &text : nullptr,
                                    wantOrientation ? &angle : nullptr);
    };
    services.endOcrEngine = [this] { m_session.EndOcrEngine(); };
    m_number = AddLocalDesktop("desk");
    m_root = OpenWithRoot(KIND_LOCAL_DESKTOP, m_number);
    MakeDir(Px("in"));
  }
  void TearDown() override {
    TheImportServices() = ImportServices{};
    InstallDocumentImport(TheFilingStore());
    StoreTest::TearDown();
  }

  std::string ImportedText(const std::string& file, const std::string& title,
                           const std::string& ext) {
    ImportRequest request;
    request.path = Win(file);
    request.folderPath = Win("desk");
    EXPECT_EQ(IMPORT_DONE, ImportFileByKind(request, m_root));
    LONG found = 0, itemNo = 0;
    EXPECT_TRUE(Db().FindItemByName(m_root.FolderNo, title, ext, &found, &itemNo));
    TextRecord text;
    text.ItemNo = itemNo;
    LONG has = 0;
    if (!Db().ReadText(text, &has) || !has) return {};
    return text.TextData;
  }

  COcrSession m_session;
  int m_calls = 0;
  LONG m_number = 0;
  FolderRecord m_root;
};

TEST_F(OcrImportTest, ImportedPageGetsItsTextAndIsFoundByKeyword) {
  const std::vector<std::string> lines = {"見積書の提出について", "担当者 山田太郎"};
  ASSERT_EQ(0, platform::imaging::SaveFile(
                   Px("in/scan.tif"), ocr_testing::HorizontalPage(lines, 1200, 0, 1), 29, 1, 0, 0));
  const std::string text = ImportedText("in/scan.tif", "scan", "tif");
  EXPECT_GE(m_calls, 1);
  EXPECT_LT(ocr_testing::CharacterErrorRate(lines[0] + lines[1], text), 0.15);

  ASSERT_EQ(1, KeywordSearchInit());
  ASSERT_EQ(1, CompileSearchKeywords("見積書", nullptr, nullptr));
  EXPECT_EQ(1, SearchTextBuffer(text.c_str()));
  KeywordSearchClose();
  KeywordSearchEnd();
}

TEST_F(OcrImportTest, PageThatCannotBeRecognisedKeepsItsDocument) {
  // An engine that fails on every page: the document is still imported, without text.
  TheImportServices().ocrImageFile = [](const std::string&, int, int, bool, bool, std::string& text,
                                        int&) {
    text = "half";
    return false;
  };
  ASSERT_EQ(0,
            platform::imaging::SaveFile(
                Px("in/blank.tif"), ocr_testing::HorizontalPage({"見積"}, 600, 0, 1), 29, 1, 0, 0));
  EXPECT_TRUE(ImportedText("in/blank.tif", "blank", "tif").empty());
}

}  // namespace
}  // namespace fstest
