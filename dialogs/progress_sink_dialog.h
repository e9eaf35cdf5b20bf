// The progress dialogs as the document-file code's progress displays:
// encryption and decryption of document files show a CDlgProgress
// (IProgressSink), copying and moving documents a CDlgFileOpProgress
// (IFileOpProgress), both owned by the main window.
#pragma once

#include <memory>

#include "docfiles/progress_sink.h"

class IFileOpProgress;

// A CDlgProgress with the caption, created over the main window (which it
// disables while it exists); null when it cannot be shown.
std::unique_ptr<IProgressSink> OpenProgressDialogSink(const char* caption);

// A CDlgFileOpProgress of the operation (FileOperationCode) over the main
// window, which is brought to the front and disabled while the dialog
// exists; null when it cannot be shown.
std::unique_ptr<IFileOpProgress> OpenFileOpProgressDialog(int operation);

// Makes these dialogs the progress displays of operations that are given
// none (the application calls it at start-up).
void InstallProgressDialogSinks();
