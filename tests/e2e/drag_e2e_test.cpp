// Drags of the real quillary under a window manager on a display of its
// own, with a private home, as a user makes them with real X input, and the
// ways a hand slips during them: another button, Escape, a menu, another
// program's window in the way, a close asked by the window manager. A drag
// moves something only when the button that began it is let go over the
// program's own window; anything else ends it with nothing moved, and
// moving on with the button still down begins nothing. The program writes
// no fault of the toolkit on its error output, and after a close during a
// drag it is gone and the next start opens. Screenshots in
// "screenshots/drag".
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dnd.h>
#include <wx/frame.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../app/app_test_env.h"
#include "app/quillary_app.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "prefs/launch_settings.h"
#include "resources/quillary/command_ids.h"
#include "store/filing_store.h"
#include "tests/platform/ui/gui_testing.h"

// After the app headers, which bring the window types.
#include "e2e_desktop.h"
#include "e2e_rows.h"
#include "e2e_screen.h"
#include "e2e_testing.h"
#include "x_input.h"
#include "x_pointer.h"

namespace {

namespace fs = std::filesystem;
namespace img = platform::imaging;
namespace cmd = resources::cmd;
using e2e::Rgb;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

constexpr const char* kFrameTitle = "Quillary v.7.0";

const e2e::Picture kPictures[] = {
    {"red", "png", img::kFormatPng, 400, 300, {220, 40, 40}},
    {"green", "png", img::kFormatPng, 300, 400, {40, 180, 60}},
    {"blue", "png", img::kFormatPng, 400, 400, {40, 80, 220}},
};
constexpr Rgb kRed = {220, 40, 40}, kGreen = {40, 180, 60}, kBlue = {40, 80, 220},
              kBlack = {0, 0, 0};
// The pages of the stack "pages", in their order.
const e2e::Picture kPages[] = {
    {"p1", "png", img::kFormatPng, 300, 400, {230, 200, 30}},
    {"p2", "png", img::kFormatPng, 300, 400, {150, 50, 170}},
    {"p3", "png", img::kFormatPng, 300, 400, {30, 200, 200}},
};
constexpr Rgb kYellow = {230, 200, 30}, kPurple = {150, 50, 170}, kCyan = {30, 200, 200};
// The quick property pane's background.
constexpr Rgb kQuickPaneColour = {247, 247, 255};

// The ways a hand slips while the button that began a drag is held.
enum class Slip { SecondButton, ThirdButton, BothButtons, Escape, Menu };

const char* Name(Slip slip) {
  switch (slip) {
    case Slip::SecondButton:
      return "second_button";
    case Slip::ThirdButton:
      return "third_button";
    case Slip::BothButtons:
      return "both_buttons";
    case Slip::Escape:
      return "escape";
    case Slip::Menu:
      return "menu";
  }
  return "?";
}

// Another program's drop target for files, as a file manager's folder
// window is one: it takes a move whenever the drag offers one (the files
// leave where they were) and a copy otherwise, into its own folder.
class CStandInFolder : public wxDropTarget {
 public:
  explicit CStandInFolder(std::string folder)
      : wxDropTarget(new wxFileDataObject), m_folder(std::move(folder)) {}

  wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override {
    return OnDragOver(x, y, def);
  }
  wxDragResult OnDragOver(wxCoord, wxCoord, wxDragResult) override {
    if (m_dragContext) m_movable = gdk_drag_context_get_actions(m_dragContext) & GDK_ACTION_MOVE;
    offeredMove = offeredMove || m_movable;
    return m_movable ? wxDragMove : wxDragCopy;
  }
  wxDragResult OnData(wxCoord, wxCoord, wxDragResult) override {
    if (!GetData()) return wxDragNone;
    for (const wxString& name : static_cast<wxFileDataObject*>(GetDataObject())->GetFilenames()) {
      const fs::path from(name.utf8_string());
      const fs::path to = fs::path(m_folder) / from.filename();
      std::error_code error;
      if (m_movable)
        fs::rename(from, to, error);
      else
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    }
    return m_movable ? wxDragMove : wxDragCopy;
  }

  bool offeredMove = false;

 private:
  std::string m_folder;
  bool m_movable = false;
};

class DragProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(x.Usable()) << "the display has no XTest extension";
    e2e::UseWorldAsHome(world);
    folder = world.Posix("docs/Filing");
    for (const char* sub : {"f1", "f2", "f3"}) fs::create_directories(folder + "/" + sub);
    CFilingStore& store = TheFilingStore();
    FolderRecord root;
    ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(world, &root));
    rootNo = root.FolderNo;
    for (const char* sub : {"f1", "f2", "f3"}) {
      FolderRecord row;
      row.Path = sub;
      row.NodeKind =
          (KIND_LOCAL_DESKTOP & NODE_PLACE_MASK) | NODE_GROUP_FOLDERS | NODE_LEVEL_FOLDER;
      row.RegistrationNo = 1;
      ASSERT_EQ(0, store.FindFolderByPath(nullptr, row, false));
    }
    for (const e2e::Picture& p : kPictures)
      ASSERT_NO_FATAL_FAILURE(e2e::AddPictureDocument(store, rootNo, folder, p));
    // A stack of three pages.
    std::vector<LONG> pages;
    for (const e2e::Picture& p : kPages) {
      ASSERT_NO_FATAL_FAILURE(e2e::AddPictureDocument(store, rootNo, folder, p));
      pages.push_back(ItemNoOf(p.title));
    }
    ItemRecord stack;
    stack.FolderNo = rootNo;
    stack.Title = "pages";
    stack.ItemDateTime = stack.AccessDateTime = e2e::Now();
    stack.PageNo = 1;
    ASSERT_TRUE(store.Db().StackItems(pages.data(), 3, stack)) << store.Db().GetErrorText();
    store.CloseDesktop(0);
    store.FreeDesktopRegistrations();
    e2e::OpenDesktopAtStart(world.Profile(), world.Win("docs\\Filing\\qx7.mdb"), 1000, 760);
    dbFile = folder + "/qx7.mdb";
    // A stand-in application as the one launch entry: it writes down what
    // it is given.
    fs::create_directories(world.Posix("apps"));
    const std::string script = world.Posix("apps/stand-in");
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << Launched() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    fs::create_directories(world.Posix("share/applications"));
    std::ofstream(world.Posix("share/applications/stand-in.desktop"))
        << "[Desktop Entry]\nType=Application\nName=Stand-in\nExec=" << script << " %F\n";
    SaveLaunchEntries(world.Profile(), {{"スタンドイン", world.Win("apps\\stand-in"), 0x100}});
    ASSERT_NO_FATAL_FAILURE(Start());
  }
  std::string Launched() const { return world.Posix("launched.txt"); }
  // The number of a document of the open desktop, by its title.
  LONG ItemNoOf(const std::string& title) {
    for (const e2e::Row& row : e2e::ReadRows(folder + "/qx7.mdb"))
      if (row.title == title) return row.itemNo;
    return 0;
  }
  // Closes the program as its close box does (its settings saved).
  void Stop() {
    e2e::CloseProgram(process, frame);
    started = false;
  }
  void TearDown() override {
    if (other) other->Destroy();
    if (started && !Ended()) e2e::CloseProgram(process, frame);
    CGuiTest::TearDown();
  }

  // Starts the program with its error output going to a file of the home,
  // and waits until its window shows the desktop's pictures.
  void Start() {
    started = e2e::StartProgramWritingErrorsTo(world.Posix("stderr.txt"), &process);
    ASSERT_TRUE(started);
    RunUntil([&] { return (frame = FindRunningMainFrame()) != nullptr; }, 60000);
    ASSERT_NE(nullptr, frame) << Shot("start_failed");
    ASSERT_TRUE(RunUntil([&] { return x.ClientOrigin(kFrameTitle, &origin.x, &origin.y); }, 20000))
        << "the main window is not on the screen; see " << Shot("no_frame");
    RunFor(2500);  // the splash closes on its timer
    ASSERT_TRUE(x.ClientOrigin(kFrameTitle, &origin.x, &origin.y));
    // The desktop's own folder, with the pictures.
    Click(Node("Filing"));
    ASSERT_TRUE(RunUntil([&] { return Locate(kRed).has_value(); }, 20000))
        << "the pictures were never shown; see " << Shot("no_pictures");
  }
  void Click(POINT at) {
    Move(at, 200);
    Button(1, true, 100);
    Button(1, false, 600);
  }
  bool Ended() const { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }

  // A point of the main window's client area.
  POINT In(int dx, int dy) const { return POINT{origin.x + dx, origin.y + dy}; }
  // The middle of a folder's node in the tree: the desktop's node, then its
  // folders one row below the other.
  POINT Node(const std::string& name) const {
    const int row = name == "Filing" ? 0 : name[1] - '0';
    return In(kTreeX, kDesktopNodeY + row * kTreeRow);
  }
  // The document pane, on the screen.
  RECT Pane() const { return RECT{origin.x + 236, origin.y + 96, origin.x + 990, origin.y + 740}; }
  std::optional<POINT> Locate(Rgb colour) {
    e2e::CScreen screen("screenshots/drag");
    return screen.Find(colour, Pane());
  }
  POINT At(Rgb colour) {
    const std::optional<POINT> point = Locate(colour);
    EXPECT_TRUE(point.has_value()) << Shot("not_found");
    return point.value_or(POINT{-100, -100});
  }
  std::string Shot(const std::string& name) {
    e2e::CScreen screen("screenshots/drag");
    return screen.Save(name);
  }

  void Move(POINT to, int settleMs = 40) {
    x.MoveTo(to.x, to.y);
    RunFor(settleMs);
  }
  void Button(int button, bool down, int settleMs = 150) {
    x.Button(button, down);
    RunFor(settleMs);
  }
  // Moves in small steps, as a hand does.
  void Glide(POINT from, POINT to, int steps = 12) {
    for (int i = 1; i <= steps; ++i)
      Move(POINT{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    RunFor(300);
  }
  // The first button pressed at `from` and the pointer carried to `to`,
  // the button still held.
  void PickUp(POINT from, POINT to) {
    Move(from, 200);
    Button(1, true, 200);
    Glide(from, to);
  }
  // What the hand does by mistake while the first button is held.
  void DoSlip(Slip slip) {
    switch (slip) {
      case Slip::SecondButton:
      case Slip::ThirdButton: {
        const int button = slip == Slip::SecondButton ? 2 : 3;
        Button(button, true, 200);
        Button(button, false, 600);
        break;
      }
      case Slip::BothButtons:
        Button(2, true, 100);
        Button(3, true, 200);
        Button(3, false, 100);
        Button(2, false, 600);
        break;
      case Slip::Escape:
        x.Key("Escape");
        RunFor(600);
        break;
      case Slip::Menu:
        // The File menu opened by its key, closed again by Escape.
        x.Hold("Alt_L", true);
        RunFor(100);
        x.Key("f");
        x.Hold("Alt_L", false);
        RunFor(800);
        x.Key("Escape");
        RunFor(300);
        x.Key("Escape");
        RunFor(600);
        break;
    }
  }
  // Whether a window of the program other than its main window is shown
  // (a question, a message).
  bool AskedAnything() {
    for (const auto& shown : x.ShownWindows())
      if (shown.pid == static_cast<unsigned long>(process.dwProcessId) &&
          shown.title != kFrameTitle)
        return true;
    return false;
  }
  // Answers a question that should not have come with its Cancel (Escape),
  // so that nothing moves after all.
  void DismissQuestion() {
    if (AskedAnything()) x.Key("Escape");
    RunFor(800);
  }

  // The toolkit's fault lines in the program's error output so far.
  std::vector<std::string> Faults() { return e2e::ToolkitFaults(world.Posix("stderr.txt")); }
  std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
  }

  void Command(int id, int settleMs = 1500) {
    ASSERT_TRUE(PostMessage(frame, WM_COMMAND, static_cast<WPARAM>(id), 0));
    RunFor(settleMs);
  }
  // The top edge of the quick property pane below the documents, in the
  // client area's coordinates (0 when it is not found): the first row of
  // the pane's colour, down a column of the pane.
  int QuickPaneTop() {
    for (int y = 300; y < 740; ++y)
      if (e2e::CScreen("screenshots/drag")
              .Count(kQuickPaneColour,
                     RECT{In(500, y).x, In(500, y).y, In(501, y).x + 1, In(501, y).y + 1}) > 0)
        return y;
    return 0;
  }

  std::vector<e2e::Row> Rows() { return e2e::ReadRows(dbFile); }
  // The item numbers of the desktop's pages, in their page order.
  std::vector<LONG> PagesInOrder() {
    std::vector<std::pair<LONG, LONG>> pages;
    for (const e2e::Row& r : Rows())
      if (r.mother != 0) pages.emplace_back(r.page, r.itemNo);
    std::sort(pages.begin(), pages.end());
    std::vector<LONG> numbers;
    for (const auto& page : pages) numbers.push_back(page.second);
    return numbers;
  }
  const e2e::Row* RowOf(const std::vector<e2e::Row>& rows, const std::string& title) {
    for (const e2e::Row& row : rows)
      if (row.title == title) return &row;
    return nullptr;
  }

  // The tree's nodes, in the client area of the frame the profile places.
  static constexpr int kTreeX = 97;
  static constexpr int kDesktopNodeY = 225;
  static constexpr int kTreeRow = 23;

  app_test::CAppWorld world;
  e2e::CXInput x;
  std::string folder, dbFile;
  LONG rootNo = 0;
  bool started = false;
  PROCESS_INFORMATION process{};
  HWND frame = nullptr;
  POINT origin{0, 0};
  wxFrame* other = nullptr;
};

// The tree's folder drag: a slip of the hand ends it with nothing asked and
// nothing moved, and with the first button still down, moving on over
// another folder and letting go begins nothing; let go over another
// program's window lying above the tree, it drops nothing there either. A
// drag let go over a folder still asks and moves.
TEST_F(DragProgramTest, TheTreesFolderDragMovesOnlyWhereItsButtonIsLetGoOverTheTree) {
  Shot("start");
  for (const Slip slip : {Slip::ThirdButton, Slip::SecondButton, Slip::Escape, Slip::Menu}) {
    SCOPED_TRACE(Name(slip));
    PickUp(Node("f1"), Node("f3"));
    Shot(std::string("folder_") + Name(slip) + "_dragging");
    DoSlip(slip);
    // On with the button down, over another folder, and let go there.
    Glide(Node("f3"), Node("f2"));
    Button(1, false, 1200);
    Shot(std::string("folder_") + Name(slip) + "_released");
    EXPECT_FALSE(AskedAnything()) << "a question came after the slip; see "
                                  << Shot(std::string("folder_") + Name(slip) + "_asked");
    DismissQuestion();
    EXPECT_TRUE(fs::is_directory(folder + "/f1")) << "f1 was moved";
  }

  // Another program's window over the lower folders of the tree.
  const POINT f3 = Node("f3");
  other = new wxFrame(nullptr, wxID_ANY, "other program", wxPoint(f3.x - 60, f3.y - 40),
                      wxSize(200, 120), wxDEFAULT_FRAME_STYLE | wxSTAY_ON_TOP);
  other->Show();
  // Where the window manager put it first, it is moved over the folder.
  RunFor(1000);
  other->Move(f3.x - 60, f3.y - 40);
  RunFor(1000);
  ASSERT_TRUE(RunUntil(
      [&] {
        int left = 0, top = 0, width = 0, height = 0;
        return x.ClientOrigin("other program", &left, &top, &width, &height) && left < f3.x &&
               top < f3.y && left + width > f3.x && top + height > f3.y;
      },
      5000))
      << "the other window does not lie over the folder; see " << Shot("other_window");
  PickUp(Node("f1"), f3);
  Button(1, false, 1200);
  Shot("folder_over_other_window");
  EXPECT_FALSE(AskedAnything()) << "a drop through another program's window asked; see "
                                << Shot("folder_over_other_window_asked");
  DismissQuestion();
  EXPECT_TRUE(fs::is_directory(folder + "/f1")) << "f1 was moved under another window";
  other->Destroy();
  other = nullptr;
  RunFor(1000);

  // A drag let go over a folder asks, and OK (its default) moves.
  PickUp(Node("f1"), Node("f3"));
  Button(1, false, 1200);
  EXPECT_TRUE(RunUntil([&] { return AskedAnything(); }, 5000))
      << "no question at the drop; see " << Shot("folder_drop_no_question");
  Shot("folder_drop_question");
  x.Key("Return");
  EXPECT_TRUE(RunUntil([&] { return fs::is_directory(folder + "/f3/f1"); }, 10000))
      << Shot("folder_drop_failed");
  EXPECT_EQ("", Joined(Faults()));
}

// A close asked by the window manager during a drag ends the drag and then
// the program, whole: no process is left behind, the toolkit reports no
// fault, and the next start opens the program. Tried during a drag of a
// document (the toolkit's drag and drop), and during a drag of a folder and
// of the splitter after a document was clicked.
TEST_F(DragProgramTest, ACloseDuringADragEndsTheProgramAndTheNextStartOpensIt) {
  struct Case {
    const char* name;
    std::function<void()> drag;
  };
  const Case cases[] = {
      {"document", [&] { PickUp(At(kRed), Node("f2")); }},
      {"folder after a click on a document",
       [&] {
         Click(At(kGreen));
         PickUp(Node("f1"), Node("f3"));
       }},
      {"splitter after a click on a document",
       [&] {
         Click(At(kGreen));
         PickUp(In(232, 400), In(400, 400));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.drag();
    Shot(std::string("close_") + c.name + "_dragging");
    ASSERT_TRUE(x.AskToClose(kFrameTitle));
    const bool ended = RunUntil([&] { return Ended(); }, 20000);
    Button(1, false, 300);
    EXPECT_TRUE(ended) << "the program is still running; see "
                       << Shot(std::string("close_") + c.name + "_left");
    if (!ended) {
      TerminateProcess(process.hProcess, 9);
      WaitForSingleObject(process.hProcess, 5000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    started = false;
    EXPECT_TRUE(fs::is_directory(folder + "/f1"));
    EXPECT_TRUE(fs::exists(folder + "/red.png"));
    EXPECT_EQ("", Joined(Faults()));
    // The next start opens the program (no instance left holds it).
    ASSERT_NO_FATAL_FAILURE(Start());
  }
}

// A document dragged from each of the three views, over a folder of the
// tree or over another document: another button, both, or Escape end the
// drag with nothing moved, and the first button let go later over another
// folder drops nothing either. A drag let go over a folder still moves.
TEST_F(DragProgramTest, ADocumentDragFromEveryViewMovesNothingWhenTheHandSlips) {
  struct View {
    const char* name;
    int command;
  };
  const View views[] = {{"thumbnails", cmd::ID_VIEW_LARGE},
                        {"thumbnails with list", cmd::ID_VIEW_THUMB_LIST},
                        {"list", cmd::ID_VIEW_LIST}};
  const auto allAtHome = [&] {
    const std::vector<e2e::Row> rows = Rows();
    for (const e2e::Picture& p : kPictures) {
      const e2e::Row* row = RowOf(rows, p.title);
      if (!row || row->folder != rootNo || row->mother != 0) return false;
      if (!fs::exists(folder + "/" + p.title + "." + p.ext)) return false;
    }
    return true;
  };
  for (const View& view : views) {
    SCOPED_TRACE(view.name);
    ASSERT_NO_FATAL_FAILURE(Command(view.command));
    const bool list = view.command == cmd::ID_VIEW_LIST;
    // The list shows rows: its first one, below the headings.
    const POINT source = list ? In(330, 130) : At(kRed);
    Shot(std::string("document_") + view.name);
    struct Target {
      const char* name;
      POINT at;
    };
    std::vector<Target> targets = {{"folder", Node("f2")}};
    if (!list) targets.push_back({"document", At(kGreen)});
    for (const Target& target : targets) {
      for (const Slip slip :
           {Slip::SecondButton, Slip::ThirdButton, Slip::BothButtons, Slip::Escape}) {
        SCOPED_TRACE(std::string(target.name) + " " + Name(slip));
        PickUp(source, target.at);
        DoSlip(slip);
        Glide(target.at, Node("f3"));
        Button(1, false, 1500);
        const std::string step =
            std::string("document_") + view.name + "_" + target.name + "_" + Name(slip);
        EXPECT_FALSE(AskedAnything()) << "a question came; see " << Shot(step + "_asked");
        DismissQuestion();
        EXPECT_TRUE(allAtHome()) << "a document moved; see " << Shot(step);
      }
    }
  }
  // A drag of a picture let go over a folder moves it there.
  ASSERT_NO_FATAL_FAILURE(Command(cmd::ID_VIEW_LARGE));
  PickUp(At(kRed), Node("f2"));
  Button(1, false, 1500);
  if (AskedAnything()) x.Key("Return");
  EXPECT_TRUE(RunUntil([&] { return fs::exists(folder + "/f2/red.png"); }, 10000))
      << "the drop moved nothing; see " << Shot("document_dropped");
  EXPECT_EQ("", Joined(Faults()));
}

// The splitters between the tree and the documents and between the
// documents and the quick property pane: another button or Escape during
// the drag leaves them where they were, as does the button let go over
// another program's window; let go over the window, they move.
TEST_F(DragProgramTest, TheSplittersStayWhereTheyWereWhenTheHandSlips) {
  const int redX = At(kRed).x;
  const POINT splitter = In(232, 400);
  for (const Slip slip : {Slip::ThirdButton, Slip::Escape, Slip::Menu}) {
    SCOPED_TRACE(std::string("tree splitter ") + Name(slip));
    PickUp(splitter, In(420, 400));
    DoSlip(slip);
    Glide(In(420, 400), In(480, 420));
    Button(1, false, 1000);
    EXPECT_NEAR(redX, At(kRed).x, 3)
        << "the splitter moved; see " << Shot(std::string("splitter_") + Name(slip));
  }
  const int paneTop = QuickPaneTop();
  ASSERT_GT(paneTop, 0) << "no quick property pane; see " << Shot("no_quick_pane");
  const POINT grip = In(500, paneTop + 1);
  for (const Slip slip : {Slip::SecondButton, Slip::Escape}) {
    SCOPED_TRACE(std::string("pane edge ") + Name(slip));
    PickUp(grip, In(500, paneTop - 120));
    DoSlip(slip);
    Glide(In(500, paneTop - 120), In(520, paneTop - 150));
    Button(1, false, 1000);
    EXPECT_EQ(paneTop, QuickPaneTop())
        << "the pane's edge moved; see " << Shot(std::string("pane_edge_") + Name(slip));
  }
  // Let go over the window, both move.
  PickUp(splitter, In(420, 400));
  Button(1, false, 1000);
  EXPECT_GT(At(kRed).x, redX + 100) << Shot("splitter_moved");
  PickUp(grip, In(500, paneTop - 120));
  Button(1, false, 1000);
  EXPECT_LT(QuickPaneTop(), paneTop - 100) << Shot("pane_edge_moved");
  EXPECT_EQ("", Joined(Faults()));
}

// The viewer: a drag of the separator between the page and the pane
// beside it, and a band drawn on the page with the redaction tool. Another
// button or Escape during either leaves the panes and the page as they
// were; let go over the window, the separator moves and the band blacks out
// its part of the page.
TEST_F(DragProgramTest, TheViewersSeparatorAndPageKeepWhatTheyHadWhenTheHandSlips) {
  const auto openInViewer = [&] {
    const POINT red = At(kRed);
    Move(red, 150);
    for (int i = 0; i < 2; ++i) {
      Button(1, true, 40);
      Button(1, false, 60);
    }
    RunFor(2500);
  };
  // The width of the page shown, along a row through it.
  const auto pageWidth = [&] {
    return e2e::CScreen("screenshots/drag")
        .Count(kRed, RECT{origin.x + 40, origin.y + 400, origin.x + 990, origin.y + 401});
  };
  openInViewer();
  const long long width = pageWidth();
  ASSERT_GT(width, 300) << "the page is not shown; see " << Shot("viewer_not_shown");
  Shot("viewer");
  // The separator lies just right of the page's frame.
  int separator = 0;
  for (int xx = 300; xx < 900 && !separator; ++xx) {
    e2e::CScreen screen("screenshots/drag");
    if (screen.Count(kRed,
                     RECT{origin.x + xx, origin.y + 400, origin.x + xx + 1, origin.y + 401}) == 0)
      separator = xx + 4;
  }
  ASSERT_GT(separator, 0);
  for (const Slip slip : {Slip::ThirdButton, Slip::Escape}) {
    SCOPED_TRACE(std::string("separator ") + Name(slip));
    PickUp(In(separator, 300), In(separator - 150, 300));
    DoSlip(slip);
    Glide(In(separator - 150, 300), In(separator - 200, 320));
    Button(1, false, 1500);
    EXPECT_EQ(width, pageWidth()) << "the panes changed; see "
                                  << Shot(std::string("viewer_separator_") + Name(slip));
  }
  PickUp(In(separator, 300), In(separator - 150, 300));
  Button(1, false, 1500);
  EXPECT_LT(pageWidth(), width - 50)
      << "the separator did not move; see " << Shot("viewer_separator_moved");

  // The page alone in the edit view, the redaction tool chosen.
  ASSERT_NO_FATAL_FAILURE(Command(cmd::ID_VIEWER_EDIT_MODE));
  ASSERT_NO_FATAL_FAILURE(Command(3070, 800));
  Shot("viewer_edit");
  const RECT red = [&] {
    // The page, left of the panes beside it.
    const std::optional<POINT> page =
        e2e::CScreen("screenshots/drag")
            .Find(kRed, RECT{origin.x + 40, origin.y + 110, origin.x + 600, origin.y + 740});
    EXPECT_TRUE(page.has_value()) << Shot("viewer_edit_no_page");
    const POINT middle = page.value_or(POINT{-100, -100});
    return RECT{middle.x - 60, middle.y - 60, middle.x + 60, middle.y + 60};
  }();
  const auto blacked = [&] { return e2e::CScreen("screenshots/drag").Count(kBlack, red); };
  for (const Slip slip : {Slip::SecondButton, Slip::Escape}) {
    SCOPED_TRACE(std::string("band ") + Name(slip));
    PickUp(POINT{red.left, red.top}, POINT{red.right, red.bottom});
    DoSlip(slip);
    Glide(POINT{red.right, red.bottom}, POINT{red.right + 20, red.bottom + 10});
    Button(1, false, 1500);
    EXPECT_LT(blacked(), 500) << "the band blacked out the page; see "
                              << Shot(std::string("viewer_band_") + Name(slip));
  }
  PickUp(POINT{red.left, red.top}, POINT{red.right, red.bottom});
  Button(1, false, 1500);
  EXPECT_TRUE(RunUntil([&] { return blacked() > 10000; }, 5000))
      << "the band drew nothing; see " << Shot("viewer_band_drawn");
  EXPECT_EQ("", Joined(Faults()));
}

// The page order of a stack (頁並べ替え): a row dragged in its list and
// Escape or another button pressed during the drag leaves the order as it
// was, and the Escape closes nothing; let go over the list, the row moves.
TEST_F(DragProgramTest, ThePageOrderListKeepsItsOrderWhenTheHandSlips) {
  const char* const kTitle = reinterpret_cast<const char*>(u8"表示頁の選択と並べ替え");
  Click(At(kYellow));
  ASSERT_NO_FATAL_FAILURE(Command(cmd::ID_PAGE_ORDER));
  POINT dialog{};
  ASSERT_TRUE(RunUntil([&] { return x.ClientOrigin(kTitle, &dialog.x, &dialog.y); }, 10000))
      << "no page order dialog; see " << Shot("page_order_missing");
  RunFor(800);
  Shot("page_order");
  // The rows of the list, below its headings.
  const auto row = [&](int i) { return POINT{dialog.x + 60, dialog.y + 67 + 22 * i}; };
  const std::vector<LONG> order = {ItemNoOf("p1"), ItemNoOf("p2"), ItemNoOf("p3")};
  for (const Slip slip : {Slip::Escape, Slip::SecondButton, Slip::ThirdButton}) {
    SCOPED_TRACE(Name(slip));
    Click(row(2));
    PickUp(row(2), row(0));
    DoSlip(slip);
    Glide(row(0), POINT{row(0).x, row(0).y - 5});
    Button(1, false, 800);
    int left = 0, top = 0;
    EXPECT_TRUE(x.ClientOrigin(kTitle, &left, &top))
        << "the dialog went; see " << Shot(std::string("page_order_") + Name(slip) + "_closed");
    Shot(std::string("page_order_") + Name(slip));
  }
  // OK keeps the order: the pages are as they were.
  x.Key("Return");
  RunFor(1500);
  EXPECT_EQ(order, PagesInOrder()) << Shot("page_order_kept");

  // A drag let go over the list moves the row; OK stores the order. The
  // stack shows the page chosen last.
  Click(Locate(kYellow) ? At(kYellow) : Locate(kPurple) ? At(kPurple) : At(kCyan));
  ASSERT_NO_FATAL_FAILURE(Command(cmd::ID_PAGE_ORDER));
  ASSERT_TRUE(RunUntil([&] { return x.ClientOrigin(kTitle, &dialog.x, &dialog.y); }, 10000));
  RunFor(800);
  Click(row(2));
  PickUp(row(2), row(0));
  Move(POINT{row(0).x, row(0).y - 5}, 300);
  Button(1, false, 800);
  Shot("page_order_dragged");
  x.Key("Return");
  EXPECT_TRUE(RunUntil(
      [&] {
        return PagesInOrder() == std::vector<LONG>{order[2], order[0], order[1]};
      },
      5000))
      << Shot("page_order_stored");
  EXPECT_EQ("", Joined(Faults()));
}

// A document dragged over a button of the launch bar: another button or
// Escape launches nothing; let go over the button, the application gets the
// document.
TEST_F(DragProgramTest, TheLaunchBarLaunchesOnlyWhereTheButtonIsLetGo) {
  // The bar's one application button, below its own.
  const POINT button = In(976, 126);
  Shot("launch_bar");
  for (const Slip slip : {Slip::SecondButton, Slip::ThirdButton, Slip::Escape}) {
    SCOPED_TRACE(Name(slip));
    PickUp(At(kRed), button);
    DoSlip(slip);
    Glide(button, POINT{button.x, button.y + 4});
    Button(1, false, 2000);
    EXPECT_FALSE(fs::exists(Launched()))
        << "the application was started; see " << Shot(std::string("launch_bar_") + Name(slip));
  }
  PickUp(At(kRed), button);
  Button(1, false, 1000);
  EXPECT_TRUE(RunUntil([&] { return fs::exists(Launched()); }, 15000))
      << "the drop launched nothing; see " << Shot("launch_bar_dropped");
  EXPECT_EQ("", Joined(Faults()));
}

// Drags disturbed one after another (the third button during one, then a
// plain one, then the second and third buttons during another), then typing,
// menus, other views, another folder and the viewer: the toolkit never
// complains of a window that holds the mouse after its drag ended, and the
// menu bar's menus still open.
TEST_F(DragProgramTest, DisturbedDragsLeaveNoGrabBehind) {
  // A picture of the folder shown, whichever the drags left there.
  const auto anyPicture = [&] {
    for (const Rgb colour : {kBlue, kGreen, kRed, kYellow})
      if (const std::optional<POINT> at = Locate(colour)) return *at;
    ADD_FAILURE() << "no picture shown; see " << Shot("flood_no_picture");
    return POINT{-100, -100};
  };
  const auto step = [&](const std::string& name) {
    EXPECT_EQ("", Joined(Faults())) << "after " << name;
  };
  PickUp(At(kRed), Node("f2"));
  DoSlip(Slip::ThirdButton);
  Button(1, false, 800);
  step("a drag with the third button");
  PickUp(At(kGreen), In(700, 500));
  Button(1, false, 800);
  step("a plain drag");
  PickUp(At(kBlue), Node("f3"));
  DoSlip(Slip::BothButtons);
  Button(1, false, 800);
  step("a drag with the second and third buttons");
  x.Type("abc");
  RunFor(300);
  x.Key("Escape");
  for (const char* menu : {"f", "v"}) {
    x.Hold("Alt_L", true);
    RunFor(100);
    x.Key(menu);
    x.Hold("Alt_L", false);
    RunFor(600);
    x.Key("Escape");
    RunFor(300);
    x.Key("Escape");
    RunFor(300);
  }
  ASSERT_NO_FATAL_FAILURE(Command(cmd::ID_VIEW_LIST));
  ASSERT_NO_FATAL_FAILURE(Command(cmd::ID_VIEW_LARGE));
  Click(Node("f3"));
  Click(Node("Filing"));
  RunFor(1000);
  step("typing, menus, views and folders");
  // The viewer, then its Help menu by its key.
  const POINT picture = anyPicture();
  Move(picture, 150);
  for (int i = 0; i < 2; ++i) {
    Button(1, true, 40);
    Button(1, false, 60);
  }
  RunFor(2500);
  const int before = x.ShownPopups();
  x.Hold("Alt_L", true);
  RunFor(100);
  x.Key("h");
  x.Hold("Alt_L", false);
  EXPECT_TRUE(RunUntil([&] { return x.ShownPopups() > before; }, 5000))
      << "the Help menu did not open; see " << Shot("flood_help_menu");
  Shot("flood_help");
  x.Key("Escape");
  RunFor(500);
  for (int i = 0; i < 10; ++i) Move(In(300 + 40 * i, 300 + 20 * i), 60);
  RunFor(500);
  step("the viewer and its menu");
}

// A document dragged from each view onto another program's folder window
// that moves files whenever a drag lets it: the drag offers a copy alone,
// so the other program gets a copy and the desktop keeps the file and its
// row.
TEST_F(DragProgramTest, ADocumentLetGoOverAnotherProgramIsCopiedThere) {
  const std::string outside = world.Posix("outside");
  fs::create_directories(outside);
  // Its window lies over the lower part of the documents' pane.
  const POINT place = In(450, 420);
  other = new wxFrame(nullptr, wxID_ANY, "stand-in folder", wxPoint(place.x, place.y),
                      wxSize(300, 160), wxDEFAULT_FRAME_STYLE | wxSTAY_ON_TOP);
  auto* target = new CStandInFolder(outside);
  auto* panel = new wxWindow(other, wxID_ANY);
  panel->SetDropTarget(target);
  other->Show();
  // Where the window manager put it first, it is moved over the pane.
  RunFor(1000);
  other->Move(place.x, place.y);
  int left = 0, top = 0, width = 0, height = 0;
  ASSERT_TRUE(RunUntil(
      [&] {
        return x.ClientOrigin("stand-in folder", &left, &top, &width, &height) &&
               std::abs(left - place.x) < 40 && std::abs(top - place.y) < 60;
      },
      5000))
      << "the other window is not over the pane; see " << Shot("stand_in_missing");
  RunFor(800);
  const POINT into{left + width / 2, top + height / 2};
  const size_t rows = Rows().size();
  // What the other program got, each of it still in the desktop.
  const auto takenFiles = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(outside))
      names.push_back(entry.path().filename().string());
    return names;
  };
  struct View {
    const char* name;
    int command;
  };
  const View views[] = {{"thumbnails", cmd::ID_VIEW_LARGE},
                        {"thumbnails with list", cmd::ID_VIEW_THUMB_LIST},
                        {"list", cmd::ID_VIEW_LIST}};
  for (const View& view : views) {
    SCOPED_TRACE(view.name);
    ASSERT_NO_FATAL_FAILURE(Command(view.command));
    // A picture, or a row of the list clicked first (the stack of pages).
    const bool list = view.command == cmd::ID_VIEW_LIST;
    const POINT source = list ? In(330, 174) : At(kRed);
    if (list) Click(source);
    for (const auto& name : takenFiles()) fs::remove(fs::path(outside) / name);
    // Along the row first: the list begins its drag after a few moves over
    // its rows.
    const POINT along{source.x + 120, source.y};
    PickUp(source, along);
    Glide(along, into);
    Button(1, false, 2000);
    Shot(std::string("outside_") + view.name);
    const std::vector<std::string> taken = takenFiles();
    EXPECT_FALSE(taken.empty()) << "the other program got no file";
    EXPECT_FALSE(target->offeredMove) << "the drag offered another program a move";
    for (const std::string& name : taken)
      EXPECT_TRUE(fs::exists(folder + "/" + name)) << name << " left the desktop";
    EXPECT_EQ(rows, Rows().size());
    EXPECT_FALSE(AskedAnything()) << Shot(std::string("outside_") + view.name + "_asked");
    DismissQuestion();
  }
  EXPECT_EQ("", Joined(Faults()));
}

// During a document's drag the keys that would drop it at once (Return,
// space, Enter of the keypad) do nothing: the drag goes on, and the
// document lands where the button is let go.
TEST_F(DragProgramTest, NoKeyDropsADocumentDuringItsDrag) {
  const struct {
    const char* key;
    const e2e::Picture* picture;
  } cases[] = {{"Return", &kPictures[0]}, {"space", &kPictures[1]}, {"KP_Enter", &kPictures[2]}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string file = std::string(c.picture->title) + "." + c.picture->ext;
    PickUp(At(c.picture->colour), Node("f2"));
    x.Key(c.key);
    RunFor(1000);
    if (AskedAnything()) x.Key("Escape");
    Glide(Node("f2"), Node("f3"));
    Button(1, false, 1500);
    if (AskedAnything()) x.Key("Return");
    EXPECT_TRUE(RunUntil([&] { return fs::exists(folder + "/f3/" + file); }, 10000))
        << "the drag did not go on to its release; see " << Shot(std::string("key_") + c.key);
    EXPECT_FALSE(fs::exists(folder + "/f2/" + file)) << "the key dropped the document";
    RunFor(500);
  }
  EXPECT_EQ("", Joined(Faults()));
}

// A menu opened by its key (F10, Alt+F) during a folder drag in the tree
// or a band on the thumbnail view cancels the drag; the hand moves on with
// the button down over the menu's last item (終了) and lets go there: the
// release runs nothing, and the program goes on.
TEST_F(DragProgramTest, TheReleaseOfACancelledDragRunsNoMenuItem) {
  struct Case {
    const char* name;
    POINT from, to;
    bool f10;
  };
  const Case cases[] = {
      {"folder F10", Node("f1"), Node("f3"), true},
      {"folder Alt+F", Node("f1"), Node("f3"), false},
      {"band F10", In(880, 540), In(650, 420), true},
      {"band Alt+F", In(880, 540), In(650, 420), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PickUp(c.from, c.to);
    if (c.f10) {
      x.Key("F10");
    } else {
      x.Hold("Alt_L", true);
      RunFor(100);
      x.Key("f");
      x.Hold("Alt_L", false);
    }
    // The File menu, taller than any tip.
    ASSERT_TRUE(RunUntil([&] { return x.TallestPopup() > 200; }, 5000))
        << "no menu opened; see " << Shot(std::string("menu_") + c.name + "_none");
    RunFor(500);
    std::vector<e2e::CXInput::ShownWindow> shown = x.ShownPopupWindows();
    const auto menu =
        std::max_element(shown.begin(), shown.end(),
                         [](const auto& a, const auto& b) { return a.height < b.height; });
    ASSERT_NE(shown.end(), menu);
    const POINT last{menu->x + menu->width / 2, menu->y + menu->height - 14};
    Glide(c.to, last);
    Shot(std::string("menu_") + c.name + "_over_item");
    Button(1, false, 2000);
    ASSERT_FALSE(Ended()) << "the release over the menu's last item ended the program";
    EXPECT_FALSE(AskedAnything()) << "the release ran a menu item; see "
                                  << Shot(std::string("menu_") + c.name + "_ran");
    for (int i = 0; i < 3 && x.TallestPopup() > 200; ++i) {
      x.Key("Escape");
      RunFor(400);
    }
    DismissQuestion();
    EXPECT_TRUE(fs::is_directory(folder + "/f1")) << "f1 was moved";
  }
  EXPECT_EQ("", Joined(Faults()));
}

// The page order: a row pressed at its top, its middle or its bottom and
// let go on an insertion line (before the first row, between rows, below
// the last row) moves there, whatever lies under the pointer of the drag's
// own image.
TEST_F(DragProgramTest, ThePageOrderDropsWhereItsInsertionLineShows) {
  const char* const kTitle = reinterpret_cast<const char*>(u8"表示頁の選択と並べ替え");
  enum Press { Top = 3, Middle = 11, Bottom = 19 };
  const struct {
    int row;
    Press press;
    int line;  // the gap before which the row goes: 3 below the last row
  } cases[] = {
      {2, Top, 0}, {2, Middle, 0}, {2, Bottom, 0}, {2, Bottom, 1},
      {0, Top, 3}, {0, Middle, 3}, {0, Bottom, 3}, {0, Middle, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row) + " pressed " + std::to_string(c.press) + " line " +
                 std::to_string(c.line));
    std::vector<LONG> expected = PagesInOrder();
    ASSERT_EQ(3u, expected.size());
    const LONG moved = expected[static_cast<size_t>(c.row)];
    expected.erase(expected.begin() + c.row);
    expected.insert(expected.begin() + (c.line > c.row ? c.line - 1 : c.line), moved);

    for (const Rgb colour : {kYellow, kPurple, kCyan})
      if (Locate(colour)) {
        Click(At(colour));
        break;
      }
    ASSERT_NO_FATAL_FAILURE(Command(cmd::ID_PAGE_ORDER));
    POINT dialog{};
    ASSERT_TRUE(RunUntil([&] { return x.ClientOrigin(kTitle, &dialog.x, &dialog.y); }, 10000))
        << "no page order dialog; see " << Shot("page_order_missing");
    RunFor(800);
    // The rows of the list below its headings, 22 pixels each.
    const auto rowTop = [&](int i) { return dialog.y + 56 + 22 * i; };
    const int column = dialog.x + 60;
    Click(POINT{column, rowTop(c.row) + 11});
    const POINT from{column, rowTop(c.row) + c.press};
    // Just below the line: the line before row `line`, or below the last.
    const POINT to{column, rowTop(c.line) + 3};
    PickUp(from, to);
    Move(POINT{to.x + 2, to.y}, 300);
    Shot("page_order_line_" + std::to_string(c.line));
    Button(1, false, 800);
    x.Key("Return");
    EXPECT_TRUE(RunUntil([&] { return PagesInOrder() == expected; }, 5000))
        << "the row was not moved; see " << Shot("page_order_line_not_moved");
    ASSERT_TRUE(RunUntil([&] { return !x.ClientOrigin(kTitle, &dialog.x, &dialog.y); }, 5000));
    RunFor(500);
  }
  EXPECT_EQ("", Joined(Faults()));
}

// After a drag of the splitter between the tree and the documents, dropped
// or cancelled, the documents show the pointer they showed before it; over
// the splitter the resize pointer still shows.
TEST_F(DragProgramTest, TheSplittersResizePointerGoesWithItsDrag) {
  // An empty place of the documents' pane.
  const POINT empty = In(900, 650);
  Move(In(890, 640), 200);
  Move(empty, 400);
  const std::string plain = e2e::PointerImage();
  ASSERT_FALSE(plain.empty()) << "the pointer's image cannot be read";

  PickUp(In(232, 400), In(420, 400));
  Button(1, false, 1000);
  Glide(In(420, 400), empty);
  EXPECT_TRUE(plain == e2e::PointerImage())
      << "another pointer after a drop; see " << Shot("resize_pointer_dropped");

  PickUp(In(420, 400), In(300, 400));
  x.Key("Escape");
  RunFor(500);
  Button(1, false, 800);
  Glide(In(300, 400), empty);
  EXPECT_TRUE(plain == e2e::PointerImage())
      << "another pointer after a cancel; see " << Shot("resize_pointer_cancelled");

  Glide(empty, In(420, 400));
  EXPECT_FALSE(plain == e2e::PointerImage()) << "no resize pointer over the splitter";
}

}  // namespace
