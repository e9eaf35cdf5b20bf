// The scan sheet's preview window: zoom steps, areas drawn, moved, resized
// and numbered through its mouse handlers, and areas drawn with the real
// mouse showing up in the scan-area list with their values.
#include "scanner/scan_preview_wnd.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/fs/fileapi.h"
#include "platform/imaging/global_memory.h"
#include "platform/scan/dib.h"
#include "platform/scan/partwain.h"
#include "scanner/area_list.h"
#include "scanner/area_preview_link.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace scanner;

class PreviewWnd : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    m_frame = new wxFrame(nullptr, wxID_ANY, "preview", wxPoint(0, 0));
    PreviewHooks hooks;
    hooks.added = [this](int l, int t, int w, int h, const std::string& name) {
      m_events.push_back("add " + Text(l, t, w, h) + (name.empty() ? "" : " " + name));
      if (m_list) m_list->AddArea(l, t, w, h, "");
    };
    hooks.changed = [this](int n, int l, int t, int w, int h, const std::string& name) {
      m_changes++;
      m_lastChange = std::to_string(n) + " " + Text(l, t, w, h) + " " + name;
      if (m_list) m_list->UpdateArea(n, l, t, w, h, "");
    };
    hooks.selected = [this](int n) { m_events.push_back("select " + std::to_string(n)); };
    hooks.zoomChanged = [this] { m_events.push_back("zoom"); };
    hooks.pagesToGo = [this] { return m_pagesToGo; };
    m_preview = new CScanPreviewWnd(m_frame, 2050, hooks);
    m_preview->SetClientSize(400, 520);
    m_preview->SetMinSize(m_preview->GetSize());
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(m_preview, 0);
    m_frame->SetSizerAndFit(sizer);
    m_preview->SetDocumentSize(2160, 2970);
  }
  void TearDown() override {
    m_frame->Destroy();
    CGuiTest::TearDown();
  }
  static std::string Text(int l, int t, int w, int h) {
    return std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(w) + "," +
           std::to_string(h);
  }
  // A drag through the handlers (client pixels).
  void Drag(wxPoint from, wxPoint to) {
    m_preview->OnLeftDown(from);
    m_preview->OnMove(wxPoint((from.x + to.x) / 2, (from.y + to.y) / 2), true);
    m_preview->OnMove(to, true);
    m_preview->OnLeftUp();
  }
  DocRect Area(int n) {
    DocRect r;
    EXPECT_TRUE(m_preview->GetAreaRect(n, r)) << n;
    return r;
  }
  void GreyPicture() {
    HGLOBAL dib = platform::scan::NewDib(216, 297, 8, 3937);
    m_preview->SetPicture(dib);
    GlobalFree(dib);
  }

  wxFrame* m_frame = nullptr;
  CScanPreviewWnd* m_preview = nullptr;
  CScanAreaList* m_list = nullptr;
  std::vector<std::string> m_events;
  int m_changes = 0;
  std::string m_lastChange;
  int m_pagesToGo = -1;
};

TEST_F(PreviewWnd, ZoomStepsAndCentring) {
  EXPECT_EQ(wxSize(360, 495), m_preview->Displayed());
  m_preview->SetTool(CScanPreviewWnd::kZoomTool);
  // Without a picture the zoom tool does nothing.
  m_preview->OnLeftDown(wxPoint(100, 100));
  EXPECT_EQ(6, m_preview->Zoom());
  GreyPicture();
  m_preview->OnLeftDown(wxPoint(300, 350));
  EXPECT_EQ(5, m_preview->Zoom());
  EXPECT_EQ(wxSize(432, 594), m_preview->Displayed());
  // The clicked point goes to the centre as far as the picture's edges
  // allow: no gap opens at the right or bottom.
  const wxSize client = m_preview->GetClientSize();
  EXPECT_EQ(wxPoint(client.x - 432, client.y - 594), m_preview->Offset());
  EXPECT_EQ((std::vector<std::string>{"zoom"}), m_events);
  for (int i = 0; i < 6; ++i) m_preview->OnLeftDown(wxPoint(10, 10));
  EXPECT_EQ(1, m_preview->Zoom());
  m_preview->OnRightDown(wxPoint(10, 10));
  EXPECT_EQ(2, m_preview->Zoom());
}

TEST_F(PreviewWnd, AreasDrawnWithinTheirLimits) {
  // A press and release without movement, or a purely horizontal first
  // movement, makes no area.
  m_preview->OnLeftDown(wxPoint(10, 10));
  m_preview->OnLeftUp();
  m_preview->OnLeftDown(wxPoint(10, 10));
  m_preview->OnMove(wxPoint(40, 10), true);
  m_preview->OnLeftUp();
  EXPECT_EQ(0, m_preview->AreaCount());

  Drag(wxPoint(10, 10), wxPoint(60, 40));  // 6 units a pixel
  ASSERT_EQ(1, m_preview->AreaCount());
  DocRect r = Area(0);
  EXPECT_EQ(60, r.left);
  EXPECT_EQ(360, r.right);
  EXPECT_EQ(240, r.bottom);
  EXPECT_EQ("add 60,60,", m_events[0].substr(0, 10));

  // A corner dragged to nothing keeps 10 units; a move beyond the edge keeps
  // the size inside the document.
  Drag(wxPoint(59, 39), wxPoint(11, 11));
  EXPECT_EQ(10, Area(0).right - Area(0).left);
  EXPECT_EQ(10, Area(0).bottom - Area(0).top);
  Drag(wxPoint(60, 60), wxPoint(150, 150));
  Drag(wxPoint(100, 100), wxPoint(200, 200));  // moves the second area
  const DocRect before = Area(1);
  Drag(wxPoint(200, 200), wxPoint(399, 519));
  const DocRect after = Area(1);
  EXPECT_EQ(before.right - before.left, after.right - after.left);
  EXPECT_EQ(before.bottom - before.top, after.bottom - after.top);
  EXPECT_EQ(2160, after.right);
  EXPECT_EQ(2970, after.bottom);
  EXPECT_GT(m_changes, 0);

  // Ten areas at most; with three pages to go, three.
  while (m_preview->AreaCount() < 10) {
    const int y = 20 + m_preview->AreaCount() * 35;
    Drag(wxPoint(250, y), wxPoint(300, y + 20));
  }
  Drag(wxPoint(320, 380), wxPoint(340, 395));
  EXPECT_EQ(10, m_preview->AreaCount());
  for (int n = 9; n >= 0; --n) m_preview->DeleteArea(n);
  m_pagesToGo = 3;
  for (int i = 0; i < 4; ++i) Drag(wxPoint(10 + 60 * i, 300), wxPoint(50 + 60 * i, 350));
  EXPECT_EQ(3, m_preview->AreaCount());
}

TEST_F(PreviewWnd, DeletingRenumbersAndUpdateKeepsWhatIsNotGiven) {
  struct Case {
    int deleted;
    std::vector<int> lefts;  // left edges of areas 0, 1 after the delete
  };
  const Case cases[] = {{1, {0, 200}}, {0, {100, 200}}, {2, {0, 100}}};
  for (const Case& c : cases) {
    while (m_preview->AreaCount()) m_preview->DeleteArea(0);
    for (int i = 0; i < 3; ++i) m_preview->AddArea(i * 100, 0, 50, 50, false);
    m_preview->DeleteArea(c.deleted);
    ASSERT_EQ(2, m_preview->AreaCount());
    EXPECT_EQ(c.lefts[0], Area(0).left) << c.deleted;
    EXPECT_EQ(c.lefts[1], Area(1).left) << c.deleted;
  }
  m_preview->AddArea(10, 20, 30, 40, false);
  m_preview->UpdateArea(2, 100, -1, -1, 50);
  const DocRect r = Area(2);
  EXPECT_EQ(100, r.left);
  EXPECT_EQ(130, r.right);
  EXPECT_EQ(20, r.top);
  EXPECT_EQ(70, r.bottom);
  m_preview->MoveAreaUp(2);
  EXPECT_EQ(100, Area(1).left);
}

TEST_F(PreviewWnd, RealMouseAreasAppearInTheList) {
  m_list = new CScanAreaList(m_frame, 2150, FullArea{0, 0, 2160, 2970});
  m_frame->GetSizer()->Add(m_list, 1, wxEXPAND);
  m_frame->Fit();
  GreyPicture();
  ASSERT_TRUE(quillary::testing::ShowAndActivate(m_frame));
  quillary::testing::DragMouse(m_preview, wxPoint(20, 30), wxPoint(120, 180));
  quillary::testing::DragMouse(m_preview, wxPoint(200, 50), wxPoint(300, 100));
  ASSERT_EQ(2, m_list->GetAreaCount());
  for (int n = 0; n < 2; ++n) {
    const DocRect r = Area(n);
    const AreaRow& row = m_list->Model().Row(n);
    EXPECT_EQ(r.left, row.left);
    EXPECT_EQ(r.top, row.top);
    EXPECT_EQ(r.right - r.left, row.width);
    EXPECT_EQ(r.bottom - r.top, row.height);
  }
  // The first area: from about (120, 180) to (720, 1080) tenths of a millimetre.
  EXPECT_NEAR(120, m_list->Model().Row(0).left, 12);
  EXPECT_NEAR(900, m_list->Model().Row(0).height, 24);
  const wxImage shown = m_preview->Rendered();
  EXPECT_EQ(wxColour(0, 0, 255), wxColour(shown.GetRed(199, 75), shown.GetGreen(199, 75),
                                          shown.GetBlue(199, 75)));  // the selected frame
  quillary::testing::SaveScreenshot(m_frame, "scan_preview_areas");
}

// The list drives the preview back: a row chosen selects its area, a value
// typed into a row moves the area's edge.
TEST_F(PreviewWnd, ListChoicesAndEditsReachThePreview) {
  PreviewHooks hooks;
  auto* list = new CScanAreaList(m_frame, 2151, FullArea{0, 0, 2160, 2970});
  LinkPreviewToList(hooks, *list);
  auto* preview = new CScanPreviewWnd(m_frame, 2051, hooks);
  preview->SetClientSize(400, 520);
  preview->SetDocumentSize(2160, 2970);
  LinkListToPreview(*list, *preview);
  preview->OnLeftDown(wxPoint(10, 10));
  preview->OnMove(wxPoint(50, 50), true);
  preview->OnLeftUp();
  preview->OnLeftDown(wxPoint(100, 100));
  preview->OnMove(wxPoint(150, 150), true);
  preview->OnLeftUp();
  ASSERT_EQ(2, list->GetAreaCount());
  EXPECT_EQ(240, list->Model().Row(0).width);

  list->SelectRow(0);
  if (list->onSelected) list->onSelected(0);
  DocRect r;
  ASSERT_TRUE(preview->GetAreaRect(0, r));
  // The width column of row 0 typed as 50.0 mm.
  ASSERT_TRUE(list->BeginEdit(4));
  list->Editor()->SetValue("50.0");
  list->EndEdit(true);
  ASSERT_TRUE(preview->GetAreaRect(0, r));
  EXPECT_EQ(500, r.right - r.left);
  EXPECT_EQ(60, r.left);
}

// A white page of 100 by 140 pixels with a black block from (20, 30) to
// (60, 90), at 1 bit.
HGLOBAL BlockPage() {
  HGLOBAL dib = platform::scan::NewDib(100, 140, 1, 3937);
  auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
  std::uint8_t* bits = platform::scan::DibBits(h);
  const std::uint32_t stride = platform::scan::DibStride(100, 1);
  for (int y = 30; y < 90; ++y)
    for (int x = 20; x < 60; ++x) bits[stride * (139 - y) + x / 8] |= 0x80 >> (x % 8);
  GlobalUnlock(dib);
  return dib;
}

// The automatic area takes the document's edges found in the picture, now
// or when the picture comes, and the mouse draws nothing meanwhile.
TEST_F(PreviewWnd, AutomaticAreaFollowsTheDocumentEdges) {
  const std::string edges =
      "0 " +
      Text(2160 * 20 / 100, 2970 * 30 / 140, 2160 * 60 / 100 - 2160 * 20 / 100,
           2970 * 90 / 140 - 2970 * 30 / 140) +
      " 自動";
  struct Case {
    bool pictureFirst, areaFirst;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {true, false, {"add 0,0,10,10 自動"}},
      {false, false, {"add 0,0,10,10 自動"}},
      {true, true, {"add 100,100,500,500"}},  // the area there becomes the automatic one
      {false, true, {"add 100,100,500,500"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pictureFirst) + std::to_string(c.areaFirst));
    while (m_preview->AreaCount() > 0) m_preview->DeleteArea(0);
    m_preview->SetAutoArea(false);
    m_preview->ClearPicture();
    m_events.clear();
    m_lastChange.clear();
    HGLOBAL page = BlockPage();
    if (c.areaFirst) {
      m_preview->AddArea(100, 100, 500, 500, false);
      m_events.push_back("add 100,100,500,500");
    }
    if (c.pictureFirst) m_preview->SetPicture(page);
    m_preview->SetAutoArea(true);
    if (!c.pictureFirst) {
      EXPECT_EQ(c.areaFirst ? 1 : 0, m_preview->AreaCount());
      m_preview->SetPicture(page);
    }
    GlobalFree(page);
    EXPECT_EQ(c.events, m_events);
    ASSERT_EQ(1, m_preview->AreaCount());
    EXPECT_EQ(edges, m_lastChange);
    // The mouse neither draws nor drags while the area is automatic.
    Drag(wxPoint(5, 5), wxPoint(300, 400));
    EXPECT_EQ(1, m_preview->AreaCount());
    EXPECT_EQ(edges, m_lastChange);
  }
  m_preview->SetAutoArea(false);
  Drag(wxPoint(300, 400), wxPoint(350, 480));
  EXPECT_EQ(2, m_preview->AreaCount());
}

// The prescan picture kept in "Prescan.prv" beside the scanner settings
// comes back in a new window; no picture removes the file; a file that is
// cut short or is no picture leaves the window empty.
TEST_F(PreviewWnd, PrescanPictureIsKeptAndLoaded) {
  quillary::testing::CTempFolder folder{"prescan"};
  ASSERT_TRUE(platform::scan::SetScannerIniPath(folder.Win("scanner.ini").c_str()));
  auto fresh = [this] {
    auto* p = new CScanPreviewWnd(m_frame, wxID_ANY, PreviewHooks());
    p->SetClientSize(400, 520);
    p->SetDocumentSize(2160, 2970);
    return p;
  };
  CScanPreviewWnd* first = fresh();
  EXPECT_EQ(folder.Win("Prescan.prv"), first->PrescanPath());
  HGLOBAL page = BlockPage();
  first->SetPicture(page);
  GlobalFree(page);
  first->KeepPrescan(false);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributes(first->PrescanPath().c_str()));
  first->KeepPrescan(true);
  CScanPreviewWnd* second = fresh();
  second->LoadPrescan();
  ASSERT_TRUE(second->HasPicture());
  // The same picture: the block's corner dark, the page's corner light.
  const wxImage shown = second->Rendered();
  EXPECT_LT(shown.GetRed(40 * 360 / 100, 60 * 495 / 140), 64);
  EXPECT_GT(shown.GetRed(5, 5), 192);

  // A file cut short.
  const std::string path = first->PrescanPath();
  HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  SetFilePointer(file, 200, nullptr, FILE_BEGIN);
  SetEndOfFile(file);
  CloseHandle(file);
  CScanPreviewWnd* third = fresh();
  third->LoadPrescan();
  EXPECT_FALSE(third->HasPicture());

  // No picture: no file.
  third->KeepPrescan(true);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributes(path.c_str()));
}

}  // namespace
