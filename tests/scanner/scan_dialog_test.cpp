// The library's own scan window on SANE's test device: the panel's
// settings give the pages received, a prescan paints the device's picture,
// a rectangle drawn with the mouse on the preview is the area scanned, and
// closing stores the settings. The rules of the panel and the tracker are
// checked apart from any device.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/notebook.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/imaging/global_memory.h"
#include "platform/ipc/ipc.h"
#include "platform/registry/ini.h"
#include "platform/scan/dib.h"
#include "platform/scan/partwain.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "scanner/area_tracker.h"
#include "scanner/dlg_scan_area.h"
#include "scanner/dlg_scan_condition.h"
#include "scanner/dlg_scan_window.h"
#include "scanner/scan_preview.h"
#include "scanner/scan_sheet_wnd.h"
#include "scanner/scan_state.h"
#include "scanner/scriptwain.h"
#include "scanner/source_quirks.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::ui::ScriptToolkitDialog;
using quillary::testing::CTempFolder;
using namespace scanner;

UINT g_message = 0;

struct Received {
  int width = 0, height = 0, bits = 0;
};

class CTarget : public wxFrame {
 public:
  CTarget() : wxFrame(nullptr, wxID_ANY, "target") {}
  std::vector<Received> m_pages;
  std::vector<WPARAM> m_codes;

 private:
  LRESULT OnScan(WPARAM code, LPARAM lParam) {
    m_codes.push_back(code);
    if (code != SCAN_PAGE && code != SCAN_FREE_BLOCK) return 0;
    auto block = reinterpret_cast<HGLOBAL>(lParam);
    if (code == SCAN_PAGE) {
      auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
      if (h) m_pages.push_back({h->biWidth, std::abs(h->biHeight), h->biBitCount});
      GlobalUnlock(block);
    }
    GlobalFree(block);
    return 0;
  }
  wxDECLARE_EVENT_TABLE();
};

// clang-format off
wxBEGIN_EVENT_TABLE(CTarget, wxFrame)
  ON_REGISTERED_MESSAGE(g_message, CTarget::OnScan)
wxEND_EVENT_TABLE()
    // clang-format on

    TEST(ClassicPanelRules, ResolutionLists) {
  struct Case {
    int exclusion, resolutionMask, option;
    std::vector<int> listed;
    bool enabled;
  };
  const Case cases[] = {
      {0, 0, 1, {300, 400, 600}, true},
      {0, 1, 1, {75, 100, 150, 200, 300, 400, 600}, true},
      {0, 2, 1, {200, 300, 400, 600}, true},
      // Excluded standard values give way to the source's own, or nothing.
      {0x08, 0, 1, {300, 600}, true},
      {0x2e, 0, 1, {}, false},
  };
  for (const Case& c : cases) {
    TwainSourceInfo info;
    info.resolutionExclusion = c.exclusion;
    bool enabled = false;
    EXPECT_EQ(c.listed, ClassicResolutions(info, c.resolutionMask, c.option, enabled))
        << c.exclusion << " " << c.resolutionMask;
    EXPECT_EQ(c.enabled, enabled);
  }
  TwainSourceInfo own;
  own.resolutionExclusion = 0x08;
  own.resolutionData[3] = 360;
  bool enabled = false;
  EXPECT_EQ((std::vector<int>{300, 360, 600}), ClassicResolutions(own, 0, 1, enabled));

  // The area layout: 200 and 300, and 400 and 600 unless the mask is 3;
  // 200 keeps to its own slot.
  const Case area[] = {
      {0, 0, 2, {200, 300, 400, 600}, true},    {0, 3, 2, {200, 300}, true},
      {0x02, 0, 2, {240, 300, 400, 600}, true}, {0x06, 3, 2, {}, false},
      {0x06, 0, 2, {240, 400, 600}, true},      {0x2e, 0, 2, {}, false},
  };
  for (const Case& c : area) {
    TwainSourceInfo info;
    info.resolutionExclusion = c.exclusion;
    info.resolutionData[1] = 240;
    bool enabled = false;
    EXPECT_EQ(c.listed, AreaPageResolutions(info, c.resolutionMask, enabled))
        << c.exclusion << " " << c.resolutionMask;
    EXPECT_EQ(c.enabled, enabled);
  }

  const std::vector<std::string> dpis = {"300", "400", "600"};
  EXPECT_EQ(2, SelectByPrefix(dpis, "60"));
  EXPECT_EQ(0, SelectByPrefix(dpis, "3"));
  EXPECT_EQ(-1, SelectByPrefix(dpis, "1200"));
  EXPECT_EQ(1, SelectByPrefix({"新聞", "ﾕｰｻﾞ設定", "自動"}, "ﾕｰｻﾞ"));
}

// A page read at the whole glass is cut to the layout's place on it, rows
// counted from the page's top (its last stored row unless it came
// mirrored); the quirks go by exact source names.
TEST(SourceQuirks, FeederPageCutAndNames) {
  // 100 by 200 pixels over a 1000 by 2000 glass; each pixel holds its row
  // from the top of the page.
  HGLOBAL page = platform::scan::NewDib(100, 200, 8, 3937);
  auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(page));
  const std::uint32_t stride = platform::scan::DibStride(100, 8);
  for (int y = 0; y < 200; ++y)
    std::memset(platform::scan::DibBits(h) + stride * (199 - y), y, 100);
  GlobalUnlock(page);
  struct Case {
    bool mirrored;
    int lastStored, firstStored;  // the part's rows, as their values tell
  };
  // Taken from the other end of the stored rows for a mirrored page.
  for (const Case& c : {Case{false, 20, 79}, Case{true, 120, 179}}) {
    HGLOBAL part = CropToLayout(page, RECT{100, 200, 600, 800}, RECT{0, 0, 1000, 2000}, c.mirrored);
    ASSERT_NE(nullptr, part);
    auto* p = static_cast<BITMAPINFOHEADER*>(GlobalLock(part));
    EXPECT_EQ(50, p->biWidth);
    EXPECT_EQ(60, p->biHeight);
    const std::uint32_t s = platform::scan::DibStride(50, 8);
    EXPECT_EQ(c.lastStored, platform::scan::DibBits(p)[s * 59]) << c.mirrored;
    EXPECT_EQ(c.firstStored, platform::scan::DibBits(p)[0]) << c.mirrored;
    GlobalUnlock(part);
    GlobalFree(part);
  }
  GlobalFree(page);

  EXPECT_TRUE(QuirksOf("EPSON GT-9800").retryJam);
  EXPECT_TRUE(QuirksOf("EPSON ES-2200").feederCrop);
  EXPECT_TRUE(QuirksOf("EPSON TWAIN Pro(32-bit)").reopenFlatbed);
  EXPECT_FALSE(QuirksOf("EPSON TWAIN Pro(32-bit)").relayout);
  EXPECT_TRUE(QuirksOf("EPSON TWAIN Pro").relayout);
  const SourceQuirks none = QuirksOf("EPSON GT-9800 ");
  EXPECT_FALSE(none.retryJam || none.feederCrop || none.reopenFlatbed || none.relayout);
}

// A 200 by 100 pixel control over a 400 by 200 mm layout: 2 mm a pixel.
TEST(ClassicAreaTracker, MouseDrawsMovesAndResizes) {
  CAreaTracker t;
  int emptied = 0, resized = 0, moved = 0;
  CAreaTracker::Hooks hooks;
  hooks.emptied = [&] { ++emptied; };
  hooks.resized = [&](const MmRect&) { ++resized; };
  hooks.moved = [&](const MmRect&) { ++moved; };
  t.Attach(200, 100, RECT{0, 0, 4000, 2000}, hooks);
  auto drag = [&](int x0, int y0, int x1, int y1) {
    t.OnMouseMove(false, x0, y0);
    t.OnLButtonDown(x0, y0);
    t.OnMouseMove(true, (x0 + x1) / 2, (y0 + y1) / 2);
    t.OnMouseMove(true, x1, y1);
    t.OnLButtonUp();
    return t.GetRectMm();
  };
  auto same = [](const MmRect& r, int l, int tp, int rt, int b) {
    return r.left == l && r.top == tp && r.right == rt && r.bottom == b;
  };
  // A new rectangle, drawn backwards, comes out normalised.
  EXPECT_TRUE(same(drag(60, 50, 20, 10), 40, 20, 120, 100));
  EXPECT_EQ(CAreaTracker::kBottomRight, t.HitTest(61, 51));
  EXPECT_EQ(CAreaTracker::kInside, t.HitTest(40, 30));
  EXPECT_EQ(CAreaTracker::kFree, t.HitTest(150, 80));
  // A corner within 5 pixels resizes from that corner.
  EXPECT_TRUE(same(drag(58, 48, 100, 80), 40, 20, 200, 160));
  // Inside moves it; against the edge it keeps its size.
  EXPECT_TRUE(same(drag(50, 40, 190, 95), 240, 60, 400, 200));
  EXPECT_EQ(1, moved > 0);
  // Dragged beyond the control: limited to it.
  EXPECT_TRUE(same(drag(10, 10, 500, 500), 20, 20, 400, 200));
  EXPECT_GT(resized, 0);
  // A click without a drag: no area, the whole platen.
  EXPECT_TRUE(drag(150, 5, 150, 5).Empty());
  EXPECT_EQ(1, emptied);
  // A recalled rectangle larger than the layout is cut to it.
  t.SetRectMm(MmRect{500, 300, 10, 10});
  EXPECT_TRUE(same(t.GetRectMm(), 10, 10, 400, 200));
  RECT tenth = t.GetRectTenthMm();
  EXPECT_EQ(4000, tenth.right);
  // Disabled while scanning: the mouse changes nothing.
  t.Enable(false);
  drag(1, 1, 50, 50);
  EXPECT_TRUE(same(t.GetRectMm(), 10, 10, 400, 200));
}

class ScanDialogTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    g_message = RegisterWindowMessage(kScanPageMessageName);
    std::string dir = SaneFolder();
    std::ofstream(dir + "/dll.conf") << "test\n";
    std::ofstream(dir + "/test.conf") << "number_of_devices 1\ntest-picture \"Grid\"\n";
    setenv("SANE_CONFIG_DIR", dir.c_str(), 1);
    platform::scan::ShutdownScanner();
    m_ini = m_folder.Win("scanner.ini");
    ASSERT_EQ(1, MakeTwainIniFileName(m_ini.c_str()));
    SetRegParamFilePath(m_folder.Win("RegParam.prm").c_str());
    Library().scan = CDlgScan();
    Library().currentSource[0] = '\0';
    SetScanTypeOption(1, 3, 0, 0);
    WritePrivateProfileString("SCANNER SET", "SCANNER TYPE", "1", m_ini.c_str());
    SetTwainDefSource("test:0");
    m_target = new CTarget;
    m_target->Show();
  }
  void TearDown() override {
    platform::scan::ShutdownScanner();
    m_target->Destroy();
    CGuiTest::TearDown();
  }
  static std::string SaneFolder() {
    static CTempFolder folder{"sane"};
    return folder.Posix();
  }
  std::string IniValue(const char* section, const char* key) {
    char buffer[256] = {};
    GetPrivateProfileString(section, key, "", buffer, sizeof buffer, m_ini.c_str());
    return buffer;
  }
  // One scan through the window; `action` works the window.
  int Scan(int mode, std::function<void(CScanDialog&)> action) {
    ScriptToolkitDialog([action](wxDialog& d) {
      auto& dialog = dynamic_cast<CScanDialog&>(d);
      action(dialog);
      return dialog.GetReturnCode() ? dialog.GetReturnCode() : wxID_CANCEL;
    });
    return ReadTwainScannerAPI(platform::ui::GetHwnd(m_target), nullptr, "test:0", mode, 15);
  }

  CTempFolder m_folder{"scandlg"};
  std::string m_ini;
  CTarget* m_target = nullptr;
};

int Pixels(int mm, int dpi) { return static_cast<int>(std::lround(mm * dpi / 25.4)); }

TEST_F(ScanDialogTest, PanelSettingsGiveThePagesReceived) {
  struct Case {
    int scanType;  // 0 black and white, 1 grey, 2 colour
    const char* dpi;
    int bits;
  };
  const Case cases[] = {{0, "300", 1}, {1, "300", 8}, {2, "400", 24}, {1, "600", 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dpi) + " type " + std::to_string(c.scanType));
    m_target->m_pages.clear();
    m_target->m_codes.clear();
    MmRect area;
    int result = Scan(1, [&](CScanDialog& dialog) {
      dialog.Panel()->SetScanTypeIndex(c.scanType);
      dialog.Panel()->SetDensitySelection(2);
      dialog.Panel()->SelectDpiText(c.dpi);
      dialog.Tracker().SetRectMm(MmRect{10, 20, 30, 45});
      area = dialog.Tracker().GetRectMm();
      dialog.OnScan();  // one page wanted: the window closes after it
    });
    EXPECT_EQ(1, result);
    ASSERT_EQ(1u, m_target->m_pages.size());
    EXPECT_EQ(c.bits, m_target->m_pages[0].bits);
    const int dpi = std::atoi(c.dpi);
    EXPECT_NEAR(Pixels(area.right - area.left, dpi), m_target->m_pages[0].width, 2);
    EXPECT_NEAR(Pixels(area.bottom - area.top, dpi), m_target->m_pages[0].height, 2);
    EXPECT_EQ((std::vector<WPARAM>{SCAN_PAGE, SCAN_DONE}), m_target->m_codes);
    // What the window stored is what the next run starts from.
    EXPECT_EQ(c.dpi, IniValue("CTL PANEL", "SCAN DPI"));
    EXPECT_EQ(std::to_string(c.scanType), IniValue("CTL PANEL", "SCANTYPE COMBOX INDEX"));
    EXPECT_EQ("10,30,20,45", IniValue("PREVIEW", "RECT"));
  }
}

TEST_F(ScanDialogTest, PrescanPaintsTheDeviceAndTheMouseDrawsTheArea) {
  MmRect drawn;
  bool painted = false;
  int result = Scan(2, [&](CScanDialog& dialog) {
    dialog.Show();
    quillary::testing::ShowAndActivate(&dialog);
    dialog.OnPrescan();
    quillary::testing::RunFor(50);
    ASSERT_NE(nullptr, dialog.ShownPreview());
    // The device's grid: dark lines on white.
    wxImage shown = dialog.Preview()->Rendered();
    int dark = 0, light = 0;
    for (int y = 0; y < shown.GetHeight(); y += 3)
      for (int x = 0; x < shown.GetWidth(); x += 3)
        (shown.GetRed(x, y) < 64 ? dark : light) +=
            shown.GetRed(x, y) < 64 || shown.GetRed(x, y) > 192;
    painted = dark > 20 && light > 20;
    quillary::testing::SaveScreenshot(&dialog, "scan_dialog_prescan");
    quillary::testing::DragMouse(dialog.Preview(), wxPoint(30, 40), wxPoint(150, 200));
    drawn = dialog.Tracker().GetRectMm();
    quillary::testing::RunFor(100);
    quillary::testing::SaveScreenshot(&dialog, "scan_dialog_area");
    dialog.Panel()->SetScanTypeIndex(1);
    dialog.Panel()->SelectDpiText("300");
    dialog.OnScan();  // two pages wanted: the window stays open
    EXPECT_FALSE(dialog.GetReturnCode() != 0);
    dialog.OnCancelScan();
  });
  EXPECT_TRUE(painted);
  EXPECT_EQ(0, result);
  // The rectangle drawn with the mouse is the area scanned.
  EXPECT_GT(drawn.right - drawn.left, 50);
  EXPECT_GT(drawn.bottom - drawn.top, 70);
  ASSERT_EQ(1u, m_target->m_pages.size());
  EXPECT_NEAR(Pixels(drawn.right - drawn.left, 300), m_target->m_pages[0].width, 2);
  EXPECT_NEAR(Pixels(drawn.bottom - drawn.top, 300), m_target->m_pages[0].height, 2);
  EXPECT_EQ(SCAN_CANCELLED, m_target->m_codes.back());
}

// The newer road (scan type with bit 0x10): the page set's section gives the
// areas, each delivered as a page of its own.
TEST_F(ScanDialogTest, SheetScansTheStoredAreas) {
  struct Case {
    int scanType;
    std::vector<const char*> rects;  // ScanRect1, 2, ...
    int storedCount;
    std::vector<std::pair<int, int>> pages;  // width, height at 100 dpi
  };
  const Case cases[] = {
      {17, {}, 0, {{Pixels(200, 100), Pixels(200, 100)}}},
      {17,
       {"0,0,500,300,a", "600,400,400,200,b"},
       2,
       {{Pixels(50, 100), Pixels(30, 100)}, {Pixels(40, 100), Pixels(20, 100)}}},
      // A count larger than the keys present: the areas that are there.
      {17, {"100,100,300,300,a"}, 3, {{Pixels(30, 100), Pixels(30, 100)}}},
      // The card page set without an area bar scans its one fixed card.
      {20, {"0,0,500,300,a", "600,400,400,200,b"}, 2, {{Pixels(90, 100), Pixels(55, 100)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scanType * 100 + c.storedCount);
    const char* section = (c.scanType & 0x0f) == 4 ? "TabCwisePanel" : "TabScanPanel";
    WritePrivateProfileString(section, nullptr, nullptr, m_ini.c_str());
    WritePrivateProfileString(section, "ScanType", "1", m_ini.c_str());
    WritePrivateProfileString(section, "DPI", "100", m_ini.c_str());
    WritePrivateProfileString(section, "ScanRectNum", std::to_string(c.storedCount).c_str(),
                              m_ini.c_str());
    for (size_t i = 0; i < c.rects.size(); ++i)
      WritePrivateProfileString(section, ("ScanRect" + std::to_string(i + 1)).c_str(), c.rects[i],
                                m_ini.c_str());
    SetScanTypeOption(c.scanType, 3, 0, 0);
    m_target->m_pages.clear();
    m_target->m_codes.clear();
    EXPECT_EQ(1, ReadScannerAPI(platform::ui::GetHwnd(m_target), nullptr, -200, 15));
    ASSERT_EQ(c.pages.size(), m_target->m_pages.size());
    for (size_t i = 0; i < c.pages.size(); ++i) {
      EXPECT_NEAR(c.pages[i].first, m_target->m_pages[i].width, 2) << i;
      EXPECT_NEAR(c.pages[i].second, m_target->m_pages[i].height, 2) << i;
      EXPECT_EQ(8, m_target->m_pages[i].bits);
    }
    EXPECT_EQ(SCAN_DONE, m_target->m_codes.back());
  }
}

// A run that asks for the window shows it; closing it without a page is a
// cancelled run.
TEST_F(ScanDialogTest, SheetRunThatAsksShowsTheWindow) {
  SetScanTypeOption(17, 3, 0, 0);
  bool shown = false;
  ScriptToolkitDialog([&](wxDialog& d) {
    shown = dynamic_cast<CScanSheetWnd*>(&d) != nullptr;
    if (shown) dynamic_cast<CScanSheetWnd&>(d).End(IDCANCEL);
    return wxID_CANCEL;
  });
  EXPECT_EQ(0, ReadScannerAPI(platform::ui::GetHwnd(m_target), nullptr, -300, 15));
  EXPECT_TRUE(shown);
  EXPECT_EQ((std::vector<WPARAM>{SCAN_CANCELLED}), m_target->m_codes);
}

}  // namespace

namespace {

// The area layout of the classic window (scan type 2): the size chosen is
// the preview's rectangle and the area scanned, and is stored on closing.
TEST_F(ScanDialogTest, AreaLayoutSizesGiveTheAreaScanned) {
  SetScanTypeOption(2, 3, 0, 0);
  WritePrivateProfileString("SCAN SIZE", "AREA_CODE", "B5", m_ini.c_str());
  WritePrivateProfileString("SCAN SIZE", "AREA_L", "0", m_ini.c_str());
  WritePrivateProfileString("SCAN SIZE", "AREA_T", "0", m_ini.c_str());
  WritePrivateProfileString("SCAN SIZE", "AREA_R", "182", m_ini.c_str());
  WritePrivateProfileString("SCAN SIZE", "AREA_B", "257", m_ini.c_str());
  struct Step {
    int entry;          // -1: none chosen
    int width, height;  // typed (custom size), 0 none
    const char* code;
    MmRect area;
  };
  const Step steps[] = {
      {-1, 0, 0, "B5", {0, 0, 182, 257}},
      {1, 0, 0, "A5", {0, 0, 148, 210}},
      {3, 0, 0, "原稿台", {0, 0, 0, 0}},
      {4, 80, 60, "ｶｽﾀﾑ", {0, 0, 80, 60}},
  };
  bool adfHidden = false;
  MmRect dragged;
  std::string afterDrag;
  int result = Scan(1, [&](CScanDialog& dialog) {
    CDlgScanCondition* panel = dialog.Panel();
    ASSERT_TRUE(panel->AreaMode());
    auto* area = dynamic_cast<CDlgScanArea*>(panel);
    ASSERT_NE(nullptr, area);
    adfHidden = !panel->FindWindow(IDC_COND_ADF)->IsShown();
    for (const Step& s : steps) {
      SCOPED_TRACE(s.code);
      if (s.entry >= 0) area->OnAreaSizeChanged(s.entry);
      if (s.width) area->SetAreaWidth(s.width);
      if (s.height) area->SetAreaHeight(s.height);
      EXPECT_EQ(s.code, panel->AreaCode());
      // Sizes are cut to the device's glass.
      const int* glass = Library().scan.m_area;
      const MmRect t = dialog.Tracker().GetRectMm();
      EXPECT_EQ(std::min(s.area.right - s.area.left, (glass[2] - glass[0]) / 10), t.right - t.left);
      EXPECT_EQ(std::min(s.area.bottom - s.area.top, (glass[3] - glass[1]) / 10), t.bottom - t.top);
    }
    // A size drawn on the preview is a custom size of its own.
    area->OnAreaSizeChanged(CScanAreaSize::kPlaten);
    dialog.Show();
    quillary::testing::ShowAndActivate(&dialog);
    quillary::testing::DragMouse(dialog.Preview(), wxPoint(20, 20), wxPoint(80, 100));
    dragged = dialog.Tracker().GetRectMm();
    afterDrag = panel->AreaCode();
    panel->SetScanTypeIndex(1);
    panel->SelectDpiText("300");
    dialog.OnScan();  // one page wanted: the window closes after it
  });
  EXPECT_TRUE(adfHidden);
  EXPECT_EQ(1, result);
  EXPECT_EQ("ｶｽﾀﾑ", afterDrag);
  ASSERT_EQ(1u, m_target->m_pages.size());
  EXPECT_NEAR(Pixels(dragged.right - dragged.left, 300), m_target->m_pages[0].width, 2);
  EXPECT_EQ("ｶｽﾀﾑ", IniValue("SCAN SIZE", "AREA_CODE"));
  EXPECT_EQ(std::to_string(dragged.right), IniValue("SCAN SIZE", "AREA_R"));
}

}  // namespace

namespace {

// The area layout's own density list (user setting and automatic), its
// resolution default, its keys and the feeder it asks for when scanning.
TEST_F(ScanDialogTest, AreaLayoutDensityResolutionKeysAndFeeder) {
  struct Case {
    int colourSelector;
    const char* storedDensity;  // [CTL PANEL] "NOUDO COMBOX STRING", null none
    const char* storedDpi;      // "SCAN DPI", null none
    int typeIndex;              // chosen before the scan
    bool typesShown;
    int density;  // selection in the full numbering
    bool sliderOn;
    const char* dpi;
    const char* storedIndex;  // "NOUDO COMBOX INDEX" after the scan
  };
  const Case cases[] = {
      {0, "ﾕｰｻﾞ", nullptr, 0, false, 5, true, "300", "5"},
      {3, "新聞", nullptr, 0, true, 6, false, "300", "6"},
      {3, nullptr, "60", 1, true, 6, false, "600", "6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dpi) + " " + std::to_string(c.colourSelector));
    SetScanTypeOption(2, c.colourSelector, 0, 0);
    WritePrivateProfileString("CTL PANEL", nullptr, nullptr, m_ini.c_str());
    if (c.storedDensity)
      WritePrivateProfileString("CTL PANEL", "NOUDO COMBOX STRING", c.storedDensity, m_ini.c_str());
    if (c.storedDpi) WritePrivateProfileString("CTL PANEL", "SCAN DPI", c.storedDpi, m_ini.c_str());
    m_target->m_pages.clear();
    bool typesShown = false, sliderOn = false, stayed = false, backToTabs = false;
    int density = -1, greyValue = 0, tabAfterAltD = -1;
    std::vector<std::string> entries;
    std::string dpi;
    int result = Scan(1, [&](CScanDialog& dialog) {
      CDlgScanCondition* panel = dialog.Panel();
      auto* presets = dynamic_cast<wxChoice*>(panel->FindWindow(IDC_COND_DENSITY));
      for (unsigned i = 0; i < presets->GetCount(); ++i)
        entries.push_back(platform::ui::FromWx(presets->GetString(i)));
      typesShown = panel->FindWindow(IDC_COND_SCANTYPE)->IsShown();
      density = panel->DensitySelection();
      sliderOn = panel->FindWindow(IDC_COND_SLIDER)->IsEnabled();
      dpi = panel->DpiText();
      dialog.Show();
      quillary::testing::ShowAndActivate(&dialog);
      // Escape leaves the area layout open; Alt+D shows the saved settings.
      quillary::testing::PressKey(panel->FindWindow(IDC_PRESCAN), WXK_ESCAPE);
      stayed = dialog.GetReturnCode() == 0;
      quillary::testing::PressKey(panel->FindWindow(IDC_PRESCAN), WXK_TAB, wxMOD_SHIFT);
      backToTabs = wxWindow::FindFocus() == dialog.FindWindow(IDC_SCAN_TABS);
      quillary::testing::PressKey(panel->FindWindow(IDC_PRESCAN), 'd', wxMOD_ALT);
      tabAfterAltD = dynamic_cast<wxNotebook*>(dialog.FindWindow(IDC_SCAN_TABS))->GetSelection();
      dialog.SelectTab(0);
      panel->SetScanTypeIndex(c.typeIndex);
      greyValue = panel->DensityValue();
      panel->OnButton(IDC_SCAN);  // one page wanted: the window closes after it
    });
    EXPECT_EQ(1, result);
    EXPECT_EQ((std::vector<std::string>{"ﾕｰｻﾞ設定", "自動"}), entries);
    EXPECT_EQ(c.typesShown, typesShown);
    EXPECT_EQ(c.density, density);
    EXPECT_EQ(c.sliderOn, sliderOn);
    EXPECT_EQ(c.dpi, dpi);
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(backToTabs);
    EXPECT_EQ(1, tabAfterAltD);
    if (c.typeIndex == 1) {
      EXPECT_EQ(Library().scan.m_info.presets[7][0], greyValue);
    }
    EXPECT_EQ(1, Library().scan.m_feederMode);
    EXPECT_EQ(1u, m_target->m_pages.size());
    EXPECT_EQ(c.storedIndex, IniValue("CTL PANEL", "NOUDO COMBOX INDEX"));
  }
}

}  // namespace

namespace {

// Escape on the standard layout cancels the scan window; Enter does nothing.
TEST_F(ScanDialogTest, StandardLayoutKeys) {
  bool openAfterEnter = false;
  int result = Scan(1, [&](CScanDialog& dialog) {
    dialog.Show();
    quillary::testing::ShowAndActivate(&dialog);
    wxWindow* prescan = dialog.Panel()->FindWindow(IDC_PRESCAN);
    quillary::testing::PressKey(prescan, WXK_RETURN);
    openAfterEnter = dialog.GetReturnCode() == 0;
    quillary::testing::PressKey(prescan, WXK_ESCAPE);
  });
  EXPECT_TRUE(openAfterEnter);
  EXPECT_EQ(0, result);
  EXPECT_TRUE(m_target->m_pages.empty());
  EXPECT_EQ((std::vector<WPARAM>{SCAN_CANCELLED}), m_target->m_codes);
}

}  // namespace
