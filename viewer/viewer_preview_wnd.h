// The viewer's preview pane: the open page read-only with its stored
// annotations burned in, panned and zoomed like the canvas but never edited.
#pragma once

#include <wx/timer.h>
#include <wx/window.h>

#include "docfiles/imaging_ctrl.h"

class CViewerImageWnd;
class CDesktopDb;

class CViewerPreviewWnd : public wxWindow {
 public:
  CViewerPreviewWnd(wxWindow* parent, CViewerImageWnd* canvas, wxWindowID id = wxID_ANY);
  ~CViewerPreviewWnd() override;

  // Takes the canvas's page (nothing when the key is the current one or the
  // canvas holds no image) and fits it to the window.
  void LoadPage(int key);
  // Shows the page the caller loaded into GetSourceCtrl() itself (a page
  // the canvas does not hold), with the stored annotations of the item set
  // by SetItemNo burned in, fitted to the window.
  void ShowLoadedPage();
  bool HasImage() const { return m_source.GetBitmap() != 0; }
  // Forgets which canvas page is shown, so that the next LoadPage takes the
  // canvas's page again even under the same key.
  void ForgetPageKey() { m_key = 0; }
  void FitToWindow();
  void Clear();
  // Stops the smooth re-render timers (12 and 13).
  void KillZoomTimers();
  // Draws the stored annotations of the item into `control` at scale 1.
  void BurnAnnotations(CLead& control);
  void SetItemNo(LONG itemNo) { m_itemNo = itemNo; }
  LONG GetItemNo() const { return m_itemNo; }
  void SetDatabase(CDesktopDb* db) { m_db = db; }

  CImagingCtrl& GetSourceCtrl() { return m_source; }
  CImagingCtrl& GetDisplayCtrl() { return m_display; }
  double GetZoom() const { return m_zoom; }
  bool AnnotationsBurned() const { return m_burned; }
  void ZoomBy(bool in);
  void PanBy(int dx, int dy);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnMouse(wxMouseEvent& event);
  void OnTimer(wxTimerEvent& event);
  void ClampOrigin();
  void ShowSource();

  CViewerImageWnd* m_canvas;
  CImagingCtrl m_display;
  CImagingCtrl m_source;
  CDesktopDb* m_db = nullptr;
  int m_key = 0;
  LONG m_itemNo = 0;
  bool m_burned = false;
  double m_zoom = 0;
  wxPoint m_origin{0, 0};
  wxPoint m_press{-1, -1};
  wxPoint m_pressOrigin{0, 0};
  wxTimer m_smoothTimer;  // 12: the smooth view after the last change
  wxTimer m_dragTimer;    // 13: the smooth view after a drag
  wxTimer m_burnTimer;    // 14: deferred burning of a page of 8 bits or fewer
  bool m_smooth = false;
};
