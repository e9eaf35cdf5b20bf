// The modeless import progress dialog over the frame as the document import
// reports to it (the frame is disabled while it is up).
#pragma once

#include "app/main_frame.h"
#include "dialogs/dlg_import_progress.h"
#include "docfiles/doc_import.h"

class CImportProgressAdapter : public IImportProgress {
 public:
  explicit CImportProgressAdapter(CDlgImportProgress& dialog) : m_dialog(dialog) {}
  void SetPos(int pos) override { m_dialog.SetPos(pos); }
  bool IsCancelled() override { return m_dialog.IsCancelled(); }
  void SetFileName(const std::string& name) override { m_dialog.SetFileName(name); }
  void SetFileName2(const std::string& text) override { m_dialog.SetFileName2(text); }
  void SetText2(const std::string& text) override { m_dialog.SetText2(text); }

 private:
  CDlgImportProgress& m_dialog;
};

struct ImportProgressWindow {
  CDlgImportProgress dialog;
  CImportProgressAdapter adapter{dialog};
  bool created = false;
  ImportProgressWindow(CMainFrame& frame, int total) {
    dialog.m_fileTotal = total;
    created = dialog.Create(&frame);
  }
  ~ImportProgressWindow() {
    if (created) dialog.DestroyWindow();
  }
  ImportProgressWindow(const ImportProgressWindow&) = delete;
  ImportProgressWindow& operator=(const ImportProgressWindow&) = delete;
  // The import's progress sink, or null when the dialog could not be made.
  IImportProgress* sink() { return created ? &adapter : nullptr; }
};
