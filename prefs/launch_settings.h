// The launch-application entries: the registered slots of the profile, the
// entries offered by "AppReg.dat", the codes, the lookup of a program the
// user names, and the settings dialog.
#pragma once

#include <wx/dialog.h>

#include <string>
#include <vector>

class CProfile;
class wxListBox;

struct LaunchEntry {
  std::string menu;
  std::string path;
  int code = 0;
};

constexpr int kLaunchSlots = 14;

// The registered entries: slots 0 to 13 up to the first empty menu text.
std::vector<LaunchEntry> LoadLaunchEntries(const CProfile& profile);
// Writes every slot: the entries, then empty slots with the code -100.
void SaveLaunchEntries(CProfile& profile, const std::vector<LaunchEntry>& entries);
// The offered entries of an "AppReg.dat" text: lines ended by CR (a LF
// after it skipped) of "menu,path,code"; reading stops at an empty line, a
// line with fewer than two commas and a last line without CR. Entries whose
// menu text is registered (letter case ignored) are left out.
std::vector<LaunchEntry> ParseAppRegData(const std::string& data,
                                         const std::vector<LaunchEntry>& registered);

// The code of an ordinary program from the two radio groups: start 0 "不可",
// 1 "複数回に分けて起動", 2 "一度に起動可能"; conversion 0 to 3 (-1: none
// chosen, the code is then 0x100 alone).
int BuildLaunchCode(int start, int conversion);
// The radio groups a code shows.
void SplitLaunchCode(int code, int* start, int* conversion);

// The test of a built-in target (a negative code): empty when the target is
// there, else the message that says it is missing.
std::string MissingBuiltInTarget(int code);

// The program a launch entry names: a path holding "\" is taken when it
// exists (an application entry ".desktop" becomes the program it starts); a
// bare name is looked up in PATH and the application entries.
// On success `path` becomes the program's full path.
bool FindProgramFile(std::string& path);

class CDlgAppRegister : public wxDialog {
 public:
  CDlgAppRegister(wxWindow* parent, CProfile& profile, const std::string& appRegData);

  // As the buttons do; false when a message refused the step.
  bool Add();
  bool UpdateEntry();
  void Delete();
  void PressOk();

  wxListBox* Registered() const { return m_registered; }
  wxListBox* Offered() const { return m_offered; }
  const std::vector<LaunchEntry>& Entries() const { return m_entries; }
  // Fills the edits and radio groups as the user would.
  void SetFields(const std::string& path, const std::string& menu, int start, int conversion);

 private:
  void ShowEntry(const LaunchEntry& entry);
  // The common checks of "追加" and "更新": the menu text (unique among the
  // registered entries but `self`) and the program; false after a message.
  bool CheckEntry(LaunchEntry& entry, int self, bool fullChecks);
  void WriteImageOptions(int code);
  void OnRegisteredSelected();
  void OnOfferedSelected();

  CProfile& m_profile;
  std::vector<LaunchEntry> m_entries;
  std::vector<LaunchEntry> m_offers;
  wxListBox* m_registered;
  wxListBox* m_offered;
  int m_code = 0;
};

// Runs the dialog over the program's profile and "AppReg.dat".
void InstallLaunchSettingsCommand();
