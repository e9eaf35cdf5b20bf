/*
 * Lets the user pick a conversion format together with the depth and quality that go with it. The
 * format list drives the other two: a change of it goes through FormatChanged, which refills them.
 * The dialog exchanges list positions, and OnOK turns these into the item data that callers read
 * in m_format, m_depth and m_quality.
 */
#include "dialogs/dlg_format_convert.h"

#include <wx/choice.h>

#include "common/system_utils.h"
#include "dialogs/format_choice.h"
#include "platform/ui/input.h"
#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

CDlgFormatConvert::CDlgFormatConvert(wxWindow* parent) : CDialog(IDD_FORMAT_CONVERT, parent) {
  Bind(wxEVT_CHOICE, &CDlgFormatConvert::OnFormatChange, this, IDC_CONVERT_FORMAT);
}

wxChoice* CDlgFormatConvert::Formats() const {
  return dynamic_cast<wxChoice*>(GetDlgItem(IDC_CONVERT_FORMAT));
}
wxChoice* CDlgFormatConvert::Depths() const {
  return dynamic_cast<wxChoice*>(GetDlgItem(IDC_CONVERT_DEPTH));
}
wxChoice* CDlgFormatConvert::Qualities() const {
  return dynamic_cast<wxChoice*>(GetDlgItem(IDC_CONVERT_QUALITY));
}

void CDlgFormatConvert::DoDataExchange(CDataExchange* pDX) {
  DDX_CBIndex(pDX, IDC_CONVERT_DEPTH, m_depthSel);
  DDX_CBIndex(pDX, IDC_CONVERT_QUALITY, m_qualitySel);
  DDX_CBIndex(pDX, IDC_CONVERT_FORMAT, m_formatSel);
}

BOOL CDlgFormatConvert::OnInitDialog() {
  CDialog::OnInitDialog();
  CChoiceFormatList formats(Formats());
  formats.ResetContent();
  FillSaveFormatCombo(formats);
  SelectChoiceByData(Formats(), m_format);
  // The depth and quality lists depend on the format, so they are filled before the caller's
  // values are selected in them.
  FormatChanged();
  if (m_format != 0) {
    if (m_depth != -1) SelectChoiceByData(Depths(), m_depth);
    if (m_quality != -1) SelectChoiceByData(Qualities(), m_quality);
  }
  // The hidden-settings gesture on the dialog offers every format.
  Bind(wxEVT_RIGHT_DOWN, &CDlgFormatConvert::OnRightButton, this);
  Bind(wxEVT_RIGHT_DCLICK, &CDlgFormatConvert::OnRightButton, this);
  return TRUE;
}

void CDlgFormatConvert::OnFormatChange(wxCommandEvent&) { FormatChanged(); }

void CDlgFormatConvert::FormatChanged() {
  wxChoice* formats = Formats();
  // A format value that is not positive is passed on as 0.
  const long f = GetChoiceItemData(formats, formats->GetSelection());
  FillDepthChoicesForFormat(f > 0 ? static_cast<int>(f) : 0, Depths(), Qualities());
}

void CDlgFormatConvert::OnRightButton(wxMouseEvent& event) {
  const UINT keys = platform::ui::MouseKeyFlags(event);
  const bool gesture = IsHiddenSettingsGesture(keys);
  const bool doubleClick = event.GetEventType() == wxEVT_RIGHT_DCLICK;
  // With the gesture held, a double click is enough, while a single click must also satisfy
  // IsHiddenSettingsClick; anything else goes on to the default handling.
  if (!(gesture && (doubleClick || IsHiddenSettingsClick(keys)))) {
    event.Skip();
    return;
  }
  CChoiceFormatList formats(Formats());
  formats.ResetContent();
  FillFileFormatCombo(formats);
  // The earlier choice went with the old list, so the first entry is taken; this raises no event,
  // hence the direct call of FormatChanged.
  Formats()->SetSelection(0);
  FormatChanged();
}

void CDlgFormatConvert::OnOK() {
  // Brings the positions up to date first, as the three lookups below depend on them.
  UpdateData(TRUE);
  m_format = static_cast<int>(GetChoiceItemData(Formats(), m_formatSel));
  m_depth = static_cast<int>(GetChoiceItemData(Depths(), m_depthSel));
  m_quality = static_cast<int>(GetChoiceItemData(Qualities(), m_qualitySel));
  UpdateData(FALSE);
  EndDialog(IDOK);
}
