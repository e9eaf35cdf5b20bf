/*
 * Shows a modal prompt that closes itself: Run sets the time and blocks in ShowModal while Tick
 * counts the time down and then ends the modal loop.
 */
#include "scanner/dlg_next_card.h"

#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "platform/ui/wx_text.h"
#include "platform/ui/winuser.h"

namespace scanner {

using platform::ui::ToWx;

CDlgNextCard::CDlgNextCard(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, ToWx("スキャン"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION),
      m_timer(this) {
  auto* frame = new wxStaticBoxSizer(wxVERTICAL, this);
  frame->Add(new wxStaticText(frame->GetStaticBox(), wxID_ANY, ToWx("次の名刺をセットしてください")),
             0, wxALL, 12);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(frame, 0, wxALL, 10);
  SetSizerAndFit(column);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
}

CDlgNextCard::~CDlgNextCard() { m_timer.Stop(); }

int CDlgNextCard::Run(int milliseconds) {
  if (milliseconds == 0) return 0;
  m_leftMs = milliseconds;
  m_ticks = 0;
  CentreOnScreen();
  SetReturnCode(0);
  // Started before ShowModal, which does not return until the dialog is ended.
  m_timer.Start(kTickMs);
  ShowModal();
  m_timer.Stop();
  return IDOK;
}

void CDlgNextCard::Tick() {
  ++m_ticks;
  m_leftMs -= kTickMs;
  // From 600 ms the rest goes 350, 100, -150, so the third tick closes it.
  if (m_leftMs >= 1) return;
  m_timer.Stop();
  SetReturnCode(wxID_OK);
  // EndModal is valid only during ShowModal, and Tick is public.
  if (IsModal()) EndModal(wxID_OK);
}

}  // namespace scanner
