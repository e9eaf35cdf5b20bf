#include "dialogs/progress_sink_dialog.h"

#include <wx/app.h>
#include <wx/window.h>

#include "common/file_transfer.h"
#include "dialogs/dlg_fileop_progress.h"
#include "dialogs/dlg_progress.h"
#include "docfiles/doc_transfer.h"

namespace {

class CProgressDialogSink : public IProgressSink {
 public:
  bool Open(const char* caption) {
    if (!m_dialog.Create(nullptr)) return false;
    if (caption && *caption) m_dialog.SetWindowText(caption);
    return true;
  }
  ~CProgressDialogSink() override { m_dialog.DestroyWindow(); }
  void SetRange(int low, int high) override { m_dialog.SetRange(low, high); }
  void SetPos(int pos) override { m_dialog.SetPos(pos); }
  bool IsCancelled() override { return m_dialog.IsCancelled(); }

 private:
  CDlgProgress m_dialog;
};

// The main window in front, then the file-operation dialog over it (which
// disables it while the dialog exists); the main window comes to the front
// again when the dialog goes.
class CFileOpProgressSink : public IFileOpProgress {
 public:
  bool Open(int operation) {
    RaiseMainWindow();
    if (!m_dialog.Create(nullptr)) return false;
    m_dialog.SetOperation(operation);
    m_dialog.SetFileText("", "");
    return true;
  }
  ~CFileOpProgressSink() override {
    m_dialog.DestroyWindow();
    RaiseMainWindow();
  }
  int IsCancelled() override { return m_dialog.IsCancelled() ? 1 : 0; }
  void SetFileText(const std::string& fileLine, const std::string& counterLine) override {
    m_dialog.SetFileText(fileLine, counterLine);
  }

 private:
  static void RaiseMainWindow() {
    if (wxWindow* main = wxTheApp ? wxTheApp->GetTopWindow() : nullptr) main->Raise();
  }
  CDlgFileOpProgress m_dialog;
};

}  // namespace

std::unique_ptr<IFileOpProgress> OpenFileOpProgressDialog(int operation) {
  auto sink = std::make_unique<CFileOpProgressSink>();
  if (!sink->Open(operation)) return nullptr;
  return sink;
}

std::unique_ptr<IProgressSink> OpenProgressDialogSink(const char* caption) {
  auto sink = std::make_unique<CProgressDialogSink>();
  if (!sink->Open(caption)) return nullptr;
  return sink;
}

void InstallProgressDialogSinks() {
  SetProgressSinkFactory(&OpenProgressDialogSink);
  SetFileOpProgressFactory(&OpenFileOpProgressDialog);
}
