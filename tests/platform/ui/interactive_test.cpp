// Tests with a user's input through the X server and screenshots; each runs
// on a display of its own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/clipbrd.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/time.h>
#include <wx/timer.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "resources/demo/demo.h"
#include "tests/platform/ui/demo/demo_windows.h"
#include "tests/platform/ui/gui_testing.h"

namespace {

using namespace resources::demo;
using namespace quillary::testing;
using platform::ui::GetHwnd;

class Interactive : public CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    platform::ui::SetResourceModule(&resources::DemoResources());
    m_frame = new CDemoFrame;
    ASSERT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME));
    m_frame->SetPosition(wxPoint(40, 40));
    ASSERT_TRUE(ShowAndActivate(m_frame));
    ASSERT_TRUE(RunUntil([&] { return m_frame->m_startupDone; }));
    m_frame->m_log.clear();
    m_view = m_frame->GetBrowser()->GetView();
  }

  CDemoFrame* m_frame = nullptr;
  CDemoView* m_view = nullptr;
};

TEST_F(Interactive, AScreenshotOfTheDemonstrationFrameIsWritten) {
  RunFor(200);
  const std::string path = SaveScreenshot(m_frame, "demo_frame");
  ASSERT_FALSE(path.empty());
  wxImage shot;
  ASSERT_TRUE(shot.LoadFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG));
  EXPECT_EQ(m_frame->GetSize(), shot.GetSize());
  // The view's gradient starts near its top colour, away from the heading.
  const wxPoint at = m_view->GetScreenPosition() - m_frame->GetScreenPosition() + wxPoint(400, 3);
  EXPECT_NEAR(247, shot.GetRed(at.x, at.y), 12);
  EXPECT_NEAR(255, shot.GetBlue(at.x, at.y), 12);
  // The heading's text is drawn: dark pixels in its line.
  const wxPoint text = m_view->GetScreenPosition() - m_frame->GetScreenPosition();
  int dark = 0;
  for (int x = 12; x < 200; ++x) {
    for (int y = 10; y < 28; ++y) {
      if (shot.GetRed(text.x + x, text.y + y) < 120) ++dark;
    }
  }
  EXPECT_GT(dark, 50);
}

// Presses the progress dialog's buttons like a user, from a timer that
// fires while the operation pumps messages.
class CUserDuringProgress : public wxTimer {
 public:
  explicit CUserDuringProgress(CDemoFrame* frame) : m_frame(frame) {}
  void Notify() override {
    CDlgDemoProgress* dialog = nullptr;
    for (wxWindow* w : wxTopLevelWindows) {
      if (auto* d = dynamic_cast<CDlgDemoProgress*>(w); d && d->IsShown()) dialog = d;
    }
    if (!dialog) return;
    Stop();
    wxUIActionSimulator user;
    // The owner is disabled: a click on its tool bar does nothing.
    wxToolBar* tools = m_frame->GetToolBar();
    user.MouseMove(tools->ClientToScreen(wxPoint(12, tools->GetClientSize().y / 2)));
    user.MouseClick();
    wxWindow* cancel = dialog->GetDlgItem(IDCANCEL);
    user.MouseMove(cancel->GetScreenRect().GetPosition() + cancel->GetSize() / 2);
    user.MouseClick();
    m_clicked = true;
  }
  bool m_clicked = false;

 private:
  CDemoFrame* m_frame;
};

TEST_F(Interactive, APumpingProgressDialogKeepsItsCancelButtonWorking) {
  CUserDuringProgress user(m_frame);
  user.Start(100);
  m_frame->ProcessCommand(ID_PROGRESS);  // returns when the operation ends
  EXPECT_TRUE(user.m_clicked);
  EXPECT_TRUE(m_frame->m_progressCancelled);
  EXPECT_LT(m_frame->m_progressReached, 100);
  EXPECT_TRUE(m_frame->m_ownerDisabledDuringProgress);
  EXPECT_TRUE(m_frame->IsEnabled());
  EXPECT_EQ(std::vector<std::string>{}, m_frame->m_log);
}

TEST_F(Interactive, EscapeCancelsAndEnterPressesTheDefaultButton) {
  // Escape reaches the progress dialog's OnCancel; the dialog stays.
  CDlgDemoProgress progress;
  ASSERT_TRUE(progress.Create(m_frame));
  ASSERT_TRUE(ShowAndActivate(&progress));
  PressKey(&progress, WXK_ESCAPE);
  EXPECT_TRUE(progress.IsCancelled());
  EXPECT_TRUE(progress.IsShown());
  progress.DestroyWindow();
  EXPECT_TRUE(m_frame->IsEnabled());

  // Enter in an edit presses the default button: OK, with the data taken.
  // (The focus selects the edit's text, so the typed digit replaces it.)
  CDlgDemoSettings settings(m_frame);
  settings.m_count = 3;
  ASSERT_TRUE(settings.Create(m_frame));
  ASSERT_TRUE(ShowAndActivate(&settings));
  wxWindow* count = settings.GetDlgItem(IDC_COUNT);
  PressKey(count, '4');
  PressKey(count, WXK_RETURN);
  EXPECT_TRUE(settings.IsDialogEnded());
  EXPECT_EQ(IDOK, settings.GetDialogResult());
  EXPECT_EQ(4, settings.m_count);
  EXPECT_FALSE(settings.IsShown());
}

// A menu opened by a click on its title answers its items' underlined
// keys, digits as letters, as one opened with Alt and its key does (the
// toolkit would pass them on to the menu bar while no item is highlighted).
TEST_F(Interactive, AMenuOpenedByAClickTakesItsItemsUnderlinedKeys) {
  struct Case {
    int menu;  // position on the menu bar
    int key;
    const char* command;
  };
  const Case cases[] = {
      {3, '1', "launch:0"},            // ツール: プリンター(&1)
      {1, 'A', "browser:select-all"},  // 編集: 全てを選択(&A), the command child's
  };
  wxMenuBar* bar = m_frame->GetMenuBar();
  ASSERT_NE(nullptr, bar);
  GList* titles = gtk_container_get_children(GTK_CONTAINER(bar->GetHandle()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    GtkWidget* title = GTK_WIDGET(g_list_nth_data(titles, static_cast<guint>(c.menu)));
    ASSERT_NE(nullptr, title);
    GtkAllocation at{};
    gtk_widget_get_allocation(title, &at);
    m_frame->m_log.clear();
    ClickAt(bar, wxPoint(at.x + at.width / 2, at.y + at.height / 2));
    GtkWidget* popup = bar->GetMenu(static_cast<size_t>(c.menu))->m_menu;
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(popup); })) << "the menu did not open";
    RunFor(100);
    wxUIActionSimulator().Char(c.key);
    EXPECT_TRUE(RunUntil([&] { return !m_frame->m_log.empty(); }, 2000));
    EXPECT_EQ(std::vector<std::string>{c.command}, m_frame->m_log);
    // The item ran and the menu closed with it.
    EXPECT_TRUE(RunUntil([&] { return !gtk_widget_get_mapped(popup); }, 2000));
    if (gtk_widget_get_mapped(popup)) wxUIActionSimulator().Char(WXK_ESCAPE);
    RunFor(100);
  }
  g_list_free(titles);
}

TEST_F(Interactive, ARubberBandHoldsTheCaptureAndVanishesOnRelease) {
  wxUIActionSimulator user;
  MouseMoveTo(m_view, wxPoint(40, 140));
  user.MouseDown();
  RunFor(50);
  EXPECT_EQ(GetHwnd(m_view), GetCapture());
  MouseMoveTo(m_view, wxPoint(100, 180));
  MouseMoveTo(m_view, wxPoint(160, 220));
  ASSERT_EQ(1u, m_view->Band().Frames().size());
  const RECT shown = m_view->Band().Frames()[0].rect;
  EXPECT_EQ(40, shown.left);
  EXPECT_EQ(220, shown.bottom);
  user.MouseUp();
  RunFor(50);
  EXPECT_EQ(nullptr, GetCapture());
  EXPECT_TRUE(m_view->Band().Frames().empty());
  const RECT band = m_view->LastBand();
  EXPECT_EQ(40, band.left);
  EXPECT_EQ(140, band.top);
  EXPECT_EQ(160, band.right);
  EXPECT_EQ(220, band.bottom);
}

// A window that takes the mouse with the toolkit's own call and has no
// handler for its loss (as the toolkit's controls take it for their drags)
// loses it to a menu opened meanwhile: the loss is answered for it, without
// a complaint of the toolkit, and the window is told with WM_CAPTURECHANGED,
// as a window that took it with SetCapture is.
TEST_F(Interactive, AWindowThatLosesTheMouseToAMenuIsTold) {
  auto* holder = new wxWindow(m_view, wxID_ANY, wxPoint(20, 120), wxSize(200, 100));
  int told = 0;
  holder->Bind(platform::ui::EVT_WINDOW_MESSAGE, [&](platform::ui::CWindowMessageEvent& event) {
    if (event.GetMessage() == WM_CAPTURECHANGED) ++told;
    event.Skip();
  });
  RunFor(50);
  MouseMoveTo(holder, wxPoint(50, 50));
  holder->CaptureMouse();
  ASSERT_TRUE(holder->HasCapture());
  // The menu is closed with Escape once it is open.
  CEscapeLater close(500);
  wxMenu menu;
  menu.Append(wxID_ANY, "item");
  holder->PopupMenu(&menu);
  EXPECT_TRUE(close.Pressed());
  RunFor(100);
  EXPECT_EQ(1, told);
  EXPECT_FALSE(holder->HasCapture());
  EXPECT_EQ(nullptr, wxWindow::GetCapture());
  holder->Destroy();
}

TEST_F(Interactive, KeysFollowTheAcceleratorTableInForce) {
  using Log = std::vector<std::string>;
  PressKey(m_view, 'N', wxMOD_CONTROL);
  EXPECT_EQ(Log{"frame:new"}, m_frame->m_log);

  // The editing table: Ctrl+N no longer acts, though the menu still shows
  // it; the table's own keys do.
  m_frame->ProcessCommand(ID_SWITCH_KEYS);
  m_frame->m_log.clear();
  PressKey(m_view, 'N', wxMOD_CONTROL);
  PressKey(m_view, 'C', wxMOD_CONTROL | wxMOD_SHIFT | wxMOD_ALT);
  EXPECT_EQ(Log{"keys:copy"}, m_frame->m_log);

  m_frame->ProcessCommand(ID_SWITCH_KEYS);
  m_frame->m_log.clear();
  PressKey(m_view, 'N', wxMOD_CONTROL);
  PressKey(m_view, WXK_DELETE);
  EXPECT_EQ((Log{"frame:new", "frame:delete"}), m_frame->m_log);

  // A key whose command its update handler disables does nothing.
  m_frame->ProcessCommand(ID_LOCK);
  m_frame->m_log.clear();
  PressKey(m_view, WXK_DELETE);
  EXPECT_EQ(Log{}, m_frame->m_log);
}

// A key pressed while no control of the frame has the keyboard (the one
// that had it went with a long command's work) still reaches the program:
// the frame's view takes the keyboard and the key, and the table's keys
// act as they do from the view.
TEST_F(Interactive, KeysActWhenNoControlOfTheFrameHasTheKeyboard) {
  using Log = std::vector<std::string>;
  auto* window = GTK_WINDOW(m_frame->GetHandle());
  // Without a window manager the keyboard follows the pointer.
  MouseMoveTo(m_frame, wxPoint(m_frame->GetClientSize().x / 2, m_frame->GetClientSize().y / 2));
  const struct {
    int key;
    int modifiers;
    Log expected;
  } cases[] = {
      {'N', wxMOD_CONTROL, Log{"frame:new"}},
      {WXK_DELETE, 0, Log{"frame:delete"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.front());
    gtk_window_set_focus(window, nullptr);
    RunFor(30);
    ASSERT_EQ(nullptr, gtk_window_get_focus(window));
    m_frame->m_log.clear();
    wxUIActionSimulator simulator;
    simulator.Char(c.key, c.modifiers);
    RunFor(100);
    EXPECT_EQ(c.expected, m_frame->m_log);
    EXPECT_NE(nullptr, gtk_window_get_focus(window));
  }
}

// Keys typed into a text field are the field's: Ctrl+A selects its text
// and Delete deletes a character, where the frame's table would select
// every document and delete them; keys no field uses keep their commands.
TEST_F(Interactive, KeysTypedIntoATextFieldBelongToIt) {
  using Log = std::vector<std::string>;
  auto* field = new wxTextCtrl(m_view, wxID_ANY, "御見積書", wxPoint(10, 10), wxSize(200, 30));
  field->SetInsertionPointEnd();
  PressKey(field, 'A', wxMOD_CONTROL);
  long from = -1, to = -1;
  field->GetSelection(&from, &to);
  EXPECT_EQ(0, from);
  EXPECT_EQ(field->GetLastPosition(), to);
  PressKey(field, WXK_DELETE);
  EXPECT_TRUE(field->GetValue().empty());
  PressKey(field, WXK_RETURN);
  EXPECT_EQ(Log{}, m_frame->m_log);
  PressKey(field, 'N', wxMOD_CONTROL);
  EXPECT_EQ(Log{"frame:new"}, m_frame->m_log);
  // Away from the field the same keys are the frame's again.
  m_frame->m_log.clear();
  PressKey(m_view, 'A', wxMOD_CONTROL);
  PressKey(m_view, WXK_DELETE);
  EXPECT_EQ((Log{"browser:select-all", "frame:delete"}), m_frame->m_log);
  field->Destroy();
}

// While a title or name is edited in place, ordinary keys are the edit's
// and only the frame's editing keys act, whatever window opened the edit
// and whether or not it switched the tables itself: Ctrl+N, which a plain
// text field leaves to the frame, types nothing and makes nothing, and the
// editing table's paste key pastes into the edit. Once the edit has ended
// the frame's keys act again.
TEST_F(Interactive, AnEditOpenInPlaceKeepsTheFramesKeysToItsEditingTable) {
  using Log = std::vector<std::string>;
  ASSERT_TRUE(m_frame->LoadEditingAccelTable(IDR_EDITKEYS));
  auto* edit = new wxTextCtrl(m_view, wxID_ANY, "", wxPoint(10, 10), wxSize(200, 30));
  bool open = true;
  platform::ui::AddInPlaceEditor(
      edit,
      [&](bool) {
        open = false;
        return true;
      },
      [&] { return open; });
  if (wxTheClipboard->Open()) {
    wxTheClipboard->SetData(new wxTextDataObject(platform::ui::ToWx("請求")));
    wxTheClipboard->Close();
  }
  PressKey(edit, 'N', wxMOD_CONTROL);
  PressKey(edit, 'V', wxMOD_CONTROL | wxMOD_SHIFT | wxMOD_ALT);
  EXPECT_EQ(Log{}, m_frame->m_log);
  EXPECT_EQ(platform::ui::ToWx("請求"), edit->GetValue());

  open = false;
  PressKey(edit, 'N', wxMOD_CONTROL);
  EXPECT_EQ(Log{"frame:new"}, m_frame->m_log);
  edit->Destroy();
}

// Swallows the first key press or button press, as a splash window does.
class CSplashLikeApp : public CWinApp {
 public:
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_MOUSEMOVE) ++m_moves;
    if (m_armed && (msg->message == WM_KEYDOWN || msg->message == WM_LBUTTONDOWN)) {
      m_armed = false;
      m_swallowed = msg->message;
      return TRUE;
    }
    return FALSE;
  }
  bool m_armed = true;
  UINT m_swallowed = 0;
  int m_moves = 0;
};

class CKeyRecorder : public wxWindow {
 public:
  explicit CKeyRecorder(wxWindow* parent)
      : wxWindow(parent, wxID_ANY, wxPoint(0, 0), wxSize(200, 100)) {
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
      m_keys.push_back(e.GetKeyCode());
      e.Skip();
    });
  }
  std::vector<int> m_keys;
};

TEST_F(Interactive, ThePreTranslationSeesInputFirstAndMaySwallowIt) {
  CSplashLikeApp app;
  auto* recorder = new CKeyRecorder(m_view);
  PressKey(recorder, 'A');
  PressKey(recorder, 'B');
  EXPECT_EQ(WM_KEYDOWN, app.m_swallowed);
  EXPECT_EQ(std::vector<int>{'B'}, recorder->m_keys);
  MouseMoveTo(recorder, wxPoint(20, 20));
  MouseMoveTo(recorder, wxPoint(60, 40));
  EXPECT_GT(app.m_moves, 0);
}

// Records the messages of the A key that the pre-translation sees.
class CKeyMessageApp : public CWinApp {
 public:
  BOOL PreTranslateMessage(MSG* msg) override {
    if ((msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) && msg->wParam == 'A') {
      m_keys.push_back({msg->message, msg->lParam});
    }
    return FALSE;
  }
  struct Key {
    UINT message;
    LPARAM lParam;
  };
  std::vector<Key> m_keys;
};

TEST_F(Interactive, KeyMessagesTellWhetherTheKeyWasAlreadyDown) {
  CKeyMessageApp app;
  auto* recorder = new CKeyRecorder(m_view);
  PressKey(recorder, 'A');  // brings the pointer and focus to the window
  app.m_keys.clear();
  // Held down long enough for the keyboard to repeat it, then pressed once
  // more.
  auto releases = [&app] {
    return std::count_if(app.m_keys.begin(), app.m_keys.end(),
                         [](const CKeyMessageApp::Key& k) { return k.message == WM_KEYUP; });
  };
  wxUIActionSimulator user;
  user.KeyDown('A');
  RunFor(1500);
  user.KeyUp('A');
  ASSERT_TRUE(RunUntil([&] { return releases() == 1; }, 5000));
  user.Char('A');
  ASSERT_TRUE(RunUntil([&] { return releases() == 2; }, 5000));

  constexpr LPARAM kWasDown = LPARAM(1) << 30, kReleased = LPARAM(1) << 31;
  using Seen = std::pair<UINT, LPARAM>;
  std::vector<Seen> seen;
  for (const auto& k : app.m_keys) seen.push_back({k.message, k.lParam & (kWasDown | kReleased)});
  // The first press, the repeats, the release; then a press of its own.
  std::vector<Seen> expected = {{WM_KEYDOWN, 0}};
  const size_t repeats = std::max<size_t>(seen.size(), 4) - 4;
  EXPECT_GT(repeats, 0u) << "the held key did not repeat";
  expected.insert(expected.end(), repeats, Seen{WM_KEYDOWN, kWasDown});
  expected.push_back({WM_KEYUP, kWasDown | kReleased});
  expected.push_back({WM_KEYDOWN, 0});
  expected.push_back({WM_KEYUP, kWasDown | kReleased});
  EXPECT_EQ(expected, seen);
}

// Posts a message when the Delete key comes up, as the document views do,
// and notes whether Shift reads as held while that message is handled.
class CShiftOfPostedMessage : public wxWindow {
 public:
  static constexpr UINT WM_DELETE_POSTED = WM_USER + 301;
  explicit CShiftOfPostedMessage(wxWindow* parent)
      : wxWindow(parent, wxID_ANY, wxPoint(0, 0), wxSize(200, 100)) {
    Bind(wxEVT_KEY_UP, [this](wxKeyEvent& e) {
      if (e.GetKeyCode() == WXK_DELETE) PostMessage(GetHwnd(this), WM_DELETE_POSTED, 0, 0);
      e.Skip();
    });
  }
  LRESULT OnPosted(WPARAM, LPARAM) {
    m_shiftHeld.push_back(GetKeyState(VK_SHIFT) < 0);
    return 0;
  }
  std::vector<bool> m_shiftHeld;
  wxDECLARE_EVENT_TABLE();
};

// clang-format off
wxBEGIN_EVENT_TABLE(CShiftOfPostedMessage, wxWindow)
  ON_MESSAGE(CShiftOfPostedMessage::WM_DELETE_POSTED, CShiftOfPostedMessage::OnPosted)
wxEND_EVENT_TABLE()
    // clang-format on

    TEST_F(Interactive, AMessagePostedForAShiftedKeySeesShiftHeldAfterItWasLetGo) {
  auto* window = new CShiftOfPostedMessage(m_view);
  PressKey(window, 'A');  // brings the pointer and focus to the window
  // Shift+Delete as a quick hand types it: every key is up again before the
  // program handles the first of them, and Shift may come up before Delete.
  struct Stroke {
    const char* what;
    bool shiftUpFirst;
  };
  for (const Stroke& stroke : {Stroke{"Delete up first", false}, Stroke{"Shift up first", true}}) {
    SCOPED_TRACE(stroke.what);
    window->m_shiftHeld.clear();
    wxUIActionSimulator user;
    user.KeyDown(WXK_SHIFT);
    user.KeyDown(WXK_DELETE);
    if (stroke.shiftUpFirst) user.KeyUp(WXK_SHIFT);
    user.KeyUp(WXK_DELETE);
    if (!stroke.shiftUpFirst) user.KeyUp(WXK_SHIFT);
    ASSERT_TRUE(RunUntil([&] { return window->m_shiftHeld.size() == 1; }));
    ASSERT_TRUE(RunUntil([] { return GetKeyState(VK_SHIFT) >= 0; }));
    // Delete alone afterwards: its message does not see the Shift of before.
    user.Char(WXK_DELETE);
    ASSERT_TRUE(RunUntil([&] { return window->m_shiftHeld.size() == 2; }));
    EXPECT_EQ((std::vector<bool>{true, false}), window->m_shiftHeld);
  }
}

// A user who answers the next modal window with keys, once it is up. Should
// the window still be up five seconds later, it is closed and the test
// fails, so that the test cannot hang.
class CUserAtModal : public wxTimer {
 public:
  explicit CUserAtModal(std::vector<int> keys) : m_keys(std::move(keys)) { Start(50); }
  void Notify() override {
    wxDialog* dialog = nullptr;
    for (wxWindow* w : wxTopLevelWindows) {
      auto* d = dynamic_cast<wxDialog*>(w);
      if (d && d->IsModal() && d->IsShownOnScreen()) dialog = d;
    }
    if (!dialog) return;
    if (m_answeredAt == 0) {
      m_caption = dialog->GetTitle();
      m_answeredAt = wxGetLocalTimeMillis().GetValue();
      // Without a window manager the keyboard follows the pointer.
      wxUIActionSimulator user;
      const wxRect area = dialog->GetScreenRect();
      user.MouseMove(area.GetPosition() + area.GetSize() / 2);
      for (int key : m_keys) user.Char(key);
    } else if (wxGetLocalTimeMillis().GetValue() - m_answeredAt > 5000) {
      ADD_FAILURE() << "the modal window did not end on the keys";
      dialog->EndModal(wxID_CANCEL);
      Stop();
    }
  }
  std::vector<int> m_keys;
  wxString m_caption;
  long long m_answeredAt = 0;
};

TEST_F(Interactive, RealModalWindowsAnswerTheUsersKeys) {
  // As a user's run: nothing scripted, the windows are shown.
  platform::ui::DisableModalScripting();
  {
    CUserAtModal user({WXK_RETURN});
    EXPECT_EQ(IDNO, MessageBox(m_frame->GetSafeHwnd(), "削除しますか？", "確認",
                               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
    EXPECT_EQ(platform::ui::ToWx("確認"), user.m_caption);
  }
  {
    CUserAtModal user({WXK_ESCAPE});
    EXPECT_EQ(IDCANCEL, MessageBox(nullptr, "続けますか？", nullptr, MB_OKCANCEL));
    EXPECT_EQ(platform::ui::ToWx("エラー"), user.m_caption);
  }
  {
    // The settings dialog: the focus is in the name edit, whose text is
    // selected; typed text replaces it and Enter is OK.
    CUserAtModal user({'a', 'b', WXK_RETURN});
    m_frame->ProcessCommand(ID_SETTINGS);
    EXPECT_EQ(platform::ui::ToWx("環境設定"), user.m_caption);
    EXPECT_EQ("ab", m_frame->m_name);
  }
  platform::ui::EnableModalScripting(nullptr);
}

}  // namespace
