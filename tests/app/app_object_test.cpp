// The application object: the About command and what a later start does
// when it finds a running instance, or only its mutex.
#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/quillary_app.h"
#include "app_test_env.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/window.h"
#include "request_recorder.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

// The program's application object: the splash sees input first, commands no
// window handles (the About command) reach it.
CFilingApp theApp;

using platform::ui::ModalKind;
using platform::ui::ModalRecords;
using quillary::testing::RunUntil;

class AppObjectTest : public quillary::testing::CGuiTest {
 protected:
  app_test::CAppWorld world;
};

TEST_F(AppObjectTest, AboutBoxRunsWithTheBusyFlagSet) {
  auto* frame = new CFrameWnd;
  frame->Create(nullptr, wxID_ANY, "main");
  frame->Show();
  theApp.m_pMainWnd = frame;
  bool busyInside = false;
  std::string product;
  platform::ui::ScriptDialog(197, [&](CDialog& dialog) {
    busyInside = AppBusy != FALSE;
    product = dialog.GetDlgItemText(1000);
    return IDOK;
  });
  // The menu command reaches the application object.
  SendMessage(platform::ui::GetHwnd(frame), WM_COMMAND, ID_APP_ABOUT, 0);
  EXPECT_TRUE(busyInside);
  EXPECT_EQ("Quillary v.7.0", product);
  EXPECT_FALSE(AppBusy);
  ASSERT_EQ(1u, ModalRecords().size());
  EXPECT_EQ(197u, ModalRecords()[0].templateId);
  theApp.m_pMainWnd = nullptr;
}

TEST_F(AppObjectTest, LaterStartWithoutARunningFrameSaysSo) {
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(nullptr, FindRunningMainFrame());
  EXPECT_EQ(1, HandOverToRunningInstance("/Import Z:\\tmp\\a.txt"));
  ASSERT_EQ(1u, ModalRecords().size());
  EXPECT_EQ(ModalKind::MessageBox, ModalRecords()[0].kind);
  EXPECT_SJIS_EQ("Quillary または\nデータベースコンバーター が既に起動しています。",
                 ModalRecords()[0].text);
  EXPECT_EQ(static_cast<UINT>(MB_ICONINFORMATION), ModalRecords()[0].icon);
}

TEST_F(AppObjectTest, LaterStartHandsTheWholeLineToTheTaggedFrame) {
  auto* running = new app_test::CRequestRecorder;
  ASSERT_EQ(platform::ui::GetHwnd(running), FindRunningMainFrame());
  const std::string line = "/Url http://example.com/Import/a.html?x=1 ";
  EXPECT_EQ(0, HandOverToRunningInstance(line));
  ASSERT_EQ(1u, running->received.size());
  EXPECT_EQ(QLRYURLIMPORTMESSAGE, running->received[0].message);
  EXPECT_EQ(line, running->received[0].text);  // untrimmed
  // Nothing to hand over: the frame only comes to the front.
  EXPECT_EQ(0, HandOverToRunningInstance("  "));
  EXPECT_EQ(1u, running->received.size());
  EXPECT_TRUE(ModalRecords().empty());
}

}  // namespace
