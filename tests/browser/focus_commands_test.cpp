// Every command that gives the focus back when it ends, started while a
// document's title or a folder's name is edited in place. A window the
// command opens takes the focus, and losing the focus ends the edit, whose
// owner then destroys it: the command must neither use the gone edit nor
// leave the edit to end inside its dialog. The program lives, and the
// title or name is the one the user typed, taken before the command went on.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/weakref.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/app_globals.h"
#include "app/quillary_app.h"
#include "app/scan_commands.h"
#include "browser/browser_wnd.h"
#include "browser/data_pane.h"
#include "browser/doc_media_ops.h"
#include "browser/pane_views.h"
#include "foldertree/desktop_registrations.h"
#include "foldertree/folder_tree.h"
#include "output/ui/search_command.h"
#include "platform/fs/delete_question.h"
#include "platform/text/cp932.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "prefs/preferences_command.h"
#include "quillary/browser_wiring.h"
#include "resources/quillary/command_ids.h"
#include "resources/quillary/frame_ids.h"
#include "store/desktop_session.h"
#include "store/filing_store.h"
#include "tests/app/frame_testing.h"
#include "tests/browser/pane_testing.h"
#include "tests/browser/program_frame_testing.h"
#include "tests/support/cp932_testing.h"
#include "views/thumb_item_wnd.h"
#include "views/thumb_list_view.h"
#include "views/thumb_title_edit.h"
#include "views/thumb_view.h"

namespace frame_test {
namespace {

using namespace resources::cmd;
using quillary::testing::RunUntil;
namespace ui = platform::ui;

// The About command reaches the application object.
CFilingApp theApp;

constexpr UINT WM_COMMAND_DONE = WM_USER + 0x3F1;

enum class Editor { List, Thumbnails, ThumbnailsWithList, FolderTree };

const char* NameOf(Editor editor) {
  switch (editor) {
    case Editor::List:
      return "list view";
    case Editor::Thumbnails:
      return "thumbnail view";
    case Editor::ThumbnailsWithList:
      return "thumbnail-with-list view";
    case Editor::FolderTree:
      return "folder tree";
  }
  return "?";
}

struct Command {
  const char* name;
  enum Target { Frame, Tree, PaneOperation, JoinImages } target;
  int id;  // the menu command, or the pane operation's code
  // Selected before the command: the edited document, or the stack.
  enum Selection { Edited, Stack } selection = Edited;
  // Whether the command opens a window in this world (a box, a dialog, a
  // progress window); the ones that open none still end the edit.
  bool opensWindow = true;
};

class FocusCommandsTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // Every window is answered as Escape answers it; the ones the test
    // expects are counted, none fails the test by itself.
    ui::EnableModalScripting([](const ui::ModalRecord&, const std::string&) {});
    InstallPreferencesCommand();
    CMainFrame::SetSearchCommand(&RunSearchCommand);
  }

  void TearDown() override {
    ui::EnableModalScripting([](const ui::ModalRecord&, const std::string&) {});
    theApp.m_pMainWnd = nullptr;
    SetScanProgramRunner(nullptr);
    platform::fs::SetDeleteQuestion(nullptr);
    SetFolderTreeFactory(nullptr);
    CMainFrame::SetSearchCommand(nullptr);
    FrameTest::TearDown();
  }

  // A text document and a picture in the desktop's root, a stack of two
  // pictures, and a folder below the root.
  void MakeWorld() {
    m_number = AddLocalDesktop("desk");
    // Kept as the program keeps them, for the frame's start to find.
    SaveDesktopRegistrations();
    m_root = OpenFolder(m_number);
    m_text = AddDoc("見積", "txt", 2);
    m_picture = AddDoc("写真", "jpg", 5);
    std::vector<LONG> pages = {AddDoc("p1", "jpg", 5), AddDoc("p2", "jpg", 5)};
    ItemRecord stack;
    stack.FolderNo = m_root.FolderNo;
    stack.Title = "束";
    ASSERT_TRUE(TheFilingStore().Db().StackItems(pages.data(), 2, stack));
    m_stack = stack.ItemNo;
    std::filesystem::create_directories(World().Posix("desk/sub"));
    CDesktopSession session;
    ASSERT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, m_number));
    FolderRecord sub;
    sub.Path = "sub";
    ASSERT_TRUE(session.GetDb()->AddFolder(sub));
  }

  LONG AddDoc(const std::string& title, const std::string& ext, LONG type) {
    ItemRecord item;
    item.FolderNo = m_root.FolderNo;
    item.Title = title;
    item.Ext = ext;
    item.ItemType = type;
    item.ItemDateTime = item.AccessDateTime = pane_testing::Now();
    ThumbRecord thumb;
    thumb.ThumbDateTime = pane_testing::Now();
    thumb.ThumbSizeX = thumb.ThumbSizeY = 32;
    thumb.ThumbData = pane_testing::JpegThumb(32, 32);
    EXPECT_TRUE(TheFilingStore().Db().AddDocumentRows(item, &thumb, nullptr));
    app_test::MakeFile(DocPath(title + "." + ext), "x");
    return item.ItemNo;
  }

  std::string DocPath(const std::string& name) {
    return World().Posix("desk/" + platform::text::ToUtf8Lossy(name));
  }

  void MakeProgramFrame() {
    ASSERT_NO_FATAL_FAILURE(::MakeProgramFrame(m_frame));
    ASSERT_TRUE(quillary::testing::ShowAndActivate(m_frame));
    theApp.m_pMainWnd = m_frame;
    m_browser = dynamic_cast<CBrowserWnd*>(m_frame->GetBrowserWnd()->Window());
    ASSERT_NE(nullptr, m_browser);
    m_tree = dynamic_cast<CFolderTree*>(m_browser->GetFolderTree()->Window());
    ASSERT_NE(nullptr, m_tree);
    m_pane = m_browser->GetDataPane();
    // Marks where the messages a command posted were all dispatched.
    m_done = new wxWindow(m_frame, wxID_ANY, wxDefaultPosition, wxSize(1, 1));
    m_done->Hide();
    m_done->Bind(ui::EVT_WINDOW_MESSAGE, [this](ui::CWindowMessageEvent& event) {
      if (event.GetMessage() == WM_COMMAND_DONE) m_commandDone = true;
    });
    // A window the command opens takes the focus from the edit, as a
    // shown window would; the edit's end then runs as it would in the
    // window's own loop.
    ui::SetWindowOpeningHandler([this] { WindowTakesFocus(); });
    // So does the question before a deletion, which the user declines.
    platform::fs::SetDeleteQuestion([this](const std::vector<std::string>&, bool) {
      WindowTakesFocus();
      return false;
    });
    // And the scan program's window; it scans nothing.
    SetScanProgramRunner([this](CMainFrame&, const std::string&) {
      WindowTakesFocus();
      return true;
    });
  }

  void WindowTakesFocus() {
    ++m_windowsOpened;
    // An edit that is ending (hidden, or the tree's while it takes the
    // name) lets the focus go without ending again.
    wxWindow* edit = m_edit.get();
    if (!edit || !edit->IsShown() || m_takingFocus) return;
    if (edit == m_tree->GetEditControl() && !m_tree->GetEditNode().IsOk()) return;
    m_takingFocus = true;
    wxFocusEvent lost(wxEVT_KILL_FOCUS, edit->GetId());
    lost.SetEventObject(edit);
    edit->GetEventHandler()->ProcessEvent(lost);
    EXPECT_TRUE(RunUntil([&] { return !m_edit; })) << "the edit outlived the loss of its focus";
    m_takingFocus = false;
  }

  wxTreeItemId FindNode(const wxTreeItemId& under, const std::string& text) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = m_tree->GetFirstChild(under, cookie); child.IsOk();
         child = m_tree->GetNextChild(under, cookie)) {
      if (m_tree->GetNodeText(child) == text) return child;
      m_tree->Expand(child);
      const wxTreeItemId found = FindNode(child, text);
      if (found.IsOk()) return found;
    }
    return wxTreeItemId();
  }

  int DisplayedId(LONG itemNo) { return DisplayedItems().FindIdByItemNo(itemNo); }

  ItemRecord Row(LONG itemNo) {
    ItemRecord item;
    item.ItemNo = itemNo;
    TheFilingStore().Db().GetItem(item);
    return item;
  }

  // Shows the desktop's root in the view of `editor`, with the nothing
  // edited, the selection of `command` and the edit open with `typed` in it.
  void OpenEdit(Editor editor, const Command& command, const std::string& typed) {
    if (m_tree->GetEditControl()) m_tree->EndEditLabel(m_tree->GetSelection(), true);
    ASSERT_TRUE(RunUntil([&] { return !m_tree->GetEditControl(); }));
    m_browser->SelectDesktopNode(KIND_LOCAL_DESKTOP, World().Win("desk"), m_number);
    const int mode = editor == Editor::List                 ? ID_VIEW_LIST
                     : editor == Editor::ThumbnailsWithList ? ID_VIEW_THUMB_LIST
                                                            : ID_VIEW_MEDIUM;
    SendMessage(ui::GetHwnd(m_frame), WM_COMMAND, mode, 0);
    ASSERT_TRUE(RunUntil([&] {
      return DisplayedId(m_text) > 0 && DisplayedId(m_picture) > 0 && DisplayedId(m_stack) > 0;
    }));
    m_pane->SelectItem(DisplayedId(m_text), true);
    wxTextCtrl* edit = nullptr;
    if (editor == Editor::FolderTree) {
      const wxTreeItemId sub = FindNode(m_tree->GetRootItem(), m_folderName);
      ASSERT_TRUE(sub.IsOk()) << m_folderName;
      m_tree->EditLabel(sub);
      ASSERT_TRUE(RunUntil([&] { return m_tree->GetEditControl() != nullptr; }));
      edit = m_tree->GetEditControl();
    } else {
      SendMessage(ui::GetHwnd(m_frame), WM_COMMAND, ID_CHANGE_TITLE, 0);
      ASSERT_TRUE(RunUntil([&] { return dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus()); }));
      edit = dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus());
    }
    // The control fills in its text once it is shown.
    wxTheApp->ProcessPendingEvents();
    edit->SetFocus();
    ASSERT_TRUE(RunUntil([&] { return wxWindow::FindFocus() == edit; }));
    // The list shows the extension, which the user keeps.
    const std::string shown = ui::FromWx(edit->GetValue());
    const bool withExtension = shown.size() > 4 && shown.substr(shown.size() - 4) == ".txt";
    edit->ChangeValue(ui::ToWx(typed + (withExtension ? ".txt" : "")));
    if (command.selection == Command::Stack) m_pane->SelectItem(DisplayedId(m_stack), true);
    m_edit = edit;
  }

  void Run(const Command& command) {
    m_commandDone = false;
    m_windowsOpened = 0;
    switch (command.target) {
      case Command::Frame:
        SendMessage(ui::GetHwnd(m_frame), WM_COMMAND, command.id, 0);
        break;
      case Command::Tree:
        SendMessage(ui::GetHwnd(m_tree), WM_COMMAND, command.id, 0);
        break;
      case Command::PaneOperation:
        PostMessage(ui::GetHwnd(m_pane), WM_DATAPANE_OP, command.id, DisplayedId(m_text));
        break;
      case Command::JoinImages:
        // As the browser starts it for two selected documents.
        MergeImages(*m_pane, DisplayedId(m_text), DisplayedId(m_picture));
        break;
    }
    PostMessage(ui::GetHwnd(m_done), WM_COMMAND_DONE, 0, 0);
    ASSERT_TRUE(RunUntil([&] { return m_commandDone; }));
  }

  LONG m_number = 0;
  FolderRecord m_root;
  LONG m_text = 0, m_picture = 0, m_stack = 0;
  std::string m_folderName = "sub";
  CBrowserWnd* m_browser = nullptr;
  CFolderTree* m_tree = nullptr;
  CDataShowPane* m_pane = nullptr;
  wxWindow* m_done = nullptr;
  bool m_commandDone = false;
  wxWeakRef<wxWindow> m_edit;
  bool m_takingFocus = false;
  int m_windowsOpened = 0;
};

TEST_F(FocusCommandsTest, CommandsStartedUnderAnOpenEditKeepTheProgramAndTheTypedName) {
  ASSERT_NO_FATAL_FAILURE(MakeWorld());
  ASSERT_NO_FATAL_FAILURE(MakeProgramFrame());
  std::filesystem::create_directories(World().Posix("out"));

  const std::vector<Command> commands = {
      {"new folder", Command::Frame, ID_NEW_FOLDER, Command::Edited, false},
      {"open", Command::Frame, ID_OPEN, Command::Edited, false},
      {"export", Command::Frame, ID_EXPORT},
      {"scan", Command::Frame, ID_SCAN},
      {"print", Command::Frame, ID_FILE_PRINT},
      {"add desktop", Command::Frame, ID_ADD_DESKTOP},
      {"add network desktop", Command::Frame, ID_ADD_NETWORK_DESKTOP},
      {"backup", Command::Frame, ID_BACKUP},
      {"restore", Command::Frame, ID_RESTORE},
      {"send mail", Command::Frame, ::ID_SEND_MAIL},
      {"properties", Command::Frame, ID_PROPERTIES},
      {"duplicate", Command::Frame, ID_DUPLICATE},
      {"delete", Command::Frame, ID_DELETE},
      {"encrypt", Command::Frame, ID_ENCRYPT},
      {"decrypt", Command::Frame, ID_DECRYPT},
      {"encrypt one", Command::PaneOperation, 39},
      {"join images", Command::JoinImages, 0},
      {"stack title", Command::Frame, ID_CHANGE_TITLE, Command::Stack},
      {"category jump", Command::Frame, ID_CATEGORY_JUMP},
      {"update all thumbnails", Command::Frame, ID_UPDATE_ALL_THUMBNAILS},
      {"refresh", Command::Frame, ID_REFRESH},
      {"keyword search", Command::Frame, ::ID_KEYWORD_SEARCH},
      {"OCR", Command::Frame, ID_OCR},
      {"preferences", Command::Frame, ID_PREFERENCES},
      {"about", Command::Frame, ID_APP_ABOUT},
      {"folder colour", Command::Tree, ID_TREE_COLOR},
      {"folder export", Command::Tree, ID_TREE_EXPORT},
      {"folder encrypt", Command::Tree, ID_TREE_ENCRYPT},
      {"folder properties", Command::Tree, ID_TREE_PROPERTIES},
      {"desktop backup", Command::Tree, ID_TREE_BACKUP},
      {"removable disc", Command::Tree, ID_TREE_MAKE_DISC},
      {"tree restore", Command::Tree, ID_TREE_RESTORE},
  };
  int n = 0;
  for (const Editor editor :
       {Editor::List, Editor::Thumbnails, Editor::ThumbnailsWithList, Editor::FolderTree}) {
    for (const Command& command : commands) {
      SCOPED_TRACE(std::string(NameOf(editor)) + ", " + command.name);
      const std::string typed = "新名" + std::to_string(++n);
      ASSERT_NO_FATAL_FAILURE(OpenEdit(editor, command, typed));
      if (command.id == ID_TREE_EXPORT) {
        // The folder chosen for the export, so that the export runs.
        ui::ScriptToolkitDialog([&](wxDialog& dialog) {
          if (auto* chooser = dynamic_cast<wxDirDialog*>(&dialog))
            chooser->wxDirDialogBase::SetPath(wxString::FromUTF8(World().Posix("out")));
          return wxID_OK;
        });
      }
      ASSERT_NO_FATAL_FAILURE(Run(command));
      EXPECT_FALSE(m_edit) << "the edit is still open";
      if (command.opensWindow) {
        EXPECT_GT(m_windowsOpened, 0) << "no window opened";
      }
      if (editor == Editor::FolderTree) {
        EXPECT_TRUE(
            std::filesystem::is_directory(DocPath("") + platform::text::ToUtf8Lossy(typed)));
        EXPECT_FALSE(std::filesystem::exists(DocPath(m_folderName)));
        m_folderName = typed;
      } else {
        EXPECT_SJIS_EQ(typed, Row(m_text).Title);
        EXPECT_TRUE(std::filesystem::exists(DocPath(typed + ".txt")));
      }
      // Whatever the command left open (the new folder's name) goes.
      m_edit = nullptr;
    }
  }
}

// A name the edit's end refuses is told before the command's window opens,
// the document or folder keeps its name, and the edit offered again after
// the refusal does not stay open under the command.
TEST_F(FocusCommandsTest, ARefusedNameIsToldFirstAndKeptWhenACommandEndsTheEdit) {
  ASSERT_NO_FATAL_FAILURE(MakeWorld());
  ASSERT_NO_FATAL_FAILURE(MakeProgramFrame());
  const std::vector<Command> commands = {
      {"print", Command::Frame, ID_FILE_PRINT},
      {"export", Command::Frame, ID_EXPORT},
      {"folder properties", Command::Tree, ID_TREE_PROPERTIES},
      {"about", Command::Frame, ID_APP_ABOUT},
      {"restore", Command::Frame, ID_RESTORE},
      {"import", Command::Frame, ID_IMPORT},
      {"select scanner", Command::Frame, ID_SELECT_SCANNER},
      {"printer setup", Command::Frame, ID_FILE_PRINT_SETUP},
      {"search", Command::Frame, ID_SEARCH},
      {"select all", Command::Frame, ID_EDIT_SELECT_ALL, Command::Edited, false},
  };
  auto titleEditOpen = [&](Editor editor) -> bool {
    switch (editor) {
      case Editor::List: {
        auto* list = dynamic_cast<wxListCtrl*>(
            m_pane->FindWindow(static_cast<int>(PaneViewKind::DocumentList)));
        return list && list->GetEditControl();
      }
      case Editor::ThumbnailsWithList: {
        auto* view = dynamic_cast<CThumbListView*>(
            m_pane->FindWindow(static_cast<int>(PaneViewKind::ThumbnailsWithList)));
        return view && view->TitleEdit();
      }
      case Editor::Thumbnails: {
        auto* view = dynamic_cast<CThumbView*>(
            m_pane->FindWindow(static_cast<int>(PaneViewKind::Thumbnails)));
        const CThumbItemWnd* item = view ? view->FindItemWnd(DisplayedId(m_text)) : nullptr;
        return item && item->CaptionEdit();
      }
      case Editor::FolderTree:
        return m_tree->GetEditControl() != nullptr;
    }
    return false;
  };
  for (const Editor editor :
       {Editor::List, Editor::Thumbnails, Editor::ThumbnailsWithList, Editor::FolderTree}) {
    for (const Command& command : commands) {
      SCOPED_TRACE(std::string(NameOf(editor)) + ", " + command.name);
      const bool tree = editor == Editor::FolderTree;
      // Blanks make no title; a colon is no part of a folder's name.
      ASSERT_NO_FATAL_FAILURE(OpenEdit(editor, command, tree ? "x:y" : "  "));
      ui::ClearModalRecords();
      ASSERT_NO_FATAL_FAILURE(Run(command));
      EXPECT_FALSE(m_edit) << "the edit is still open";
      // Nor is it offered again once the command is over.
      quillary::testing::RunFor(50);
      EXPECT_FALSE(titleEditOpen(editor)) << "the edit opened again under the command";
      const char* refusal = tree ? "名前の変更" : "タイトルの変更";
      const auto& shown = ui::ModalRecords();
      ASSERT_GE(shown.size(), command.opensWindow ? 2u : 1u);
      EXPECT_SJIS_EQ(refusal, shown[0].caption);
      EXPECT_EQ(1, std::count_if(shown.begin(), shown.end(),
                                 [&](const ui::ModalRecord& r) { return r.caption == refusal; }))
          << "the refusal was told more than once";
      if (tree) {
        EXPECT_TRUE(std::filesystem::is_directory(DocPath(m_folderName)));
      } else {
        EXPECT_SJIS_EQ("見積", Row(m_text).Title);
        EXPECT_TRUE(std::filesystem::exists(DocPath("見積.txt")));
      }
      m_edit = nullptr;
    }
  }
}

// Commands that open no window, started over an open title edit, take the
// typed title before they act: a change of view, a rotation of a document
// that cannot be rotated, a conversion to pictures, and the title command
// itself, whose new edit shows the title just taken.
TEST_F(FocusCommandsTest, CommandsThatOpenNoWindowTakeTheTypedTitleFirst) {
  ASSERT_NO_FATAL_FAILURE(MakeWorld());
  ASSERT_NO_FATAL_FAILURE(MakeProgramFrame());
  const std::vector<Command> commands = {
      {"list view", Command::Frame, ID_VIEW_LIST, Command::Edited, false},
      {"thumbnail view", Command::Frame, ID_VIEW_MIXED, Command::Edited, false},
      {"thumbnail-with-list view", Command::Frame, ID_VIEW_THUMB_LIST, Command::Edited, false},
      {"rotate", Command::Frame, ID_ROTATE_RIGHT, Command::Edited, false},
      {"to images", Command::Frame, ID_TO_IMAGES, Command::Edited, false},
      {"change title", Command::Frame, ID_CHANGE_TITLE, Command::Edited, false},
  };
  int n = 0;
  for (const Editor editor : {Editor::List, Editor::Thumbnails, Editor::ThumbnailsWithList}) {
    for (const Command& command : commands) {
      SCOPED_TRACE(std::string(NameOf(editor)) + ", " + command.name);
      const std::string typed = "題" + std::to_string(++n);
      ASSERT_NO_FATAL_FAILURE(OpenEdit(editor, command, typed));
      ASSERT_NO_FATAL_FAILURE(Run(command));
      EXPECT_SJIS_EQ(typed, Row(m_text).Title);
      EXPECT_TRUE(std::filesystem::exists(DocPath(typed + ".txt")));
      if (command.id == ID_CHANGE_TITLE) {
        // The new edit starts from the title just taken.
        ASSERT_TRUE(RunUntil([&] { return dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus()); }));
        wxTheApp->ProcessPendingEvents();
        const std::string shown =
            ui::FromWx(dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus())->GetValue());
        EXPECT_EQ(0u, shown.find(typed)) << platform::text::ToUtf8Lossy(shown);
      }
      m_edit = nullptr;
    }
  }
}

// While a title or a folder's name is typed in place, the frame's keys
// (Ctrl+P print, Ctrl+N new folder, Ctrl+O launch, Ctrl+F search) do not
// act: they are the edit's, which takes no command from them.
TEST_F(FocusCommandsTest, TheFramesKeysDoNotActWhileAnEditIsOpen) {
  ASSERT_NO_FATAL_FAILURE(MakeWorld());
  ASSERT_NO_FATAL_FAILURE(MakeProgramFrame());
  const Command none{"keys", Command::Frame, 0};
  for (const Editor editor :
       {Editor::List, Editor::Thumbnails, Editor::ThumbnailsWithList, Editor::FolderTree}) {
    SCOPED_TRACE(NameOf(editor));
    ASSERT_NO_FATAL_FAILURE(OpenEdit(editor, none, "鍵"));
    ui::ClearModalRecords();
    m_windowsOpened = 0;
    const std::filesystem::path desk = DocPath("");
    const auto before = std::distance(std::filesystem::directory_iterator(desk),
                                      std::filesystem::directory_iterator());
    for (const int key : {'P', 'N', 'O', 'F'}) {
      wxKeyEvent press(wxEVT_CHAR_HOOK);
      press.m_keyCode = key;
      press.m_controlDown = true;
      press.SetEventObject(m_edit.get());
      m_frame->ProcessWindowEvent(press);
      quillary::testing::RunFor(20);
    }
    EXPECT_EQ(0, m_windowsOpened);
    EXPECT_TRUE(ui::ModalRecords().empty());
    EXPECT_TRUE(m_edit) << "the edit was ended";
    EXPECT_EQ(before, std::distance(std::filesystem::directory_iterator(desk),
                                    std::filesystem::directory_iterator()))
        << "a folder was made";
    // Escape gives the frame its keys back.
    if (editor == Editor::FolderTree)
      m_tree->EndEditLabel(m_tree->GetEditNode(), true);
    else
      ui::EndInPlaceEdits();
    ASSERT_TRUE(RunUntil([&] { return !m_edit; }));
  }
}

// The program's end, through its command or the window's close box, takes
// the title or name typed in place before the desktop closes.
TEST_F(FocusCommandsTest, TheProgramsEndTakesTheTypedTitleFirst) {
  ASSERT_NO_FATAL_FAILURE(MakeWorld());
  int n = 0;
  for (const Editor editor :
       {Editor::List, Editor::Thumbnails, Editor::ThumbnailsWithList, Editor::FolderTree}) {
    for (const bool closeBox : {false, true}) {
      SCOPED_TRACE(std::string(NameOf(editor)) + (closeBox ? ", close box" : ", exit command"));
      ASSERT_NO_FATAL_FAILURE(MakeProgramFrame());
      const std::string typed = "終" + std::to_string(++n);
      ASSERT_NO_FATAL_FAILURE(
          OpenEdit(editor, Command{"exit", Command::Frame, ID_APP_EXIT}, typed));
      if (closeBox)
        m_frame->Close();
      else
        SendMessage(ui::GetHwnd(m_frame), WM_COMMAND, ID_APP_EXIT, 0);
      quillary::testing::RunFor(50);
      m_frame = nullptr;
      theApp.m_pMainWnd = nullptr;
      // The desktop closed with the program; its rows are read again.
      OpenFolder(m_number);
      if (editor == Editor::FolderTree) {
        EXPECT_TRUE(
            std::filesystem::is_directory(DocPath("") + platform::text::ToUtf8Lossy(typed)));
        m_folderName = typed;
      } else {
        EXPECT_SJIS_EQ(typed, Row(m_text).Title);
        EXPECT_TRUE(std::filesystem::exists(DocPath(typed + ".txt")));
      }
      m_edit = nullptr;
    }
  }
}

}  // namespace
}  // namespace frame_test
