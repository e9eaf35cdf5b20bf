// CImagingCtrl: the class of every imaging control instance of the program,
// with the binding that lets a long load or save move a progress dialog and
// notice its cancel button; theImagingCtrl is the application-wide instance;
// the creation of instances.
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

 protected:
  // Moves the bound dialog from the first to the last percentage and stops
  // the operation when the user cancels; then the control's own event.
  bool OnControlProgress(int percent) override;
};

// The application-wide instance: import, conversion, thumbnails, photo
// information and printing share it.
extern CImagingCtrl theImagingCtrl;

// Creates the control of `instance` as a hidden child of `parent` (32 x 32
// at the origin) with child id `id`: 0, or 1 after telling the user that
// the control could not be initialised.
int CreateImagingControl(CImagingCtrl* instance, HWND parent, UINT id);
// Creates theImagingCtrl's control as child 2000 of the main window, once at
// start-up; a failure is told and ends the program with exit code 1.
int CreateMainImagingControl();
