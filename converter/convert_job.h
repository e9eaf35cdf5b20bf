// What the convert dialog does without its windows: the older versions and
// their registered desktops, and the conversion of one of them into a new
// desktop registered in the main program's profile.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "converter/convert_result.h"
#include "platform/win/wintypes.h"

struct OlderDesktop {
  std::string path;       // management file, stack-model folder or removable file
  std::string comboText;  // as the desktop list shows it
  std::string localDbName;
  std::string volume;
  LONG mediaId = 0;
  LONG readOnly = 0;
  int kind = 1;  // 1 local, 2 removable, 3 network
};

// The older versions whose key is present, in the order 6, 5, 4, 3, 2.
std::vector<int> ListOlderVersions();
// The combo text of a version ("Quillfile6" ... "Quillstart").
std::string OlderVersionName(int version);

// The desktops of `version` and kind index (0 local, 1 removable, 2
// network). False when the version's key cannot be opened.
bool ListOlderDesktops(int kindIndex, int version, std::vector<OlderDesktop>& desktops,
                       std::string& olderDataFolder);

struct ConvertJob {
  int version = 0;
  OlderDesktop desktop;
  std::string olderDataFolder;
};

// Copies the templates, registers the new desktop and converts into it.
// `confirmOverwrite` is asked when the new main file exists already. A
// failed run removes the files it made and leaves a slot that was in use
// before, and the files it named, as they were. The ConvertResult; 1 when
// the user declined to overwrite, the path is too long, or a file lies
// under the name of a work file or of the engine's files beside the files
// it writes (store/engine_names.h; nothing done).
int ConvertOlderDesktop(const ConvertJob& job, CConvertProgress& progress,
                        const std::function<bool()>& confirmOverwrite);

// The main program's key of desktop registrations.
inline constexpr const char* kNewBrowserKey = "Software\\Veltrasoft\\Quillfile7\\Browser";
