// The two outside OCR products, separate applications with automation
// servers of their own. They exist only on Windows: on this system their
// detection answers "not installed", "not registered" and "not running", and
// every caller falls back to the basic engine. What stays is how their
// version is worked out from what an installation leaves behind.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Versions are major.minor as a real number; 0 means not installed.
double GetScriptoraVersion(std::string* folder = nullptr);
double GetGlyphraVersion(std::string* folder = nullptr);
bool IsScriptoraRegistered();
bool IsGlyphraRegistered();
bool IsScriptoraRunning();
bool IsGlyphraRunning();

// The first product's version from its server file's version and its INI
// file's: a server version other than 0 and 1 is the version; 1 defers to
// the INI file (4 or more, else 1) when its executable exists. Versions
// below 8 are not usable and give 0.
double ScriptoraVersionFrom(double serverVersion, double iniVersion, bool iniExecutableExists);

// The second product's best version among its registry sub-keys (name, and
// whether the executable in its folder exists): names below 9 are never
// looked at.
double BestGlyphraVersion(const std::vector<std::pair<std::string, bool>>& subKeys);
