// What every conversion of both converters returns, and how it reports its
// progress and its messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// What a run wrote and what it had to leave out. The counts that come from
// the old files are as wide as the files can make them.
struct ConvertCounts {
  int folders = 0;
  int items = 0;
  std::uint64_t skippedFolders = 0;
  std::uint64_t skippedRows = 0;  // documents, stacks and pages not written
  // Rows of the old tables (documents, texts, thumbnails ...) that the old
  // files hold but that could not be read whole, and pages of those tables
  // that could not be read at all.
  std::uint64_t unreadRows = 0;
  std::uint64_t unreadPages = 0;
  // The old files (as the user knows them) that could not be read whole.
  std::vector<std::string> damagedFiles;
  // Documents and stacks written with the default title because their own
  // was blank (the run still succeeds).
  int retitledRows = 0;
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
  // Called every few milliseconds while the old files are read, which may
  // take a while: keeps the progress answering and, as Update does, answers
  // false once the user asked to cancel.
  virtual bool Wait() { return true; }
  // How far the run is, once it knows how much there is to do: `done` of
  // `total` steps (documents and pages, or folders). Until the first call
  // the run cannot count (it reads the old files).
  virtual void Steps(std::uint64_t done, std::uint64_t total) {
    (void)done;
    (void)total;
  }
  virtual void Error(const std::string& text) { (void)text; }
  // Something the user should know about a run that succeeded.
  virtual void Note(const std::string& text) { (void)text; }
};

// The text that tells the user what was skipped (empty when nothing was).
std::string DescribeSkipped(const ConvertCounts& counts);
// Whether a run left anything out (it then fails with CONVERT_ROWS_SKIPPED).
bool AnythingSkipped(const ConvertCounts& counts);

// The title a document or stack whose own title is blank is written with.
inline constexpr const char* kDefaultTitle = "無題";
// A title of single-byte blanks only, which the new desktop refuses, becomes
// the default title and is counted; true when it did.
bool TakeDefaultTitle(std::string& title, ConvertCounts& counts);
// The text that tells the user which documents took the default title
// (empty when none did).
std::string DescribeRetitled(const ConvertCounts& counts);
