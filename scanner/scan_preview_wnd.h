// The scan sheet's preview: the prescanned glass at six zoom steps, moved
// with scroll bars or the move tool, and up to ten numbered scan areas
// drawn, moved and resized with the mouse. Areas are kept in document units
// (tenths of a millimetre for the sheet).
#pragma once

#include <wx/image.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"
#include "scanner/scan_area_rect.h"

namespace scanner {

// What the preview tells its owner (document units).
struct PreviewHooks {
  std::function<void(int left, int top, int width, int height, const std::string& name)> added;
  std::function<void(int n, int left, int top, int width, int height, const std::string& name)>
      changed;
  std::function<void(int n)> selected;
  std::function<void()> zoomChanged;
  // Pages the run may still deliver (-1 no limit): each area is a page.
  std::function<int()> pagesToGo;
};

class CScanPreviewWnd : public wxWindow {
 public:
  enum Tool : int { kAreaTool = 0, kZoomTool = 1, kMoveTool = 2 };
  static constexpr int kMaxAreas = 10;

  CScanPreviewWnd(wxWindow* parent, int id, PreviewHooks hooks);
  ~CScanPreviewWnd() override;

  void SetDocumentSize(int width, int height);
  // 1 to 6; 0 or less rebuilds at the current zoom.
  void SetZoom(int d);
  int Zoom() const { return m_zoom; }
  void SetDisplayMode(int mode);
  bool SetTool(int tool);
  void SetLocked(bool on);
  void ShowNumbers(bool on);

  // The picture of a packed bitmap (the caller keeps the block).
  void SetPicture(HGLOBAL dib);
  void ClearPicture();
  bool HasPicture() const { return m_source.IsOk(); }
  // The picture of the last prescan, kept in "Prescan.prv" beside the
  // scanner settings: loaded when the sheet opens, written (or the file
  // removed when there is no picture) when it ends with OK.
  void LoadPrescan();
  void KeepPrescan(bool keep);
  const std::string& PrescanPath() const { return m_prescanPath; }

  // Automatic area: the front area follows the document's edges found in
  // the picture (created, named "自動", when there is none); without a
  // picture it waits for the next one. Areas cannot be drawn meanwhile.
  void SetAutoArea(bool on);
  bool AutoArea() const { return m_autoMode; }

  void AddArea(int left, int top, int width, int height, bool automatic);
  void UpdateArea(int n, int left, int top, int width, int height);
  bool GetAreaRect(int n, DocRect& out) const;
  void SelectArea(int n);
  void DeleteArea(int n);
  void MoveAreaUp(int n);
  void MoveAreaDown(int n);
  int AreaCount() const { return static_cast<int>(m_areas.size()); }
  void SetReferenceAreas(const std::vector<DocRect>& rects);
  void ClearReferenceAreas(bool repaint);
  void ScrollBySteps(int dx, int dy);

  wxPoint Offset() const { return m_offset; }
  wxSize Displayed() const { return m_displayed; }
  // The client as painted.
  wxImage Rendered() const;

  // Mouse handling as the events call it (client pixels).
  void OnLeftDown(wxPoint p);
  void OnMove(wxPoint p, bool leftDown);
  void OnLeftUp();
  void OnRightDown(wxPoint p);

 private:
  void Rebuild();
  // The picture of a packed bitmap, then the automatic area waiting for it.
  void TakePicture(HGLOBAL dib);
  void CreatePendingAutoArea();
  void FitAutoArea();
  void ClampOffset();
  void UpdateScrollBars();
  void LayoutAreas();
  CScanAreaRect* Find(int number);
  void BringToFront(size_t index);
  void AutoScroll();
  void CaptureIfShown();
  void OnPaint(wxPaintEvent& event);
  void OnScroll(wxScrollWinEvent& event);
  void OnMouse(wxMouseEvent& event);

  PreviewHooks m_hooks;
  int m_docW = 0, m_docH = 0;
  int m_zoom = 6;
  wxPoint m_offset;
  wxSize m_displayed;
  int m_mode = 2;
  int m_tool = kAreaTool;
  int m_drag = 0;  // 0 none, 1 dragging, 2 pressed on empty ground
  wxPoint m_pressDoc;
  wxPoint m_last;
  bool m_locked = false;
  bool m_numbers = true;
  wxImage m_source;   // as scanned
  std::vector<unsigned char> m_sourceDib;  // the packed bitmap it came from
  std::string m_prescanPath;
  bool m_autoMode = false;
  bool m_autoPending = false;
  bool m_addedAsAuto = false;
  wxImage m_display;  // at the displayed size
  std::vector<CScanAreaRect> m_areas;  // back to front
  std::vector<CScanAreaRect> m_references;
  wxTimer m_scrollTimer;
};

}  // namespace scanner
