// A flat tool bar with tool tips that behaves like a set of its owner's own
// buttons: a click reaches the owner as the button's command, the owner
// enables, presses and rearranges buttons through the host.
#pragma once

#include <wx/gdicmn.h>
#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

class wxToolBar;

namespace scanner {

// A button's picture: an icon of the desktop's icon theme, with a short
// text drawn over its lower corner when it has one (the zoom of the zoom
// menu). Without the icon the text alone, or the fallback, is drawn.
struct ToolImage {
  const char* icon = "";
  std::string badge;
  std::string fallback;
};

class CToolbarHost : public wxWindow {
 public:
  enum Style : int { kButton = 0, kSeparator = 1, kCheck = 2, kCheckGroup = 6 };

  // `images` are the button pictures by image index; `text` gives the
  // description of a command as "long\nshort" (the part after the first
  // line feed is the tool tip).
  CToolbarHost(wxWindow* parent, int id, std::vector<ToolImage> images, int imageSize,
               std::function<std::string(int)> text);

  // Replaces every button: button i has image i and command ids[i] (0 a
  // separator). False, and nothing changed, for an empty list.
  bool SetButtons(const std::vector<int>& ids);
  void SetButtonInfo(int index, int command, int style, int image);
  bool CheckButton(int command, bool pressed);
  bool EnableButton(int command, bool enabled);
  // The button's rectangle on the screen; empty for an unknown command.
  wxRect GetButtonRect(int command) const;
  bool IsEnabled(int command) const;
  bool IsChecked(int command) const;
  std::string ToolTip(int command) const;
  wxToolBar* ToolBar() const { return m_bar; }

 private:
  struct Button {
    int command = 0, style = kButton, image = 0;
    bool enabled = true, checked = false;
  };
  void Rebuild();
  int IndexOf(int command) const;

  wxToolBar* m_bar = nullptr;
  std::vector<ToolImage> m_images;
  int m_imageSize;
  std::function<std::string(int)> m_text;
  std::vector<Button> m_buttons;
};

}  // namespace scanner
