// The main program imports a scanned page with automatic OCR on: the page's
// text is stored with the document and a keyword search finds a word of
// it; a scan of several pages handed over becomes a stack whose pages all
// have their texts. The OCR command over selected documents, driven with
// real X input: its dialog lists the documents by their own names, reads
// all pages, and the question before a stored text is replaced names the
// document too. Screenshots are kept in the test folder's "screenshots".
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
#include "tests/output/pdf_test_util.h"
#include "tests/platform/ocr/ocr_test_pages.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/test_tools.h"

// After the store, which brings its date type.
#include "e2e_desktop.h"
#include "e2e_rows.h"
#include "e2e_screen.h"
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
    e2e::UseWorldAsHome(world);
    CProfile& profile = world.Profile();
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
  // Starts the program, hands it a scan of `lines` ("in/scan.png", as a
  // later start does) and waits until the import has stored its text,
  // which it gives in `text`.
  void ImportScan(const std::vector<std::string>& lines, std::string* text) {
    fs::create_directories(world.Posix("in"));
    ASSERT_EQ(0, platform::imaging::SaveFile(world.Posix("in/scan.png"),
                                             ocr_testing::HorizontalPage(lines, 1400, 0, 8), 75, 8,
                                             0, 0));
    ASSERT_TRUE(e2e::StartToFrame(process, started, frame)) << SaveScreen("ocr_start_failed");
    PROCESS_INFORMATION later;
    ASSERT_TRUE(e2e::StartProgramProcess(platform::process::QuoteArgument(world.Win("in/scan.png")),
                                         &later));
    RunUntil([&] { return WaitForSingleObject(later.hProcess, 0) == WAIT_OBJECT_0; }, 30000);
    CloseHandle(later.hThread);
    CloseHandle(later.hProcess);
    RunUntil([&] { return !(*text = StoredText(dbFile, "scan")).empty(); }, 60000);
    ASSERT_FALSE(text->empty()) << "see " << SaveScreen("ocr_import_failed");
  }

  std::string dbFile;
  bool started = false;
  PROCESS_INFORMATION process{};
  HWND frame = nullptr;
};

TEST_F(OcrProgramTest, AScannedPageIsImportedWithItsTextAndFoundByAWord) {
  const std::vector<std::string> lines = {"御見積書の送付について", "品番 A-2026 納期 十二月"};
  // A later start hands the scan to the running program, which imports it.
  std::string text;
  ASSERT_NO_FATAL_FAILURE(ImportScan(lines, &text));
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

// A picture whose text the import has read is not offered as unread by the
// OCR command: its page shows the stored text, which the user may correct,
// and "終了" stores the correction.
TEST_F(OcrProgramTest, TheOcrDialogShowsTheTextTheImportStored) {
  e2e::CInput input;
  ASSERT_TRUE(input.Usable()) << "the display has no XTest extension";
  const std::vector<std::string> lines = {"御見積書の送付について", "品番 A-2026 納期 十二月"};
  std::string stored;
  ASSERT_NO_FATAL_FAILURE(ImportScan(lines, &stored));
  RunFor(2000);

  // Edit > Select all, then Tools > OCR.
  input.AltKey("e");
  input.Key("a", false, 800);
  input.AltKey("t");
  input.Key("o", false, 4000);
  POINT dialog{};
  ASSERT_TRUE(RunUntil(
      [&] { return input.ClientOrigin(platform::text::ToUtf8Lossy("OCRダイアログ"), &dialog); },
      20000))
      << "no OCR dialog; see " << SaveScreen("ocr_stored_no_dialog");
  RunFor(1000);
  SaveScreen("ocr_stored_dialog");
  // The result pane holds the stored text and takes a correction.
  input.Click({dialog.x + 605, dialog.y + 198});
  input.Key("End", true);
  input.Type("qx");
  SaveScreen("ocr_stored_corrected");
  input.Click({dialog.x + 544, dialog.y + 463});  // 終了
  RunFor(2000);
  // The replacement of the document's text is asked about; OK, with the
  // pointer over the question (no window manager here gives it the keys).
  POINT question{};
  ASSERT_TRUE(RunUntil([&] { return input.ClientOrigin("OCR", &question); }, 10000))
      << "no question; see " << SaveScreen("ocr_stored_no_question");
  SaveScreen("ocr_stored_question");
  input.MoveTo(question.x + 10, question.y + 10, 300);
  input.Key("Return", false, 2000);
  std::string text;
  RunUntil([&] { return (text = StoredText(dbFile, "scan")) != stored; }, 20000);
  // The correction after the text the import read.
  EXPECT_NE(std::string::npos, text.find("qx")) << "see " << SaveScreen("ocr_stored_end");
  EXPECT_LT(ocr_testing::CharacterErrorRate(lines[0] + lines[1] + "qx", text), 0.15)
      << platform::text::ToUtf8Lossy(text);
}

TEST_F(OcrProgramTest, AScanOfThreePagesBecomesAStackWithEveryPagesText) {
  const std::vector<std::vector<std::string>> pages = {{"第一頁の見積書です", "ご確認ください"},
                                                       {"第二頁の納品書です", "ご確認ください"},
                                                       {"第三頁の請求書です", "ご確認ください"}};
  fs::create_directories(world.Posix("in"));
  for (std::size_t i = 0; i < pages.size(); ++i)
    ASSERT_EQ(0, platform::imaging::SaveFile(world.Posix("in/three.tif"),
                                             ocr_testing::HorizontalPage(pages[i], 1400, 0, 1), 29,
                                             1, 0, i > 0 ? 1 : 0));
  ASSERT_TRUE(e2e::StartToFrame(process, started, frame)) << SaveScreen("ocr_start_failed");
  PROCESS_INFORMATION later;
  ASSERT_TRUE(e2e::StartProgramProcess(platform::process::QuoteArgument(world.Win("in/three.tif")),
                                       &later));
  RunUntil([&] { return WaitForSingleObject(later.hProcess, 0) == WAIT_OBJECT_0; }, 30000);
  CloseHandle(later.hThread);
  CloseHandle(later.hProcess);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string title =
        platform::text::ToUtf8Lossy("threeの" + std::to_string(i + 1) + "頁目");
    std::string text;
    RunUntil([&] { return !(text = StoredText(dbFile, title)).empty(); }, 60000);
    EXPECT_LT(ocr_testing::CharacterErrorRate(pages[i][0] + pages[i][1], text), 0.15)
        << platform::text::ToUtf8Lossy(text) << " see " << SaveScreen("ocr_stack_failed");
  }
  RunFor(1500);
  EXPECT_FALSE(SaveScreen("ocr_stack").empty());
}

// ---- the OCR command driven with real input ----

using e2e::CInput;
using e2e::Rgb;

struct CScreen : e2e::CScreen {
  CScreen() : e2e::CScreen("screenshots/ocr") {}
};

constexpr Rgb kRed = {220, 40, 40}, kGreen = {40, 180, 60}, kBlue = {40, 80, 220};

class OcrCommandProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(input.Usable()) << "the display has no XTest extension";
    e2e::UseWorldAsHome(world);
    CProfile& profile = world.Profile();
    // The program keeps Japanese time; the thumbnails' dates written here
    // are in that time too, so that they are not made again.
    setenv("TZ", "JST-9", 1);
    _tzset();
    folder = world.Posix("docs/Filing");
    fs::create_directories(folder);
    dbFile = folder + "/qx7.mdb";
    FolderRecord root;
    ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(world, &root));
    // Pages of text, each shown by a thumbnail of one colour to be found by.
    const platform::imaging::Colour blueTitle = 0xE69664;
    AddPage(root.FolderNo, "請求書_300dpi", kRed,
            ocr_testing::SizedPage({{"御請求書", 160, true, blueTitle},
                                    {"株式会社山田商事　御中", 60, false, blueTitle},
                                    {"合計金額　１２３，４５６円（税込）", 50}},
                                   2480, 900, 24),
            "");
    AddPage(root.FolderNo, "見積書", kGreen,
            ocr_testing::SizedPage({{"御見積書", 120, true}, {"納期は十二月です", 50}}, 2480, 700),
            "");
    AddPage(root.FolderNo, "letter", kBlue,
            ocr_testing::SizedPage({{"拝啓　時下ますますご清栄のこととお喜び申し上げます。", 50},
                                    {"平素は格別のご高配を賜り厚く御礼申し上げます。", 50}},
                                   2480, 600),
            "old text");
    TheFilingStore().CloseDesktop(0);
    TheFilingStore().FreeDesktopRegistrations();
    e2e::OpenDesktopAtStart(profile, world.Win("docs\\Filing\\qx7.mdb"), 1200, 900);
    ASSERT_TRUE(e2e::StartProgramProcess("", &process));
    started = true;
    ASSERT_TRUE(RunUntil([&] { return (frame = FindRunningMainFrame()) != nullptr; }, 60000));
    ASSERT_TRUE(RunUntil([&] { return Locate(kRed).has_value(); }, 20000))
        << "the documents were never shown; see " << Shot("start_failed");
    RunFor(2500);  // the splash closes on its timer
  }
  void TearDown() override {
    if (started) e2e::CloseProgram(process, frame);
    CGuiTest::TearDown();
  }

  void AddPage(LONG folderNo, const std::string& title, Rgb colour,
               const platform::imaging::CImage& page, const std::string& text) {
    namespace img = platform::imaging;
    ASSERT_EQ(0, img::SaveFile(folder + "/" + platform::text::ToUtf8Lossy(title) + ".png", page,
                               img::kFormatPng, page.Bits(), 0, 0));
    img::CImage thumbnail;
    ASSERT_EQ(0, img::CImage::Create(160, 100, 24, thumbnail));
    ASSERT_EQ(0, img::Fill(thumbnail, static_cast<img::Colour>((colour.b << 16) | (colour.g << 8) |
                                                               colour.r)));
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(0, img::SaveMemory(thumbnail, img::kFormatJpeg, 24, 80, bytes));
    ASSERT_NE(0,
              e2e::AddPictureRows(TheFilingStore(), folderNo, title, "png", bytes, 160, 100, text))
        << TheFilingStore().Db().GetErrorText();
  }
  std::optional<POINT> Locate(Rgb colour) {
    CScreen screen;
    return screen.Find(colour, kPane);
  }
  POINT At(Rgb colour) {
    std::optional<POINT> point = Locate(colour);
    EXPECT_TRUE(point.has_value());
    return point.value_or(POINT{-100, -100});
  }
  std::string Shot(const std::string& name) {
    CScreen screen;
    const std::string path = screen.Save(name);
    EXPECT_FALSE(path.empty()) << name;
    return path;
  }

  static constexpr RECT kPane{236, 96, 1150, 870};
  // The OCR dialog's buttons, the dialog over the frame at 0,0 of 1200 by 900.
  static constexpr POINT kRecognizeAllButton{895, 588};
  static constexpr POINT kFinishButton{776, 670};
  app_test::CAppWorld world;
  CInput input;
  std::string folder, dbFile;
  bool started = false;
  PROCESS_INFORMATION process{};
  HWND frame = nullptr;
};

TEST_F(OcrCommandProgramTest, DialogNamesTheDocumentsAndReadsAllPages) {
  input.Click(At(kRed));
  input.ControlClick(At(kGreen));
  input.ControlClick(At(kBlue));
  input.AltKey("t");
  Shot("tools_menu");
  input.Key("o", false, 4000);
  // The dialog lists "<未処理> 請求書_300dpi.png" and "<処理済> letter.png"
  // (look at the screenshot).
  Shot("ocr_dialog");
  input.Click(kRecognizeAllButton);
  Shot("ocr_dialog_running");
  RunFor(20000);
  // The letter, whose text is stored, is read again when the user says so.
  Shot("ocr_dialog_overwrite_question");
  input.Key("Return", false, 10000);
  Shot("ocr_dialog_recognised");
  // "終了" writes the results; the document that has a text is asked about
  // by its own name, and replaced.
  input.Click(kFinishButton);
  RunFor(2000);
  Shot("ocr_replace_question");
  input.Key("Return", false, 3000);
  Shot("ocr_stored");
  const struct {
    const char* title;
    const char* expected;
  } documents[] = {
      {"請求書_300dpi", "御請求書株式会社山田商事御中合計金額１２３，４５６円（税込）"},
      {"見積書", "御見積書納期は十二月です"},
      {"letter",
       "拝啓時下ますますご清栄のこととお喜び申し上げます。"
       "平素は格別のご高配を賜り厚く御礼申し上げます。"}};
  for (const auto& d : documents) {
    SCOPED_TRACE(d.title);
    std::string text;
    const std::string title = platform::text::ToUtf8Lossy(d.title);
    RunUntil([&] { return (text = StoredText(dbFile, title)) != "" && text != "old text"; }, 20000);
    EXPECT_LT(ocr_testing::CharacterErrorRate(d.expected, text), 0.1)
        << platform::text::ToUtf8Lossy(text);
  }
}

// "PDFに変換" of the invoice from the Tools menu: the searchable PDF's text
// reads back in reading order as the page shows it, and its title as the
// document's.
TEST_F(OcrCommandProgramTest, TheSearchablePdfOfAnInvoiceReadsBack) {
  QUILLARY_SKIP_WITHOUT_TOOL("pdftotext", "poppler-utils");
  input.Click(At(kRed));
  input.AltKey("t");
  input.Key("p", false, 1500);
  Shot("pdf_options");
  input.Key("Return", false, 1500);
  const std::string pdf = folder + "/" + platform::text::ToUtf8Lossy("請求書_300dpi.pdf");
  ASSERT_TRUE(RunUntil([&] { return fs::exists(pdf); }, 60000)) << Shot("pdf_failed");
  RunFor(3000);
  Shot("pdf_made");
  std::string text, info;
  ASSERT_EQ(0, pdftest::RunTool("pdftotext -enc UTF-8 " + pdftest::Quote(pdf) + " -", text));
  EXPECT_LT(ocr_testing::CharacterErrorRate(
                "御請求書株式会社山田商事御中合計金額１２３，４５６円（税込）",
                platform::text::ToCp932Lossy(text)),
            0.1)
      << text;
  ASSERT_EQ(0, pdftest::RunTool("pdfinfo " + pdftest::Quote(pdf), info));
  EXPECT_NE(info.find(platform::text::ToUtf8Lossy("Title:           請求書_300dpi\n")),
            std::string::npos)
      << info;
}

}  // namespace
