#include "converter/convert_dlg.h"

#include <wx/choice.h>

#include "common/file_utils.h"
#include "converter/converter_resources.h"
#include "converter/progress_dlg.h"
#include "platform/fs/path_map.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"

namespace {

int Tell(const std::string& text, UINT icon, UINT buttons = MB_OK) {
  return MessageBox(nullptr, text.c_str(), kConverterTitle, buttons | icon);
}

}  // namespace

CConvertDlg::CConvertDlg() : CDialog(IDD_CONVERT, nullptr, &ConverterResources()) {
  Bind(
      wxEVT_CHOICE, [this](wxCommandEvent&) { ListDesktops(); }, IDC_VERSION);
  Bind(
      wxEVT_CHOICE, [this](wxCommandEvent&) { ListDesktops(); }, IDC_KIND);
  Bind(
      wxEVT_CHOICE, [this](wxCommandEvent&) { ShowSelectedDesktop(); }, IDC_DESKTOP);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { OnConvert(); }, IDC_CONVERT);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { OnAbout(); }, IDC_ABOUT);
}

wxChoice* CConvertDlg::Combo(int id) const { return dynamic_cast<wxChoice*>(GetDlgItem(id)); }

BOOL CConvertDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  for (const char* kind : {"ローカル", "リムーバブル", "ネットワーク"})
    Combo(IDC_KIND)->Append(platform::ui::ToWx(kind));
  std::string data;
  GetUserDataFolder(data);  // made when missing
  CenterWindowOnDesktop(this);
  m_versions = ListOlderVersions();
  for (int v : m_versions) Combo(IDC_VERSION)->Append(platform::ui::ToWx(OlderVersionName(v)));
  if (m_versions.empty()) {
    for (int id : {IDC_VERSION, IDC_KIND, IDC_DESKTOP, IDC_SELECTED, IDC_CONVERT})
      if (wxWindow* w = GetDlgItem(id)) w->Disable();
    CallAfter([] { Tell("前バージョンの情報を取得できませんでした。", MB_ICONWARNING); });
    return TRUE;
  }
  Combo(IDC_VERSION)->SetSelection(0);
  Combo(IDC_KIND)->SetSelection(0);
  ListDesktops();
  return TRUE;
}

void CConvertDlg::EnableDesktopControls(bool enable) {
  for (int id : {IDC_DESKTOP, IDC_SELECTED, IDC_CONVERT})
    if (wxWindow* w = GetDlgItem(id)) w->Enable(enable);
}

void CConvertDlg::ListDesktops() {
  m_desktops.clear();
  m_olderDataFolder.clear();
  Combo(IDC_DESKTOP)->Clear();
  SetDlgItemText(IDC_SELECTED, "");
  const int versionIndex = Combo(IDC_VERSION)->GetSelection();
  if (versionIndex < 0 || versionIndex >= static_cast<int>(m_versions.size())) return;
  m_listedVersion = m_versions[versionIndex];
  if (!ListOlderDesktops(Combo(IDC_KIND)->GetSelection(), m_listedVersion, m_desktops,
                         m_olderDataFolder))
    Tell("デスクトップをリストアップ出来ません。", MB_ICONWARNING);
  for (const auto& d : m_desktops) Combo(IDC_DESKTOP)->Append(platform::ui::ToWx(d.comboText));
  EnableDesktopControls(!m_desktops.empty());
  if (m_desktops.empty()) {
    CallAfter([] { Tell("コンバートするデスクトップがありません。", MB_ICONWARNING); });
    return;
  }
  Combo(IDC_DESKTOP)->SetSelection(0);
  ShowSelectedDesktop();
}

void CConvertDlg::ShowSelectedDesktop() {
  const int i = Combo(IDC_DESKTOP)->GetSelection();
  SetDlgItemText(IDC_SELECTED, i >= 0 && i < static_cast<int>(m_desktops.size())
                                   ? m_desktops[i].comboText.c_str()
                                   : "");
}

void CConvertDlg::OnConvert() {
  const int i = Combo(IDC_DESKTOP)->GetSelection();
  if (i < 0 || i >= static_cast<int>(m_desktops.size())) return;
  wxBusyCursor wait;
  ConvertJob job{m_listedVersion, m_desktops[i], m_olderDataFolder};
  int result;
  {
    CDialogProgress progress(this, kConverterTitle);
    result = ConvertOlderDesktop(job, progress, [] {
      return Tell("既に新しい管理ファイルが存在します。\n上書きしますか。", MB_ICONQUESTION,
                  MB_YESNO) == IDYES;
    });
  }
  if (result == CONVERT_OK)
    Tell(platform::fs::PathForUser(job.desktop.path) + "\nのコンバートが完了しました。",
         MB_ICONINFORMATION);
}

void CConvertDlg::OnAbout() {
  CDialog about(IDD_ABOUT, this, &ConverterResources());
  about.DoModal();
}
