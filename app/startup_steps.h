// The steps of the main program's start-up that work on files and the
// profile only (no window): the paths written for other programs, the
// first-run take-over of older data, the work folders and the extended
// desktops' databases. Each step reports nothing and never stops start-up.
#pragma once

#include <string>

class CProfile;

// Writes the "Importer" values (program paths for other programs) and the
// browser context-menu entry that hands a link over with "/Url".
// `programFile` is the program file's full path, `dataFolder` the data
// folder (ending with "\").
void WriteImporterValues(CProfile& profile, const std::string& programFile,
                         const std::string& dataFolder);

// The work folders under the data folder in the order they are handled,
// with whether each is emptied at every start.
struct WorkFolder {
  const char* name;
  bool emptiedAtStart;
};
inline constexpr WorkFolder kWorkFolders[] = {
    {"import", false},      {"tmp", true},         {"scanout", true},
    {"ocrin", true},        {"ocrout", true},      {"LocalDB", false},
    {"RemovableDB", false}, {"ExtendedDB", false}, {"memo", false},
};
// Creates the missing work folders and empties the ones emptied at start.
void PrepareWorkFolders(const std::string& dataFolder);

// The two built-in extended desktops' database files in "ExtendedDB".
void CreateExtendedDatabases(const std::string& dataFolder);

// ---- first-run steps ----

// Runs `step` once per profile: the flag (section "Browser") is set to 1
// before the step, so a step that fails or crashes is not run again.
// True when the step ran now.
template <typename Step>
bool RunFirstRunStep(CProfile& profile, const char* flag, Step&& step);

// The "ocrin" hand-over folder of the data folder: made when missing,
// emptied otherwise.
void PrepareOcrInFolder();
// Registers the default local desktop with the sample data that lies
// beside the program folder (nothing when there is none, or when a local
// desktop is registered already).
void RegisterDefaultDesktop(CProfile& profile);
// Takes over the older product's list of applications to send documents to.
void ImportOldLauncherList(CProfile& profile);
// The version (6 down to 2) of an older product whose desktop history
// names a desktop that still exists; 0 when none.
int FindOlderVersionSettings();

// ---- the scanner library's start-up calls ----

// Lets the scanner support library write its INI file name into `buffer`
// (260 bytes). The support library is not installed on this system: 0.
int MakeTwainIniFileName(char* buffer);
// Sets the upper limit of interval scanning (0 or less becomes 50) and
// returns it.
int SetDadirevMaxLimitAPI(int limit);
// The limit set last (50 until set).
int GetDadirevMaxLimit();

#include "platform/registry/profile.h"

template <typename Step>
bool RunFirstRunStep(CProfile& profile, const char* flag, Step&& step) {
  if (profile.GetProfileInt("Browser", flag, 0) != 0) return false;
  profile.WriteProfileInt("Browser", flag, 1);
  step();
  return true;
}
