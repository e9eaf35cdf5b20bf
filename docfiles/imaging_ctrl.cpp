#include "docfiles/imaging_ctrl.h"

CImagingCtrl theImagingCtrl;

CImagingCtrl::CImagingCtrl() {
  Engine().SetProgressHandler([this](int percent) { return OnProgress(percent); });
}

CImagingCtrl::~CImagingCtrl() = default;

bool CImagingCtrl::OnProgress(int percent) {
  if (!m_progress.active || !m_progress.dialog) return true;
  if (m_progress.cancelled) return false;
  int span = m_progress.last - m_progress.first;
  m_progress.dialog->SetPos(m_progress.first + span * percent / 100);
  if (m_progress.dialog->IsCancelled()) {
    m_progress.cancelled = 1;
    return false;
  }
  return true;
}
