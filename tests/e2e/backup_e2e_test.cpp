// Backup and restore as a user runs them in the real quillary, started under
// the test display with a private home and driven with real X input: the
// desktop backed up from the File menu (the offered file taken), a picture
// deleted with the Delete key, the backup restored into a new folder from
// the File menu's restore dialog (paths as the system names them), and the
// deleted picture shown again from the restored desktop. Screenshots in
// "screenshots/backup".
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "../app/app_test_env.h"
#include "app/quillary_app.h"
#include "e2e_desktop.h"
#include "e2e_screen.h"
#include "e2e_testing.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/text/cp932.h"
#include "store/filing_store.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
namespace img = platform::imaging;
using e2e::Rgb;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

constexpr Rgb kRed = {220, 40, 40}, kBlue = {40, 80, 220};

struct CScreen : e2e::CScreen {
  CScreen() : e2e::CScreen("screenshots/backup") {}
};

// The titles of the documents of a desktop file, read as another program
// reads them.
std::vector<std::string> Titles(const std::string& posixDb) {
  std::vector<std::string> titles;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(posixDb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT Title FROM ItemMST", -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << posixDb << ": " << sqlite3_errmsg(db);
    } else {
      while (sqlite3_step(statement) == SQLITE_ROW)
        titles.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
  } else {
    ADD_FAILURE() << posixDb << ": " << sqlite3_errmsg(db);
  }
  sqlite3_close(db);
  std::sort(titles.begin(), titles.end());
  return titles;
}

class BackupProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(input.Usable()) << "the display has no XTest extension";
    // The private home is the documents folder, where the backup goes.
    e2e::UseWorldAsHome(world);
    folder = world.Posix("docs/Filing");
    fs::create_directories(folder);
    MakeDesktop();
    ASSERT_TRUE(e2e::StartProgramProcess("", &process));
    started = true;
    ASSERT_TRUE(RunUntil(
        [&] {
          frame = FindRunningMainFrame();
          return frame || WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
        },
        60000));
    ASSERT_NE(nullptr, frame) << "the program ended without its window";
    ASSERT_TRUE(RunUntil([&] { return Locate(kBlue).has_value(); }, 20000))
        << "the pictures were never shown; see " << Shot("start_failed");
    RunFor(2500);  // the splash closes on its timer
  }
  void TearDown() override {
    if (started) e2e::CloseProgram(process, frame);
    CGuiTest::TearDown();
  }

  void MakeDesktop() {
    const std::string managementFile = world.Win("docs\\Filing\\qx7.mdb");
    CFilingStore& store = TheFilingStore();
    FolderRecord root;
    ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(world, &root));
    for (const auto& [title, colour] : {std::pair{"keep", kRed}, std::pair{"gone", kBlue}}) {
      ASSERT_NO_FATAL_FAILURE(e2e::AddPictureDocument(
          store, root.FolderNo, folder, {title, "png", img::kFormatPng, 300, 240, colour}));
    }
    store.CloseDesktop(0);
    store.FreeDesktopRegistrations();
    e2e::OpenDesktopAtStart(world.Profile(), managementFile, 1200, 900);
  }

  std::optional<POINT> Locate(Rgb colour) {
    CScreen screen;
    return screen.Find(colour, kPane);
  }
  std::string Shot(const std::string& name) {
    CScreen screen;
    const std::string path = screen.Save(name);
    EXPECT_FALSE(path.empty()) << name;
    return path;
  }
  // A path typed as a user types it (Shift for the colon); letters come
  // out small, which the path lookup does not mind.
  void TypePath(const std::string& text) {
    for (char c : text) {
      if (c == '/') {
        input.Key("slash", false, 60);
      } else if (c == ':') {
        keys.Hold("Shift_L", true);
        input.Key("colon", false, 60);
        keys.Hold("Shift_L", false);
      } else if (c == '\\') {
        input.Key("backslash", false, 60);
      } else if (c == '-') {
        input.Key("minus", false, 60);
      } else if (c == '.') {
        input.Key("period", false, 60);
      } else if (c == '_') {
        keys.Hold("Shift_L", true);
        input.Key("underscore", false, 60);
        keys.Hold("Shift_L", false);
      } else {
        input.Key(std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(c)))),
                  false, 60);
      }
    }
    RunFor(300);
  }
  // The backup files in the documents folder (the private home).
  std::vector<fs::path> Backups() {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(world.Posix()))
      if (e.path().extension() == ".qx7b") found.push_back(e.path());
    return found;
  }

  // The document pane of the frame placed at 0,0 with its 1200 by 900 size.
  static constexpr RECT kPane{236, 96, 1150, 870};
  // The restore dialog's OK button, the dialog centred on that frame.
  static constexpr POINT kRestoreOk{744, 496};

  app_test::CAppWorld world;
  e2e::CInput input;
  e2e::CXInput keys;  // Shift held while a key is typed
  std::string folder;
  bool started = false;
  PROCESS_INFORMATION process{};
  HWND frame = nullptr;
};

TEST_F(BackupProgramTest, ADeletedPictureComesBackFromTheRestoredBackup) {
  Shot("start");
  // File > Backup: the save dialog offers the dated file in the documents
  // folder; Return takes it.
  input.AltKey("f");
  input.Key("b", false, 2500);
  Shot("backup_file_dialog");
  input.Key("Return", false, 1500);
  ASSERT_TRUE(RunUntil([&] { return Backups().size() == 1; }, 30000))
      << "no backup file; see " << Shot("backup_failed");
  const fs::path backup = Backups().front();
  EXPECT_NE(std::string::npos,
            backup.filename().string().find(platform::text::ToUtf8Lossy("バックアップ")))
      << backup.filename();
  RunFor(1500);
  Shot("backed_up");

  // The blue picture deleted with the Delete key (a question may come
  // first; Return answers it with its default button).
  const std::optional<POINT> blue = Locate(kBlue);
  ASSERT_TRUE(blue.has_value());
  input.Click(*blue);
  input.Key("Delete", false, 1500);
  if (fs::exists(folder + "/gone.png")) input.Key("Return", false, 1500);
  ASSERT_TRUE(RunUntil([&] { return !fs::exists(folder + "/gone.png"); }, 10000))
      << Shot("delete_failed");
  RunFor(1000);
  ASSERT_FALSE(Locate(kBlue).has_value()) << Shot("still_shown");
  Shot("deleted");

  // File > Restore: the dialog offers the documents folder as the system
  // names it (copied out of the field as a user would).
  input.AltKey("f");
  input.Key("v", false, 2000);
  Shot("restore_dialog");
  input.Key("a", true, 300);
  input.Key("c", true, 800);
  std::string offered;
  if (wxTheClipboard->Open()) {
    wxTextDataObject text;
    if (wxTheClipboard->GetData(text)) offered = text.GetText().utf8_string();
    wxTheClipboard->Close();
  }
  while (offered.size() > 1 && offered.back() == '/') offered.pop_back();
  EXPECT_EQ(fs::path(world.Posix()).lexically_normal().string(),
            fs::path(offered).lexically_normal().string());
  // The destination is a new folder, the file the backup, both typed as
  // the system names them.
  TypePath(world.Posix("restored"));
  // The two fields come first in the dialog's Tab order, then the two
  // browse buttons and OK.
  input.Key("Tab", false, 300);
  // The dated name is typed through an input method; a copy under a plain
  // name is typed instead.
  fs::copy_file(backup, world.Posix("desk.qx7b"));
  TypePath(world.Posix("desk.qx7b"));
  Shot("restore_filled");
  input.Click(kRestoreOk);
  RunFor(2000);
  const std::string restored = world.Posix("restored");
  ASSERT_TRUE(RunUntil([&] { return fs::exists(restored + "/gone.png"); }, 30000))
      << "nothing restored; see " << Shot("restore_failed");
  // The restored desktop is registered and shown: the picture is back.
  ASSERT_TRUE(RunUntil([&] { return Locate(kBlue).has_value(); }, 20000))
      << "the restored picture is not shown; see " << Shot("restored_not_shown");
  RunFor(1000);
  Shot("restored");
  // The new desktop's registration offers to look for files the rows do
  // not name yet; its default answer goes on, and the pictures stay.
  input.Key("Return", false, 3000);
  EXPECT_TRUE(Locate(kBlue).has_value() && Locate(kRed).has_value()) << Shot("after_question");
  Shot("restored_done");
  EXPECT_EQ((std::vector<std::string>{"gone", "keep"}), Titles(restored + "/qx7.mdb"));
  EXPECT_FALSE(fs::exists(folder + "/gone.png"));
}

}  // namespace
