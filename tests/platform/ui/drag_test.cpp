// The window layer's drags with real input on a display of their own: the
// mouse a drag takes is given back, to no window, however the drag ends (a
// window that held it before the drag is told it lost it and does not get
// it back); a cancel calls the window's cancel once, and with no button
// held leaves nothing waiting for a release; a window that goes during its
// drag takes the drag with it.
#include "platform/ui/drag.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include "tests/platform/ui/gui_testing.h"

namespace {

using platform::ui::CDrag;
using platform::ui::CurrentDragModel;
using quillary::testing::MouseMoveTo;
using quillary::testing::RunFor;
using State = platform::ui::CDragModel::State;

// A window that counts the losses of the mouse it is told of.
class CCounting : public wxWindow {
 public:
  explicit CCounting(wxWindow* parent, const wxPoint& at)
      : wxWindow(parent, wxID_ANY, at, wxSize(150, 150)) {
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { ++lost; });
  }
  int lost = 0;
};

class DragLayerTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    frame = new wxFrame(nullptr, wxID_ANY, "drags", wxPoint(0, 0), wxSize(400, 200));
    before = new CCounting(frame, wxPoint(0, 0));
    dragger = new CCounting(frame, wxPoint(200, 0));
    frame->Show();
    ASSERT_TRUE(quillary::testing::ShowAndActivate(frame));
    RunFor(100);
  }
  void TearDown() override {
    if (wxWindow::GetCapture()) wxWindow::GetCapture()->ReleaseMouse();
    frame->Destroy();
    RunFor(50);
    CGuiTest::TearDown();
  }
  // Another window holds the mouse (as a document holds it while the
  // pointer is over a button of its own) when a drag begins.
  void Begin(CDrag& drag) {
    MouseMoveTo(dragger, wxPoint(20, 20));
    before->CaptureMouse();
    RunFor(50);
    ASSERT_TRUE(drag.Begin(dragger));
    EXPECT_EQ(dragger, wxWindow::GetCapture());
    EXPECT_EQ(1, before->lost) << "the window that held the mouse is told it lost it";
    RunFor(50);
  }

  wxUIActionSimulator simulator;
  wxFrame* frame = nullptr;
  CCounting* before = nullptr;
  CCounting* dragger = nullptr;
};

TEST_F(DragLayerTest, TheMouseADragTookGoesToNoWindowWhenItEnds) {
  int cancels = 0;
  CDrag drag([&] { ++cancels; });
  ASSERT_NO_FATAL_FAILURE(Begin(drag));
  EXPECT_TRUE(drag.End());
  EXPECT_EQ(0, cancels);
  EXPECT_EQ(nullptr, wxWindow::GetCapture()) << "the mouse went back to a window";
  EXPECT_EQ(State::Idle, CurrentDragModel().GetState());
}

TEST_F(DragLayerTest, ACancelledDragGivesTheMouseBackToNoWindow) {
  struct Slip {
    const char* name;
    std::function<void()> make;
  };
  const Slip slips[] = {
      {"Escape", [&] { simulator.Char(WXK_ESCAPE); }},
      {"third button",
       [&] {
         simulator.MouseDown(wxMOUSE_BTN_RIGHT);
         simulator.MouseUp(wxMOUSE_BTN_RIGHT);
       }},
  };
  for (const Slip& slip : slips) {
    SCOPED_TRACE(slip.name);
    before->lost = 0;
    int cancels = 0;
    CDrag drag([&] { ++cancels; });
    ASSERT_NO_FATAL_FAILURE(Begin(drag));
    slip.make();
    RunFor(100);
    EXPECT_EQ(1, cancels);
    EXPECT_FALSE(drag.IsRunning());
    EXPECT_FALSE(drag.End());
    EXPECT_EQ(1, cancels);
    EXPECT_EQ(nullptr, wxWindow::GetCapture());
    // No button is held: the next drag waits for no release.
    EXPECT_EQ(State::Idle, CurrentDragModel().GetState());
  }
}

TEST_F(DragLayerTest, AWindowThatGoesDuringItsDragTakesItAndTheMouseWithIt) {
  auto* going = new CCounting(frame, wxPoint(200, 0));
  int cancels = 0;
  {
    auto drag = std::make_unique<CDrag>([&] { ++cancels; });
    ASSERT_TRUE(drag->Begin(going));
    drag.reset();  // the window's member goes first, then the window
    going->Destroy();
  }
  RunFor(50);
  EXPECT_EQ(0, cancels);
  EXPECT_EQ(nullptr, wxWindow::GetCapture());
  // Another window may drag, once the pointer shows the button up.
  MouseMoveTo(dragger, wxPoint(30, 30));
  CDrag next;
  EXPECT_TRUE(next.Begin(dragger));
  EXPECT_TRUE(next.End());
}

}  // namespace
