/*
 * Adds a paper size list, a left and top readout and width and height spinners to the condition
 * panel, and keeps them in step with a rectangle drawn on the preview. The size object in m_size
 * holds the state. A change made here goes to it first, then to the fields, then to the preview; a
 * change made on the preview takes the same way without the last step. InitArea has to run before
 * anything reaches the preview, as it hands over the callback.
 */
#include "scanner/dlg_scan_area.h"

#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "platform/ui/wx_text.h"
#include "scanner/scan_state.h"
#include "scanner/settings_bounds.h"

namespace scanner {

using platform::ui::ToWx;

CDlgScanArea::CDlgScanArea(wxWindow* parent, CDlgScan& scan, std::function<void(int)> command)
    : CDlgScanCondition(parent, scan, std::move(command), true) {
  const int* a = m_scan.m_area;
  m_size = std::make_unique<CScanAreaSize>(RECT{a[0], a[1], a[2], a[3]});
  wxWindow* box = m_grid->GetContainingWindow();
  m_grid->Add(new wxStaticText(box, wxID_ANY, ToWx("範囲")), 0, wxALIGN_CENTER_VERTICAL);
  m_sizes = new wxChoice(box, IDC_COND_AREA_SIZE);
  for (const std::string& e : CScanAreaSize::Entries()) m_sizes->Append(ToWx(e));
  m_grid->Add(m_sizes, 1, wxEXPAND);
  // Each call adds a label and a control, one row of the two-column grid, so the order of the
  // calls is the order on screen. The casts below rely on the spin flag given.
  auto number = [&](const char* label, int id, bool spin) -> wxWindow* {
    m_grid->Add(new wxStaticText(box, wxID_ANY, ToWx(label)), 0, wxALIGN_CENTER_VERTICAL);
    wxWindow* w = spin ? static_cast<wxWindow*>(new wxSpinCtrl(box, id))
                       : static_cast<wxWindow*>(new wxStaticText(box, id, "0"));
    m_grid->Add(w);
    return w;
  };
  m_areaLeft = static_cast<wxStaticText*>(number("左", IDC_COND_AREA_LEFT, false));
  m_areaTop = static_cast<wxStaticText*>(number("上", IDC_COND_AREA_TOP, false));
  m_areaWidth = static_cast<wxSpinCtrl*>(number("幅", IDC_COND_AREA_WIDTH, true));
  m_areaHeight = static_cast<wxSpinCtrl*>(number("高さ", IDC_COND_AREA_HEIGHT, true));
  // The empty text fills the label column, so the unit note lands under the values.
  m_grid->Add(new wxStaticText(box, wxID_ANY, ""));
  m_grid->Add(new wxStaticText(box, wxID_ANY, ToWx("(単位：mm)")));
  m_sizes->Bind(wxEVT_CHOICE,
                [this](wxCommandEvent&) { OnAreaSizeChanged(m_sizes->GetSelection()); });
  m_areaWidth->Bind(wxEVT_SPINCTRL,
                    [this](wxSpinEvent&) { SetAreaWidth(m_areaWidth->GetValue()); });
  m_areaHeight->Bind(wxEVT_SPINCTRL,
                     [this](wxSpinEvent&) { SetAreaHeight(m_areaHeight->GetValue()); });
  // The base constructor fitted the panel before these rows existed.
  Layout();
  Fit();
}

void CDlgScanArea::RefreshSizeFields() {
  m_sizes->SetSelection(m_size->Entry());
  // A copy is normalised here. Edges 10 and 110 then show a width of 100.
  MmRect a = m_size->Area();
  a.Normalise();
  m_areaLeft->SetLabel(wxString::Format("%d", a.left));
  m_areaTop->SetLabel(wxString::Format("%d", a.top));
  int lo = 0, hi = 0;
  m_size->WidthRange(lo, hi);
  // The range goes in before the value, since the spinner would hold a new value to the old
  // limits.
  m_areaWidth->SetRange(lo, hi);
  m_areaWidth->SetValue(m_size->SizeEditable() ? a.right - a.left : lo);
  m_size->HeightRange(lo, hi);
  m_areaHeight->SetRange(lo, hi);
  m_areaHeight->SetValue(m_size->SizeEditable() ? a.bottom - a.top : lo);
  m_areaWidth->Enable(m_size->SizeEditable());
  m_areaHeight->Enable(m_size->SizeEditable());
}

void CDlgScanArea::ShowOnPreview() {
  if (m_setTracker) m_setTracker(m_size->Area());
}

void CDlgScanArea::InitArea(std::function<void(const MmRect&)> setTracker) {
  m_setTracker = std::move(setTracker);
  const std::string code = IniString("SCAN SIZE", "AREA_CODE");
  auto mm = [](const char* key) { return IniNumber("SCAN SIZE", key, 0, 0, kMaxAreaMm); };
  const MmRect stored{mm("AREA_L"), mm("AREA_T"), mm("AREA_R"), mm("AREA_B")};
  m_size->Init(code, stored);
  RefreshSizeFields();
  ShowOnPreview();
}

void CDlgScanArea::OnAreaSizeChanged(int entry) {
  m_size->Select(entry);
  RefreshSizeFields();
  ShowOnPreview();
}

void CDlgScanArea::SetAreaWidth(int mm) {
  m_size->SetWidth(mm);
  RefreshSizeFields();
  ShowOnPreview();
}

void CDlgScanArea::SetAreaHeight(int mm) {
  m_size->SetHeight(mm);
  RefreshSizeFields();
  ShowOnPreview();
}

// The preview is not told again, as the change came from there.
void CDlgScanArea::AreaFromTracker(const MmRect& area, bool resized) {
  m_size->FromTracker(area, resized);
  RefreshSizeFields();
}

std::string CDlgScanArea::AreaCode() const { return m_size->EntryText(); }

// Called by OnButton just before the scan command is passed on.
void CDlgScanArea::PrepareScan() {
  // The area layout scans the size shown, which the preview's rectangle
  // follows; the scan dialog's full area stays for a later "原稿台".
  m_scan.m_feederMode = 1;
  ShowOnPreview();
}

}  // namespace scanner
