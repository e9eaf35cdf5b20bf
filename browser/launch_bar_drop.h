// The application bar as a drop target: documents of the program dragged
// from the data pane onto a launch button are handed to that button's
// application (the launch command 2200 + the button's index, applied to the
// selection, which holds the dragged documents). The button under the drag
// is framed; other data, and points between buttons, take no drop.
#pragma once

#include <wx/dnd.h>

#include <functional>

class wxAuiToolBar;

class CLaunchBarDropTarget : public wxDropTarget {
 public:
  // `launch` runs the launch entry of a button index (0 to 13).
  CLaunchBarDropTarget(wxAuiToolBar* bar, std::function<void(int index)> launch);

  // The drag as the toolkit's callbacks run it (bar client coordinates);
  // `documents`: the drag offers the program's documents. The drop
  // launches the button under its point.
  wxDragResult Track(bool documents, const wxPoint& point);
  bool Drop(const wxPoint& point);
  void Leave();

  // The button framed as drop target (-1 none).
  int Highlighted() const { return m_highlighted; }
  void HighlightButton(int index);
  // The index of the launch button at a point, -1 between buttons.
  int ButtonAt(const wxPoint& point) const;

  wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
  wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
  void OnLeave() override;
  bool OnDrop(wxCoord x, wxCoord y) override;
  wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

 private:
  bool OffersDocuments();

  wxAuiToolBar* m_bar;
  std::function<void(int)> m_launch;
  int m_highlighted = -1;
};

// Installs the target on the bar; `launch` as above.
void InstallLaunchBarDropTarget(wxAuiToolBar* bar, std::function<void(int index)> launch);
