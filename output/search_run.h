// The search run without windows: which folders of a desktop are searched,
// the keyword string of an OR search, and the examination of the work
// table's documents with the keyword engine, recording the hits in the
// client's hit table. The search command (output/ui) chooses and opens the
// desktop, shows the progress and the result.
#pragma once

#include <string>
#include <vector>

#include "store/desktop_db.h"

// Condition bits of a search request besides the store's own.
constexpr LONG SEARCH_FOLDERS_RESTRICTED = 0x1;
constexpr LONG SEARCH_IN_TITLE = 0x2;
constexpr LONG SEARCH_IN_CREATOR = 0x4;
constexpr LONG SEARCH_IN_COMMENT = 0x8;
constexpr LONG SEARCH_IN_TEXT = 0x20;

// Scope (SearchMode) of a request.
constexpr LONG SEARCH_SCOPE_NEW = 1;
constexpr LONG SEARCH_SCOPE_WITHIN_HITS = 2;

// One search command's request: the store's conditions (scope, flags,
// folders, extensions, item type, dates) and the words and how they match.
struct SearchRequest : SearchCondition {
  std::vector<std::string> Words;
  LONG MatchMode = 0;  // 0 whole word, 1 word start, 2 word end, 3 anywhere (OR search)
  LONG Exclude = 0;    // 1: documents without the words are the hits
  LONG AndSearch = 0;  // 1: every word must be found
  LONG CaseFolding = 0;
  LONG WidthFolding = 0;
  LONG Similarity = 100;
};

// The folder part of the file page.
struct SearchFolderChoice {
  std::string path;        // the chosen folder's Path; empty for none
  bool subfolders = true;  // "サブフォルダも検索"
  bool byColour = false;   // "対象フォルダの色を指定"
  LONG colourIndex = 0;    // compared as colourIndex * 16 with ExtFlag & 0xF0
};

// Where the desktop's files lie.
struct SearchPlace {
  std::string desktopDir;  // the desktop's directory; empty when it does not resolve
  bool removable = false;  // stored texts are used as they are
};

// What the run shows while it works. Cancelled pumps waiting messages.
class ISearchProgress {
 public:
  virtual ~ISearchProgress() = default;
  virtual void SetRange(int low, int high) = 0;
  virtual void SetPos(int pos) = 0;
  virtual void OffsetPos(int delta) = 0;
  virtual void SetMessage(const std::string& text) = 0;
  virtual bool Cancelled() = 0;
};

// Fills request.Folders (and bit SEARCH_FOLDERS_RESTRICTED) from the
// desktop's folder rows: with a folder condition, or when the desktop's
// directory resolves, the folders that pass every test (a folder missing on
// disk is left out); otherwise every folder. False when the rows cannot be
// read.
bool ChooseSearchFolders(CDesktopDb& db, const SearchPlace& place, const SearchFolderChoice& choice,
                         SearchRequest& request);

// All words joined with " #or# ", each marked for the match mode.
std::string BuildTextSearchQuery(const SearchRequest& request);

// The searchable text of a work-table row: title, creator, comment and
// text body as the flags ask, each followed by a blank. The body comes
// from the document file for text-like kinds (extracted when no row exists
// or the file is newer, except on a removable desktop; the new row is added
// to `toStore` for the caller to write) and from the stored row for the
// other kinds. `folderDir` is the directory of the row's folder with a
// trailing backslash. The stored body is moved out of `text`.
std::string GatherSearchText(const SearchRequest& request, const SearchPlace& place,
                             const std::string& folderDir, const ItemRecord& item, TextRecord& text,
                             std::vector<TextRecord>& toStore);

// Runs the request over the desktop: a new search folder by folder, or a
// search within the previous hits; then the stacks and pages around the
// hits are added. `found` receives the number of real hits. False when the
// user cancelled (the hits found so far stay in the hit table). The hits
// replace the previous ones in one transaction when the run ends.
bool RunSearch(CDesktopDb& db, const SearchRequest& request, const SearchPlace& place,
               ISearchProgress& progress, LONG* found);
