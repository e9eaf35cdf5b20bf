// The main window takes the user's input again after its long commands.
// The real quillary runs under a window manager on a display of its own,
// with a private home, as a user runs it; every step is real pointer and
// key input. A desktop of pictures with text is registered through the File
// menu, then a page is scanned through the tool bar on SANE's test device;
// after each, a click on the menu bar must open the File menu. Screenshots
// in "screenshots/window_input".
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <wx/frame.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../app/app_test_env.h"
#include "app/quillary_app.h"
#include "platform/imaging/io.h"
#include "platform/registry/ini.h"
#include "store/filing_store.h"
#include "tests/platform/ocr/ocr_test_pages.h"
#include "tests/platform/ui/gui_testing.h"

// After the store, which brings its date type.
#include "e2e_screen.h"
#include "e2e_testing.h"
#include "x_input.h"

namespace {

namespace fs = std::filesystem;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

constexpr const char* kFrameTitle = "Quillary v.7.0";
const char* const kSheetTitle = reinterpret_cast<const char*>(u8"スキャナ取り込み ： [test:0]");

// Rows of a desktop file: documents of one type, and texts stored.
int Count(const std::string& posixDb, const char* sql) {
  int count = -1;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(posixDb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      count = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return count;
}

class WindowInputTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(x.Usable()) << "the display has no XTest extension";
    e2e::UseWorldAsHome(world);
    // SANE's test device alone, chosen as the scanner, its reader kept from
    // hanging on a cancel.
    e2e::UseSaneTestDevice(world);
    setenv("LD_PRELOAD", QTEST_DEFERRED_CANCEL, 1);
    CProfile& profile = world.Profile();
    // Recognition of every page brought in, as a new user has it.
    profile.WriteProfileInt("Browser", "KankyoImportAutoOcr", 1);
    profile.WriteProfileInt("Browser", "KankyoScanAutoOcr", 1);
    profile.WriteProfileInt("Browser", "KankyoViewerWebServer", 0);
    profile.WriteProfileInt("Browser", "MainFrameWidth", 1200);
    profile.WriteProfileInt("Browser", "MainFrameHeight", 900);
    profile.WriteProfileInt("Browser", "MainFrameLeft", 0);
    profile.WriteProfileInt("Browser", "MainFrameTop", 0);
  }
  void TearDown() override {
    unsetenv("LD_PRELOAD");
    if (started) e2e::CloseProgram(process, frame);
    CGuiTest::TearDown();
  }

  void Start() {
    ASSERT_TRUE(e2e::StartProgramProcess("", &process));
    started = true;
    RunUntil([&] { return (frame = FindRunningMainFrame()) != nullptr; }, 60000);
    ASSERT_NE(nullptr, frame) << Shot("start_failed");
    POINT unused{};
    ASSERT_TRUE(RunUntil([&] { return Origin(kFrameTitle, &unused); }, 20000))
        << "the main window is not on the screen; see " << Shot("no_frame");
    RunFor(2500);  // the splash closes on its timer
  }

  // A point of the main window's client area, where the window manager has
  // put the window now.
  POINT InFrame(int dx, int dy) {
    POINT origin{};
    EXPECT_TRUE(Origin(kFrameTitle, &origin)) << "the main window is not on the screen";
    return At(origin, dx, dy);
  }

  bool Origin(const char* title, POINT* at) {
    int left = 0, top = 0;
    if (!x.ClientOrigin(title, &left, &top)) return false;
    *at = POINT{left, top};
    return true;
  }
  POINT At(POINT origin, int dx, int dy) { return POINT{origin.x + dx, origin.y + dy}; }

  std::string Shot(const std::string& name) {
    e2e::CScreen screen("screenshots/window_input");
    return screen.Save(name);
  }

  // A click on the menu bar's first title must open the File menu: a
  // window that takes no input leaves the screen as it was.
  void ExpectTheMenuOpensOnAClick(const std::string& step) {
    RunFor(1500);
    const int before = x.ShownPopups();
    input.Click(InFrame(40, 11));
    const bool opened = RunUntil([&] { return x.ShownPopups() > before; }, 5000);
    const std::string shot = Shot(step + "_menu");
    EXPECT_TRUE(opened) << "after " << step << " a click on the menu bar opened no menu; see "
                        << shot;
    if (opened) input.Key("Escape", false, 800);
  }

  app_test::CAppWorld world;
  e2e::CInput input;
  e2e::CXInput x;
  bool started = false;
  PROCESS_INFORMATION process{};
  HWND frame = nullptr;
};

// The window comes back where it was left, 0,0 included, even where the
// window manager would rather put a new window elsewhere (another window
// already holds the top left corner).
TEST_F(WindowInputTest, TheWindowTakesItsStoredPlace) {
  auto* other = new wxFrame(nullptr, wxID_ANY, "other", wxPoint(0, 0), wxSize(500, 400));
  other->Show();
  RunFor(1500);
  ASSERT_NO_FATAL_FAILURE(Start());
  POINT origin{};
  ASSERT_TRUE(Origin(kFrameTitle, &origin));
  const std::string shot = Shot("stored_place");
  // The client area lies below the window manager's title bar.
  EXPECT_LE(origin.x, 10) << shot;
  EXPECT_LE(origin.y, 40) << shot;
  other->Destroy();
}

TEST_F(WindowInputTest, TheMenusAnswerAfterRegisteringADesktopAndAfterAScan) {
  // A folder of pictures with text: registering it recognises each.
  const std::string folder = world.Posix("Invoices");
  fs::create_directories(folder);
  // It is the user's documents folder, where the folder chooser opens.
  std::ofstream(fs::path(std::getenv("XDG_CONFIG_HOME")) / "user-dirs.dirs")
      << "XDG_DOCUMENTS_DIR=\"" << folder << "\"\n";
  const std::vector<std::string> lines[] = {{"御請求書", "株式会社 青葉"},
                                            {"納品書", "品番 A-2026"},
                                            {"見積書", "十二月 納期"},
                                            {"領収書", "金額 五千円"}};
  for (int i = 0; i < 4; ++i) {
    const std::vector<std::string>& page = lines[i];
    ASSERT_EQ(
        0, platform::imaging::SaveFile(folder + "/page" + std::to_string(i + 1) + ".png",
                                       ocr_testing::HorizontalPage(page, 900, 0, 8), 75, 8, 0, 0));
  }
  ASSERT_NO_FATAL_FAILURE(Start());
  Shot("start");

  // File > デスクトップ登録の追加, clicked; the chooser opens in the
  // documents folder, which its Open button (Alt+O) takes.
  input.Click(InFrame(40, 11));
  input.Click(InFrame(119, 232));
  RunFor(2500);
  Shot("folder_chooser");
  input.AltKey("o", 3000);
  // The new desktop's files are registered, then the question whether to
  // look through its folders too; its default button goes on.
  const std::string db = folder + "/qx7.mdb";
  ASSERT_TRUE(RunUntil(
      [&] { return Count(db, "SELECT COUNT(*) FROM ItemMST WHERE ItemType = 5") == 4; }, 60000))
      << "the pictures were not registered; see " << Shot("registration_failed");
  RunFor(2000);
  Shot("registered");
  input.Key("Return", false, 4000);
  EXPECT_GT(Count(db, "SELECT COUNT(*) FROM TextMST"), 0) << "no page was recognised";
  Shot("refreshed");
  ExpectTheMenuOpensOnAClick("registration");

  // The tool bar's scan button, the sheet's scan and end buttons.
  input.Click(InFrame(45, 57));
  POINT sheet{};
  ASSERT_TRUE(RunUntil([&] { return Origin(kSheetTitle, &sheet); }, 30000))
      << "no scan sheet; see " << Shot("no_sheet");
  RunFor(1500);
  Shot("sheet");
  input.Click(At(sheet, 666, 150));
  RunFor(4000);
  input.Click(At(sheet, 656, 691));
  ASSERT_TRUE(RunUntil(
      [&] { return Count(db, "SELECT COUNT(*) FROM ItemMST WHERE ItemType = 5") == 5; }, 60000))
      << "the scanned page was not filed; see " << Shot("scan_failed");
  Shot("scanned");
  ExpectTheMenuOpensOnAClick("scan");
}

}  // namespace
