// The windowed converter's one dialog: an older version, a desktop kind and
// one of that version's desktops, converted and registered on request.
#pragma once

#include <string>
#include <vector>

#include "converter/convert_job.h"
#include "platform/ui/dialog.h"

class wxChoice;

class CConvertDlg : public CDialog {
 public:
  CConvertDlg();
  BOOL OnInitDialog() override;

 private:
  wxChoice* Combo(int id) const;
  void ListDesktops();
  void ShowSelectedDesktop();
  void OnConvert();
  void OnAbout();
  void EnableDesktopControls(bool enable);

  std::vector<int> m_versions;
  std::vector<OlderDesktop> m_desktops;
  std::string m_olderDataFolder;
  int m_listedVersion = 0;
};
