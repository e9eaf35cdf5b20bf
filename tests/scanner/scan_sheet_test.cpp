// The scan sheet's window on SANE's test device: the scan panel starts from
// the page set's section, its controls give the settings stored on OK, its
// checks refuse interval values out of range, and the sheet opened through
// ReadScannerAPI delivers the pages of the areas drawn on its preview.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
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
#include "scanner/area_list.h"
#include "scanner/dlg_noudo.h"
#include "scanner/regist_page.h"
#include "scanner/scan_panel_page.h"
#include "scanner/scan_preview_wnd.h"
#include "scanner/scan_sheet_wnd.h"
#include "scanner/scan_state.h"
#include "scanner/scriptwain.h"
#include "scanner/toolbar_host.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::ui::FromWx;
using platform::ui::ScriptToolkitDialog;
using platform::ui::ToWx;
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

    // What a user does to a control, with the events it sends.
    void Pick(wxChoice* c, const char* text) {
  const int at = c->FindString(ToWx(text), true);
  ASSERT_GE(at, 0) << text;
  c->SetSelection(at);
  wxCommandEvent e(wxEVT_CHOICE, c->GetId());
  e.SetEventObject(c);
  e.SetInt(at);
  c->ProcessWindowEvent(e);
}
void Press(wxWindow* page, int id) {
  wxCommandEvent e(wxEVT_BUTTON, id);
  e.SetEventObject(page->FindWindow(id));
  page->FindWindow(id)->ProcessWindowEvent(e);
}
void Slide(wxSlider* s, int value) {
  s->SetValue(value);
  wxCommandEvent e(wxEVT_SLIDER, s->GetId());
  e.SetEventObject(s);
  e.SetInt(value);
  s->ProcessWindowEvent(e);
}
std::string Selected(const wxChoice* c) {
  const int i = c->GetSelection();
  return i < 0 ? "" : FromWx(c->GetString(static_cast<unsigned>(i)));
}
std::vector<std::string> Entries(const wxChoice* c) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < c->GetCount(); ++i) out.push_back(FromWx(c->GetString(i)));
  return out;
}

class ScanSheetTest : public quillary::testing::CGuiTest {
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
    WritePrivateProfileString("SCANNER SET", "SCANNER TYPE", "1", m_ini.c_str());
    SetTwainDefSource("test:0");
    SetScanTypeOption(17, 3, 0, 0x302f);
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
  void Store(const char* section, const std::map<std::string, std::string>& keys) {
    WritePrivateProfileString(section, nullptr, nullptr, m_ini.c_str());
    for (const auto& [k, v] : keys)
      WritePrivateProfileString(section, k.c_str(), v.c_str(), m_ini.c_str());
  }
  // One run of the sheet through ReadScannerAPI; `action` works the window
  // and ends it (or the run's own end does).
  // Boxes the window puts up are scripted by `boxes`, after the window.
  int Run(int mode, int colorMask, std::function<void(CScanSheetWnd&)> action,
          const std::vector<int>& boxes = {}) {
    ScriptToolkitDialog([action](wxDialog& d) {
      auto* sheet = dynamic_cast<CScanSheetWnd*>(&d);
      EXPECT_NE(nullptr, sheet);
      if (sheet) action(*sheet);
      return d.GetReturnCode() ? d.GetReturnCode() : wxID_CANCEL;
    });
    for (int answer : boxes) platform::ui::ScriptMessageBox(answer);
    return ReadScannerAPI(platform::ui::GetHwnd(m_target), nullptr, mode, colorMask);
  }

  CTempFolder m_folder{"scansheet"};
  std::string m_ini;
  CTarget* m_target = nullptr;
};

int Pixels(int tenths, int dpi) { return static_cast<int>(std::lround(tenths * dpi / 254.0)); }

TEST_F(ScanSheetTest, PanelStartsFromTheStoredSettings) {
  struct Case {
    const char* name;
    int scanType, resolutionMask, colorMask, intervalMax;
    std::map<std::string, std::string> section;  // TabScanPanel or TabPTFPanel
    std::vector<std::string> methods, types, dpis, densities;
    std::string method, type, dpi, density;
  };
  const std::vector<std::string> full = {
      "新聞", "濃い原稿", "雑誌・書籍", "薄い原稿", "レーザープリンタ", "ユーザ設定", "自動"};
  const std::vector<std::string> all = {"75", "100", "150", "200", "300", "400", "600"};
  const Case cases[] = {
      {"nothing stored",
       17,
       0x302f,
       15,
       50,
       {},
       {"通常スキャン", "間欠スキャン", "ADFスキャン"},
       {"モノクロ", "グレースケール", "カラー"},
       all,
       full,
       "通常スキャン",
       "モノクロ",
       "400",
       "自動"},
      {"stored values",
       17,
       0x302f,
       15,
       50,
       {{"ScanMode", "間欠スキャン"}, {"ScanType", "2"}, {"DPI", "150"}, {"BlackNoudoIndex", "2"}},
       {"通常スキャン", "間欠スキャン", "ADFスキャン"},
       {"モノクロ", "グレースケール", "カラー"},
       all,
       full,
       "間欠スキャン",
       "カラー",
       "150",
       ""},
      // Colour stored but only grey offered: black and white.
      {"colour not offered",
       17,
       0x302f,
       3,
       50,
       {{"ScanType", "2"}, {"BlackNoudoIndex", "1"}},
       {"通常スキャン", "間欠スキャン", "ADFスキャン"},
       {"モノクロ", "グレースケール"},
       all,
       full,
       "通常スキャン",
       "モノクロ",
       "400",
       "濃い原稿"},
      // One interval page at most: no interval scan, and a stored one selects nothing.
      {"no interval",
       17,
       0x24,
       15,
       1,
       {{"ScanMode", "間欠スキャン"}, {"DPI", "1200"}},
       {"通常スキャン", "ADFスキャン"},
       {"モノクロ", "グレースケール", "カラー"},
       {"300", "600"},
       full,
       "",
       "モノクロ",
       "300",
       "自動"},
      {"600 alone",
       17,
       0x20,
       15,
       50,
       {},
       {"通常スキャン", "間欠スキャン", "ADFスキャン"},
       {"モノクロ", "グレースケール", "カラー"},
       {"600"},
       full,
       "通常スキャン",
       "モノクロ",
       "600",
       "自動"},
      // The other page sets: one method, two densities in their own numbering.
      {"page set 2",
       18,
       0x302f,
       15,
       50,
       {{"BlackNoudoIndex", "5"}, {"DPI", "200"}},
       {"通常スキャン"},
       {"モノクロ", "グレースケール", "カラー"},
       all,
       {"ユーザ設定", "自動"},
       "通常スキャン",
       "モノクロ",
       "200",
       "ユーザ設定"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* section = (c.scanType & 0x0f) == 2 ? "TabPTFPanel" : "TabScanPanel";
    Store(section, c.section);
    SetScanTypeOption(c.scanType, 3, 0, c.resolutionMask);
    Library().app.intervalMax = c.intervalMax;
    int result = Run(-300, c.colorMask, [&](CScanSheetWnd& sheet) {
      CScanPanelPage* p = sheet.Panel();
      EXPECT_EQ(c.methods, Entries(p->Method()));
      EXPECT_EQ(c.types, Entries(p->Type()));
      EXPECT_EQ(c.dpis, Entries(p->Dpi()));
      EXPECT_EQ(c.densities, Entries(p->Density()));
      EXPECT_EQ(c.method, Selected(p->Method()));
      EXPECT_EQ(c.type, Selected(p->Type()));
      EXPECT_EQ(c.dpi, Selected(p->Dpi()));
      // Grey and colour keep their own density; the combo is then closed.
      if (!c.density.empty()) EXPECT_EQ(c.density, Selected(p->Density()));
      EXPECT_EQ(c.type == "モノクロ", p->Density()->IsEnabled());
      Press(p, IDC_PANEL_CANCEL);
    });
    EXPECT_EQ(0, result);
    EXPECT_EQ(SCAN_CANCELLED, m_target->m_codes.back());
  }
  Library().app.intervalMax = 50;
}

TEST_F(ScanSheetTest, PanelControlsGiveTheStoredSettings) {
  struct Case {
    const char* method;
    const char* type;
    const char* dpi;
    const char* density;
    int slider;  // -999: left alone
    const char *count, *delay, *interval;
    std::map<std::string, std::string> stored;  // keys of TabScanPanel, "" = absent
  };
  const Case cases[] = {
      {"通常スキャン",
       "モノクロ",
       "300",
       "新聞",
       -999,
       "7",
       "3",
       "4",
       {{"ScanMode", "通常スキャン"},
        {"ScanType", "0"},
        {"DPI", "300"},
        {"BlackNoudoIndex", "0"},
        {"ScanNum", "7"},
        {"StartTime", "3"},
        {"IntervalTime", "4"}}},
      // Out-of-range interval values are not stored.
      {"間欠スキャン",
       "グレースケール",
       "75",
       nullptr,
       -999,
       "51",
       "31",
       "x",
       {{"ScanMode", "間欠スキャン"},
        {"ScanType", "1"},
        {"DPI", "75"},
        {"ScanNum", ""},
        {"StartTime", ""},
        {"IntervalTime", ""}}},
      {"ADFスキャン",
       "カラー",
       "600",
       nullptr,
       -999,
       "1",
       "0",
       "30",
       {{"ScanMode", "ADFスキャン"},
        {"ScanType", "2"},
        {"DPI", "600"},
        {"ScanNum", "1"},
        {"StartTime", "0"},
        {"IntervalTime", "30"}}},
      // The user setting's slider is its density.
      {"通常スキャン",
       "モノクロ",
       "400",
       "ユーザ設定",
       -40,
       "50",
       "5",
       "5",
       {{"BlackNoudoIndex", "5"}, {"DPI", "400"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + c.type + c.dpi);
    Store("TabScanPanel", {});
    int userDensity = 0;
    int result = Run(-300, 15, [&](CScanSheetWnd& sheet) {
      CScanPanelPage* p = sheet.Panel();
      Pick(p->Method(), c.method);
      Pick(p->Type(), c.type);
      Pick(p->Dpi(), c.dpi);
      if (c.density) Pick(p->Density(), c.density);
      if (c.slider != -999) Slide(p->Slider(), c.slider);
      EXPECT_EQ(std::string(c.method) == "間欠スキャン", p->CountEdit()->IsEnabled());
      p->CountEdit()->ChangeValue(c.count);
      p->DelayEdit()->ChangeValue(c.delay);
      p->IntervalEdit()->ChangeValue(c.interval);
      userDensity = p->PresetValue("ユーザ設定", 1);
      Press(p, IDC_PANEL_END);
    });
    EXPECT_EQ(1, result);
    EXPECT_EQ((std::vector<WPARAM>{SCAN_DONE}), m_target->m_codes);
    m_target->m_codes.clear();
    for (const auto& [key, value] : c.stored)
      EXPECT_EQ(value, IniValue("TabScanPanel", key.c_str())) << key;
    if (c.slider != -999) EXPECT_EQ(c.slider, userDensity);
    EXPECT_EQ("0", IniValue("TabScanPanel", "ScanRectNum"));
    EXPECT_FALSE(IniValue("Window Pos", "START POSX").empty());
  }
}

TEST_F(ScanSheetTest, IntervalValuesOutOfRangeAreRefused) {
  struct Case {
    const char *count, *delay, *interval, *message;
  };
  const Case cases[] = {
      {"0", "5", "5", "スキャン回数は 1 から 50 までの範囲で入力してください"},
      {"51", "5", "5", "スキャン回数は 1 から 50 までの範囲で入力してください"},
      {"2", "31", "5", "スキャナ起動遅延秒数は 0 から 30 までの範囲で入力してください"},
      {"2", "5", "-1", "間隔秒数は 0 から 30 までの範囲で入力してください"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    platform::ui::ClearModalRecords();
    int result = Run(2, 15,
                     [&](CScanSheetWnd& sheet) {
                       CScanPanelPage* p = sheet.Panel();
                       Pick(p->Method(), "間欠スキャン");
                       p->CountEdit()->ChangeValue(c.count);
                       p->DelayEdit()->ChangeValue(c.delay);
                       p->IntervalEdit()->ChangeValue(c.interval);
                       Press(p, IDC_PANEL_SCAN);
                       EXPECT_EQ(0, sheet.GetReturnCode());  // still open
                       Press(p, IDC_PANEL_CANCEL);
                     },
                     {IDOK});
    EXPECT_EQ(0, result);
    std::vector<platform::ui::ModalRecord> boxes;
    for (const auto& r : platform::ui::ModalRecords())
      if (r.kind == platform::ui::ModalKind::MessageBox) boxes.push_back(r);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(c.message, boxes[0].text);
    EXPECT_EQ("スキャン", boxes[0].caption);
    EXPECT_TRUE(m_target->m_pages.empty());
  }
}

// The areas drawn on the preview are the pages delivered, in their order;
// a one-page run closes after its page.
TEST_F(ScanSheetTest, SheetOpenedThroughTheLibraryDeliversPages) {
  struct Case {
    int mode;
    const char* type;
    const char* dpi;
    std::vector<std::vector<int>> areas;  // left, top, width, height (0.1 mm)
    int bits;
    size_t pages;
    int result;
  };
  const Case cases[] = {
      {-300, "グレースケール", "100", {{100, 200, 500, 300}}, 8, 1, 1},
      {3, "カラー", "100", {{0, 0, 400, 300}, {500, 600, 300, 200}}, 24, 2, 0},
      // One page wanted of two areas: only the first.
      {-300, "モノクロ", "300", {{0, 0, 400, 300}, {500, 600, 300, 200}}, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + c.type);
    Store("TabScanPanel", {});
    m_target->m_pages.clear();
    m_target->m_codes.clear();
    int result = Run(c.mode, 15, [&](CScanSheetWnd& sheet) {
      CScanPanelPage* p = sheet.Panel();
      for (const auto& a : c.areas) {
        p->Areas()->AddArea(a[0], a[1], a[2], a[3], "");
        sheet.Preview()->AddArea(a[0], a[1], a[2], a[3], false);
      }
      EXPECT_EQ(static_cast<int>(c.areas.size()), p->Areas()->GetAreaCount());
      Pick(p->Type(), c.type);
      Pick(p->Dpi(), c.dpi);
      if (std::string(c.type) == "モノクロ") Pick(p->Density(), "新聞");
      Press(p, IDC_PANEL_SCAN);
      if (!sheet.GetReturnCode()) Press(p, IDC_PANEL_CANCEL);
    });
    EXPECT_EQ(c.result, result);
    ASSERT_EQ(c.pages, m_target->m_pages.size());
    const int dpi = std::atoi(c.dpi);
    for (size_t i = 0; i < c.pages; ++i) {
      EXPECT_NEAR(Pixels(c.areas[i][2], dpi), m_target->m_pages[i].width, 3) << i;
      EXPECT_NEAR(Pixels(c.areas[i][3], dpi), m_target->m_pages[i].height, 3) << i;
      EXPECT_EQ(c.bits, m_target->m_pages[i].bits);
    }
    EXPECT_EQ(c.result == 1 ? SCAN_DONE : SCAN_CANCELLED, m_target->m_codes.back());
    // A finished run keeps its areas for the next.
    if (c.result == 1)
      EXPECT_EQ(std::to_string(c.areas.size()), IniValue("TabScanPanel", "ScanRectNum"));
  }
}

TEST_F(ScanSheetTest, PrescanPaintsTheDeviceAndTheMouseDrawsAnArea) {
  bool painted = false;
  int rows = 0;
  Run(-300, 15, [&](CScanSheetWnd& sheet) {
    sheet.Show();
    quillary::testing::ShowAndActivate(&sheet);
    Press(sheet.Panel(), IDC_PANEL_PRESCAN);
    quillary::testing::RunFor(50);
    ASSERT_TRUE(sheet.Preview()->HasPicture());
    wxImage shown = sheet.Preview()->Rendered();
    int dark = 0, light = 0;
    for (int y = 0; y < shown.GetHeight(); y += 3)
      for (int x = 0; x < shown.GetWidth(); x += 3) {
        if (shown.GetRed(x, y) < 64) ++dark;
        if (shown.GetRed(x, y) > 192) ++light;
      }
    painted = dark > 20 && light > 20;
    quillary::testing::DragMouse(sheet.Preview(), wxPoint(30, 40), wxPoint(150, 200));
    quillary::testing::RunFor(100);
    rows = sheet.Panel()->Areas()->GetAreaCount();
    quillary::testing::SaveScreenshot(&sheet, "scan_sheet_area");
    Press(sheet.Panel(), IDC_PANEL_CANCEL);
  });
  EXPECT_TRUE(painted);
  EXPECT_EQ(1, rows);
}

}  // namespace

namespace {

TwainSourceInfo ProbedPresets() {
  TwainSourceInfo info;
  platform::scan::TestTwain(nullptr, "test:0", &info, 2);
  platform::scan::ReadIniForTestStatNoudo(info.settingsName, &info);
  return info;
}

std::string Cell(wxWindow* page, int id) {
  return FromWx(dynamic_cast<wxTextCtrl*>(page->FindWindow(id))->GetValue());
}

// Typed cells are corrected in place and applied to the presets the scan
// panel and the next run use; defaults and undo restore as they should.
TEST_F(ScanSheetTest, DensityPageCellsGiveTheStoredPresets) {
  // The defaults are the source's own; the current pairs differ from them.
  TwainSourceInfo start = ProbedPresets();
  for (int i = 0; i < 10; ++i) {
    start.presets[i][0] = start.defaultPresets[i][0] + 10 + i;
    start.presets[i][1] = start.defaultPresets[i][1] + 20 + i;
  }
  platform::scan::WriteIniForTestStatNoudo(start.settingsName, &start);
  struct Case {
    int cell;
    const char *typed, *shown;
    int preset, which;  // where the value lands
  };
  const Case cases[] = {
      {2210, "1a2", "12", 0, 0},    {2211, "", "0", 1, 0},    {2212, "200", "128", 2, 0},
      {2214, "-300", "-128", 4, 0}, {2215, "-7", "-7", 7, 0}, {2226, "33", "33", 8, 1},
  };
  Store("TabScanPanel", {});
  std::string afterDefaults, afterUndo, userAfterUndo;
  int panelValue = 0;
  int result = Run(-300, 15,
                   [&](CScanSheetWnd& sheet) {
                     CDlgNoudo* page = sheet.DensityPage();
                     ASSERT_NE(nullptr, page);
                     EXPECT_FALSE(page->FindWindow(IDC_SHEET_NOUDO_UNDO)->IsEnabled());
                     // The document kinds show no contrast on this page.
                     EXPECT_FALSE(page->FindWindow(2220)->IsShown());
                     EXPECT_TRUE(page->FindWindow(2225)->IsShown());
                     Press(page, IDC_SHEET_NOUDO_DEFAULTS);
                     afterDefaults = Cell(page, 2210);
                     Press(page, IDC_SHEET_NOUDO_UNDO);
                     afterUndo = Cell(page, 2210);
                     sheet.Tabs()->SetSelection(1);
                     for (const Case& c : cases) {
                       dynamic_cast<wxTextCtrl*>(page->FindWindow(c.cell))->SetValue(c.typed);
                       EXPECT_EQ(c.shown, Cell(page, c.cell)) << c.cell;
                     }
                     EXPECT_TRUE(page->FindWindow(IDC_SHEET_NOUDO_UNDO)->IsEnabled());
                     Press(page, IDC_SHEET_NOUDO_SET);
                     EXPECT_EQ(0, sheet.Tabs()->GetSelection());
                     panelValue = sheet.Panel()->PresetValue("新聞", 1);
                     Press(sheet.Panel(), IDC_PANEL_END);
                   },
                   {IDOK, IDOK});
  EXPECT_EQ(1, result);
  EXPECT_EQ(std::to_string(start.defaultPresets[0][0]), afterDefaults);
  EXPECT_EQ(std::to_string(start.presets[0][0]), afterUndo);
  EXPECT_EQ(12, panelValue);
  TwainSourceInfo stored = ProbedPresets();
  for (const Case& c : cases)
    EXPECT_EQ(std::atoi(c.shown), stored.presets[c.preset][c.which]) << c.cell;
  // Undo leaves the black-and-white user setting at the default.
  EXPECT_EQ(start.defaultPresets[5][0], stored.presets[5][0]);
  EXPECT_EQ(start.presets[6][0], stored.presets[6][0]);
  size_t warnings = 0;
  for (const auto& r : platform::ui::ModalRecords())
    if (r.kind == platform::ui::ModalKind::MessageBox) {
      ++warnings;
      EXPECT_EQ("-128から128までの範囲で入力してください", r.text);
    }
  EXPECT_EQ(2u, warnings);
}

}  // namespace

namespace {

void SelectRow(wxListCtrl* list, long row) {
  list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  quillary::testing::RunFor(20);
}

// The panel's settings stored under a name, listed, recalled into the panel
// and deleted; the file keeps what the list shows.
TEST_F(ScanSheetTest, SavedSettingsPageStoresRecallsAndDeletes) {
  Store("TabScanPanel", {});
  std::vector<std::string> shown, rowA, rowB;
  std::string cutName, recalledType, recalledDpi;
  int recalledAreas = -1, rowsAfterDelete = -1, tabAfterRecall = -1;
  bool storeEnabledForSpaces = true;
  int result = Run(-300, 15,
                   [&](CScanSheetWnd& sheet) {
                     CScanPanelPage* p = sheet.Panel();
                     CRegistPage* saved = sheet.SavedPage();
                     ASSERT_NE(nullptr, saved);
                     p->Areas()->AddArea(100, 200, 500, 300, "");
                     sheet.Preview()->AddArea(100, 200, 500, 300, false);
                     Pick(p->Type(), "グレースケール");
                     Pick(p->Dpi(), "150");
                     sheet.Tabs()->SetSelection(2);
                     shown = saved->Shown();
                     saved->NameEdit()->SetValue(ToWx("　 "));
                     storeEnabledForSpaces = saved->FindWindow(IDC_REGIST_STORE)->IsEnabled();
                     std::string longName;
                     for (int i = 0; i < 23; ++i) longName += "あ";
                     saved->NameEdit()->SetValue(ToWx(longName));
                     cutName = FromWx(saved->NameEdit()->GetValue());
                     saved->NameEdit()->SetValue("A");
                     saved->SaveAreas()->SetValue(true);
                     Press(saved, IDC_REGIST_STORE);
                     // A second entry without areas, in black and white at 300 dpi.
                     sheet.Tabs()->SetSelection(0);
                     Pick(p->Type(), "モノクロ");
                     Pick(p->Dpi(), "300");
                     Pick(p->Density(), "新聞");
                     sheet.Tabs()->SetSelection(2);
                     saved->NameEdit()->SetValue("B");
                     saved->SaveAreas()->SetValue(false);
                     Press(saved, IDC_REGIST_STORE);
                     rowA = saved->RowTexts(0);
                     rowB = saved->RowTexts(1);
                     // Recall A: the panel takes its settings and areas again.
                     p->SetAreas({}, {});
                     SelectRow(saved->List(), 0);
                     Press(saved, IDC_REGIST_RECALL);
                     tabAfterRecall = sheet.Tabs()->GetSelection();
                     recalledType = Selected(p->Type());
                     recalledDpi = Selected(p->Dpi());
                     recalledAreas = p->Areas()->GetAreaCount();
                     sheet.Tabs()->SetSelection(2);
                     SelectRow(saved->List(), 1);
                     Press(saved, IDC_REGIST_DELETE);
                     rowsAfterDelete = saved->List()->GetItemCount();
                     Press(p, IDC_PANEL_CANCEL);
                   },
                   {IDOK});
  EXPECT_EQ(0, result);
  EXPECT_EQ((std::vector<std::string>{"通常(1枚)", "グレースケール", "150", "自動"}), shown);
  EXPECT_FALSE(storeEnabledForSpaces);
  EXPECT_EQ(44u, cutName.size());
  EXPECT_EQ((std::vector<std::string>{"A", "通常(1枚)", "グレースケール", "150", "自動",
                                      "カスタム(10.0, 20.0, 50.0, 30.0)"}),
            rowA);
  EXPECT_EQ((std::vector<std::string>{"B", "通常(1枚)", "モノクロ", "300", "新聞", "設定なし"}),
            rowB);
  EXPECT_EQ(0, tabAfterRecall);
  EXPECT_EQ("グレースケール", recalledType);
  EXPECT_EQ("150", recalledDpi);
  EXPECT_EQ(1, recalledAreas);
  EXPECT_EQ(1, rowsAfterDelete);
  const std::string regist = m_folder.Win("RegistData.ini");
  auto value = [&](const char* section, const char* key) {
    char buffer[256] = {};
    GetPrivateProfileString(section, key, "", buffer, sizeof buffer, regist.c_str());
    return std::string(buffer);
  };
  EXPECT_EQ("A", value("DataEntry1", "EntryName"));
  EXPECT_EQ("1", value("DataEntry1", "ScanType"));
  EXPECT_EQ("150", value("DataEntry1", "DPI"));
  EXPECT_EQ("1", value("DataEntry1", "ScanRectNum"));
  EXPECT_EQ("100,200,500,300,カスタム", value("DataEntry1", "ScanRect1"));
  EXPECT_EQ("", value("DataEntry2", "EntryName"));
  EXPECT_EQ("1", value("Reference", "EntryNum"));
  EXPECT_EQ("2", value("Reference", "LastEntry"));
}

}  // namespace

namespace {

// The preview tool bar: tools need a picture, a click on a tool reaches the
// sheet, zoom steps and erasing act on the preview.
TEST_F(ScanSheetTest, PreviewToolbarFollowsThePicture) {
  struct State {
    bool zoomMenu, zoomTool, erase, areaChecked, zoomChecked;
    int zoom;
    bool picture;
  };
  std::vector<State> states;
  std::string eraseTip;
  Run(-300, 15,
      [&](CScanSheetWnd& sheet) {
        CToolbarHost* bar = sheet.Toolbar();
        auto note = [&] {
          states.push_back({bar->IsEnabled(IDC_SHEET_ZOOM_MENU),
                            bar->IsEnabled(IDC_SHEET_ZOOM_TOOL), bar->IsEnabled(IDC_SHEET_ERASE),
                            bar->IsChecked(IDC_SHEET_AREA_TOOL),
                            bar->IsChecked(IDC_SHEET_ZOOM_TOOL), sheet.Preview()->Zoom(),
                            sheet.Preview()->HasPicture()});
        };
        eraseTip = bar->ToolTip(IDC_SHEET_ERASE);
        note();                             // 0: no picture
        sheet.OnTool(IDC_SHEET_ZOOM_TOOL);  // refused without a picture
        note();                             // 1
        Press(sheet.Panel(), IDC_PANEL_PRESCAN);
        note();                              // 2: picture
        sheet.OnTool(IDC_SHEET_ZOOM_1 + 2);  // 1/3
        // A click on the tool bar reaches the sheet as the tool's command.
        wxCommandEvent click(wxEVT_TOOL, IDC_SHEET_ZOOM_TOOL);
        bar->ToolBar()->ProcessWindowEvent(click);
        note();                         // 3
        sheet.OnTool(IDC_SHEET_ERASE);  // answered Yes
        note();                         // 4
        Press(sheet.Panel(), IDC_PANEL_CANCEL);
      },
      {IDYES});
  EXPECT_EQ("プレビュー消去 (Ctrl+E)", eraseTip);
  ASSERT_EQ(5u, states.size());
  auto same = [](const State& a, const State& b) {
    return a.zoomMenu == b.zoomMenu && a.zoomTool == b.zoomTool && a.erase == b.erase &&
           a.areaChecked == b.areaChecked && a.zoomChecked == b.zoomChecked && a.zoom == b.zoom &&
           a.picture == b.picture;
  };
  const State expected[] = {
      {false, false, false, true, false, 6, false}, {false, false, false, true, false, 6, false},
      {true, true, true, true, false, 6, true},     {true, true, true, false, true, 3, true},
      {false, false, false, false, true, 6, false},
  };
  for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(same(expected[i], states[i])) << i;
}

}  // namespace

namespace {

// The area tool bar adds preset areas, reorders and deletes them in the list
// and on the preview alike, and offers only what fits.
TEST_F(ScanSheetTest, AreaToolbarAddsOrdersAndDeletesAreas) {
  struct Step {
    int command;  // 0: select row `row`
    int row;
    int count;
    const char* first;  // class of row 0 ("" none)
    bool canAdd, canUp, canDelete;
  };
  const Step steps[] = {
      {0, -1, 0, "", true, false, false},
      {2052, 0, 1, "A4", true, false, true},
      {2072, 0, 2, "A4", true, true, true},  // the new area is selected
      {0, 1, 2, "A4", true, true, true},
      {IDC_AREA_UP, 0, 2, "名刺", true, false, true},
      {IDC_AREA_DELETE, 0, 1, "A4", true, false, true},
      {IDC_AREA_DELETE_ALL, 0, 0, "", true, false, false},  // answered Yes
      {IDC_AREA_AUTO, 0, 0, "", false, false, false},
      {IDC_AREA_AUTO, 0, 0, "", true, false, false},
  };
  Store("TabScanPanel", {});
  Run(20, 15,
      [&](CScanSheetWnd& sheet) {
        CScanPanelPage* p = sheet.Panel();
        CToolbarHost* bar = p->AreaBar();
        for (const Step& s : steps) {
          SCOPED_TRACE(s.command);
          if (s.command == 0 && s.row >= 0) {
            p->Areas()->SelectRow(s.row);
            p->UpdateAreaBar();
          } else if (s.command != 0) {
            p->OnAreaCommand(s.command);
          }
          ASSERT_EQ(s.count, p->Areas()->GetAreaCount());
          EXPECT_EQ(s.count, sheet.Preview()->AreaCount());
          if (s.count > 0) {
            EXPECT_EQ(s.first, p->Areas()->Model().Row(0).name);
            DocRect r;
            ASSERT_TRUE(sheet.Preview()->GetAreaRect(0, r));
            EXPECT_EQ(p->Areas()->Model().Row(0).width, r.Width());
          }
          EXPECT_EQ(s.canAdd, bar->IsEnabled(IDC_AREA_NEW));
          EXPECT_EQ(s.canUp, bar->IsEnabled(IDC_AREA_UP));
          EXPECT_EQ(s.canDelete, bar->IsEnabled(IDC_AREA_DELETE_ALL));
        }
        // Ten areas at most.
        for (int i = 0; i < 12; ++i) p->OnAreaCommand(2072);
        EXPECT_EQ(10, p->Areas()->GetAreaCount());
        EXPECT_FALSE(bar->IsEnabled(IDC_AREA_NEW));
        Press(p, IDC_PANEL_CANCEL);
      },
      {IDYES});
}

}  // namespace
