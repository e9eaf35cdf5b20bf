// The tip over the scan dialog's preview: a few short lines on a pale
// yellow ground, hidden again after three seconds.
#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

#include <string>
#include <vector>

namespace scanner {

// The tip's lines: cut at "\n" and after every 50 bytes (never inside a
// double-byte character), at most five.
std::vector<std::string> SplitTipText(const std::string& text);

class CDlgScanTimer {
 public:
  CDlgScanTimer() = default;
  ~CDlgScanTimer();
  CDlgScanTimer(const CDlgScanTimer&) = delete;
  CDlgScanTimer& operator=(const CDlgScanTimer&) = delete;

  // Shows `text` at (x, y) of the screen, at least `minSize` large when
  // given; the window is made the first time and owned by `owner`.
  void Show(wxWindow* owner, int x, int y, const wxSize* minSize, const std::string& text);
  void Hide();
  // Destroys the window; its lines and size are forgotten.
  void Close();

  bool IsShown() const;
  wxFrame* Window() const { return m_window; }
  const std::vector<std::string>& Lines() const { return m_lines; }
  // The timer's end, as when three seconds have gone.
  void Expire() { Hide(); }

  static constexpr int kShowMs = 3000;

 private:
  class CTipWindow;
  void Layout(const wxSize* minSize);

  wxFrame* m_window = nullptr;
  std::vector<std::string> m_lines;
  wxSize m_size;
  wxTimer* m_timer = nullptr;
};

}  // namespace scanner
