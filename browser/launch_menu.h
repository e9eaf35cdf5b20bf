// The icons of the launcher's entries, which the program shows in the main
// frame's menus and on its application bar.
#pragma once

#include <wx/bitmap.h>

#include "prefs/launch_settings.h"

// Icon resources of the launcher's entries.
constexpr int IDI_LAUNCH_PROGRAM = 208;  // a program without an icon of its own
constexpr int IDI_LAUNCH_PRINT = 209;    // -1 .. -5: print, none, mail, OCR, PDF
constexpr int IDI_LAUNCH_WORD_IMAGES = 214;
constexpr int IDI_LAUNCH_EXCEL_IMAGES = 215;
constexpr int IDI_LAUNCH_PDF_PRINTER = 636;

// The 32-pixel icon of an entry: the icon of its program as the desktop's
// application entries give it, the picture of a built-in target, or the
// plain program picture.
wxBitmap LaunchEntryIcon(const LaunchEntry& entry);
