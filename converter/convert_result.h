// What every conversion of both converters returns, and how it reports its
// progress and its messages.
#pragma once

#include <string>

enum ConvertResult : int {
  CONVERT_OK = 0,
  CONVERT_NEW_FILES_MISSING = -102,
  CONVERT_OLD_FILES_MISSING = -103,
  CONVERT_LOCAL_MISSING = -104,
  CONVERT_DB_MISSING = -105,
  CONVERT_CANCELLED = -106,
  CONVERT_OPEN_FAILED = -107,
  CONVERT_NOT_OPEN = -108,
  // Every folder was walked, but some folders or rows could not be read or
  // written: the new desktop would silently lack documents, so the run
  // counts as failed (the counts say what was skipped).
  CONVERT_ROWS_SKIPPED = -109,
};

// What a run wrote and what it had to leave out.
struct ConvertCounts {
  int folders = 0;
  int items = 0;
  int skippedFolders = 0;
  int skippedRows = 0;
};

// The progress dialog as the conversions see it. Update shows a text and
// answers false once the user asked to cancel; Error shows a message box
// with the error icon.
class CConvertProgress {
 public:
  virtual ~CConvertProgress() = default;
  virtual bool Update(const std::string& text) {
    (void)text;
    return true;
  }
  virtual void Error(const std::string& text) { (void)text; }
};

// The text that tells the user what was skipped (empty when nothing was).
std::string DescribeSkipped(const ConvertCounts& counts);
