// The main frame: command routing and the update rules of its map, menus,
// bars, status panes, the start-up restore and the closing order.
#include <gtest/gtest.h>
#include <wx/aui/auibar.h>
#include <wx/aui/framemanager.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/weakref.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "app/app_globals.h"
#include "app/frame_bars.h"
#include "app/last_desktop.h"
#include "common/file_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/global_memory.h"
#include "platform/process/process.h"
#include "platform/scan/dib.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/frame_ids.h"
#include "store/filing_store.h"
#include "tests/app/frame_testing.h"
#include "tests/support/cp932_testing.h"

namespace frame_test {
namespace {

using platform::ui::ModalRecords;
using platform::ui::ScriptMessageBox;
using quillary::testing::RunUntil;

// Runs a command as a menu item, tool button or key sends it; true when a
// handler took it.
bool RunCommand(CMainFrame* frame, int id) {
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetEventObject(frame);
  return frame->ProcessWindowEvent(event);
}

// Every command of the frame's map (ranges by their first and last id).
const std::vector<int> kMapCommands = {32774, 32784, 32807, 32805, 32806, 57607, 57606, 32768,
                                       32849, 32769, 32781, 32851, 32782, 32881, 32904, 32905,
                                       10701, 10764, 2200,  2263,  32889, 32898, 32934, 32988,
                                       32989, 32870, 32990, 32956, 32957};

TEST_F(FrameTest, EveryCommandOfTheMapIsOfferedToTheBrowserWindowFirst) {
  MakeFrame();
  m_browser->m_takeAll = true;
  const bool appBarShown = m_frame->IsBarVisible(ID_APPBAR);
  for (const int id : kMapCommands) {
    m_browser->m_offeredCommands.clear();
    EXPECT_TRUE(RunCommand(m_frame, id)) << id;
    EXPECT_EQ(std::vector<int>{id}, m_browser->m_offeredCommands) << id;
  }
  // Taken by the browser window, none reached the frame's own handlers.
  EXPECT_EQ(appBarShown, m_frame->IsBarVisible(ID_APPBAR));
  EXPECT_TRUE(m_shellCalls.empty());
  EXPECT_TRUE(ModalRecords().empty());

  // Update requests go the same way.
  m_browser->m_takeAll = false;
  m_browser->m_offeredUpdates.clear();
  UpdateOf(m_frame, 32851);
  EXPECT_EQ(std::vector<int>{32851}, m_browser->m_offeredUpdates);
}

// The frame's own map, as the toolkit searches it.
class CMapOfTheFrame : public CMainFrame {
 public:
  static bool Handles(int id) {
    for (const wxEventTableEntry* entry = sm_eventTable.entries; entry->m_fn; ++entry) {
      if (entry->m_eventType != wxEVT_MENU) continue;
      const int last = entry->m_lastId == wxID_ANY ? entry->m_id : entry->m_lastId;
      if (id >= entry->m_id && id <= last) return true;
    }
    return false;
  }
};

TEST_F(FrameTest, TheFrameHandlesEveryCommandTheBrowserDeclines) {
  // Every command of the map has a handler of the frame's own; the work of
  // most belongs to other parts of the program.
  for (const int id : kMapCommands) EXPECT_TRUE(CMapOfTheFrame::Handles(id)) << id;
  EXPECT_FALSE(CMapOfTheFrame::Handles(32773));  // the browser window's own

  MakeFrame();
  // Launch buttons and the Tools menu's entries hand the selection over.
  RunCommand(m_frame, 10701 + 2);
  RunCommand(m_frame, 2200 + 5);
  EXPECT_EQ((std::vector<std::string>{"send:2", "send:5"}),
            std::vector<std::string>(m_browser->m_log.end() - 2, m_browser->m_log.end()));

  // The application bar toggles at once.
  ASSERT_TRUE(m_frame->IsBarVisible(ID_APPBAR));
  RunCommand(m_frame, 32851);
  EXPECT_FALSE(m_frame->IsBarVisible(ID_APPBAR));
  RunCommand(m_frame, 32851);
  EXPECT_TRUE(m_frame->IsBarVisible(ID_APPBAR));

  // The quick property switch.
  const int quick = m_frame->SearchState().showQuickProperty;
  RunCommand(m_frame, 32934);
  EXPECT_NE(quick, m_frame->SearchState().showQuickProperty);

  // The printer set-up is the toolkit's dialog.
  bool setupShown = false;
  platform::ui::ScriptToolkitDialog([&](wxDialog&) {
    setupShown = true;
    return wxID_CANCEL;
  });
  RunCommand(m_frame, 57606);
  EXPECT_TRUE(setupShown);
}

TEST_F(FrameTest, PrintingTellsWhyNothingCanBePrinted) {
  MakeFrame();
  const struct {
    int printImage, printUserSelect, selected;
    std::vector<LONG> printable;
    const char* message;  // null: printed without a message
  } cases[] = {
      {0, 0, 1, {5}, "印刷対象ファイルがありません。"},
      {1, 0, 0, {}, "アイテムを選択してから印刷して下さい。"},
      {1, 0, 2, {}, "印刷対象ファイルがありません。"},
      {0, 1, 1, {7}, nullptr},
  };
  for (const auto& c : cases) {
    m_frame->Settings().PrintImage = c.printImage;
    m_frame->Settings().PrintUserSelect = c.printUserSelect;
    m_browser->m_selectedCount = c.selected;
    m_browser->m_printable = c.printable;
    platform::ui::ClearModalRecords();
    if (c.message) ScriptMessageBox(IDOK);
    AppBusy = FALSE;
    RunCommand(m_frame, 57607);
    if (c.message) {
      ASSERT_EQ(1u, ModalRecords().size());
      EXPECT_SJIS_EQ(c.message, ModalRecords()[0].text);
      EXPECT_SJIS_EQ("印刷", ModalRecords()[0].caption);
    } else {
      EXPECT_TRUE(ModalRecords().empty());
    }
    // The command ends with the request queue, which clears the busy flag.
    EXPECT_FALSE(AppBusy);
  }
}

TEST_F(FrameTest, HelpAndWebPagesOpenThroughTheDesktopOrSayWhyNot) {
  MakeFrame();
  // The help (F1 and the Help menu, the viewer's as well) is the README
  // page, as 初めにお読みください opens it.
  RunCommand(m_frame, 32781);
  RunCommand(m_frame, 32852);
  EXPECT_TRUE(ModalRecords().empty());

  // Web pages through the shell's open.
  RunCommand(m_frame, 32849);
  RunCommand(m_frame, 32957);
  RunCommand(m_frame, 32956);
  ASSERT_EQ(5u, m_shellCalls.size());
  EXPECT_EQ(World().ProgramFolder() + "readme.htm", m_shellCalls[0].file);
  EXPECT_EQ(World().ProgramFolder() + "readme.htm", m_shellCalls[1].file);
  EXPECT_EQ(0u, m_shellCalls[2].file.rfind("https://", 0));
  EXPECT_NE(std::string::npos, m_shellCalls[3].file.find("/cgi-bin/support/form.cgi?id=qxd07"));
  EXPECT_EQ(World().ProgramFolder() + "readme.htm", m_shellCalls[4].file);

  // The shell failing.
  m_shellResult = 2;
  platform::ui::ClearModalRecords();
  ScriptMessageBox(IDOK);
  ScriptMessageBox(IDOK);
  ScriptMessageBox(IDOK);
  RunCommand(m_frame, 32849);
  RunCommand(m_frame, 32956);
  RunCommand(m_frame, 32781);
  ASSERT_EQ(3u, ModalRecords().size());
  EXPECT_SJIS_EQ(
      "Webページが開けませんでした。\nWebブラウザがインストールされているか確認してください。",
      ModalRecords()[0].text);
  EXPECT_EQ(static_cast<UINT>(MB_ICONERROR), ModalRecords()[0].icon);
  EXPECT_SJIS_EQ("readme.htm が見つかりません。", ModalRecords()[1].text);
  EXPECT_SJIS_EQ("readme.htm が見つかりません。", ModalRecords()[2].text);

  // The page is there but no browser opens it: that is what is said.
  m_shellResult = SE_ERR_NOASSOC;
  platform::ui::ClearModalRecords();
  ScriptMessageBox(IDOK);
  RunCommand(m_frame, 32956);
  ASSERT_EQ(1u, ModalRecords().size());
  EXPECT_SJIS_EQ(
      "Webページが開けませんでした。\nWebブラウザがインストールされているか確認してください。",
      ModalRecords()[0].text);
}

TEST_F(FrameTest, MemoAndWebServerStartTheirProgramsHidden) {
  MakeFrame();
  m_shellCalls.clear();
  RunCommand(m_frame, 32988);
  ASSERT_EQ(1u, m_shellCalls.size());
  EXPECT_EQ(World().ProgramFolder() + "qxmemo.exe", m_shellCalls[0].file);
  EXPECT_EQ("", m_shellCalls[0].parameters);
  EXPECT_EQ(SW_HIDE, m_shellCalls[0].show);
  EXPECT_TRUE(ModalRecords().empty());

  // A memo program that cannot be started is said so, whatever the reason;
  // a missing one is named.
  const struct {
    INT_PTR result;
    const char* text;
  } failures[] = {{SE_ERR_FNF, "メモプログラムを発見できませんでした。"},
                  {SE_ERR_PNF, "メモプログラムを発見できませんでした。"},
                  {SE_ERR_NOASSOC, "このファイルは単独起動できません"},
                  {SE_ERR_ACCESSDENIED, "アプリケーションの起動に失敗しました"}};
  for (const auto& failure : failures) {
    platform::ui::ClearModalRecords();
    m_shellResult = failure.result;
    platform::ui::ScriptMessageBox(IDOK);
    RunCommand(m_frame, 32988);
    ASSERT_EQ(1u, ModalRecords().size()) << failure.result;
    EXPECT_SJIS_EQ(failure.text, ModalRecords()[0].text);
    EXPECT_SJIS_EQ("アプリケーションの起動", ModalRecords()[0].caption);
  }
  // The program folder really has no memo program: the shell's own answer.
  CMainFrame::SetShellOpen(nullptr);
  platform::ui::ClearModalRecords();
  platform::ui::ScriptMessageBox(IDOK);
  RunCommand(m_frame, 32988);
  ASSERT_EQ(1u, ModalRecords().size());
  EXPECT_SJIS_EQ("メモプログラムを発見できませんでした。", ModalRecords()[0].text);
  m_shellResult = 42;
  CMainFrame::SetShellOpen(
      [this](const std::string& file, const std::string& parameters, int show) {
        m_shellCalls.push_back({file, parameters, show});
        return reinterpret_cast<HINSTANCE>(m_shellResult);
      });

  // On (the default): switching off terminates the server, and the check
  // mark goes with it; switching on starts it again.
  ASSERT_TRUE(UpdateOf(m_frame, 32989).checked);
  RunCommand(m_frame, 32989);
  EXPECT_EQ(World().ProgramFolder() + "quillweb.exe", m_shellCalls.back().file);
  EXPECT_EQ("/terminate", m_shellCalls.back().parameters);
  EXPECT_FALSE(UpdateOf(m_frame, 32989).checked);
  RunCommand(m_frame, 32989);
  EXPECT_EQ("", m_shellCalls.back().parameters);
  EXPECT_TRUE(UpdateOf(m_frame, 32989).checked);
}

// The web viewer server is a program of its own: it is started once the
// last desktop is back on the screen, not while the frame is made.
TEST_F(FrameTest, TheWebViewerServerStartsAfterTheStartUpRestore) {
  const auto started = [&] {
    int count = 0;
    for (const auto& call : m_shellCalls)
      count += call.file == World().ProgramFolder() + "quillweb.exe" && call.parameters.empty();
    return count;
  };
  m_frame = new CMainFrame;
  ASSERT_TRUE(m_frame->LoadFrame(resources::frame::IDR_MAINFRAME));
  m_frame->Show();
  EXPECT_EQ(0, started()) << "started while the frame was made";
  ASSERT_TRUE(RunUntil([&] { return m_frame->IsStartupRestored(); }));
  ASSERT_TRUE(RunUntil([&] { return started() > 0; }));
  quillary::testing::RunFor(100);
  EXPECT_EQ(1, started());
}

TEST_F(FrameTest, PagesSentToTheFrameAreSavedAsNumberedFilesOrStopTheScan) {
  MakeFrame();
  const HWND frame = platform::ui::GetHwnd(m_frame);
  const std::string output = StandardFolders().data + "scanout";
  CreateDirectory(output.c_str(), nullptr);
  for (int page = 1; page <= 2; ++page) {
    HGLOBAL block = platform::scan::NewDib(16, 8, 8, 3937);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(1, SendMessage(frame, SENDPARTWAINDRVMESSAGE, 1, reinterpret_cast<LPARAM>(block)));
    EXPECT_EQ(0u, GlobalSize(block)) << "the page's block was not freed";
    const std::string file = output + "\\" + std::to_string(page) + ".bmp";
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributes(file.c_str())) << page;
  }
  // A block that is no page is not kept: the scan stops and the user is
  // told, and nothing is counted.
  ScriptMessageBox(IDOK);
  HGLOBAL broken = GlobalAlloc(GMEM_MOVEABLE, 64);
  EXPECT_EQ(-1, SendMessage(frame, SENDPARTWAINDRVMESSAGE, 1, reinterpret_cast<LPARAM>(broken)));
  EXPECT_EQ(0u, GlobalSize(broken));
  ASSERT_EQ(1u, ModalRecords().size());
  EXPECT_SJIS_EQ("画像を保存できません。", ModalRecords()[0].text);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributes((output + "\\3.bmp").c_str()));
  EXPECT_EQ(1, SendMessage(frame, SENDPARTWAINDRVMESSAGE, 3, 0));
}

// The frame's own update rules, asked directly: the commands whose work is
// not built yet are disabled before their rule is asked.
class CFrameRules : public CMainFrame {
 public:
  using Rule = void (CMainFrame::*)(wxUpdateUIEvent&);
  static Rule Print() { return &CFrameRules::OnUpdatePrint; }
  static Rule UpdateCheck() { return &CFrameRules::OnUpdateUpdateCheck; }
  static Rule Backup() { return &CFrameRules::OnUpdateBackup; }
  static Rule Scanner() { return &CFrameRules::OnUpdateScanner; }
  static Rule Always() { return &CFrameRules::OnUpdateAlwaysEnabled; }
};

UiState RuleOf(CMainFrame* frame, int id, CFrameRules::Rule rule) {
  wxUpdateUIEvent event(id);
  event.SetEventObject(frame);
  (frame->*rule)(event);
  return {event.GetSetEnabled(), event.GetEnabled(), event.GetSetChecked(), event.GetChecked()};
}

// A selection with nothing to print (a PDF while only images are printed)
// keeps the print command, and so its Ctrl+P, answering: it says why.
TEST_F(FrameTest, PrintAnswersForASelectionWithNothingPrintable) {
  MakeFrame();
  m_frame->Settings().PrintImage = 1;
  m_frame->Settings().PrintUserSelect = 0;
  m_browser->m_selectedCount = 1;
  m_browser->m_printable.clear();
  EXPECT_TRUE(UpdateOf(m_frame, 57607).enabled);
  ScriptMessageBox(IDOK);
  AppBusy = FALSE;
  RunCommand(m_frame, 57607);
  ASSERT_EQ(1u, ModalRecords().size());
  EXPECT_SJIS_EQ("印刷対象ファイルがありません。", ModalRecords()[0].text);
  // Nothing selected: nothing to answer for.
  m_browser->m_selectedCount = 0;
  EXPECT_FALSE(UpdateOf(m_frame, 57607).enabled);
}

// The update rules in the four situations of a run.
TEST_F(FrameTest, UpdateRulesGiveEachCommandsStateInEverySituation) {
  const LONG desktop = AddLocalDesktop("desk");
  MakeFrame();
  m_frame->SetUpdateLibraryUsable(true);
  enum Situation { NoDesktop, DesktopOpen, Viewer, Busy };
  const auto enter = [&](Situation s) {
    TheFilingStore().CloseDesktop(0);
    m_browser->m_viewer = false;
    m_browser->m_selectedCount = 0;
    m_browser->m_printable.clear();
    AppBusy = FALSE;
    if (s == NoDesktop) return;
    OpenFolder(desktop);
    m_browser->m_selectedCount = 1;
    m_browser->m_printable = {1};
    if (s == Viewer) m_browser->m_viewer = true;
    if (s == Busy) AppBusy = TRUE;
  };
  // enabled in: no desktop, desktop open, viewer, busy; and the check mark
  // (-1: none set).
  // A rule of its own for a command whose work is not built: the command
  // is disabled, its rule answers as it will once the work is there.
  const struct {
    int id;
    bool enabled[4];
    int checked;
    CFrameRules::Rule awaiting = nullptr;
  } rules[] = {
      {57607, {false, true, true, true}, -1},                               // a printable selection
      {32782, {false, true, true, true}, -1},                               // import: a real folder
      {32769, {true, true, false, false}, -1, CFrameRules::UpdateCheck()},  // not viewer, busy
      {32904, {false, true, true, true}, -1},                               // a local desktop
      {32805, {true, true, true, true}, -1},                                // tree shows folders
      {32806, {true, true, true, true}, -1},
      {32851, {true, true, true, true}, 1},  // application bar: shown
      {32934, {true, true, true, true}, 1},  // quick property: on
      {32988, {true, true, true, true}, -1},
      {32989, {true, true, true, true}, 1},   // web server: on
      {10701, {true, true, true, true}, -1},  // launch buttons: always
      {10764, {true, true, true, true}, -1},
  };
  for (const Situation s : {NoDesktop, DesktopOpen, Viewer, Busy}) {
    enter(s);
    for (const auto& rule : rules) {
      if (rule.awaiting) {
        const UiState shown = UpdateOf(m_frame, rule.id);
        EXPECT_TRUE(shown.enableSet && !shown.enabled) << rule.id << " situation " << s;
      }
      const UiState state =
          rule.awaiting ? RuleOf(m_frame, rule.id, rule.awaiting) : UpdateOf(m_frame, rule.id);
      EXPECT_TRUE(state.enableSet) << rule.id << " situation " << s;
      EXPECT_EQ(rule.enabled[s], state.enabled) << rule.id << " situation " << s;
      EXPECT_EQ(rule.checked >= 0, state.checkSet) << rule.id;
      if (rule.checked >= 0) {
        EXPECT_EQ(rule.checked == 1, state.checked) << rule.id;
      }
    }
  }
  AppBusy = FALSE;

  // The scanner items follow the tree mode; the update check the library.
  enter(DesktopOpen);
  m_browser->m_treeMode = 0x70002;
  EXPECT_FALSE(RuleOf(m_frame, 32805, CFrameRules::Scanner()).enabled);
  EXPECT_FALSE(RuleOf(m_frame, 32806, CFrameRules::Scanner()).enabled);
  m_frame->SetUpdateLibraryUsable(false);
  EXPECT_FALSE(RuleOf(m_frame, 32769, CFrameRules::UpdateCheck()).enabled);
  // Printing is off in the preferences: the command still answers for the
  // selection, with its reason.
  m_frame->Settings().PrintImage = 0;
  m_frame->Settings().PrintUserSelect = 0;
  EXPECT_TRUE(UpdateOf(m_frame, 57607).enabled);
  // A folder below the desktop still allows import and backup; a search
  // result node neither.
  OpenFolder(desktop, "sub");
  EXPECT_TRUE(UpdateOf(m_frame, 32782).enabled);
  EXPECT_TRUE(RuleOf(m_frame, 32904, CFrameRules::Backup()).enabled);
  TheFilingStore().SelectSpecialNode(NODE_SEARCH_RESULTS);
  EXPECT_FALSE(UpdateOf(m_frame, 32782).enabled);
  EXPECT_FALSE(RuleOf(m_frame, 32904, CFrameRules::Backup()).enabled);
}

TEST_F(FrameTest, TheHistoryAndLaunchItemsAreBuiltEachTimeAMenuOpens) {
  MakeFrame();
  wxMenu* file = m_frame->GetMenuBar()->GetMenu(0);
  wxMenu* tools = m_frame->GetMenuBar()->GetMenu(3);

  // No history: no empty separator before the exit item's.
  m_frame->UpdateUndoMenu();
  std::vector<std::string> texts = MenuTexts(file);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_SJIS_EQ("プロパティ(&K)", texts[texts.size() - 3]);
  EXPECT_EQ("-", texts[texts.size() - 2]);
  EXPECT_SJIS_EQ("終了(&X)", texts.back());

  // Entries newest first, extensions hidden, ampersands shown.
  for (int i = 10; i >= 1; --i) {
    m_frame->AddHistoryEntry(i, "C:\\d\\qx7.mdb", "文書" + std::to_string(i) + ".pdf");
  }
  m_frame->AddHistoryEntry(11, "C:\\d\\qx7.mdb", "R&D.報告.txt");
  m_frame->LoadMenu(resources::frame::IDR_MAINFRAME);
  wxMenuBar* bar = m_frame->GetMenuBar();
  file = bar->GetMenu(0);
  tools = bar->GetMenu(3);
  m_frame->UpdateUndoMenu();
  texts = MenuTexts(file);
  ASSERT_EQ(30u, texts.size());
  EXPECT_EQ("-", texts[19]);
  EXPECT_SJIS_EQ("&1 R&&D.報告", texts[20]);
  EXPECT_SJIS_EQ("&2 文書1", texts[21]);
  EXPECT_SJIS_EQ("&8 文書7", texts[27]);
  EXPECT_EQ("-", texts[28]);
  EXPECT_EQ(32889, file->FindItemByPosition(20)->GetId());
  EXPECT_EQ(32896, file->FindItemByPosition(27)->GetId());
  // Shown with extensions when the preference asks for them.
  m_frame->Settings().ShowExtMode = 1;
  m_frame->UpdateUndoMenu();
  EXPECT_SJIS_EQ("&1 R&&D.報告.txt", MenuTexts(file)[20]);
  // Opening the menu again builds the same list, not a second one.
  EXPECT_EQ(30u, MenuTexts(file).size());

  // Launch entries: a suffix with the position unless the name has its own
  // mnemonic; the tenth carries 0.
  std::vector<std::string> names = {"プリンター", "ワープロ&W", "名前&", "a", "b",
                                    "c",          "d",          "e",     "f", "十番目"};
  m_frame->SetLaunchEntries(names, {});
  m_frame->UpdateUndoMenu();
  texts = MenuTexts(tools);
  ASSERT_GE(texts.size(), 10u);
  const std::vector<std::string> tail(texts.end() - 10, texts.end());
  EXPECT_SJIS_EQ("プリンター(&1)", tail[0]);
  EXPECT_SJIS_EQ("ワープロ&W", tail[1]);
  EXPECT_SJIS_EQ("名前&(&3)", tail[2]);
  EXPECT_SJIS_EQ("十番目(&0)", tail[9]);
  EXPECT_EQ(2200, tools->FindItemByPosition(tools->GetMenuItemCount() - 10)->GetId());
  // No placeholder is left.
  EXPECT_EQ(nullptr, tools->FindChildItem(2210));
  // The application bar gets one button per entry, its name as the tip.
  m_frame->ShowLaunchButtons({});
  wxAuiToolBar* appBar = m_frame->GetAppBar();
  ASSERT_EQ(10u, appBar->GetToolCount());
  EXPECT_SJIS_EQ("十番目", platform::ui::FromWx(appBar->GetToolShortHelp(10701 + 9)));
  EXPECT_SJIS_EQ("十番目", m_frame->GetToolTipText(10701 + 9));
  EXPECT_SJIS_EQ("メモを追加", m_frame->GetToolTipText(32988));

  // Viewer mode: the Edit menu's first item is undo or redo.
  m_browser->m_viewer = true;
  m_browser->m_canUndo = false;
  m_frame->UpdateUndoMenu();
  wxMenu* edit = bar->GetMenu(1);
  EXPECT_EQ(3039, edit->FindItemByPosition(0)->GetId());
  m_browser->m_canUndo = true;
  m_frame->UpdateUndoMenu();
  EXPECT_EQ(3038, edit->FindItemByPosition(0)->GetId());
  EXPECT_EQ(nullptr, edit->FindChildItem(3039));
}

// A menu changed while it opens keeps the size the toolkit gave it: the
// File and Tools menus hold their history and launch entries (and no
// placeholders) before they are opened, from the start, after the history
// or the entries change and after the menu bar is loaded again.
TEST_F(FrameTest, TheMenusHoldTheirEntriesBeforeTheyOpen) {
  MakeFrame();
  const auto fileTexts = [&] { return MenuTexts(m_frame->GetMenuBar()->GetMenu(0)); };
  const auto tools = [&] { return m_frame->GetMenuBar()->GetMenu(3); };
  std::vector<std::string> texts = fileTexts();
  ASSERT_GE(texts.size(), 3u);
  EXPECT_SJIS_EQ("プロパティ(&K)", texts[texts.size() - 3]);
  EXPECT_EQ("-", texts[texts.size() - 2]);
  EXPECT_SJIS_EQ("終了(&X)", texts.back());
  EXPECT_EQ(nullptr, tools()->FindChildItem(2210));

  m_frame->AddHistoryEntry(1, "C:\\d\\qx7.mdb", "文書.pdf");
  texts = fileTexts();
  ASSERT_EQ(23u, texts.size());
  EXPECT_SJIS_EQ("&1 文書", texts[20]);
  EXPECT_EQ("-", texts[21]);
  m_frame->SetLaunchEntries({"プリンター"}, {});
  const size_t count = tools()->GetMenuItemCount();
  EXPECT_SJIS_EQ("プリンター(&1)", MenuTexts(tools()).back());
  EXPECT_EQ(nullptr, tools()->FindChildItem(2210));

  m_frame->SwitchMenu(false);
  EXPECT_EQ(texts, fileTexts());
  EXPECT_EQ(count, tools()->GetMenuItemCount());
}

// A document renamed after it was opened keeps its place in the history,
// under its new name.
TEST_F(FrameTest, TheHistoryFollowsARename) {
  const LONG desktop = AddLocalDesktop("desk");
  MakeFrame();
  const FolderRecord root = OpenFolder(desktop);
  CDesktopDb& db = TheFilingStore().Db();
  ItemRecord item;
  item.FolderNo = root.FolderNo;
  item.Title = "photo_3";
  item.Ext = "jpg";
  item.ItemType = 5;
  ASSERT_TRUE(db.AddItem(item));
  const std::string path =
      TheFilingStore().GetDesktopRegistration(KIND_LOCAL_DESKTOP, desktop)->Path;
  m_frame->AddHistoryEntry(item.ItemNo, path, "photo_3.jpg");
  m_frame->AddHistoryEntry(item.ItemNo + 100, path, "other.jpg");
  item.Title = "海の写真";
  ASSERT_TRUE(db.UpdateItemFields(1, item));
  m_frame->Settings().ShowExtMode = 1;
  m_frame->UpdateUndoMenu();
  const std::vector<std::string> texts = MenuTexts(m_frame->GetMenuBar()->GetMenu(0));
  ASSERT_GE(texts.size(), 22u);
  EXPECT_SJIS_EQ("&1 other.jpg", texts[20]);
  EXPECT_SJIS_EQ("&2 海の写真.jpg", texts[21]);
}

TEST_F(FrameTest, AHistoryEntryOfAnUnregisteredDesktopIsRemovedWhenChosen) {
  const LONG desktop = AddLocalDesktop("desk");
  MakeFrame();
  const std::string registered =
      TheFilingStore().GetDesktopRegistration(KIND_LOCAL_DESKTOP, desktop)->Path;
  m_frame->AddHistoryEntry(99, registered, "missing.pdf");
  m_frame->AddHistoryEntry(5, World().Win("gone") + "\\qx7.mdb", "a.pdf");
  ScriptMessageBox(IDOK);
  RunCommand(m_frame, 32889);
  ASSERT_EQ(1u, ModalRecords().size());
  EXPECT_SJIS_EQ("この文書は存在していません。", ModalRecords()[0].text);
  EXPECT_SJIS_EQ("履歴", ModalRecords()[0].caption);
  ASSERT_EQ(1u, m_frame->SearchState().history.size());
  EXPECT_EQ(99, m_frame->SearchState().history[0].itemNo);

  // A registered desktop whose document row is gone: the same, and the
  // desktop opened to look is closed again: what was shown before (no
  // desktop) is shown.
  const bool openBefore = TheFilingStore().Db().IsOpen();
  ScriptMessageBox(IDOK);
  RunCommand(m_frame, 32889);
  EXPECT_EQ(2u, ModalRecords().size());
  EXPECT_TRUE(m_frame->SearchState().history.empty());
  EXPECT_EQ(openBefore, TheFilingStore().Db().IsOpen());
  // An index beyond the list does nothing.
  RunCommand(m_frame, 32889);
  EXPECT_EQ(2u, ModalRecords().size());
}

TEST_F(FrameTest, StatusPanesShowCountsAndKeepTheImageSizeInTheViewer) {
  MakeFrame();
  m_frame->ShowItemCount(12);
  EXPECT_SJIS_EQ("12 個のデータ", m_frame->GetStatusPaneText(ID_INDICATOR_COUNT));
  m_frame->ShowItemCount(-1);
  EXPECT_EQ("", m_frame->GetStatusPaneText(ID_INDICATOR_COUNT));

  m_frame->SetStatusPaneText(ID_INDICATOR_IMAGESIZE, "640 x 480");
  m_frame->SetStatusPaneText(ID_INDICATOR_FORMAT, "JPEG");
  m_frame->UpdateQuickProperty(3);  // a document the store does not know
  m_browser->m_viewer = true;
  m_frame->SetStatusPaneText(ID_INDICATOR_IMAGESIZE, "640 x 480");
  m_frame->UpdateQuickProperty(0);
  EXPECT_EQ("640 x 480", m_frame->GetStatusPaneText(ID_INDICATOR_IMAGESIZE));
  EXPECT_EQ("", m_frame->GetStatusPaneText(ID_INDICATOR_FORMAT));

  // Each pane is wide enough for the longest text it usually shows.
  wxStatusBar* bar = m_frame->GetStatusBar();
  ASSERT_NE(nullptr, bar);
  const struct {
    int pane;
    const char* text;
  } longest[] = {{1, "99999 x 99999"},
                 {1, "1600 %"},
                 {2, "Portable Network Graphics"},
                 {3, "24bit カラー"},
                 {4, "99999 個のデータ"}};
  for (const auto& l : longest) {
    wxRect pane;
    ASSERT_TRUE(bar->GetFieldRect(l.pane, pane));
    EXPECT_GE(pane.width, bar->GetTextExtent(platform::ui::ToWx(l.text)).x + 8) << l.text;
  }
  // In a larger font than the panes were made for, a text still shows whole.
  bar->SetFont(bar->GetFont().Scaled(1.6f));
  m_frame->SetStatusPaneText(ID_INDICATOR_DEPTH, "24bit カラー");
  wxRect depth;
  ASSERT_TRUE(bar->GetFieldRect(3, depth));
  EXPECT_GE(depth.width, bar->GetTextExtent(platform::ui::ToWx("24bit カラー")).x + 8);
}

TEST_F(FrameTest, TheBusyMenuGreysEverythingOutsideTheViewer) {
  MakeFrame();
  ASSERT_TRUE(m_frame->SetBusyMenu(true));
  wxMenuBar* bar = m_frame->GetMenuBar();
  ASSERT_EQ(5u, bar->GetMenuCount());
  for (size_t i = 0; i < 5; ++i) EXPECT_FALSE(bar->IsEnabledTop(i));
  EXPECT_FALSE(m_frame->GetMainToolBar()->IsEnabled());
  EXPECT_FALSE(m_browser->IsEnabled());
  ASSERT_TRUE(m_frame->SetBusyMenu(false));
  EXPECT_TRUE(m_frame->GetMenuBar()->IsEnabledTop(0));
  // The whole menu is back (with its history prepared: no placeholder).
  EXPECT_SJIS_EQ("終了(&X)", MenuTexts(m_frame->GetMenuBar()->GetMenu(0)).back());
  EXPECT_EQ(nullptr, m_frame->GetMenuBar()->FindItem(32889));
  EXPECT_TRUE(m_frame->GetMainToolBar()->IsEnabled());
  m_browser->m_viewer = true;
  EXPECT_FALSE(m_frame->SetBusyMenu(true));
}

// The visible pixels of `shown` are those of `part` of `strip`, and the
// same pixels are see-through in both; empty when so, else what differs.
std::string DifferenceFromStrip(const wxBitmap& shown, const wxImage& strip, const wxRect& part) {
  if (!shown.IsOk()) return "no picture";
  const wxImage picture = shown.ConvertToImage();
  if (picture.GetSize() != part.GetSize()) return "size";
  auto clear = [](const wxImage& image, int x, int y) {
    return (image.HasAlpha() && image.GetAlpha(x, y) == 0) ||
           (image.HasMask() && image.GetRed(x, y) == image.GetMaskRed() &&
            image.GetGreen(x, y) == image.GetMaskGreen() &&
            image.GetBlue(x, y) == image.GetMaskBlue());
  };
  for (int y = 0; y < part.height; ++y)
    for (int x = 0; x < part.width; ++x) {
      const int sx = part.x + x, sy = part.y + y;
      if (clear(picture, x, y) != clear(strip, sx, sy))
        return "see-through at " + std::to_string(x) + "," + std::to_string(y);
      if (!clear(strip, sx, sy) && (picture.GetRed(x, y) != strip.GetRed(sx, sy) ||
                                    picture.GetGreen(x, y) != strip.GetGreen(sx, sy) ||
                                    picture.GetBlue(x, y) != strip.GetBlue(sx, sy)))
        return "colour at " + std::to_string(x) + "," + std::to_string(y);
    }
  return "";
}

TEST_F(FrameTest, EachMainBarButtonShowsItsOwnCellOfTheStrips) {
  MakeFrame();
  wxAuiToolBar* bar = m_frame->GetMainToolBar();
  ASSERT_NE(nullptr, bar);
  namespace ids = resources::frame;
  const wxImage strip = platform::ui::LoadBitmapResource(ids::IDB_MAIN_BAR).ConvertToImage();
  const wxImage disabled =
      platform::ui::LoadBitmapResource(ids::IDB_MAIN_BAR_DISABLED).ConvertToImage();
  ASSERT_TRUE(strip.IsOk() && disabled.IsOk());
  int checked = 0;
  for (const ids::ToolButton& button : ids::FindToolBarButtons(ids::IDR_MAIN_BAR)) {
    if (button.command == 0) continue;
    wxAuiToolBarItem* tool = bar->FindTool(button.command);
    ASSERT_NE(nullptr, tool) << button.command;
    const wxRect cell(button.image * 58, 0, 58, std::min(38, strip.GetHeight()));
    EXPECT_EQ("", DifferenceFromStrip(tool->GetBitmapFor(bar), strip, cell)) << button.command;
    EXPECT_EQ("", DifferenceFromStrip(tool->GetDisabledBitmapFor(bar), disabled, cell))
        << button.command;
    ++checked;
  }
  EXPECT_GT(checked, 1);
}

TEST_F(FrameTest, TheBarLayoutSurvivesARestart) {
  MakeFrame();
  wxAuiManager& layout = m_frame->GetLayoutManager();
  layout.GetPane(m_frame->GetMainToolBar()).Bottom();
  layout.Update();
  m_frame->ShowBar(ID_APPBAR, false);
  m_frame->ShowBar(ID_IMAGE_TOOLBAR, true);
  CloseFrame();

  MakeFrame();
  wxAuiManager& again = m_frame->GetLayoutManager();
  EXPECT_EQ(wxAUI_DOCK_BOTTOM, again.GetPane(m_frame->GetMainToolBar()).dock_direction);
  EXPECT_FALSE(m_frame->IsBarVisible(ID_APPBAR));
  EXPECT_TRUE(m_frame->IsBarVisible(ID_IMAGE_TOOLBAR));
  EXPECT_FALSE(m_frame->IsBarVisible(ID_VIEWER_TOOLBAR));
  EXPECT_EQ(wxAUI_DOCK_LEFT, again.GetPane(m_frame->GetBar(ID_IMAGE_TOOLBAR)).dock_direction);
}

// Another program's WM_CLOSE while a command's modal dialog is open over the
// frame: the frame does not go under the dialog's loop (the dialog lives on
// the command's stack, and went with the frame before, freed twice), the
// dialog ends as Cancel ends it, and the frame closes once it has returned.
TEST_F(FrameTest, ACloseUnderAModalDialogCancelsItAndComesAfterIt) {
  MakeFrame();
  platform::ui::DisableModalScripting();
  const wxWeakRef<wxWindow> frame(m_frame);
  int result = 0;
  bool frameLivedThroughTheDialog = false;
  {
    wxDialog dialog(m_frame, wxID_ANY, "modal");
    m_frame->CallAfter([this] { PostMessage(m_frame->GetSafeHwnd(), WM_CLOSE, 0, 0); });
    result = dialog.ShowModal();
    frameLivedThroughTheDialog = frame && !frame->IsBeingDeleted();
  }
  EXPECT_EQ(wxID_CANCEL, result);
  EXPECT_TRUE(frameLivedThroughTheDialog);
  EXPECT_TRUE(RunUntil([&] { return !frame; })) << "the frame did not close after the dialog";
  m_frame = nullptr;
  m_browser = nullptr;
}

TEST_F(FrameTest, ClosingRunsItsStepsInOrderAndSavesTheSettings) {
  const LONG desktop = AddLocalDesktop("desk");
  MakeFrame();
  OpenFolder(desktop, "sub");
  m_browser->m_viewer = true;
  m_frame->Settings().ShowFontSize = 99;
  m_frame->Settings().DBBackUp = 1;
  m_frame->Settings().DBTiming = 1;
  m_frame->SetSize(700, 500);
  app_test::MakeFile(World().Posix("data/import/left.txt"));
  const std::vector<std::string> steps = CloseFrame();
  EXPECT_EQ((std::vector<std::string>{"leave-viewer", "close-desktop", "backup", "save-state",
                                      "clear-import", "destroy"}),
            steps);
  EXPECT_FALSE(TheFilingStore().Db().IsOpen());
  CProfile& profile = World().Profile();
  EXPECT_EQ(99, profile.GetProfileInt("Browser", "KankyoShowFontSize", 0));
  EXPECT_EQ(700, profile.GetProfileInt("Browser", "MainFrameWidth", 0));
  EXPECT_EQ(0, profile.GetProfileInt("Browser", "MainFrameMaximized", -1));
  EXPECT_EQ("274", profile.GetProfileString("Browser", "CurrentDesktopType"));
  EXPECT_EQ(World().Win("desk\\sub"), profile.GetProfileString("Browser", "CurrentDesktopPath"));
  EXPECT_EQ("0", profile.GetProfileString("Browser", "CurrentDesktopID"));
  EXPECT_FALSE(profile.GetProfileString("Browser\\ToolBarState", "Layout").empty());
  EXPECT_EQ(0, app_test::CountEntries(World().Posix("data/import")));
}

TEST_F(FrameTest, TheLastDesktopIsRestoredOnceTheMessageLoopRuns) {
  const LONG desktop = AddLocalDesktop("desk");
  AddLocalDesktop("other");
  (void)desktop;
  CProfile& profile = World().Profile();
  profile.WriteProfileString("Browser", "CurrentDesktopType", "274");
  profile.WriteProfileString("Browser", "CurrentDesktopPath", World().Win("other").c_str());
  profile.WriteProfileString("Browser", "CurrentDesktopID", "0");

  // Without a folder tree the frame opens the desktop itself.
  CMainFrame::SetBrowserFactory(nullptr);
  m_frame = new CMainFrame;
  ASSERT_TRUE(m_frame->LoadFrame(resources::frame::IDR_MAINFRAME));
  EXPECT_FALSE(TheFilingStore().Db().IsOpen());  // not before the loop runs
  EXPECT_FALSE(m_frame->IsStartupRestored());
  ASSERT_TRUE(RunUntil([&] { return m_frame->IsStartupRestored(); }));
  EXPECT_TRUE(TheFilingStore().Db().IsOpen());
  LONG kind = 0, number = 0;
  TheFilingStore().GetCurrentDesktop(&kind, &number, nullptr);
  EXPECT_EQ(KIND_LOCAL_DESKTOP, kind);
  EXPECT_EQ(2, number);
  EXPECT_FALSE(AppBusy);
  EXPECT_FALSE(StartupRestoreFlag);
  m_frame->Destroy();
  quillary::testing::RunFor(50);
  TheFilingStore().CloseDesktop(0);

  // With the browser window the tree selects the desktop's node.
  MakeFrame();
  EXPECT_EQ((std::vector<std::string>{"rebuild:0:0", "rebuild:458753:1",
                                      "select:274:" + World().Win("other") + ":0"}),
            m_browser->m_log);

  // A start folder of the preferences wins over the last desktop.
  m_frame->Destroy();
  quillary::testing::RunFor(50);
  std::filesystem::create_directories(World().Posix("desk/start"));
  profile.WriteProfileInt("Browser", "KankyoFolderFirstMode", 1);
  profile.WriteProfileString("Browser", "KankyoFolderFirstPath",
                             World().Win("desk\\start").c_str());
  MakeFrame();
  const FolderRecord& current = TheFilingStore().CurrentFolder();
  EXPECT_SJIS_EQ("start", current.Path);
  EXPECT_EQ(KIND_LOCAL_FOLDER, current.NodeKind);
  EXPECT_EQ(1, current.RegistrationNo);
  EXPECT_EQ("show-folder:" + std::to_string(current.FolderNo), m_browser->m_log.back());
}

TEST_F(FrameTest, TheLastDesktopIsSavedByItsKind) {
  const LONG first = AddLocalDesktop("desk");
  CFilingStore& store = TheFilingStore();
  FolderRecord record;
  const auto describe = [&](LONG kind, LONG number, const std::string& path = "", LONG media = 0) {
    record = FolderRecord();
    record.NodeKind = kind;
    record.RegistrationNo = number;
    record.Path = path;
    record.MediaID = media;
    const LastDesktop last = DescribeLastDesktop(store, record);
    return std::to_string(last.type) + "|" + last.path + "|" + std::to_string(last.id);
  };
  EXPECT_EQ("0||0", describe(0, 0));
  EXPECT_EQ("0||0", describe(0x111, 0));   // the local root
  EXPECT_EQ("0||0", describe(0x8001, 0));  // search results
  EXPECT_EQ("274|" + World().Win("desk") + "|0", describe(KIND_LOCAL_DESKTOP, first));
  EXPECT_EQ("274|" + World().Win("desk\\a\\b") + "|0", describe(KIND_LOCAL_FOLDER, first, "a\\b"));
  EXPECT_EQ("0||0", describe(KIND_LOCAL_DESKTOP, first + 1));  // beyond the count
  EXPECT_EQ("0||77", describe(KIND_REMOVABLE_DESKTOP, 1, "", 77));
  EXPECT_EQ("0||0", describe(KIND_EXTENDED_FOLDER, 3, "x"));

  // And found again: the desktop and the folder below it.
  LastDesktop saved{KIND_LOCAL_DESKTOP, World().Win("DESK\\a"), 0};
  LONG kind = 0, number = 0;
  FolderRecord folder;
  ASSERT_TRUE(FindSavedDesktop(store, saved, &kind, &number, &folder));
  EXPECT_EQ(first, number);
  EXPECT_EQ("a", folder.Path);
  EXPECT_EQ(KIND_LOCAL_FOLDER, folder.NodeKind);
  saved.path = World().Win("desktop2");
  EXPECT_FALSE(FindSavedDesktop(store, saved, &kind, &number, &folder));
  saved.type = 0;
  EXPECT_FALSE(FindSavedDesktop(store, saved, &kind, &number, &folder));
}

TEST_F(FrameTest, StoredFrameSizeIsCutToTheScreen) {
  const wxRect screen = wxDisplay(0u).GetGeometry();
  World().Profile().WriteProfileInt("Browser", "MainFrameWidth", screen.width + 500);
  World().Profile().WriteProfileInt("Browser", "MainFrameHeight", 300);
  MakeFrame();
  EXPECT_LE(m_frame->GetSize().x, screen.width);
  // The height stays at least the minimum tracking size.
  EXPECT_GE(m_frame->GetSize().y, 450);
}

TEST_F(FrameTest, KeyTablesFollowTheModeAndTheSet) {
  MakeFrame();
  m_browser->m_takeAll = true;
  // Ctrl+P as the frame sees it before the focused window.
  const auto keyRuns = [&](int command) {
    m_browser->m_offeredCommands.clear();
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = 'P';
    key.m_controlDown = true;
    key.SetEventObject(m_browser);
    m_frame->ProcessWindowEvent(key);
    return !m_browser->m_offeredCommands.empty() && m_browser->m_offeredCommands[0] == command;
  };
  m_frame->SetAccelerators(0);
  EXPECT_TRUE(keyRuns(57607));
  m_frame->SetAccelerators(1);
  EXPECT_FALSE(keyRuns(57607));
  m_browser->m_viewer = true;
  m_frame->SetAccelerators(0);
  EXPECT_TRUE(keyRuns(3131));
}

TEST_F(FrameTest, TheImportFileDialogOffersTheFiltersAndAllowsSeveralFiles) {
  MakeFrame();
  wxString title, wildcard, folder;
  long style = 0;
  platform::ui::ScriptToolkitDialog([&](wxDialog& dialog) {
    auto& files = dynamic_cast<wxFileDialog&>(dialog);
    title = files.GetMessage();
    folder = files.GetDirectory();
    wildcard = files.GetWildcard();
    style = files.GetWindowStyle();
    return wxID_CANCEL;
  });
  std::vector<std::string> paths;
  EXPECT_EQ(0, m_frame->ChooseImportFiles(paths, 0));
  EXPECT_TRUE(paths.empty());
  EXPECT_SJIS_EQ("ファイルのインポート", platform::ui::FromWx(title));
  EXPECT_NE(wxNOT_FOUND, wildcard.Find("PDF (*.pdf)|*.pdf|PowerPoint"));
  EXPECT_NE(wxNOT_FOUND, wildcard.Find("*.doc;*.rtf"));
  EXPECT_FALSE(wildcard.EndsWith("|"));
  EXPECT_TRUE(style & wxFD_MULTIPLE);
  // The first import starts in the user's documents.
  std::string documents;
  ASSERT_TRUE(platform::fs::ToPosixPath(StandardFolders().myDocuments, documents));
  std::string shown(folder.utf8_str());
  for (std::string* path : {&documents, &shown})
    while (path->size() > 1 && path->back() == '/') path->pop_back();
  EXPECT_EQ(documents, shown);
}

// `area` (screen coordinates) within a shot of the frame.
wxRect InShot(CMainFrame* frame, const wxRect& area) {
  return wxRect(area.GetPosition() - frame->GetScreenPosition(), area.GetSize());
}

bool Near(const wxImage& shot, wxPoint at, COLORREF colour) {
  const int tolerance = 12;
  return std::abs(shot.GetRed(at.x, at.y) - GetRValue(colour)) <= tolerance &&
         std::abs(shot.GetGreen(at.x, at.y) - GetGValue(colour)) <= tolerance &&
         std::abs(shot.GetBlue(at.x, at.y) - GetBValue(colour)) <= tolerance;
}

// How many colours `area` of the shot holds: one for a blank strip, many
// where icons or text were painted.
size_t ColoursIn(const wxImage& shot, const wxRect& area) {
  std::set<unsigned long> colours;
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x < area.x + area.width; ++x)
      colours.insert((static_cast<unsigned long>(shot.GetRed(x, y)) << 16) |
                     (shot.GetGreen(x, y) << 8) | shot.GetBlue(x, y));
  return colours.size();
}

// What a shot of the frame must show and does not ("" when it shows all):
// the whole window; as its client the gradient from the first colour at the
// top to the second at the bottom, each row of one colour; and each of
// `bars` painted beside the client.
std::string WhatTheShotLacks(CMainFrame* frame, const wxImage& shot,
                             const std::vector<wxWindow*>& bars) {
  if (!shot.IsOk()) return "no picture";
  if (shot.GetSize() != frame->GetSize()) return "not the window's size";
  wxWindow* client = frame->FindWindow(AFX_IDW_PANE_FIRST);
  if (!client) return "no client window";
  const wxRect area = InShot(frame, client->GetScreenRect());
  if (!wxRect(shot.GetSize()).Contains(area) || area.height <= 40) return "no room for the client";
  const auto& s = frame->Settings();
  const int middle = area.x + area.width / 2;
  if (!Near(shot, {middle, area.y + 1}, static_cast<COLORREF>(s.ShowGradient1)) ||
      !Near(shot, {middle, area.y + area.height - 2}, static_cast<COLORREF>(s.ShowGradient2)) ||
      ColoursIn(shot, wxRect(area.x + 2, area.y + area.height / 2, area.width - 4, 1)) != 1) {
    return "no gradient in the client";
  }
  for (wxWindow* bar : bars) {
    if (!bar || !bar->IsShown()) return "a bar not shown";
    const wxRect place = InShot(frame, bar->GetScreenRect());
    if (place.Intersects(area) || !wxRect(shot.GetSize()).Contains(place)) return "a bar misplaced";
    if (ColoursIn(shot, place) <= 4) return "a blank bar";
  }
  return "";
}

// Saves the screenshot once the screen shows what `WhatTheShotLacks` asks
// for (a window just shown paints in its own time); what the saved picture
// still lacks, "" when nothing.
std::string SaveShotShowing(CMainFrame* frame, const std::string& name,
                            const std::vector<wxWindow*>& bars) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (WhatTheShotLacks(frame, quillary::testing::CaptureWindow(frame), bars).empty()) break;
    quillary::testing::RunFor(100);
  }
  const std::string path = quillary::testing::SaveScreenshot(frame, name);
  if (path.empty()) return "not saved";
  return WhatTheShotLacks(frame, wxImage(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG), bars);
}

// As the program shows it until the browser window exists: the frame's
// gradient as its client, at the size a first start gives it, with the
// main tool bar and the status bar's panes written.
TEST_F(FrameTest, ScreenshotOfTheFrame) {
  MakeFrame(false);
  m_frame->ShowItemCount(24);
  m_frame->SetStatusPaneText(ID_INDICATOR_IMAGESIZE, "2480 x 3508");
  m_frame->SetStatusPaneText(ID_INDICATOR_FORMAT, "JPEG");
  ASSERT_TRUE(quillary::testing::ShowAndActivate(m_frame));
  EXPECT_EQ("", SaveShotShowing(m_frame, "main_frame",
                                {m_frame->GetMainToolBar(), m_frame->GetStatusBar()}));
}

// The bars of the viewer in place of the main tool bar and the application
// bar.
TEST_F(FrameTest, ScreenshotOfTheViewerBars) {
  MakeFrame(false);
  m_frame->ShowBar(AFX_IDW_TOOLBAR, false);
  m_frame->ShowBar(ID_APPBAR, false);
  std::vector<wxWindow*> viewerBars;
  for (const int bar : {ID_VIEWER_TOOLBAR, ID_IMAGE_TOOLBAR, ID_EDIT_TOOLBAR, ID_ANN_TOOLBAR}) {
    m_frame->ShowBar(bar, true);
    viewerBars.push_back(m_frame->GetBar(bar));
  }
  ASSERT_TRUE(quillary::testing::ShowAndActivate(m_frame));
  EXPECT_FALSE(m_frame->GetBar(AFX_IDW_TOOLBAR)->IsShown());
  EXPECT_FALSE(m_frame->GetBar(ID_APPBAR)->IsShown());
  EXPECT_EQ("", SaveShotShowing(m_frame, "main_frame_viewer_bars", viewerBars));
}

}  // namespace
}  // namespace frame_test
