// Titles as the views draw them: exactly as the user typed them. A title is
// text, never markup: an "&" or "_" in it is shown as it is, not taken for
// the mark of a menu key.
#pragma once

#include <wx/dc.h>
#include <wx/string.h>

// The title fitted to a width: cut with an ellipsis when it is wider.
wxString TitleLineForWidth(const wxDC& dc, const wxString& title, int width);

// Draws the title on one line, centred in the rectangle.
void DrawCentredTitle(wxDC& dc, const wxString& title, const wxRect& rect);
