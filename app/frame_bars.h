// The main frame's seven tool bars: the main tool bar, the application bar,
// the two viewer tool bars and the image, edit and annotation tool bars.
// Each is a dockable bar of the frame's layout manager, painted with the
// frame's gradient and the raised and sunken frames of hot and pressed
// buttons; the layout (docked side, row, position, floating, shown) is kept
// in the profile.
#pragma once

#include <wx/aui/auibar.h>
#include <wx/aui/dockart.h>
#include <wx/aui/framemanager.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

class CProfile;

class CFrameBars {
 public:
  // `gradient` paints a rectangle in the frame's gradient (default colours).
  using GradientPainter = std::function<void(wxDC& dc, const wxRect& rect)>;

  CFrameBars(wxWindow* frame, wxAuiManager& manager, GradientPainter gradient);

  // Creates the seven bars docked where they start, the four viewer and
  // image bars hidden.
  void CreateAll();

  wxAuiToolBar* Get(int childId) const;
  // The seven child ids in creation order.
  static const std::vector<int>& Ids();

  void Show(int childId, bool show);
  bool IsShown(int childId) const;
  void EnableBar(int childId, bool enable);

  // The launch buttons of the application bar: `names.size()` buttons with
  // the commands 10701 on, each with its icon (an invalid icon: the blank
  // picture); one blank button when there are none.
  void SetAppButtons(const std::vector<std::string>& names, const std::vector<wxBitmap>& icons);

  // The bar layout in the profile section "Browser\ToolBarState".
  void SaveState(CProfile& profile) const;
  void LoadState(const CProfile& profile);

  // The hot and pressed frame colours of the buttons (COLORREF).
  void SetFrameColours(COLORREF hot, COLORREF pressed);
  // Repaints every bar and the dock areas.
  void RedrawAll();

 private:
  wxAuiToolBar* CreateBar(int childId, UINT buttonsId, UINT bitmapId, UINT disabledId,
                          wxSize imageSize, long orientation);

  wxWindow* m_frame;
  wxAuiManager& m_manager;
  GradientPainter m_gradient;
  std::vector<wxAuiToolBar*> m_bars;
  COLORREF m_hot = 0xFFFFFF;
  COLORREF m_pressed = 0x808080;
};

// The profile section and value of the bar layout.
inline constexpr const char kToolBarStateSection[] = "Browser\\ToolBarState";
inline constexpr const char kToolBarStateValue[] = "Layout";
