// Connects the libraries' hooks to this program's dialogs and settings: the
// progress displays of long operations, the document import the filing
// store registers files through with the outside formats it renders, the
// PDF password prompt, and the import preferences.
#pragma once

struct AppSettings;

// Once at start, before the first window.
void InstallProgramServices();

// After the preferences were loaded or changed.
void ApplyImportSettings(const AppSettings& settings);
