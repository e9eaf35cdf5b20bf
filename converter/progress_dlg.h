// The modeless progress dialog of the conversions: a status text and a
// Cancel button that stops the conversion at its next progress update.
#pragma once

#include <cstdint>
#include <string>

#include "converter/convert_result.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input_off.h"

class CProgressDlg : public CDialog {
 public:
  CProgressDlg();
  // Disables the owner (when it is enabled) and creates the dialog.
  bool Create(wxWindow* owner, UINT templateId = 0);
  void SetStatus(const std::string& text, int controlId = 0);
  // The bar: `done` of `total` steps, or, while the steps cannot be
  // counted (total 0), a pulse as a sign of life, a step every kPulseMs at
  // most however often it is asked. No pumping.
  void ShowSteps(std::uint64_t done, std::uint64_t total);
  static constexpr unsigned kPulseMs = 100;
  // Pumps the pending messages; true once Cancel was pressed.
  bool CheckCancelButton();
  BOOL DestroyWindow() override;

 protected:
  void OnCancel() override { m_cancelled = true; }
  void OnOK() override {}

 private:
  wxWindow* m_owner = nullptr;
  platform::ui::CInputOff m_ownerInput;
  bool m_cancelled = false;
  unsigned long m_lastPulse = 0;
};

// A window moved so that its centre is the centre of the desktop.
void CenterWindowOnDesktop(wxWindow* window);

// The conversions' progress through the dialog, their messages as message
// boxes with the given caption. A message ends the run's progress: the
// dialog goes before the message shows, and does not come back.
class CDialogProgress : public CConvertProgress {
 public:
  CDialogProgress(wxWindow* owner, const char* caption);
  ~CDialogProgress() override;
  bool Update(const std::string& text) override;
  // Pumps the messages as Update does, the dialog made when it is not yet.
  bool Wait() override;
  void Steps(std::uint64_t done, std::uint64_t total) override;
  void Error(const std::string& text) override;
  void Note(const std::string& text) override;

 private:
  // Makes the dialog at the first need; false when it cannot be made.
  bool Shown();
  void TakeDown();
  CProgressDlg m_dialog;
  wxWindow* m_owner;
  bool m_tried = false;
  bool m_created = false;
  std::uint64_t m_done = 0;
  std::uint64_t m_total = 0;  // 0: not counted yet
  const char* m_caption;
};
