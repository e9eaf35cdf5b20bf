// Registering a folder of a few thousand files as a new desktop through the
// frame's command, with the real browser window and folder tree: the long
// work after the registration runs under the refresh dialog, and the
// window's messages are dispatched meanwhile.
#include <gtest/gtest.h>
#include <wx/dirdlg.h>

#include <filesystem>
#include <fstream>

#include "app/desktop_registration.h"
#include "browser/browser_wnd.h"
#include "dialogs/refresh_dialog.h"
#include "docfiles/doc_import.h"
#include "foldertree/desktop_registrations.h"
#include "foldertree/folder_tree.h"
#include "platform/ui/modal_hook.h"
#include "quillary/browser_wiring.h"
#include "resources/quillary/frame_ids.h"
#include "store/desktop_session.h"
#include "store/filing_store.h"
#include "tests/app/frame_testing.h"

namespace frame_test {
namespace {

using quillary::testing::RunUntil;

// True when a refresh dialog is on the screen.
bool RefreshDialogShown() {
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<CDlgRefresh*>(window);
    if (dialog && dialog->IsShown()) return true;
  }
  return false;
}

class AddDesktopProgressTest : public FrameTest {
 protected:
  void TearDown() override {
    SetFolderTreeFactory(nullptr);
    FrameTest::TearDown();
  }
};

TEST_F(AddDesktopProgressTest, TheWorkAfterRegisteringShowsProgressAndKeepsTheWindowPainting) {
  // 40 folders of 60 small files each.
  const std::filesystem::path desk = World().Posix("desk");
  for (int f = 0; f < 40; ++f) {
    const std::filesystem::path folder = desk / ("f" + std::to_string(f));
    std::filesystem::create_directories(folder);
    for (int n = 0; n < 60; ++n) std::ofstream(folder / ("d" + std::to_string(n) + ".dat")) << "x";
  }
  InstallFolderTree();
  InstallBrowserWindow();
  InstallDocumentImport(TheFilingStore());
  m_frame = new CMainFrame;
  ASSERT_TRUE(m_frame->LoadFrame(resources::frame::IDR_MAINFRAME));
  m_frame->Show();
  ASSERT_TRUE(RunUntil([&] { return m_frame->IsStartupRestored(); }));
  ASSERT_NE(nullptr, m_frame->GetBrowserWnd());

  platform::ui::ScriptToolkitDialog([&](wxDialog& dialog) {
    auto* chooser = dynamic_cast<wxDirDialog*>(&dialog);
    EXPECT_NE(nullptr, chooser);
    // The user's choice, as the native dialog leaves it when accepted.
    if (chooser) chooser->wxDirDialogBase::SetPath(wxString::FromUTF8(desk.string()));
    return wxID_OK;
  });
  platform::ui::ScriptMessageBox(IDYES);  // go on with reading the new desktop

  // Messages posted to the window while the command runs: each one that is
  // dispatched before the command returns notes whether the refresh dialog
  // showed the work's progress at that moment, and whether the tree was
  // still being read (the question before reading the files not asked
  // yet). A repeating timer stands for the toolkit's paint and input
  // messages.
  bool running = false;
  int dispatchedDuring = 0;
  int dispatchedReadingTree = 0;
  int dispatchedWithoutDialog = 0;
  wxTimer ticks;
  ticks.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!running) return;
    ++dispatchedDuring;
    if (platform::ui::ModalRecords().size() < 2) ++dispatchedReadingTree;
    if (!RefreshDialogShown()) ++dispatchedWithoutDialog;
  });
  ticks.Start(20);
  running = true;
  RunAddDesktopCommand(m_frame, false);
  running = false;
  ticks.Stop();

  // The new desktop was read: its folders and files have their rows.
  CFilingStore& store = TheFilingStore();
  ASSERT_EQ(1, store.GetDesktopCount(KIND_LOCAL_DESKTOP));
  CDesktopSession session;
  ASSERT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, 1));
  FolderRecord folder;
  folder.Path = "f39";
  ASSERT_EQ(0, store.FindFolderByPath(session.GetDb(), folder, true));
  LONG count = 0;
  ASSERT_TRUE(session.GetDb()->CountFolderDocuments(folder.FolderNo, &count));
  EXPECT_EQ(60, count);

  const auto& shown = platform::ui::ModalRecords();
  ASSERT_EQ(2u, shown.size());
  EXPECT_EQ(0u, platform::ui::PendingModalScripts());
  EXPECT_GT(dispatchedDuring, 0) << "no message was dispatched while the desktop was read";
  EXPECT_GT(dispatchedReadingTree, 0) << "the window froze while the tree was read";
  EXPECT_EQ(0, dispatchedWithoutDialog) << "messages dispatched while no progress was shown";
  EXPECT_FALSE(RefreshDialogShown());
  EXPECT_TRUE(m_frame->IsEnabled());
}

}  // namespace
}  // namespace frame_test
