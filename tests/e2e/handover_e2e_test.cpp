// The main program started as its users start it, for what only the whole
// program shows: the filing store's hooks its start-up installs, the start
// folder of the preferences selected in the real folder tree, and requests
// handed over by later starts (an import description, a scanner's hand-off
// file, file paths on the command line) ending as rows of the desktop.
// Screenshots are kept in the test folder's "screenshots".
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "../app/app_test_env.h"
#include "app/program_hooks.h"
#include "app/quillary_app.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/process/process.h"
#include "platform/registry/ini.h"
#include "platform/sys/sysapi.h"
#include "platform/text/cp932.h"
#include "resources/quillary/command_ids.h"
#include "store/filing_store.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/pipe_watch.h"

// After the store, which brings its date type.
#include "e2e_desktop.h"
#include "e2e_picture_read.h"
#include "e2e_testing.h"
#include "x_input.h"

namespace {

using e2e::Now;
using platform::process::QuoteArgument;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;
namespace fs = std::filesystem;
namespace img = platform::imaging;

using e2e::CancelTheSlowRead;
using e2e::kEndlessEps;
using e2e::kPictureReadTitle;
using e2e::ReadingAPicture;
using e2e::SaveScreen;

// One row of the desktop's ItemMST (titles in UTF-8, as stored).
struct Row {
  LONG itemNo = 0;
  std::string title;
  LONG type = 0;
  LONG folder = 0;
  LONG mother = 0;
};

// The rows of the desktop file, or of one of its tables.
std::vector<Row> ReadItems(const std::string& posixDb) {
  std::vector<Row> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(posixDb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return rows;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT ItemNo, Title, ItemType, FolderNo, MotherItemNo FROM ItemMST "
                         "ORDER BY ItemNo",
                         -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      Row row;
      row.itemNo = sqlite3_column_int(statement, 0);
      const unsigned char* title = sqlite3_column_text(statement, 1);
      row.title = title ? reinterpret_cast<const char*>(title) : "";
      row.type = sqlite3_column_int(statement, 2);
      row.folder = sqlite3_column_int(statement, 3);
      row.mother = sqlite3_column_int(statement, 4);
      rows.push_back(row);
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// The number of a folder row by its path (UTF-8), 0 when there is none.
// The paths are compared here: the program's text collation is its own.
LONG FolderNumber(const std::string& posixDb, const std::string& path) {
  LONG number = 0;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(posixDb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT FolderNo, Path FROM FolderMST", -1, &statement, nullptr) ==
        SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 1);
        if (text && path == reinterpret_cast<const char*>(text))
          number = sqlite3_column_int(statement, 0);
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return number;
}

// The stored thumbnail sizes of an item (0, 0 when it has none).
std::pair<LONG, LONG> ThumbnailSize(const std::string& posixDb, LONG itemNo) {
  std::pair<LONG, LONG> size{0, 0};
  const std::string thumbs = fs::path(posixDb).parent_path() / "qx7thumb.mdb";
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(thumbs.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT ThumbSizeX, ThumbSizeY FROM ThumbMST WHERE ItemNo = ?", -1,
                           &statement, nullptr) == SQLITE_OK) {
      sqlite3_bind_int(statement, 1, itemNo);
      if (sqlite3_step(statement) == SQLITE_ROW)
        size = {sqlite3_column_int(statement, 0), sqlite3_column_int(statement, 1)};
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return size;
}

const Row* FindRow(const std::vector<Row>& rows, const std::string& title, LONG type) {
  for (const Row& row : rows)
    if (row.title == title && row.type == type) return &row;
  return nullptr;
}

std::string ReadText(const std::string& posix) {
  std::ifstream in(posix, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void MakePicture(const std::string& posix, img::Colour colour) {
  img::CImage picture;
  ASSERT_EQ(0, img::CImage::Create(320, 240, 24, picture));
  ASSERT_EQ(0, img::Fill(picture, colour));
  ASSERT_EQ(0, img::SaveFile(posix, picture, img::kFormatJpeg, 24, 80, 0));
}

constexpr e2e::Rgb kRed = {220, 40, 40};

img::Colour ToColour(e2e::Rgb c) {
  return static_cast<img::Colour>(c.r | (c.g << 8) | (c.b << 16));
}

class HandoverProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    // A private home for the started program.
    e2e::UseWorldAsHome(world);
    report = world.Posix("hooks.txt");
    setenv(kHookReportVariable, world.Win("hooks.txt").c_str(), 1);
    CProfile& profile = world.Profile();
    // The web viewer server has tests of its own.
    profile.WriteProfileInt("Browser", "KankyoViewerWebServer", 0);
    profile.WriteProfileInt("Browser", "MainFrameWidth", 1200);
    profile.WriteProfileInt("Browser", "MainFrameHeight", 900);
    profile.WriteProfileInt("Browser", "MainFrameLeft", 0);
    profile.WriteProfileInt("Browser", "MainFrameTop", 0);
    MakeDesktop();
  }
  void TearDown() override {
    StopProgram();
    unsetenv(kHookReportVariable);
    CGuiTest::TearDown();
  }

  // The folder "docs/Filing" (with "sub") registered as the only local
  // desktop, and the last desktop of the previous run.
  void MakeDesktop() {
    folder = world.Posix("docs/Filing");
    dbFile = folder + "/qx7.mdb";
    fs::create_directories(folder + "/sub");
    const std::string managementFile = world.Win("docs\\Filing\\qx7.mdb");
    CFilingStore& store = TheFilingStore();
    FolderRecord root;
    ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(world, &root));
    rootNo = root.FolderNo;
    // A text whose thumbnail is older than its file: a small grey picture
    // of another size than a text's page.
    app_test::MakeFile(folder + "/notes.txt", "notes of the desktop\r\n");
    img::CImage grey;
    ASSERT_EQ(0, img::CImage::Create(10, 10, 24, grey));
    ASSERT_EQ(0, img::Fill(grey, 0x808080));
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(0, img::SaveMemory(grey, img::kFormatJpeg, 24, 80, bytes));
    ItemRecord notes;
    notes.FolderNo = rootNo;
    notes.Title = "notes";
    notes.Ext = "txt";
    notes.ItemType = 2;
    notes.ItemDateTime = notes.AccessDateTime = Now();
    ThumbRecord old;
    SYSTEMTIME long_ago{};
    long_ago.wYear = 2001;
    long_ago.wMonth = 1;
    long_ago.wDay = 1;
    old.ThumbDateTime = COleDateTime(long_ago);
    old.ThumbSizeX = 10;
    old.ThumbSizeY = 10;
    old.ThumbData.assign(bytes.begin(), bytes.end());
    ASSERT_TRUE(store.Db().AddDocumentRows(notes, &old, nullptr)) << store.Db().GetErrorText();
    notesNo = notes.ItemNo;
    store.CloseDesktop(0);
    store.FreeDesktopRegistrations();
    CProfile& profile = world.Profile();
    profile.WriteProfileString("Browser", "LocalDesktopPath0", managementFile.c_str());
    profile.WriteProfileString("Browser", "LocalDesktopLocalDBName0", "Local001.mdb");
    profile.WriteProfileString("Browser", "CurrentDesktopType", "274");
    profile.WriteProfileString("Browser", "CurrentDesktopPath", managementFile.c_str());
    profile.WriteProfileString("Browser", "CurrentDesktopID", "1");
  }

  // Starts the program (with `arguments`, a command line's quoted
  // arguments, in the working folder `directory`, a Windows path; empty:
  // the test's) and waits until its start-up restore is over (the hook
  // report is written then).
  void StartProgram(const std::string& arguments = "", const std::string& directory = "") {
    ASSERT_NE(nullptr, std::getenv("QUILLARY_PROGRAM_DIR"));
    ASSERT_TRUE(e2e::StartProgramProcess(arguments, &process, directory));
    started = true;
    RunUntil(
        [&] {
          frame = FindRunningMainFrame();
          return (frame && fs::exists(report)) || Ended();
        },
        60000);
    ASSERT_FALSE(Ended()) << "the program ended at its start";
    ASSERT_TRUE(frame && fs::exists(report))
        << "the start-up never ended; see " << SaveScreen("handover_start_failed");
    // The splash closes and the tree and pane are painted.
    RunFor(3000);
  }
  // Closes the program as its close box does.
  void StopProgram() {
    if (!started) return;
    started = false;
    e2e::CloseProgram(process, frame);
  }
  bool Ended() const { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }
  // Whether the program's box of an import (its refusal) is shown.
  static bool ImportBoxShown(e2e::CXInput& x) {
    int left = 0, top = 0;
    return x.ClientOrigin(reinterpret_cast<const char*>(u8"インポート"), &left, &top);
  }

  // A later start with `arguments` (in the working folder `directory`, as
  // StartProgram's): it hands them to the running program and ends; its
  // exit code.
  DWORD StartLater(const std::string& arguments, const std::string& directory = "") {
    PROCESS_INFORMATION later;
    if (!e2e::StartProgramProcess(arguments, &later, directory)) return 255;
    RunUntil([&] { return WaitForSingleObject(later.hProcess, 0) == WAIT_OBJECT_0; }, 30000);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(later.hProcess, &code);
    CloseHandle(later.hThread);
    CloseHandle(later.hProcess);
    return code;
  }

  // Waits until the desktop's rows satisfy `done`; the rows then.
  std::vector<Row> WaitForRows(const std::function<bool(const std::vector<Row>&)>& done) {
    std::vector<Row> rows;
    RunUntil(
        [&] {
          rows = ReadItems(dbFile);
          return done(rows);
        },
        30000);
    return rows;
  }

  // Rows added to the desktop before the program starts.
  void AddRows(const std::function<void(CFilingStore&)>& add) {
    CFilingStore& store = TheFilingStore();
    auto again = std::make_unique<DesktopRegistration>();
    again->Path = world.Win("docs\\Filing\\qx7.mdb");
    again->LocalDBName = "Local001.mdb";
    store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(again));
    ASSERT_TRUE(store.OpenDesktop(KIND_LOCAL_DESKTOP, 1, 0));
    add(store);
    store.CloseDesktop(0);
    store.FreeDesktopRegistrations();
  }

  // A document of `type` with a red thumbnail of 120 x 90 pixels, added
  // before the program starts; its number.
  LONG AddRedDocument(const std::string& title, const std::string& ext, LONG type) {
    LONG itemNo = 0;
    AddRows([&](CFilingStore& store) {
      img::CImage red;
      ASSERT_EQ(0, img::CImage::Create(120, 90, 24, red));
      ASSERT_EQ(0, img::Fill(red, ToColour(kRed)));
      std::vector<std::uint8_t> bytes;
      ASSERT_EQ(0, img::SaveMemory(red, img::kFormatJpeg, 24, 80, bytes));
      itemNo = e2e::AddPictureRows(store, rootNo, title, ext, bytes, 120, 90, "", type);
    });
    return itemNo;
  }

  app_test::CAppWorld world;
  std::string report;
  std::string folder;
  std::string dbFile;
  LONG rootNo = 0;
  LONG notesNo = 0;
  bool started = false;
  PROCESS_INFORMATION process{};
  HWND frame = nullptr;
};

TEST_F(HandoverProgramTest, StartUpInstallsEveryHookOfTheFilingStore) {
  StartProgram();
  const std::string text = ReadText(report);
  for (const char* hook :
       {"searchFolderExtFlag", "folderDocumentLimit", "importFileToFolder", "requestMedium",
        "askLogin", "askYesAllNo", "chooseImageFile", "renderThumbnail", "thumbnailOfPicture"}) {
    EXPECT_NE(std::string::npos, text.find(std::string(hook) + " set\n")) << hook << "\n" << text;
  }
  EXPECT_EQ(std::string::npos, text.find("unset")) << text;
}

TEST_F(HandoverProgramTest, StaleThumbnailsAreMadeAgainByTheImportsMaker) {
  ASSERT_NE(0, notesNo);
  ASSERT_EQ((std::pair<LONG, LONG>{10, 10}), ThumbnailSize(dbFile, notesNo));
  StartProgram();
  // "サムネイルの全更新" on the desktop the program restored.
  ASSERT_TRUE(PostMessage(frame, WM_COMMAND, 32860, 0));
  // A text gets the page picture the import gives it.
  EXPECT_TRUE(RunUntil([&] { return ThumbnailSize(dbFile, notesNo).first != 10; }, 20000));
  EXPECT_EQ((std::pair<LONG, LONG>{103, 146}), ThumbnailSize(dbFile, notesNo));
  RunFor(1500);
  EXPECT_FALSE(SaveScreen("handover_thumbnails").empty());
}

TEST_F(HandoverProgramTest, TheStartFolderOfThePreferencesIsSelected) {
  CProfile& profile = world.Profile();
  profile.WriteProfileInt("Browser", "KankyoFolderFirstCheck", 1);
  profile.WriteProfileInt("Browser", "KankyoFolderFirstMode", 1);
  profile.WriteProfileString("Browser", "KankyoFolderFirstPath",
                             world.Win("docs\\Filing\\sub").c_str());
  app_test::MakeFile(folder + "/sub/memo.txt", "memo of the start folder\r\n");
  StartProgram();
  EXPECT_FALSE(SaveScreen("handover_start_folder").empty());
  StopProgram();
  // The folder the program ended on is the one it started on: the start
  // folder, not the last desktop's root.
  EXPECT_EQ(world.Win("docs\\Filing\\sub"),
            profile.GetProfileString("Browser", "CurrentDesktopPath"));
  // Selecting it showed its file, registered as the folder's document.
  const std::vector<Row> rows = ReadItems(dbFile);
  const Row* memo = FindRow(rows, "memo", 2);
  ASSERT_NE(nullptr, memo);
  EXPECT_EQ(FolderNumber(dbFile, "sub"), memo->folder);
}

TEST_F(HandoverProgramTest, AnImportDescriptionFillsANewFolderWithItsStack) {
  StartProgram();
  const std::string import = world.Posix("share/Veltrasoft/Quillary7/import");
  fs::create_directories(import);
  const std::string ini = world.Win("share\\Veltrasoft\\Quillary7\\import\\list.ini");
  WritePrivateProfileString("Command", "App", "Scanner", ini.c_str());
  WritePrivateProfileString("Command", "ImportObjCount", "1", ini.c_str());
  WritePrivateProfileString("Command", "ImportItemTotal", "2", ini.c_str());
  WritePrivateProfileString("ImportObj1", "ItemCount", "2", ini.c_str());
  WritePrivateProfileString("ImportObj1", "StackTitle", "pages", ini.c_str());
  for (int m = 1; m <= 2; ++m) {
    const std::string key = std::to_string(m);
    app_test::MakeFile(import + "/p" + key + ".txt", "page " + key + "\r\n");
    WritePrivateProfileString("ImportObj1", ("ItemTitle" + key).c_str(), ("p" + key).c_str(),
                              ini.c_str());
    WritePrivateProfileString("ImportObj1", ("ItemExt" + key).c_str(), "txt", ini.c_str());
  }
  EXPECT_EQ(0u, StartLater("/Import list.ini"));
  const std::string name = reinterpret_cast<const char*>(u8"Scannerからのインポート");
  WaitForRows([](const std::vector<Row>& r) {
    return FindRow(r, "pages", 1) || (FindRow(r, "p1", 2) && FindRow(r, "p2", 2));
  });
  RunFor(2000);
  EXPECT_FALSE(SaveScreen("handover_import_description").empty());
  const std::vector<Row> rows = ReadItems(dbFile);
  ASSERT_TRUE(fs::is_directory(folder + "/" + name));
  const LONG created = FolderNumber(dbFile, name);
  ASSERT_GT(created, 0);
  // The pages and their stack belong to the new folder.
  const Row* stack = FindRow(rows, "pages", 1);
  ASSERT_NE(nullptr, stack);
  EXPECT_EQ(created, stack->folder);
  for (const char* page : {"p1", "p2"}) {
    const Row* row = FindRow(rows, page, 2);
    ASSERT_NE(nullptr, row) << page;
    EXPECT_EQ(created, row->folder) << page;
    EXPECT_EQ(stack->itemNo, row->mother) << page;
  }
  // The program ends on the new folder.
  StopProgram();
  EXPECT_EQ(world.Win("docs\\Filing\\") + "Scannerからのインポート",
            world.Profile().GetProfileString("Browser", "CurrentDesktopPath"));
}

TEST_F(HandoverProgramTest, AScannerHandOffBecomesOneStackOfItsPages) {
  StartProgram();
  fs::create_directories(world.Posix("scans"));
  MakePicture(world.Posix("scans/page1.jpg"), 0x2828DC);
  MakePicture(world.Posix("scans/page2.jpg"), 0x3CB428);
  const std::string ini = world.Win("scans\\scan0001.ini");
  WritePrivateProfileString("INFO", "Application", "ScanSnap Manager", ini.c_str());
  WritePrivateProfileString("FILES", "FileCount", "2", ini.c_str());
  WritePrivateProfileString("FILES", "File1", world.Win("scans\\page1.jpg").c_str(), ini.c_str());
  WritePrivateProfileString("FILES", "File2", world.Win("scans\\page2.jpg").c_str(), ini.c_str());
  EXPECT_EQ(0u, StartLater(QuoteArgument(ini)));
  WaitForRows([](const std::vector<Row>& r) {
    return FindRow(r, "scan0001", 1) || (FindRow(r, "page1", 5) && FindRow(r, "page2", 5));
  });
  RunFor(2000);
  EXPECT_FALSE(SaveScreen("handover_scanner").empty());
  const std::vector<Row> rows = ReadItems(dbFile);
  const Row* stack = FindRow(rows, "scan0001", 1);
  ASSERT_NE(nullptr, stack) << rows.size() << " rows";
  EXPECT_EQ(rootNo, stack->folder);
  int pages = 0;
  for (const Row& row : rows) pages += row.mother == stack->itemNo ? 1 : 0;
  EXPECT_EQ(2, pages);
}

TEST_F(HandoverProgramTest, FilesNamedOnTheCommandLineAreImported) {
  StartProgram();
  // A Linux path, a Linux path with Japanese names and a drive path with
  // them: each names an existing file, so each is a path.
  const std::string japanese = reinterpret_cast<const char*>(u8"請求書");
  fs::create_directories(world.Posix("in/") + japanese);
  app_test::MakeFile(world.Posix("in/plain.txt"), "plain\r\n");
  app_test::MakeFile(world.Posix("in/") + japanese + "/" + japanese + "1.txt", "one\r\n");
  app_test::MakeFile(world.Posix("in/") + japanese + "/" + japanese + "2.txt", "two\r\n");
  // The command line of CreateProcess is CP932; the started program gets
  // its arguments in UTF-8, as from a shell.
  const auto cp932 = [](const std::string& utf8) {
    return platform::text::ToCp932(utf8).value_or(std::string());
  };
  const struct {
    std::string argument;  // CP932
    std::string title;     // the document it becomes (UTF-8, as stored)
  } cases[] = {
      {cp932(world.Posix("in/plain.txt")), "plain"},
      {cp932(world.Posix("in/") + japanese + "/" + japanese + "1.txt"), japanese + "1"},
      {world.Win("in/" + japanese + "/" + japanese + "2.txt"), japanese + "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ASSERT_FALSE(c.argument.empty());
    EXPECT_EQ(0u, StartLater(QuoteArgument(c.argument)));
    const std::vector<Row> rows =
        WaitForRows([&](const std::vector<Row>& r) { return FindRow(r, c.title, 2) != nullptr; });
    const Row* row = FindRow(rows, c.title, 2);
    EXPECT_NE(nullptr, row) << "see " << SaveScreen("handover_command_line_failed");
    if (row) {
      EXPECT_EQ(rootNo, row->folder);
    }
  }
  RunFor(1000);
  EXPECT_FALSE(SaveScreen("handover_command_line").empty());
}

// A file named by its full Linux path that is not there is refused with a
// message, at the program's first start and when a later start hands it
// over: its "/" does not make it a switch that is dropped without a word.
TEST_F(HandoverProgramTest, AFullPathNamingNothingIsRefusedAtTheStartAndWhenHandedOver) {
  e2e::CXInput x;
  if (!x.Usable()) GTEST_SKIP() << "no XTest on this display";
  const auto boxShown = [&] { return ImportBoxShown(x); };
  // The box comes, and Enter answers it.
  const auto answer = [&](const std::string& shot) {
    if (!RunUntil(boxShown, 30000)) return ADD_FAILURE() << "no box; see " << SaveScreen(shot);
    RunFor(1000);  // painted, for the screenshot
    SaveScreen(shot);
    x.Key("Return");
    EXPECT_TRUE(RunUntil([&] { return !boxShown(); }, 10000))
        << "the box stays; see " << SaveScreen(shot + "_stays");
  };
  StartProgram(QuoteArgument(world.Posix("gone.txt")));
  answer("full_path_refused_at_start");
  EXPECT_EQ(0u, StartLater(QuoteArgument(world.Posix("gone too.txt"))));
  answer("full_path_refused_when_handed");
  EXPECT_FALSE(Ended());
}

// The program started in one folder (as from the desktop's menu) and a
// later start in another, as from a terminal there: a relative name is the
// file of the folder where it was typed, not the file of that name in the
// program's own folder, and a missing one is refused with a message (the
// program's folder holds a file of that name too, which is not filed).
TEST_F(HandoverProgramTest, ARelativeNameIsTheFileOfTheFolderWhereItWasTyped) {
  e2e::CXInput x;
  if (!x.Usable()) GTEST_SKIP() << "no XTest on this display";
  const auto boxShown = [&] { return ImportBoxShown(x); };
  app_test::MakeFile(world.Posix("menu/rel.txt"), "the program's folder\r\n");
  app_test::MakeFile(world.Posix("menu/gone.txt"), "the program's folder\r\n");
  app_test::MakeFile(world.Posix("terminal/rel.txt"), "the terminal's folder\r\n");
  StartProgram("", world.Win("menu"));

  EXPECT_EQ(0u, StartLater("rel.txt", world.Win("terminal")));
  const std::vector<Row> rows =
      WaitForRows([](const std::vector<Row>& r) { return FindRow(r, "rel", 2) != nullptr; });
  const Row* row = FindRow(rows, "rel", 2);
  ASSERT_NE(nullptr, row) << "see " << SaveScreen("relative_name_not_filed");
  EXPECT_EQ(rootNo, row->folder);
  EXPECT_EQ("the terminal's folder\r\n", ReadText(folder + "/rel.txt"));
  // The import's progress goes; no message stays.
  EXPECT_TRUE(RunUntil([&] { return !boxShown(); }, 10000))
      << "see " << SaveScreen("relative_name_box");

  EXPECT_EQ(0u, StartLater("./gone.txt", world.Win("terminal")));
  // Its text names the terminal's folder: see the screenshot.
  if (!RunUntil(boxShown, 30000)) {
    ADD_FAILURE() << "no box; see " << SaveScreen("relative_missing_not_refused");
  } else {
    RunFor(1000);  // painted, for the screenshot
    SaveScreen("relative_missing_refused");
    x.Key("Return");
    EXPECT_TRUE(RunUntil([&] { return !boxShown(); }, 10000))
        << "the box stays; see " << SaveScreen("relative_missing_refused_stays");
  }
  EXPECT_EQ(nullptr, FindRow(ReadItems(dbFile), "gone", 2));
  EXPECT_FALSE(fs::exists(folder + "/gone.txt"));
  EXPECT_FALSE(Ended());
}

// Later starts typed in other folders than the program's own, which holds
// a file of each name too. In a folder whose name has no Windows form
// ("café") a name has no path the running program can open: it is refused
// with a message, and the program's own file of that name is not filed. A
// "~" the shell left as it is (quoted) is a folder of the typed folder, as
// at a first start, not the home folder.
TEST_F(HandoverProgramTest, ANameHandedOverIsTheFileOfItsFolderOrRefused) {
  e2e::CXInput x;
  if (!x.Usable()) GTEST_SKIP() << "no XTest on this display";
  const auto boxShown = [&] { return ImportBoxShown(x); };
  const std::string cafe = world.Posix(reinterpret_cast<const char*>(u8"café"));
  app_test::MakeFile(world.Posix("menu/k.txt"), "the program's folder\r\n");
  app_test::MakeFile(cafe + "/k.txt", "the folder without a Windows form\r\n");
  app_test::MakeFile(world.Posix("menu/~/x2.txt"), "the program's folder\r\n");
  app_test::MakeFile(world.Posix("terminal/~/x2.txt"), "the terminal's folder\r\n");
  app_test::MakeFile(world.Posix("x2.txt"), "the home folder\r\n");
  StartProgram("", world.Win("menu"));

  // No Windows path names the folder: the later start is begun in this
  // process's working folder, made that one for it.
  char saved[4096];
  ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
  ASSERT_EQ(0, chdir(cafe.c_str()));
  const DWORD code = StartLater("k.txt");
  ASSERT_EQ(0, chdir(saved));
  EXPECT_EQ(0u, code);
  if (!RunUntil(boxShown, 30000)) {
    ADD_FAILURE() << "no box; see " << SaveScreen("no_windows_form_not_refused");
  } else {
    RunFor(1000);  // painted, for the screenshot
    SaveScreen("no_windows_form_refused");
    x.Key("Return");
    EXPECT_TRUE(RunUntil([&] { return !boxShown(); }, 10000))
        << "the box stays; see " << SaveScreen("no_windows_form_refused_stays");
  }
  RunFor(2000);
  EXPECT_EQ(nullptr, FindRow(ReadItems(dbFile), "k", 2));
  EXPECT_FALSE(fs::exists(folder + "/k.txt"));

  EXPECT_EQ(0u, StartLater("~/x2.txt", world.Win("terminal")));
  const std::vector<Row> rows =
      WaitForRows([](const std::vector<Row>& r) { return FindRow(r, "x2", 2) != nullptr; });
  ASSERT_NE(nullptr, FindRow(rows, "x2", 2)) << "see " << SaveScreen("quoted_home_not_filed");
  EXPECT_EQ("the terminal's folder\r\n", ReadText(folder + "/x2.txt"));
  EXPECT_FALSE(Ended());
}

// A name that holds a double quote, which no name the program keeps may
// hold, is refused with a message, at the first start and when a later
// start hands it over, and the plain name beside it is filed all the same.
TEST_F(HandoverProgramTest, ANameWithADoubleQuoteIsRefusedAndTheNameBesideItFiled) {
  e2e::CXInput x;
  if (!x.Usable()) GTEST_SKIP() << "no XTest on this display";
  const auto boxShown = [&] { return ImportBoxShown(x); };
  for (const char* name : {"q\"uote.txt", "r1.txt", "sp \"q.txt", "r2.txt"})
    app_test::MakeFile(world.Posix(std::string("in/") + name), "filed\r\n");
  const struct {
    const char* quoted;  // its name as a start is given it
    const char* plain;   // the document of the name after it
    bool first;          // the first start, else a later one
  } cases[] = {
      {"q\"uote.txt", "r1", true},
      {"sp \"q.txt", "r2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted);
    const std::string arguments = QuoteArgument(c.quoted) + " " + c.plain + ".txt";
    if (c.first) {
      StartProgram(arguments, world.Win("in"));
    } else {
      EXPECT_EQ(0u, StartLater(arguments, world.Win("in")));
    }
    if (!RunUntil(boxShown, 30000)) {
      ADD_FAILURE() << "no box; see " << SaveScreen(std::string("quote_not_refused_") + c.plain);
    } else {
      RunFor(1000);  // painted, for the screenshot
      SaveScreen(std::string("quote_refused_") + c.plain);
      x.Key("Return");
    }
    const std::vector<Row> rows =
        WaitForRows([&](const std::vector<Row>& r) { return FindRow(r, c.plain, 2) != nullptr; });
    const Row* row = FindRow(rows, c.plain, 2);
    ASSERT_NE(nullptr, row) << "see "
                            << SaveScreen(std::string("quote_beside_not_filed_") + c.plain);
    EXPECT_EQ(rootNo, row->folder);
    EXPECT_TRUE(RunUntil([&] { return !boxShown(); }, 10000))
        << "see " << SaveScreen(std::string("quote_box_stays_") + c.plain);
  }
  for (const Row& row : ReadItems(dbFile))
    EXPECT_EQ(std::string::npos, row.title.find('"')) << row.title;
  EXPECT_FALSE(Ended());
}

// A document of the File menu's history, since removed from its desktop,
// chosen while a folder of another desktop is shown: the program says the
// document is gone and shows that folder again with its desktop open, so
// that a file handed over next is filed in the folder the tree marks.
TEST_F(HandoverProgramTest, AMissingHistoryEntryLeavesTheShownFolderCurrent) {
  e2e::CXInput x;
  if (!x.Usable()) GTEST_SKIP() << "no XTest on this display";
  // The second desktop, "docs/Other" with the folder "shelf".
  const std::string other = world.Posix("docs/Other");
  const std::string otherDb = other + "/qx7.mdb";
  fs::create_directories(other + "/shelf");
  {
    CFilingStore& store = TheFilingStore();
    auto registration = std::make_unique<DesktopRegistration>();
    registration->Path = world.Win("docs\\Other\\qx7.mdb");
    registration->LocalDBName = "Local002.mdb";
    registration->Volume = world.Win("docs\\Other");
    ASSERT_EQ(0, store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(registration)));
    ASSERT_TRUE(store.OpenDesktop(KIND_LOCAL_DESKTOP, 1, 0));
    FolderRecord shelf;
    shelf.NodeKind = KIND_LOCAL_FOLDER;
    shelf.RegistrationNo = 1;
    shelf.Path = "shelf";
    ASSERT_EQ(0, store.FindFolderByPath(nullptr, shelf, false));
    store.CloseDesktop(0);
    store.FreeDesktopRegistrations();
  }
  const LONG shelfNo = FolderNumber(otherDb, "shelf");
  ASSERT_NE(0, shelfNo);
  CProfile& profile = world.Profile();
  profile.WriteProfileString("Browser", "LocalDesktopPath1",
                             world.Win("docs\\Other\\qx7.mdb").c_str());
  profile.WriteProfileString("Browser", "LocalDesktopLocalDBName1", "Local002.mdb");
  profile.WriteProfileInt("Browser", "KankyoFolderFirstCheck", 1);
  profile.WriteProfileInt("Browser", "KankyoFolderFirstMode", 1);
  profile.WriteProfileString("Browser", "KankyoFolderFirstPath",
                             world.Win("docs\\Other\\shelf").c_str());
  // The entry: a document of the first desktop that no row holds now.
  profile.WriteProfileInt("Browser", "HistItemNo00", notesNo + 100);
  profile.WriteProfileString("Browser", "HistDBPath00", world.Win("docs\\Filing\\qx7.mdb").c_str());
  profile.WriteProfileString("Browser", "HistString00", "gone.txt");
  StartProgram();
  SaveScreen("history_before");

  ASSERT_TRUE(PostMessage(frame, WM_COMMAND, resources::cmd::ID_HISTORY_FIRST, 0));
  const std::string caption = reinterpret_cast<const char*>(u8"履歴");
  const auto boxShown = [&] {
    int left = 0, top = 0;
    return x.ClientOrigin(caption, &left, &top);
  };
  ASSERT_TRUE(RunUntil(boxShown, 30000)) << "no box; see " << SaveScreen("history_no_box");
  RunFor(1000);  // painted, for the screenshot
  SaveScreen("history_missing");
  x.Key("Return");
  ASSERT_TRUE(RunUntil([&] { return !boxShown(); }, 10000))
      << "the box stays; see " << SaveScreen("history_box_stays");
  RunFor(1000);
  SaveScreen("history_after");

  const std::string next = world.Posix("in/next.txt");
  app_test::MakeFile(next, "next\r\n");
  EXPECT_EQ(0u, StartLater(QuoteArgument(next)));
  const auto filed = [&] {
    for (const Row& row : ReadItems(otherDb))
      if (row.title == "next") return true;
    return false;
  };
  RunUntil(filed, 30000);
  const std::vector<Row> rows = ReadItems(otherDb);
  const Row* row = FindRow(rows, "next", 2);
  ASSERT_NE(nullptr, row) << "see " << SaveScreen("history_next_not_filed");
  EXPECT_EQ(shelfNo, row->folder);
  EXPECT_TRUE(fs::exists(other + "/shelf/next.txt"));
  EXPECT_EQ(nullptr, FindRow(ReadItems(dbFile), "next", 2));
  RunFor(1000);
  EXPECT_FALSE(SaveScreen("history_next_filed").empty());
}

// A first argument of "/" and one name that names nothing is a switch the
// program does not know ("/Web" is not "/web"): it is passed over, and the
// file after it is filed in the current folder without a message.
TEST_F(HandoverProgramTest, AnUnknownSwitchIsPassedOverAndItsFileFiled) {
  e2e::CXInput x;
  if (!x.Usable()) GTEST_SKIP() << "no XTest on this display";
  const std::string title = reinterpret_cast<const char*>(u8"インポート");
  StartProgram();
  const struct {
    const char* argument;
    const char* name;
  } cases[] = {{"/xyz", "x"}, {"/Web", "w"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    const std::string file = world.Posix("in/" + std::string(c.name) + ".txt");
    app_test::MakeFile(file, "filed\r\n");
    EXPECT_EQ(0u, StartLater(std::string(c.argument) + " " + QuoteArgument(file)));
    const std::vector<Row> rows =
        WaitForRows([&](const std::vector<Row>& r) { return FindRow(r, c.name, 2) != nullptr; });
    const Row* row = FindRow(rows, c.name, 2);
    // The import's progress (under the same title) goes; no message stays.
    const auto shown = [&] {
      int left = 0, top = 0;
      return x.ClientOrigin(title, &left, &top);
    };
    if (!RunUntil([&] { return !shown(); }, 10000)) {
      ADD_FAILURE() << "see " << SaveScreen(std::string("unknown_switch_box_") + c.name);
      x.Key("Return");
    }
    ASSERT_NE(nullptr, row) << "see " << SaveScreen(std::string("unknown_switch_") + c.name);
    EXPECT_EQ(rootNo, row->folder);
  }
  RunFor(1000);
  EXPECT_FALSE(SaveScreen("unknown_switch_passed_over").empty());
}

// A pipe, a socket and a link to a pipe under documents' names in the
// desktop's folder and in a sub-folder, as anyone who can write to a shared
// folder can leave them: the program starts, refreshes the folder with its
// sub-folder and takes a hand-over of the pipe (a message names it)
// without waiting in a pipe's opening, and files the folders' own files and
// the next hand-over.
// None of them becomes a document. A watcher lets a reader caught in a
// pipe's opening go on, so that the test fails instead of hanging.
TEST_F(HandoverProgramTest, APipeInTheDesktopNeitherHoldsTheProgramNorIsFiled) {
  e2e::CXInput x;
  if (!x.Usable()) GTEST_SKIP() << "no XTest on this display";
  std::vector<std::string> pipes;
  for (const std::string& place : {folder, folder + "/sub"})
    ASSERT_TRUE(quillary::testing::MakeSpecialEntries(place, pipes)) << place;
  app_test::MakeFile(folder + "/kept.txt", "kept\r\n");
  app_test::MakeFile(folder + "/sub/below.txt", "below\r\n");
  quillary::testing::CPipeWatch watch(pipes);
  StartProgram();
  const auto has = [](const std::vector<Row>& rows, const char* title) {
    return FindRow(rows, title, 2) != nullptr;
  };
  EXPECT_TRUE(has(WaitForRows([&](const auto& r) { return has(r, "kept"); }), "kept"))
      << "see " << SaveScreen("pipe_start");

  // A box captioned `caption` (UTF-8) comes, and Enter answers it.
  const auto answer = [&](const char8_t* caption, const std::string& shot) {
    const std::string title = reinterpret_cast<const char*>(caption);
    const auto shown = [&] {
      int left = 0, top = 0;
      return x.ClientOrigin(title, &left, &top);
    };
    if (!RunUntil(shown, 30000)) return ADD_FAILURE() << "no box; see " << SaveScreen(shot);
    RunFor(1000);  // painted, for the screenshot
    SaveScreen(shot);
    x.Key("Return");
    EXPECT_TRUE(RunUntil([&] { return !shown(); }, 10000))
        << "the box stays; see " << SaveScreen(shot + "_stays");
  };

  // The refresh of the desktop's folder takes its sub-folder too.
  ASSERT_TRUE(PostMessage(frame, WM_COMMAND, resources::cmd::ID_REFRESH, 0));
  answer(u8"最新の情報に更新", "pipe_refresh_question");
  EXPECT_TRUE(has(WaitForRows([&](const auto& r) { return has(r, "below"); }), "below"))
      << "see " << SaveScreen("pipe_refresh");

  // The pipe handed over is refused with a message that names it.
  EXPECT_EQ(0u, StartLater(QuoteArgument(world.Win("docs\\Filing\\sub\\report.txt"))));
  answer(u8"インポート", "pipe_message");

  // The next hand-over is filed.
  app_test::MakeFile(folder + "/after.txt", "after\r\n");
  EXPECT_EQ(0u, StartLater(QuoteArgument(folder + "/after.txt")));
  const std::vector<Row> rows = WaitForRows([&](const auto& r) { return has(r, "after"); });
  EXPECT_TRUE(has(rows, "after")) << "see " << SaveScreen("pipe_after");
  EXPECT_FALSE(watch.Stop()) << "the program waited in a pipe's opening";
  for (const char* special : {"report", "pipelink", "sock"})
    EXPECT_FALSE(has(rows, special)) << special;
  EXPECT_FALSE(Ended());
}

// Where the screen shows a red picture, as it is now.
std::optional<POINT> RedOnScreen() {
  return e2e::CScreen("screenshots").FindSolid(kRed, RECT{0, 0, 1280, 1024});
}

// A picture of the desktop handed three times is one document, shown
// selected: Delete on it, answered yes, sends its file to the trash and
// leaves no document of the desktop without its file.
TEST_F(HandoverProgramTest, AFileHandedThreeTimesIsOneDocumentThatDeleteTakesWhole) {
  e2e::CXInput x;
  if (!x.Usable()) GTEST_SKIP() << "no XTest on this display";
  StartProgram();
  const std::string picture = folder + "/red.jpg";
  ASSERT_NO_FATAL_FAILURE(MakePicture(picture, ToColour(kRed)));
  const auto reds = [](const std::vector<Row>& rows) {
    return std::count_if(rows.begin(), rows.end(), [](const Row& row) { return row.title == "red"; });
  };
  // The requests are worked in their order: once a file handed after them
  // is filed, so are they.
  const std::string after = folder + "/after.txt";
  app_test::MakeFile(after, "handed last\r\n");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0u, StartLater(QuoteArgument(picture)));
  EXPECT_EQ(0u, StartLater(QuoteArgument(after)));
  const std::vector<Row> filed =
      WaitForRows([](const std::vector<Row>& rows) { return FindRow(rows, "after", 2) != nullptr; });
  ASSERT_NE(nullptr, FindRow(filed, "after", 2)) << "see " << SaveScreen("handover_again_late");
  EXPECT_EQ(1, reds(filed)) << "see " << SaveScreen("handover_again_filed");
  // A click selects the picture alone: its thumbnail shows the selection's
  // frame (pure red, unlike the picture's red) and no other does. A click
  // that meets the window while it still shows the folder again (once the
  // last request is worked) may land on a thumbnail's window given to
  // another document meanwhile; as a user would, the test then clicks
  // again. The selection must hold through the rest of that work, which
  // keeps it.
  const auto onlyRedSelected = [](POINT at) {
    const e2e::CScreen screen("screenshots");
    const RECT around{at.x - 90, at.y - 90, at.x + 90, at.y + 90};
    const long long near = screen.Count({255, 0, 0}, around);
    return near > 100 && screen.Count({255, 0, 0}, RECT{0, 0, 1280, 1024}) - near < 20;
  };
  std::optional<POINT> red;
  bool selected = false;
  for (int click = 0; click < 4 && !selected; ++click) {
    ASSERT_TRUE(RunUntil([&] { return (red = RedOnScreen()).has_value(); }, 20000))
        << "see " << SaveScreen("handover_again_not_shown");
    x.MoveTo(red->x, red->y);
    x.Button(1, true);
    x.Button(1, false);
    // Shown so for a second on end.
    DWORD since = 0;
    selected = RunUntil(
        [&] {
          if (!onlyRedSelected(*red)) {
            since = 0;
            return false;
          }
          if (since == 0) since = GetTickCount();
          return GetTickCount() - since >= 1000;
        },
        6000);
  }
  ASSERT_TRUE(selected) << "see " << SaveScreen("handover_again_not_selected");
  x.Key("Delete");
  const std::string question = reinterpret_cast<const char*>(u8"ファイルの削除");
  ASSERT_TRUE(RunUntil([&] { return x.HasKeyboard(question); }, 20000))
      << "see " << SaveScreen("handover_again_no_question");
  x.Key("Return");  // the question's default answer: yes
  const std::vector<Row> rows = WaitForRows([&](const std::vector<Row>& r) { return reds(r) == 0; });
  for (const char* other : {"notes", "after"})
    EXPECT_NE(nullptr, FindRow(rows, other, 2)) << other << ": the question was about another document";
  EXPECT_EQ(0, reds(rows)) << "see " << SaveScreen("handover_again_deleted");
  EXPECT_FALSE(fs::exists(picture));
  EXPECT_TRUE(fs::exists(world.Posix("share/Trash/files/red.jpg")));
}

// A picture that takes the reader long does not hold the window: while the
// reader draws an EPS page that never ends, the import's progress is on the
// screen with its controls painted, and a real click on its Cancel ends
// the read and the import long before the reader's own time would.
TEST_F(HandoverProgramTest, AClickOnCancelEndsTheReadOfASlowPicture) {
  e2e::CXInput x;
  if (!x.Usable()) GTEST_SKIP() << "no XTest on this display";
  StartProgram();
  fs::create_directories(world.Posix("in"));
  const std::string eps = world.Posix("in/endless.eps");
  app_test::MakeFile(eps, kEndlessEps);
  EXPECT_EQ(0u, StartLater(QuoteArgument(eps)));
  ASSERT_TRUE(RunUntil([&] { return ReadingAPicture(process.dwProcessId); }, 30000))
      << "no reader started; see " << SaveScreen("handover_slow_picture_no_reader");
  // Cancel: the middle of the dialog's width, 68 of its 79 units down.
  ASSERT_NO_FATAL_FAILURE(CancelTheSlowRead(x, process.dwProcessId,
                                            reinterpret_cast<const char*>(u8"インポート"), 68, 79,
                                            "handover_slow_picture"));
  EXPECT_EQ(nullptr, FindRow(ReadItems(dbFile), "endless", 5));
}

// A page of the rarer kinds opened in the viewer is read as the import
// reads one: Cancel ends the read, and the window answers at once.
TEST_F(HandoverProgramTest, AClickOnCancelEndsTheReadOfASlowPageInTheViewer) {
  e2e::CXInput x;
  if (!x.Usable()) GTEST_SKIP() << "no XTest on this display";
  app_test::MakeFile(folder + "/endless.eps", kEndlessEps);
  ASSERT_NE(0, AddRedDocument("endless", "eps", 5));
  StartProgram();
  std::optional<POINT> thumbnail;
  ASSERT_TRUE(RunUntil([&] { return (thumbnail = RedOnScreen()).has_value(); }, 20000))
      << "see " << SaveScreen("viewer_slow_page_no_thumbnail");
  e2e::CInput input;
  input.DoubleClick(*thumbnail);
  ASSERT_TRUE(RunUntil([&] { return ReadingAPicture(process.dwProcessId); }, 15000))
      << "no reader started; see " << SaveScreen("viewer_slow_page_no_reader");
  // The window behind the dialog paints meanwhile: the picture's thumbnail
  // is on the screen.
  ASSERT_NO_FATAL_FAILURE(CancelTheSlowRead(x, process.dwProcessId, kPictureReadTitle, 49, 63,
                                            "viewer_slow_page",
                                            [&] { EXPECT_TRUE(RedOnScreen().has_value()); }));
  // Back to the browser: the command is taken and the thumbnail shows again.
  ASSERT_TRUE(PostMessage(frame, WM_COMMAND, 3134, 0));
  EXPECT_TRUE(RunUntil([&] { return RedOnScreen().has_value(); }, 8000))
      << "see " << SaveScreen("viewer_slow_page_no_browser");
  EXPECT_FALSE(Ended());
}

// サムネイルの選択 on a sound: the picture named in the chooser is read as
// the import reads one (Cancel ends a slow read and nothing changes), and
// a picture read becomes the thumbnail at its own size: the shorter side
// 103 pixels, no side over 210.
TEST_F(HandoverProgramTest, AChosenThumbnailsReadCanBeCancelledAndItIsStoredAtItsSize) {
  e2e::CXInput x;
  if (!x.Usable()) GTEST_SKIP() << "no XTest on this display";
  app_test::MakeFile(folder + "/voice.wav", "RIFF");
  const LONG voiceNo = AddRedDocument("voice", "wav", 7);
  ASSERT_NE(0, voiceNo);
  fs::create_directories(world.Posix("in"));
  app_test::MakeFile(world.Posix("in/endless.eps"), kEndlessEps);
  {
    img::CImage wide;
    ASSERT_EQ(0, img::CImage::Create(400, 100, 24, wide));
    ASSERT_EQ(0, img::Fill(wide, 0x00FF00));
    ASSERT_EQ(0, img::SaveFile(world.Posix("in/wide.png"), wide, img::kFormatPng, 24, 0, 0));
  }
  StartProgram();
  std::optional<POINT> thumbnail;
  ASSERT_TRUE(RunUntil([&] { return (thumbnail = RedOnScreen()).has_value(); }, 20000))
      << "see " << SaveScreen("chosen_thumbnail_no_sound");
  e2e::CInput input;
  input.Click(*thumbnail);
  // The chooser, a name typed in it as a user types one.
  const auto choose = [&](const std::string& posix, const std::string& shot) {
    ASSERT_TRUE(PostMessage(frame, WM_COMMAND, resources::cmd::ID_UPDATE_THUMBNAILS, 0));
    const std::string title = reinterpret_cast<const char*>(u8"画像ファイルの選択");
    int left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(
        RunUntil([&] { return x.ClientOrigin(title, &left, &top, &width, &height); }, 10000))
        << "no chooser; see " << SaveScreen(shot + "_no_chooser");
    x.MoveTo(left + width / 2, top + height / 2);
    RunFor(800);
    x.Key("l", true);
    RunFor(500);
    x.Type(posix);
    RunFor(500);
    SaveScreen(shot + "_chooser");
    x.Key("Return");
  };
  ASSERT_NO_FATAL_FAILURE(choose(world.Posix("in/endless.eps"), "chosen_thumbnail_slow"));
  ASSERT_TRUE(RunUntil([&] { return ReadingAPicture(process.dwProcessId); }, 15000))
      << "no reader started; see " << SaveScreen("chosen_thumbnail_no_reader");
  ASSERT_NO_FATAL_FAILURE(
      CancelTheSlowRead(x, process.dwProcessId, kPictureReadTitle, 49, 63, "chosen_thumbnail"));
  RunFor(1000);
  EXPECT_EQ((std::pair<LONG, LONG>{120, 90}), ThumbnailSize(dbFile, voiceNo));

  ASSERT_NO_FATAL_FAILURE(choose(world.Posix("in/wide.png"), "chosen_thumbnail_wide"));
  EXPECT_TRUE(RunUntil(
      [&] {
        return ThumbnailSize(dbFile, voiceNo) == std::pair<LONG, LONG>{210, 52};
      },
      15000))
      << ThumbnailSize(dbFile, voiceNo).first << "x" << ThumbnailSize(dbFile, voiceNo).second
      << "; see " << SaveScreen("chosen_thumbnail_not_stored");
  SaveScreen("chosen_thumbnail_stored");
}

}  // namespace
