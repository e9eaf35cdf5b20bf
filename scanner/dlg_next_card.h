// The prompt between two cards of a card scanner: shown for the prompt
// time, rounded up to whole quarter seconds, then it goes by itself.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

namespace scanner {

class CDlgNextCard : public wxDialog {
 public:
  explicit CDlgNextCard(wxWindow* parent);
  ~CDlgNextCard() override;

  // 0 at once without a window for a time of 0; IDOK when the time is over.
  int Run(int milliseconds);

  // A quarter second gone.
  void Tick();
  int Ticks() const { return m_ticks; }

  static constexpr int kTickMs = 250;

 private:
  int m_leftMs = 0;
  int m_ticks = 0;
  wxTimer m_timer;
};

}  // namespace scanner
