// The two list-like views of the data pane as a user meets them in the real
// quillary, started under the test display with a private home: a local
// desktop of pictures of distinct colours shown as the sorted list (a click
// on its heading, a title edited in place) and as thumbnails with the list
// (two pictures stacked by a drag, a title edited in place). Driven with
// real X input (XTest); the desktop's rows are read back as another program
// reads them, and screenshots are kept in "screenshots/listviews".
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "../app/app_test_env.h"
#include "app/quillary_app.h"
#include "e2e_desktop.h"
#include "e2e_rows.h"
#include "e2e_screen.h"
#include "e2e_testing.h"
#include "resources/quillary/command_ids.h"
#include "store/filing_store.h"
#include "tests/platform/ui/gui_testing.h"

namespace {

namespace fs = std::filesystem;
namespace img = platform::imaging;
namespace cmd = resources::cmd;
using e2e::CInput;
using e2e::FindRow;
using e2e::Rgb;
using e2e::Row;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

constexpr Rgb kRed = {220, 40, 40}, kGreen = {40, 180, 60}, kBlue = {40, 80, 220},
              kYellow = {230, 200, 30};
const e2e::Picture kPictures[] = {
    {"red", "png", img::kFormatPng, 400, 300, kRed},
    {"green", "jpg", img::kFormatJpeg, 300, 400, kGreen},
    {"blue", "png", img::kFormatPng, 400, 400, kBlue},
    {"yellow", "png", img::kFormatPng, 400, 300, kYellow},
};

struct CScreen : e2e::CScreen {
  CScreen() : e2e::CScreen("screenshots/listviews") {}
};

class ListViewsProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(input.Usable()) << "the display has no XTest extension";
    e2e::UseWorldAsHome(world);
    folder = world.Posix("docs/Filing");
    dbFile = folder + "/qx7.mdb";
    fs::create_directories(folder);
    CFilingStore& store = TheFilingStore();
    FolderRecord root;
    ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(world, &root));
    rootNo = root.FolderNo;
    for (const e2e::Picture& p : kPictures)
      ASSERT_NO_FATAL_FAILURE(e2e::AddPictureDocument(store, rootNo, folder, p));
    store.CloseDesktop(0);
    store.FreeDesktopRegistrations();
    e2e::OpenDesktopAtStart(world.Profile(), world.Win("docs\\Filing\\qx7.mdb"), 1200, 900);
    Prepare(world.Profile());

    ASSERT_NO_FATAL_FAILURE(e2e::StartAndAwaitFrame(process, started, frame));
    ASSERT_TRUE(RunUntil([&] { return CScreen().Find(kRed, kPane).has_value(); }, 20000))
        << "the pictures were never shown; see " << Shot("start_failed");
    // The splash closes on its timer; until then a first click only closes it.
    RunFor(2500);
  }
  void TearDown() override {
    if (started) e2e::CloseProgram(process, frame);
    CGuiTest::TearDown();
  }

  // What a test sets in the profile before the program starts.
  virtual void Prepare(CProfile&) {}
  bool Ended() const { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }
  std::string Shot(const std::string& name) {
    const std::string path = CScreen().Save(name);
    EXPECT_FALSE(path.empty()) << name;
    return path;
  }
  void Command(int id, int settleMs = 1500) {
    ASSERT_TRUE(PostMessage(frame, WM_COMMAND, static_cast<WPARAM>(id), 0));
    RunFor(settleMs);
    ASSERT_FALSE(Ended()) << "the program ended at the command " << id;
  }
  std::vector<Row> Rows() { return e2e::ReadRows(dbFile); }
  bool RowsUntil(const std::function<bool(const std::vector<Row>&)>& check, int ms = 10000) {
    return RunUntil([&] { return check(Rows()); }, ms);
  }
  // The selected document's title edited in place by the rename command:
  // the whole title replaced by |title| and the edit ended with Return.
  void RenameSelected(const std::string& title, const std::string& shot) {
    ASSERT_NO_FATAL_FAILURE(Command(cmd::ID_CHANGE_TITLE, 1000));
    input.Type(title);
    Shot(shot);
    input.Key("Return", false, 1500);
  }

  // The document pane of the frame placed at 0,0 with its 1200 by 900 size.
  static constexpr RECT kPane{236, 96, 1150, 870};
  // The list's title heading and its first row's title.
  static constexpr POINT kListTitleHeading{270, 104};
  static constexpr POINT kListFirstRow{270, 126};
  // The desktop's node in the folder tree.
  static constexpr POINT kDesktopInTree{95, 226};

  app_test::CAppWorld world;
  CInput input;
  std::string folder, dbFile;
  LONG rootNo = 0;
  bool started = false;
  PROCESS_INFORMATION process{};
  HWND frame = nullptr;
};

TEST_F(ListViewsProgramTest, ListSortsByTitleAndRenamesInPlace) {
  ASSERT_NO_FATAL_FAILURE(Command(cmd::ID_VIEW_LIST));
  Shot("list");
  // The pictures are rows now: no thumbnail of that size is left.
  EXPECT_FALSE(CScreen().Find(kRed, kPane, 4000).has_value()) << Shot("list_not_shown");

  // Two clicks on the title heading: ascending, then descending, which puts
  // "yellow" first.
  for (int i = 0; i < 2; ++i) input.Click(kListTitleHeading);
  Shot("list_sorted_descending");
  input.Click(kListFirstRow);
  ASSERT_NO_FATAL_FAILURE(RenameSelected("zebra", "list_title_edit"));
  ASSERT_TRUE(RowsUntil([&](const std::vector<Row>& rows) {
    return FindRow(rows, "zebra", rootNo) != nullptr;
  })) << Shot("list_rename_failed");
  Shot("list_renamed");
  const std::vector<Row> rows = Rows();
  EXPECT_EQ(nullptr, FindRow(rows, "yellow", rootNo)) << "the first row was not yellow's";
  for (const char* kept : {"red", "green", "blue"})
    EXPECT_NE(nullptr, FindRow(rows, kept, rootNo)) << kept;
  // The document's file follows its title.
  EXPECT_TRUE(fs::exists(folder + "/zebra.png"));
  EXPECT_FALSE(fs::exists(folder + "/yellow.png"));
}

TEST_F(ListViewsProgramTest, ThumbnailsWithListStackByADragAndRenameInPlace) {
  ASSERT_NO_FATAL_FAILURE(Command(cmd::ID_VIEW_THUMB_LIST));
  Shot("thumb_list");
  std::optional<POINT> red, green, blue;
  ASSERT_TRUE(RunUntil(
      [&] {
        CScreen screen;
        red = screen.Find(kRed, kPane);
        green = screen.Find(kGreen, kPane);
        blue = screen.Find(kBlue, kPane);
        return red && green && blue;
      },
      10000))
      << "the pictures are not all shown; see " << Shot("thumb_list_missing");

  // A drag of one picture onto another makes a stack of both.
  input.Drag(*red, *green);
  RunFor(1000);
  Shot("thumb_list_dropped");
  auto stacked = [&](const std::vector<Row>& rows) {
    for (const Row& row : rows)
      if (row.type == 1 && row.folder == rootNo) {
        int pages = 0;
        for (const Row& page : rows) pages += page.mother == row.itemNo ? 1 : 0;
        return pages == 2;
      }
    return false;
  };
  // Naming the stack may be asked; the offered name is taken.
  if (!stacked(Rows())) input.Key("Return", false, 1500);
  ASSERT_TRUE(RowsUntil(stacked)) << Shot("thumb_list_stack_failed");
  RunFor(1000);
  Shot("thumb_list_stacked");
  const std::vector<Row> rows = Rows();
  for (const char* page : {"red", "green"}) {
    const Row* row = FindRow(rows, page, rootNo);
    ASSERT_NE(nullptr, row) << page;
    EXPECT_NE(0, row->mother) << page;
  }
  for (const char* alone : {"blue", "yellow"}) {
    const Row* row = FindRow(rows, alone, rootNo);
    ASSERT_NE(nullptr, row) << alone;
    EXPECT_EQ(0, row->mother) << alone;
  }

  // The blue picture's title edited in place.
  blue = CScreen().Find(kBlue, kPane);
  ASSERT_TRUE(blue.has_value()) << Shot("thumb_list_blue_gone");
  input.Click(*blue);
  ASSERT_NO_FATAL_FAILURE(RenameSelected("sky", "thumb_list_title_edit"));
  ASSERT_TRUE(RowsUntil([&](const std::vector<Row>& rows) {
    return FindRow(rows, "sky", rootNo) != nullptr && !FindRow(rows, "blue", rootNo);
  })) << Shot("thumb_list_rename_failed");
  Shot("thumb_list_renamed");
  EXPECT_TRUE(fs::exists(folder + "/sky.png"));
}

// A title edited in place never makes another file of the folder the
// document's text (purple.png.txt would be taken for the text of a picture
// titled purple, and go with it): the refusal is told, and the document
// keeps its title, file and row, also after the program has started again
// and listed the folder anew. Nor does an export replace a file under the
// name it gives the file, or take a name the desktop's root reserves.
TEST_F(ListViewsProgramTest, NoTitleOrExportTakesANameThatLosesAFile) {
  e2e::CXInput xinput;
  const auto shown = [&](const std::string& title) {
    int x = 0, y = 0;
    return xinput.ClientOrigin(title, &x, &y);
  };
  const std::string caption = reinterpret_cast<const char*>(u8"タイトルの変更");
  std::ofstream(folder + "/purple.png.txt") << "the user's own notes";
  ASSERT_NO_FATAL_FAILURE(Command(cmd::ID_VIEW_LIST));
  // Two clicks on the title heading put "yellow" first.
  for (int i = 0; i < 2; ++i) input.Click(kListTitleHeading);
  input.Click(kListFirstRow);
  ASSERT_NO_FATAL_FAILURE(Command(cmd::ID_CHANGE_TITLE, 1000));
  input.Type("purple");
  input.Key("Return", false, 300);
  ASSERT_TRUE(RunUntil([&] { return xinput.HasKeyboard(caption); }, 10000))
      << Shot("title_not_refused");
  Shot("title_refused");
  input.Key("Return", false, 300);  // the message's OK
  ASSERT_TRUE(RunUntil([&] { return !shown(caption); }, 10000));
  input.Key("Escape", false, 1000);  // the edit given back
  const auto yellowKept = [&] {
    EXPECT_NE(nullptr, FindRow(Rows(), "yellow", rootNo));
    EXPECT_TRUE(fs::exists(folder + "/yellow.png"));
    EXPECT_FALSE(fs::exists(folder + "/purple.png"));
    std::ifstream notes(folder + "/purple.png.txt");
    EXPECT_EQ("the user's own notes", std::string(std::istreambuf_iterator<char>(notes), {}));
  };
  yellowKept();

  // The export of the selected picture: a name typed without its extension
  // is checked as the name the file will have (old.png, there already), and
  // a name the desktop's root reserves (the database engine's write-ahead
  // log) is refused there. Nothing is written.
  fs::create_directories(world.Posix("out"));
  const std::string old(41, 'o');
  std::ofstream(world.Posix("out/old.png"), std::ios::binary) << old;
  const std::string saveTitle = reinterpret_cast<const char*>(u8"名前を付けて保存");
  const std::string refusal = reinterpret_cast<const char*>(u8"エクスポート");
  input.Click(kListFirstRow);
  ASSERT_NO_FATAL_FAILURE(Command(cmd::ID_EXPORT, 300));
  for (const std::string& typed : {world.Posix("out/old"), folder + "/qx7.mdb-wal"}) {
    SCOPED_TRACE(typed);
    ASSERT_TRUE(RunUntil([&] { return shown(saveTitle); }, 10000)) << Shot("save_dialog_missing");
    // The name is pasted whole: typed key by key, the chooser's completion
    // of each prefix may change what it holds before the last key comes.
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(typed)));
    wxTheClipboard->Close();
    RunFor(800);
    xinput.Key("a", true);
    xinput.Key("v", true);
    RunFor(500);
    // The first Return may only take the dialog to the typed folder; a
    // second one is pressed only while the dialog is still there and no
    // refusal has come.
    xinput.Key("Return");
    const auto refused = [&] { return xinput.HasKeyboard(refusal); };
    if (!RunUntil(refused, 5000) && shown(saveTitle)) xinput.Key("Return");
    // The refusal's OK, once its box has the keys: the save dialog opens
    // again.
    ASSERT_TRUE(RunUntil(refused, 10000)) << Shot("export_not_refused");
    EXPECT_FALSE(shown(saveTitle));
    Shot(typed == folder + "/qx7.mdb-wal" ? "export_reserved_refused" : "export_old_refused");
    xinput.Key("Return");
    ASSERT_TRUE(RunUntil([&] { return shown(saveTitle); }, 10000)) << Shot("save_not_again");
  }
  RunFor(800);
  xinput.Key("Escape");
  ASSERT_TRUE(RunUntil([&] { return !shown(saveTitle); }, 10000)) << Shot("save_not_closed");
  std::ifstream oldFile(world.Posix("out/old.png"), std::ios::binary);
  EXPECT_EQ(old, std::string(std::istreambuf_iterator<char>(oldFile), {}));
  EXPECT_FALSE(fs::exists(folder + "/qx7.mdb-wal"));

  // The program ends and starts again: the folder is listed anew.
  e2e::CloseProgram(process, frame);
  started = false;
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndAwaitFrame(process, started, frame));
  // The list shows the folder's rows again, now with the text that was
  // never anyone's as a document of its own.
  ASSERT_TRUE(RowsUntil([&](const std::vector<Row>& rows) {
    return FindRow(rows, "purple.png", rootNo) != nullptr;
  })) << Shot("restart_failed");
  RunFor(1500);
  Shot("started_again");
  yellowKept();
}

// Every view mode takes the keys the same way: Tab from the folder tree
// gives the view the keys, the arrows move the selection (from the first
// document when none is selected), Enter opens the selected document in
// the viewer and Delete deletes it, for good with Shift held.
class ViewKeysProgramTest : public ListViewsProgramTest {
 protected:
  void Prepare(CProfile& profile) override { profile.WriteProfileInt("Browser", "LastSort", 1); }
  // A quick hand's Shift+Delete: Shift comes up before Delete does.
  void ShiftDelete() {
    xinput.Hold("Shift_L", true);
    xinput.Hold("Delete", true);
    xinput.Hold("Shift_L", false);
    xinput.Hold("Delete", false);
    RunFor(1500);
  }
  e2e::CXInput xinput;
};

TEST_F(ViewKeysProgramTest, EveryViewModeTakesTheArrowsEnterAndDelete) {
  const std::string trash = world.Posix("share/Trash/files/");
  struct Mode {
    const char* name;
    int command;
    std::vector<const char*> keys;  // after Tab from the tree
    Rgb target;
    const char* title;
    const char* file;
    bool forGood;
  };
  const Mode modes[] = {
      // The list's current row is the first one: Down selects the second.
      {"list", cmd::ID_VIEW_LIST, {"Down"}, kGreen, "green", "green.jpg", true},
      // Two to a row in title order (blue, red, yellow), as every view
      // sorts: the first, then the one beside it.
      {"thumbnails with list",
       cmd::ID_VIEW_THUMB_LIST,
       {"Right", "Right"},
       kRed,
       "red",
       "red.png",
       true},
      // One row in title order (blue, yellow): the first, then the next one.
      {"thumbnails",
       cmd::ID_VIEW_LARGE,
       {"Right", "Right"},
       kYellow,
       "yellow",
       "yellow.png",
       false},
  };

  // Tab from the tree gives the view the keys.
  auto toTheView = [&] {
    input.Click(kDesktopInTree);
    RunFor(800);
    input.Key("Tab", false, 600);
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    ASSERT_NO_FATAL_FAILURE(Command(mode.command));
    Shot(std::string(mode.name) + "_shown");

    // Enter: the viewer shows the document the keys selected.
    toTheView();
    for (const char* key : mode.keys) input.Key(key, false, 600);
    Shot(std::string(mode.name) + "_selected");
    input.Key("Return", false, 500);
    EXPECT_TRUE(RunUntil([&] { return CScreen().Count(mode.target, kPane) > 100000; }, 10000))
        << "the viewer does not show " << mode.title << "; see "
        << Shot(std::string(mode.name) + "_enter_failed");
    Shot(std::string(mode.name) + "_viewer");
    ASSERT_NO_FATAL_FAILURE(Command(cmd::ID_VIEWER_BACK, 2500));

    // Back in the browser, the document is still selected: Delete (with
    // Shift: for good), answered at its question.
    toTheView();
    if (mode.forGood)
      ShiftDelete();
    else
      input.Key("Delete", false, 1500);
    Shot(std::string(mode.name) + "_delete_asked");
    input.Key("Return", false, 1500);
    ASSERT_TRUE(RowsUntil([&](const std::vector<Row>& rows) {
      return FindRow(rows, mode.title, rootNo) == nullptr;
    })) << Shot(std::string(mode.name) + "_delete_failed");
    EXPECT_FALSE(fs::exists(folder + "/" + mode.file));
    EXPECT_EQ(!mode.forGood, fs::exists(trash + mode.file));
    Shot(std::string(mode.name) + "_deleted");
  }
  // Each key deleted its own document, and only that one.
  EXPECT_EQ(1u, Rows().size());
  EXPECT_NE(nullptr, FindRow(Rows(), "blue", rootNo));
}

}  // namespace

namespace {

// The mixed view of a folder whose documents are placed freely and kept
// arranged (the toolbar's 整列 on).
class MixedViewProgramTest : public ListViewsProgramTest {
 protected:
  void Prepare(CProfile& profile) override { profile.WriteProfileInt("Browser", "AutoSort", 1); }
};

// A title renamed longer widens its document: the view is laid out again
// as when the folder is shown, and the neighbour makes room instead of
// lying under the wider document.
TEST_F(MixedViewProgramTest, ALongerTitleLaysTheViewOutAgain) {
  ASSERT_NO_FATAL_FAILURE(Command(cmd::ID_VIEW_MIXED, 2500));
  Shot("mixed_start");
  const std::optional<POINT> green = CScreen().Find(kGreen, kPane);
  const std::optional<POINT> blue = CScreen().Find(kBlue, kPane);
  ASSERT_TRUE(green && blue) << Shot("mixed_missing");
  // The narrow green picture has the blue one beside it.
  ASSERT_GT(blue->x, green->x);
  ASSERT_LT(std::abs(blue->y - green->y), 60);
  input.Click(*green);
  const std::string longer(40, 'z');
  ASSERT_NO_FATAL_FAILURE(RenameSelected(longer, "mixed_title_edit"));
  ASSERT_TRUE(RowsUntil([&](const std::vector<Row>& rows) {
    return FindRow(rows, longer, rootNo) != nullptr;
  })) << Shot("mixed_rename_failed");
  RunFor(1000);
  const std::optional<POINT> movedBlue = CScreen().Find(kBlue, kPane);
  ASSERT_TRUE(movedBlue.has_value()) << Shot("mixed_blue_gone");
  EXPECT_GT(movedBlue->x, blue->x) << Shot("mixed_renamed");
}

}  // namespace
