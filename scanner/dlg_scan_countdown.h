// The interval-scan countdown: pages left and seconds to the next page,
// counted down once a second; its one button stops the interval scan.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

class wxStaticText;

namespace scanner {

class CDlgScanCountdown : public wxDialog {
 public:
  explicit CDlgScanCountdown(wxWindow* parent);
  ~CDlgScanCountdown() override;

  // 0 at once without a window when either value is 0; IDOK when the time
  // ran out, IDCANCEL when the user stopped the interval scan.
  int Run(int pagesLeft, int seconds);

  // One second gone.
  void Tick();
  void Stop();  // the button
  int SecondsLeft() const { return m_secondsLeft; }

 private:
  void End(int code);
  void ShowNumbers();

  int m_pagesLeft = 0;
  int m_secondsLeft = 0;
  wxTimer m_timer;
  wxStaticText* m_pages = nullptr;
  wxStaticText* m_seconds = nullptr;
};

}  // namespace scanner
