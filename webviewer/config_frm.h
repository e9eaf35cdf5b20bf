// The web viewer's settings window: port, password, who may connect and
// the download switch, stored through the property store.
#pragma once

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "webviewer/web_settings.h"

class TStartFrm;

class TConfigFrm : public wxDialog {
 public:
  explicit TConfigFrm(TStartFrm* start);
  // Loads the stored values into the controls and the program-wide
  // settings.
  void LoadSettings();
  void SaveSettings();
  // Shows the window modelessly (loading, then storing every value).
  void ShowSettings();
  TConfigModel& Model() { return m_model; }

 private:
  void ModelToControls();
  void ControlsToModel();
  void OnOk(wxCommandEvent&);
  void OnCancel(wxCommandEvent&);
  void OnDefaults(wxCommandEvent&);
  void OnCheck(wxCommandEvent&);
  void OnEdit(wxCommandEvent&);
  void OnClose(wxCloseEvent&);
  // The line that says who can reach the pages with the values shown.
  void ShowReach();

  TStartFrm* m_start;
  TConfigModel m_model;
  wxSpinCtrl* m_port = nullptr;
  wxTextCtrl* m_password = nullptr;
  wxCheckBox* m_download = nullptr;
  wxCheckBox* m_conv = nullptr;
  wxCheckBox* m_network = nullptr;
  wxStaticText* m_reach = nullptr;
  wxButton* m_ok = nullptr;
  bool m_filling = false;
  bool m_passwordTouched = false;
};
