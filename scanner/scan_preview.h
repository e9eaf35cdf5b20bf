// The classic scan dialog's preview frame: the last prescan drawn from
// memory, scaled into the frame, with the scan rectangle on top; the mouse
// goes to the area tracker.
#pragma once

#include <wx/image.h>
#include <wx/panel.h>

#include "platform/win/wintypes.h"
#include "scanner/area_tracker.h"

namespace scanner {

// A packed bitmap (1, 8 or 24 bits, rows from the bottom) as an image;
// an invalid image for anything else.
wxImage DibToImage(HGLOBAL dib);

class CScanPreview : public wxPanel {
 public:
  CScanPreview(wxWindow* parent, int id, const wxSize& client, CAreaTracker& tracker);

  // The page shown (not owned); null shows white.
  void SetPage(HGLOBAL dib);
  CAreaTracker& Tracker() { return m_tracker; }
  // The top left colour of what is painted, as the screen would show it.
  wxImage Rendered() const;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnMouse(wxMouseEvent& event);

  CAreaTracker& m_tracker;
  wxImage m_image;
};

}  // namespace scanner
