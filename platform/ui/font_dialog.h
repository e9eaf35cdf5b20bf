// The font dialog's choice of fonts: only outline (scalable) fonts are
// offered, as annotations are drawn at every zoom and burned into pages of
// any resolution, where a bitmap font has no size to give.
#pragma once

#include <wx/fontdlg.h>

#include <string_view>

namespace platform::ui {

// Whether an installed family (UTF-8, as the toolkit names it) has an
// outline face that scales.
bool IsOutlineFontFamily(std::string_view familyUtf8);

// Makes `dialog` list only the outline families. False when the toolkit's
// dialog offers no way to filter (every family is then listed).
bool OfferOnlyOutlineFonts(wxFontDialog& dialog);

}  // namespace platform::ui
