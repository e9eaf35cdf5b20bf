// The folder tree driven by the mouse and keys on its own display: renaming
// a folder in place, the start and feedback of a folder drag, the info tips
// of desktops (kept off the context menu), the commands it shares ids with
// the main frame's menu, and two clicks in the browser window while the
// first folder still loads.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

#include <functional>

#include "app/desktop_registration.h"
#include "browser/browser_wnd.h"
#include "foldertree/desktop_registrations.h"
#include "foldertree/folder_tree.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "store/desktop_session.h"
#include "store/filing_store.h"
#include "tests/foldertree/foldertree_world.h"
#include "tests/support/cp932_testing.h"

namespace tree_test {
namespace {

namespace ui = platform::ui;
using quillary::testing::ClickAt;
using quillary::testing::MouseMoveTo;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

// A main window with the frame's commands that share ids with the tree's
// menu: 32904 (its backup) and 32905 (restore).
class CCommandFrame : public wxFrame {
 public:
  CCommandFrame() : wxFrame(nullptr, wxID_ANY, "tree", wxPoint(0, 0), wxSize(360, 600)) {
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { ++backups; }, 32904);
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, 32904);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { ++restores; }, 32905);
  }
  int backups = 0;
  int restores = 0;
};

class TreeInputTest : public CTreeWorld {
 protected:
  void SetUp() override {
    CTreeWorld::SetUp();
    MakeFolder(Posix("desk/a"));
    MakeFolder(Posix("desk/b/c"));
    MakeFolder(Posix("desk/taken"));
    MakeFile(Posix("desk/file.txt"));
    ASSERT_EQ(1, RegisterLocalDesktop(Win("desk")));
    SaveDesktopRegistrations();
  }
  void TearDown() override {
    if (m_frame) m_frame->Destroy();
    m_frame = nullptr;
    RunFor(50);
    CTreeWorld::TearDown();
  }

  void MakeTree() {
    m_frame = new CCommandFrame;
    m_tree = new CFolderTree(m_frame, 2002, [] {});
    m_frame->Show();
    ASSERT_TRUE(quillary::testing::ShowAndActivate(m_frame));
    m_tree->RebuildTree(0x70001, true);
    m_tree->Expand(Find("デスクトップ"));
    m_tree->Expand(Find("desk"));
    RunFor(50);
  }

  wxTreeItemId Find(const std::string& text, wxTreeItemId from = wxTreeItemId()) {
    if (!from.IsOk()) from = m_tree->GetRootItem();
    wxTreeItemIdValue cookie;
    for (wxTreeItemId item = m_tree->GetFirstChild(from, cookie); item.IsOk();
         item = m_tree->GetNextChild(from, cookie)) {
      if (m_tree->GetNodeText(item) == text) return item;
      const wxTreeItemId inner = Find(text, item);
      if (inner.IsOk()) return inner;
    }
    return wxTreeItemId();
  }
  // The middle of a node's text, in the tree's client coordinates.
  wxPoint LabelPoint(const std::string& text) {
    wxRect rect;
    m_tree->GetBoundingRect(Find(text), rect, true);
    return wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2);
  }
  // The folder rows' paths of the desktop.
  std::vector<std::string> FolderRows() {
    CDesktopSession session;
    std::vector<std::string> paths;
    if (session.Open(KIND_LOCAL_DESKTOP, 1) != 0) return paths;
    CDesktopDb* db = session.GetDb();
    if (!db->OpenFolderCursor()) return paths;
    FolderRecord row;
    LONG end = 0;
    while (db->FetchFolder(row, &end) && !end) paths.push_back(row.Path);
    db->CloseFolderCursor();
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  // Puts a name into the open edit (the simulated keyboard types ASCII
  // only) and presses Enter.
  void TypeName(const std::string& name) {
    wxTextCtrl* edit = m_tree->GetEditControl();
    ASSERT_NE(nullptr, edit);
    edit->SetFocus();
    edit->ChangeValue(ui::ToWx(name));
    RunFor(30);
    wxUIActionSimulator simulator;
    simulator.Char(WXK_RETURN);
    RunFor(100);
  }

  CCommandFrame* m_frame = nullptr;
  CFolderTree* m_tree = nullptr;
};

TEST_F(TreeInputTest, FoldersAreRenamedInPlaceAndOtherNodesRefuseTheEdit) {
  MakeTree();
  m_tree->Expand(Find("b"));
  RunFor(50);
  ASSERT_EQ((std::vector<std::string>{"", "a", "b", "b\\c", "taken"}), FolderRows());

  // Roots, desktops and the search node keep their labels.
  for (const char* text : {"デスクトップ", "desk", "検索結果"}) {
    SCOPED_TRACE(text);
    m_tree->SelectItem(Find(text));
    wxCommandEvent rename(wxEVT_MENU, ID_TREE_RENAME);
    m_tree->GetEventHandler()->ProcessEvent(rename);
    RunFor(50);
    EXPECT_EQ(nullptr, m_tree->GetEditControl());
    EXPECT_FALSE(m_tree->GetEditNode().IsOk());
  }

  // The rename command opens the edit on the selected folder; a name a
  // folder cannot have, or that another folder has, is refused and the edit
  // opens again with the old name.
  m_tree->SelectItem(Find("b"));
  RunFor(50);
  wxCommandEvent rename(wxEVT_MENU, ID_TREE_RENAME);
  m_tree->GetEventHandler()->ProcessEvent(rename);
  RunFor(50);
  ASSERT_NE(nullptr, m_tree->GetEditControl());
  EXPECT_TRUE(m_tree->GetEditNode() == Find("b"));
  struct Refusal {
    std::string typed;
    std::string message;
  };
  const std::vector<Refusal> refusals = {
      {"   ", "フォルダ名を入力して下さい。"},
      {"\x81\x40\x81\x40", "フォルダ名を入力して下さい。"},  // two ideographic spaces
      {" \x81\x40 ", "フォルダ名を入力して下さい。"},
      {"x:y", "フォルダ名には次の文字は使えません。\n\t\"\\/:<>*?|"},
      {"taken", "指定された名前のフォルダがすでに存在します。別の名前を指定してください。"},
      {"file.txt", "指定された名前のファイルがすでに存在します。別の名前を指定してください。"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.typed);
    ui::ClearModalRecords();
    ui::ScriptMessageBox(IDOK);
    ASSERT_NO_FATAL_FAILURE(TypeName(refusal.typed));
    ASSERT_EQ(1u, ui::ModalRecords().size());
    EXPECT_SJIS_EQ(refusal.message, ui::ModalRecords()[0].text);
    EXPECT_SJIS_EQ("名前の変更", ui::ModalRecords()[0].caption);
    ASSERT_TRUE(RunUntil([&] { return m_tree->GetEditControl() != nullptr; }));
    EXPECT_SJIS_EQ("b", ui::FromWx(m_tree->GetEditControl()->GetValue()));
    EXPECT_TRUE(Exists(Posix("desk/b/c")));
  }

  // A name with a 0x5C trail byte and blanks and dots around it.
  ASSERT_NO_FATAL_FAILURE(TypeName(" 予定表. "));
  EXPECT_EQ(nullptr, m_tree->GetEditControl());
  EXPECT_TRUE(Exists(Posix(*platform::text::ToUtf8("desk/予定表/c"))));
  EXPECT_FALSE(Exists(Posix("desk/b")));
  EXPECT_SJIS_EQ("予定表", m_tree->GetNodeText(m_tree->GetSelection()));
  EXPECT_EQ((std::vector<std::string>{"", "a", "taken", "予定表", "予定表\\c"}), FolderRows());

  // Escape keeps the folder as it is.
  m_tree->GetEventHandler()->ProcessEvent(rename);
  RunFor(50);
  ASSERT_NE(nullptr, m_tree->GetEditControl());
  wxUIActionSimulator simulator;
  simulator.Text("zzz");
  simulator.Char(WXK_ESCAPE);
  RunFor(100);
  EXPECT_TRUE(Exists(Posix(*platform::text::ToUtf8("desk/予定表"))));
  EXPECT_FALSE(Exists(Posix("desk/zzz")));
}

TEST_F(TreeInputTest, ANewFolderIsNamedByTyping) {
  MakeTree();
  m_tree->SelectItem(Find("a"));
  RunFor(50);
  wxCommandEvent command(wxEVT_MENU, ID_TREE_NEW_FOLDER);
  m_tree->GetEventHandler()->ProcessEvent(command);
  ASSERT_TRUE(RunUntil([&] { return m_tree->GetEditControl() != nullptr; }));
  EXPECT_TRUE(Exists(Posix(*platform::text::ToUtf8("desk/a/新しいフォルダ"))));
  EXPECT_TRUE(m_tree->GetEditNode() == Find("新しいフォルダ"));
  ASSERT_NO_FATAL_FAILURE(TypeName("議事録"));
  EXPECT_TRUE(Exists(Posix(*platform::text::ToUtf8("desk/a/議事録"))));
  EXPECT_FALSE(Exists(Posix(*platform::text::ToUtf8("desk/a/新しいフォルダ"))));
  EXPECT_TRUE(Find("議事録", Find("a")).IsOk());
}

TEST_F(TreeInputTest, AFolderDragShowsWhereItCouldGoAndMovesItThere) {
  MakeTree();
  wxUIActionSimulator simulator;
  auto dragFrom = [&](const std::string& text) {
    MouseMoveTo(m_tree, LabelPoint(text));
    simulator.MouseDown();
    RunFor(50);
    const wxPoint start = LabelPoint(text);
    for (int i = 1; i <= 6; ++i) MouseMoveTo(m_tree, start + wxPoint(0, 3 * i));
  };
  auto release = [&] {
    simulator.MouseUp();
    RunFor(100);
  };

  // A desktop node does not move.
  dragFrom("desk");
  EXPECT_FALSE(m_tree->IsDraggingFolder());
  release();

  // A folder: the arrow over desktops and folders of the real-folder
  // grouping, the no-drop cursor over roots and the search node.
  dragFrom("a");
  ASSERT_TRUE(m_tree->IsDraggingFolder());
  struct Stop {
    const char* node;
    bool takes;
  };
  for (const Stop& stop : {Stop{"b", true}, Stop{"ネットワーク", false}, Stop{"desk", true},
                           Stop{"検索結果", false}, Stop{"taken", true}}) {
    SCOPED_TRACE(stop.node);
    MouseMoveTo(m_tree, LabelPoint(stop.node));
    MouseMoveTo(m_tree, LabelPoint(stop.node) + wxPoint(2, 0));
    EXPECT_TRUE(m_tree->GetDropNode() == Find(stop.node));
    EXPECT_EQ(stop.takes, m_tree->CanTakeFolder(m_tree->GetDropNode()));
    EXPECT_EQ(!stop.takes, m_tree->IsNoDropShown());
    EXPECT_TRUE(m_tree->GetCursor().IsOk());
  }
  // Dropped on a folder, after the question, the folder moves there.
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  release();
  EXPECT_FALSE(m_tree->IsDraggingFolder());
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("フォルダの移動", ui::ModalRecords()[0].caption);
  EXPECT_FALSE(Exists(Posix("desk/a")));
  EXPECT_TRUE(Exists(Posix("desk/taken/a")));
  EXPECT_EQ((std::vector<std::string>{"", "b", "taken", "taken\\a"}), FolderRows());
}

// A folder drag ends with nothing moved and nothing asked when Escape or
// another button is pressed during it, and while the first button is still
// held, moving on over another folder and letting go there begins no new
// drag: the toolkit neither complains of a loss nobody answered nor, at the
// next click, of a release of a mouse the tree no longer holds. The button
// that cancelled opens no menu.
TEST_F(TreeInputTest, AFolderDragEndsWithNothingMovedOnEscapeOrAnotherButton) {
  MakeTree();
  wxUIActionSimulator simulator;
  auto dragOver = [&](const std::string& from, const std::string& to) {
    MouseMoveTo(m_tree, LabelPoint(from));
    simulator.MouseDown();
    RunFor(50);
    const wxPoint start = LabelPoint(from);
    for (int i = 1; i <= 6; ++i) MouseMoveTo(m_tree, start + wxPoint(0, 3 * i));
    ASSERT_TRUE(m_tree->IsDraggingFolder());
    MouseMoveTo(m_tree, LabelPoint(to));
    MouseMoveTo(m_tree, LabelPoint(to) + wxPoint(2, 0));
    ASSERT_TRUE(m_tree->GetDropNode() == Find(to));
  };
  // With the first button still down, on over another folder: no drag
  // begins again, and the release there drops nothing and asks nothing.
  auto moveOnAndLetGo = [&](const std::string& over) {
    const wxPoint at = LabelPoint(over);
    for (int i = 1; i <= 8; ++i) MouseMoveTo(m_tree, at + wxPoint(0, i - 8));
    EXPECT_FALSE(m_tree->IsDraggingFolder());
    simulator.MouseUp();
    RunFor(100);
  };
  const std::vector<std::string> rows = FolderRows();
  ui::ClearModalRecords();

  // Escape: the dragged folder is shown selected again.
  ASSERT_NO_FATAL_FAILURE(dragOver("a", "taken"));
  simulator.Char(WXK_ESCAPE);
  RunFor(50);
  EXPECT_FALSE(m_tree->IsDraggingFolder());
  moveOnAndLetGo("b");
  EXPECT_TRUE(m_tree->GetSelection() == Find("a"));
  EXPECT_TRUE(m_tree->IsSelected(Find("a")));

  // The third button, and the second.
  for (const wxMouseButton button : {wxMOUSE_BTN_RIGHT, wxMOUSE_BTN_MIDDLE}) {
    ASSERT_NO_FATAL_FAILURE(dragOver("a", "taken"));
    simulator.MouseDown(button);
    RunFor(100);
    simulator.MouseUp(button);
    RunFor(300);
    EXPECT_FALSE(m_tree->IsDraggingFolder());
    EXPECT_EQ(nullptr, wxWindow::GetCapture());
    moveOnAndLetGo("b");
  }
  EXPECT_TRUE(ui::ModalRecords().empty());
  EXPECT_EQ(rows, FolderRows());
  EXPECT_TRUE(Exists(Posix("desk/a")));
  // The next click selects as any click does.
  ClickAt(m_tree, LabelPoint("b"));
  RunFor(100);
  EXPECT_TRUE(m_tree->GetSelection() == Find("b"));

  // A drag after these still moves the folder.
  ASSERT_NO_FATAL_FAILURE(dragOver("a", "taken"));
  ui::ScriptMessageBox(IDOK);
  simulator.MouseUp();
  RunFor(100);
  EXPECT_TRUE(Exists(Posix("desk/taken/a")));
}

TEST_F(TreeInputTest, DesktopNodesTipTheirVolume) {
  MakeTree();
  // The desktop's folder as the user knows it.
  const std::string shown = *platform::text::ToCp932(Posix("desk"));
  EXPECT_SJIS_EQ(shown, m_tree->GetInfoTip(Find("desk")));
  for (const char* text : {"a", "デスクトップ", "検索結果"})
    EXPECT_EQ("", m_tree->GetInfoTip(Find(text)));
  // The memo and favourites desktops tip their names.
  EXPECT_SJIS_EQ("メモ", m_tree->GetInfoTip(Find("メモ")));

  // The mouse over the node shows it.
  MouseMoveTo(m_tree, LabelPoint("a"));
  MouseMoveTo(m_tree, LabelPoint("desk"));
  ASSERT_TRUE(RunUntil([&] { return m_tree->GetToolTip() != nullptr; }, 2000));
  EXPECT_SJIS_EQ(shown, ui::FromWx(m_tree->GetToolTipText()));
}

// The tip of a desktop never covers the node's context menu, nor a window
// that the menu's command opens after the menu has gone (the restore
// window): no tip window shows while the menu is open, nor after it while
// the pointer rests, and the node tips its folder again once the pointer
// moves over the tree.
TEST_F(TreeInputTest, TheTipStaysOffTheContextMenu) {
  MakeTree();
  const std::string shown = *platform::text::ToCp932(Posix("desk"));
  MouseMoveTo(m_tree, LabelPoint("a"));
  MouseMoveTo(m_tree, LabelPoint("desk"));
  ASSERT_TRUE(RunUntil([&] { return m_tree->GetToolTip() != nullptr; }, 2000));
  // Any tip window of the toolkit on the screen.
  auto tipShown = [] {
    bool found = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      GtkWidget* widget = GTK_WIDGET(w->data);
      if (gtk_widget_get_mapped(widget) &&
          std::string(G_OBJECT_TYPE_NAME(widget)) == "GtkTooltipWindow")
        found = true;
    }
    g_list_free(windows);
    return found;
  };
  // Looked at while the menu is open (longer than the toolkit waits before
  // it shows a tip), then the menu is closed with Escape.
  bool tipOverMenu = false;
  quillary::testing::CEscapeLater look(1500, [&] { tipOverMenu = tipShown(); });
  wxUIActionSimulator simulator;
  simulator.MouseClick(wxMOUSE_BTN_RIGHT);
  ASSERT_TRUE(RunUntil([&] { return look.Pressed(); }, 5000));
  EXPECT_FALSE(tipOverMenu);
  // Longer than the toolkit waits before it shows a tip.
  RunFor(1500);
  EXPECT_FALSE(tipShown());
  EXPECT_EQ(nullptr, m_tree->GetToolTip());
  MouseMoveTo(m_tree, LabelPoint("desk") + wxPoint(2, 0));
  ASSERT_TRUE(RunUntil([&] { return m_tree->GetToolTip() != nullptr; }, 2000));
  EXPECT_SJIS_EQ(shown, ui::FromWx(m_tree->GetToolTipText()));
}

TEST_F(TreeInputTest, TheTreesCommandsStayApartFromTheFramesOfTheSameId) {
  MakeTree();
  // The folder properties (32904) are the tree's: the frame's backup
  // neither decides the item's state nor runs.
  std::unique_ptr<wxMenu> menu = m_tree->MakeContextMenu(Find("a"));
  ASSERT_NE(nullptr, menu);
  menu->UpdateUI(m_tree->GetEventHandler());
  EXPECT_TRUE(menu->IsEnabled(ID_TREE_PROPERTIES));
  // The commands the tree does not carry yet are disabled.
  struct State {
    const char* node;
    int id;
    bool enabled;
  };
  for (const State& state :
       {State{"a", ID_TREE_NEW_FOLDER, true}, State{"a", ID_TREE_COLOR, true},
        State{"a", ID_TREE_RENAME, true}, State{"a", ID_TREE_ENCRYPT, true},
        State{"a", ID_TREE_BACKUP, false}, State{"a", ID_TREE_RESTORE, true},
        State{"a", ID_TREE_EXPORT, true}, State{"a", ID_TREE_DELETE, true},
        State{"desk", ID_TREE_DELETE, true}, State{"デスクトップ", ID_ADD_DESKTOP, true}}) {
    SCOPED_TRACE(std::string(state.node) + " " + std::to_string(state.id));
    m_tree->SelectItem(Find(state.node));
    std::unique_ptr<wxMenu> shown = m_tree->MakeContextMenu(Find(state.node));
    ASSERT_NE(nullptr, shown);
    shown->UpdateUI(m_tree->GetEventHandler());
    ASSERT_NE(nullptr, shown->FindItem(state.id));
    EXPECT_EQ(state.enabled, shown->IsEnabled(state.id));
  }
  m_tree->SelectItem(Find("a"));
  std::unique_ptr<wxMenu> forA = m_tree->MakeContextMenu(Find("a"));
  ui::ScriptToolkitDialog([](wxDialog&) { return wxID_CANCEL; });  // the properties
  wxCommandEvent properties(wxEVT_MENU, ID_TREE_PROPERTIES);
  m_tree->GetEventHandler()->ProcessEvent(properties);
  EXPECT_EQ(0u, ui::PendingModalScripts());
  RunFor(50);
  EXPECT_EQ(0, m_frame->backups);

  // Restore is passed on to the main window as its command 32905.
  wxCommandEvent restore(wxEVT_MENU, ID_TREE_RESTORE);
  m_tree->GetEventHandler()->ProcessEvent(restore);
  EXPECT_TRUE(RunUntil([&] { return m_frame->restores == 1; }));
}

// ---- the browser window with the tree ----

class TreeSelectionTest : public TreeInputTest {
 protected:
  void TearDown() override {
    SetFolderTreeFactory(nullptr);
    TreeInputTest::TearDown();
  }
  LONG AddDocument(const std::string& folderPath, const char* title, const char* ext, LONG type) {
    CDesktopSession session;
    EXPECT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, 1));
    FolderRecord folder;
    folder.Path = folderPath;
    EXPECT_EQ(0, TheFilingStore().FindFolderByPath(session.GetDb(), folder, false));
    ItemRecord item;
    item.Title = title;
    item.Ext = ext;
    item.ItemType = type;
    item.FolderNo = folder.FolderNo;
    EXPECT_TRUE(session.GetDb()->AddItem(item));
    return item.ItemNo;
  }
  std::vector<std::string> ShownTitles() {
    std::vector<std::string> titles;
    CThumbItemArray& items = DisplayedItems();
    for (int i = 0; i < items.GetSize(); ++i) titles.push_back(items.GetAt(i)->ShownRecord.Title);
    return titles;
  }
};

TEST_F(TreeSelectionTest, TheSecondOfTwoQuickClicksIsWhatThePaneShowsAndImportsGoTo) {
  // Folder a loads slowly: its web page gets a thumbnail made while it is
  // read, and the user clicks b meanwhile.
  AddDocument("a", "page", "htm", 3);
  AddDocument("b", "memo", "txt", 0);
  InstallFolderTree();
  m_frame = new CCommandFrame;
  m_frame->SetSize(900, 600);
  BrowserHost host;
  host.autoRegister = [] { return false; };
  int renders = 0;
  host.pane.renderThumbnail = [&](ThumbRecord&, const ItemRecord&, const std::string&) {
    if (++renders == 1) ClickAt(m_tree, LabelPoint("b"));
    return false;
  };
  auto* browser = new CBrowserWnd;
  ASSERT_TRUE(browser->Create(m_frame, wxID_ANY, host));
  m_tree = TheFolderTree();
  ASSERT_NE(nullptr, m_tree);
  m_frame->Show();
  ASSERT_TRUE(quillary::testing::ShowAndActivate(m_frame));
  RunFor(100);
  m_tree->RebuildTree(0x70001, true);
  m_tree->Expand(Find("デスクトップ"));
  m_tree->Expand(Find("desk"));
  RunFor(100);

  ClickAt(m_tree, LabelPoint("a"));
  ASSERT_TRUE(RunUntil([&] { return renders >= 1 && m_tree->GetSelection() == Find("b"); }));
  RunFor(200);
  EXPECT_TRUE(m_tree->GetSelection() == Find("b"));
  // The pane and the store end on b: an import goes where the user sees.
  EXPECT_SJIS_EQ("b", TheFilingStore().CurrentFolder().Path);
  EXPECT_EQ((std::vector<std::string>{"memo"}), ShownTitles());

  // The File menu's new folder, as the frame hands it to its client: on
  // for a folder, off for a root; a folder below the selected node, named
  // at once.
  wxUpdateUIEvent state(ID_FILE_NEW_FOLDER);
  browser->GetEventHandler()->ProcessEvent(state);
  EXPECT_TRUE(state.GetEnabled());
  m_tree->SelectItem(Find("デスクトップ"));
  wxUpdateUIEvent rootState(ID_FILE_NEW_FOLDER);
  browser->GetEventHandler()->ProcessEvent(rootState);
  EXPECT_FALSE(rootState.GetEnabled());
  m_tree->SelectItem(Find("b"));
  RunFor(100);
  wxCommandEvent command(wxEVT_MENU, ID_FILE_NEW_FOLDER);
  browser->GetEventHandler()->ProcessEvent(command);
  ASSERT_TRUE(RunUntil([&] { return m_tree->GetEditControl() != nullptr; }));
  EXPECT_TRUE(Exists(Posix(*platform::text::ToUtf8("desk/b/新しいフォルダ"))));
}

}  // namespace
}  // namespace tree_test
