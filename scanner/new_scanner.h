// The scanner library as the main program and the scan program use it: the
// scanner choice and one scan whose pages reach a window as
// SENDPARTWAINDRVMESSAGE. Every setting lives in the library; the object
// holds nothing.
#pragma once

#include <string>

#include "platform/win/wintypes.h"

class CNewScanner {
 public:
  // The library's scanner-selection dialog; always 0.
  int SelectScanner();
  // A page budget for the next scan (values not above 0 change nothing).
  void SetPageLimit(int n);
  // One scan with the scanner's sheet, or at once with the feeder on:
  // pages go to `target`, the library's windows belong to `parent` (may be
  // null). True when the scan ended normally or was cancelled, false on an
  // error of the library.
  bool ScanWithSheet(HWND target, HWND parent);
  bool ScanAtOnce(HWND target, HWND parent);

  // The scanner settings file both programs hand to the library: the
  // maker's data folder + "\Quillary\TwainScanner.ini" (its folder made
  // when missing); empty when the data folder cannot be had.
  static std::string SettingsFilePath();
  // Tells the library that file (MakeTwainIniFileName); false when it
  // cannot.
  static bool UseSettingsFile();

 private:
  bool Scan(HWND target, HWND parent, int mode);
};
