// Test support of the main frame: a browser window stand-in that records
// what the frame asks of it and which commands it was offered, a fixture
// with a private world (configuration, data and program folders), the
// program's resources and the shell's open recorded instead of run.
#pragma once

#include <wx/window.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/frame_client.h"
#include "app/main_frame.h"
#include "store/records.h"
#include "tests/app/app_test_env.h"
#include "tests/platform/ui/gui_testing.h"

namespace frame_test {

class CStandInBrowser : public wxWindow, public IBrowserWindow {
 public:
  CStandInBrowser(wxWindow* parent, int id);

  wxWindow* Window() override { return this; }
  bool IsViewerMode() const override { return m_viewer; }
  void LeaveViewerMode() override;
  void OpenInViewer(LONG itemNo, const std::string& password, bool fromHistory) override {
    m_log.push_back("viewer " + std::to_string(itemNo) + (fromHistory ? " history" : "") +
                    (password.empty() ? "" : " with password"));
    m_viewer = true;
  }
  bool CanUndo() const override { return m_canUndo; }
  int GetTreeMode() const override { return m_treeMode; }
  void RebuildFolderTree(int mode, bool reload) override;
  void SelectDesktopNode(LONG kind, const std::string& path, LONGLONG id) override;
  void ShowFolderNode(const FolderRecord& folder) override;
  std::vector<LONG> GetPrintableSelection(const std::string& extensions, bool images, bool others,
                                          int* selected) override;
  void SendToApplication(int entry) override;
  void SelectDocument(LONG itemNo) override {
    m_log.push_back("select-document:" + std::to_string(itemNo));
  }
  std::vector<LONG> GetSelectedDocuments() override { return m_selectedDocuments; }
  void SelectDocuments(const std::vector<LONG>& itemNos) override {
    std::string line = "select-documents:";
    for (const LONG itemNo : itemNos) line += " " + std::to_string(itemNo);
    m_log.push_back(line);
  }
  bool IsQuickPropertyShown() const override { return false; }
  HWND GetQuickPropertyHwnd() const override { return nullptr; }

  // State the frame reads.
  bool m_viewer = false;
  bool m_canUndo = true;
  int m_treeMode = 0x70001;
  int m_selectedCount = 0;
  std::vector<LONG> m_selectedDocuments;
  std::vector<LONG> m_printable;

  // Commands: every command and update request offered is recorded; the
  // ones in m_handles (or all with m_takeAll) are taken, the rest declined.
  bool m_takeAll = false;
  std::set<int> m_handles;
  std::vector<int> m_offeredCommands;
  std::vector<int> m_offeredUpdates;

  // What the frame asked, in order ("rebuild:0:0", "select:274:<path>:0",
  // "send:2", "leave-viewer", "show-folder:<FolderNo>",
  // "select-document:<ItemNo>").
  std::vector<std::string> m_log;
  bool m_desktopOpenWhenLeaving = false;
};

class FrameTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates the frame (with the stand-in unless `withBrowser` is false),
  // shows it and runs the loop until the start-up restore is over.
  CMainFrame* MakeFrame(bool withBrowser = true);
  // Closes the frame as the close box does; the steps it ran.
  std::vector<std::string> CloseFrame();

  // Registers a folder of the world as a local desktop; its number.
  LONG AddLocalDesktop(const std::string& name);
  // Opens the desktop and makes its root folder (or `sub` below it) current.
  FolderRecord OpenFolder(LONG number, const std::string& sub = "");

  app_test::CAppWorld& World() { return *m_world; }

  struct ShellCall {
    std::string file;
    std::string parameters;
    int show = 0;
  };
  std::vector<ShellCall> m_shellCalls;
  INT_PTR m_shellResult = 42;

  std::unique_ptr<app_test::CAppWorld> m_world;
  CMainFrame* m_frame = nullptr;
  CStandInBrowser* m_browser = nullptr;
};

// The update handler's answer for a command.
struct UiState {
  bool enableSet = false;
  bool enabled = false;
  bool checkSet = false;
  bool checked = false;
};
UiState UpdateOf(CMainFrame* frame, int id);

// Texts of a menu's items in order ("-" for separators), CP932.
std::vector<std::string> MenuTexts(wxMenu* menu);

}  // namespace frame_test
