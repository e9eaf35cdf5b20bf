// The preferences sheet ("環境設定"): a tab per page, OK, Cancel and Help,
// no Apply. A page that refuses its values keeps the sheet on it, both when
// another tab is chosen and when OK is pressed.
#pragma once

#include <wx/bookctrl.h>
#include <wx/dialog.h>

#include <functional>
#include <string>
#include <vector>

#include "prefs/pref_page.h"

class wxNotebook;

class CPrefSheet : public wxDialog {
 public:
  // Builds the pages that `context` selects, each loaded from `settings`.
  CPrefSheet(wxWindow* parent, const AppSettings& settings, const PrefSheetContext& context);

  // After OK: the values of every page that was shown written into
  // `settings`; pages never shown leave theirs alone.
  void StoreValues(AppSettings& settings) const;

  const std::vector<CPrefPage*>& Pages() const { return m_pages; }
  // The page with that caption, or null.
  CPrefPage* FindPage(const std::string& caption) const;
  // Makes a page current as a click on its tab does: false when the page
  // being left refuses its values.
  bool SelectPage(CPrefPage* page);
  CPrefPage* CurrentPage() const;
  // As the buttons do. PressOk is false when the current page refused.
  bool PressOk();
  void PressCancel();
  // Help opens the program's help, the README page (readme.htm), whatever
  // the page.
  void PressHelp();

 private:
  void OnPageChanging(wxBookCtrlEvent& event);
  void OnPageChanged(wxBookCtrlEvent& event);
  void OnOk(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnHelp(wxCommandEvent& event);
  void Finish(int code);

  wxNotebook* m_book;
  std::vector<CPrefPage*> m_pages;
  bool m_skipLeavingCheck = false;
};
