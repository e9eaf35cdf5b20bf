#include "dialogs/picture_read.h"

#include <wx/toplevel.h>

#include <memory>

#include "dialogs/dlg_progress.h"
#include "dialogs/pump.h"
#include "docfiles/imaging_ctrl.h"
#include "platform/imaging/io.h"
#include "platform/imaging/result.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/message_queue.h"

namespace {

// Reads that end within this time show no dialog: a common picture, or a
// rarer one the reader answers at once.
constexpr DWORD kDialogDelayMs = 400;

// The read's progress: only repaints until the dialog is due, then the
// dialog, whose Cancel is kept once seen.
class CPictureReadProgress : public IProgressSink {
 public:
  explicit CPictureReadProgress(wxWindow* owner) : m_owner(owner), m_start(GetTickCount()) {}
  ~CPictureReadProgress() override {
    if (m_dialog) m_dialog->DestroyWindow();
    if (m_thawed) m_thawed->Freeze();
  }
  void SetRange(int, int) override {}
  void SetPos(int pos) override {
    if (Shown()) m_dialog->SetPos(pos);
  }
  bool IsCancelled() override {
    if (m_cancelled) return true;
    if (!Shown()) {
      platform::ui::PumpPaintMessages();
      return false;
    }
    m_cancelled = m_dialog->IsCancelled();
    return m_cancelled;
  }
  bool Cancelled() const { return m_cancelled; }
  bool DialogShown() const { return m_dialog != nullptr; }

 private:
  bool Shown() {
    if (m_dialog) return true;
    if (m_failed || GetTickCount() - m_start < kDialogDelayMs) return false;
    auto dialog = std::make_unique<CDlgProgress>();
    if (!dialog->Create(m_owner)) {
      m_failed = true;
      return false;
    }
    dialog->SetWindowText("画像を読み込んでいます。");
    dialog->SetRange(0, 100);
    m_dialog = std::move(dialog);
    // An owner that holds its painting until the read is done (a change of
    // its layout) paints while the dialog is up, and holds it again after.
    wxWindow* top = m_owner ? wxGetTopLevelParent(m_owner) : nullptr;
    if (top && top->IsFrozen()) {
      top->Thaw();
      m_thawed = top;
    }
    // The dialog's coming set the waits of other progress dialogs: this
    // read's wait is its own.
    InstallOwnWait();
    return true;
  }

 public:
  // The wait of a read that reports no progress (a size asked of the
  // reader program): the same repaints, dialog and Cancel.
  void InstallOwnWait() {
    platform::imaging::SetReaderWait([this] { return !IsCancelled(); });
  }

 private:
  wxWindow* m_owner;
  DWORD m_start;
  std::unique_ptr<CDlgProgress> m_dialog;
  wxWindow* m_thawed = nullptr;
  bool m_cancelled = false;
  bool m_failed = false;
};

}  // namespace

short LoadPictureWithCancel(CImagingCtrl& control, const std::string& fileName, wxWindow* owner,
                            int page) {
  short result = -1;
  bool cancelled = false;
  {
    CPictureReadProgress progress(owner);
    progress.InstallOwnWait();
    control.m_progress = {&progress, 0, 100, 0, 1};
    control.SetProgressEvents(TRUE);
    try {
      // The size first: some kinds learn it only from the reader, and a
      // Cancel then ends the read before the load starts another.
      const short info = control.GetFileInfo(fileName.c_str(), page, 0);
      cancelled = progress.Cancelled() || info == platform::imaging::kErrCancelled;
      result = cancelled ? static_cast<short>(platform::imaging::kErrCancelled)
                         : control.LoadImageFile(fileName.c_str(), 0, page, 1);
    } catch (...) {
      result = -1;
    }
    cancelled = cancelled || progress.Cancelled() || control.m_progress.cancelled != 0;
    control.SetProgressEvents(FALSE);
    control.m_progress = {};
  }
  // The waits as the progress dialogs still up want them.
  InstallPictureReadWait(ProgressDialogsShown());
  return cancelled ? static_cast<short>(platform::imaging::kErrCancelled) : result;
}
