#include "dialogs/progress_sink_dialog.h"

#include "dialogs/dlg_progress.h"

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

}  // namespace

std::unique_ptr<IProgressSink> OpenProgressDialogSink(const char* caption) {
  auto sink = std::make_unique<CProgressDialogSink>();
  if (!sink->Open(caption)) return nullptr;
  return sink;
}

void InstallProgressDialogSinks() { SetProgressSinkFactory(&OpenProgressDialogSink); }
