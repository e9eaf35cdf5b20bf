// The main program imports a scanned page with automatic OCR on: the page's
// text is stored with the document and a keyword search finds a word of
// it. Screenshots are kept in the test folder's "screenshots".
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#include "../app/app_test_env.h"
#include "app/quillary_app.h"
#include "output/keyword_search.h"
#include "platform/imaging/io.h"
#include "platform/process/process.h"
#include "platform/sys/sysapi.h"
#include "platform/text/cp932.h"
#include "store/filing_store.h"
#include "tests/platform/ocr/ocr_test_pages.h"
#include "tests/platform/ui/gui_testing.h"

// After the store, which brings its date type.
#include "e2e_desktop.h"
#include "e2e_testing.h"

namespace {

using e2e::SaveScreen;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;
namespace fs = std::filesystem;

// The stored text (CP932) of the image document titled `title`; empty when
// there is none yet. Titles are compared here: the program's text collation
// is its own.
std::string StoredText(const std::string& posixDb, const std::string& title) {
  std::string text;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(posixDb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    int itemNo = 0;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT ItemNo, Title, ItemType FROM ItemMST", -1, &statement,
                           nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* stored = sqlite3_column_text(statement, 1);
        if (stored && title == reinterpret_cast<const char*>(stored) &&
            sqlite3_column_int(statement, 2) == 5)
          itemNo = sqlite3_column_int(statement, 0);
      }
    }
    sqlite3_finalize(statement);
    statement = nullptr;
    if (itemNo && sqlite3_prepare_v2(db, "SELECT TextData FROM TextMST WHERE ItemNo = ?", -1,
                                     &statement, nullptr) == SQLITE_OK) {
      sqlite3_bind_int(statement, 1, itemNo);
      if (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 0));
        text.assign(bytes ? bytes : "", bytes ? sqlite3_column_bytes(statement, 0) : 0);
        text.resize(std::min(text.size(), text.find('\0')));
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return text;
}

class OcrProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    setenv("HOME", world.Posix().c_str(), 1);
    setenv("XDG_DATA_HOME", world.Posix("share").c_str(), 1);
    CProfile& profile = world.Profile();
    profile.WriteProfileInt("Browser", "FirstRunUpdateCheck", 1);
    profile.WriteProfileInt("Browser", "AsyncUpdateCheck", 0);
    profile.WriteProfileInt("Browser", "KankyoImportAutoOcr", 1);
    profile.WriteProfileInt("Browser", "KankyoImportAutoRotate", 0);
    dbFile = world.Posix("docs/Filing/qx7.mdb");
    fs::create_directories(world.Posix("docs/Filing"));
    FolderRecord root;
    ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(world, &root));
    TheFilingStore().CloseDesktop(0);
    TheFilingStore().FreeDesktopRegistrations();
    e2e::OpenDesktopAtStart(profile, world.Win("docs\\Filing\\qx7.mdb"), 1200, 900);
  }
  void TearDown() override {
    if (started) e2e::CloseProgram(process, frame);
    CGuiTest::TearDown();
  }

  app_test::CAppWorld world;
  std::string dbFile;
  bool started = false;
  PROCESS_INFORMATION process{};
  HWND frame = nullptr;
};

TEST_F(OcrProgramTest, AScannedPageIsImportedWithItsTextAndFoundByAWord) {
  const std::vector<std::string> lines = {"御見積書の送付について", "品番 A-2026 納期 十二月"};
  fs::create_directories(world.Posix("in"));
  ASSERT_EQ(
      0, platform::imaging::SaveFile(world.Posix("in/scan.png"),
                                     ocr_testing::HorizontalPage(lines, 1400, 0, 8), 75, 8, 0, 0));
  ASSERT_TRUE(e2e::StartProgramProcess("", &process));
  started = true;
  RunUntil([&] { return (frame = FindRunningMainFrame()) != nullptr; }, 60000);
  ASSERT_NE(nullptr, frame) << SaveScreen("ocr_start_failed");
  RunFor(3000);

  // A later start hands the scan to the running program, which imports it.
  PROCESS_INFORMATION later;
  ASSERT_TRUE(
      e2e::StartProgramProcess(platform::process::QuoteArgument(world.Win("in/scan.png")), &later));
  RunUntil([&] { return WaitForSingleObject(later.hProcess, 0) == WAIT_OBJECT_0; }, 30000);
  CloseHandle(later.hThread);
  CloseHandle(later.hProcess);

  std::string text;
  RunUntil([&] { return !(text = StoredText(dbFile, "scan")).empty(); }, 60000);
  ASSERT_FALSE(text.empty()) << "see " << SaveScreen("ocr_import_failed");
  EXPECT_LT(ocr_testing::CharacterErrorRate(lines[0] + lines[1], text), 0.15)
      << platform::text::ToUtf8Lossy(text);

  ASSERT_EQ(1, KeywordSearchInit());
  ASSERT_EQ(1, CompileSearchKeywords("見積書", nullptr, nullptr));
  EXPECT_EQ(1, SearchTextBuffer(text.c_str()));
  KeywordSearchClose();
  KeywordSearchEnd();
  RunFor(1500);
  EXPECT_FALSE(SaveScreen("ocr_import").empty());
}

}  // namespace
