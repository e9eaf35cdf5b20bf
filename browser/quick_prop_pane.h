// The quick property pane: the strip below the data pane that lists the
// facts of the document under the pointer (the main frame posts WM_USER
// with the document's id, 0 for none). Its top edge is dragged to resize
// it and a small close box hides it.
#pragma once

#include <wx/window.h>

#include <functional>

#include "browser/quick_prop_facts.h"
#include "platform/ui/drag.h"
#include "platform/win/wintypes.h"

struct QuickPropertyHost {
  std::function<COLORREF()> background;         // "KankyoShowGradient1"
  std::function<void(int height)> setHeight;    // "SizeQuickProperty", then the layout
  std::function<void()> hide;                   // "ShowQuickProperty" off, then the layout
  std::function<void()> focusDataPane;
  std::function<void()> pointerLeftDocuments;   // the frame's quick property of 0
  std::function<int()> browserHeight;           // the browser window's client height
};

// The top edge that a drag to `y` (pane client coordinates) leaves: the
// pane and the space above it keep at least 100 pixels each.
int ClampQuickPropertyEdge(int y, int paneHeight, int browserHeight);

class CQuickPropertyPane : public wxWindow {
 public:
  CQuickPropertyPane(wxWindow* parent, QuickPropertyHost host);

  // Shows the facts of a displayed document (0: none).
  void ShowItem(int id);
  const QuickPropertyFacts& Facts() const { return m_facts; }

  // The edge drag as the mouse drives it (client coordinates).
  bool IsOnGrip(const wxPoint& p) const;
  wxRect CloseBox() const;

 private:
  void OnPaint(wxPaintEvent&);
  void OnMotion(wxMouseEvent&);
  void OnLeftDown(wxMouseEvent&);
  void OnLeftUp(wxMouseEvent&);
  void OnOtherDown(wxMouseEvent&);
  void CancelEdgeDrag();
  void ShowDragBar();
  LRESULT OnShowItem(WPARAM id, LPARAM);

  QuickPropertyHost m_host;
  QuickPropertyFacts m_facts;
  bool m_dragging = false;
  int m_dragY = 0;
  platform::ui::CSplitterBar m_dragBar;
  platform::ui::CDrag m_edgeDrag{[this] { CancelEdgeDrag(); }};

  wxDECLARE_EVENT_TABLE();
};
