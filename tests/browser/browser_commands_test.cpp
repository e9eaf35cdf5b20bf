// The browser window's document commands on a real desktop: in each state
// that matters (nothing selected, one image, two images, a stack, the
// document list, a read-only desktop) every command of the map gets its
// menu state and reaches the data-pane operation, view or dialog it names;
// the video rotation registers its copy under a name that is free.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/frame.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "../app/app_test_env.h"
#include "app/app_globals.h"
#include "browser/browser_wnd.h"
#include "browser/doc_media_ops.h"
#include "browser/thumb_pane_view.h"
#include "docfiles/import_settings.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/window.h"
#include "resources/quillary/command_ids.h"
#include "tests/browser/pane_testing.h"
#include "tests/platform/ui/gui_testing.h"
#include "viewer/dlg_image_merge.h"

namespace {

namespace fs = std::filesystem;
using namespace resources::cmd;
using pane_testing::Now;

// Points to the tree the factory made last. Ownership goes to the caller of the factory, so the
// pointer must not be used after the browser window is gone; the next SetUp sets it again.
pane_testing::CFakeTree* g_tree = nullptr;

// Runs a tool with its arguments; true when it exits with 0.
bool RunTool(const std::vector<std::string>& argv) {
  // The arguments go straight to the program, with no shell between, so spaces and characters such
  // as "=" or ":" in them need no quoting.
  const pid_t pid = fork();
  if (pid == 0) {
    // execvp wants an array of char pointers that ends with a null pointer. The pointers refer to
    // the strings in argv, which stay alive until the child's image is replaced.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp failed, for example because the tool is not installed. _exit leaves
    // without running the exit handlers and stream flushes copied from the test process; 127 makes
    // RunTool return false.
    _exit(127);
  }
  int status = 0;
  // The test for a failed fork has to come first: with pid -1, waitpid would wait for whichever
  // child ends next.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  // A tool ended by a signal has no exit code and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Returns the file's bytes unchanged. A file that can't be opened gives an empty string, the same
// as an empty file, so callers compare with text that isn't empty.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Fixture with one local desktop, number 1, open in a real browser window whose folder tree is a
// fake. Tests add rows with AddDoc and AddStack, show them with g_tree->Select, mark them with
// Select, and then check menu states with StateOf and commands with Run.
class BrowserCommandsTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    AppBusy = 0;
    fs::create_directories(world.Posix("docs/Filing"));
    // A fatal failure inside a helper ends only that helper. The macro ends SetUp as well, so
    // nothing below works on a desktop that did not open.
    ASSERT_NO_FATAL_FAILURE(pane_testing::OpenFilingDesktop(world));
    root.NodeKind = KIND_LOCAL_DESKTOP;
    root.RegistrationNo = 1;
    // Completes root from its kind, registration number and empty path. AddDoc and AddStack file
    // their rows under its FolderNo.
    ASSERT_EQ(0, TheFilingStore().FindFolderByPath(nullptr, root, false));
    SetFolderTreeFactory([](wxWindow* parent, int id, std::function<void()> changed) {
      auto tree = std::make_unique<pane_testing::CFakeTree>(parent, id, std::move(changed));
      // The raw pointer is taken before the move, which leaves the local unique_ptr empty.
      g_tree = tree.get();
      return std::unique_ptr<IFolderTree>(std::move(tree));
    });
    frame = new wxFrame(nullptr, wxID_ANY, "browser", wxPoint(0, 0), wxSize(1000, 700));
    BrowserHost host;
    host.autoRegister = [] { return false; };
    // Stands in for the import queue and only clears the busy flag; the join tests check at their
    // end that AppBusy is 0.
    host.pane.processImportQueue = [] { AppBusy = 0; };
    // A fixed last sort. With it the issue-date command is expected to carry the check mark in
    // modes other than 1.
    host.lastSort = [] { return 7; };
    browser = new CBrowserWnd;
    ASSERT_TRUE(browser->Create(frame, wxID_ANY, host));
    pane = browser->GetDataPane();
    g_tree->m_info.desktopKind = KIND_LOCAL_DESKTOP;
    g_tree->m_info.desktopNumber = 1;
    // A copy of the store's registration, so a later change to the store's own record, such as
    // ReadOnly, doesn't show up here.
    g_tree->m_info.registration = *TheFilingStore().GetDesktopRegistration(KIND_LOCAL_DESKTOP, 1);
    // The operations posted to the pane are recorded, not run.
    pane->Bind(
        platform::ui::EVT_WINDOW_MESSAGE,
        [this](platform::ui::CWindowMessageEvent& e) {
          // The first number is the operation code, the second its argument. The event is not
          // skipped, so handlers bound earlier don't get it. A direct call of OnDataPaneOp
          // bypasses this recorder and really runs the operation.
          posted.push_back({static_cast<int>(e.GetWParam()), static_cast<int>(e.GetLParam())});
        },
        WM_DATAPANE_OP);
    frame->Show();
    quillary::testing::RunFor(50);
  }

  void TearDown() override {
    pane_testing::CloseBrowserWorld(frame);
    CGuiTest::TearDown();
  }

  std::string Posix(const std::string& name) { return world.Posix("docs/Filing/" + name); }

  // Adds a document row to the desktop's own folder, without a thumbnail, and returns its item
  // number. The folder must be selected in the tree afterwards for the document to be displayed.
  LONG AddDoc(const std::string& title, const std::string& ext, LONG type, LONG extFlag = 0) {
    ItemRecord item;
    item.FolderNo = root.FolderNo;
    item.Title = title;
    item.Ext = ext;
    item.ItemType = type;
    item.ExtFlag = extFlag;
    item.ItemDateTime = item.AccessDateTime = Now();
    EXPECT_TRUE(TheFilingStore().Db().AddDocumentRows(item, nullptr, nullptr));
    // A file that is already there is kept, so a test that needs real content writes it before
    // calling AddDoc. Otherwise a one-letter placeholder is made.
    if (!fs::exists(Posix(title + "." + ext))) app_test::MakeFile(Posix(title + "." + ext), "x");
    return item.ItemNo;
  }

  // Puts documents that already have rows into one new stack and returns the stack's item number.
  // The pages then no longer appear as documents of their own.
  LONG AddStack(const std::string& title, std::vector<LONG> pages) {
    ItemRecord stack;
    stack.FolderNo = root.FolderNo;
    stack.Title = title;
    stack.ItemDateTime = stack.AccessDateTime = Now();
    stack.PageNo = 1;
    EXPECT_TRUE(
        TheFilingStore().Db().StackItems(pages.data(), static_cast<LONG>(pages.size()), stack));
    return stack.ItemNo;
  }

  // Sets the selection flags directly on the displayed items and replaces the earlier selection;
  // an empty list clears it. An item that isn't displayed is a fatal failure, but it ends only
  // this helper, not the calling test.
  void Select(std::vector<LONG> itemNos) {
    CThumbItemArray& items = DisplayedItems();
    for (int i = 0; i < items.GetSize(); ++i) items.GetAt(i)->Selected = 0;
    for (LONG itemNo : itemNos) {
      // Two steps, because items are found by their display id, which is not the item number of
      // the database row.
      ThumbItem* item = items.FindById(items.FindIdByItemNo(itemNo));
      ASSERT_NE(nullptr, item) << itemNo;
      item->Selected = 1;
    }
    quillary::testing::RunFor(10);
  }

  // The state a menu would show: -1 left alone, 0 off, 1 on.
  std::pair<int, int> StateOf(int id) {
    // The event starts with nothing set. Only a handler that calls Enable or Check turns the
    // matching flag on, which is how "left alone" is told from "off".
    wxUpdateUIEvent event(id);
    event.SetEventObject(browser);
    browser->ProcessWindowEvent(event);
    return {event.GetSetEnabled() ? (event.GetEnabled() ? 1 : 0) : -1,
            event.GetSetChecked() ? (event.GetChecked() ? 1 : 0) : -1};
  }

  // The operations a command posts to the data pane.
  std::vector<std::pair<int, int>> Run(int id) {
    // Cleared first, so the result holds this command's operations alone.
    posted.clear();
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(browser);
    // Some handler must take the command even where no operation is expected; a missing handler
    // fails here and not as an empty list.
    EXPECT_TRUE(browser->ProcessWindowEvent(event)) << id;
    // Operations are posted, not called, so they reach the recorder only while events are
    // processed.
    quillary::testing::RunFor(30);
    return posted;
  }

  app_test::CAppWorld world;
  FolderRecord root;
  wxFrame* frame = nullptr;
  CBrowserWnd* browser = nullptr;
  CDataShowPane* pane = nullptr;
  std::vector<std::pair<int, int>> posted;
};

using Ops = std::vector<std::pair<int, int>>;

TEST_F(BrowserCommandsTest, EachCommandHasItsStateAndReachesItsOperation) {
  const LONG a = AddDoc("a", "jpg", 5);
  const LONG b = AddDoc("b", "jpg", 5);
  const LONG locked = AddDoc("locked", "jpg", 9, 1);
  const LONG p1 = AddDoc("p1", "pdf", 8);
  const LONG p2 = AddDoc("p2", "pdf", 8);
  const LONG stack = AddStack("pile", {p1, p2});
  g_tree->Select(KIND_LOCAL_DESKTOP);
  // Six rows give five documents and one stack, but p1 and p2 are inside the stack: a, b, locked
  // and pile remain.
  ASSERT_EQ(4, DisplayedItems().GetSize());
  // Two expectations depend on the starting mode: arranging evenly is enabled only in mode 1, and
  // the sort check mark is missing there.
  const int mode = pane->GetViewMode();
  ASSERT_GE(mode, 1);
  ASSERT_LE(mode, 5);
  // Operations carry display ids, so expected arguments are translated from item numbers.
  auto id = [](LONG itemNo) { return DisplayedItems().FindIdByItemNo(itemNo); };

  // State and operations are checked separately because a disabled command may still post. Delete
  // with nothing selected is off in the menu, yet sends {1, 0}.
  struct Case {
    const char* state;
    std::vector<LONG> selection;
    int command;
    int enabled;  // the menu state
    Ops ops;      // what reaches the data pane
  };
  // The table is built after the desktop is shown, since id() looks the items up at once. With
  // several selected, the expected argument is the id of a, the first of them.
  const std::vector<Case> cases = {
      // nothing selected
      {"none", {}, ID_DELETE, 0, {{1, 0}}},
      {"none", {}, ID_PROPERTIES, 0, {}},
      {"none", {}, ID_OPEN, 0, {}},
      {"none", {}, ID_UPDATE_THUMBNAILS, 0, {}},
      {"none", {}, ID_ENCRYPT, 0, {}},
      {"none", {}, ID_PAGE_ORDER, 0, {{11, 0}}},
      {"none", {}, ID_EDIT_SELECT_ALL, 1, {{2, 0}}},
      {"none", {}, ID_STACK, 0, {{33, 0}}},
      // one image
      {"one", {a}, ID_DELETE, 1, {{1, 0}}},
      {"one", {a}, ID_EXPORT, 1, {{6, 0}}},
      {"one", {a}, ID_PROPERTIES, 1, {{7, id(a)}}},
      {"one", {a}, ID_DUPLICATE, 1, {{10, 0}}},
      {"one", {a}, ID_ROTATE_RIGHT, 1, {{32, 0}}},
      {"one", {a}, ID_ROTATE_180, 1, {{31, 0}}},
      {"one", {a}, ID_ROTATE_LEFT, 1, {{30, 0}}},
      {"one", {a}, ID_UPDATE_THUMBNAILS, 1, {{34, id(a)}}},
      {"one", {a}, ID_ENCRYPT, 1, {{40, id(a)}}},
      {"one", {a}, ID_DECRYPT, 0, {{41, id(a)}}},
      {"one", {a}, ID_STACK, 0, {{33, 0}}},
      {"one", {a}, ID_UNSTACK_ONE_PAGE, 0, {{3, id(a)}}},
      {"one", {a}, ID_PAGE_ORDER, 0, {{11, id(a)}}},
      {"one", {a}, ID_JOIN_IMAGES, 0, {}},
      {"one", {a}, ID_ARRANGE_EVENLY, mode == 1 ? 1 : 0, {{14, 0}}},
      // several
      {"several", {a, b}, ID_STACK, 1, {{33, 0}}},
      {"several", {a, b}, ID_PROPERTIES, 0, {{7, id(a)}}},
      {"several", {a, b}, ID_OPEN, 0, {}},
      {"several", {a, b}, ID_CHANGE_TITLE, 0, {}},
      {"several", {a, b, locked}, ID_DECRYPT, 1, {{41, id(a)}}},
      {"several", {a, b, locked}, ID_JOIN_IMAGES, 0, {}},
      // a stack
      {"stack", {stack}, ID_UNSTACK_ONE_PAGE, 1, {{3, id(stack)}}},
      {"stack", {stack}, ID_UNSTACK_ALL_PAGES, 1, {{4, id(stack)}}},
      {"stack", {stack}, ID_PAGE_ORDER, 1, {{11, id(stack)}}},
      {"stack", {stack}, ID_ROTATE_RIGHT, 0, {}},
      {"stack", {stack}, ID_ENCRYPT, 1, {{40, id(stack)}}},
  };
  // As operations are only recorded, a delete or an unstack in one case removes nothing and the
  // ids stay valid for the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " " + std::to_string(c.command));
    Select(c.selection);
    EXPECT_EQ(c.enabled, StateOf(c.command).first);
    EXPECT_EQ(c.ops, Run(c.command));
  }

  // The sort commands: enabled with documents shown, the check mark after
  // the frame's last sort, forwarded to the thumbnail view (no operation).
  Select({});
  EXPECT_EQ(1, StateOf(ID_SORT_TITLE).first);
  const int checked = mode == 1 ? 0 : 1;
  EXPECT_EQ(checked, StateOf(ID_SORT_ISSUE_DATE).second);
  EXPECT_EQ(0, StateOf(ID_SORT_REFERENCE_DATE).second);
  EXPECT_EQ(Ops{}, Run(ID_SORT_TITLE));
  // Without grouping by content there is no group to move to.
  EXPECT_EQ(0, StateOf(ID_CATEGORY_JUMP).first);

  // In the document list the rotations and the stack operations do
  // nothing, even when a tool-bar button sends them.
  pane->OnDisplayCommand(ID_VIEW_LIST);
  ASSERT_EQ(VIEW_LIST, pane->GetViewMode());
  Select({a, b});
  // In the thumbnail view the same commands do post, for example 32 for rotating right with one
  // image selected, and 33 for stacking even while it is disabled.
  for (int command : {ID_ROTATE_RIGHT, ID_ROTATE_180, ID_ROTATE_LEFT, ID_STACK}) {
    EXPECT_EQ(0, StateOf(command).first) << command;
    EXPECT_EQ(Ops{}, Run(command)) << command;
  }
  Select({stack});
  EXPECT_EQ(0, StateOf(ID_UNSTACK_ONE_PAGE).first);
  EXPECT_EQ(Ops{}, Run(ID_UNSTACK_ALL_PAGES));
}

TEST_F(BrowserCommandsTest, JoinNeedsExactlyTwoImagesAndDoesNothingOnAReadOnlyDesktop) {
  const LONG a = AddDoc("12345", "jpg", 5);
  const LONG b = AddDoc("678", "jpg", 5);
  const LONG t = AddDoc("note", "txt", 2);
  g_tree->Select(KIND_LOCAL_DESKTOP);
  // Two documents are selected but only one is an image, so a count of the selection alone would
  // give the wrong state.
  Select({a, t});
  EXPECT_EQ(0, StateOf(ID_JOIN_IMAGES).first);
  Select({a, b});
  EXPECT_EQ(1, StateOf(ID_JOIN_IMAGES).first);
  // Read-only: no dialog opens (an unscripted one would fail the test) and
  // nothing is added.
  const_cast<DesktopRegistration*>(TheFilingStore().GetDesktopRegistration(KIND_LOCAL_DESKTOP, 1))
      ->ReadOnly = 1;
  EXPECT_TRUE(
      MergeImages(*pane, DisplayedItems().FindIdByItemNo(a), DisplayedItems().FindIdByItemNo(b)));
  // Still the three documents added above.
  EXPECT_EQ(3, DisplayedItems().GetSize());
  EXPECT_EQ(0, AppBusy);
}

TEST_F(BrowserCommandsTest, JoinedImagesBecomeOneNewDocumentOfTheFolder) {
  namespace img = platform::imaging;
  // The pictures are saved before AddDoc, which would otherwise put placeholders under these names
  // that can't be decoded.
  for (const char* name : {"12345.png", "678.png"}) {
    img::CImage picture;
    ASSERT_EQ(0, img::CImage::Create(40, 30, 24, picture));
    ASSERT_EQ(0, img::Fill(picture, 0x3366CC));
    ASSERT_EQ(0, img::SaveFile(Posix(name), picture, img::kFormatPng, 24, 0, 0));
  }
  const LONG a = AddDoc("12345", "png", 5);
  const LONG b = AddDoc("678", "png", 5);
  g_tree->Select(KIND_LOCAL_DESKTOP);
  std::string output;
  // Must be set before MergeImages, which opens the dialog and returns only after it is closed.
  // The script does the saving itself and answers with the matching button id; a dialog of another
  // type is cancelled.
  platform::ui::ScriptToolkitDialog([&](wxDialog& dialog) {
    auto* merge = dynamic_cast<CDlgImageMerge*>(&dialog);
    if (!merge) return wxID_CANCEL;
    output = merge->m_outputPath;
    return merge->SaveResult() ? wxID_OK : wxID_CANCEL;
  });
  EXPECT_TRUE(
      MergeImages(*pane, DisplayedItems().FindIdByItemNo(a), DisplayedItems().FindIdByItemNo(b)));
  // The result was made in the temporary folder under the joined titles
  // and imported as a new image document.
  EXPECT_EQ(TheFilingStore().GetTmpFolder() + "\\12345678.bmp", output);
  // The two sources stay and the joined image is added.
  EXPECT_EQ(3, DisplayedItems().GetSize());
  bool found = false;
  CThumbItemArray& items = DisplayedItems();
  for (int i = 0; i < items.GetSize(); ++i) {
    const ItemRecord& row = items.GetAt(i)->ShownRecord;
    // A positive item number shows that the displayed entry has a row in the database; 5 is the
    // type the source images were given.
    if (row.Title == "12345678") found = row.ItemNo > 0 && row.ItemType == 5;
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(0, AppBusy);
}

TEST_F(BrowserCommandsTest, VideoRotationRegistersItsCopyUnderAFreeName) {
  // Makes a real one-second clip of 64 by 48 pixels, since the rotation needs a video it can read.
  // The test needs ffmpeg on the path.
  ASSERT_TRUE(RunTool({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                       "color=c=red:s=64x48:d=1:r=10", "-c:v", "mpeg4", Posix("clip.avi")}));
  // A file of the first name is there already and must stay as it is.
  app_test::MakeFile(Posix("clip2.avi"), "not a video");
  const LONG clip = AddDoc("clip", "avi", 6);
  g_tree->Select(KIND_LOCAL_DESKTOP);
  const int before = DisplayedItems().GetSize();
  // "clip2.avi" is taken, so the next number is used. The call only finds the name and creates no
  // file: the rotation below still ends up with clip3.
  EXPECT_EQ("clip3.avi",
            FreeRotatedVideoName(TheFilingStore().GetCurrentFolderPath(false) + "\\", "clip"));

  // Called directly, because a posted message would go to the fixture's recorder and rotate
  // nothing.
  pane->OnDataPaneOp(50, DisplayedItems().FindIdByItemNo(clip));

  EXPECT_TRUE(fs::exists(Posix("clip3.avi")));
  // The copy must have real content; a file that was only created would pass the check for
  // existence.
  EXPECT_GT(fs::file_size(Posix("clip3.avi")), 100u);
  EXPECT_EQ("not a video", ReadAll(Posix("clip2.avi")));
  // Registered and shown as a new document of the folder.
  EXPECT_EQ(before + 1, DisplayedItems().GetSize());
  bool found = false;
  CThumbItemArray& items = DisplayedItems();
  for (int i = 0; i < items.GetSize(); ++i) {
    const ItemRecord& row = items.GetAt(i)->ShownRecord;
    if (row.Title == "clip3" && row.Ext == "avi") found = row.ItemNo > 0;
  }
  EXPECT_TRUE(found);
}

}  // namespace

namespace {

// The rules that depend on the node shown and the view: search results,
// roots, the sort check marks and where the sort commands go.
TEST(BrowserCommandRules, NodeKindsViewModesAndSortsDecideTheRest) {
  // Asks the rule for one command with given facts, without a window, and returns the same -1, 0
  // or 1 coding as StateOf above.
  auto ui = [](int id, const BrowserCommandFacts& facts) {
    BrowserCommandUi out;
    EXPECT_TRUE(BrowserCommandRule(id, facts, &out)) << id;
    return std::pair<int, int>{out.setEnable ? out.enable : -1, out.setCheck ? out.check : -1};
  };
  // The base case: an ordinary folder in mode 3 with five documents, two of them selected and both
  // images. The other fact sets are copies with one thing changed, so a different result comes
  // from that change.
  BrowserCommandFacts folder;
  folder.viewMode = 3;
  folder.categoryMode = 0x1000;
  folder.nodeKind = KIND_LOCAL_FOLDER;
  folder.selected = 2;
  folder.images = 2;
  folder.officeWebPdf = 0;
  folder.displayed = 5;
  folder.canPaste = true;
  folder.lastSort = 8;
  BrowserCommandFacts search = folder;
  search.nodeKind = NODE_SEARCH_RESULTS;
  BrowserCommandFacts root = folder;
  root.nodeKind = 273;  // the local root
  BrowserCommandFacts grouping = folder;
  grouping.nodeKind = KIND_LOCAL_FOLDER | NODE_GROUP_KINDS;
  // Leaves the node marked as a group of kinds without the bit for a group of folders.
  grouping.nodeKind &= ~NODE_GROUP_FOLDERS;

  const struct {
    const char* name;
    // A reference to one of the fact sets above, which therefore must outlive the table.
    const BrowserCommandFacts& facts;
    int id;
    std::pair<int, int> state;
  } cases[] = {
      {"folder", folder, ID_DUPLICATE, {1, -1}},
      {"search", search, ID_DUPLICATE, {0, -1}},
      {"grouping", grouping, ID_DUPLICATE, {0, -1}},
      {"folder", folder, ID_JOIN_IMAGES, {1, -1}},
      {"search", search, ID_JOIN_IMAGES, {0, -1}},
      {"folder", folder, ID_TO_PDF, {1, -1}},
      {"search", search, ID_TO_PDF, {0, -1}},
      {"folder", folder, ID_TO_IMAGES, {0, -1}},
      {"folder", folder, ID_EDIT_SELECT_ALL, {1, -1}},
      {"search", search, ID_EDIT_SELECT_ALL, {0, -1}},
      {"root", root, ID_EDIT_SELECT_ALL, {0, -1}},
      {"folder", folder, ID_PASTE, {1, -1}},
      {"root", root, ID_PASTE, {0, -1}},
      {"folder", folder, ID_REFRESH, {1, -1}},
      {"search", search, ID_REFRESH, {0, -1}},
      {"root", root, ID_REFRESH, {0, -1}},
      {"root", root, ID_UPDATE_ALL_THUMBNAILS, {0, -1}},
      {"search", search, ID_UPDATE_ALL_THUMBNAILS, {0, -1}},
      // Arrange evenly: only mode 1 with documents.
      {"folder", folder, ID_ARRANGE_EVENLY, {0, -1}},
      // The issue-date order is checked in modes 2 to 7; a plain root
      // leaves the mark alone.
      {"folder", folder, ID_SORT_ISSUE_DATE, {1, 1}},
      {"folder", folder, ID_SORT_TITLE, {1, 0}},
      {"root", root, ID_SORT_ISSUE_DATE, {1, -1}},
      {"folder", folder, ID_CATEGORY_JUMP, {0, -1}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.state, ui(c.id, c.facts)) << c.name << " " << c.id;

  // Mode 1 turns two results round: the issue-date mark goes from 1 to 0, and arranging evenly
  // becomes enabled.
  BrowserCommandFacts mixed = folder;
  mixed.viewMode = 1;
  EXPECT_EQ((std::pair<int, int>{1, 0}), ui(ID_SORT_ISSUE_DATE, mixed));
  EXPECT_EQ((std::pair<int, int>{1, -1}), ui(ID_ARRANGE_EVENLY, mixed));
  BrowserCommandFacts content = folder;
  content.categoryMode = 0x4000;
  // One filled group leaves nowhere to jump to; the command is enabled from the second on.
  content.filledGroups = 1;
  EXPECT_EQ((std::pair<int, int>{0, -1}), ui(ID_CATEGORY_JUMP, content));
  content.filledGroups = 2;
  EXPECT_EQ((std::pair<int, int>{1, -1}), ui(ID_CATEGORY_JUMP, content));

  // The sort commands go to the view of the mode, with the list's own ids.
  for (const auto& [mode, action, command, code] :
       {std::tuple{3, BrowserAction::ForwardToThumbnails, ID_SORT_ISSUE_DATE, 0},
        std::tuple{6, BrowserAction::SortThumbList, 0, 7},
        std::tuple{7, BrowserAction::ForwardToDocList, 32796, 0},
        std::tuple{0, BrowserAction::None, 0, 0}}) {
    // Only the mode differs between the rounds. Mode 6 gets a sort code instead of a command, mode
    // 7 a command id of its own, and mode 0 has no view to send to.
    BrowserCommandFacts facts = folder;
    facts.viewMode = mode;
    const BrowserCommandPlan plan = PlanBrowserCommand(ID_SORT_ISSUE_DATE, facts, 0);
    EXPECT_EQ(action, plan.action) << mode;
    EXPECT_EQ(command, plan.command) << mode;
    EXPECT_EQ(code, plan.code) << mode;
  }
  // The automatic arrangement always goes to the thumbnail view.
  BrowserCommandFacts list = folder;
  // In mode 7 the issue-date sort goes to the document list, so this result shows that automatic
  // arrangement doesn't follow the mode.
  list.viewMode = 7;
  EXPECT_EQ(BrowserAction::ForwardToThumbnails,
            PlanBrowserCommand(ID_AUTO_ARRANGE, list, 0).action);
}

}  // namespace
