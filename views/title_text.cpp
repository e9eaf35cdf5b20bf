/*
 * Draws a title cut to its rectangle; the shortened text is what gets measured, so a title cut
 * with an ellipsis is centred by its shown width.
 */
#include "views/title_text.h"

#include <wx/control.h>

wxString TitleLineForWidth(const wxDC& dc, const wxString& title, int width) {
  return wxControl::Ellipsize(title, dc, wxELLIPSIZE_END, width, wxELLIPSIZE_FLAGS_NONE);
}

void DrawCentredTitle(wxDC& dc, const wxString& title, const wxRect& rect) {
  const wxString shown = TitleLineForWidth(dc, title, rect.width);
  const wxSize extent = dc.GetTextExtent(shown);
  dc.DrawText(shown, rect.x + (rect.width - extent.x) / 2, rect.y + (rect.height - extent.y) / 2);
}
