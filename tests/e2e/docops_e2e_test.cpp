// The document operations as a user reaches them in the real quillary,
// started under the test display with a private home: a local desktop of
// pictures of distinct colours with a sub-folder, driven with real X input
// (the XTest extension) through the thumbnails' menus, the keys and pointer
// drags. After each step the desktop's database (read-only, as any program
// may read it) and the files on disk are checked, and a screenshot is kept
// in the test folder's "screenshots/docops".
#include <fcntl.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "../app/app_test_env.h"
#include "app/quillary_app.h"
#include "common/file_utils.h"
#include "e2e_desktop.h"
#include "e2e_rows.h"
#include "e2e_screen.h"
#include "e2e_testing.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/ipc/ipc.h"
#include "platform/process/process.h"
#include "platform/sys/sysapi.h"
#include "store/filing_store.h"
#include "tests/output/pdf_test_util.h"
#include "tests/platform/print/cups_testing.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_tools.h"

namespace {

using e2e::Now;

namespace fs = std::filesystem;
namespace img = platform::imaging;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

// ---- the screen and real input (e2e_screen.h) ----

using e2e::CInput;
using e2e::Rgb;

// The whole screen, kept as a PNG file in "screenshots/docops".
struct CScreen : e2e::CScreen {
  CScreen() : e2e::CScreen("screenshots/docops") {}
};

// ---- the desktop's rows (e2e_rows.h) ----

using e2e::FindRow;
using e2e::ReadRows;
using e2e::Row;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pictures of the desktop, each of a colour no part of the window has.
using e2e::Picture;
const Picture kPictures[] = {
    {"red", "png", img::kFormatPng, 400, 300, {220, 40, 40}},
    {"green", "jpg", img::kFormatJpeg, 300, 400, {40, 180, 60}},
    {"blue", "png", img::kFormatPng, 400, 400, {40, 80, 220}},
    {"yellow", "png", img::kFormatPng, 400, 300, {230, 200, 30}},
    {"purple", "png", img::kFormatPng, 300, 300, {150, 50, 170}},
};
// The box of a document without a picture.
constexpr Rgb kDocumentGrey = {240, 240, 238};
constexpr Rgb kRed = {220, 40, 40}, kGreen = {40, 180, 60}, kBlue = {40, 80, 220},
              kYellow = {230, 200, 30}, kPurple = {150, 50, 170};

class DocOpsProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(input.Usable()) << "the display has no XTest extension";
    // A private home for the started program: its trash too.
    e2e::UseWorldAsHome(world);
    // A machine whose zone is not Japan's: the program keeps the zone it
    // is given, as the thumbnails' dates written here do.
    setenv("TZ", "UTC0", 1);
    _tzset();
    folder = world.Posix("docs/Filing");
    fs::create_directories(folder + "/sub");
    MakeDesktop();
    StartProgram();
  }
  void TearDown() override {
    if (started) {
      e2e::CloseProgram(process, frame);
    }
    CGuiTest::TearDown();
  }

  void MakeDesktop() {
    dbFile = folder + "/qx7.mdb";
    const std::string managementFile = world.Win("docs\\Filing\\qx7.mdb");
    CFilingStore& store = TheFilingStore();
    FolderRecord root;
    ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(world, &root));
    rootNo = root.FolderNo;
    FolderRecord sub;
    sub.Path = "sub";
    sub.NodeKind = (KIND_LOCAL_DESKTOP & NODE_PLACE_MASK) | NODE_GROUP_FOLDERS | NODE_LEVEL_FOLDER;
    sub.RegistrationNo = 1;
    ASSERT_EQ(0, store.FindFolderByPath(nullptr, sub, false));
    subNo = sub.FolderNo;
    ASSERT_NE(rootNo, subNo);
    for (const Picture& p : kPictures)
      ASSERT_NO_FATAL_FAILURE(e2e::AddPictureDocument(store, rootNo, folder, p));
    // A text of the sub-folder, which another program drags.
    {
      std::ofstream(folder + "/sub/memo.txt", std::ios::binary) << "memo of sub";
      ItemRecord item;
      item.FolderNo = subNo;
      item.Title = "memo";
      item.Ext = "txt";
      item.ItemType = 2;
      item.ItemDateTime = item.AccessDateTime = Now();
      ASSERT_TRUE(store.Db().AddDocumentRows(item, nullptr, nullptr)) << store.Db().GetErrorText();
    }
    store.CloseDesktop(0);
    store.FreeDesktopRegistrations();
    e2e::OpenDesktopAtStart(world.Profile(), managementFile, 1200, 900);
  }

  void StartProgram() {
    ASSERT_NO_FATAL_FAILURE(e2e::StartAndAwaitFrame(process, started, frame));
    // The start-up restore selects the desktop; the pictures need a moment.
    ASSERT_TRUE(RunUntil([&] { return Locate(kRed).has_value(); }, 20000))
        << "the pictures were never shown; see " << Shot("start_failed");
    // The splash closes on its timer; until then a first click or key only
    // closes it.
    RunFor(2500);
  }
  bool Ended() const { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }

  // Where a picture of that colour is shown in the document pane.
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
  POINT At(Rgb colour) {
    std::optional<POINT> point = Locate(colour);
    EXPECT_TRUE(point.has_value());
    return point.value_or(POINT{-100, -100});
  }
  // A keyed popup-menu entry: the mnemonic letter, as a user with the menu
  // open presses it.
  void Choose(const std::string& mnemonic) { input.Key(mnemonic, false, 1200); }
  std::vector<Row> Rows() { return ReadRows(dbFile); }
  bool HasStack(const std::vector<Row>& rows) {
    for (const Row& row : rows)
      if (row.type == 1 && row.folder == rootNo) return true;
    return false;
  }
  // The encrypted document's box: where the blue picture was.
  POINT LockedDocument() { return m_bluePlace; }
  // Waits (running this side's loop) until the rows answer the check.
  bool RowsUntil(const std::function<bool(const std::vector<Row>&)>& check, int ms = 10000) {
    return RunUntil([&] { return check(Rows()); }, ms);
  }

  // The pixels of the quick property pane's text.
  long long QuickPropertyText() { return CScreen().Count(Rgb{96, 96, 96}, kQuickPropertyPane); }

  // The document pane of the frame placed at 0,0 with its 1200 by 900 size.
  static constexpr RECT kPane{236, 96, 1150, 870};
  // The quick property pane below it.
  static constexpr RECT kQuickPropertyPane{236, 760, 1150, 875};
  // An empty place of the pane, below the pictures.
  static constexpr POINT kFreeSpace{900, 480};
  // A stack's "next page" button below its box of 160 by 160 pixels, from
  // the box's middle.
  static constexpr POINT kNextButton{40, 96};
  // The sub-folder's node in the folder tree.
  static constexpr POINT kSubFolderInTree{103, 248};
  // The creator's box of the document properties dialog.
  static constexpr POINT kCreatorBox{648, 296};

  app_test::CAppWorld world;
  CInput input;
  std::string folder, dbFile;
  LONG rootNo = 0, subNo = 0;
  bool started = false;
  PROCESS_INFORMATION process{};
  HWND frame = nullptr;
  POINT m_bluePlace{};
};

TEST_F(DocOpsProgramTest, ItemMenuRotatesDuplicatesAndEncrypts) {
  Shot("menu_start");

  // Rotate: the right-button menu, its rotation submenu, then "right 90".
  input.Click(At(kRed), 3);
  Shot("menu_item_menu");
  Choose("t");
  Shot("menu_rotate_submenu");
  Choose("r");
  ASSERT_TRUE(RowsUntil([&](const std::vector<Row>& rows) {
    const Row* red = FindRow(rows, "red", rootNo);
    return red && red->thumbY > red->thumbX;
  })) << Shot("menu_rotate_failed");
  {
    img::CImage turned;
    ASSERT_EQ(0, img::LoadFile(folder + "/red.png", 0, 0, turned));
    EXPECT_EQ(300, turned.Width());
    EXPECT_EQ(400, turned.Height());
  }
  RunFor(1000);
  Shot("menu_rotated");

  // Duplicate: a second green picture with a file of its own, shown too.
  const std::string greenBytes = Slurp(folder + "/green.jpg");
  input.Click(At(kGreen), 3);
  Choose("m");
  auto greens = [&](const std::vector<Row>& rows) {
    int n = 0;
    for (const Row& row : rows) n += row.ext == "jpg" && row.folder == rootNo ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(RowsUntil([&](const std::vector<Row>& rows) { return greens(rows) == 2; }))
      << Shot("menu_duplicate_failed");
  RunFor(1500);
  Shot("menu_duplicated");
  for (const Row& row : Rows()) {
    if (row.ext != "jpg") continue;
    EXPECT_EQ(greenBytes, Slurp(folder + "/" + row.title + ".jpg")) << row.title;
  }
  {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder))
      files += entry.path().extension() == ".jpg" ? 1 : 0;
    EXPECT_EQ(2, files);
  }

  // Encrypt: the password typed twice into the dialog.
  const std::string blueBytes = Slurp(folder + "/blue.png");
  m_bluePlace = At(kBlue);
  input.Click(m_bluePlace, 3);
  Choose("e");
  RunFor(1000);
  Shot("menu_encrypt_dialog");
  input.Type("secret7");
  input.Key("Tab", false, 200);
  input.Type("secret7");
  Shot("menu_encrypt_typed");
  input.Key("Return", false, 1000);
  ASSERT_TRUE(RowsUntil([&](const std::vector<Row>& rows) {
    const Row* blue = FindRow(rows, "blue", rootNo);
    return blue && (blue->flag & 1);
  })) << Shot("menu_encrypt_failed");
  EXPECT_NE(blueBytes, Slurp(folder + "/blue.png"));
  EXPECT_FALSE(Slurp(folder + "/blue.png").empty());
  RunFor(1000);
  Shot("menu_encrypted");
  // The picture gives way to the encrypted document's icon.
  EXPECT_FALSE(Locate(kBlue).has_value());

  // Decrypt: the same password once; the file and the picture come back.
  const POINT locked = LockedDocument();
  input.Click(locked, 3);
  Choose("k");
  RunFor(1000);
  Shot("menu_decrypt_dialog");
  input.Type("secret7");
  input.Key("Return", false, 1000);
  ASSERT_TRUE(RowsUntil([&](const std::vector<Row>& rows) {
    const Row* blue = FindRow(rows, "blue", rootNo);
    return blue && !(blue->flag & 1);
  })) << Shot("menu_decrypt_failed");
  EXPECT_EQ(blueBytes, Slurp(folder + "/blue.png"));
  EXPECT_TRUE(RunUntil([&] { return Locate(kBlue).has_value(); }, 5000))
      << "the picture did not come back; see " << Shot("menu_decrypt_not_shown");
  Shot("menu_decrypted");
}

TEST_F(DocOpsProgramTest, PropertiesAndTheTreesFolderRename) {
  // The item menu's "プロパティ(&P)": the picture's registration
  // information, whose creator is stored with OK.
  input.Click(At(kRed), 3);
  Choose("p");
  RunFor(1500);
  Shot("properties_dialog");
  // The creator's box of the dialog, centred on the frame.
  input.Click(kCreatorBox);
  input.Type("yamada");
  input.Key("Return", false, 1500);
  ASSERT_TRUE(RowsUntil([&](const std::vector<Row>& rows) {
    const Row* red = FindRow(rows, "red", rootNo);
    return red && red->creator == "yamada";
  })) << Shot("properties_failed");

  // The tree's "フォルダ名の変更(&M)" on the sub-folder: its name edited in
  // place, and the folder renamed on disk.
  input.Click(kSubFolderInTree);
  RunFor(1500);
  input.Click(kSubFolderInTree, 3);
  Choose("m");
  RunFor(800);
  Shot("tree_label_edit");
  input.Type("renamed");
  input.Key("Return", false, 1500);
  ASSERT_TRUE(RunUntil([&] { return fs::exists(folder + "/renamed/memo.txt"); }, 5000))
      << Shot("tree_rename_failed");
  EXPECT_FALSE(fs::exists(folder + "/sub"));
  Shot("tree_renamed");
}

TEST_F(DocOpsProgramTest, StackMenuStacksStepsAndUnstacks) {
  // Two pictures chosen, the second with Control; "stack" from the menu.
  input.Click(At(kYellow));
  input.ControlClick(At(kPurple));
  input.Click(At(kPurple), 3);
  Shot("stack_menu");
  Choose("s");
  RunFor(1000);
  Shot("stack_name_asked");
  // The name may be asked for; the one typed is the stack's title.
  if (!HasStack(Rows())) {
    input.Type("pair");
    input.Key("Return", false, 1500);
  }
  ASSERT_TRUE(RowsUntil([&](const std::vector<Row>& rows) { return HasStack(rows); }))
      << Shot("stack_failed");
  RunFor(1000);
  Shot("stack_made");
  const POINT page1 = Locate(kYellow) ? At(kYellow) : At(kPurple);
  const bool yellowFirst = Locate(kYellow).has_value();
  EXPECT_NE(yellowFirst, Locate(kPurple).has_value()) << "a stack shows one page at a time";

  // The page bar's next arrow steps to the other page.
  input.Click(POINT{page1.x + kNextButton.x, page1.y + kNextButton.y});
  RunFor(1000);
  Shot("stack_next_page");
  EXPECT_TRUE(Locate(yellowFirst ? kPurple : kYellow).has_value()) << "the next page was not shown";

  // "Unstack all pages" from the stack's menu: two documents again.
  const POINT shown = At(yellowFirst ? kPurple : kYellow);
  input.Click(shown, 3);
  Shot("stack_item_menu");
  Choose("v");
  ASSERT_TRUE(RowsUntil([&](const std::vector<Row>& rows) { return !HasStack(rows); }))
      << Shot("unstack_failed");
  RunFor(1000);
  Shot("unstacked");
  for (const char* title : {"yellow", "purple"}) {
    const Row* row = FindRow(Rows(), title, rootNo);
    ASSERT_NE(nullptr, row) << title;
    EXPECT_EQ(0, row->mother) << title;
  }
  EXPECT_TRUE(RunUntil([&] { return Locate(kYellow) && Locate(kPurple); }, 5000))
      << "both pictures are shown again; see " << Shot("unstacked_not_shown");
}

TEST_F(DocOpsProgramTest, DeleteKeyAndCopyPasteBetweenFolders) {
  // The Delete key on a selected picture: to the private home's trash. The
  // quick property pane showed the picture under the pointer; once it is
  // deleted, the pane shows it no more.
  const POINT purple = At(kPurple);
  input.MoveTo(purple.x - 5, purple.y, 300);
  input.MoveTo(purple.x, purple.y, 300);
  EXPECT_TRUE(RunUntil([&] { return QuickPropertyText() > 50; }, 5000))
      << "the quick property pane does not show the picture; see " << Shot("keys_hovered");
  input.Click(purple);
  input.Key("Delete", false, 1500);
  Shot("keys_delete_asked");
  // A question may come first; Return answers it as its default button.
  if (FindRow(Rows(), "purple", rootNo)) input.Key("Return", false, 1500);
  ASSERT_TRUE(RowsUntil([&](const std::vector<Row>& rows) {
    return !FindRow(rows, "purple", rootNo);
  })) << Shot("keys_delete_failed");
  EXPECT_FALSE(fs::exists(folder + "/purple.png"));
  EXPECT_TRUE(fs::exists(world.Posix("share/Trash/files/purple.png")));
  RunFor(800);
  Shot("keys_deleted");
  EXPECT_FALSE(Locate(kPurple).has_value());
  EXPECT_TRUE(RunUntil([&] { return QuickPropertyText() == 0; }, 5000))
      << "the deleted picture's properties stay; see " << Shot("keys_deleted_properties_kept");

  // Ctrl+C on a selected picture, the sub-folder chosen in the tree, Ctrl+V
  // in its empty pane.
  input.Click(At(kYellow));
  input.Key("c", true);
  // The tree shows the desktop's folder opened: its sub-folder is below it.
  input.Click(kSubFolderInTree);
  RunFor(1500);
  Shot("keys_sub_folder");
  ASSERT_FALSE(Locate(kYellow).has_value()) << "the sub-folder was not shown";
  input.Click(kFreeSpace);
  input.Key("v", true, 2000);
  ASSERT_TRUE(RowsUntil([&](const std::vector<Row>& rows) {
    return FindRow(rows, "yellow", subNo) != nullptr;
  })) << Shot("keys_paste_failed");
  EXPECT_EQ(Slurp(folder + "/yellow.png"), Slurp(folder + "/sub/yellow.png"));
  EXPECT_NE(nullptr, FindRow(Rows(), "yellow", rootNo));
  ASSERT_TRUE(RunUntil([&] { return Locate(kYellow).has_value(); }, 5000))
      << "the pasted picture was not shown; see " << Shot("keys_paste_not_shown");
  Shot("keys_pasted");
}

TEST_F(DocOpsProgramTest, DragsStackPlaceAndOfferTheDropMenu) {
  // A left-button drag of one picture onto another makes a stack of both.
  input.Drag(At(kRed), At(kGreen));
  RunFor(1000);
  Shot("drag_stack_dropped");
  // Naming the stack may be asked; the offered name is taken.
  auto stacked = [&](const std::vector<Row>& rows) {
    for (const Row& row : rows)
      if (row.type == 1 && row.folder == rootNo) {
        int pages = 0;
        for (const Row& page : rows) pages += page.mother == row.itemNo ? 1 : 0;
        return pages == 2;
      }
    return false;
  };
  if (!stacked(Rows())) input.Key("Return", false, 1500);
  ASSERT_TRUE(RowsUntil(stacked)) << Shot("drag_stack_failed");
  RunFor(1000);
  Shot("drag_stacked");
  for (const char* page : {"red", "green"}) {
    const Row* row = FindRow(Rows(), page, rootNo);
    ASSERT_NE(nullptr, row) << page;
    EXPECT_NE(0, row->mother) << page;
  }

  // A drag onto free space puts the picture there.
  const POINT before = At(kYellow);
  input.Drag(before, kFreeSpace);
  RunFor(1000);
  Shot("drag_placed");
  const POINT after = At(kYellow);
  EXPECT_GT(std::abs(after.x - before.x) + std::abs(after.y - before.y), 100)
      << "the picture stayed where it was";

  // A right-button drag from another program asks what to do with a menu
  // at the drop; "copy here" copies the document into the shown folder.
  // The other program's window appears at (1100, 100) of the screen.
  const long long greyBefore = CScreen().Count(kDocumentGrey, kPane);
  // The other program writes its steps to this file.
  const std::string mark = world.Posix("owner_steps.txt");
  setenv("DOC_OWNER_MARK", mark.c_str(), 1);
  const auto steps = [&](const std::string& step) {
    std::ifstream in(mark);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line == step ? 1 : 0;
    return n;
  };
  using platform::process::QuoteArgument;
  std::string line =
      QuoteArgument(std::string(getenv("QUILLARY_PROGRAM_DIR")) + "/../tests/doc_clipboard_owner") +
      " --drag " + QuoteArgument(world.Win("docs\\Filing")) + " sub memo txt " +
      QuoteArgument(world.Win("docs\\Filing\\sub\\memo.txt"));
  STARTUPINFO startup;
  PROCESS_INFORMATION owner{};
  ASSERT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &owner));
  unsetenv("DOC_OWNER_MARK");
  // The other program's window is magenta; on a loaded machine it can take
  // a while to come up.
  const bool sourceShown = RunUntil(
      [&] {
        return steps("shown") > 0 &&
               CScreen().Count(Rgb{255, 0, 255}, RECT{1100, 100, 1220, 220}) > 10000;
      },
      30000);
  RunFor(300);
  // The drag waits until the other program has taken the press: one that
  // starts its drag after the pointer moved on misses the release.
  bool copied = false;
  if (sourceShown) {
    input.Drag(POINT{1160, 160}, POINT{500, 480}, 3, [&] { return steps("dragging") > 0; });
    RunFor(1500);
    Shot("drag_right_menu");
    Choose("c");
    copied = RowsUntil(
        [&](const std::vector<Row>& rows) { return FindRow(rows, "memo", rootNo) != nullptr; },
        10000);
  }
  // The copy is shown as a new document box.
  const bool shown =
      RunUntil([&] { return CScreen().Count(kDocumentGrey, kPane) > greyBefore + 5000; }, 5000);
  Shot("drag_right_copied");
  TerminateProcess(owner.hProcess, 0);
  WaitForSingleObject(owner.hProcess, 5000);
  CloseHandle(owner.hThread);
  CloseHandle(owner.hProcess);
  ASSERT_TRUE(sourceShown) << "the other program's window did not come up";
  ASSERT_TRUE(copied);
  EXPECT_TRUE(shown) << "the copied document was not shown";
  EXPECT_EQ("memo of sub", Slurp(folder + "/memo.txt"));
  EXPECT_EQ("memo of sub", Slurp(folder + "/sub/memo.txt"));
  EXPECT_NE(nullptr, FindRow(Rows(), "memo", subNo));
}

// The Tools menu's searchable PDF of two chosen pictures, and the print
// command sent to a private print server whose printer writes a file.
class OutputProgramTest : public DocOpsProgramTest {
 protected:
  void SetUp() override {
    if (!quillary::testing::MissingTestTool("cupsd", "cups-daemon").empty()) {
      GTEST_SKIP() << "cupsd is not installed";
    }
    // The started program finds the server through the environment.
    cups =
        std::make_unique<printtest::CPrivateCups>(std::vector<printtest::TestPrinter>{{"office"}});
    ASSERT_EQ(cups->Failure(), "");
    world.Profile().WriteProfileInt("Browser", "AppRegPDFImageText", 1);
    DocOpsProgramTest::SetUp();
  }
  void TearDown() override {
    DocOpsProgramTest::TearDown();
    cups.reset();
  }
  std::unique_ptr<printtest::CPrivateCups> cups;
};

TEST_F(OutputProgramTest, ToolsMenuMakesSearchablePdfsAndThePrintCommandPrints) {
  input.Click(At(kYellow));
  input.ControlClick(At(kPurple));
  input.AltKey("t");
  Shot("output_tools_menu");
  Choose("p");
  Shot("output_pdf_options");
  input.Key("Return", false, 1500);
  const auto pdfs = [&](const std::vector<Row>& rows) {
    int n = 0;
    for (const Row& row : rows) n += row.ext == "pdf" && row.folder == rootNo;
    return n;
  };
  ASSERT_TRUE(RowsUntil([&](const std::vector<Row>& rows) { return pdfs(rows) == 2; }, 30000))
      << Shot("output_pdf_failed");
  EXPECT_TRUE(fs::exists(folder + "/yellow.pdf"));
  EXPECT_TRUE(fs::exists(folder + "/purple.pdf"));
  ASSERT_TRUE(RunUntil([&] { return Locate(kRed).has_value(); }, 10000))
      << "the folder was not shown again; see " << Shot("output_not_shown");
  Shot("output_pdfs_imported");

  // One picture printed: the print dialog offers the private printer.
  input.Click(At(kRed));
  input.Key("p", true, 1500);
  Shot("output_print_dialog");
  input.Key("Return", false, 1500);
  ASSERT_TRUE(cups->WaitForOutput("office", 1, 30)) << Shot("output_print_failed");
  Shot("output_printed");
  std::string info;
  pdftest::RunTool("pdfinfo " + pdftest::Quote(cups->DeviceFiles("office")[0]), info);
  EXPECT_NE(info.find("Pages:"), std::string::npos) << info;
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
}

}  // namespace

TEST_F(DocOpsProgramTest, TheTreeMakesMovesAndTakesFolders) {
  // "フォルダの新規作成(&N)" on the sub-folder: the new folder's name is
  // typed at once.
  input.Click(kSubFolderInTree);
  RunFor(1500);
  input.Click(kSubFolderInTree, 3);
  Choose("n");
  RunFor(800);
  Shot("tree_new_folder");
  input.Type("made");
  input.Key("Return", false, 1500);
  ASSERT_TRUE(RunUntil([&] { return fs::exists(folder + "/sub/made"); }, 5000))
      << Shot("tree_new_folder_failed");
  {
    int folders = 0;  // the new folder took the typed name, no other
    for (const auto& entry : fs::directory_iterator(folder + "/sub"))
      folders += entry.is_directory() ? 1 : 0;
    EXPECT_EQ(1, folders);
  }
  Shot("tree_new_folder_named");

  // The new folder dragged onto the desktop's node, and the move confirmed.
  const POINT made{125, 271}, desktop{94, 225};
  input.Drag(made, desktop);
  RunFor(1000);
  Shot("tree_move_question");
  input.Key("Return", false, 1500);
  ASSERT_TRUE(RunUntil([&] { return fs::exists(folder + "/made"); }, 5000))
      << Shot("tree_move_failed");
  EXPECT_FALSE(fs::exists(folder + "/sub/made"));
  Shot("tree_moved");

  // A picture of the desktop dragged from the pane onto the moved folder's
  // node (now first below the desktop) moves into that folder. The quick
  // property pane showed the picture under the pointer; once it has moved
  // away, the pane shows it no more.
  input.Click(desktop);
  ASSERT_TRUE(RunUntil([&] { return Locate(kRed).has_value(); }, 10000))
      << Shot("tree_desktop_not_shown");
  const POINT red = At(kRed);
  input.MoveTo(red.x - 5, red.y, 300);
  input.MoveTo(red.x, red.y, 300);
  EXPECT_TRUE(RunUntil([&] { return QuickPropertyText() > 50; }, 5000))
      << "the quick property pane does not show the picture; see " << Shot("tree_hovered");
  input.Drag(red, POINT{111, 248});
  ASSERT_TRUE(RunUntil([&] { return fs::exists(folder + "/made/red.png"); }, 10000))
      << Shot("tree_drop_failed");
  EXPECT_FALSE(fs::exists(folder + "/red.png"));
  EXPECT_TRUE(RunUntil([&] { return QuickPropertyText() == 0; }, 5000))
      << "the moved picture's properties stay; see " << Shot("tree_dropped_properties_kept");
  RunFor(1000);
  Shot("tree_dropped");
}
