// The splash window: the program folder's "Splash.bmp" centred while the
// main frame is being made, gone after 750 ms or at the first click or key
// (which it swallows). It stays above every window, so it goes first
// whenever another window comes: a message box or dialog of the program,
// or a program that start-up starts (HideSplashScreenNow).
#pragma once

#include <wx/bitmap.h>
#include <wx/frame.h>

#include <string>

#include "platform/ui/winuser.h"

class CSplashWnd : public wxFrame {
 public:
  // Allows the splash for this start (start-up sets it once).
  static void EnableSplashScreen(bool enable);
  // Shows the splash over `parent` when it is enabled and none is shown;
  // nothing when the picture cannot be loaded. It returns once the picture
  // is on the screen (or kPaintWaitMs passed): the steps of start-up that
  // follow keep the event loop from running, and a window is put on the
  // screen and painted only from there.
  static void ShowSplashScreen(wxWindow* parent);
  // True when the splash took the message: a mouse button or key down while
  // it is shown closes it and the message goes no further.
  static BOOL PreTranslateAppMessage(MSG* msg);
  // The splash window shown now, or null.
  static CSplashWnd* Current();
  // Takes the splash off the screen now, when one is shown: it returns once
  // the window system was told, so that a program started next (which the
  // steps of start-up wait for without the event loop) is not covered.
  static void HideSplashScreenNow();

  // How long the splash stays, in milliseconds.
  static constexpr UINT kShowTimeMs = 750;
  // The longest wait for the window system to put the splash on the screen.
  static constexpr long kPaintWaitMs = 500;
  // The picture's file in the program folder.
  static constexpr const char kPictureFile[] = "Splash.bmp";

  ~CSplashWnd() override;

 private:
  CSplashWnd();
  bool LoadSplashBitmap(const std::string& path);
  bool Create(wxWindow* parent);
  void WaitUntilPainted();
  void HideSplashScreen();
  void OnPaint(wxPaintEvent& event);
  LRESULT OnTimer(WPARAM id, LPARAM);

  wxBitmap m_picture;
  bool m_painted = false;
  wxDECLARE_EVENT_TABLE();
};
