#include "output/search_run.h"

#include <cstdio>

#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "docfiles/text_extract.h"
#include "output/keyword_search.h"

namespace {

std::string WithBackslash(std::string path) {
  if (!common::EndsWithCharSjis(path, '\\')) path += '\\';
  return path;
}

void PrepareEngine(const SearchRequest& request) {
  KeywordSearchInit();
  KeywordSearchAddDelimiter(13, 0);
  KeywordSearchAddDelimiter(10, 0);
  KeywordSearchSetOptions(KEYWORD_MATCH_ANYWHERE, static_cast<short>(request.WidthFolding),
                          static_cast<short>(request.CaseFolding),
                          static_cast<short>(request.Similarity));
}

const char* WordAt(const SearchRequest& request, size_t index) {
  return index < request.Words.size() ? request.Words[index].c_str() : nullptr;
}

// Compiles the words of one search: an OR search as one keyword string, an
// AND search as its first three words (bare terms that match anywhere).
void CompileWords(const SearchRequest& request) {
  if (request.AndSearch != 0) {
    CompileSearchKeywords(WordAt(request, 0), WordAt(request, 1), WordAt(request, 2));
  } else {
    const std::string query = BuildTextSearchQuery(request);
    CompileSearchKeywords(query.c_str(), nullptr, nullptr);
  }
}

// True when the text holds the words. An AND search of more than three
// words takes them three at a time, each group in a fresh engine; the
// engine of the run is compiled again afterwards.
bool TextMatches(const SearchRequest& request, const std::string& text) {
  if (request.AndSearch == 0 || request.Words.size() <= 3) {
    const bool hit = SearchTextBuffer(text.c_str()) != 0;
    KeywordSearchClose();
    return hit;
  }
  bool all = true;
  for (size_t first = 0; first < request.Words.size() && all; first += 3) {
    PrepareEngine(request);
    CompileSearchKeywords(WordAt(request, first), WordAt(request, first + 1),
                          WordAt(request, first + 2));
    all = SearchTextBuffer(text.c_str()) != 0;
    KeywordSearchClose();
    KeywordSearchEnd();
  }
  PrepareEngine(request);
  CompileWords(request);
  return all;
}

bool IsFileTextKind(LONG itemType) {
  return itemType == 2 || itemType == 3 || itemType == 4 || itemType == 8 || itemType == 12;
}

// Extracts the file's text and queues its row, with the file's last write
// time, for storing; false (the stored row untouched) when the file gives
// no text.
bool ExtractForStore(const std::string& file, LONG itemNo, std::string& body,
                     std::vector<TextRecord>& toStore) {
  std::string extracted;
  if (!ExtractDocumentTextToString(file.c_str(), extracted)) return false;
  TextRecord row;
  row.ItemNo = itemNo;
  COleDateTime written;
  if (!GetFileLastWriteTime(file, written)) written = COleDateTime();
  row.TextDateTime = written;
  row.TextData = extracted;
  toStore.push_back(std::move(row));
  body = std::move(extracted);
  return true;
}

// How much extracted text waits for the export cursor to close before it
// is written anyway (a write while the cursor reads makes the layer read
// the cursor's remaining rows at once).
constexpr size_t kPendingTextBytes = 64u << 20;

// Examines every document of the work table; the hits go to `hits`. False
// when cancelled.
bool SearchItems(CDesktopDb& db, const SearchRequest& request, const SearchPlace& place,
                 ISearchProgress& progress, LONG& found, std::vector<LONG>& hits,
                 bool advancePerItem) {
  if (!db.OpenResultExport()) return true;
  // Texts extracted from files are written once the cursor is closed, all
  // in one transaction.
  std::vector<TextRecord> toStore;
  size_t pendingBytes = 0;
  bool cancelled = false;
  LONG folderNo = -1;
  std::string folderDir;
  ItemRecord item;
  TextRecord text;
  LONG end = 0;
  while (db.FetchResultExport(item, text, &end) && end == 0) {
    if (item.FolderNo != folderNo) {
      folderNo = item.FolderNo;
      FolderRecord folder;
      folder.FolderNo = folderNo;
      folderDir.clear();
      if (!place.desktopDir.empty() && db.GetFolder(folder))
        folderDir = WithBackslash(WithBackslash(place.desktopDir) + folder.Path);
    }
    bool hit = true;
    bool examined = true;
    if (!request.Words.empty()) {
      const size_t queued = toStore.size();
      const std::string searchable =
          GatherSearchText(request, place, folderDir, item, text, toStore);
      for (size_t i = queued; i < toStore.size(); ++i) pendingBytes += toStore[i].TextData.size();
      if (pendingBytes > kPendingTextBytes) {
        db.WriteTexts(toStore);
        toStore.clear();
        pendingBytes = 0;
      }
      if (searchable.empty()) {
        examined = false;
      } else {
        const bool matches = TextMatches(request, searchable);
        hit = request.Exclude != 0 ? !matches : matches;
      }
    }
    if (examined && hit) {
      hits.push_back(item.ItemNo);
      ++found;
      char message[64];
      std::snprintf(message, sizeof message, "%ld 件見つかりました。", static_cast<long>(found));
      progress.SetMessage(message);
    }
    if (advancePerItem) progress.OffsetPos(1);
    if (progress.Cancelled()) {
      cancelled = true;
      break;
    }
  }
  db.CloseResultExport();
  db.WriteTexts(toStore);
  return !cancelled;
}

}  // namespace

bool ChooseSearchFolders(CDesktopDb& db, const SearchPlace& place, const SearchFolderChoice& choice,
                         SearchRequest& request) {
  request.Folders.clear();
  const std::string chosen = choice.path.empty() ? std::string() : "\\" + choice.path;
  const std::string wanted = chosen + "\\";
  const bool resolved = !place.desktopDir.empty();
  const bool restricted = !chosen.empty() || !choice.subfolders || choice.byColour || resolved;
  if (restricted) request.ConditionFlags |= SEARCH_FOLDERS_RESTRICTED;
  if (!db.OpenFolderCursor()) return false;
  FolderRecord folder;
  LONG end = 0;
  bool ok = true;
  while ((ok = db.FetchFolder(folder, &end)) && end == 0) {
    if (restricted) {
      const std::string relative = folder.Path.empty() ? "\\" : "\\" + folder.Path + "\\";
      if (choice.byColour && (folder.ExtFlag & 0xF0) != choice.colourIndex * 16) continue;
      if (!choice.subfolders && relative != wanted) continue;
      if (!chosen.empty() && relative.compare(0, wanted.size(), wanted) != 0) continue;
      if (resolved && !folder.Path.empty() &&
          GetFolderState(WithBackslash(place.desktopDir) + folder.Path) != 0)
        continue;
    }
    request.Folders.push_back(static_cast<DWORD>(folder.FolderNo));
  }
  db.CloseFolderCursor();
  return ok;
}

std::string BuildTextSearchQuery(const SearchRequest& request) {
  std::string query;
  for (size_t i = 0; i < request.Words.size(); ++i) {
    if (i > 0) query += " #or# ";
    const std::string& word = request.Words[i];
    switch (request.MatchMode) {
      case 0:
        query += "\"" + word + "\"";
        break;
      case 1:
        query += word + "*";
        break;
      case 2:
        query += "*" + word;
        break;
      default:
        query += "*" + word + "*";
        break;
    }
  }
  return query;
}

namespace {

// Appends a body and its blank; a body that is the whole text so far is
// moved, not copied (the body is nearly all of what a search reads), and
// one behind a title is copied once, into room made for it and the blank.
void AppendBody(std::string& out, std::string&& body) {
  if (out.empty()) {
    out = std::move(body);
  } else {
    out.reserve(out.size() + body.size() + 1);
    out += body;
  }
  out += ' ';
}

}  // namespace

std::string GatherSearchText(const SearchRequest& request, const SearchPlace& place,
                             const std::string& folderDir, const ItemRecord& item, TextRecord& text,
                             std::vector<TextRecord>& toStore) {
  const LONG flags = request.ConditionFlags;
  std::string out;
  if (flags & SEARCH_IN_TITLE) out += item.Title + "." + item.Ext + " ";
  if (item.ItemType == 1) return out;
  if (flags & SEARCH_IN_CREATOR) out += item.Creator + " ";
  if (flags & SEARCH_IN_COMMENT) out += item.Comment + " ";
  if (!(flags & SEARCH_IN_TEXT) || (item.ExtFlag & 1)) return out;
  const bool hasRow = text.ItemNo > 0;
  if (!IsFileTextKind(item.ItemType)) {
    if (hasRow) AppendBody(out, std::move(text.TextData));
    return out;
  }
  std::string body;
  bool haveBody = false;
  const std::string file =
      folderDir.empty() ? std::string() : folderDir + item.Title + "." + item.Ext;
  if (!hasRow) {
    haveBody = !file.empty() && ExtractForStore(file, item.ItemNo, body, toStore);
  } else {
    body = std::move(text.TextData);
    haveBody = true;
    COleDateTime written;
    if (!place.removable && !file.empty() && GetFileLastWriteTime(file, written) &&
        written.GetStatus() == COleDateTime::valid && written.m_dt > text.TextDateTime.m_dt) {
      std::string renewed;
      if (ExtractForStore(file, item.ItemNo, renewed, toStore)) body = std::move(renewed);
    }
  }
  if (haveBody) AppendBody(out, std::move(body));
  return out;
}

bool RunSearch(CDesktopDb& db, const SearchRequest& request, const SearchPlace& place,
               ISearchProgress& progress, LONG* found) {
  LONG count = 0;
  PrepareEngine(request);
  CompileWords(request);
  progress.SetMessage("検索中です。");
  // The hits are kept here and written once, with their stacks and pages,
  // when the run ends (also after a cancel): one durable commit per run.
  std::vector<LONG> hits;
  bool completed = true;
  if (request.SearchMode == SEARCH_SCOPE_WITHIN_HITS) {
    db.NarrowWorkSet(request);
    progress.SetRange(0, static_cast<int>(db.CountWorkSet()) + 1);
    progress.SetPos(0);
    completed = SearchItems(db, request, place, progress, count, hits, true);
  } else {
    progress.SetRange(0, static_cast<int>(request.Folders.size()) + 1);
    progress.SetPos(0);
    for (size_t i = 0; i < request.Folders.size(); ++i) {
      db.FillWorkSet(request, static_cast<LONG>(request.Folders[i]));
      if (progress.Cancelled()) {
        completed = false;
        break;
      }
      if (!SearchItems(db, request, place, progress, count, hits, false)) {
        completed = false;
        break;
      }
      progress.SetPos(static_cast<int>(i));
    }
  }
  // Results that cannot be written are not shown as this run's: the
  // previous ones are emptied.
  if (!db.StoreHits(hits)) {
    db.ClearHits();
    count = 0;
  }
  // A cancelled run leaves nothing to examine behind it.
  if (!completed) db.ClearWorkSet();
  KeywordSearchEnd();
  if (found) *found = count;
  return completed;
}
