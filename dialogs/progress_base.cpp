#include "dialogs/progress_base.h"

#include <wx/gauge.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cstdio>

#include "dialogs/pump.h"
#include "platform/media/media.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/app.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"

void CProgressBar::SetRange16(int low, int high) {
  SetRange32(static_cast<unsigned short>(low), static_cast<unsigned short>(high));
}

void CProgressBar::SetRange32(int low, int high) {
  m_low = low;
  m_high = high;
  m_pos = std::clamp(m_pos, std::min(low, high), std::max(low, high));
  Show();
}

int CProgressBar::SetPos(int pos) {
  const int previous = m_pos;
  m_pos = std::clamp(pos, std::min(m_low, m_high), std::max(m_low, m_high));
  Show();
  return previous;
}

int CProgressBar::OffsetPos(int delta) { return SetPos(m_pos + delta); }

void CProgressBar::Pulse() {
  if (m_gauge) m_gauge->Pulse();
}

void CProgressBar::Show() {
  if (!m_gauge) return;
  const long long span = static_cast<long long>(m_high) - m_low;
  // The toolkit's bar holds an int range; very wide ranges are scaled.
  const long long scale = span > 1000000 ? span / 1000000 + 1 : 1;
  const int range = static_cast<int>(std::max<long long>(span / scale, 1));
  const int value = static_cast<int>(
      std::clamp<long long>((static_cast<long long>(m_pos) - m_low) / scale, 0, range));
  if (m_gauge->GetRange() != range) m_gauge->SetRange(range);
  if (m_gauge->GetValue() != value) m_gauge->SetValue(value);
}

std::string FormatProgressPercent(int pos, int low, int high) {
  int p = 0;
  if (high != low) {
    p = static_cast<int>((static_cast<long long>(pos) - low) * 100 /
                         (static_cast<long long>(high) - low));
    if (p != 100) p %= 100;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%d%c", p, '%');
  return text;
}

namespace {

// Progress dialogs up: while there is one, the waits for outside programs
// (a web page's shot takes seconds, a rare picture's reader too) pump as
// the progress does, so that the dialog and its owner keep painting and
// Cancel is seen.
int g_progressDialogsUp = 0;

void ProgressDialogUp(bool up) {
  g_progressDialogsUp += up ? 1 : -1;
  if (up && g_progressDialogsUp == 1) {
    platform::media::SetOutsideProgramWaitHook([] { PumpWaitingMessages(nullptr); });
    InstallPictureReadWait(true);
  } else if (!up && g_progressDialogsUp == 0) {
    platform::media::SetOutsideProgramWaitHook(nullptr);
    InstallPictureReadWait(false);
  }
}

}  // namespace

bool ProgressDialogsShown() { return g_progressDialogsUp > 0; }

CProgressDialogBase::CProgressDialogBase(UINT templateId, bool cancellable)
    : CDialog(templateId), m_cancellable(cancellable) {}

CProgressDialogBase::~CProgressDialogBase() {
  if (GetSafeHwnd()) CProgressDialogBase::DestroyWindow();
}

bool CProgressDialogBase::Create(wxWindow* parent) {
  wxWindow* owner = parent ? wxGetTopLevelParent(parent) : AfxGetMainWnd();
  if (owner) owner = wxGetTopLevelParent(owner);
  m_ownerWnd = owner ? platform::ui::GetHwnd(owner) : nullptr;
  if (owner) m_ownerInput = platform::ui::CInputOff(m_ownerWnd);
  if (CDialog::Create(GetTemplateId(), parent)) {
    m_countedUp = true;
    ProgressDialogUp(true);
    return true;
  }
  m_ownerInput.Release();
  return false;
}

BOOL CProgressDialogBase::DestroyWindow() {
  m_ownerInput.Release();
  if (m_countedUp) {
    m_countedUp = false;
    ProgressDialogUp(false);
  }
  return CDialog::DestroyWindow();
}

wxWindow* CProgressDialogBase::GetOwnerWindow() const { return platform::ui::FromHwnd(m_ownerWnd); }

bool CProgressDialogBase::IsCancelled() {
  PumpWaitingMessages(this);
  const bool cancelled = m_cancelled != 0;
  m_cancelled = 0;
  return cancelled;
}

void CProgressDialogBase::OnCancel() {
  if (m_cancellable) m_cancelled = 1;
}

void CProgressDialogBase::SetTextIfChanged(int id, const std::string& text) {
  if (GetDlgItemText(id) != text) SetDlgItemText(id, text.c_str());
}

CBarProgressDialogBase::CBarProgressDialogBase(UINT templateId, bool cancellable, int captionId)
    : CProgressDialogBase(templateId, cancellable),
      m_captionId(captionId ? captionId : resources::dlg::IDS_WORKING) {}

BOOL CBarProgressDialogBase::OnInitDialog() {
  CDialog::OnInitDialog();
  m_bar.Attach(dynamic_cast<wxGauge*>(GetDlgItem(resources::dlg::IDC_PROGRESS_BAR)));
  m_bar.SetRange16(m_low, m_high);
  m_bar.SetStep(m_step);
  m_bar.SetPos(m_low);
  SetTitle(platform::ui::ToWx(platform::ui::LoadResourceString(m_captionId)));
  return TRUE;
}

void CBarProgressDialogBase::SetWindowText(const std::string& caption) {
  SetTitle(platform::ui::ToWx(caption));
}

void CBarProgressDialogBase::StoreRange16(int low, int high) {
  m_low = low;
  m_high = high;
  m_bar.SetRange16(low, high);
}

void CBarProgressDialogBase::StoreRange32(int low, int high) {
  m_low = low;
  m_high = high;
  m_bar.SetRange32(low, high);
}

int CBarProgressDialogBase::MoveBarWithPercent(int pos) {
  PumpWaitingMessages(this);
  m_pulsing = false;
  const int previous = m_bar.SetPos(pos);
  SetTextIfChanged(resources::dlg::IDC_PROGRESS_PERCENT, FormatProgressPercent(pos, m_low, m_high));
  return previous;
}

void CBarProgressDialogBase::Pulse() {
  const unsigned long now = GetTickCount();
  if (m_pulsing && now - m_lastPulse < kPulseMs) return;
  if (!m_pulsing) SetTextIfChanged(resources::dlg::IDC_PROGRESS_PERCENT, "");
  m_pulsing = true;
  m_lastPulse = now;
  m_bar.Pulse();
}
