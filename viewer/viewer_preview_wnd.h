// The viewer's preview pane: the open page read-only with its stored
// annotations burned in, panned and zoomed like the canvas but never edited.
#pragma once

#include <wx/image.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <functional>

#include "docfiles/imaging_ctrl.h"
#include "platform/ui/drag.h"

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
  // The fits: the whole page, its width or its height in the window.
  void FitToWindow();
  void FitWidth();
  void FitHeight();
  void Clear();
  // Browse view's share of the canvas's commands: the fits and the grey
  // view (which switches a black-and-white page between its smooth grey
  // view and the direct one). False for any other command.
  bool OnViewCommand(int id);
  bool IsViewCommandEnabled(int id, bool* checked = nullptr) const;
  // The smooth view reduces with averaging (at once a quick picture, the
  // smooth one 500 ms after the last change); the direct one picks pixels.
  // Black-and-white pages take the smooth view with the canvas's grey view,
  // the others with the smooth-view setting; a spread is always smooth.
  bool UsesSmoothView() const;
  // The viewer's smooth-view setting and whether the pane shows a page of a
  // spread (unset: the setting is on, no spread).
  std::function<bool()> showEffect;
  std::function<bool()> inSpread;
  // After the grey view or the smooth-view setting was switched: the same
  // zoom and position in the other view.
  void ViewModeChanged();
  bool IsSmoothPictureShown() const { return m_smooth && UsesSmoothView(); }
  // The page's depth when it was loaded (the source is raised to colour for
  // its annotations).
  int GetPageBits() const { return m_bits; }
  wxPoint GetOrigin() const { return m_origin; }
  // The page as the window shows it at `size` (the part of the client area
  // the page covers).
  wxImage RenderPicture(const wxSize& size);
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
  // A drag of the page cancelled: the page goes back where it was.
  void CancelPan();
  void ShowSource();
  enum FitKind { kFitWindow, kFitWidth, kFitHeight };
  void Fit(FitKind kind);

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
  int m_bits = 0;
  platform::ui::CDrag m_panDrag{[this] { CancelPan(); }};
};
