// The main program's scan command on SANE's test device: the scan button
// starts the scan program, whose scanner sheet the user works with real
// clicks; the scanned page becomes a new document of the current folder,
// shown in the program. Screenshots are kept in screenshots/scan.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../app/app_test_env.h"
#include "app/quillary_app.h"
#include "platform/fs/path_map.h"
#include "platform/ipc/ipc.h"
#include "platform/process/process.h"
#include "platform/registry/ini.h"
#include "platform/sys/sysapi.h"
#include "platform/text/cp932.h"
#include "platform/ui/winuser.h"
#include "resources/quillary/command_ids.h"
#include "store/filing_store.h"
#include "tests/platform/ui/gui_testing.h"

// After the store, which brings its date type.
#include "e2e_desktop.h"
#include "e2e_screen.h"
#include "e2e_testing.h"

namespace {

using quillary::testing::RunFor;
using quillary::testing::RunUntil;
namespace fs = std::filesystem;

// The image documents of the desktop file (ItemType 5), by title.
std::vector<std::string> ImageTitles(const std::string& posixDb) {
  std::vector<std::string> titles;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(posixDb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT Title FROM ItemMST WHERE ItemType = 5", -1, &statement,
                           nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* title = sqlite3_column_text(statement, 0);
        titles.push_back(title ? reinterpret_cast<const char*>(title) : "");
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return titles;
}

// A value of the scanner settings file as another program reads it.
std::string ReadIni(const std::string& posixFile, const char* section, const char* key) {
  std::string windows;
  if (!platform::fs::ToWindowsPath(posixFile, windows)) return {};
  char buffer[64] = {};
  GetPrivateProfileString(section, key, "", buffer, sizeof buffer, windows.c_str());
  return buffer;
}

class ScanProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    e2e::UseWorldAsHome(world);
    // SANE's test device alone, chosen as the scanner, and its reader kept
    // from hanging on a cancel in every program started from here (the scan
    // program too).
    e2e::UseSaneTestDevice(world);
    setenv("LD_PRELOAD", QTEST_DEFERRED_CANCEL, 1);
    CProfile& profile = world.Profile();
    profile.WriteProfileString("Browser", "KankyoScanNameBase", "スキャン");
    profile.WriteProfileInt("Browser", "KankyoScanNameDate", 0);
    profile.WriteProfileInt("Browser", "KankyoScanNameTime", 0);
    dbFile = world.Posix("docs/Filing/qx7.mdb");
    fs::create_directories(world.Posix("docs/Filing"));
    FolderRecord root;
    ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(world, &root));
    TheFilingStore().CloseDesktop(0);
    TheFilingStore().FreeDesktopRegistrations();
    e2e::OpenDesktopAtStart(profile, world.Win("docs\\Filing\\qx7.mdb"), 1200, 900);
  }
  void TearDown() override {
    unsetenv("LD_PRELOAD");
    // A sheet left open would keep the scan program running.
    if (HWND sheet = FindWindow(nullptr, kSheetTitle)) PostMessage(sheet, WM_CLOSE, 0, 0);
    if (started) e2e::CloseProgram(process, frame);
    CGuiTest::TearDown();
  }
  std::string Shot(const std::string& name) {
    e2e::CScreen screen("screenshots/scan");
    return screen.Save(name);
  }

  static constexpr const char* kSheetTitle = "スキャナ取り込み ： [test:0]";
  static constexpr const char* kChoiceTitle = "スキャナドライバの選択";
  static constexpr const char* kDriverSection = "専用ﾄﾞﾗｲﾊﾞ---HP ScanJet";
  static constexpr POINT kChoiceCheck{491, 563};
  static constexpr POINT kChoiceOk{652, 606};
  static constexpr POINT kClassicScanButton{586, 518};
  static constexpr POINT kClassicEndButton{973, 800};
  static constexpr POINT kScanButton{905, 306};
  static constexpr POINT kEndButton{890, 847};

  app_test::CAppWorld world;
  e2e::CInput input;
  std::string dbFile;
  bool started = false;
  PROCESS_INFORMATION process{};
  HWND frame = nullptr;
};

TEST_F(ScanProgramTest, TheScanButtonBringsTheScannedPageInAsANewDocument) {
  ASSERT_TRUE(input.Usable());
  ASSERT_TRUE(e2e::StartToFrame(process, started, frame)) << Shot("start_failed");
  Shot("before");

  // The scan command, as the button sends it.
  PostMessage(frame, WM_COMMAND, resources::cmd::ID_SCAN, 0);
  HWND sheet = nullptr;
  RunUntil([&] { return (sheet = FindWindow(nullptr, kSheetTitle)) != nullptr; }, 30000);
  ASSERT_NE(nullptr, sheet) << Shot("no_sheet");
  RunFor(1500);
  Shot("sheet");
  // The user clicks the sheet's scan button, then its end button (the
  // sheet stands where the screenshot "sheet" shows it).
  input.Click(kScanButton);
  RunFor(4000);
  Shot("scanned");
  input.Click(kEndButton);

  std::vector<std::string> titles;
  RunUntil([&] { return !(titles = ImageTitles(dbFile)).empty(); }, 60000);
  RunFor(2000);
  const std::string shown = Shot("after");
  ASSERT_EQ(1u, titles.size()) << "see " << shown;
  // The file keeps its text as UTF-8.
  EXPECT_EQ(reinterpret_cast<const char*>(u8"スキャン"), titles[0]);
}

// The scanner choice and the scan program's sheet belong to the main window,
// which waits for them with its menus off: the window system keeps them
// above it, so a click on the main window cannot hide them behind it. The
// display has no window manager, so the owner the windows name is what is
// checked.
TEST_F(ScanProgramTest, TheScanProgramsWindowsStayAboveTheMainWindow) {
  ASSERT_TRUE(input.Usable());
  ASSERT_TRUE(e2e::StartToFrame(process, started, frame)) << Shot("start_failed");
  e2e::CXInput x;
  // The command's window (CP932 title for the handle, UTF-8 for the window
  // system), once shown, and the process of the window that owns it.
  const auto open = [&](int command, const char* title, const char8_t* utf8, HWND* window) {
    PostMessage(frame, WM_COMMAND, command, 0);
    RunUntil([&] { return (*window = FindWindow(nullptr, title)) != nullptr; }, 30000);
    RunFor(1500);
    return x.ShownOwnerProcess(reinterpret_cast<const char*>(utf8));
  };

  HWND choice = nullptr;
  const unsigned long choiceOwner =
      open(resources::cmd::ID_SELECT_SCANNER, kChoiceTitle, u8"スキャナドライバの選択", &choice);
  ASSERT_NE(nullptr, choice) << Shot("no_choice");
  EXPECT_EQ(process.dwProcessId, choiceOwner) << Shot("choice_owner");
  PostMessage(choice, WM_CLOSE, 0, 0);
  RunUntil([&] { return FindWindow(nullptr, kChoiceTitle) == nullptr; }, 20000);
  ASSERT_EQ(nullptr, FindWindow(nullptr, kChoiceTitle)) << Shot("choice_left");
  RunFor(1500);

  HWND sheet = nullptr;
  const unsigned long sheetOwner =
      open(resources::cmd::ID_SCAN, kSheetTitle, u8"スキャナ取り込み ： [test:0]", &sheet);
  ASSERT_NE(nullptr, sheet) << Shot("no_sheet");
  EXPECT_EQ(process.dwProcessId, sheetOwner) << Shot("sheet_owner");
}

// Without any scanner the scan program says so in a box of its own. Its
// window is never shown, so the box belongs to no shown window of its
// program: it stands centred over the main window that started the scan,
// not in a corner of the screen.
TEST_F(ScanProgramTest, WithoutAScannerTheMessageIsCentredOverTheMainWindow) {
  ASSERT_TRUE(input.Usable());
  std::ofstream(world.Posix("sane/dll.conf")) << "";
  const std::string ini = world.Win("share\\Veltrasoft\\Quillary\\TwainScanner.ini");
  WritePrivateProfileString("PARTWAIN", "DEFAULT SOURCE", "", ini.c_str());
  ASSERT_TRUE(e2e::StartToFrame(process, started, frame)) << Shot("no_scanner_start");
  e2e::CXInput x;
  PostMessage(frame, WM_COMMAND, resources::cmd::ID_SCAN, 0);
  const std::string box = reinterpret_cast<const char*>(u8"スキャン");
  int boxX = 0, boxY = 0, boxWidth = 0, boxHeight = 0;
  ASSERT_TRUE(
      RunUntil([&] { return x.ClientOrigin(box, &boxX, &boxY, &boxWidth, &boxHeight); }, 30000))
      << "no message; see " << Shot("no_scanner_no_message");
  int left = 0, top = 0, width = 0, height = 0;
  ASSERT_TRUE(x.ClientOrigin("Quillary v.7.0", &left, &top, &width, &height));
  const std::string shown = Shot("no_scanner_message");
  EXPECT_NEAR(left + width / 2, boxX + boxWidth / 2, 12) << "see " << shown;
  EXPECT_NEAR(top + height / 2, boxY + boxHeight / 2, 12) << "see " << shown;
  ASSERT_TRUE(RunUntil([&] { return x.HasKeyboard(box); }, 20000)) << "see " << shown;
  x.Key("Return");
  EXPECT_TRUE(RunUntil([&] { return !x.ClientOrigin(box, &boxX, &boxY); }, 20000))
      << "see " << Shot("no_scanner_message_stays");
}

// The scanner choice in the real program: its window offers driving the
// test device without the library's own windows; chosen so, the scan
// button's scan runs with the source's own settings and shows no scan
// window, and its page comes in as before.
TEST_F(ScanProgramTest, TheScannerChoiceLeavesTheScanToTheSourcesOwnSettings) {
  ASSERT_TRUE(input.Usable());
  ASSERT_TRUE(e2e::StartToFrame(process, started, frame)) << Shot("start_failed");

  PostMessage(frame, WM_COMMAND, resources::cmd::ID_SELECT_SCANNER, 0);
  HWND choice = nullptr;
  RunUntil([&] { return (choice = FindWindow(nullptr, kChoiceTitle)) != nullptr; }, 30000);
  ASSERT_NE(nullptr, choice) << Shot("no_choice");
  RunFor(1500);
  Shot("choice");
  // The user clears the check box and presses OK (where the screenshot
  // "choice" shows them).
  input.Click(kChoiceCheck);
  RunFor(800);
  Shot("choice_cleared");
  input.Click(kChoiceOk);
  const std::string ini = world.Posix("share/Veltrasoft/Quillary/TwainScanner.ini");
  RunUntil([&] { return ReadIni(ini, "SCANNER SET", "SCANNER TYPE") == "2"; }, 20000);
  ASSERT_EQ("2", ReadIni(ini, "SCANNER SET", "SCANNER TYPE")) << Shot("not_stored");

  // The scan: no scan window, the page arrives.
  PostMessage(frame, WM_COMMAND, resources::cmd::ID_SCAN, 0);
  bool windowShown = false;
  std::vector<std::string> titles;
  RunUntil(
      [&] {
        windowShown = windowShown || FindWindow(nullptr, kSheetTitle) != nullptr;
        return !(titles = ImageTitles(dbFile)).empty();
      },
      60000);
  RunFor(2000);
  const std::string shown = Shot("own_settings_scanned");
  ASSERT_EQ(1u, titles.size()) << "see " << shown;
  EXPECT_FALSE(windowShown);
}

// A dedicated driver chosen in the scanner settings (a driver that stands
// in for one, beside the program, reading SANE's test device): the scan
// button opens the library's classic scan window with the driver, whose
// scan button reads the page and whose end button brings it in.
TEST_F(ScanProgramTest, ADedicatedDriverScansThroughTheClassicScanWindow) {
  ASSERT_TRUE(input.Usable());
  // A program folder of the test's own: the programs and the driver.
  const std::string bin = world.Posix("program");
  fs::create_directories(bin + "/db");
  const fs::path from = std::getenv("QUILLARY_PROGRAM_DIR");
  for (const char* name : {"quillary", "scanprobe", "Partwain.mdr", "Splash.bmp"}) {
    std::error_code ec;
    fs::create_hard_link(from / name, bin + "/" + name, ec);
    if (ec) fs::copy_file(from / name, bin + "/" + name);
  }
  for (const auto& e : fs::directory_iterator(from / "db"))
    fs::copy_file(e.path(), bin + "/db/" + e.path().filename().string());
  fs::copy_file(QTEST_DRIVER, bin + "/devlink1.dll");
  setenv("QTEST_DRIVER_SANE", "test:0", 1);
  const std::string ini = world.Win("share\\Veltrasoft\\Quillary\\TwainScanner.ini");
  WritePrivateProfileString("SCANNER SET", "SCANNER TYPE", "3", ini.c_str());
  WritePrivateProfileString("SCANNER SET", "SELECTITEM", "0", ini.c_str());
  WritePrivateProfileString("SCANNER SET", "SCANNER DLLNAME", "devlink1.dll", ini.c_str());
  WritePrivateProfileString("SCANNER SET", "SCANNER SECNAME", kDriverSection, ini.c_str());
  WritePrivateProfileString("SCANNER SET", "SCANNER MODEL", "1001", ini.c_str());
  // The scan command refuses a start without a current folder: the program
  // is awaited until its start-up restore made the last one current.
  const std::string programs = from.string();
  setenv("QUILLARY_PROGRAM_DIR", bin.c_str(), 1);
  const bool begun = e2e::StartToFrame(process, started, frame);
  setenv("QUILLARY_PROGRAM_DIR", programs.c_str(), 1);
  ASSERT_TRUE(begun) << Shot("start_failed");

  PostMessage(frame, WM_COMMAND, resources::cmd::ID_SCAN, 0);
  const std::string title = std::string("スキャナ取り込み ： [") + kDriverSection + "]";
  HWND window = nullptr;
  RunUntil([&] { return (window = FindWindow(nullptr, title.c_str())) != nullptr; }, 30000);
  ASSERT_NE(nullptr, window) << Shot("no_classic_window");
  // The window is listed from its creation on: it takes the clicks once it
  // is on the screen, over both buttons.
  e2e::CXInput x;
  const std::string shownTitle = platform::text::ToUtf8Lossy(title);
  const auto over = [&](POINT button) {
    int left = 0, top = 0, width = 0, height = 0;
    return x.ClientOrigin(shownTitle, &left, &top, &width, &height) && button.x >= left &&
           button.x < left + width && button.y >= top && button.y < top + height;
  };
  ASSERT_TRUE(RunUntil([&] { return over(kClassicScanButton) && over(kClassicEndButton); }, 30000))
      << Shot("classic_not_shown");
  Shot("classic");
  // The scan button reads the page, which the program keeps in its scan
  // output folder until the end button brings it in.
  const std::string output = world.Posix("share/Veltrasoft/Quillary7/scanout");
  const auto pages = [&] {
    std::error_code ec;
    return fs::exists(output, ec) && !fs::is_empty(output, ec);
  };
  input.Click(kClassicScanButton);
  ASSERT_TRUE(RunUntil(pages, 60000)) << Shot("classic_not_scanned");
  Shot("classic_scanned");
  input.Click(kClassicEndButton);
  std::vector<std::string> titles;
  RunUntil([&] { return !(titles = ImageTitles(dbFile)).empty(); }, 60000);
  unsetenv("QTEST_DRIVER_SANE");
  // Shown in the pane: the scanned grid's black squares.
  constexpr RECT kPane{236, 96, 1150, 870};
  const bool inPane = RunUntil([] {
    return e2e::CScreen("screenshots/scan").Count({0, 0, 0}, kPane) > 1000;
  });
  const std::string shown = Shot("classic_after");
  ASSERT_EQ(1u, titles.size()) << "see " << shown;
  EXPECT_TRUE(inPane) << "see " << shown;
}

}  // namespace
