// CDlgRefresh: the modeless refresh dialog (a text and Cancel) of folder
// synchronisation, folder-tree registration and reading the folder tree. It
// is the filing store's IRefreshDialog.
//
// It has no Create of its own; the caller runs it over the main frame:
//
//   EnableWindow(frameHwnd, FALSE);               // the frame's modal state
//   CDlgRefresh refresh;
//   refresh.Create(resources::dlg::IDD_REFRESH, frame);
//   refresh.SetTitle("ツリー構造の取得");
//   refresh.SetText("検索中...");
//   refresh.Show();                               // or let the store show it
//   store.ScanFolderFiles(&refresh, folder);
//   EnableWindow(frameHwnd, TRUE);                // before it goes
//   refresh.DestroyWindow();
#pragma once

#include <string>

#include "platform/ui/dialog.h"
#include "store/filing_store.h"

class CDlgRefresh : public CDialog, public IRefreshDialog {
 public:
  CDlgRefresh();
  ~CDlgRefresh() override;

  // Sets the text of control 3341 when it differs from the one shown, and
  // repaints it at once.
  void SetText(const std::string& text) override;
  // Pumps waiting messages; true when Cancel was pressed since the last
  // question (the mark is then cleared).
  bool IsCancelled() override;
  bool IsVisible() override { return IsShown(); }
  void Show() override { CDialog::Show(true); }
  using CDialog::Show;

  BOOL OnInitDialog() override;

 protected:
  void OnOK() override {}
  void OnCancel() override { m_cancelled = 1; }

 private:
  int m_cancelled = 0;
};

// Creates |dialog| over |owner| as the progress of reading a folder tree
// (its title and first text) and shows it. The caller disables the owner
// before and enables it again before destroying the dialog.
void ShowTreeReadingProgress(CDlgRefresh& dialog, wxWindow* owner);
