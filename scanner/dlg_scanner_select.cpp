/*
 * Shows the installed scanner sources in a list, lets the user pick one or, through
 * CSpecialScannerDialog, a dedicated-driver row, and stores the choice. The constructor restores
 * the earlier choice from the settings and from the shared CDlgScannerSelect state, which fetches
 * the source names once and keeps them. Row numbers 0 to 6 stand for a dedicated driver and 7 for
 * a source from the list, so the two exclude each other. OnOk and OnSpecial save through
 * SaveScannerSet before closing, while OnCancel saves nothing. DoModal turns the outcome into IDOK
 * or IDCANCEL.
 */
#include "scanner/dlg_scanner_select.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstdio>

#include "platform/imaging/global_memory.h"
#include "platform/registry/ini.h"
#include "platform/scan/partwain.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"
#include "scanner/dlg_special_scanner.h"
#include "scanner/scan_state.h"

namespace ps = platform::scan;

namespace scanner {

using platform::ui::FromWx;
using platform::ui::ToWx;

std::string SelectVersionLabel(const std::string& version) {
  int a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(version.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d) < 3) return {};
  char text[32];
  std::snprintf(text, sizeof text, "v. %d", c);
  return text;
}

CScannerSelectDialog::CScannerSelectDialog(wxWindow* parent, CDlgScannerSelect& state)
    : wxDialog(parent, wxID_ANY, ToWx("スキャナドライバの選択")), m_state(state) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  m_list = new wxListBox(this, IDC_SELECT_LIST, wxDefaultPosition, wxSize(320, 140));
  column->Add(m_list, 1, wxEXPAND | wxALL, 8);
  m_check = new wxCheckBox(this, IDC_SELECT_OWN_DIALOG,
                           ToWx("スキャナメーカーの\nTwainインターフェースを使用しない"));
  column->Add(m_check, 0, wxLEFT | wxRIGHT, 8);
  auto* special = new wxButton(this, IDC_SELECT_SPECIAL, ToWx("Ｖｅｒ．４．０互換ドライバ"));
  column->Add(special, 0, wxALL, 8);
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  m_version = new wxStaticText(this, IDC_SELECT_VERSION, "v. XXX");
  bottom->Add(m_version, 1, wxALIGN_CENTER_VERTICAL);
  m_ok = new wxButton(this, wxID_OK, "OK");
  m_cancel = new wxButton(this, wxID_CANCEL, ToWx("キャンセル"));
  bottom->Add(m_ok, 0, wxRIGHT, 6);
  bottom->Add(m_cancel);
  column->Add(bottom, 0, wxEXPAND | wxALL, 8);
  // The compatible-driver button is not offered; sizers close its gap.
  special->Hide();

  // The stored choice.
  m_storedCheck = IniInt("SCANNER SET", "PARTWAIN CHECK", -1);
  m_selectItem = IniInt("SCANNER SET", "SELECTITEM", 7);
  // A value outside 0 to 6 counts as no dedicated row: a stored 9 becomes 7 here and -1 for
  // CSpecialScannerDialog, which then preselects nothing.
  if (m_selectItem < 0 || m_selectItem > 6) {
    m_selectItem = 7;
    m_specialRow = -1;
  } else {
    m_specialRow = m_selectItem;
  }
  m_portText = IniString("SCANNER SET", "SCANNER PARA PORT");
  if (m_state.m_current.empty())
    if (LPCSTR def = ps::GetTwainDefSource()) m_state.m_current = def;
  const auto& sources = m_state.Sources(platform::ui::GetHwnd(this));
  bool found = false;
  for (const std::string& name : sources) {
    if (name.empty()) continue;
    m_list->Append(ToWx(name));
    found = found || name == m_state.m_current;
  }
  // A current source that is not in the list is forgotten, so the dialog opens with nothing
  // selected and OK disabled.
  if (!found) m_state.m_current.clear();

  // The stored tick counts only for a registered source; with nothing stored (-1) the box starts
  // ticked.
  if (m_selectItem == 7 && !m_state.m_current.empty()) {
    if (!ps::IsRegisteredTwainSource(m_state.m_current.c_str())) {
      m_check->SetValue(false);
      m_check->Enable(false);
    } else if (m_storedCheck == -1) {
      m_check->SetValue(true);
    } else {
      m_check->SetValue(m_storedCheck == 1);
    }
    m_list->SetStringSelection(ToWx(m_state.m_current));
  } else {
    // OK stays disabled until OnSelectionChanged finds a selected entry.
    m_list->SetSelection(wxNOT_FOUND);
    m_check->SetValue(false);
    m_check->Enable(false);
    m_ok->Enable(false);
    m_cancel->SetFocus();
  }

  // The support library's version; without it the check box goes too.
  std::string mdr = CDlgScannerSelect::ModuleFolderPath("Partwain.mdr");
  char version[60] = {};
  GetPrivateProfileString("PartwainMdr Infomation", "Version", "", version, sizeof version,
                          mdr.c_str());
  if (version[0]) {
    m_version->SetLabel(ToWx(SelectVersionLabel(version)));
  } else {
    // The hidden box keeps its value, and OnOk still saves it through CheckState.
    m_version->Hide();
    m_check->Hide();
  }
  SetSizerAndFit(column);
  CentreOnParent();

  m_list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnSelectionChanged(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSpecial(); }, IDC_SELECT_SPECIAL);
}

int CScannerSelectDialog::CheckState() const { return m_check->GetValue() ? 1 : 0; }

void CScannerSelectDialog::SelectSource(const std::string& name) {
  // SetStringSelection raises no list event, so the handler has to be called here.
  m_list->SetStringSelection(ToWx(name));
  OnSelectionChanged();
}

void CScannerSelectDialog::OnSelectionChanged() {
  // Choosing from the list gives up a stored dedicated row. The tick is then set afresh from the
  // registration, not from the stored value.
  m_selectItem = 7;
  const int at = m_list->GetSelection();
  if (at != wxNOT_FOUND) {
    const std::string name = FromWx(m_list->GetString(static_cast<unsigned>(at)));
    bool registered = ps::IsRegisteredTwainSource(name.c_str()) != 0;
    m_check->SetValue(registered);
    m_check->Enable(registered);
  }
  m_ok->Enable(at != wxNOT_FOUND);
}

void CScannerSelectDialog::OnOk() {
  // The flag lets only the first close request save and end the dialog.
  if (m_closing) return;
  const int at = m_list->GetSelection();
  if (at == wxNOT_FOUND) return;
  m_closing = true;
  CDlgScannerSelect::SaveScannerSet(CheckState(), m_selectItem, 0, m_portText.c_str());
  m_state.m_current = FromWx(m_list->GetString(static_cast<unsigned>(at)));
  ps::SetTwainDefSource(m_state.m_current.c_str());
  CDlgScannerSelect::FixEpsonThreshold(m_state.m_current.c_str());
  End(wxID_OK);
}

void CScannerSelectDialog::OnCancel() {
  if (m_closing) return;
  m_closing = true;
  End(wxID_CANCEL);
}

void CScannerSelectDialog::OnSpecial() {
  Hide();
  CSpecialScannerDialog special(this, m_specialRow, CDlgScannerSelect::MachineKind(), m_portText);
  int code = special.ShowModal();
  // OK without a chosen row comes back as -1 and a cancel as 7; neither touches the stored
  // settings.
  if (code == wxID_OK && special.m_row >= 0 && special.m_row <= 6) {
    m_closing = true;
    m_selectItem = special.m_row;
    m_portText = special.m_portText;
    CDlgScannerSelect::SaveScannerSet(CheckState(), m_selectItem, special.m_portIndex,
                                      m_portText.c_str());
    End(wxID_OK);
    return;
  }
  if (IsModal()) Show();
}

void CScannerSelectDialog::End(int code) {
  // The return code is set in either case, because EndModal may only be called while the dialog
  // runs modally.
  SetReturnCode(code);
  if (IsModal()) EndModal(code);
}

}  // namespace scanner

// The library-wide selection state's side of the dialog.

const std::vector<std::string>& CDlgScannerSelect::Sources(HWND owner) {
  if (m_sourcesFetched) return m_sources;
  // Set before the fetch, so an empty or failed answer is kept as well and not asked for again.
  m_sourcesFetched = true;
  HGLOBAL list = nullptr;
  int count = ps::GetTwainSource(owner, &list);
  if (list) {
    const char* p = static_cast<const char*>(GlobalLock(list));
    // The block holds the names one after another, each ended by a NUL: after "AB" the pointer
    // moves on 3 bytes. A failed lock leaves p null and the list empty.
    for (int i = 0; p && i < count; ++i) {
      m_sources.emplace_back(p);
      p += m_sources.back().size() + 1;
    }
    GlobalUnlock(list);
    GlobalFree(list);
  }
  return m_sources;
}

std::string CDlgScannerSelect::ModuleFolderPath(const char* file) {
  std::string path = file;
  // On failure the bare file name is returned, without a folder.
  if (!CSpecialScanner::MakeDriverPath(path)) return file;
  return path;
}

int CDlgScannerSelect::DoModal(HWND owner) {
  scanner::CScannerSelectDialog dialog(platform::ui::FromHwnd(owner), *this);
  int code = dialog.ShowModal();
  return code == wxID_OK ? IDOK : IDCANCEL;
}
