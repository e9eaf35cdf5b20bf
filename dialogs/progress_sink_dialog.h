// The progress dialog as the document-file code's progress display
// (IProgressSink): encryption and decryption of document files show a
// CDlgProgress owned by the main window.
#pragma once

#include <memory>

#include "docfiles/progress_sink.h"

// A CDlgProgress with the caption, created over the main window (which it
// disables while it exists); null when it cannot be shown.
std::unique_ptr<IProgressSink> OpenProgressDialogSink(const char* caption);

// Makes OpenProgressDialogSink the progress display of operations that are
// given none (the application calls it at start-up).
void InstallProgressDialogSinks();
