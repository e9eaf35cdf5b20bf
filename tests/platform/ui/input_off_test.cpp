// Taking a window's input away for a long command and giving it back on
// every way out; the work that ends with the command that started it.
#include "platform/ui/input_off.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>
#include <utility>

#include "platform/ui/window.h"
#include "tests/platform/ui/gui_testing.h"

namespace {

using platform::ui::CEventScope;
using platform::ui::CInputOff;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

class InputOff : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    m_frame = new wxFrame(nullptr, wxID_ANY, "input");
  }
  wxFrame* m_frame = nullptr;
};

TEST_F(InputOff, TheLastHolderToGoGivesTheInputBackWhateverHappenedMeanwhile) {
  auto first = std::make_unique<CInputOff>(m_frame);
  auto second = std::make_unique<CInputOff>(m_frame);
  EXPECT_FALSE(m_frame->IsEnabled());
  EXPECT_EQ(2, platform::ui::InputOffCount(platform::ui::GetHwnd(m_frame)));
  // A modal dialog enables and disables its owner as it goes; the first
  // holder to go is not the last.
  m_frame->Enable();
  m_frame->Disable();
  first.reset();
  EXPECT_FALSE(m_frame->IsEnabled());
  // A holder moved on keeps holding; one given back early gives back once.
  CInputOff moved = std::move(*second);
  second.reset();
  EXPECT_FALSE(m_frame->IsEnabled());
  moved.Release();
  moved.Release();
  EXPECT_TRUE(m_frame->IsEnabled());
  EXPECT_EQ(0, platform::ui::InputOffCount(platform::ui::GetHwnd(m_frame)));

  // A window found disabled by someone else is enabled when the holder goes:
  // whoever disabled it may be gone by then.
  m_frame->Disable();
  { CInputOff command(m_frame); }
  EXPECT_TRUE(m_frame->IsEnabled());

  // A window that goes before its holder leaves nothing to give back.
  auto* other = new wxFrame(nullptr, wxID_ANY, "other");
  const HWND otherHwnd = platform::ui::GetHwnd(other);
  auto held = std::make_unique<CInputOff>(other);
  other->Destroy();
  ASSERT_TRUE(RunUntil([&] { return platform::ui::FromHwnd(otherHwnd) == nullptr; }));
  held.reset();
  EXPECT_EQ(0, platform::ui::InputOffCount(otherHwnd));
}

GtkWidget* FocusOf(wxWindow* topLevel) {
  return gtk_window_get_focus(GTK_WINDOW(topLevel->GetHandle()));
}

// The control that had the keyboard in the window before a long command
// has it again after: the keys a user types next (the frame's shortcuts,
// the arrows of a list) reach the window without a click first. A control
// that went or cannot take the keyboard any more is not given it.
TEST_F(InputOff, TheControlThatHadTheKeyboardHasItAgainWhenTheInputComesBack) {
  auto* panel = new wxPanel(m_frame);
  new wxButton(panel, wxID_ANY, "first", wxPoint(10, 10));
  wxTextCtrl* field = new wxTextCtrl(panel, wxID_ANY, "field", wxPoint(10, 50));
  m_frame->SetClientSize(300, 200);
  m_frame->Show();
  ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_realized(field->GetHandle()); }));
  const struct {
    const char* what;
    std::function<void()> meanwhile;  // while the input is away
    bool keepsTheKeyboard;
  } cases[] = {
      {"nothing happens", [] {}, true},
      {"a modal dialog enables and disables the window",
       [&] {
         m_frame->Enable();
         m_frame->Disable();
       },
       true},
      {"the control is hidden", [&] { field->Hide(); }, false},
      {"the control is disabled", [&] { field->Disable(); }, false},
      {"the control goes", [&] { delete std::exchange(field, nullptr); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(nullptr, field);
    GtkWidget* const had = field->GetHandle();
    gtk_widget_grab_focus(had);
    ASSERT_EQ(had, FocusOf(m_frame));
    {
      CInputOff command(m_frame);
      c.meanwhile();
      RunFor(50);
    }
    EXPECT_TRUE(m_frame->IsEnabled());
    if (c.keepsTheKeyboard) {
      EXPECT_EQ(had, FocusOf(m_frame));
    } else if (field) {
      EXPECT_NE(had, FocusOf(m_frame));
      field->Show();
      field->Enable();
    }
  }
}

// Counts the runs of the hooks while a test looks.
int g_hookRuns = -1;
int g_nestedScopes = 0;

TEST_F(InputOff, WorkThatEndsWithItsCommandEndsWhenTheProgramIsBackInItsLoop) {
  static bool installed = false;
  if (!installed) {
    installed = true;
    platform::ui::AfterOutermostEvent([] {
      if (g_hookRuns < 0) return;
      ++g_hookRuns;
      // A hook that dispatches events does not run the hooks again.
      for (int i = 0; i < g_nestedScopes; ++i) CEventScope nested;
    });
  }
  g_hookRuns = 0;
  LeaveCommandScope();  // the test body's command ends: the hooks run
  EXPECT_EQ(1, g_hookRuns);
  g_hookRuns = 0;
  {
    CEventScope command;
    { CEventScope inner; }
    EXPECT_EQ(0, g_hookRuns) << "ran inside the command";
  }
  EXPECT_EQ(1, g_hookRuns);

  g_nestedScopes = 3;
  { CEventScope command; }
  EXPECT_EQ(2, g_hookRuns);

  // Every handler the toolkit calls is a level of its own.
  g_hookRuns = 0;
  bool handled = false;
  m_frame->Bind(wxEVT_COMMAND_MENU_SELECTED, [&](wxCommandEvent&) {
    handled = true;
    EXPECT_EQ(0, g_hookRuns) << "ran before the handler ended";
  });
  m_frame->GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_COMMAND_MENU_SELECTED));
  ASSERT_TRUE(RunUntil([&] { return handled; }));
  EXPECT_GE(g_hookRuns, 1);
  g_hookRuns = -1;
  g_nestedScopes = 0;
}

}  // namespace
