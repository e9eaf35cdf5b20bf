// The splash window: shown from the program folder's picture, closed by its
// timer, and closed by the first key or click, which it swallows.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <cstdlib>
#include <filesystem>

#include "app/splash_wnd.h"
#include "app_test_env.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/gui_testing.h"

namespace {

using quillary::testing::CaptureScreen;
using quillary::testing::ClickAt;
using quillary::testing::MouseMoveTo;
using quillary::testing::PressKey;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;
using quillary::testing::ShowAndActivate;

class SplashTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    std::filesystem::copy_file(QUILLARY_SPLASH_PICTURE, world.Posix("prog/bin/Splash.bmp"));
    CSplashWnd::EnableSplashScreen(true);
    frame = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(40, 40), wxSize(500, 360));
    edit = new wxTextCtrl(frame, wxID_ANY, "", wxPoint(10, 10), wxSize(200, 28));
    button = new wxButton(frame, wxID_ANY, "push", wxPoint(10, 60), wxSize(100, 30));
    button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ++pushes; });
    ASSERT_TRUE(ShowAndActivate(frame));
  }
  void TearDown() override {
    CSplashWnd::EnableSplashScreen(false);
    CGuiTest::TearDown();
  }

  app_test::CAppWorld world;
  wxFrame* frame = nullptr;
  wxTextCtrl* edit = nullptr;
  wxButton* button = nullptr;
  int pushes = 0;
};

TEST_F(SplashTest, ShowsThePictureAndClosesOnItsTimer) {
  CSplashWnd::ShowSplashScreen(frame);
  CSplashWnd* splash = CSplashWnd::Current();
  ASSERT_NE(nullptr, splash);
  EXPECT_EQ(wxSize(420, 240), splash->GetClientSize());
  EXPECT_TRUE(splash->IsShown());
  // A second request while one is shown makes no second window.
  CSplashWnd::ShowSplashScreen(frame);
  EXPECT_EQ(splash, CSplashWnd::Current());
  EXPECT_TRUE(RunUntil([] { return CSplashWnd::Current() == nullptr; }, 5000));
}

// Start-up goes on with its long steps as soon as the splash is asked for,
// without the event loop: the picture must be on the screen by then, and
// nothing of the program (posted messages, queued calls, timers) may have
// run inside the request.
TEST_F(SplashTest, IsOnTheScreenWhenShownAndRunsNothingOfTheProgramMeanwhile) {
  wxImage picture(QUILLARY_SPLASH_PICTURE, wxBITMAP_TYPE_BMP);
  ASSERT_TRUE(picture.IsOk());
  int posted = 0, queued = 0;
  frame->Bind(
      wxEVT_MENU, [&](wxCommandEvent&) { ++posted; }, 4711);
  for (int attempt = 0; attempt < 2; ++attempt) {
    PostMessage(platform::ui::GetHwnd(frame), WM_COMMAND, 4711, 0);
    frame->CallAfter([&] { ++queued; });
    CSplashWnd::ShowSplashScreen(frame);
    CSplashWnd* splash = CSplashWnd::Current();
    ASSERT_NE(nullptr, splash);
    const wxImage screen = CaptureScreen(splash->GetScreenRect());
    ASSERT_TRUE(screen.IsOk());
    ASSERT_EQ(picture.GetSize(), screen.GetSize());
    int differing = 0;
    for (int y = 4; y < picture.GetHeight(); y += 23) {
      for (int x = 4; x < picture.GetWidth(); x += 23) {
        const int distance = std::abs(picture.GetRed(x, y) - screen.GetRed(x, y)) +
                             std::abs(picture.GetGreen(x, y) - screen.GetGreen(x, y)) +
                             std::abs(picture.GetBlue(x, y) - screen.GetBlue(x, y));
        if (distance > 12) ++differing;
      }
    }
    EXPECT_EQ(0, differing) << "the picture is not on the screen (attempt " << attempt << ")";
    EXPECT_EQ(0, posted);
    EXPECT_EQ(0, queued);
    EXPECT_EQ(splash, CSplashWnd::Current()) << "its timer ran";
    // The loop runs them afterwards, in order.
    EXPECT_TRUE(RunUntil([&] { return posted == 1 && queued == 1; }));
    EXPECT_TRUE(RunUntil([] { return CSplashWnd::Current() == nullptr; }, 3000));
    posted = queued = 0;
  }
}

TEST_F(SplashTest, FirstKeyOrClickClosesItAndIsSwallowed) {
  // Real input through the X server; the splash lives for 750 ms, so each
  // attempt starts a fresh one and counts only when the input met it.
  bool keyChecked = false, clickChecked = false;
  for (int attempt = 0; attempt < 3 && !(keyChecked && clickChecked); ++attempt) {
    if (!keyChecked) {
      edit->SetFocus();
      CSplashWnd::ShowSplashScreen(frame);
      ASSERT_NE(nullptr, CSplashWnd::Current());
      MouseMoveTo(frame, wxPoint(300, 300));
      RunFor(50);
      bool movedWhileShown = CSplashWnd::Current() != nullptr;
      PressKey(edit, 'A');
      RunFor(100);
      if (movedWhileShown && edit->GetValue().empty()) {
        EXPECT_EQ(nullptr, CSplashWnd::Current());
        keyChecked = true;
      }
      RunUntil([] { return CSplashWnd::Current() == nullptr; }, 3000);
      edit->Clear();
    }
    if (!clickChecked) {
      CSplashWnd::ShowSplashScreen(frame);
      ASSERT_NE(nullptr, CSplashWnd::Current());
      ClickAt(button, wxPoint(50, 15));
      RunFor(100);
      if (pushes == 0) {
        EXPECT_EQ(nullptr, CSplashWnd::Current());
        clickChecked = true;
      }
      RunUntil([] { return CSplashWnd::Current() == nullptr; }, 3000);
      pushes = 0;
    }
  }
  EXPECT_TRUE(keyChecked) << "every key press came after the splash had closed";
  EXPECT_TRUE(clickChecked) << "every click came after the splash had closed";
  // Without a splash the same input arrives.
  PressKey(edit, 'A');
  ClickAt(button, wxPoint(50, 15));
  EXPECT_TRUE(RunUntil([&] { return !edit->GetValue().empty() && pushes == 1; }, 3000));
}

// The splash stays above every window: it goes before any other window of
// the program comes (here a dialog shown beside the main window, and a
// message box), and when start-up is about to start a program.
TEST_F(SplashTest, GoesBeforeAnotherWindowComesAndBeforeAProgramIsStarted) {
  CSplashWnd::ShowSplashScreen(frame);
  ASSERT_NE(nullptr, CSplashWnd::Current());
  auto* dialog = new wxDialog(frame, wxID_ANY, "other", wxPoint(60, 60), wxSize(200, 100));
  dialog->Show();
  EXPECT_EQ(nullptr, CSplashWnd::Current()) << "the splash stays over the dialog";
  dialog->Destroy();
  RunFor(50);

  CSplashWnd::ShowSplashScreen(frame);
  ASSERT_NE(nullptr, CSplashWnd::Current());
  platform::ui::DisableModalScripting();
  bool splashWhileBox = true;
  wxTimer closer;
  closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* box = dynamic_cast<wxDialog*>(window);
      if (!box || !box->IsModal()) continue;
      splashWhileBox = CSplashWnd::Current() != nullptr;
      box->EndModal(IDOK);
      closer.Stop();
    }
  });
  closer.Start(50);
  MessageBox(platform::ui::GetHwnd(frame), "x", "y", MB_OK);
  EXPECT_FALSE(splashWhileBox) << "the splash stays over the message box";

  CSplashWnd::ShowSplashScreen(frame);
  ASSERT_NE(nullptr, CSplashWnd::Current());
  CSplashWnd::HideSplashScreenNow();
  EXPECT_EQ(nullptr, CSplashWnd::Current());
  // Nothing is left to take down.
  CSplashWnd::HideSplashScreenNow();
}

TEST_F(SplashTest, PreTranslationTakesButtonsAndKeysOnly) {
  struct Case {
    UINT message;
    bool taken;
  };
  const Case cases[] = {
      {WM_MOUSEMOVE, false},    {WM_KEYUP, false},        {WM_CHAR, false},
      {WM_LBUTTONUP, false},    {WM_KEYDOWN, true},       {WM_SYSKEYDOWN, true},
      {WM_LBUTTONDOWN, true},   {WM_RBUTTONDOWN, true},   {WM_MBUTTONDOWN, true},
      {WM_NCLBUTTONDOWN, true}, {WM_NCRBUTTONDOWN, true}, {WM_NCMBUTTONDOWN, true},
  };
  for (const Case& c : cases) {
    CSplashWnd::ShowSplashScreen(frame);
    ASSERT_NE(nullptr, CSplashWnd::Current());
    MSG msg;
    msg.message = c.message;
    EXPECT_EQ(c.taken, CSplashWnd::PreTranslateAppMessage(&msg) != FALSE) << c.message;
    EXPECT_EQ(c.taken, CSplashWnd::Current() == nullptr) << c.message;
    if (!c.taken) {
      RunUntil([] { return CSplashWnd::Current() == nullptr; }, 3000);
    }
    RunFor(20);
  }
  // With no splash nothing is taken.
  MSG key;
  key.message = WM_KEYDOWN;
  EXPECT_FALSE(CSplashWnd::PreTranslateAppMessage(&key));
}

TEST_F(SplashTest, NoSplashWhenDisabledOrWithoutAUsablePicture) {
  CSplashWnd::EnableSplashScreen(false);
  CSplashWnd::ShowSplashScreen(frame);
  EXPECT_EQ(nullptr, CSplashWnd::Current());

  CSplashWnd::EnableSplashScreen(true);
  app_test::MakeFile(world.Posix("prog/bin/Splash.bmp"), "BM this is no picture");
  CSplashWnd::ShowSplashScreen(frame);
  EXPECT_EQ(nullptr, CSplashWnd::Current());

  std::filesystem::remove(world.Posix("prog/bin/Splash.bmp"));
  CSplashWnd::ShowSplashScreen(frame);
  EXPECT_EQ(nullptr, CSplashWnd::Current());
}

}  // namespace
