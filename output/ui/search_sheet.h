// The search sheet: three pages (words, file, date) behind a tab strip and
// the two search buttons "検索" and "再検索". Each page is checked when it
// is left or a search button is pressed; the histories of words and
// extensions are kept in the profile.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "output/search_run.h"
#include "output/search_sheet_rules.h"
#include "platform/ui/dialog.h"

class CImageStatic;

class CProfile;
class wxWindow;
class wxNotebook;
class wxSlider;

struct SearchDesktopEntry {
  LONG kind = 0;
  LONG number = 0;
  std::string name;  // as the user sees it
};

// What the command gives the sheet.
struct SearchSheetHost {
  std::vector<SearchDesktopEntry> desktops;  // local, network, removable, extended
  int currentDesktop = -1;                   // index of the current node's desktop
  LONG rememberedKind = 0, rememberedNumber = 0;
  SimpleDate today;
  // The folders of a desktop (their Path values) for the folder choice.
  std::function<std::vector<std::string>(LONG kind, LONG number)> folderPaths;
};

// The dialogs the sheet borrows from libraries above this one; the program
// lends them at start. Without a folder dialog the sheet lists the
// desktop's folders itself; without an extension dialog "参照 ..." stays
// disabled.
struct SearchSheetDialogs {
  // The extension list dialog, opened with `listText` ("*.a, *.b") and
  // giving the chosen list back in it; false when cancelled.
  std::function<bool(wxWindow* parent, std::string& listText)> chooseExtensions;
  // The folder-select dialog of a desktop: the chosen folder's path below
  // the desktop folder ("\a\b", empty for the desktop itself); false when
  // cancelled.
  std::function<bool(wxWindow* parent, LONG kind, LONG number, std::string& path)> chooseFolder;
};
void SetSearchSheetDialogs(SearchSheetDialogs dialogs);

class CDlgSearchPropertySheet : public CDialog {
 public:
  enum Page { PAGE_WORDS = 0, PAGE_FILE = 1, PAGE_DATE = 2 };

  CDlgSearchPropertySheet(CProfile& profile, SearchSheetHost host, wxWindow* parent = nullptr);

  std::string m_pendingWords;  // in: put into the words box at opening

  // Switches the tab as a click would: the page being left is checked
  // first; false (and no switch) when it refuses.
  bool SelectPage(int page);
  int GetPage() const { return m_page; }
  bool WasPageShown(int page) const { return m_shown[page]; }

  // After OK: the request (scope, flags, words, options, file and date
  // conditions), the folder choice and the target desktop (kind 0 when the
  // file page was not shown: the run chooses).
  void FillRequest(SearchRequest& request, SearchFolderChoice& folders, LONG* kind,
                   LONG* number) const;

  BOOL OnInitDialog() override;

 private:
  bool CheckPage(int page);
  void StoreHistories();
  void ShowPage(int page);
  void UpdateCompareControls();
  void UpdateWithinButton();
  void UpdateExtensionControls();
  void UpdateDateControls();
  void OnPeriodChosen();
  void OnRelationChosen();
  void OnDateTyped();
  void FillRelations();
  void SetDateEdits(const SimpleDate& start, const SimpleDate& end);
  void OnSearchButton(int id);
  void OnChooseFolder();
  // The chosen folder's Path ("a\b"), shown as the user's paths are.
  void ShowFolder(const std::string& path);
  void OnChooseExtensions();
  void OnChooseColour();
  bool IsChecked(int id) const;
  void SetChecked(int id, bool on);
  int ChoiceIndex(int id) const;
  DateEdits ReadDateEdits() const;

  CProfile& m_profile;
  SearchSheetHost m_host;
  wxNotebook* m_tabs = nullptr;
  wxSlider* m_slider = nullptr;
  CImageStatic* m_swatch = nullptr;  // the chosen folder colour's picture
  int m_page = PAGE_WORDS;
  bool m_shown[3] = {true, false, false};
  bool m_fillingDates = false;
  LONG m_scope = 0;
  LONG m_colourIndex = -1;
  int m_desktopIndex = -1;
  std::string m_folderPath;  // the chosen folder's Path; empty for all
  std::vector<std::string> m_wordHistory, m_extensionHistory;
};
