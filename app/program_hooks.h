// What the main frame tells the libraries once the program runs: the import
// preferences, and a report of the filing store's hooks for tests.
#pragma once

struct AppSettings;

// With the environment variable kHookReportVariable naming a file (a
// Windows path), writes there one line per hook of the filing store, "name
// set" or "name unset", so that a test of the whole program can see what
// its start-up installed. Called once the start-up restore is over.
constexpr const char* kHookReportVariable = "QUILLARY_HOOK_REPORT";
void WriteProgramHookReport();

// After the preferences were loaded or changed.
void ApplyImportSettings(const AppSettings& settings);
