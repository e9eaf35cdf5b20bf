#include "dialogs/picture_read.h"

#include <wx/toplevel.h>

#include "dialogs/dlg_progress.h"
#include "dialogs/pump.h"
#include "docfiles/doc_import.h"
#include "docfiles/image_formats.h"
#include "docfiles/imaging_ctrl.h"
#include "platform/imaging/io.h"
#include "platform/imaging/result.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_queue.h"
#include "store/records.h"

namespace {

// Reads that end within this time show no dialog: a common picture, or a
// rarer one the reader answers at once.
constexpr DWORD kDialogDelayMs = 400;

constexpr short kCancelled = static_cast<short>(platform::imaging::kErrCancelled);

}  // namespace

// The run's progress: only repaints until a read has taken longer than a
// moment, then the dialog, whose Cancel is kept once seen; or, for a
// command with a progress dialog of its own, that dialog's Cancel.
class CPictureReadRun::CProgress : public IProgressSink {
 public:
  CProgress(wxWindow* owner, std::function<bool()> commandCancelled)
      : m_owner(owner), m_commandCancelled(std::move(commandCancelled)) {}
  ~CProgress() override { Close(); }

  void StartRead() { m_start = GetTickCount(); }
  void SetRange(int, int) override {}
  void SetPos(int pos) override {
    if (!Shown()) return;
    // A read that counts its progress moves the bar; one that only waits
    // (the reader program tells nothing until it ends) says 0 throughout,
    // which is no count: the bar pulses instead.
    if (pos > 0) m_counted = true;
    if (m_counted)
      m_dialog->SetPos(pos);
    else
      m_dialog->Pulse();
  }
  bool IsCancelled() override {
    if (m_cancelled) return true;
    if (m_commandCancelled) {
      m_cancelled = m_commandCancelled();
      return m_cancelled;
    }
    if (!Shown()) {
      platform::ui::PumpPaintMessages();
      return false;
    }
    if (!m_counted) m_dialog->Pulse();
    m_cancelled = m_dialog->IsCancelled();
    return m_cancelled;
  }
  void Cancel() { m_cancelled = true; }
  bool Cancelled() const { return m_cancelled; }

  // The wait of a read that reports no progress (a size asked of the
  // reader program): the same repaints, dialog and Cancel.
  void InstallOwnWait() {
    platform::imaging::SetReaderWait([this] { return !IsCancelled(); });
  }

  void Close() {
    if (m_dialog) {
      m_dialog->DestroyWindow();
      m_dialog.reset();
    }
  }

 private:
  bool Shown() {
    if (m_dialog) return true;
    if (m_commandCancelled || m_failed || GetTickCount() - m_start < kDialogDelayMs) return false;
    auto dialog = std::make_unique<CDlgProgress>();
    if (!dialog->Create(m_owner)) {
      m_failed = true;
      return false;
    }
    dialog->SetWindowText("画像を読み込んでいます。");
    dialog->SetRange(0, 100);
    if (!m_counted) dialog->Pulse();
    m_dialog = std::move(dialog);
    // The dialog's coming set the waits of other progress dialogs: this
    // read's wait is its own.
    InstallOwnWait();
    return true;
  }

  wxWindow* m_owner;
  std::function<bool()> m_commandCancelled;
  DWORD m_start = GetTickCount();
  std::unique_ptr<CDlgProgress> m_dialog;
  bool m_cancelled = false;
  bool m_failed = false;
  bool m_counted = false;  // the read reported a step of its own
};

CPictureReadRun::CProgress* CPictureReadRun::s_reading = nullptr;

CPictureReadRun::CPictureReadRun(wxWindow* owner, std::function<bool()> commandCancelled)
    : m_progress(std::make_unique<CProgress>(owner, std::move(commandCancelled))) {}

CPictureReadRun::~CPictureReadRun() {
  m_progress.reset();
  // The waits as the read under way or the progress dialogs still up want
  // them.
  if (s_reading)
    s_reading->InstallOwnWait();
  else
    InstallPictureReadWait(ProgressDialogsShown());
}

bool CPictureReadRun::Read(CImagingCtrl& control, const std::function<bool()>& read) {
  return Read(control, std::string(), read);
}

bool CPictureReadRun::Read(CImagingCtrl& control, const std::string& fileName,
                           const std::function<bool()>& read) {
  CProgress& progress = *m_progress;
  m_readEnd = 0;
  m_readFile = fileName;
  if (progress.Cancelled()) return false;
  platform::imaging::TakeReaderEnd();
  CProgress* const outer = s_reading;
  s_reading = &progress;
  const ImagingProgressBinding outerBinding = control.m_progress;
  progress.StartRead();
  progress.InstallOwnWait();
  control.m_progress = {&progress, 0, 100, 0, 1};
  control.SetProgressEvents(TRUE);
  bool done = false;
  try {
    done = read();
  } catch (...) {
    done = false;
  }
  if (control.m_progress.cancelled) progress.Cancel();
  // What ended a read of the file, however its result was lost on the way.
  m_readEnd = platform::imaging::TakeReaderEnd();
  // The read this one started within goes on as it was.
  control.m_progress = outerBinding;
  control.SetProgressEvents(outerBinding.active ? TRUE : FALSE);
  s_reading = outer;
  if (outer) {
    outer->InstallOwnWait();
  } else {
    // Between reads, the waits as the progress dialogs up want them.
    InstallPictureReadWait(ProgressDialogsShown());
  }
  return done && !progress.Cancelled();
}

short CPictureReadRun::Load(CImagingCtrl& control, const std::string& fileName, int page) {
  short result = -1;
  Read(control, fileName, [&] {
    // The size first: some kinds learn it only from the reader, and a
    // Cancel then ends the read before the load starts another.
    const short info = control.GetFileInfo(fileName.c_str(), page, 0);
    if (info == kCancelled) m_progress->Cancel();
    if (m_progress->Cancelled()) return false;
    result = control.LoadImageFile(fileName.c_str(), 0, page, 1);
    return result == 0;
  });
  return Cancelled() ? kCancelled : result;
}

short CPictureReadRun::Info(CImagingCtrl& control, const std::string& fileName, int page) {
  short result = -1;
  Read(control, fileName, [&] {
    result = control.GetFileInfo(fileName.c_str(), page, 0);
    return result == 0;
  });
  return Cancelled() ? kCancelled : result;
}

bool CPictureReadRun::Cancelled() const { return m_progress->Cancelled(); }

std::string CPictureReadRun::ReasonFor(const std::string& fileName) const {
  return PictureReadReason(m_readEnd, fileName);
}

void CPictureReadRun::Close() { m_progress->Close(); }

short LoadPictureWithCancel(CImagingCtrl& control, const std::string& fileName, wxWindow* owner,
                            int page) {
  CPictureReadRun run(owner);
  return run.Load(control, fileName, page);
}

bool ReadChosenThumbnail(const std::string& fileName, ThumbRecord& thumb, wxWindow* owner) {
  CImagingCtrl control;
  control.SetFlag20(FALSE);
  const short read = LoadPictureWithCancel(control, fileName, owner);
  if (read == 0) return MakeChosenThumbnail(control, thumb);
  if (const std::string reason = PictureReadReason(read, fileName); !reason.empty())
    AfxMessageBox(reason.c_str(), MB_OK | MB_ICONWARNING);
  return false;
}
