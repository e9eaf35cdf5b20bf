// Small building blocks of the windows: the colour button and the colour
// dialog behind it, a button that cancels on the press itself, a check list
// that tells its owner when a check changes, and themed drawing of button
// and scroll-bar parts with a classic fall-back.
#pragma once

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/colordlg.h>
#include <wx/control.h>
#include <wx/dc.h>

#include "platform/win/wintypes.h"

// An owner-drawn button showing one colour. Its owner sets the colour and
// handles the click (wxEVT_BUTTON with the button's id).
class CColorButton : public wxControl {
 public:
  CColorButton(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize);

  void SetColor(COLORREF colour);
  COLORREF GetColor() const { return m_colour; }

  enum class State { Normal, Focused, Pressed };
  // Paints the button face in a state into a rectangle.
  static void DrawFace(wxDC& dc, const RECT& rect, COLORREF colour, State state);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnKeyUp(wxKeyEvent& event);
  void OnFocus(wxFocusEvent& event);
  void Click();
  wxSize DoGetBestSize() const override { return wxSize(40, 20); }
  bool AcceptsFocus() const override { return true; }

  COLORREF m_colour = 0;
  bool m_pressed = false;
};

// A button that cancels its dialog as soon as it is pressed, before it is
// released: the refresh progress dialog stops its work at the press.
class CCancelClickButton : public wxButton {
 public:
  CCancelClickButton(wxWindow* parent, wxWindowID id, const wxString& label,
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

 private:
  void OnLeftDown(wxMouseEvent& event);
};

// A check list that posts WM_COMMAND (notification 1, its id, its handle) to
// its parent when a double click or the space bar changes a check.
class CForwardingCheckListBox : public wxCheckListBox {
 public:
  CForwardingCheckListBox(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                          const wxSize& size = wxDefaultSize);

 private:
  void Forward();
  void OnDoubleClick(wxMouseEvent& event);
  void OnKeyDown(wxKeyEvent& event);
};

// The colour dialog that opens on a given colour, with the caller's custom
// colours.
class CColorDialogCustomize {
 public:
  CColorDialogCustomize(COLORREF initial, wxWindow* parent, COLORREF* customColours = nullptr);
  // IDOK or IDCANCEL; on IDOK the chosen colour and the custom colours (16)
  // are taken back.
  int DoModal();
  COLORREF GetColor() const { return m_colour; }

 private:
  wxWindow* m_parent;
  COLORREF m_colour;
  COLORREF* m_custom;
};

// Button and scroll-bar parts drawn in the desktop's theme, or in the classic
// look when themes are not used. Results: 1 themed, 2 classic, 0 not drawn.
class CThemeHelper {
 public:
  explicit CThemeHelper(bool load = true) : m_loaded(load) {}

  bool IsLoaded() const { return m_loaded; }
  // A colour of a themed part; 1 when read, 0 when the theme has none (the
  // caller keeps its own). "Listview" part 1 state 1 property 3801 is the
  // list border colour.
  int GetClassThemeColor(wxWindow* window, const char* className, int part, int state, int property,
                         COLORREF& colour) const;
  // A system colour as the theme gives it: 1 from the theme, 2 the plain one.
  int GetThemeColorOrSys(wxWindow* window, const char* className, int colourIndex,
                         COLORREF& colour) const;
  int DrawControlPart(wxWindow* window, const char* className, wxDC& dc, int part, int state,
                      const RECT& rect) const;

 private:
  bool m_loaded;
};
