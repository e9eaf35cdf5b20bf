/*
 * Offers one radio button per dedicated-driver row and a list of parallel ports, and hands the
 * result back in the public members m_row, m_portIndex and m_portText. The radio handlers and
 * ChooseRow keep m_row current and call UpdatePort after each change, so the port controls follow
 * the row. The port members are filled in OnOk alone, so the caller reads them only after an OK.
 */
#include "scanner/dlg_special_scanner.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/ui/wx_text.h"
#include "scanner/driver_table.h"

namespace scanner {

using platform::ui::FromWx;
using platform::ui::ToWx;

namespace {
// The position in a port table becomes m_portIndex and the text is compared with the stored port,
// so reordering or rewording entries changes what saved settings select.
const char* const kAtPorts[] = {"3BC", "378", "278"};
const char* const kPc98Ports[] = {
    "00EC-ED/01EC-ED", "00EE-EF/01EE-EF", "00DE-DF/01DE-DF", "00DC-DD/01DC-DD", "00DA-DB/01DA-DB",
    "00D8-D9/01D8-D9", "00D6-D7/01D6-D7", "00D4-D5/01D4-D5", "00D2-D3/01D2-D3", "00EA-EB/01EA-EB",
    "00E8-E9/01E8-E9", "00E6-E7/01E6-E7", "00E4-E5/01E4-E5", "00E2-E3/01E2-E3", "00E0-E1/01E0-E1"};
}  // namespace

const char* const* SpecialPorts(int machineKind, int& count) {
  // Machine kinds other than 2 get the three AT ports. The tables are static, so the returned
  // pointer stays valid.
  if (machineKind == 2) {
    count = static_cast<int>(std::size(kPc98Ports));
    return kPc98Ports;
  }
  count = static_cast<int>(std::size(kAtPorts));
  return kAtPorts;
}

CSpecialScannerDialog::CSpecialScannerDialog(wxWindow* parent, int row, int machineKind,
                                             const std::string& portText)
    : wxDialog(parent, wxID_ANY, ToWx("スキャナ選択")), m_row(row) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  // GTK always selects one radio button of a group: a hidden first member
  // stands for "no row chosen yet".
  m_none = new wxRadioButton(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  m_none->Hide();
  column->Add(m_none);
  // The loop index ties together the control id, the shown name and the m_row value, so the tables
  // must keep the same order.
  for (int i = 0; i < 7; ++i) {
    m_rows[i] = new wxRadioButton(this, kSpecialRowIds[i], ToWx(kDriverRows[i].shown));
    column->Add(m_rows[i], 0, wxLEFT | wxRIGHT | wxTOP, 6);
    m_rows[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) {
      m_row = i;
      UpdatePort();
    });
  }
  auto* portRow = new wxBoxSizer(wxHORIZONTAL);
  m_portLabel = new wxStaticText(this, IDC_SPECIAL_PORT_LABEL, ToWx("ﾎﾟｰﾄ"));
  portRow->Add(m_portLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  m_port = new wxChoice(this, IDC_SPECIAL_PORT);
  int count = 0;
  const char* const* ports = SpecialPorts(machineKind, count);
  // A stored text that matches no entry selects the first port; with the AT table, "278" selects
  // index 2.
  int selected = 0;
  for (int i = 0; i < count; ++i) {
    m_port->Append(ToWx(ports[i]));
    if (portText == ports[i]) selected = i;
  }
  m_port->SetSelection(selected);
  portRow->Add(m_port);
  column->Add(portRow, 0, wxALL, 6);
  auto* buttons = new wxStdDialogButtonSizer;
  buttons->AddButton(new wxButton(this, wxID_OK, "OK"));
  buttons->AddButton(new wxButton(this, wxID_CANCEL, ToWx("キャンセル")));
  buttons->Realize();
  column->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 6);
  SetSizerAndFit(column);
  if (m_row >= 0 && m_row < 7)
    m_rows[m_row]->SetValue(true);
  else
    m_none->SetValue(true);
  UpdatePort();
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
}

void CSpecialScannerDialog::ChooseRow(int row) {
  if (row < 0 || row >= 7) return;
  // SetValue raises no radio event, so the row and the port state are updated by hand.
  m_rows[row]->SetValue(true);
  m_row = row;
  UpdatePort();
}

void CSpecialScannerDialog::UpdatePort() {
  bool on = m_row == 6;
  m_port->Enable(on);
  m_portLabel->Enable(on);
}

void CSpecialScannerDialog::OnOk() {
  // The disabled port list still has a selection, so a port is returned for rows other than 6 too.
  // No selection counts as index 0.
  m_portIndex = m_port->GetSelection() < 0 ? 0 : m_port->GetSelection();
  m_portText = FromWx(m_port->GetStringSelection());
  SetReturnCode(wxID_OK);
  if (IsModal()) EndModal(wxID_OK);
}

void CSpecialScannerDialog::OnCancel() {
  // 7 lies outside the rows 0 to 6, so a row clicked before the cancel is not taken over.
  m_row = 7;
  SetReturnCode(wxID_CANCEL);
  if (IsModal()) EndModal(wxID_CANCEL);
}

}  // namespace scanner
