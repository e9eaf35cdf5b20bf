// The browser window's menus as a user meets them, with the real quillary
// under the test display and a private home: every menu of the menu bar
// opened by its key, then five commands used on a folder of pictures:
// select all by its key, sort by title, arrange evenly, the automatic
// arrangement and a stack of the selection named in its dialog. Screenshots
// are kept in the test folder's "screenshots" folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../app/app_test_env.h"
#include "app/quillary_app.h"
#include "e2e_testing.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/process/process.h"
#include "platform/sys/sysapi.h"
#include "store/filing_store.h"
#include "tests/platform/ui/gui_testing.h"
#include "x_input.h"

namespace {

using e2e::Now;
using e2e::SaveScreen;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;
namespace fs = std::filesystem;
namespace img = platform::imaging;

class BrowserCommandsProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    e2e::UseWorldAsHome(world);
  }

  app_test::CAppWorld world;
};

TEST_F(BrowserCommandsProgramTest, EveryMenuOpensAndFiveCommandsDoTheirWork) {
  const std::string folder = world.Posix("docs/Filing");
  fs::create_directories(folder);
  const char* const titles[] = {"red", "green", "blue"};
  const img::Colour colours[] = {0x2828DC, 0x3CB428, 0xDC5028};
  for (int i = 0; i < 3; ++i) {
    img::CImage picture;
    ASSERT_EQ(0, img::CImage::Create(200, 150, 24, picture));
    ASSERT_EQ(0, img::Fill(picture, colours[i]));
    ASSERT_EQ(0,
              img::SaveFile(folder + "/" + titles[i] + ".png", picture, img::kFormatPng, 24, 0, 0));
  }
  const std::string managementFile = world.Win("docs\\Filing\\qx7.mdb");
  CFilingStore& store = TheFilingStore();
  FolderRecord root;
  ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(world, &root));
  for (const char* title : titles) {
    ItemRecord item;
    item.FolderNo = root.FolderNo;
    item.Title = title;
    item.Ext = "png";
    item.ItemType = 5;
    item.ItemDateTime = item.AccessDateTime = Now();
    ASSERT_TRUE(store.Db().AddDocumentRows(item, nullptr, nullptr));
  }
  store.CloseDesktop(0);
  store.FreeDesktopRegistrations();
  CProfile& profile = world.Profile();
  profile.WriteProfileString("Browser", "LocalDesktopPath0", managementFile.c_str());
  profile.WriteProfileString("Browser", "LocalDesktopLocalDBName0", "Local001.mdb");
  profile.WriteProfileString("Browser", "CurrentDesktopType", "274");
  profile.WriteProfileString("Browser", "CurrentDesktopPath", managementFile.c_str());
  profile.WriteProfileString("Browser", "CurrentDesktopID", "1");
  profile.WriteProfileInt("Browser", "KankyoViewerWebServer", 0);
  profile.WriteProfileInt("Browser", "MainFrameWidth", 1100);
  profile.WriteProfileInt("Browser", "MainFrameHeight", 800);
  profile.WriteProfileInt("Browser", "MainFrameLeft", 0);
  profile.WriteProfileInt("Browser", "MainFrameTop", 0);
  profile.WriteProfileInt("Browser", "LastSort", 7);

  ASSERT_NE(nullptr, std::getenv("QUILLARY_PROGRAM_DIR"));
  PROCESS_INFORMATION process;
  ASSERT_TRUE(e2e::StartProgramProcess("", &process));
  auto ended = [&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; };
  HWND frame = nullptr;
  ASSERT_TRUE(RunUntil(
      [&] {
        frame = FindRunningMainFrame();
        return frame || ended();
      },
      60000));
  ASSERT_NE(nullptr, frame) << "the program ended without its window";
  RunFor(4000);
  std::vector<std::string> shots;
  shots.push_back(SaveScreen("commands_start"));

  e2e::CXInput input;
  ASSERT_TRUE(input.Usable());
  // Focus on the documents: a click on the empty part of the data pane.
  input.MoveTo(900, 600);
  input.Button(1, true);
  input.Button(1, false);
  RunFor(500);

  // Every menu of the bar, by its key, shown and closed again.
  for (const char* key : {"f", "e", "v", "t", "h"}) {
    input.Hold("Alt_L", true);
    input.Key(key);
    input.Hold("Alt_L", false);
    RunFor(800);
    shots.push_back(SaveScreen(std::string("commands_menu_") + key));
    input.Key("Escape");
    RunFor(400);
    ASSERT_FALSE(ended()) << "the program ended at the menu " << key;
  }

  // 1. Select all (Ctrl+A).
  input.Key("a", true);
  RunFor(800);
  shots.push_back(SaveScreen("commands_select_all"));
  // 2-4. Title order, arrange evenly, the automatic arrangement.
  for (int command : {32832, 32812, 32831}) {
    ASSERT_TRUE(PostMessage(frame, WM_COMMAND, static_cast<WPARAM>(command), 0));
    RunFor(1200);
    ASSERT_FALSE(ended()) << command;
    shots.push_back(SaveScreen("commands_" + std::to_string(command)));
  }
  // 5. A stack of the three pictures, named in its dialog.
  ASSERT_TRUE(PostMessage(frame, WM_COMMAND, 32810, 0));
  RunFor(1500);
  shots.push_back(SaveScreen("commands_stack_dialog"));
  for (const char* key : {"p", "i", "l", "e"}) input.Key(key);
  RunFor(300);
  input.Key("Return");
  RunFor(1500);
  shots.push_back(SaveScreen("commands_stacked"));
  for (const std::string& shot : shots) EXPECT_FALSE(shot.empty());

  ASSERT_TRUE(PostMessage(frame, WM_CLOSE, 0, 0));
  EXPECT_TRUE(RunUntil(ended, 20000));
  if (!ended()) TerminateProcess(process.hProcess, 9);
  WaitForSingleObject(process.hProcess, 5000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  // The title order is what the frame kept, and the folder holds one stack
  // of the three pictures.
  EXPECT_EQ(1, profile.GetProfileInt("Browser", "LastSort", 0));
  auto again = std::make_unique<DesktopRegistration>();
  again->Path = managementFile;
  again->LocalDBName = "Local001.mdb";
  store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(again));
  ASSERT_TRUE(store.OpenDesktop(KIND_LOCAL_DESKTOP, 1, 0));
  LONG stacks = 0, pages = 0;
  for (LONG itemNo = 1; itemNo < 20; ++itemNo) {
    ItemRecord row;
    row.ItemNo = itemNo;
    if (!store.Db().GetItem(row) || row.ItemNo == 0) continue;
    if (row.ItemType == 1) ++stacks;
    if (row.MotherItemNo != 0) ++pages;
  }
  EXPECT_EQ(1, stacks);
  EXPECT_EQ(3, pages);
  store.CloseDesktop(0);
  store.FreeDesktopRegistrations();
}

}  // namespace
