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
#include "platform/ipc/ipc.h"
#include "platform/process/process.h"
#include "platform/registry/ini.h"
#include "platform/sys/sysapi.h"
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

class ScanProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    setenv("HOME", world.Posix().c_str(), 1);
    setenv("XDG_DATA_HOME", world.Posix("share").c_str(), 1);
    // SANE's test device alone, and its reader kept from hanging on a
    // cancel in every program started from here (the scan program too).
    fs::create_directories(world.Posix("sane"));
    std::ofstream(world.Posix("sane/dll.conf")) << "test\n";
    std::ofstream(world.Posix("sane/test.conf"))
        << "number_of_devices 1\nmode Gray\ndepth 8\nresolution 75.0\n"
        << "test-picture \"Grid\"\nbr_x 120.0\nbr_y 160.0\n";
    setenv("SANE_CONFIG_DIR", world.Posix("sane").c_str(), 1);
    setenv("LD_PRELOAD", QTEST_DEFERRED_CANCEL, 1);
    CProfile& profile = world.Profile();
    profile.WriteProfileInt("Browser", "FirstRunUpdateCheck", 1);
    profile.WriteProfileInt("Browser", "AsyncUpdateCheck", 0);
    profile.WriteProfileString("Browser", "KankyoScanNameBase", "スキャン");
    profile.WriteProfileInt("Browser", "KankyoScanNameDate", 0);
    profile.WriteProfileInt("Browser", "KankyoScanNameTime", 0);
    // The scanner the user chose: the test device.
    fs::create_directories(world.Posix("share/Veltrasoft/Quillary"));
    const std::string ini = world.Win("share\\Veltrasoft\\Quillary\\TwainScanner.ini");
    WritePrivateProfileString("SCANNER SET", "SCANNER TYPE", "1", ini.c_str());
    WritePrivateProfileString("PARTWAIN", "DEFAULT SOURCE", "test:0", ini.c_str());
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
  ASSERT_TRUE(e2e::StartProgramProcess("", &process));
  started = true;
  RunUntil([&] { return (frame = FindRunningMainFrame()) != nullptr; }, 60000);
  ASSERT_NE(nullptr, frame) << Shot("start_failed");
  RunFor(3000);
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

}  // namespace
