/*
 * Shows a modal window that counts the seconds down between two pages and reports whether the time
 * ran out or the user stopped it. Run sets the numbers and starts the timer before going modal;
 * from then on Tick or Stop ends the window through End. The page count stays fixed while the
 * window is up.
 */
#include "scanner/dlg_scan_countdown.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>

#include "platform/ui/wx_text.h"
#include "platform/ui/winuser.h"

namespace scanner {

using platform::ui::ToWx;

namespace {
enum : int { IDC_PAGES_LEFT = 1047, IDC_SECONDS_LEFT = 1048 };
}

CDlgScanCountdown::CDlgScanCountdown(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, ToWx("間欠スキャン")), m_timer(this) {
  auto* grid = new wxFlexGridSizer(2, 4, 8);
  grid->Add(new wxStaticText(this, wxID_ANY, ToWx("残り枚数：")));
  m_pages = new wxStaticText(this, IDC_PAGES_LEFT, "0");
  grid->Add(m_pages);
  grid->Add(new wxStaticText(this, wxID_ANY, ToWx("残り秒数：")));
  m_seconds = new wxStaticText(this, IDC_SECONDS_LEFT, "0");
  grid->Add(m_seconds);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(grid, 0, wxALL, 10);
  column->Add(new wxButton(this, wxID_CANCEL, ToWx("間欠ｽｷｬﾝ中止")), 0,
              wxALIGN_CENTER | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(column);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Stop(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Stop(); });
}

CDlgScanCountdown::~CDlgScanCountdown() { m_timer.Stop(); }

int CDlgScanCountdown::Run(int pagesLeft, int seconds) {
  // WaitForNextInterval stops only on IDCANCEL, so this 0 lets the next page be read at once.
  if (pagesLeft == 0 || seconds == 0) return 0;
  m_pagesLeft = pagesLeft;
  m_secondsLeft = seconds;
  ShowNumbers();
  CentreOnScreen();
  SetReturnCode(0);
  m_timer.Start(1000);
  int code = ShowModal();
  m_timer.Stop();
  return code == wxID_OK ? IDOK : IDCANCEL;
}

void CDlgScanCountdown::Tick() {
  if (m_secondsLeft > 0) --m_secondsLeft;
  ShowNumbers();
  // Started with 3, the ticks show 2, 1 and 0, and the third closes the window with wxID_OK.
  if (m_secondsLeft == 0) End(wxID_OK);
}

void CDlgScanCountdown::Stop() { End(wxID_CANCEL); }

void CDlgScanCountdown::End(int code) {
  // Stopped first so that no further tick is started while the dialog closes.
  m_timer.Stop();
  SetReturnCode(code);
  if (IsModal()) EndModal(code);
}

void CDlgScanCountdown::ShowNumbers() {
  m_pages->SetLabel(wxString::Format("%d", m_pagesLeft));
  m_seconds->SetLabel(wxString::Format("%d", m_secondsLeft));
}

}  // namespace scanner
