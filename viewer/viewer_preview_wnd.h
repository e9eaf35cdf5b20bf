// A preview pane of the viewer: one page for reading, fitted to the window
// (the browse view, and each page of a two-page spread). This is the part
// of the pane the viewer window relies on; smooth zoom and scrolling live
// with the pane's own work.
#pragma once

#include <wx/timer.h>
#include <wx/window.h>

#include <string>

#include "docfiles/lead_ctrl.h"

class CViewerPreviewWnd : public wxWindow {
 public:
  CViewerPreviewWnd();
  ~CViewerPreviewWnd() override;
  bool Create(wxWindow* parent, int id);

  // The control that shows the page, and the second one that keeps it.
  CLead& GetControl() { return m_control; }
  CLead& GetSecondControl() { return m_second; }
  bool HasImage() const { return m_control.GetBitmap() != 0; }

  // Loads page 1 of a file (already decrypted when it was encrypted) and
  // shows it fitted; false when it cannot be loaded (the pane is emptied).
  bool LoadPage(const std::string& path);
  // Shows what GetControl() holds, fitted.
  void ShowLoadedPage();
  void FitWindow();
  // Empties both controls and hides the picture.
  void Clear();
  // Stops the zoom timers 12 and 13.
  void KillZoomTimers();
  // Draws the page's annotations into its picture.
  void BurnAnnotations() {}

  LONG GetPageItemNo() const { return m_pageItemNo; }
  void SetPageItemNo(LONG itemNo) { m_pageItemNo = itemNo; }
  int GetZoomPercent() const { return m_zoomPercent; }
  bool IsPageLoaded() const { return m_pageLoaded; }
  void SetPageLoaded(bool loaded) { m_pageLoaded = loaded; }

 private:
  void OnSize(wxSizeEvent& event);

  CLead m_control;
  CLead m_second;
  LONG m_pageItemNo = 0;
  int m_zoomPercent = 100;
  bool m_pageLoaded = false;
  wxTimer m_zoomTimer;
  wxTimer m_scrollTimer;
};
