// Connects the libraries' hooks to this program's dialogs and settings: the
// progress displays of long operations, the document import the filing
// store registers files through with the outside formats it renders, the
// PDF password prompt, and the import preferences.
#pragma once

struct AppSettings;

// Once at start, before the first window.
void InstallProgramServices();

// With the environment variable kHookReportVariable naming a file (a
// Windows path), writes there one line per hook of the filing store, "name
// set" or "name unset", so that a test of the whole program can see what
// its start-up installed. Called once the start-up restore is over.
constexpr const char* kHookReportVariable = "QUILLARY_HOOK_REPORT";
void WriteProgramHookReport();

// After the preferences were loaded or changed.
void ApplyImportSettings(const AppSettings& settings);
