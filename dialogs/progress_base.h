// What the modeless progress dialogs share: the owner they disable while
// they exist, the cancel flag their Cancel sets, and their progress bar with
// the system's range and position rules.
#pragma once

#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/input_off.h"

class wxGauge;

// A progress bar with a signed range: the toolkit's bar starts at 0, so the
// range and position are kept here and the bar shows position - low.
class CProgressBar {
 public:
  void Attach(wxGauge* gauge) { m_gauge = gauge; }
  // The 16-bit message form: each bound travels as an unsigned 16-bit value.
  void SetRange16(int low, int high);
  void SetRange32(int low, int high);
  void SetStep(int step) { m_step = step; }
  // The previous position; the position is kept inside the range.
  int SetPos(int pos);
  int OffsetPos(int delta);
  // A sign of life for work whose steps cannot be counted: the bar moves to
  // and fro, one step a call (a position set later shows again).
  void Pulse();
  int GetPos() const { return m_pos; }
  int GetLow() const { return m_low; }
  int GetHigh() const { return m_high; }

 private:
  void Show();
  wxGauge* m_gauge = nullptr;
  int m_low = 0;
  int m_high = 100;
  int m_step = 10;
  int m_pos = 0;
};

// The percentage text of a position: (pos - low) * 100 / (high - low), kept
// below 100 by the remainder except for exactly 100 ("150%" reads "50%").
// An empty range reads "0%".
std::string FormatProgressPercent(int pos, int low, int high);

// Whether a progress dialog is up (its waits for outside programs pump the
// messages, see InstallPictureReadWait).
bool ProgressDialogsShown();

class CProgressDialogBase : public CDialog {
 public:
  ~CProgressDialogBase() override;

  // Takes the input of the owner (the top-level window of `parent`, else
  // the main window) away, then creates the modeless dialog; false, with
  // the owner's input given back, when the dialog cannot be made.
  bool Create(wxWindow* parent = nullptr);
  // Gives the owner's input back (the owner is enabled again when no other
  // long command holds it, see platform/ui/input_off.h), then ends the
  // window.
  BOOL DestroyWindow() override;

  // Pumps waiting messages, then returns the cancel flag and clears it.
  bool IsCancelled();

  // The owner (null when it is gone or there was none).
  wxWindow* GetOwnerWindow() const;
  bool HoldsOwnerInput() const { return m_ownerInput.Holds(); }

 protected:
  CProgressDialogBase(UINT templateId, bool cancellable);
  // Cancel (the button, Escape, the close box) sets the flag and leaves the
  // dialog open; OK (Enter) does nothing.
  void OnOK() override {}
  void OnCancel() override;
  // Sets the text of a control only when it differs, so repeated positions
  // do not repaint.
  void SetTextIfChanged(int id, const std::string& text);

  // Kept by handle: a message to a destroyed owner does nothing.
  HWND m_ownerWnd = nullptr;
  platform::ui::CInputOff m_ownerInput;
  int m_cancelled = 0;

 private:
  bool m_cancellable;
  bool m_countedUp = false;  // counted among the progress dialogs up
};

// The progress dialogs of the shared progress template: a caption from a
// string (0 means "作業中です。"), a bar on IDC_PROGRESS_BAR and, where the
// dialog has one, a percentage on IDC_PROGRESS_PERCENT.
class CBarProgressDialogBase : public CProgressDialogBase {
 public:
  void SetWindowText(const std::string& caption);
  // For work that cannot count its steps (a reader program that tells
  // nothing until it ends): the bar pulses as a sign of life, a step every
  // kPulseMs at most however often this is called, and no percentage is
  // shown, as there is none. No pumping: the caller's cancel check pumps.
  // A position set later shows again.
  void Pulse();
  static constexpr unsigned kPulseMs = 100;

  BOOL OnInitDialog() override;

  int m_captionId;
  int m_low = 0;
  int m_high = 100;
  int m_step = 10;

 protected:
  CBarProgressDialogBase(UINT templateId, bool cancellable, int captionId);
  // Store both bounds and give them to the bar (16-bit or full values). No
  // pumping.
  void StoreRange16(int low, int high);
  void StoreRange32(int low, int high);
  // Pumps waiting messages, moves the bar and updates the percentage; the
  // previous position.
  int MoveBarWithPercent(int pos);

  CProgressBar m_bar;

 private:
  bool m_pulsing = false;
  unsigned long m_lastPulse = 0;
};
