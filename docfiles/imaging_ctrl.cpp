/*
 * Maps the progress of a load or save onto a slice of a dialog, and creates the imaging controls.
 * While m_progress is bound, each event moves the dialog and then goes on to CLead; once a cancel
 * is seen, events return false without reaching it.
 */
#include "docfiles/imaging_ctrl.h"

#include <cstdlib>

#include "platform/ui/app.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"

CImagingCtrl theImagingCtrl;

CImagingCtrl::CImagingCtrl() = default;
CImagingCtrl::~CImagingCtrl() = default;

bool CImagingCtrl::OnControlProgress(int percent) {
  if (m_progress.active && m_progress.dialog) {
    if (m_progress.cancelled) return false;
    int span = m_progress.last - m_progress.first;
    // With first 20 and last 60, 50 percent shows as 40.
    m_progress.dialog->SetPos(m_progress.first + span * percent / 100);
    if (m_progress.dialog->IsCancelled()) {
      m_progress.cancelled = 1;
      return false;
    }
  }
  return CLead::OnControlProgress(percent);
}

int CreateImagingControl(CImagingCtrl* instance, HWND parent, UINT id) {
  RECT rect{0, 0, 32, 32};
  if (!instance || !instance->Create(nullptr, WS_CHILD | WS_CLIPSIBLINGS, rect, parent, id)) {
    AfxMessageBox("初期化に失敗しました。\nプログラムを終了します。", MB_OK);
    return 1;
  }
  instance->SetFlag20(FALSE);
  return 0;
}

int CreateMainImagingControl() {
  try {
    // The inner function has already shown its own message, so a failure shows two before the
    // program ends.
    if (CreateImagingControl(&theImagingCtrl, platform::ui::GetHwnd(AfxGetMainWnd()), 2000) != 0) {
      AfxMessageBox("初期化時に異常が発生しました。(1)\nプログラムを終了します。", MB_OK);
      std::exit(1);
    }
  } catch (...) {
    AfxMessageBox("初期化時に異常が発生しました。(2)\nプログラムを終了します。", MB_OK);
    std::exit(1);
  }
  return 0;
}
