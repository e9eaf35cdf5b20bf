/*
 * Builds the scan condition panel and carries its values between the settings file, the source's
 * record in m_scan.m_info and the scan dialog. The constructor creates the controls, fills them
 * from the stored settings and binds the events last. After that a user's choice is written
 * straight into m_scan, and m_command tells the dialog about those it has to act on. The shown
 * density goes through ApplyDensityRule, which depends on the scan type, so the type has to be
 * settled before it. With m_areaLayout set the same code serves the area page, with other
 * resolutions and fewer presets and controls.
 */
#include "scanner/dlg_scan_condition.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"
#include "scanner/scan_state.h"
#include "scanner/settings_bounds.h"

namespace scanner {

using platform::ui::FromWx;
using platform::ui::ToWx;

namespace {

// The index is the preset number, so the order has to match the rows of info.presets. The stored
// choice is looked up by these texts.
const char* const kPresetTexts[] = {"新聞",       "濃い原稿", "雑誌．書籍", "薄い原稿",
                                    "ﾚｰｻﾞｰﾌﾟﾘﾝﾀ", "ﾕｰｻﾞ設定", "自動"};
// Also rows of info.presets. Grey and colour use the rows after the automatic one, reached as 6 +
// scan type index: 7 for grey, 8 for colour.
constexpr int kUserPreset = 5;
constexpr int kAutoPreset = 6;

// Only the ASCII letters a to z are folded; other bytes have to be equal. An empty prefix matches
// every string.
bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  if (prefix.size() > s.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

std::vector<std::string> Strings(const wxChoice* c) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < c->GetCount(); ++i) out.push_back(FromWx(c->GetString(i)));
  return out;
}

// Both limits are allowed values.
struct Range {
  int id, min, max;
};

}  // namespace

// The search begins at the second entry and comes to the first one last: with three entries the
// order is 1, 2, 0. An empty list gives -1 without entering the loop, so the modulo never divides
// by zero. An empty text would match at once, which is why callers reading settings test for it
// first.
int SelectByPrefix(const std::vector<std::string>& entries, const std::string& text) {
  const int n = static_cast<int>(entries.size());
  for (int k = 1; k <= n; ++k) {
    int i = k % n;
    if (StartsWithNoCase(entries[static_cast<size_t>(i)], text)) return i;
  }
  return -1;
}

namespace {

// Standard resolutions and the source's own: a value the source does not
// exclude is listed (and kept in its slot), an excluded one gives way to
// the slot's value when there is one. A value listed twice keeps its later
// place.
struct ResolutionList {
  // A reference, so Add changes the source's own record.
  TwainSourceInfo& info;
  std::vector<int> list;
  // A set bit means excluded, and slot -1 means the value has no slot. For Add(400, 0x08, 3) a
  // clear bit lists 400 and writes it to slot 3; a set bit with 360 in slot 3 lists 360; a set bit
  // with 0 there lists nothing.
  void Add(int standard, int bit, int slot) {
    if (!(info.resolutionExclusion & bit)) {
      list.push_back(standard);
      if (slot >= 0) info.resolutionData[slot] = standard;
    } else if (slot >= 0 && info.resolutionData[slot] != 0) {
      list.push_back(info.resolutionData[slot]);
    }
  }
  // 300, 400, 300 becomes 400, 300, so the result need not be ascending.
  std::vector<int> Unique() const {
    std::vector<int> unique;
    for (size_t i = 0; i < list.size(); ++i) {
      bool later = false;
      for (size_t j = i + 1; j < list.size(); ++j) later = later || list[j] == list[i];
      if (!later) unique.push_back(list[i]);
    }
    return unique;
  }
};

}  // namespace

std::vector<int> ClassicResolutions(TwainSourceInfo& info, int resolutionMask, int option,
                                    bool& enabled) {
  // Each mask is a sum of exclusion bits: 0x2e is 0x20 + 0x08 + 0x04 + 0x02, which stand for 600,
  // 400, 300 and 200 dpi. If all bits of the chosen mask are set, the function returns before any
  // Add, so the slots keep their values and the caller disables the list.
  const int all = resolutionMask == 1 ? (option != 0 ? 0x302f : 0x2c) : 0x2e;
  enabled = (info.resolutionExclusion & all) != all;
  if (!enabled) return {};
  ResolutionList r{info, {}};
  if (resolutionMask == 1 && option == 1) {
    r.Add(75, 0x1000, -1);
    r.Add(100, 0x01, 0);
    r.Add(150, 0x2000, -1);
  }
  if (resolutionMask == 1 || resolutionMask == 2) r.Add(200, 0x02, 1);
  r.Add(300, 0x04, 2);
  r.Add(400, 0x08, 3);
  r.Add(600, 0x20, 5);
  return r.Unique();
}

std::vector<int> AreaPageResolutions(TwainSourceInfo& info, int resolutionMask, bool& enabled) {
  // With resolutionMask 3 just 200 and 300 dpi count, so the mask is 0x02 + 0x04; otherwise 400
  // and 600 join it.
  const int all = resolutionMask == 3 ? 0x06 : 0x2e;
  enabled = (info.resolutionExclusion & all) != all;
  if (!enabled) return {};
  ResolutionList r{info, {}};
  r.Add(200, 0x02, 1);
  r.Add(300, 0x04, 2);
  if (resolutionMask != 3) {
    r.Add(400, 0x08, 3);
    r.Add(600, 0x20, 5);
  }
  return r.Unique();
}

CDlgScanCondition::CDlgScanCondition(wxWindow* parent, CDlgScan& scan,
                                     std::function<void(int)> command)
    : CDlgScanCondition(parent, scan, std::move(command), false) {}

// The order matters: the fill functions and Button look controls up or use their pointers, so the
// controls have to exist first. When CDlgScanArea is being built this body runs before its own, so
// none of the size rows are there yet.
CDlgScanCondition::CDlgScanCondition(wxWindow* parent, CDlgScan& scan,
                                     std::function<void(int)> command, bool areaLayout)
    : wxPanel(parent, wxID_ANY),
      m_scan(scan),
      m_command(std::move(command)),
      m_areaLayout(areaLayout) {
  TwainSourceInfo& info = m_scan.m_info;
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* cond = new wxStaticBoxSizer(wxVERTICAL, this, ToWx("ｽｷｬﾝ条件"));
  auto* grid = new wxFlexGridSizer(2, 4, 6);
  wxWindow* box = cond->GetStaticBox();
  grid->Add(new wxStaticText(box, IDC_COND_SCANTYPE_LABEL, ToWx("ｽｷｬﾝﾀｲﾌﾟ")), 0,
            wxALIGN_CENTER_VERTICAL);
  m_types = new wxChoice(box, IDC_COND_SCANTYPE);
  grid->Add(m_types, 1, wxEXPAND);
  grid->Add(new wxStaticText(box, wxID_ANY, ToWx("ＤＰＩ")), 0, wxALIGN_CENTER_VERTICAL);
  m_dpi = new wxChoice(box, IDC_COND_DPI);
  grid->Add(m_dpi, 1, wxEXPAND);
  grid->Add(new wxStaticText(box, IDC_COND_DENSITY_LABEL, ToWx("濃度")), 0,
            wxALIGN_CENTER_VERTICAL);
  m_presets = new wxChoice(box, IDC_COND_DENSITY);
  grid->Add(m_presets, 1, wxEXPAND);
  // The area page adds its size rows here (CDlgScanArea).
  m_grid = grid;
  cond->Add(grid, 0, wxALL, 4);
  m_autoArea = new wxCheckBox(box, IDC_COND_AUTO_AREA, ToWx("ｽｷｬﾝ範囲の自動設定"));
  cond->Add(m_autoArea, 0, wxALL, 4);
  cond->Add(new wxButton(box, IDC_PRESCAN, ToWx("ﾌﾟﾚｽｷｬﾝ")), 0, wxALL, 4);
  column->Add(cond, 0, wxEXPAND | wxALL, 4);

  auto* method = new wxStaticBoxSizer(wxVERTICAL, this, ToWx("ｽｷｬﾝ方式"));
  box = method->GetStaticBox();
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  m_normal = new wxRadioButton(box, IDC_COND_NORMAL, ToWx("通常ｽｷｬﾝ"), wxDefaultPosition,
                               wxDefaultSize, wxRB_GROUP);
  m_interval = new wxRadioButton(box, IDC_COND_INTERVAL, ToWx("間欠ｽｷｬﾝ"));
  m_adf = new wxCheckBox(box, IDC_COND_ADF, ToWx("ADF取込"));
  row->Add(m_normal, 0, wxRIGHT, 6);
  row->Add(m_interval, 0, wxRIGHT, 6);
  row->Add(m_adf);
  method->Add(row, 0, wxALL, 4);
  method->Add(new wxButton(box, IDC_SCAN, ToWx("ｽｷｬﾝ")), 0, wxALL, 4);
  auto* numbers = new wxFlexGridSizer(2, 4, 6);
  const std::pair<const char*, int> fields[] = {{"ｽｷｬﾅ起動遅延秒数：", IDC_COND_START_DELAY},
                                                {"間隔秒数：", IDC_COND_INTERVAL_SECONDS},
                                                {"ｽｷｬﾝ枚数：", IDC_COND_PAGES}};
  for (const auto& [label, id] : fields) {
    numbers->Add(new wxStaticText(box, wxID_ANY, ToWx(label)), 0, wxALIGN_CENTER_VERTICAL);
    auto* edit = new wxTextCtrl(box, id, "", wxDefaultPosition, wxSize(50, -1));
    numbers->Add(edit);
    // The field is checked as the focus leaves it. The window getting the focus may be null, and a
    // move to the cancel button lets a wrong number pass, so that the user can still leave. Skip
    // hands the event on to the control's own focus handling.
    edit->Bind(wxEVT_KILL_FOCUS, [this, id](wxFocusEvent& e) {
      wxWindow* next = e.GetWindow();
      CheckRange(id, next && next->GetId() == IDC_CANCEL_SCAN);
      e.Skip();
    });
  }
  method->Add(numbers, 0, wxALL, 4);
  method->Add(new wxButton(box, IDC_INTERVAL_SCAN, ToWx("間欠ｽｷｬﾝ開始")), 0, wxALL, 4);
  column->Add(method, 0, wxEXPAND | wxALL, 4);

  auto* dens = new wxStaticBoxSizer(wxVERTICAL, this, ToWx("濃度調整"));
  box = dens->GetStaticBox();
  m_slider = new wxSlider(box, IDC_COND_SLIDER, 0, -128, 128);
  m_slider->SetLineSize(1);
  m_slider->SetPageSize(8);
  m_slider->SetTickFreq(16);
  dens->Add(m_slider, 0, wxEXPAND | wxALL, 2);
  auto* labels = new wxBoxSizer(wxHORIZONTAL);
  // The three scale texts have ids so that SetDensityValue can grey them along with the slider.
  labels->Add(new wxStaticText(box, 1039, ToWx("-128（濃く）")));
  labels->AddStretchSpacer();
  labels->Add(new wxStaticText(box, 1040, "0"));
  labels->AddStretchSpacer();
  labels->Add(new wxStaticText(box, 1041, ToWx("128（薄く）")));
  dens->Add(labels, 0, wxEXPAND | wxLEFT | wxRIGHT, 2);
  m_value = new wxStaticText(box, IDC_COND_VALUE, "0");
  dens->Add(m_value, 0, wxALIGN_CENTER | wxALL, 2);
  column->Add(dens, 0, wxEXPAND | wxALL, 4);

  auto* end = new wxBoxSizer(wxHORIZONTAL);
  end->Add(new wxButton(this, IDC_CLOSE, ToWx("終了")), 0, wxRIGHT, 6);
  end->Add(new wxButton(this, IDC_CANCEL_SCAN, ToWx("ｷｬﾝｾﾙ")));
  column->Add(end, 0, wxALIGN_RIGHT | wxALL, 4);
  SetSizerAndFit(column);
  wxFont bold = GetFont().Bold();
  for (int id : {IDC_PRESCAN, IDC_SCAN, IDC_INTERVAL_SCAN}) Button(id)->SetFont(bold);

  // Start values from the settings file.
  int method0 = IniNumber("CTL PANEL", "SCAN OPTION", 0, INT_MIN, INT_MAX);
  // Any stored number but 0 means the interval method, unless m_mode is 1, which forces the normal
  // one.
  bool intervalMethod = m_scan.m_mode != 1 && method0 != 0;
  FillResolutions();
  m_adf->SetValue(IniInt("CTL PANEL", "ADF", 0) != 0);
  auto setNumber = [this](int id, int v) {
    static_cast<wxTextCtrl*>(FindWindow(id))->ChangeValue(wxString::Format("%d", v));
  };
  // Numbers outside their fields' ranges take the fields' defaults.
  setNumber(IDC_COND_PAGES,
            IniNumber("CTL PANEL", "PAGESUM", 50, 1, std::max(1, m_scan.m_intervalMax)));
  // The same limits as in CheckRange. A stored 45 is out of range and shows as 5.
  setNumber(IDC_COND_INTERVAL_SECONDS, IniNumber("CTL PANEL", "TIMESUM", 5, 0, 30));
  setNumber(IDC_COND_START_DELAY, IniNumber("CTL PANEL", "STARTTIME", 5, 0, 30));
  // The types come before the presets, because FillDensityPresets ends in ApplyDensityRule, which
  // reads the selected type.
  FillScanTypes();
  FillDensityPresets();
  m_autoArea->SetValue(IniInt("CTL PANEL", "RANGEAUTO", 0) != 0);
  if (info.capabilitiesC & 0x02)
    for (int id : {int{IDC_COND_SLIDER}, int{IDC_COND_VALUE}, 1039, 1040, 1041})
      FindWindow(id)->Enable(false);
  if (info.flagsA & 0x10000) Button(IDC_PRESCAN)->Enable(false);
  // ApplyScanMethod tests the same bit, so a later change of method does not enable the box again.
  if (info.flagsB & 0x40) {
    m_adf->SetValue(false);
    m_adf->Enable(false);
  }
  if (m_areaLayout) {
    // The area layout scans normally, without the feeder or an automatic area.
    intervalMethod = false;
    m_adf->SetValue(false);
    m_autoArea->SetValue(false);
    m_autoArea->Hide();
    method->GetStaticBox()->Hide();
    for (wxWindow* w : method->GetStaticBox()->GetChildren()) w->Hide();
    // The loop above hid the scan button with the rest of its box. It leaves the old sizer, moves
    // to the visible condition box and is shown again; left under the hidden parent it could not
    // appear.
    method->Detach(Button(IDC_SCAN));
    Button(IDC_SCAN)->Reparent(cond->GetStaticBox());
    Button(IDC_SCAN)->Show();
    cond->Add(Button(IDC_SCAN), 0, wxALL, 4);
    Layout();
    Fit();
  }
  (intervalMethod ? m_interval : m_normal)->SetValue(true);
  // Setting a radio button from code sends no event, so the enabled states are set here by hand.
  ApplyScanMethod(intervalMethod ? 1 : 0);

  // Tracking reports each step of a drag; the changed event reports its end, and only then is the
  // value passed to the dialog.
  m_slider->Bind(wxEVT_SCROLL_THUMBTRACK, [this](wxScrollEvent&) { OnSliderMoved(false); });
  m_slider->Bind(wxEVT_SCROLL_CHANGED, [this](wxScrollEvent&) { OnSliderMoved(true); });
  m_presets->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnDensityChosen(); });
  m_types->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnScanTypeChosen(); });
  m_dpi->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnDpiChosen(); });
  m_normal->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { ApplyScanMethod(0); });
  m_interval->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { ApplyScanMethod(1); });
  m_autoArea->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { m_command(IDC_COND_AUTO_AREA); });
  // Button events travel up to the parent windows, so this one handler serves the buttons in all
  // the boxes, including the scan button moved above.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { OnButton(e.GetId()); });
  // The hook sees a key before the focused control does. A key that is handled is not skipped and
  // so goes no further; a Tab that does not leave the panel is skipped and moves the focus as
  // usual.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_TAB && LeaveToTabs(e.ShiftDown())) return;
    if (!HandleKey(e.GetKeyCode(), e.AltDown())) e.Skip();
  });
}

// The resolutions the source offers, the stored one (or a common one)
// chosen.
void CDlgScanCondition::FillResolutions() {
  TwainSourceInfo& info = m_scan.m_info;
  bool enabled = true;
  m_dpis = m_areaLayout
               ? AreaPageResolutions(info, m_scan.m_resolutionMask, enabled)
               : ClassicResolutions(info, m_scan.m_resolutionMask, m_scan.m_scanType, enabled);
  for (int d : m_dpis) m_dpi->Append(wxString::Format("%d", d));
  m_dpi->Enable(enabled);
  if (!m_dpis.empty()) {
    // An empty setting is kept from SelectByPrefix, where it would match the second entry.
    std::string stored = IniString("CTL PANEL", "SCAN DPI");
    int sel = stored.empty() ? -1 : SelectByPrefix(Strings(m_dpi), stored);
    // The area layout falls back on its second entry.
    if (sel < 0 && m_areaLayout) sel = m_dpis.size() > 1 ? 1 : 0;
    // The loop does not stop at a match, so the last one wins. With 200, 300, 400 and 600 listed
    // and slots 1 to 3 holding 200, 300 and 400, the choice is 400.
    if (sel < 0)
      for (size_t i = 0; i < m_dpis.size(); ++i)
        if (m_dpis[i] == 200 || m_dpis[i] == 300 || m_dpis[i] == 400 ||
            m_dpis[i] == info.resolutionData[1] || m_dpis[i] == info.resolutionData[2] ||
            m_dpis[i] == info.resolutionData[3])
          sel = static_cast<int>(i);
    // With still no match the first entry is taken. Selecting from code sends no event, so
    // m_resolution is set here; with an empty list it keeps its value.
    m_dpi->SetSelection(sel < 0 ? 0 : sel);
    m_scan.m_resolution = Dpi();
  }
}

// The scan types: black and white, and grey and colour where the source
// makes them; the stored one chosen.
void CDlgScanCondition::FillScanTypes() {
  TwainSourceInfo& info = m_scan.m_info;
  int typeIndex = 0;
  if (m_scan.m_colourSelector != 0) {
    m_types->Append(ToWx("モノクロ"));
    m_types->Append(ToWx("グレー"));
    // A set bit means the source makes no colour. A stored index of 2 then falls back to 0, as the
    // list has two entries.
    bool colour = !(info.capabilitiesC & 0x08);
    if (colour) m_types->Append(ToWx("カラー"));
    typeIndex = IniNumber("CTL PANEL", "SCANTYPE COMBOX INDEX", 0, 0, 2);
    if (typeIndex < 0 || typeIndex > 2 || (typeIndex == 2 && !colour)) typeIndex = 0;
  } else {
    m_types->Append(ToWx("モノクロ"));
    if (m_areaLayout) {
      // Black and white only: the area layout shows no choice of type.
      m_types->Hide();
      FindWindow(IDC_COND_SCANTYPE_LABEL)->Hide();
    }
  }
  m_types->SetSelection(typeIndex);
  m_scan.m_scanTypeIndex = typeIndex;
}

// The density presets, the stored one (or the automatic density) chosen.
void CDlgScanCondition::FillDensityPresets() {
  // The area layout offers the user setting and the automatic density only.
  m_presetBase = m_areaLayout ? kUserPreset : 0;
  // List positions count from m_presetBase: in the area layout position 0 is preset 5 and position
  // 1 is preset 6.
  for (int i = m_presetBase; i <= kAutoPreset; ++i) m_presets->Append(ToWx(kPresetTexts[i]));
  std::string stored = IniString("CTL PANEL", "NOUDO COMBOX STRING");
  // With nothing stored the automatic density is taken, position 6 in the standard layout and 1 in
  // the area layout. A stored text that is not in the list gives position 0 in the standard
  // layout, but still the automatic density in the area layout.
  int preset = kAutoPreset - m_presetBase;
  if (!stored.empty()) {
    preset = SelectByPrefix(Strings(m_presets), stored);
    if (preset < 0) preset = m_areaLayout ? kAutoPreset - m_presetBase : 0;
  }
  m_presets->SetSelection(preset);
  ApplyDensityRule();
}

// Takes over Tab at the edge of the panel: backwards from the prescan button, or forwards from the
// control before it. True means the focus has moved to the parent and the key is used up.
bool CDlgScanCondition::LeaveToTabs(bool backwards) {
  wxWindow* prescan = FindWindow(IDC_PRESCAN);
  wxWindow* focus = wxWindow::FindFocus();
  if (!focus || !prescan || !GetParent()) return false;
  bool leave = backwards && focus == prescan;
  if (!backwards) {
    // The control just before the prescan button in the tab order.
    wxWindow* before = nullptr;
    // Hidden and disabled controls are passed over. In the area layout the automatic area box is
    // hidden, so the preset list is the one before the button while it is enabled.
    for (wxWindow* w : prescan->GetParent()->GetChildren()) {
      if (w == prescan) break;
      if (w->IsShown() && w->IsEnabled() && w->AcceptsFocus()) before = w;
    }
    leave = before && focus == before;
  }
  if (!leave) return false;
  // Back to the scan dialog's tab control.
  GetParent()->SetFocus();
  return true;
}

// True means the key is used up. Enter is swallowed, so it cannot press a button. Escape is
// swallowed in both layouts but cancels just in the standard one.
bool CDlgScanCondition::HandleKey(int key, bool alt) {
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) return true;
  if (key == WXK_ESCAPE) {
    if (!m_areaLayout) m_command(IDC_CANCEL_SCAN);
    return true;
  }
  // Alt+D gives tab 2 in the standard layout and tab 1 in the area layout; Alt+N does nothing in
  // the latter.
  if (!alt || !m_selectTab) return false;
  // The area layout's dialog has no density tab.
  const int tab = key == 'S'   ? 0
                  : key == 'N' ? (m_areaLayout ? -1 : 1)
                  : key == 'D' ? (m_areaLayout ? 1 : 2)
                               : -1;
  if (tab < 0) return false;
  m_selectTab(tab);
  return true;
}

wxButton* CDlgScanCondition::Button(int id) const { return static_cast<wxButton*>(FindWindow(id)); }

// The id has to be that of a text field. Empty text or text without a leading number gives 0.
int CDlgScanCondition::Number(int id) const {
  return std::atoi(FromWx(static_cast<wxTextCtrl*>(FindWindow(id))->GetValue()).c_str());
}

int CDlgScanCondition::ScanTypeIndex() const { return m_types->GetSelection(); }
int CDlgScanCondition::ScanTypeCount() const { return static_cast<int>(m_types->GetCount()); }
// Gives the preset number, not the list position: position 1 in the area layout is 6. No selection
// stays negative.
int CDlgScanCondition::DensitySelection() const {
  const int at = m_presets->GetSelection();
  return at < 0 ? at : at + m_presetBase;
}
std::string CDlgScanCondition::DensityText() const {
  return FromWx(m_presets->GetStringSelection());
}
std::string CDlgScanCondition::DpiText() const { return FromWx(m_dpi->GetStringSelection()); }
int CDlgScanCondition::Dpi() const { return std::atoi(DpiText().c_str()); }
int CDlgScanCondition::ScanMethod() const { return m_interval->GetValue() ? 1 : 0; }
int CDlgScanCondition::Adf() const { return m_adf->GetValue() ? 1 : 0; }
int CDlgScanCondition::PageCount() const { return Number(IDC_COND_PAGES); }
int CDlgScanCondition::IntervalSeconds() const { return Number(IDC_COND_INTERVAL_SECONDS); }
int CDlgScanCondition::StartDelay() const { return Number(IDC_COND_START_DELAY); }
int CDlgScanCondition::AutoArea() const { return m_autoArea->GetValue() ? 1 : 0; }
std::vector<std::string> CDlgScanCondition::DpiTexts() const { return Strings(m_dpi); }

// If no entry matches, the selection stays, and m_resolution is still read again from it.
void CDlgScanCondition::SelectDpiText(const std::string& text) {
  int sel = SelectByPrefix(Strings(m_dpi), text);
  if (sel >= 0) m_dpi->SetSelection(sel);
  OnDpiChosen();
}

// An index the list lacks is ignored, such as 2 when colour is not offered. Unlike a choice by the
// user, this sends no command.
void CDlgScanCondition::SetScanTypeIndex(int index) {
  if (index < 0 || index >= ScanTypeCount()) return;
  m_types->SetSelection(index);
  m_scan.m_scanTypeIndex = index;
  ApplyDensityRule();
}

// Takes a preset number. In the area layout 3 becomes -2 and is ignored.
void CDlgScanCondition::SetDensitySelection(int index) {
  index -= m_presetBase;
  if (index < 0 || index >= static_cast<int>(m_presets->GetCount())) return;
  m_presets->SetSelection(index);
  ApplyDensityRule();
}

// Sets the text, the slider, m_density and the dialog's density together, so that the four agree.
void CDlgScanCondition::SetDensityValue(int value, bool enable) {
  m_value->SetLabel(wxString::Format("%d", value));
  m_slider->SetValue(value);
  m_density = value;
  m_scan.m_density = value;
  for (int id : {int{IDC_COND_SLIDER}, int{IDC_COND_VALUE}, 1039, 1040, 1041})
    FindWindow(id)->Enable(enable);
}

// Picks the row of info.presets to show and decides whether the slider may move. Call it after
// each change of type or preset.
void CDlgScanCondition::ApplyDensityRule() {
  TwainSourceInfo& info = m_scan.m_info;
  const int index = ScanTypeIndex();
  const bool greyOrColour = index == 1 || index == 2;
  FindWindow(IDC_COND_DENSITY_LABEL)->Enable(!greyOrColour);
  m_presets->Enable(!greyOrColour);
  if (greyOrColour) {
    // In the standard layout with selector 3 the slider works for grey and colour, unless one of
    // these flags or a zero brightness[2] fixes the density. Fixed shows row 6 with the slider
    // off; otherwise grey shows row 7 and colour row 8. In all other cases the type's row is shown
    // with the slider off.
    if (m_scan.m_colourSelector == 3 && !m_areaLayout) {
      bool fixed = (index == 1 && (info.flagsB & 0x4000)) ||
                   (index == 2 && (info.flagsB & 0x8000)) || (info.flagsB & 0x04) ||
                   info.brightness[2] == 0;
      m_presets->SetSelection(fixed ? kAutoPreset : kUserPreset);
      SetDensityValue(info.presets[fixed ? 6 : 6 + index][0], !fixed);
    } else {
      SetDensityValue(info.presets[6 + index][0], false);
    }
    return;
  }
  // For black and white the slider is enabled for the user setting alone. A missing selection
  // counts as preset 0.
  int preset = DensitySelection();
  if (preset < 0) preset = 0;
  SetDensityValue(info.presets[preset][0], preset == kUserPreset);
}

// The scan button and the interval controls are enabled in turn, never together. The feeder box is
// greyed for the interval method but keeps its tick.
void CDlgScanCondition::ApplyScanMethod(int method) {
  const bool interval = method == 1;
  const bool feederFixed = (m_scan.m_info.flagsB & 0x40) != 0;
  if (!feederFixed) m_adf->Enable(!interval);
  Button(IDC_SCAN)->Enable(!interval);
  for (int id :
       {IDC_COND_PAGES, IDC_COND_INTERVAL_SECONDS, IDC_INTERVAL_SCAN, IDC_COND_START_DELAY})
    FindWindow(id)->Enable(interval);
}

// True means the field may be left. An empty field is filled with its lower limit, so 0 for the
// seconds and 1 for the pages; 31 seconds brings the warning and false. An id without a range
// passes.
bool CDlgScanCondition::CheckRange(int id, bool toCancel) {
  auto* edit = static_cast<wxTextCtrl*>(FindWindow(id));
  const int max = m_scan.m_intervalMax;
  const Range ranges[] = {
      {IDC_COND_START_DELAY, 0, 30}, {IDC_COND_INTERVAL_SECONDS, 0, 30}, {IDC_COND_PAGES, 1, max}};
  for (const Range& r : ranges) {
    if (r.id != id) continue;
    if (edit->GetValue().empty()) {
      edit->ChangeValue(wxString::Format("%d", r.min));
      return true;
    }
    int v = Number(id);
    if ((v >= r.min && v <= r.max) || toCancel) return true;
    char text[160];
    if (id == IDC_COND_START_DELAY)
      std::snprintf(text, sizeof text,
                    "スキャナ起動遅延秒数には\n0から30までの範囲で入力してください");
    else if (id == IDC_COND_INTERVAL_SECONDS)
      std::snprintf(text, sizeof text, "間隔秒数には\n0から30までの範囲で入力してください");
    else
      std::snprintf(text, sizeof text, "スキャン枚数には\n1から%ldまでの範囲%s",
                    static_cast<long>(max), "で入力してください");
    MessageBox(platform::ui::GetHwnd(this), text, "スキャン", MB_OK | MB_ICONWARNING);
    // The focus is still on its way to the next window when this runs from the focus event, so
    // taking it back waits until that event is done.
    edit->CallAfter([edit] { edit->SetFocus(); });
    return false;
  }
  return true;
}

// The preset row follows every step: row 7 or 8 for grey or colour, row 5 for black and white. The
// dialog's density waits for the end of the move, and the command is sent just for black and
// white.
void CDlgScanCondition::OnSliderMoved(bool finished) {
  const int pos = m_slider->GetValue();
  m_value->SetLabel(wxString::Format("%d", pos));
  const int index = ScanTypeIndex();
  if (index == 1 || index == 2)
    m_scan.m_info.presets[6 + index][0] = pos;
  else
    m_scan.m_info.presets[kUserPreset][0] = pos;
  if (!finished) return;
  m_density = pos;
  m_scan.m_density = pos;
  if (index != 1 && index != 2) m_command(IDC_COND_SLIDER);
}

void CDlgScanCondition::OnDensityChosen() {
  const int index = ScanTypeIndex();
  if (index == 1 || index == 2) return ApplyDensityRule();
  // This has to come first, as it sets the slider that the lines below read. If the chosen preset
  // holds -20, the user setting becomes -20 too, and choosing it next starts there.
  ApplyDensityRule();
  // The standard layout's user setting starts from the preset chosen last.
  if (!m_areaLayout) m_scan.m_info.presets[kUserPreset][0] = m_slider->GetValue();
  m_scan.m_density = m_slider->GetValue();
  m_command(IDC_COND_SLIDER);
}

void CDlgScanCondition::OnScanTypeChosen() {
  // Stored before the command, so the dialog finds the new type when it acts on it.
  m_scan.m_scanTypeIndex = ScanTypeIndex();
  ApplyDensityRule();
  m_command(IDC_COND_SCANTYPE);
}

void CDlgScanCondition::OnDpiChosen() { m_scan.m_resolution = Dpi(); }

void CDlgScanCondition::OnButton(int id) {
  // PrepareScan sets the feeder mode and has to run before the scan command is sent below.
  if (id == IDC_SCAN) PrepareScan();
  if (id == IDC_PRESCAN) {
    m_command(IDC_PRESCAN);
    // The prescan command goes out first, then the density as if the slider had been moved. A
    // disabled slider sends nothing more.
    if (m_slider->IsEnabled()) {
      m_scan.m_info.presets[kUserPreset][0] = m_slider->GetValue();
      m_scan.m_density = m_slider->GetValue();
      m_command(IDC_COND_SLIDER);
    }
    return;
  }
  m_command(id);
}

}  // namespace scanner

namespace scanner {

// Mode 1 gives feeder mode 1, any other mode -1. CDlgScanArea overrides this and sets 1 whatever
// the mode.
void CDlgScanCondition::PrepareScan() { m_scan.m_feederMode = m_scan.m_mode == 1 ? 1 : -1; }

}  // namespace scanner
