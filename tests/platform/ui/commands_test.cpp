// Commands: routing through the frame's command child, update handlers,
// ranges, the application object, resources of menus and accelerators.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/menu.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/modal_hook.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "resources/demo/demo.h"
#include "tests/platform/ui/demo/demo_windows.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

using namespace resources::demo;
using platform::ui::ToWx;
using quillary::testing::RunUntil;

class Commands : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    platform::ui::SetResourceModule(&resources::DemoResources());
    m_frame = new CDemoFrame;
    ASSERT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME));
    ASSERT_TRUE(RunUntil([&] { return m_frame->m_startupDone; }));
    m_frame->m_log.clear();
  }

  // As the menu sends it.
  std::vector<std::string> Run(int command) {
    m_frame->m_log.clear();
    m_frame->ProcessCommand(command);
    return m_frame->m_log;
  }

  wxMenuItem* Item(int id) { return m_frame->GetMenuBar()->FindItem(id); }

  CDemoFrame* m_frame = nullptr;
};

TEST_F(Commands, TheFrameOffersEachCommandToItsChildFirst) {
  const struct {
    int command;
    std::vector<std::string> ran;
  } cases[] = {
      // Only the child handles it.
      {ID_EDIT_COPY, {"browser:copy"}},
      // Both do: the child's handler wins and the frame's never runs.
      {ID_SELECT_ALL, {"browser:select-all"}},
      // The child declines: the frame's own handler.
      {ID_FILE_NEW, {"frame:new"}},
      // Ranges of ids go to one handler.
      {ID_LAUNCH_FIRST + 2, {"launch:2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ran, Run(c.command)) << c.command;
}

TEST_F(Commands, UpdateHandlersGreyCheckAndRenameMenuItems) {
  wxMenuBar* bar = m_frame->GetMenuBar();
  bar->UpdateMenus();
  EXPECT_TRUE(bar->IsEnabled(ID_DELETE));
  EXPECT_FALSE(bar->IsChecked(ID_LOCK));

  m_frame->ProcessCommand(ID_LOCK);
  bar->UpdateMenus();
  EXPECT_FALSE(bar->IsEnabled(ID_DELETE));
  EXPECT_TRUE(bar->IsChecked(ID_LOCK));

  // The range handler renames its first entry, as the launch menu does.
  EXPECT_EQ(ToWx("プリンター(&1)"), Item(ID_LAUNCH_FIRST)->GetItemLabel());
  EXPECT_TRUE(bar->IsEnabled(ID_LAUNCH_FIRST + 2));

  // The child's update handler answers for the command it takes first.
  EXPECT_TRUE(bar->IsEnabled(ID_SELECT_ALL));
}

TEST_F(Commands, CommandsNoWindowTakesReachTheApplicationObject) {
  CDemoApp app;
  app.m_pMainWnd = m_frame;
  platform::ui::ScriptMessageBox(IDOK);
  m_frame->ProcessCommand(ID_APP_ABOUT);
  const auto& records = platform::ui::ModalRecords();
  ASSERT_EQ(1u, records.size());
  EXPECT_SJIS_EQ("バージョン情報", records[0].caption);
  EXPECT_EQ(MB_ICONINFORMATION, records[0].icon);
  EXPECT_EQ(m_frame->GetSafeHwnd(), records[0].owner);
}

TEST_F(Commands, MenusComeFromTheResourceWithTheirTextsAndStates) {
  wxMenuBar* bar = m_frame->GetMenuBar();
  ASSERT_EQ(5u, bar->GetMenuCount());
  EXPECT_EQ(ToWx("ファイル(&F)"), bar->GetMenuLabel(0));
  EXPECT_EQ(ToWx("ヘルプ(&H)"), bar->GetMenuLabel(4));
  // Ids above 0x7FFF are ordinary command ids.
  ASSERT_NE(nullptr, Item(ID_APP_EXIT));
  EXPECT_EQ(ToWx("終了(&X)"), Item(ID_APP_EXIT)->GetItemLabel());
  EXPECT_EQ(ToWx("コピー(&C)\tCtrl+C"), Item(ID_EDIT_COPY)->GetItemLabel());
  EXPECT_TRUE(Item(ID_GRADIENT)->IsChecked());
  EXPECT_TRUE(Item(ID_LOCK)->IsCheckable());

  std::unique_ptr<wxMenu> popup(platform::ui::LoadPopupMenu(IDR_VIEWPOPUP, 0));
  EXPECT_EQ(2u, popup->GetMenuItemCount());
  EXPECT_NE(nullptr, popup->FindItem(ID_SELECT_ALL));
}

TEST_F(Commands, AcceleratorTablesMapKeysToCommands) {
  wxAcceleratorTable table;
  ASSERT_TRUE(platform::ui::LoadAcceleratorTable(IDR_MAINFRAME, table));
  EXPECT_TRUE(table.IsOk());
  ASSERT_TRUE(platform::ui::LoadAcceleratorTable(IDR_EDITKEYS, table));
  EXPECT_TRUE(table.IsOk());

  // Switching tables is a command of the frame.
  m_frame->ProcessCommand(ID_SWITCH_KEYS);
  EXPECT_TRUE(m_frame->m_editKeys);
  m_frame->GetMenuBar()->UpdateMenus();
  EXPECT_TRUE(m_frame->GetMenuBar()->IsChecked(ID_SWITCH_KEYS));
}

TEST_F(Commands, MissingResourcesAreProgramErrors) {
  EXPECT_NONFATAL_FAILURE(delete platform::ui::LoadMenuBar(999),
                          "menu 999 is not in resource module demo");
  static wxAcceleratorTable table;
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(platform::ui::LoadAcceleratorTable(998, table)),
                          "accelerator table 998");
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(platform::ui::LoadBitmapResource(997).IsOk()), "bitmap 997");
  // Strings are looked up by the program itself: no error.
  EXPECT_EQ("", platform::ui::LoadResourceString(996));
}

TEST(ResourceStrings, LoadStringCutsAtACharacterBoundary) {
  platform::ui::SetResourceModule(&resources::DemoResources());
  char buffer[64];
  EXPECT_EQ(13, LoadString(nullptr, IDS_ITEM_COUNT, buffer, sizeof(buffer)));
  EXPECT_SJIS_EQ("%d 個のデータ", buffer);
  // Room for 5 bytes: "%d " and the first double-byte character, not half
  // of the second.
  EXPECT_EQ(5, LoadString(nullptr, IDS_ITEM_COUNT, buffer, 7));
  EXPECT_SJIS_EQ("%d 個", buffer);
  EXPECT_EQ(0, LoadString(nullptr, 4242, buffer, sizeof(buffer)));
}

}  // namespace
