// The launcher of the main frame: entries read from the profile, their
// icons (a program's from its application entry in a private XDG data
// folder, the built-in targets' own pictures) on the application bar, and
// the launch commands enabled once entries exist.
#include "browser/launch_menu.h"

#include <gtest/gtest.h>
#include <wx/aui/auibar.h>
#include <wx/image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "browser/browser_wnd.h"
#include "browser/data_pane.h"
#include "foldertree/folder_tree.h"
#include "platform/registry/profile.h"
#include "platform/text/cp932.h"
#include "platform/ui/resource.h"
#include "quillary/browser_wiring.h"
#include "resources/quillary/frame_ids.h"
#include "store/desktop_db.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"
#include "tests/app/frame_testing.h"
#include "tests/browser/pane_testing.h"

namespace frame_test {
namespace {

namespace fs = std::filesystem;

// The colour in the middle of a bitmap.
wxColour Middle(const wxBitmap& bitmap) {
  const wxImage image = bitmap.ConvertToImage();
  const int x = image.GetWidth() / 2, y = image.GetHeight() / 2;
  return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

class LauncherTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    if (const char* old = std::getenv("XDG_DATA_HOME")) m_oldDataHome = old;
    setenv("XDG_DATA_HOME", World().Posix("share").c_str(), 1);
    CMainFrame::SetLauncherLoader(&LoadLauncher);
  }
  void TearDown() override {
    CMainFrame::SetLauncherLoader(nullptr);
    if (m_oldDataHome.empty())
      unsetenv("XDG_DATA_HOME");
    else
      setenv("XDG_DATA_HOME", m_oldDataHome.c_str(), 1);
    FrameTest::TearDown();
  }

  // A program with an application entry whose icon is a red picture.
  std::string InstallProgram() {
    const std::string script = World().Posix("apps/viewer");
    fs::create_directories(World().Posix("apps"));
    std::ofstream(script) << "#!/bin/sh\nexit 0\n";
    fs::permissions(script, fs::perms::owner_all);
    wxImage red(48, 48);
    red.SetRGB(wxRect(0, 0, 48, 48), 220, 0, 0);
    EXPECT_TRUE(red.SaveFile(World().Posix("apps/viewer.png"), wxBITMAP_TYPE_PNG));
    fs::create_directories(World().Posix("share/applications"));
    std::ofstream(World().Posix("share/applications/stand-in-viewer.desktop"))
        << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" << script
        << " %F\nIcon=" << World().Posix("apps/viewer.png") << "\n";
    return World().Win("apps\\viewer");
  }

  std::string m_oldDataHome;
};

TEST_F(LauncherTest, EntriesWithTheirIconsReachTheBarAndTheMenus) {
  const std::string program = InstallProgram();
  std::vector<LaunchEntry> entries = {
      {"ビューア", program, 0x100}, {"印刷", "", -1}, {"メール", "", -3}, {"なし", "", -9999}};
  SaveLaunchEntries(FrameProfile(), entries);
  MakeFrame();
  ASSERT_EQ(4, m_frame->GetLaunchCount());
  EXPECT_EQ("ビューア", m_frame->GetLaunchName(0));
  EXPECT_EQ(program, m_frame->GetLaunchProgram(0));
  EXPECT_EQ(0x100, m_frame->GetLaunchCode(0));
  EXPECT_EQ(-3, m_frame->GetLaunchCode(2));

  wxAuiToolBar* bar = m_frame->GetAppBar();
  ASSERT_EQ(4u, bar->GetToolCount());
  // The program's icon is its application entry's picture.
  const wxBitmap programIcon = bar->FindTool(10701)->GetBitmapBundle().GetBitmap(wxSize(32, 32));
  ASSERT_TRUE(programIcon.IsOk());
  EXPECT_EQ(wxColour(220, 0, 0), Middle(programIcon));
  // The built-in targets show their own pictures; an unknown code the
  // plain program picture.
  const auto resource = [](int id) {
    wxBitmap bitmap;
    bitmap.CopyFromIcon(platform::ui::LoadIconResource(static_cast<UINT>(id), 32));
    return bitmap.ConvertToImage();
  };
  const auto same = [](const wxImage& a, const wxImage& b) {
    return a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + a.GetWidth() * a.GetHeight() * 3, b.GetData());
  };
  EXPECT_TRUE(
      same(resource(209),
           bar->FindTool(10702)->GetBitmapBundle().GetBitmap(wxSize(32, 32)).ConvertToImage()));
  EXPECT_TRUE(
      same(resource(211),
           bar->FindTool(10703)->GetBitmapBundle().GetBitmap(wxSize(32, 32)).ConvertToImage()));
  EXPECT_TRUE(
      same(resource(208),
           bar->FindTool(10704)->GetBitmapBundle().GetBitmap(wxSize(32, 32)).ConvertToImage()));
  EXPECT_FALSE(same(resource(208), resource(209)));

  // The Tools menu lists them, and their commands are enabled and reach
  // the browser window.
  m_frame->UpdateUndoMenu();
  wxMenu* tools = m_frame->GetMenuBar()->GetMenu(3);
  ASSERT_NE(nullptr, tools->FindChildItem(2203));
  const UiState entry = UpdateOf(m_frame, 2201);
  EXPECT_TRUE(!entry.enableSet || entry.enabled);
  const UiState button = UpdateOf(m_frame, 10702);
  EXPECT_TRUE(!button.enableSet || button.enabled);

  // After the settings change the loader runs again.
  entries.resize(1);
  SaveLaunchEntries(FrameProfile(), entries);
  m_frame->BuildLauncherMenu();
  EXPECT_EQ(1, m_frame->GetLaunchCount());
  EXPECT_EQ(1u, m_frame->GetAppBar()->GetToolCount());
}

// The whole way of a launch: the Tools menu's entry of the real frame, the
// real browser window's data pane and its selection, the stand-in
// application receiving the document's file.
TEST_F(LauncherTest, TheToolsMenuEntrySendsTheSelectionToItsProgram) {
  const std::string received = World().Posix("received");
  const std::string script = World().Posix("recorder");
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << received << ".tmp'\nmv '"
                        << received << ".tmp' '" << received << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  SaveLaunchEntries(FrameProfile(), {{"記録", World().Win("recorder"), 0x100}});

  InstallBrowserWindow();
  InstallFolderTree();
  m_frame = new CMainFrame;
  ASSERT_TRUE(m_frame->LoadFrame(resources::frame::IDR_MAINFRAME));
  m_frame->Show();
  ASSERT_TRUE(quillary::testing::RunUntil([&] { return m_frame->IsStartupRestored(); }));
  fs::create_directories(World().Posix("docs/Filing"));
  ASSERT_NO_FATAL_FAILURE(pane_testing::OpenFilingDesktop(World()));
  FolderRecord folder;
  folder.NodeKind = KIND_LOCAL_DESKTOP;
  folder.RegistrationNo = 1;
  ASSERT_EQ(0, TheFilingStore().FindFolderByPath(nullptr, folder, false));
  const std::string fileName = platform::text::ToUtf8("報告 書.txt").value();
  std::ofstream(World().Posix("docs/Filing/") + fileName) << "x";
  ItemRecord item;
  item.FolderNo = folder.FolderNo;
  item.Title = "報告 書";
  item.Ext = "txt";
  item.ItemType = 2;
  ThumbRecord thumb;
  thumb.ThumbData = {1, 2, 3};
  thumb.ThumbSizeX = thumb.ThumbSizeY = 1;
  ASSERT_TRUE(TheFilingStore().Db().AddDocumentRows(item, &thumb, nullptr));

  auto* browser = dynamic_cast<CBrowserWnd*>(m_frame->GetBrowserWnd());
  ASSERT_NE(nullptr, browser);
  FolderRecord shown = folder;
  TheFilingStore().SelectFolder(&shown, nullptr);
  browser->GetDataPane()->ShowFolder(shown, nullptr, 0, false);
  ASSERT_EQ(1, DisplayedItems().GetSize());
  browser->GetDataPane()->SelectItem(DisplayedItems().GetAt(0)->Id, true);

  wxCommandEvent command(wxEVT_MENU, 2200);
  command.SetEventObject(m_frame);
  m_frame->ProcessWindowEvent(command);
  ASSERT_TRUE(quillary::testing::RunUntil([&] { return fs::exists(received); }, 10000));
  std::ifstream in(received);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(World().Posix("docs/Filing/") + fileName, line);
}

}  // namespace
}  // namespace frame_test
