#include "converter/progress_dlg.h"

#include <wx/display.h>
#include <wx/gauge.h>

#include <algorithm>

#include "converter/converter_resources.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/winuser.h"

CProgressDlg::CProgressDlg() : CDialog(IDD_PROGRESS, nullptr, &ConverterResources()) {}

bool CProgressDlg::Create(wxWindow* owner, UINT templateId) {
  m_owner = owner;
  if (m_owner) m_ownerInput = platform::ui::CInputOff(m_owner);
  if (!CDialog::Create(templateId ? templateId : static_cast<UINT>(IDD_PROGRESS), owner)) {
    m_ownerInput.Release();
    return false;
  }
  CenterWindowOnDesktop(this);
  return true;
}

void CProgressDlg::SetStatus(const std::string& text, int controlId) {
  SetDlgItemText(controlId ? controlId : IDC_STATUS, text.c_str());
}

void CProgressDlg::ShowSteps(std::uint64_t done, std::uint64_t total) {
  auto* bar = dynamic_cast<wxGauge*>(GetDlgItem(IDC_PROGRESS));
  if (!bar) return;
  if (total == 0) {
    const unsigned long now = GetTickCount();
    if (m_lastPulse != 0 && now - m_lastPulse < kPulseMs) return;
    m_lastPulse = now;
    bar->Pulse();
    return;
  }
  // The bar's own range is an int: the steps as thousandths.
  constexpr int kRange = 1000;
  const int value = static_cast<int>(std::min<std::uint64_t>(done, total) * kRange / total);
  if (bar->GetRange() != kRange) bar->SetRange(kRange);
  if (bar->GetValue() != value) bar->SetValue(value);
}

bool CProgressDlg::CheckCancelButton() {
  platform::ui::PumpWaitingMessages();
  return m_cancelled;
}

BOOL CProgressDlg::DestroyWindow() {
  m_ownerInput.Release();
  return CDialog::DestroyWindow();
}

void CenterWindowOnDesktop(wxWindow* window) {
  const wxRect desktop = wxDisplay(0u).GetClientArea();
  const wxSize size = window->GetSize();
  window->Move((desktop.GetLeft() + desktop.GetRight() + 1) / 2 - size.GetWidth() / 2,
               (desktop.GetTop() + desktop.GetBottom() + 1) / 2 - size.GetHeight() / 2);
}

CDialogProgress::CDialogProgress(wxWindow* owner, const char* caption)
    : m_owner(owner), m_caption(caption) {}

CDialogProgress::~CDialogProgress() {
  if (m_created) m_dialog.DestroyWindow();
}

bool CDialogProgress::Shown() {
  // Made at the first progress, so that a run refused before it starts
  // shows only its message.
  if (!m_tried) {
    m_tried = true;
    m_created = m_dialog.Create(m_owner);
  }
  return m_created;
}

bool CDialogProgress::Update(const std::string& text) {
  if (!Shown()) return true;
  m_dialog.SetStatus(text);
  m_dialog.ShowSteps(m_done, m_total);
  return !m_dialog.CheckCancelButton();
}

bool CDialogProgress::Wait() {
  if (!Shown()) return true;
  m_dialog.ShowSteps(m_done, m_total);
  return !m_dialog.CheckCancelButton();
}

void CDialogProgress::Steps(std::uint64_t done, std::uint64_t total) {
  m_done = done;
  // A run with nothing to count (no documents) shows a full bar at its end.
  m_total = total == 0 ? 1 : total;
  if (total == 0) m_done = 1;
}

void CDialogProgress::Error(const std::string& text) {
  TakeDown();
  MessageBox(nullptr, text.c_str(), m_caption, MB_OK | MB_ICONERROR);
}

void CDialogProgress::Note(const std::string& text) {
  TakeDown();
  MessageBox(nullptr, text.c_str(), m_caption, MB_OK | MB_ICONINFORMATION);
}

void CDialogProgress::TakeDown() {
  if (!m_created) return;
  m_created = false;
  m_dialog.DestroyWindow();
}
