/*
 * Lets the user edit the web server's settings, moving values between the controls and m_model,
 * which loads and stores them. Loading runs from the model to the controls; OK copies the controls
 * back, stores them and loads again. Two flags keep the program's own writes apart from the
 * user's: m_filling silences OnEdit while the controls are filled, and m_passwordTouched tells
 * whether the password box holds an entry or only the mask. The window is hidden rather than
 * destroyed, so one object serves repeated showings.
 */
#include "webviewer/config_frm.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <cmath>

#include "platform/ui/message_box.h"
#include "platform/ui/wx_text.h"
#include "webviewer/start_frm.h"
#include "webviewer/web_settings.h"

using platform::ui::ToWx;

namespace {
// What the password box shows for a stored password: eight masked
// characters that are never the password itself.
const wxString kStoredPasswordMask = wxString(wxT("\x01\x01\x01\x01\x01\x01\x01\x01"));

void NotifyPortChange() {
  AfxMessageBox("ポートの変更はサーバーを再起動したときに適用されます", MB_OK | MB_ICONINFORMATION);
}

void NotifyReachChange() {
  AfxMessageBox("接続できるコンピューターの変更はサーバーを再起動したときに適用されます",
                MB_OK | MB_ICONINFORMATION);
}

const char* const kLocalOnlyText =
    "パスワードを設定するか、ネットワークからの接続を許可するまで、\n"
    "このコンピューターのブラウザーからだけ接続できます。";
const char* const kNetworkText = "ネットワーク上のコンピューターのブラウザーから接続できます。";

// The port the server takes when the default one needs rights the user
// does not have.
std::string PortFallbackText() {
  return "既定の" + std::to_string(kDefaultWebPort) + "番を使う権限がないときは、" +
         std::to_string(kUserWebPort) + "番を使います。";
}
}  // namespace

TConfigFrm::TConfigFrm(TStartFrm* start)
    : wxDialog(nullptr, wxID_ANY, ToWx("ビューワー設定"), wxDefaultPosition, wxSize(291, 210),
               wxDEFAULT_DIALOG_STYLE),
      m_start(start) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* connection = new wxStaticBoxSizer(wxVERTICAL, this, ToWx("接続 設定"));
  auto* portRow = new wxBoxSizer(wxHORIZONTAL);
  portRow->Add(new wxStaticText(this, wxID_ANY, ToWx("ポート番号")), 0,
               wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  m_port = new wxSpinCtrl(this, wxID_ANY, std::to_string(kDefaultWebPort), wxDefaultPosition,
                          wxDefaultSize, wxSP_ARROW_KEYS, 0, 65535, kDefaultWebPort);
  portRow->Add(m_port, 1);
  connection->Add(portRow, 0, wxEXPAND | wxALL, 3);
  connection->Add(new wxStaticText(this, wxID_ANY, ToWx(PortFallbackText())), 0,
                  wxLEFT | wxRIGHT | wxBOTTOM, 3);
  auto* passwordRow = new wxBoxSizer(wxHORIZONTAL);
  passwordRow->Add(new wxStaticText(this, wxID_ANY, ToWx("パスワード")), 0,
                   wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  m_password = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  m_password->SetMaxLength(kMostWebPasswordChars);
  passwordRow->Add(m_password, 1);
  connection->Add(passwordRow, 0, wxEXPAND | wxALL, 3);
  m_network =
      new wxCheckBox(this, wxID_ANY, ToWx("パスワードなしでネットワークからの接続を許可する"));
  connection->Add(m_network, 0, wxALL, 3);
  m_reach = new wxStaticText(this, wxID_ANY, ToWx(kLocalOnlyText));
  connection->Add(m_reach, 0, wxEXPAND | wxALL, 3);
  top->Add(connection, 0, wxEXPAND | wxALL, 5);
  auto* view = new wxStaticBoxSizer(wxVERTICAL, this, ToWx("表示 設定"));
  m_download = new wxCheckBox(this, wxID_ANY, ToWx("ダウンロード表示を許可する"));
  m_conv = new wxCheckBox(this, wxID_ANY, ToWx("MS-Word,MS-Excel文書はHTMLに変換する"));
  // Hidden, yet still filled from the model and read back, so that saving carries the ConvWE value
  // through unchanged. A hidden control takes no room in the sizer.
  m_conv->Hide();
  view->Add(m_download, 0, wxALL, 3);
  view->Add(m_conv, 0, wxALL, 3);
  top->Add(view, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  // The toolkit's stock buttons, in Japanese as its texts are.
  m_ok = new wxButton(this, wxID_OK);
  auto* cancel = new wxButton(this, wxID_CANCEL);
  auto* defaults = new wxButton(this, wxID_ANY, ToWx("初期設定に戻す"));
  buttons->Add(m_ok, 0, wxRIGHT, 4);
  buttons->Add(cancel, 0, wxRIGHT, 4);
  buttons->Add(defaults, 0);
  top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
  SetSizerAndFit(top);
  m_ok->SetDefault();
  SetEscapeId(wxID_CANCEL);
  CentreOnScreen();

  m_ok->Bind(wxEVT_BUTTON, &TConfigFrm::OnOk, this);
  cancel->Bind(wxEVT_BUTTON, &TConfigFrm::OnCancel, this);
  defaults->Bind(wxEVT_BUTTON, &TConfigFrm::OnDefaults, this);
  m_download->Bind(wxEVT_CHECKBOX, &TConfigFrm::OnCheck, this);
  m_conv->Bind(wxEVT_CHECKBOX, &TConfigFrm::OnCheck, this);
  m_network->Bind(wxEVT_CHECKBOX, &TConfigFrm::OnCheck, this);
  m_password->Bind(wxEVT_TEXT, &TConfigFrm::OnEdit, this);
  m_port->Bind(wxEVT_SPINCTRL, &TConfigFrm::OnEdit, this);
  m_port->Bind(wxEVT_TEXT, &TConfigFrm::OnEdit, this);
  Bind(wxEVT_CLOSE_WINDOW, &TConfigFrm::OnClose, this);
  // The buttons' commands as another process sends them (WM_COMMAND IDOK
  // and IDCANCEL).
  Bind(wxEVT_MENU, &TConfigFrm::OnOk, this, IDOK);
  Bind(wxEVT_MENU, &TConfigFrm::OnCancel, this, IDCANCEL);

  // Must come last: it writes to the controls created above.
  LoadSettings();
}

void TConfigFrm::ModelToControls() {
  // Filling the port may send edit events; with this flag set, OnEdit does not take them for the
  // user's typing and leaves the OK button alone.
  m_filling = true;
  // Rounds to the nearest whole port instead of cutting off: 8080.6 would show as 8081.
  m_port->SetValue(static_cast<int>(std::lround(m_model.PortValue)));
  // An entry not yet stored is put back as typed. Otherwise the mask only says that a hash exists,
  // since the password itself cannot be shown from it.
  if (m_model.PasswordEdited) {
    m_password->ChangeValue(platform::ui::ToWx(m_model.PasswordEntry));
  } else {
    m_password->ChangeValue(m_model.StoredPasswordHash.empty() ? wxString() : kStoredPasswordMask);
  }
  // Without this the mask could be read back as a new password by ControlsToModel.
  m_passwordTouched = false;
  m_download->SetValue(m_model.Download);
  m_conv->SetValue(m_model.ConvWE);
  m_conv->Enable(m_model.Download);
  m_network->SetValue(m_model.AllowNetwork);
  m_filling = false;
  ShowReach();
}

void TConfigFrm::ShowReach() {
  // Once touched, the box decides, even against a stored password: emptying it with the network
  // box unticked switches the text to local only. Untouched, it holds at most the mask, so the
  // model is asked instead.
  const bool password =
      m_passwordTouched ? !m_password->GetValue().empty() : m_model.PasswordIsSet();
  const bool network = password || m_network->GetValue();
  m_reach->SetLabel(ToWx(network ? kNetworkText : kLocalOnlyText));
  // One text has two lines and the other has one, so the rows are placed anew.
  Layout();
}

void TConfigFrm::ControlsToModel() {
  m_model.PortValue = m_port->GetValue();
  // An untouched box leaves the model's password fields as they are, which keeps the stored
  // password.
  if (m_passwordTouched) {
    m_model.PasswordEdited = true;
    m_model.PasswordEntry = platform::ui::FromWx(m_password->GetValue());
  }
  m_model.Download = m_download->GetValue();
  m_model.ConvWE = m_conv->GetValue();
  m_model.AllowNetwork = m_network->GetValue();
}

void TConfigFrm::LoadSettings() {
  m_model.LoadSettings();
  ModelToControls();
}

void TConfigFrm::SaveSettings() {
  ControlsToModel();
  // Asked after the controls were copied, so it reflects the values shown, and before storing, so
  // nothing the save changes in the model can alter the answer.
  const bool opensNetwork = m_model.OpensNetwork();
  if (m_model.SaveSettings()) NotifyPortChange();
  if (m_start->ServerReachDiffers(opensNetwork)) NotifyReachChange();
}

void TConfigFrm::ShowSettings() {
  // Loading first drops edits left over from an earlier showing. The result of the save below is
  // ignored, so no port notice appears here.
  LoadSettings();
  // Showing writes every value, the defaults of missing ones included.
  m_model.SaveSettings();
  // Disabled only after the controls are filled; the first edit or tick enables it again.
  m_ok->Disable();
  Show();
  Raise();
}

void TConfigFrm::OnOk(wxCommandEvent&) {
  SaveSettings();
  // Reads the stored values back, so that the model and the controls agree with the store before
  // the window goes.
  LoadSettings();
  Hide();
  m_start->EndConfigOnlyRun();
}

// The controls are not copied to the model; what was typed stays in them until the next
// LoadSettings overwrites it.
void TConfigFrm::OnCancel(wxCommandEvent&) {
  Hide();
  m_start->EndConfigOnlyRun();
}

void TConfigFrm::OnClose(wxCloseEvent&) { Hide(); }

// Changes the model and the controls only; the store is not written until OK.
void TConfigFrm::OnDefaults(wxCommandEvent&) {
  m_model.ApplyDefaults();
  ModelToControls();
  // Has to follow ModelToControls, which clears the flag. Once set, OK takes the box's contents as
  // the password.
  m_passwordTouched = true;
  m_ok->Enable();
}

// Shared by the three check boxes. It needs no m_filling test, because setting a wxCheckBox from
// code sends no event.
void TConfigFrm::OnCheck(wxCommandEvent&) {
  m_ok->Enable();
  m_conv->Enable(m_download->GetValue());
  ShowReach();
}

void TConfigFrm::OnEdit(wxCommandEvent& event) {
  if (m_filling) return;
  // The port has no bearing on who can connect, so only the password refreshes the reach text.
  if (event.GetEventObject() == m_password) {
    m_passwordTouched = true;
    ShowReach();
  }
  m_ok->Enable();
}
