// Fonts by the face names and sizes the program uses. Windows' Japanese
// faces ("ＭＳ Ｐゴシック", "ＭＳ 明朝", "MS UI Gothic" ...) stand for the
// installed IPA or Noto CJK families of the same design (proportional or
// fixed, gothic or mincho); other faces are used when fontconfig has them,
// else the proportional gothic stands in, as the system substitutes a
// missing face.
#pragma once

#include <wx/font.h>

#include <string>
#include <string_view>

namespace platform::ui {

// The installed family (UTF-8) used for a face name (CP932).
std::string ResolveFontFamily(std::string_view faceCp932);

// A font as the system creates it from a LOGFONT height: negative, the
// character (em) height in pixels; positive, the cell height (ascent plus
// descent); 0, the default size. Weights as LOGFONT's (400 normal, 700
// bold).
wxFont CreateFontByHeight(int height, std::string_view faceCp932, int weight = 400,
                          bool italic = false, bool underline = false);

// A point-size font (tenths of a point) at the screen's resolution, rounded
// to whole pixels as the system does (9 pt at 96 dpi is 12 pixels).
wxFont CreatePointFont(int tenthsOfPoint, std::string_view faceCp932, int weight = 400);

// Vertical resolution of the screen in dots per inch.
int GetLogPixelsY();

// The system's user-interface font (menus, message boxes, dialogs without a
// font of their own): the proportional gothic at 9 points.
wxFont GetDefaultGuiFont();

}  // namespace platform::ui
