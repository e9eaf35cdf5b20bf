// One page of the preferences sheet. A page shows the values of the
// settings it edits, refuses to be left while one of them is invalid, and
// gives them back when the sheet closes with OK. A page the user never
// opened gives nothing back, so its values stay exactly as they were.
//
// Pages built elsewhere (recognition, printing) join the sheet through
// RegisterPreferencePage with their place among the pages and the condition
// under which they are shown.
#pragma once

#include <wx/panel.h>

#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"

class wxSizer;

// What decides which pages the sheet shows, read once when the command
// starts.
struct PrefSheetContext {
  bool firstHiddenKey = false;   // Shift held: the print time-out page
  bool secondHiddenKey = false;  // Ctrl held: the thumbnail and debug pages
  int osKind = 0;                // GetWindowsVersionCode
};

class CPrefPage : public wxPanel {
 public:
  CPrefPage(wxWindow* parent, const char* caption, const char* helpTopic);

  // The tab caption and the help topic ("::/name.htm"; empty: none).
  const std::string& Caption() const { return m_caption; }
  const std::string& HelpTopic() const { return m_helpTopic; }

  // Puts the values into the controls (before the sheet is shown).
  virtual void LoadValues(const AppSettings& settings) = 0;
  // Run when the page is left and when OK is pressed: false after telling
  // the user (the faulty control has the focus).
  virtual bool CheckValues() { return true; }
  // Takes the controls' values back (after OK, for a page that was shown).
  virtual void StoreValues(AppSettings& settings) = 0;

  // Whether the page was shown during this run of the sheet.
  bool WasShown() const { return m_wasShown; }
  void MarkShown() { m_wasShown = true; }

 protected:
  // The page's column of controls.
  wxSizer* Column() const { return m_column; }

 private:
  std::string m_caption;
  std::string m_helpTopic;
  wxSizer* m_column;
  bool m_wasShown = false;
};

using PrefPageFactory = std::function<CPrefPage*(wxWindow* parent)>;
using PrefPageCondition = std::function<bool(const PrefSheetContext& context)>;

// Places of the pages in the sheet (the built-in pages use the others).
constexpr int kPrefOrderOcr = 4;
constexpr int kPrefOrderPrint = 5;
constexpr int kPrefOrderPdfPrinter1 = 9;
constexpr int kPrefOrderPdfPrinter2 = 10;
constexpr int kPrefOrderPrintTimeout = 11;

// Adds a page made elsewhere; shown when `condition` (none: always) holds.
void RegisterPreferencePage(int order, PrefPageFactory factory, PrefPageCondition condition = {});
// Forgets the pages registered (for tests).
void ClearRegisteredPreferencePages();

struct PrefPageEntry {
  int order;
  PrefPageFactory factory;
  PrefPageCondition condition;
};
// The built-in pages and the registered ones, in the order of the sheet.
std::vector<PrefPageEntry> PreferencePageEntries();
