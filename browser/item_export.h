// Export of the selected documents to files the user picks in the export
// save dialog, converting image files on the way when asked. A stack's
// image pages may go into one multi-page file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

struct ThumbItem;
class CFilingStore;
class wxWindow;

// The choices carried from one document to the next during one export.
struct ExportChoices {
  int format = 0;  // 0: the file's own format
  int depth = -1;
  int quality = -1;
  int multiPage = 1;
};

// The export save dialog's outcome: 1 OK (the path chosen), 2 cancelled
// (ends the whole export), 0 skipped.
struct ExportDialogRequest {
  std::string proposedPath;  // the export folder with the document's file name
  std::string sourceExt;
  int mode = 1;  // 1 image, 2 image page with the multi-page choice, 3 other file
  ExportChoices* choices = nullptr;
  std::string chosenPath;
};
using ExportDialogFn = std::function<int(ExportDialogRequest& request)>;

struct ExportContext {
  CFilingStore* store = nullptr;
  wxWindow* owner = nullptr;
  // The last export path of this run (empty at start): the dialogs start
  // from its folder, and it holds the last path chosen afterwards.
  std::string* exportPlace = nullptr;
  // Unset: the export dialog of the program (CDlgExport2).
  ExportDialogFn dialog;
};

// The folder an export starts from when the run has none: the user's
// desktop folder, else the Windows folder's "ﾃﾞｽｸﾄｯﾌﾟ", with "\".
std::string DefaultExportPlace();

// Exports the documents in order. Returns the number of files written.
int ExportDocuments(ExportContext& context, const std::vector<ThumbItem*>& items);
