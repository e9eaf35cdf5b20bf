#include "tests/app/frame_testing.h"

#include <wx/menu.h>

#include <filesystem>

#include "app/app_globals.h"
#include "platform/text/cp932.h"
#include "platform/ui/resource.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/frame_ids.h"
#include "resources/quillary/quillary.h"
#include "store/desktop_files.h"
#include "store/filing_store.h"

namespace frame_test {

using quillary::testing::RunUntil;

CStandInBrowser::CStandInBrowser(wxWindow* parent, int id) : wxWindow(parent, id) {
  SetBackgroundColour(*wxWHITE);
  Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
    m_offeredCommands.push_back(event.GetId());
    // Skip marks the event as not handled, so the search for a handler goes on to the frame;
    // without it the command ends here.
    if (!m_takeAll && m_handles.count(event.GetId()) == 0) event.Skip();
  });
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) {
    m_offeredUpdates.push_back(event.GetId());
    if (!m_takeAll && m_handles.count(event.GetId()) == 0) event.Skip();
  });
}

void CStandInBrowser::LeaveViewerMode() {
  m_log.push_back("leave-viewer");
  // Noted at the moment of the call, so a test can tell whether the viewer was left before the
  // desktop closed.
  m_desktopOpenWhenLeaving = TheFilingStore().Db().IsOpen();
  m_viewer = false;
}

void CStandInBrowser::RebuildFolderTree(int mode, bool reload) {
  // The mode is logged in decimal: tree mode 0x70001 with a reload gives "rebuild:458753:1".
  m_log.push_back("rebuild:" + std::to_string(mode) + ":" + std::to_string(reload ? 1 : 0));
}

void CStandInBrowser::SelectDesktopNode(LONG kind, const std::string& path, LONGLONG id) {
  m_log.push_back("select:" + std::to_string(kind) + ":" + path + ":" + std::to_string(id));
}

void CStandInBrowser::ShowFolderNode(const FolderRecord& folder) {
  m_log.push_back("show-folder:" + std::to_string(folder.FolderNo));
}

std::vector<LONG> CStandInBrowser::GetPrintableSelection(const std::string&, bool, bool,
                                                         int* selected) {
  *selected = m_selectedCount;
  return m_printable;
}

void CStandInBrowser::SendToApplication(int entry) {
  m_log.push_back("send:" + std::to_string(entry));
}

void FrameTest::SetUp() {
  CGuiTest::SetUp();
  m_world = std::make_unique<app_test::CAppWorld>();
  // AddLocalDesktop copies its database template into this folder, and copy_file does not create
  // missing folders.
  std::filesystem::create_directories(m_world->Posix("data/LocalDB"));
  platform::ui::SetResourceModule(&resources::QuillaryResources());
  CMainFrame::SetShellOpen(
      [this](const std::string& file, const std::string& parameters, int show) {
        m_shellCalls.push_back({file, parameters, show});
        // Read at each call through the captured fixture, so a test can change the answer midway.
        // By the shell's convention values above 32 mean success, as the default 42 does.
        return reinterpret_cast<HINSTANCE>(m_shellResult);
      });
  // The web viewer server starts as soon as the last desktop is back.
  CMainFrame::SetWebServerDelay(1);
  AppBusy = FALSE;
  StartupRestoreFlag = FALSE;
  RequestPendingFlag = FALSE;
}

void FrameTest::TearDown() {
  // A test may have destroyed the frame itself and left m_frame pointing at it, so the pointer is
  // compared before it is used.
  if (m_frame && GetMainFrame() == m_frame) {
    m_frame->Destroy();
    // Destroy only schedules the deletion of a top-level window; the loop must run for it to
    // happen while the world still exists.
    quillary::testing::RunFor(50);
  }
  m_frame = nullptr;
  m_browser = nullptr;
  // The installed functions capture this fixture and must not outlive it.
  CMainFrame::SetShellOpen(nullptr);
  CMainFrame::SetWebServerDelay(1500);
  CMainFrame::SetBrowserFactory(nullptr);
  CFilingStore& store = TheFilingStore();
  store.CloseDesktop(0);
  store.FreeDesktopRegistrations();
  AppBusy = FALSE;
  StartupRestoreFlag = FALSE;
  m_world.reset();
  CGuiTest::TearDown();
}

CMainFrame* FrameTest::MakeFrame(bool withBrowser) {
  m_browser = nullptr;
  if (withBrowser) {
    CMainFrame::SetBrowserFactory([this](CMainFrame* frame, int id) {
      m_browser = new CStandInBrowser(frame, id);
      return m_browser;
    });
  } else {
    CMainFrame::SetBrowserFactory(nullptr);
  }
  m_frame = new CMainFrame;
  EXPECT_TRUE(m_frame->LoadFrame(resources::frame::IDR_MAINFRAME));
  m_frame->Show();
  EXPECT_TRUE(RunUntil([&] { return m_frame->IsStartupRestored(); }));
  // The web viewer server the frame starts after the restore (on by default).
  if (m_frame->Settings().ViewerWebServer) {
    // Waiting for the server's launch lets the clear below remove it; arriving later, it would be
    // counted among the test's own calls.
    EXPECT_TRUE(RunUntil([&] {
      for (const auto& call : m_shellCalls)
        if (call.file.find("quillweb") != std::string::npos) return true;
      return false;
    }));
  }
  m_shellCalls.clear();
  return m_frame;
}

std::vector<std::string> FrameTest::CloseFrame() {
  m_frame->Close();
  // Copied before the loop runs, since the closed frame may be deleted there.
  std::vector<std::string> steps = m_frame->CloseSteps();
  quillary::testing::RunFor(50);
  m_frame = nullptr;
  m_browser = nullptr;
  return steps;
}

LONG FrameTest::AddLocalDesktop(const std::string& name) {
  std::filesystem::create_directories(m_world->Posix(name));
  CFilingStore& store = TheFilingStore();
  auto registration = std::make_unique<DesktopRegistration>();
  registration->Path = m_world->Win(name) + "\\qx7.mdb";
  registration->LocalDBName = store.MakeLocalDbFileName();
  // The file name is needed here, before the registration is moved into the store.
  std::filesystem::copy_file(m_world->Posix("prog/bin/db/") + kLocalTemplateName,
                             m_world->Posix("data/LocalDB/") + registration->LocalDBName);
  const int index = store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(registration));
  EXPECT_GE(index, 0);
  // Registration numbers start at 1 while indexes start at 0: the first desktop has index 0 and
  // number 1.
  return index + 1;
}

FolderRecord FrameTest::OpenFolder(LONG number, const std::string& sub) {
  CFilingStore& store = TheFilingStore();
  EXPECT_TRUE(store.OpenDesktop(KIND_LOCAL_DESKTOP, number, 0));
  FolderRecord root;
  root.Desktop = 1;
  root.NodeKind = KIND_LOCAL_DESKTOP;
  root.RegistrationNo = number;
  EXPECT_EQ(0, store.FindFolderByPath(nullptr, root, false));
  FolderRecord folder = root;
  if (!sub.empty()) {
    // Starts from an empty record so that nothing found for the root, such as its folder number,
    // is carried into the subfolder.
    folder = FolderRecord();
    folder.Path = sub;
    folder.NodeKind = KIND_LOCAL_FOLDER;
    folder.RegistrationNo = number;
  }
  store.SelectFolder(&folder, nullptr);
  return folder;
}

UiState UpdateOf(CMainFrame* frame, int id) {
  wxUpdateUIEvent event(id);
  event.SetEventObject(frame);
  frame->ProcessWindowEvent(event);
  // The "set" values tell a handler that disabled the command from no handler having answered.
  return {event.GetSetEnabled(), event.GetEnabled(), event.GetSetChecked(), event.GetChecked()};
}

std::vector<std::string> MenuTexts(wxMenu* menu) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < menu->GetMenuItemCount(); ++i) {
    const wxMenuItem* item = menu->FindItemByPosition(i);
    // GetItemLabel keeps the mnemonic's ampersand, which the tests compare, as in "(&X)".
    texts.push_back(item->IsSeparator() ? "-" : platform::ui::FromWx(item->GetItemLabel()));
  }
  return texts;
}

}  // namespace frame_test
