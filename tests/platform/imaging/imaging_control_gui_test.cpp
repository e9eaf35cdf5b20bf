// The visible imaging control: drawing into its display rectangle, its own
// scroll bars, mouse events to the parent, the region rubber band, and the
// creation failure message.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/frame.h>

#include "docfiles/imaging_ctrl.h"
#include "platform/imaging/process.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/window.h"
#include "platform/win/hwnd.h"
#include "tests/platform/ui/gui_testing.h"

namespace {

using quillary::testing::CGuiTest;
using quillary::testing::RunUntil;

class ImagingControlWindow : public CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    m_frame = new wxFrame(nullptr, wxID_ANY, "imaging", wxPoint(0, 0), wxSize(320, 260));
    m_frame->Show();
    RunUntil([&] { return m_frame->IsShownOnScreen(); });
  }
  void TearDown() override {
    m_ctrl.DestroyWindow();
    m_frame->Destroy();
    CGuiTest::TearDown();
  }
  wxWindow* CreateShown(DWORD extraStyle) {
    RECT rect{0, 0, 200, 150};
    EXPECT_TRUE(m_ctrl.Create(nullptr, WS_CHILD | WS_VISIBLE | extraStyle, rect,
                              platform::ui::GetHwnd(m_frame), 2000));
    return m_ctrl.GetWindow();
  }
  void Mouse(wxWindow* w, wxEventType type, int x, int y, bool left) {
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(x, y));
    e.m_leftDown = left;
    e.SetEventObject(w);
    w->GetEventHandler()->ProcessEvent(e);
  }

  wxFrame* m_frame = nullptr;
  CImagingCtrl m_ctrl;
};

TEST_F(ImagingControlWindow, ShowsTheImageInItsDisplayRectangleAndScrolls) {
  wxWindow* view = CreateShown(WS_HSCROLL | WS_VSCROLL);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(m_ctrl.CreateBitmap(400, 300, 24), 0);
  ASSERT_EQ(m_ctrl.Fill(RGB(0, 0, 255)), 0);
  m_ctrl.SetBackColor(RGB(255, 255, 255));
  ASSERT_EQ(m_ctrl.SetDisplayRect(20, 10, 400, 300), 0);
  // Painting waits for the event loop; under load that may take a while.
  wxImage shot;
  RunUntil([&] {
    shot = quillary::testing::CaptureWindow(view);
    return shot.IsOk() && shot.GetBlue(30, 20) == 255 && shot.GetRed(5, 5) == 255;
  });
  ASSERT_TRUE(shot.IsOk());
  EXPECT_EQ(shot.GetRed(5, 5), 255);  // background left of the display rectangle
  EXPECT_EQ(shot.GetBlue(30, 20), 255);
  EXPECT_EQ(shot.GetRed(30, 20), 0);

  EXPECT_GT(view->GetScrollRange(wxHORIZONTAL), 0);
  EXPECT_EQ(view->GetScrollPos(wxHORIZONTAL), 0);
  platform::ui::DispatchWindowMessage(view, WM_HSCROLL, SB_LINEDOWN, 0);
  EXPECT_GT(view->GetScrollPos(wxHORIZONTAL), 0);
  platform::ui::DispatchWindowMessage(view, WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(view->GetScrollPos(wxVERTICAL),
            view->GetScrollRange(wxVERTICAL) - view->GetScrollThumb(wxVERTICAL));
}

TEST_F(ImagingControlWindow, MouseEventsReachTheParentAndTheBandMarksARegion) {
  wxWindow* view = CreateShown(0);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(m_ctrl.CreateBitmap(400, 300, 24), 0);
  ASSERT_EQ(m_ctrl.SetDisplayRect(0, 0, 200, 150), 0);  // shown at half size
  std::vector<CLeadMouseEvent> seen;
  m_frame->Bind(EVT_LEAD_MOUSE_DOWN, [&](CLeadMouseEvent& e) { seen.push_back(e); });
  m_frame->Bind(EVT_LEAD_MOUSE_UP, [&](CLeadMouseEvent& e) { seen.push_back(e); });

  m_ctrl.SetRegionMarkingStyle(2);
  m_ctrl.SetRegionMarking(1);
  Mouse(view, wxEVT_LEFT_DOWN, 10, 20, true);
  Mouse(view, wxEVT_MOTION, 40, 50, true);
  Mouse(view, wxEVT_LEFT_UP, 60, 70, false);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].GetId(), 2000);
  EXPECT_EQ(seen[0].GetButton(), 1);
  EXPECT_EQ(seen[0].GetX(), 10.0f);
  EXPECT_EQ(seen[1].GetY(), 70.0f);
  // The band in image pixels: client points times two.
  EXPECT_EQ(m_ctrl.GetRegionLeft(), 20.0f);
  EXPECT_EQ(m_ctrl.GetRegionTop(), 40.0f);
  EXPECT_EQ(m_ctrl.GetRegionWidth(), 100.0f);
  EXPECT_EQ(m_ctrl.GetRegionHeight(), 100.0f);
  ASSERT_EQ(m_ctrl.Fill(RGB(255, 0, 0)), 0);
  EXPECT_EQ(platform::imaging::PixelColour(m_ctrl.Engine().Image(), 50, 50), RGB(255, 0, 0));
  EXPECT_NE(platform::imaging::PixelColour(m_ctrl.Engine().Image(), 10, 10), RGB(255, 0, 0));
}

TEST_F(ImagingControlWindow, CreationFailureIsToldAndAnswersOne) {
  platform::ui::ClearModalRecords();
  platform::ui::ScriptMessageBox(IDOK);
  CImagingCtrl orphan;
  HWND gone = platform::win::MakeWindowHandle(static_cast<std::uint32_t>(getpid()), 0x7FFFFFF0);
  EXPECT_EQ(CreateImagingControl(&orphan, gone, 1), 1);
  ASSERT_EQ(platform::ui::ModalRecords().size(), 1u);
  EXPECT_EQ(platform::ui::ModalRecords()[0].text,
            "初期化に失敗しました。\nプログラムを終了します。");
  // Without a parent the control works windowless, as the hidden instance may.
  EXPECT_EQ(CreateImagingControl(&orphan, nullptr, 2000), 0);
  EXPECT_EQ(orphan.GetWindow(), nullptr);
  EXPECT_EQ(orphan.CreateBitmap(4, 4, 8), 0);
}

TEST_F(ImagingControlWindow, CopiesTheImageToTheClipboard) {
  CImagingCtrl ctrl;
  ASSERT_EQ(ctrl.CreateBitmap(30, 20, 24), 0);
  ASSERT_EQ(ctrl.Fill(RGB(0, 255, 0)), 0);
  ASSERT_EQ(ctrl.CopyToClipboard(1), 0);
  ASSERT_EQ(ctrl.CopyToClipboard(2), 0);
  ASSERT_TRUE(wxTheClipboard->Open());
  wxBitmapDataObject data;
  bool got = wxTheClipboard->GetData(data);
  wxTheClipboard->Close();
  ASSERT_TRUE(got);
  wxImage back = data.GetBitmap().ConvertToImage();
  EXPECT_EQ(back.GetWidth(), 30);
  EXPECT_EQ(back.GetGreen(5, 5), 255);
  CImagingCtrl empty;
  EXPECT_NE(empty.CopyToClipboard(15), 0);
}

}  // namespace
