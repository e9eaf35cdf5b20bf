// The dedicated-driver model choice: one row per driver family, and the
// parallel port for the parallel-port model.
#pragma once

#include <wx/dialog.h>

#include <string>

class wxChoice;
class wxRadioButton;
class wxStaticText;

namespace scanner {

enum : int { IDC_SPECIAL_PORT = 1100, IDC_SPECIAL_PORT_LABEL = 99 };
inline constexpr int kSpecialRowIds[7] = {1030, 1033, 1015, 1017, 1016, 1029, 1102};

// The parallel ports offered for a machine kind (1 PC/AT, 2 PC-98).
const char* const* SpecialPorts(int machineKind, int& count);

class CSpecialScannerDialog : public wxDialog {
 public:
  // `row` -1 none, 0 to 6 a driver row; `portText` the stored port.
  CSpecialScannerDialog(wxWindow* parent, int row, int machineKind, const std::string& portText);

  // After OK: the row (7 when cancelled), the port index and text.
  int m_row;
  int m_portIndex = 0;
  std::string m_portText;

  void ChooseRow(int row);
  void OnOk();
  void OnCancel();

 private:
  void UpdatePort();

  wxRadioButton* m_none = nullptr;  // the group's hidden "no row"
  wxRadioButton* m_rows[7] = {};
  wxChoice* m_port = nullptr;
  wxStaticText* m_portLabel = nullptr;
};

}  // namespace scanner
