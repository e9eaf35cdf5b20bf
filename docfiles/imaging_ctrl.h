// CImagingCtrl: the class of every imaging control instance of the program,
// with the binding that lets a long load or save move a progress dialog and
// notice its cancel button; theImagingCtrl is the application-wide instance.
#pragma once

#include <cstdint>

#include "docfiles/lead_ctrl.h"
#include "docfiles/progress_sink.h"

// Filled by the import and storage code around a long load or save:
// {dialog, first, last, 0, 1} before, dialog null and active 0 after.
struct ImagingProgressBinding {
  IProgressSink* dialog = nullptr;
  std::int32_t first = 0;
  std::int32_t last = 0;
  BYTE cancelled = 0;  // 1 when the user cancelled during the operation
  BYTE active = 0;     // 1 while the operation reports progress
};

class CImagingCtrl : public CLead {
 public:
  CImagingCtrl();
  ~CImagingCtrl() override;

  ImagingProgressBinding m_progress;

 private:
  // The control's progress notification: moves the dialog from the first to
  // the last percentage and stops the operation when the user cancels.
  bool OnProgress(int percent);
};

// The application-wide instance: import, conversion, thumbnails, photo
// information and printing share it.
extern CImagingCtrl theImagingCtrl;
