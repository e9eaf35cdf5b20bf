#include "dialogs/dlg_import_progress.h"

#include <wx/gauge.h>

#include <cstdio>

#include "dialogs/pump.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

CDlgImportProgress::CDlgImportProgress() : CProgressDialogBase(IDD_IMPORT_PROGRESS, true) {}

namespace {

// How long the dialog may take to reach the screen before the work starts
// anyway (a display that shows nothing).
constexpr DWORD kFirstPaintMs = 2000;

}  // namespace

bool CDlgImportProgress::Create(wxWindow* parent) {
  m_painted = false;
  Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
    m_painted = true;
    event.Skip();
  });
  if (!CProgressDialogBase::Create(parent)) return false;
  if (!IsShown()) Show();
  const DWORD start = GetTickCount();
  while (!m_painted && GetTickCount() - start < kFirstPaintMs) {
    platform::ui::PumpWaitingMessages();
    if (!m_painted) Sleep(5);
  }
  Update();
  return true;
}

BOOL CDlgImportProgress::OnInitDialog() {
  CDialog::OnInitDialog();
  m_bar.Attach(dynamic_cast<wxGauge*>(GetDlgItem(IDC_IMPORT_BAR)));
  m_bar.SetRange16(m_low, m_high);
  m_bar.SetStep(m_step);
  m_bar.SetPos(m_low);
  return TRUE;
}

void CDlgImportProgress::SetWindowText(const std::string& caption) {
  SetTitle(platform::ui::ToWx(caption));
}

int CDlgImportProgress::SetPos(int pos) {
  PumpWaitingMessages(this);
  const int previous = m_bar.SetPos(pos);
  SetTextIfChanged(IDC_IMPORT_PERCENT, FormatProgressPercent(pos, m_low, m_high));
  return previous;
}

void CDlgImportProgress::ShowText(const std::string& line) {
  std::string text;
  if (m_fileTotal != 1) {
    char counter[80];
    std::snprintf(counter, sizeof counter, "%dファイル中の%dファイル目\n", m_fileTotal,
                  m_fileIndex);
    text = counter;
  }
  text += line;
  SetDlgItemText(IDC_IMPORT_TEXT, text.c_str());
  // Drawn now: the caller goes on with the file's work, which may keep the
  // window from the event loop until the file is done.
  if (wxWindow* shown = GetDlgItem(IDC_IMPORT_TEXT)) {
    shown->Refresh();
    shown->Update();
  }
}

void CDlgImportProgress::SetFileName(const std::string& name) {
  m_currentName = name;
  ShowText(name + " をインポート中です。");
}

void CDlgImportProgress::SetFileName2(const std::string& suffix) {
  ShowText(m_currentName + suffix + " をインポート中です。");
}

void CDlgImportProgress::SetText2(const std::string& suffix) { ShowText(m_currentName + suffix); }
