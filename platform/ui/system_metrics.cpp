// System colours and metrics from the toolkit's theme, with the system's
// classic values where the theme has none.
#include <wx/display.h>
#include <wx/settings.h>

#include "platform/ui/draw.h"
#include "platform/ui/winuser.h"

// Answers colour and metric queries by index, asking the toolkit on each call and keeping nothing
// itself. A colour index passes straight through after a range check, while metrics are mapped
// case by case. An unusable index gives 0, which for a colour also means black.
COLORREF GetSysColor(int index) {
  // The toolkit numbers its system colours as the system does.
  if (index < 0 || index >= wxSYS_COLOUR_MAX) return 0;
  const wxColour colour = wxSystemSettings::GetColour(static_cast<wxSystemColour>(index));
  return colour.IsOk() ? platform::ui::FromWxColour(colour) : 0;
}

namespace {

// The toolkit reports -1 for a metric it lacks; 0 is replaced too, so a border of 0 or -1 becomes
// 1.
int ThemeMetric(wxSystemMetric metric, int classic) {
  const int value = wxSystemSettings::GetMetric(metric);
  return value > 0 ? value : classic;
}

}  // namespace

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
      return ThemeMetric(wxSYS_SCREEN_X, 1024);
    case SM_CYSCREEN:
      return ThemeMetric(wxSYS_SCREEN_Y, 768);
    case SM_CXVSCROLL:
      return ThemeMetric(wxSYS_VSCROLL_X, 16);
    case SM_CYHSCROLL:
      return ThemeMetric(wxSYS_HSCROLL_Y, 16);
    case SM_CYCAPTION:
      return ThemeMetric(wxSYS_CAPTION_Y, 19);
    case SM_CXBORDER:
      return ThemeMetric(wxSYS_BORDER_X, 1);
    case SM_CYBORDER:
      return ThemeMetric(wxSYS_BORDER_Y, 1);
    case SM_CXICON:
      return ThemeMetric(wxSYS_ICON_X, 32);
    case SM_CYICON:
      return ThemeMetric(wxSYS_ICON_Y, 32);
    case SM_CYMENU:
      return ThemeMetric(wxSYS_MENU_Y, 19);
    case SM_CXFULLSCREEN:
      // The client area leaves out panels and docks, unlike SM_CXSCREEN.
      return wxDisplay().GetClientArea().width;
    case SM_CYFULLSCREEN:
      // Going through this function keeps the caption's fallback: a height of 1040 without a theme
      // caption gives 1040 - 19 = 1021, where a raw -1 would add a pixel.
      return wxDisplay().GetClientArea().height - GetSystemMetrics(SM_CYCAPTION);
    case SM_CXDOUBLECLK:
      return ThemeMetric(wxSYS_DCLICK_X, 4);
    case SM_CYDOUBLECLK:
      return ThemeMetric(wxSYS_DCLICK_Y, 4);
    case SM_CXEDGE:
      return ThemeMetric(wxSYS_EDGE_X, 2);
    case SM_CYEDGE:
      return ThemeMetric(wxSYS_EDGE_Y, 2);
    case SM_CXSMICON:
      return ThemeMetric(wxSYS_SMALLICON_X, 16);
    case SM_CYSMICON:
      return ThemeMetric(wxSYS_SMALLICON_Y, 16);
    case SM_CXDRAG:
      return ThemeMetric(wxSYS_DRAG_X, 4);
    case SM_CYDRAG:
      return ThemeMetric(wxSYS_DRAG_Y, 4);
    default:
      return 0;
  }
}
