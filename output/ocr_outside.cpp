/*
 * Detection gives fixed answers, while two pure functions work out a version from values passed
 * in.
 */
#include "output/ocr_outside.h"

#include <cstdlib>

double GetScriptoraVersion(std::string* folder) {
  if (folder) folder->clear();
  return 0;
}

double GetGlyphraVersion(std::string* folder) {
  if (folder) folder->clear();
  return 0;
}

bool IsScriptoraRegistered() { return false; }
bool IsGlyphraRegistered() { return false; }
bool IsScriptoraRunning() { return false; }
bool IsGlyphraRunning() { return false; }

double ScriptoraVersionFrom(double serverVersion, double iniVersion, bool iniExecutableExists) {
  double version = serverVersion;
  // Server 1 with INI 9.5 and its executable gives 9.5; INI 5 gives 5, which the last test turns
  // to 0.
  if (serverVersion == 1) {
    if (iniVersion == 0 || !iniExecutableExists)
      version = 0;
    else
      version = iniVersion >= 4 ? iniVersion : 1;
  }
  return version < 8 ? 0 : version;
}

double BestGlyphraVersion(const std::vector<std::pair<std::string, bool>>& subKeys) {
  double best = 0;
  for (const auto& [name, executableExists] : subKeys) {
    const double version = std::atof(name.c_str());
    // Compared as numbers, "10.0" beats "9.0"; a name without a leading number reads as 0.
    if (version >= 9 && version > best && executableExists) best = version;
  }
  return best;
}
