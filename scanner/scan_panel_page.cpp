/*
 * Builds the scan settings page as a wxWidgets panel and moves its choices between the settings
 * store, the controls and the sheet that runs the scan. The constructor creates empty controls and
 * wires their events; Init then fills the choices from the device's abilities and the stored
 * values, and loads the scan areas. User changes go through the small handlers, which keep the
 * preset table in m_info, the remembered preset of each colour type and the sheet's density in
 * step. A scan reads the controls through TakeForScan, a prescan through ApplyToSheet, and Save
 * writes back the keys that Init reads. Work outside the page is reached through hooks, which are
 * tested before each call because they may be unset.
 */
#include "scanner/scan_panel_page.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"
#include "scanner/area_list.h"
#include "scanner/scan_sheet.h"
#include "scanner/scan_state.h"
#include "scanner/settings_bounds.h"
#include "scanner/toolbar_host.h"

namespace scanner {

std::string AreaToolText(int id);

using platform::ui::FromWx;
using platform::ui::ToWx;

namespace {

// These values serve both as the sheet's colour kind and, for grey and colour, as bits tested in
// Init's colour mask, so they can't be renumbered freely.
constexpr int kBw = 1, kGrey = 2, kColour = 8;
constexpr const char* kPanel = "CTL PANEL";
constexpr const char* kNormal = "通常スキャン";
constexpr const char* kInterval = "間欠スキャン";
constexpr const char* kFeeder = "ADFスキャン";
constexpr const char* kUser = "ユーザ設定";
// The order is the contract: an entry's position is its row in m_info.presets and the number
// stored in the settings. Positions 5 and 6 are the user and the automatic preset, and short pages
// offer just those two.
const char* const kPresetNames[] = {
    "新聞", "濃い原稿", "雑誌・書籍", "薄い原稿", "レーザープリンタ", kUser, "自動"};

// The text is both the entry shown and the value saved; the bit is tested against the sheet's mask
// and the device's exclusions.
struct DpiEntry {
  const char* text;
  int bit;
};
// Kept in ascending order, because Init takes the last offered entry below 600 as the default.
constexpr DpiEntry kDpis[] = {{"75", 0x1000}, {"100", 0x1}, {"150", 0x2000}, {"200", 0x2},
                              {"300", 0x4},   {"400", 0x8}, {"600", 0x20}};

void WriteInt(const char* section, const char* key, int value) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", value);
  IniWrite(section, key, text);
}

// The section's value, else the classic panel's, else the fallback.
std::string Stored(const std::string& section, const char* key, const char* panelKey,
                   const char* fallback) {
  // An empty value counts as missing at both levels, so a key stored empty falls through to the
  // next source.
  std::string v = IniString(section.c_str(), key);
  if (v.empty() && panelKey) v = IniString(kPanel, panelKey);
  return v.empty() ? fallback : v;
}

// Accepts plain digits alone, so signs, blanks and decimals are refused before any conversion. The
// lo - 1 passed in lies outside the range, so getting it back fails the final check. Use out just
// when the result is true, since a refused number may still have been written to it.
bool InRange(const std::string& text, int lo, int hi, int& out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  out = BoundedNumber(text, lo - 1, lo, hi);
  return out >= lo && out <= hi;
}

}  // namespace

// The choices stay empty here, since what they offer depends on the masks and limits that Init
// receives.
CScanPanelPage::CScanPanelPage(wxWindow* parent, CScanSheet& sheet, PanelHooks hooks)
    : wxPanel(parent, 2100), m_sheet(sheet), m_hooks(std::move(hooks)), m_info(sheet.m_info) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 4, 6);
  // Each label takes the id just below its control's, which is how Init finds the method label
  // when it has to hide it.
  auto choice = [&](int id, const char* label, wxStaticText** labelOut = nullptr) {
    auto* l = new wxStaticText(this, id - 1, ToWx(label));
    grid->Add(l, 0, wxALIGN_CENTER_VERTICAL);
    auto* c = new wxChoice(this, id, wxDefaultPosition, wxSize(150, -1));
    grid->Add(c);
    if (labelOut) *labelOut = l;
    return c;
  };
  m_method = choice(IDC_PANEL_METHOD, "スキャン方式(&M)");
  m_type = choice(IDC_PANEL_TYPE, "スキャンタイプ(&T)");
  m_dpi = choice(IDC_PANEL_DPI, "解像度(&DPI)");
  m_density = choice(IDC_PANEL_DENSITY, "濃度(&N)", &m_densityLabel);
  auto* upper = new wxBoxSizer(wxHORIZONTAL);
  upper->Add(grid, 0, wxALL, 6);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  buttons->Add(new wxButton(this, IDC_PANEL_PRESCAN, ToWx("プレスキャン(&P)")), 0, wxBOTTOM, 4);
  buttons->Add(new wxButton(this, IDC_PANEL_SCAN, ToWx("スキャン(&S)")));
  upper->Add(buttons, 0, wxALL, 6);
  top->Add(upper);

  auto* user = new wxStaticBoxSizer(wxVERTICAL, this, ToWx("濃度調整(&A)"));
  // Everything collected in this list is enabled or disabled together by ShowUserControls, so a
  // control added to the box belongs here too.
  m_userControls.push_back(user->GetStaticBox());
  auto* marks = new wxBoxSizer(wxHORIZONTAL);
  for (const char* t : {"-128(濃く)", "0", "128(薄く)"}) {
    auto* s = new wxStaticText(user->GetStaticBox(), wxID_ANY, ToWx(t));
    m_userControls.push_back(s);
    marks->Add(s, 1);
  }
  user->Add(marks, 0, wxEXPAND);
  m_slider = new wxSlider(user->GetStaticBox(), IDC_PANEL_SLIDER, 0, -128, 128, wxDefaultPosition,
                          wxSize(260, -1), wxSL_HORIZONTAL | wxSL_AUTOTICKS);
  m_slider->SetLineSize(1);
  m_slider->SetPageSize(8);
  m_slider->SetTickFreq(16);
  m_value = new wxStaticText(user->GetStaticBox(), IDC_PANEL_VALUE, "0");
  m_userControls.push_back(m_slider);
  m_userControls.push_back(m_value);
  user->Add(m_slider, 0, wxEXPAND);
  user->Add(m_value, 0, wxALIGN_CENTER);
  top->Add(user, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);

  auto* areaBox = new wxStaticBoxSizer(wxVERTICAL, this, ToWx("スキャン範囲(&L)"));
  const RECT& f = m_sheet.m_fullArea;
  m_areas = new CScanAreaList(areaBox->GetStaticBox(), IDC_PANEL_AREAS,
                              FullArea{f.left, f.top, f.right, f.bottom});
  m_areas->SetMinSize(wxSize(300, 120));
  // The area tool bar's images: new area, automatic area, up, down, (two
  // unused), delete, delete all, the area numbers.
  m_areaBar = new CToolbarHost(areaBox->GetStaticBox(), IDC_PANEL_AREA_BAR,
                               {{"list-add", "", "+"},
                                {"edit-select-all", "", "A"},
                                {"go-up", "", "^"},
                                {"go-down", "", "v"},
                                {},
                                {},
                                {"list-remove", "", "x"},
                                {"edit-clear-all", "", "X"},
                                {"view-list-ordered-symbolic", "", "#"}},
                               18, AreaToolText);
  areaBox->Add(m_areaBar, 0, wxBOTTOM, 2);
  areaBox->Add(m_areas, 1, wxEXPAND);
  areaBox->Add(new wxStaticText(areaBox->GetStaticBox(), 2131, ToWx("単位： mm")));
  top->Add(areaBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 6);

  auto* intervalBox = new wxStaticBoxSizer(wxVERTICAL, this, ToWx("間欠スキャン設定"));
  // These controls follow the interval method as a group: they are greyed for other methods and
  // hidden on short pages.
  m_intervalControls.push_back(intervalBox->GetStaticBox());
  auto* igrid = new wxFlexGridSizer(2, 4, 6);
  auto edit = [&](int id, const char* label) {
    auto* l = new wxStaticText(intervalBox->GetStaticBox(), id - 1, ToWx(label));
    auto* e =
        new wxTextCtrl(intervalBox->GetStaticBox(), id, "", wxDefaultPosition, wxSize(60, -1));
    m_intervalControls.push_back(l);
    m_intervalControls.push_back(e);
    igrid->Add(l, 0, wxALIGN_CENTER_VERTICAL);
    igrid->Add(e);
    return e;
  };
  m_count = edit(IDC_PANEL_COUNT, "スキャン回数(&C)");
  m_delay = edit(IDC_PANEL_DELAY, "スキャナ起動遅延秒数(&B)");
  m_interval = edit(IDC_PANEL_INTERVAL, "間隔秒数(&I)");
  intervalBox->Add(igrid);
  top->Add(intervalBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 6);

  auto* ends = new wxBoxSizer(wxHORIZONTAL);
  ends->Add(new wxButton(this, IDC_PANEL_END, ToWx("終了")), 0, wxRIGHT, 6);
  ends->Add(new wxButton(this, IDC_PANEL_CANCEL, ToWx("キャンセル")));
  top->Add(ends, 0, wxALIGN_RIGHT | wxALL, 6);
  SetSizerAndFit(top);

  // Button events travel up from the child windows, so one handler on the page serves all four
  // buttons. An unknown id is skipped so that it can travel on to the parent.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
    switch (e.GetId()) {
      case IDC_PANEL_PRESCAN:
        ApplyToSheet();
        m_sheet.m_useFeeder = Text(m_method) == kFeeder;
        // Must follow ApplyToSheet, which has just put the selected type in this field. A prescan
        // runs in black and white whatever type is shown, and bad interval numbers don't stop it.
        m_sheet.m_colourKind = kBw;
        if (m_hooks.prescan) m_hooks.prescan();
        break;
      case IDC_PANEL_SCAN:
        // The hook runs just when the entries pass; on a refusal the user is already back in the
        // faulty field.
        if (TakeForScan() && m_hooks.scan) m_hooks.scan();
        break;
      case IDC_PANEL_END:
        if (m_hooks.end) m_hooks.end(IDOK);
        break;
      case IDC_PANEL_CANCEL:
        if (m_hooks.end) m_hooks.end(IDCANCEL);
        break;
      default:
        e.Skip();
    }
  });
  m_method->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnMethodChanged(); });
  m_type->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    // The position in the list isn't the type index: with grey not offered, colour sits at
    // position 1 but has type index 2. TypeOf goes by the entry's text to bridge this.
    const int type = TypeOf(m_type->GetSelection());
    m_sheet.m_densityValue = SelectType(type == kGrey ? 1 : type == kColour ? 2 : 0);
  });
  m_density->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnDensityChanged(); });
  m_slider->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { OnSlider(); });
  // The page's keys come first; what it leaves goes on to the sheet.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (!HandleKey(e)) e.Skip();
  });
  // The sheet opens with the scan button ready, not the first list.
  m_method->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    e.Skip();
    if (!m_firstMethodFocus) return;
    // Cleared before the focus moves, so that later visits to the method list are left alone. The
    // move itself waits in CallAfter until the current focus event has been dealt with.
    m_firstMethodFocus = false;
    CallAfter([this] { FindWindow(IDC_PANEL_SCAN)->SetFocus(); });
  });
}

// Locks the page during a scan, leaving cancel usable. Controls that were already disabled are not
// recorded, so unlocking doesn't enable them by mistake. Calls must alternate: a second lock would
// clear the list and find nothing enabled to record, leaving nothing to restore.
void CScanPanelPage::SetScanning(bool on) {
  if (on) {
    m_enabledBeforeScan.clear();
    for (wxWindow* child : GetChildren()) {
      if (child->GetId() == IDC_PANEL_CANCEL || !child->IsEnabled()) continue;
      m_enabledBeforeScan.push_back(child);
      child->Disable();
    }
    // The control that had the focus may just have been disabled, so the keyboard is handed to the
    // one button still working.
    FindWindow(IDC_PANEL_CANCEL)->SetFocus();
  } else {
    for (wxWindow* child : m_enabledBeforeScan) child->Enable();
    m_enabledBeforeScan.clear();
  }
}

// Returns true when the key has been used up; on false the caller skips the event so that the
// focused control or the sheet can have it. Enter and Escape come before the tool bar check, so
// they work on pages without area buttons as well.
bool CScanPanelPage::HandleKey(const wxKeyEvent& e) {
  const int key = e.GetKeyCode();
  const bool editing = m_areas->Editing();
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    // The area list's in-place box stores its text with Enter.
    if (editing) return false;
    if (m_hooks.end) m_hooks.end(IDOK);
    return true;
  }
  if (key == WXK_ESCAPE) {
    if (editing) {
      // The first Escape just leaves the in-place box; the sheet closes on Escape only when no
      // edit is open.
      m_areas->EndEdit(false);
      m_areas->SetFocus();
    } else if (m_hooks.end) {
      m_hooks.end(IDCANCEL);
    }
    return true;
  }
  // Alt combinations are left for the labels' access keys.
  if (e.AltDown()) return false;
  // The area keys act where their buttons are offered.
  if (!m_areaBar->IsShown()) return false;
  // A page set of 0 or 1 is the full page, with scan methods, all seven presets and the automatic
  // area. The same test recurs throughout the class.
  const bool full = m_sheet.m_pageSet <= 1;
  int command = 0;
  if (key == WXK_DELETE || key == WXK_NUMPAD_DELETE) {
    wxWindow* focus = wxWindow::FindFocus();
    // In these fields Delete has to remove a character, not a scan area.
    if (editing || focus == m_count || focus == m_delay || focus == m_interval) return false;
    command = e.ShiftDown() ? IDC_AREA_DELETE_ALL : IDC_AREA_DELETE;
  } else if (e.ControlDown()) {
    // On short pages Ctrl+A leaves the command at 0 and is passed on, as their bar has no
    // automatic area button.
    if (key == 'N' || key == WXK_NUMPAD_DECIMAL)
      command = IDC_AREA_NEW;
    else if (key == 'A' && full)
      command = IDC_AREA_AUTO;
    else if (key == 'T')
      command = IDC_AREA_NUMBERS;
  } else if (e.ShiftDown() && (key == WXK_UP || key == WXK_NUMPAD_UP)) {
    command = IDC_AREA_UP;
  } else if (e.ShiftDown() && (key == WXK_DOWN || key == WXK_NUMPAD_DOWN)) {
    command = IDC_AREA_DOWN;
  }
  if (command == 0) return false;
  OnAreaCommand(command);
  return true;
}

std::vector<std::string> CScanPanelPage::Entries(const wxChoice* c) const {
  std::vector<std::string> out;
  for (unsigned i = 0; i < c->GetCount(); ++i) out.push_back(FromWx(c->GetString(i)));
  return out;
}

// With nothing selected the result is empty and equals no method or preset name, so callers drop
// into their default branch.
std::string CScanPanelPage::Text(const wxChoice* c) const {
  const int i = c->GetSelection();
  return i < 0 ? std::string() : FromWx(c->GetString(static_cast<unsigned>(i)));
}

bool CScanPanelPage::Interval() const { return Text(m_method) == kInterval; }

// Takes a position in the type list. Negative positions and any text other than the grey and
// colour entries count as black and white.
int CScanPanelPage::TypeOf(int index) const {
  const std::string t = index < 0 ? "" : FromWx(m_type->GetString(static_cast<unsigned>(index)));
  return t == "グレースケール" ? kGrey : t == "カラー" ? kColour : kBw;
}

// Turns a position in the density list into the preset number used by the table and the settings.
// Short pages begin at the user preset, so position 0 becomes 5 and position 1 becomes 6. No
// selection means the last entry, which comes out as 6, automatic, on both kinds of page.
int CScanPanelPage::FullPreset(int pagePreset) const {
  if (pagePreset < 0) pagePreset = m_density->GetCount() - 1;
  return (m_sheet.m_pageSet <= 1) ? pagePreset : pagePreset + 5;
}

// Call once, after construction: the entries are appended, so a second call would double them. The
// order inside matters, as later steps read selections and flags set by earlier ones.
void CScanPanelPage::Init(int colorMask, int intervalMax) {
  const std::string& section = m_sheet.m_section;
  const bool full = m_sheet.m_pageSet <= 1;
  m_intervalMax = intervalMax;

  m_method->Append(ToWx(kNormal));
  if (full && intervalMax > 1) m_method->Append(ToWx(kInterval));
  if (full && !(m_info.flagsB & 0x40)) m_method->Append(ToWx(kFeeder));
  m_method->SetSelection(0);
  if (full) {
    // ScanMode holds the entry's own text, as Save writes it. The classic panel's number is
    // translated instead: 1 gives interval, 2 the feeder, anything else normal.
    std::string method = IniString(section.c_str(), "ScanMode");
    if (method.empty()) {
      const std::string option = IniString(kPanel, "SCAN OPTION");
      if (!option.empty()) {
        const int o = BoundedNumber(option, 0, 0, 2);
        method = o == 1 ? kInterval : o == 2 ? kFeeder : kNormal;
      } else {
        // The stored number decides, as the scan at once reads it.
        method = IniInt(kPanel, "ADF", 0) != 0 ? kFeeder : kNormal;
      }
    }
    const int at = m_method->FindString(ToWx(method), true);
    // A stored method not offered selects nothing.
    m_method->SetSelection(at);
    m_intervalCount =
        BoundedNumber(Stored(section, "ScanNum", "PAGESUM", "50"), 50, 1, intervalMax);
    // ChangeValue, unlike SetValue, raises no text event. The two times below are shown as stored,
    // without a range check; they are checked when the page is read.
    m_count->ChangeValue(std::to_string(m_intervalCount));
    m_delay->ChangeValue(ToWx(Stored(section, "StartTime", "STARTTIME", "5")));
    m_interval->ChangeValue(ToWx(Stored(section, "IntervalTime", "TIMESUM", "5")));
  } else {
    m_method->Hide();
    FindWindow(IDC_PANEL_METHOD - 1)->Hide();
    for (wxWindow* w : m_intervalControls) w->Hide();
  }
  // Has to come after the method is selected, since Interval reads the list's current text.
  for (wxWindow* w : m_intervalControls) w->Enable(Interval());

  m_colorMask = colorMask;
  int mask = colorMask;
  // Bit 0x8 alone withdraws colour; together with 0x2 it withdraws grey too. The untouched mask
  // stays in m_colorMask.
  if ((m_info.capabilitiesC & 0x2) && (m_info.capabilitiesC & 0x8)) mask &= ~kGrey;
  if (m_info.capabilitiesC & 0x8) mask &= ~kColour;
  m_type->Append(ToWx("モノクロ"));
  m_greyOffered = m_sheet.m_colourSelector != 0 && (mask & kGrey);
  m_colourOffered = m_sheet.m_colourSelector != 0 && (mask & kColour);
  if (m_greyOffered) m_type->Append(ToWx("グレースケール"));
  if (m_colourOffered) m_type->Append(ToWx("カラー"));
  if (!((colorMask & kGrey) || (colorMask & kColour)) || m_type->GetCount() == 1) m_type->Disable();
  int typeIndex = BoundedNumber(Stored(section, "ScanType", "SCANTYPE COMBOX INDEX", "0"), 0, 0, 2);
  // A stored type that isn't offered goes back to black and white. Without this, a stored 2 with
  // colour withdrawn would reach SelectType, which picks grey when grey is offered.
  if (typeIndex < 0 || typeIndex > 2 || (typeIndex == 2 && !m_colourOffered) ||
      (typeIndex == 1 && !m_greyOffered))
    typeIndex = 0;

  if (full)
    for (const char* name : kPresetNames) m_density->Append(ToWx(name));
  else
    for (const char* name : {kUser, "自動"}) m_density->Append(ToWx(name));
  // Bit 0x4 switches off both the grey and the colour row, and the bit passed in switches off one.
  // Save repeats this test, so the two must change together.
  auto rowOn = [&](int bit) {
    return !(m_info.flagsB & 0x4) && m_info.brightness[2] != 0 && !(m_info.flagsB & bit);
  };
  const bool greyRow = rowOn(0x4000), colourRow = rowOn(0x8000);
  // A type whose row is adjustable starts on the user preset, otherwise on automatic. The stored
  // index is read further down for adjustable rows alone.
  m_greyPreset = greyRow ? 5 : 6;
  m_colourPreset = colourRow ? 5 : 6;
  std::string black = IniString(section.c_str(), "BlackNoudoIndex");
  if (black.empty()) {
    // The classic panel keeps the combo's text: an entry it begins is the preset.
    const std::string text = IniString(kPanel, "NOUDO COMBOX STRING");
    int found = 6;
    // The first name that starts with the stored text wins: "濃い" finds entry 1. No match leaves 6,
    // automatic.
    if (!text.empty())
      for (int i = 0; i < 7; ++i)
        if (std::strncmp(kPresetNames[i], text.c_str(), text.size()) == 0) {
          found = i;
          break;
        }
    black = std::to_string(found);
  }
  m_blackPreset = BoundedNumber(black, 6, 0, 8);
  if (greyRow) {
    const std::string g = IniString(section.c_str(), "GrayNoudoIndex");
    if (!g.empty()) m_greyPreset = BoundedNumber(g, 6, 0, 8);
  }
  if (colourRow) {
    const std::string c = IniString(section.c_str(), "ColorNoudoIndex");
    if (!c.empty()) m_colourPreset = BoundedNumber(c, 6, 0, 8);
  }
  const int count = static_cast<int>(m_density->GetCount());
  // Brings preset numbers to positions in this page's list. On a short page 6 becomes 1, while 2
  // becomes -3 and is replaced by the last position, 1. On a full page a stored 8 exceeds the
  // seven entries and becomes 6.
  for (int* p : {&m_blackPreset, &m_greyPreset, &m_colourPreset}) {
    if (!full) *p -= 5;
    if (*p < 0 || *p >= count) *p = count - 1;  // not offered: automatic
  }
  // Set before SelectType, which files the shown density under this type. Nothing is selected in
  // the density list yet, so that step leaves the presets just read untouched.
  m_lastTypeIndex = typeIndex;
  m_sheet.m_densityValue = SelectType(typeIndex);

  // The default is the highest resolution offered below 600; 600 is chosen only when it is the
  // sole entry. A stored value that matches an entry overrides this.
  int defaultIndex = -1;
  for (const DpiEntry& d : kDpis) {
    if (!(m_sheet.m_resolutionMask & d.bit) || (m_info.resolutionExclusion & d.bit)) continue;
    m_dpi->Append(d.text);
    if (std::strcmp(d.text, "600") != 0) defaultIndex = static_cast<int>(m_dpi->GetCount()) - 1;
  }
  if (defaultIndex < 0 && m_dpi->GetCount() > 0) defaultIndex = 0;
  m_dpi->SetSelection(defaultIndex);
  const std::string dpi = Stored(section, "DPI", "SCAN DPI", "");
  if (!dpi.empty())
    for (unsigned i = 0; i < m_dpi->GetCount(); ++i)
      if (FromWx(m_dpi->GetString(i)).rfind(dpi, 0) == 0) {
        m_dpi->SetSelection(static_cast<int>(i));
        break;
      }

  // Must be known before LoadAreas, which passes it on with an area taken from the preview
  // rectangle.
  m_autoArea = full && BoundedNumber(Stored(section, "AutoRange", "RANGEAUTO", "0"), 0, 0, 1) != 0;
  m_areas->SetReadOnly(m_sheet.m_pageSet == 4 || (full && m_autoArea));
  m_showNumbers = (full || m_sheet.m_pageSet == 3) && IniInt(section.c_str(), "RangeTag", 1) != 0;
  LoadAreas();
  if (m_sheet.m_pageSet != 4) {
    if (m_hooks.autoArea) m_hooks.autoArea(m_autoArea);
    if (m_hooks.showNumbers) m_hooks.showNumbers(m_showNumbers);
  }
  if (m_sheet.m_pageSet == 2 || m_sheet.m_pageSet == 4) {
    m_areaBar->Hide();
  } else {
    // The 0 gets no button data but still takes up a position, so the entries after it keep their
    // places.
    std::vector<int> ids = {IDC_AREA_NEW,    IDC_AREA_AUTO,      IDC_AREA_NUMBERS,
                            IDC_AREA_UP,     IDC_AREA_DOWN,      0,
                            IDC_AREA_DELETE, IDC_AREA_DELETE_ALL};
    if (!full) ids.erase(ids.begin() + 1);
    m_areaBar->SetButtons(ids);
    const int images[] = {0, 1, 8, 2, 3, -1, 6, 7};
    // i walks the images and k the ids. On a short page the automatic entry is gone from ids, so i
    // skips 1 while k stands still; image 8 then still meets the numbers button, now at position
    // 1.
    for (size_t i = 0, k = 0; i < 8; ++i) {
      if (!full && i == 1) continue;
      const int id = ids[k];
      if (id != 0)
        m_areaBar->SetButtonInfo(static_cast<int>(k), id,
                                 (id == IDC_AREA_AUTO || id == IDC_AREA_NUMBERS)
                                     ? CToolbarHost::kCheck
                                     : CToolbarHost::kButton,
                                 images[i]);
      ++k;
    }
    // One binding covers the whole id range, so an area command numbered outside these two ends
    // wouldn't arrive from the bar.
    Bind(
        wxEVT_TOOL, [this](wxCommandEvent& e) { OnAreaCommand(e.GetId()); }, IDC_AREA_NEW,
        IDC_AREA_DELETE_ALL);
    m_areas->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
      UpdateAreaBar();
      e.Skip();
    });
  }
  UpdateAreaBar();
}

// The list and the hook are told of each area together and in the same order, so one index means
// the same area on both sides; SetAreas relies on this when deleting. The automatic mark goes to
// the hook alone.
void CScanPanelPage::AddArea(int left, int top, int width, int height, const std::string& name,
                             bool automatic) {
  m_areas->AddArea(left, top, width, height, name);
  if (m_hooks.addArea) m_hooks.addArea(left, top, width, height, automatic);
  UpdateAreaBar();
}

// Three sources in order: the fixed area of page set 4, the areas Save stored, or the last preview
// rectangle. A stored count of 0 still counts as stored, so an emptied list stays empty.
void CScanPanelPage::LoadAreas() {
  const char* section = m_sheet.m_section.c_str();
  if (m_sheet.m_pageSet == 4) {
    AddArea(0, 0, 900, 550, "名刺", true);
  } else if (!IniString(section, "ScanRectNum").empty()) {
    // No more areas than the preview holds; a missing or unreadable key is
    // passed over.
    const int count = std::min(IniNumber(section, "ScanRectNum", 0, 0, INT_MAX), kMaxScanAreas);
    // The keys count from 1, as Save numbers them. The automatic mark isn't stored but recognised
    // by the area's name.
    for (int i = 1; i <= count; ++i) {
      StoredArea area;
      if (!ParseStoredArea(IniString(section, ("ScanRect" + std::to_string(i)).c_str()), area))
        continue;
      AddArea(area.left, area.top, area.width, area.height, area.name, area.name == "自動");
    }
  } else {
    int rect[4] = {}, full[4] = {};
    if (ReadPreviewRect("RECT", rect) && ReadPreviewRect("FULLRECT", full)) {
      const int fw = full[2] - full[0], fh = full[3] - full[1];
      const auto* max = m_info.maxArea;
      const int mw = max[2] - max[0], mh = max[3] - max[1];
      // Without a positive full size there is no ratio to scale by, and no area is added.
      if (fw > 0 && fh > 0) {
        // The edges are scaled first and the size is taken as their difference, so the right and
        // bottom edges land where their own scaling puts them.
        const int l = ScaleBounded(mw, rect[0], fw), t = ScaleBounded(mh, rect[1], fh);
        const int w = ScaleBounded(mw, rect[2], fw) - l, h = ScaleBounded(mh, rect[3], fh) - t;
        if (w > 0 && h > 0) AddArea(l, t, w, h, "", m_autoArea);
      }
    }
  }
  if (m_areas->GetAreaCount() > 0) m_areas->SelectRow(0);
}

// Column 0 of a row is the density. The first five names have a row each, while the user preset
// has one per type: row 5 for black and white, 7 for grey, 8 for colour. An unknown or empty name
// gives 0.
int CScanPanelPage::PresetValue(const std::string& name, int type) const {
  const auto& P = m_info.presets;
  for (int i = 0; i < 5; ++i)
    if (name == kPresetNames[i]) return P[i][0];
  if (name == kUser) return type == kGrey ? P[7][0] : type == kColour ? P[8][0] : P[5][0];
  if (name == "自動") return P[6][0];
  if (name == "グレースキャン") return P[7][0];
  if (name == "カラースキャン") return P[8][0];
  return 0;
}

// Mirrors the mapping in PresetValue. A change to one without the other would make a moved slider
// come back with a different value.
void CScanPanelPage::SetPresetValue(const std::string& name, int type, int value) {
  auto& P = m_info.presets;
  for (int i = 0; i < 5; ++i)
    if (name == kPresetNames[i]) P[i][0] = value;
  if (name == kUser) P[type == kGrey ? 7 : type == kColour ? 8 : 5][0] = value;
  if (name == "自動") P[6][0] = value;
  if (name == "グレースキャン") P[7][0] = value;
  if (name == "カラースキャン") P[8][0] = value;
}

// The slider shows the value of whichever preset is chosen but can be moved only for the user
// preset. SetValue raises no slider event, so OnSlider doesn't write the value back.
void CScanPanelPage::ShowUserControls(const std::string& preset, int value) {
  const bool user = preset == kUser;
  for (wxWindow* w : m_userControls) w->Enable(user);
  m_slider->SetValue(value);
  m_value->SetLabel(std::to_string(value));
}

// Goes by m_lastTypeIndex, not the type list: when the type changes, that list already shows the
// new type while the density list still shows the old one's preset. No selection keeps the earlier
// value.
void CScanPanelPage::KeepShownPreset() {
  const int shown = m_density->GetSelection();
  if (shown < 0) return;
  (m_lastTypeIndex == 1   ? m_greyPreset
   : m_lastTypeIndex == 2 ? m_colourPreset
                          : m_blackPreset) = shown;
}

// Takes a type index from 0 to 2 and returns the density value, which the caller must store in the
// sheet. Colour that isn't offered falls to grey if possible, otherwise to black and white: index
// 2 with only grey offered ends as type index 1.
int CScanPanelPage::SelectType(int index) {
  int type = kBw;
  if ((index == 1 || (index == 2 && !m_colourOffered)) && m_greyOffered) type = kGrey;
  if (index == 2 && m_colourOffered) type = kColour;
  // The density chosen for the type left is kept for it.
  KeepShownPreset();
  const int typeIndex = type == kGrey ? 1 : type == kColour ? 2 : 0;
  // Changed only now, because the step above needed the type being left.
  m_lastTypeIndex = typeIndex;
  for (unsigned i = 0; i < m_type->GetCount(); ++i)
    if (TypeOf(static_cast<int>(i)) == type) m_type->SetSelection(static_cast<int>(i));
  const bool bw = type == kBw;
  // For grey and colour the list shows the remembered preset but is locked; the slider remains
  // usable if that preset is the user one.
  m_density->Enable(bw);
  m_densityLabel->Enable(bw);
  m_density->SetSelection(bw ? m_blackPreset : type == kGrey ? m_greyPreset : m_colourPreset);
  const std::string name = Text(m_density);
  const int value = PresetValue(name, type);
  ShowUserControls(name, value);
  if (m_hooks.displayMode) m_hooks.displayMode(typeIndex);
  return value;
}

void CScanPanelPage::OnDensityChanged() {
  const int type = TypeOf(m_type->GetSelection());
  const std::string name = Text(m_density);
  const int value = PresetValue(name, type);
  ShowUserControls(name, value);
  // Remembered for each type separately, so switching types and back restores the choice.
  int* member = type == kGrey ? &m_greyPreset : type == kColour ? &m_colourPreset : &m_blackPreset;
  *member = m_density->GetSelection();
  m_sheet.m_densityValue = value;
}

void CScanPanelPage::SetDensityIndex(int index) {
  // Selecting from code raises no choice event, so the handler is called by hand; SetSlider does
  // the same.
  m_density->SetSelection(index);
  OnDensityChanged();
}

void CScanPanelPage::OnSlider() {
  const int v = m_slider->GetValue();
  m_value->SetLabel(std::to_string(v));
  m_sheet.m_densityValue = v;
  const int type = TypeOf(m_type->GetSelection());
  // Stored in the table as well as the sheet, so the value survives a change of preset or type.
  // Moving to -16 in colour sets row 8 to -16, and PresetValue returns it the next time colour is
  // shown.
  SetPresetValue(Text(m_density), type, v);
  if (type != kBw && m_hooks.userValueMoved) m_hooks.userValueMoved();
}

void CScanPanelPage::SetSlider(int value) {
  m_slider->SetValue(value);
  OnSlider();
}

// To be run after the preset table has changed, so that the slider, its label and the sheet follow
// the row of the selected preset.
void CScanPanelPage::RefreshDensity() {
  const std::string name = Text(m_density);
  const int value = PresetValue(name, TypeOf(m_type->GetSelection()));
  ShowUserControls(name, value);
  m_sheet.m_densityValue = value;
}

void CScanPanelPage::OnMethodChanged() {
  int count = 0;
  // Interval already reflects the new method here, so this keeps a valid count on leaving interval
  // scanning. An invalid one leaves the last good count in place.
  if (!Interval() && InRange(FromWx(m_count->GetValue()), 1, m_intervalMax, count))
    m_intervalCount = count;
  for (wxWindow* w : m_intervalControls) w->Enable(Interval());
}

// Takes the classic numbering: 1 interval, 2 feeder, anything else normal. A method not offered
// becomes the first entry, whereas Init leaves the list without a selection.
void CScanPanelPage::SelectMethod(int method) {
  if (m_sheet.m_pageSet > 1) return;
  const char* text = method == 2 ? kFeeder : method == 1 ? kInterval : kNormal;
  int at = m_method->FindString(ToWx(text), true);
  m_method->SetSelection(at < 0 ? 0 : at);
  OnMethodChanged();
}

void CScanPanelPage::SelectDpi(int dpi) {
  const std::string wanted = std::to_string(dpi);
  int best = -1, bestValue = -1;
  for (unsigned i = 0; i < m_dpi->GetCount(); ++i) {
    const std::string entry = FromWx(m_dpi->GetString(i));
    if (entry.rfind(wanted, 0) == 0) {
      m_dpi->SetSelection(static_cast<int>(i));
      return;
    }
    // Otherwise the largest offered that does not exceed the wish.
    const int v = std::atoi(entry.c_str());
    // With 75, 100, 200 and 300 offered, a wish for 250 ends on 200. A wish below all of them
    // finds nothing and takes the first entry.
    if (v <= dpi && v > bestValue) best = static_cast<int>(i), bestValue = v;
  }
  m_dpi->SetSelection(best >= 0 ? best : (m_dpi->GetCount() ? 0 : -1));
}

// Gives the stable index used by the ScanType key, independent of which types the list offers.
int CScanPanelPage::TypeIndex() const {
  const int type = TypeOf(m_type->GetSelection());
  return type == kGrey ? 1 : type == kColour ? 2 : 0;
}

void CScanPanelPage::SetScanCountIfInterval(int count) {
  if (!Interval()) return;
  m_count->ChangeValue(std::to_string(count));
  m_intervalCount = count;
}

void CScanPanelPage::SetDensityByEntry(int preset, int value) {
  auto& P = m_info.presets;
  const int type = TypeOf(m_type->GetSelection());
  if (type == kBw) {
    // Higher numbers count as automatic. On a short page 6 selects position 1; a preset below 5
    // has no position there, so the selection stays but its table row is still set.
    if (preset > 6) preset = 6;
    const int index = m_sheet.m_pageSet <= 1 ? preset : preset - 5;
    if (index >= 0 && index < static_cast<int>(m_density->GetCount()))
      m_density->SetSelection(index);
    if (preset == 5)
      P[5][0] = value;
    else if (preset >= 0)
      P[preset][0] = value;
    m_blackPreset = m_density->GetSelection();
  } else {
    // Outside black and white there are just two targets. In grey, preset 7 sets row 7 and selects
    // the user entry, while preset 3 sets row 6 and selects automatic.
    const bool own =
        preset == 5 || (type == kGrey && preset == 7) || (type == kColour && preset == 8);
    const int userIndex = m_density->FindString(ToWx(kUser), true);
    const int autoIndex = m_density->FindString(ToWx("自動"), true);
    if (own) {
      P[type == kGrey ? 7 : 8][0] = value;
      m_density->SetSelection(userIndex);
    } else {
      P[6][0] = value;
      m_density->SetSelection(autoIndex);
    }
    (type == kGrey ? m_greyPreset : m_colourPreset) = m_density->GetSelection();
  }
  // Also brings the sheet's density into line with the entry finally selected.
  RefreshDensity();
}

void CScanPanelPage::SetAreas(const std::vector<std::array<int, 4>>& rects,
                              const std::vector<std::string>& names) {
  // Row 0 is removed each time, from the list and through the hook alike, so the indexes on both
  // sides stay matched until both are empty.
  while (m_areas->GetAreaCount() > 0) {
    m_areas->SelectRow(0);
    m_areas->DeleteRow(0);
    if (m_hooks.deleteArea) m_hooks.deleteArea(0);
  }
  m_autoArea = false;
  if (m_hooks.autoArea) m_hooks.autoArea(false);
  for (size_t i = 0; i < rects.size(); ++i) {
    const auto& r = rects[i];
    // The rectangles come as left, top, right, bottom, whereas areas use a size: 10, 20, 110, 220
    // becomes 100 wide and 200 high. Missing names are left empty.
    AddArea(r[0], r[1], r[2] - r[0], r[3] - r[1], i < names.size() ? names[i] : "", false);
  }
  if (m_areas->GetAreaCount() > 0) m_areas->SelectRow(0);
}

// Copies the controls to the sheet without refusing anything. A bad count falls back to the last
// good one and a bad delay or wait to 5, which is why TakeForScan checks again before a real scan.
void CScanPanelPage::ApplyToSheet() {
  const std::string method = Text(m_method);
  m_sheet.m_useFeeder = method == kFeeder;
  m_sheet.m_intervalScan = method == kInterval;
  int v = 0;
  if (method == kInterval) {
    if (InRange(FromWx(m_count->GetValue()), 1, m_intervalMax, v)) m_intervalCount = v;
    m_sheet.m_scanCount = m_intervalCount;
    m_sheet.m_startDelay = InRange(FromWx(m_delay->GetValue()), 0, 30, v) ? v : 5;
    m_sheet.m_intervalWait = InRange(FromWx(m_interval->GetValue()), 0, 30, v) ? v : 5;
  } else {
    m_sheet.m_scanCount = method == kFeeder ? -1 : 1;
  }
  const int type = TypeOf(m_type->GetSelection());
  m_sheet.m_colourKind = type;
  const int preset = FullPreset(m_density->GetSelection());
  m_sheet.m_densityPreset = preset;
  const auto& P = m_info.presets;
  const bool user = Text(m_density) == kUser;
  // Column 1 of the table is the contrast. Black and white uses the chosen preset's row; grey and
  // colour use their own user row, or row 6 for every other preset.
  m_sheet.m_contrastValue = type == kBw ? P[preset][1]
                            : user      ? P[type == kGrey ? 7 : 8][1]
                                        : P[6][1];
  const int dpi = std::atoi(Text(m_dpi).c_str());
  // No selection reads as 0 and leaves the sheet's resolution as it was.
  if (dpi > 0) m_sheet.m_resolution = dpi;
  // The slider carries the value of any preset, not just the user one, because ShowUserControls
  // sets it on each change.
  m_sheet.m_densityValue = m_slider->GetValue();
}

// Applies everything first, then checks the interval fields strictly. After a refusal the sheet
// therefore already holds the fallback values, and false keeps the scan from starting.
bool CScanPanelPage::TakeForScan() {
  ApplyToSheet();
  if (!Interval()) return true;
  // Leaves the faulty text selected so that typing replaces it, and returns false so that the
  // checks can return its result directly.
  auto refuse = [&](wxTextCtrl* edit, const std::string& text) {
    ScanMessage(platform::ui::GetHwnd(this), text.c_str(), MB_ICONWARNING);
    edit->SetFocus();
    edit->SelectAll();
    return false;
  };
  int count = 0, delay = 0, wait = 0;
  if (!InRange(FromWx(m_count->GetValue()), 1, m_intervalMax, count)) {
    char text[128];
    std::snprintf(text, sizeof text, "スキャン回数は 1 から %d までの範囲で入力してください",
                  m_intervalMax);
    return refuse(m_count, text);
  }
  if (!InRange(FromWx(m_delay->GetValue()), 0, 30, delay))
    return refuse(m_delay, "スキャナ起動遅延秒数は 0 から 30 までの範囲で入力してください");
  if (!InRange(FromWx(m_interval->GetValue()), 0, 30, wait))
    return refuse(m_interval, "間隔秒数は 0 から 30 までの範囲で入力してください");
  // Reached only when all three numbers are valid, so the sheet gets them as a set.
  m_intervalCount = count;
  m_sheet.m_scanCount = count;
  m_sheet.m_startDelay = delay;
  m_sheet.m_intervalWait = wait;
  return true;
}

// Writes the keys that Init and LoadAreas read back. An interval number out of range is not
// written, so its previously stored value stands.
void CScanPanelPage::Save() {
  const char* s = m_sheet.m_section.c_str();
  const bool full = m_sheet.m_pageSet <= 1;
  int v = 0;
  if (full) {
    // With no selection this writes an empty text, which Init treats as missing and replaces from
    // the classic panel.
    IniWrite(s, "ScanMode", Text(m_method).c_str());
    if (InRange(FromWx(m_count->GetValue()), 1, m_intervalMax, v)) WriteInt(s, "ScanNum", v);
    if (InRange(FromWx(m_delay->GetValue()), 0, 30, v)) WriteInt(s, "StartTime", v);
    if (InRange(FromWx(m_interval->GetValue()), 0, 30, v)) WriteInt(s, "IntervalTime", v);
  }
  const int type = TypeOf(m_type->GetSelection());
  WriteInt(s, "ScanType", type == kGrey ? 1 : type == kColour ? 2 : 0);
  KeepShownPreset();
  // Stored as full preset numbers on every page: position 1 on a short page is saved as 6, and
  // Init subtracts the 5 again.
  WriteInt(s, "BlackNoudoIndex", FullPreset(m_blackPreset));
  auto rowOn = [&](int bit) {
    return !(m_info.flagsB & 0x4) && m_info.brightness[2] != 0 && !(m_info.flagsB & bit);
  };
  if (rowOn(0x4000)) WriteInt(s, "GrayNoudoIndex", FullPreset(m_greyPreset));
  if (rowOn(0x8000)) WriteInt(s, "ColorNoudoIndex", FullPreset(m_colourPreset));
  IniWrite(s, "DPI", Text(m_dpi).c_str());
  if (full) WriteInt(s, "AutoRange", m_autoArea ? 1 : 0);
  // The area of page set 4 is fixed in LoadAreas, so there is nothing to store for it.
  if (m_sheet.m_pageSet != 4) {
    WriteInt(s, "RangeTag", m_showNumbers ? 1 : 0);
    const CAreaListModel& model = m_areas->Model();
    // The count limits what LoadAreas reads, so numbered keys left over from a longer list are
    // ignored.
    WriteInt(s, "ScanRectNum", model.Count());
    for (int i = 0; i < model.Count(); ++i) {
      const AreaRow& r = model.Row(i);
      char key[32], text[200];
      std::snprintf(key, sizeof key, "ScanRect%d", i + 1);
      std::snprintf(text, sizeof text, "%d,%d,%d,%d,%s", r.left, r.top, r.width, r.height,
                    r.name.c_str());
      IniWrite(s, key, text);
    }
  }
}

}  // namespace scanner
