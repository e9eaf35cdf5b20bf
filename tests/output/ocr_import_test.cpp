// Automatic OCR at import: a scanned page imported with automatic OCR on
// gets its text row, and the keyword search finds a word of it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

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
    m_session.Hooks().showMessage = [this](const std::string& text) { m_shown.push_back(text); };
    ImportServices& services = TheImportServices();
    services.ocrImageFile = [this](const std::string& path, int page, int language, bool wantText,
                                   bool wantOrientation, std::string& text, int& angle) {
      ++m_calls;
      m_session.SetOcrLanguage(language);
      const int announced = m_session.AnnouncedPages();
      const bool read = m_session.OcrImageFile(path, page, wantText ? &text : nullptr,
                                               wantOrientation ? &angle : nullptr);
      if (m_session.AnnouncedPages() == announced - 1) ++m_takenAhead;
      return read;
    };
    services.announceOcrPages = [this](const std::vector<std::pair<std::string, int>>& pages,
                                       int language, bool wantText, bool wantOrientation) {
      m_announced += static_cast<int>(pages.size());
      m_session.AnnouncePages(pages, language, wantText, wantOrientation);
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

  // The names in a folder below the test's root (none when it is missing).
  std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(Px(folder), error))
      names.push_back(entry.path().filename().string());
    return names;
  }

  COcrSession m_session;
  std::vector<std::string> m_shown;
  int m_calls = 0;
  int m_announced = 0;   // pages announced to the engine
  int m_takenAhead = 0;  // pages whose result was read ahead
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

// A photo of a page (a colour PNG, which the engine does not read as it is)
// is recognised through a copy in the temporary folder; the copy goes with
// the recognition, so nothing of the user's page stays there.
TEST_F(OcrImportTest, APhotoIsRecognisedWithoutLeavingACopyBehind) {
  const std::vector<std::string> lines = {"打ち合わせの議事録", "次回は来週の火曜日"};
  ASSERT_EQ(0, platform::imaging::SaveFile(Px("in/photo.png"),
                                           ocr_testing::HorizontalPage(lines, 1200, 0, 24),
                                           platform::imaging::kFormatPng, 24, 0, 0));
  // Filed as a JPEG picture.
  const std::string text = ImportedText("in/photo.png", "photo", "jpg");
  EXPECT_LT(ocr_testing::CharacterErrorRate(lines[0] + lines[1], text), 0.15) << text;
  m_session.EndOcrEngine();
  EXPECT_EQ(FilesIn("tmp"), std::vector<std::string>{});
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

// The pages of a stack are announced before they are filed and recognised
// ahead on the recognition threads: each page takes its own text, from files
// given one by one and from the pages of one file, imported or scanned. A
// scan cleaned on the way in is read from what the cleaning made of it.
TEST_F(OcrImportTest, PagesOfAStackAreRecognisedAhead) {
  const std::vector<std::string> lines = {"第一頁の見積書です", "第二頁の納品書です",
                                          "第三頁の請求書です"};
  const std::string kSecondLine = "ご確認をお願いいたします";
  std::vector<std::string> files;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    files.push_back("page" + std::to_string(i) + ".tif");
    const auto page = ocr_testing::HorizontalPage({lines[i], kSecondLine}, 1200, 0, 1);
    ASSERT_EQ(0, platform::imaging::SaveFile(Px("in/" + files.back()), page, 29, 1, 0, 0));
    ASSERT_EQ(0, platform::imaging::SaveFile(Px("in/all.tif"), page, 29, 1, 0, i > 0 ? 1 : 0));
  }
  const auto textOf = [&](const std::string& title) {
    LONG found = 0, itemNo = 0;
    EXPECT_TRUE(Db().FindItemByName(m_root.FolderNo, title, "tif", &found, &itemNo)) << title;
    TextRecord text;
    text.ItemNo = itemNo;
    LONG has = 0;
    return Db().ReadText(text, &has) && has ? text.TextData : std::string();
  };
  struct Case {
    const char* name;
    bool fromScanner, oneFile, deskew;
    int announced;
  } cases[] = {
      {"files imported", false, false, false, 3},
      {"files scanned", true, false, false, 3},
      {"one file of three pages", false, true, false, 3},
      {"scanned and straightened", true, false, true, 0},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TheImportSettings().ScanDeskew = c.deskew ? 1 : 0;
    m_calls = m_announced = m_takenAhead = 0;
    const std::string base = "r" + std::to_string(++round) + "p";
    std::vector<std::string> titles;
    if (c.oneFile) {
      ImportRequest request;
      request.path = Win("in/all.tif");
      request.folderPath = Win("desk");
      request.title = base + ".tif";
      request.fromScanner = c.fromScanner;
      ASSERT_EQ(IMPORT_DONE, ImportFileByKind(request, m_root));
      m_session.EndOcrEngine();
      for (int p = 1; p <= 3; ++p) titles.push_back(base + "の" + std::to_string(p) + "頁目");
    } else {
      std::vector<std::string> names;
      for (int p = 0; p < 3; ++p) names.push_back(base + std::to_string(p) + ".tif");
      ASSERT_EQ(IMPORT_DONE,
                ImportFileStack(nullptr, nullptr, base, Win("in") + "\\", files, nullptr, names,
                                Win("desk"), nullptr, c.fromScanner, m_root));
      for (int p = 0; p < 3; ++p) titles.push_back(base + std::to_string(p));
    }
    EXPECT_EQ(m_announced, c.announced);
    EXPECT_EQ(m_takenAhead, c.announced);
    EXPECT_EQ(m_calls, 3);
    for (int p = 0; p < 3; ++p)
      EXPECT_LT(ocr_testing::CharacterErrorRate(lines[p] + kSecondLine, textOf(titles[p])), 0.15)
          << titles[p] << ": " << textOf(titles[p]);
    // A cleaned scan is read from a copy, which goes once it is read.
    EXPECT_EQ(FilesIn("data/tmp"), std::vector<std::string>{});
    EXPECT_EQ(FilesIn("tmp"), std::vector<std::string>{});
  }
}

// A black-and-white PNG of 46000 x 46000 pixels (a few hundred kilobytes)
// imported with automatic OCR: the document is filed without text, the user
// is told once that the page is too large, and the import stays far below a
// gigabyte (run in a child process, whose peak is its own).
TEST_F(OcrImportTest, PageTooLargeForRecognitionIsRefusedWithAMessage) {
  {
    platform::imaging::CImage page;
    ASSERT_EQ(0, platform::imaging::CImage::Create(46000, 46000, 1, page));
    ASSERT_EQ(0, platform::imaging::Fill(page, 0xFFFFFF));
    ASSERT_EQ(0, platform::imaging::SaveFile(Px("in/huge.png"), page, platform::imaging::kFormatPng,
                                             1, 0, 0));
  }
  int report[2];
  ASSERT_EQ(0, pipe(report));
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    const std::string text = ImportedText("in/huge.png", "huge", "png");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    char line[256];
    std::snprintf(line, sizeof line, "%ld %zu %zu %d", usage.ru_maxrss / 1024, text.size(),
                  m_shown.size(), m_shown.empty() ? 0 : m_shown[0] == kOcrPageTooLargeMessage);
    (void)!write(report[1], line, std::strlen(line));
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  close(report[1]);
  char line[256] = {};
  (void)!read(report[0], line, sizeof line - 1);
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << line;
  long peakMb = 0;
  std::size_t textSize = 0, messages = 0;
  int tooLarge = 0;
  ASSERT_EQ(4, std::sscanf(line, "%ld %zu %zu %d", &peakMb, &textSize, &messages, &tooLarge));
  std::printf("import of a 46000 x 46000 page: peak %ld MB\n", peakMb);
  EXPECT_LT(peakMb, 1024);
  EXPECT_EQ(textSize, 0u);
  EXPECT_EQ(messages, 1u);
  EXPECT_EQ(tooLarge, 1);
}

}  // namespace
}  // namespace fstest
