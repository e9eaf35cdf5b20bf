// The filing store's state: the current desktop and node, the registrations,
// folder rows found by path, thumbnail rows, displayed documents and the
// small helpers.
#include "store/filing_store.h"

#include <algorithm>
#include <unordered_map>

#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "common/system_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "store/desktop_files.h"
#include "store/intent_record.h"
#include "store/node_kinds.h"

namespace store::detail {

// Keeps a transaction open across row writes, but commits it once it is a second old and begins
// the next in the same call, so that other users of the file get a turn. The result is false only
// when that commit fails; a transaction that cannot be begun still gives true.
bool CRowBatch::Pace() {
  constexpr DWORD kLongestOpen = 1000;  // milliseconds
  bool ok = true;
  if (m_level != 0 && GetTickCount() - m_began >= kLongestOpen) ok = Commit();
  if (m_level == 0 && !m_refused) {
    CAdoConnection* connection = m_db.MainConnection();
    const long level = connection && connection->IsOpen() ? connection->BeginTrans() : 0;
    if (level > 0) {
      m_connection = connection;
      m_level = level;
      m_began = GetTickCount();
    } else {
      // Another process holds the file for long, or it is gone: the rows
      // save one by one, as they did without a batch.
      m_refused = true;
      // The refusal is remembered, so later calls do not try to begin again, and the connection's
      // errors are cleared because this failure is tolerated.
      if (connection) connection->ClearErrors();
    }
  }
  return ok;
}

// True also when nothing is open. False means the rows of the batch were not committed by this
// call.
bool CRowBatch::Commit() {
  if (m_level == 0) return true;
  CAdoConnection* connection = m_connection;
  const long level = m_level;
  // The members are cleared before anything can fail, so a second call finds nothing open and
  // cannot end somebody else's transaction.
  m_connection = nullptr;
  m_level = 0;
  // Closed or unwound by someone else meanwhile: nothing of ours is open.
  if (!connection->IsOpen() || connection->GetTransactionLevel() != level) return false;
  if (connection->CommitTrans()) return true;
  // A failed commit can leave the transaction open, so it is rolled back, which gives up the rows
  // of the batch.
  connection->RollbackTrans();
  return false;
}

}  // namespace store::detail

using store::detail::MatchesKind;

namespace {

bool IsRoot(LONG kind) { return MatchesKind(kind, NODE_LEVEL_ROOT); }
bool IsSearch(LONG kind) { return MatchesKind(kind, NODE_SEARCH); }

// A real folder or desktop node: not 0, no search node, no root, with the
// folder grouping.
bool IsRealFolder(LONG kind) {
  return kind != 0 && !IsSearch(kind) && !IsRoot(kind) && MatchesKind(kind, NODE_GROUP_FOLDERS);
}

}  // namespace

// Reads bits 4 to 7 as a number and ignores the rest: 0x30 gives 3 and 0x80 gives 8, while 0x90
// would be 9 and gives 0.
int KindPlaceToNumber(LONG value) {
  const LONG number = (value & 0xF0) / 16;
  return number >= 1 && number <= 8 ? static_cast<int>(number) : 0;
}

// The inverse for 1 to 8: 3 becomes 48, which is 0x30. Any other number gives 0.
LONG PlaceNumberToKind(int number) { return number >= 1 && number <= 8 ? number * 16 : 0; }

CFilingStore& TheFilingStore() {
  // The initializer of the outer static runs once, on the first call, so the store is fully
  // constructed before it is installed as session host, and is installed only once here.
  static CFilingStore& store = []() -> CFilingStore& {
    static CFilingStore instance;
    instance.InstallAsSessionHost();
    return instance;
  }();
  return store;
}

CFilingStore::CFilingStore() { ClearNodeLocation(m_currentNode); }

CFilingStore::~CFilingStore() {
  // The host and the resolver are withdrawn only while this store's host is the installed one, so
  // a host set later by others stays. The resolver holds a pointer to this store and must not
  // outlive it.
  if (GetDesktopSessionHost() == &m_sessionHost) {
    SetDesktopSessionHost(nullptr);
    SetIntentDesktopResolver(nullptr, nullptr);
  }
  FreeDesktopRegistrations();
  if (m_db.IsOpen()) m_db.Close();
}

CFilingStore::CSessionHost::~CSessionHost() { delete m_wait; }

namespace {

// The folder of a registered desktop's documents, for the recovery of
// interrupted operations; false for a main file that no registration names.
bool ResolveRegisteredDesktop(void* context, const std::string& mainDbPath,
                              IntentDesktop& desktop) {
  CFilingStore& store = *static_cast<CFilingStore*>(context);
  const std::string wanted = MakeUpperSjis(mainDbPath);
  for (LONG place :
       {NODE_PLACE_LOCAL, NODE_PLACE_NETWORK, NODE_PLACE_REMOVABLE, NODE_PLACE_EXTENDED}) {
    const LONG kind = place | NODE_GROUP_FOLDERS | NODE_LEVEL_DESKTOP;
    // Registrations are numbered from 1 without gaps, so the first null ends the list of this
    // place.
    for (LONG number = 1;; ++number) {
      const DesktopRegistration* registration = store.GetDesktopRegistration(kind, number);
      if (!registration) break;
      if (MakeUpperSjis(registration->Path) != wanted) continue;
      FolderRecord folder;
      folder.NodeKind = kind;
      folder.RegistrationNo = number;
      // The first registration with this path decides: if its folder cannot be resolved, no
      // further registration is tried.
      if (store.ResolveFolderPath(folder, &desktop.root, false) != 0) return false;
      desktop.useLocal = place == NODE_PLACE_NETWORK;
      desktop.localPath = GetLocalDbPath(StandardFolders().data, registration->LocalDBName);
      return true;
    }
  }
  return false;
}

}  // namespace

void CFilingStore::InstallAsSessionHost() {
  SetDesktopSessionHost(&m_sessionHost);
  SetIntentDesktopResolver(ResolveRegisteredDesktop, this);
}

void CFilingStore::CSessionHost::GetCurrentDesktop(LONG* kind, LONG* number) {
  m_store.GetCurrentDesktop(kind, number, nullptr);
}

const DesktopRegistration* CFilingStore::CSessionHost::GetDesktopRegistration(LONG kind,
                                                                              LONG number) {
  return m_store.GetDesktopRegistration(kind, number);
}

int CFilingStore::CSessionHost::CreateDesktopDatabases(const std::string& mainPath,
                                                       const std::string& localName) {
  return ::CreateDesktopDatabases(mainPath, localName);
}

void CFilingStore::CSessionHost::BeginWaitCursor() {
  // A wait cursor still held is ended first, so repeated calls leave one object and a single
  // EndWaitCursor clears it.
  delete m_wait;
  m_wait = new CWaitCursor;
}

void CFilingStore::CSessionHost::EndWaitCursor() {
  delete m_wait;
  m_wait = nullptr;
}

LONG CFilingStore::SearchFolderExtFlag() const {
  return m_hooks.searchFolderExtFlag ? m_hooks.searchFolderExtFlag() : 0;
}

int CFilingStore::FolderDocumentLimit() const {
  return m_hooks.folderDocumentLimit ? m_hooks.folderDocumentLimit() : 2000;
}

// ---- current desktop and node ----

void CFilingStore::GetCurrentDesktop(LONG* kind, LONG* number, BYTE* flag) const {
  if (kind) *kind = m_currentKind;
  if (number) *number = m_currentNumber;
  if (flag) *flag = m_currentFlag;
}

void CFilingStore::SetCurrentDesktop(LONG kind, LONG number, BYTE flag) {
  m_currentKind = kind;
  m_currentNumber = number;
  m_currentFlag = flag;
  // With a zero flag the remembered desktop stays as it was and may differ from the current one.
  if (flag) SetRememberedDesktop(kind, number);
}

void CFilingStore::GetRememberedDesktop(LONG* kind, LONG* number) const {
  if (kind) *kind = m_rememberedKind;
  if (number) *number = m_rememberedNumber;
}

void CFilingStore::SetRememberedDesktop(LONG kind, LONG number) {
  m_rememberedKind = kind;
  m_rememberedNumber = number;
}

// The record is both input and output: it receives the folder's row or the search flag before it
// is copied into the current state. Kind 0 and root nodes are taken as they are. A null condition
// clears the current one.
void CFilingStore::SelectFolder(FolderRecord* record, const NodeLocation* condition) {
  const LONG kind = record->NodeKind;
  if (kind != 0 && !IsRoot(kind)) {
    if (IsSearch(kind)) {
      record->ExtFlag = SearchFolderExtFlag();
    } else if (MatchesKind(kind, NODE_GROUP_FOLDERS)) {
      // With doNotAdd false, a folder that has no row yet gets one here. If the lookup fails, the
      // user is told and the folder still becomes current with the values the caller passed.
      if (FindFolderByPath(nullptr, *record, false) != 0) {
        AfxMessageBox("管理ファイルのアクセスに失敗しました。", MB_OK);
      } else {
        ApplyUnsavedFolderView(*record);
      }
    }
  }
  m_currentFolder = *record;
  if (condition) {
    m_currentNode = *condition;
  } else {
    ClearNodeLocation(m_currentNode);
  }
  // Search, root and other special nodes leave the last real folder alone, so GetDesktopRootFolder
  // still returns it while one of them is selected.
  if (IsRealFolder(kind)) m_lastRealFolder = *record;
}

bool CFilingStore::SaveFolderView(FolderRecord& folder, LONG viewBits) {
  // Folder numbers are counted per database, so the main file's path is part of the key; its
  // upper-case form makes spellings that differ in case meet.
  const std::pair<std::string, LONG> key(MakeUpperSjis(m_db.GetMainDbPath()), folder.FolderNo);
  if (m_db.UpdateFolder(folder)) {
    m_unsavedViews.erase(key);
    return true;
  }
  // When the row cannot be saved, only the bits under viewBits are kept, for
  // ApplyUnsavedFolderView to lay over the row the next time the folder is selected. A later
  // successful save drops them.
  m_unsavedViews[key] = {viewBits, folder.ExtFlag & viewBits};
  return false;
}

void CFilingStore::ApplyUnsavedFolderView(FolderRecord& folder) const {
  if (m_unsavedViews.empty()) return;
  const auto kept = m_unsavedViews.find({MakeUpperSjis(m_db.GetMainDbPath()), folder.FolderNo});
  if (kept == m_unsavedViews.end()) return;
  // Bits outside the mask come from the row. With ExtFlag 0x15, mask 0x0F and kept bits 0x02, the
  // result is 0x10 | 0x02 = 0x12.
  folder.ExtFlag = (folder.ExtFlag & ~kept->second.mask) | kept->second.bits;
}

void CFilingStore::SelectSpecialNode(LONG kind) {
  // Real folders need a path and a row, which a bare kind cannot supply, so they are ignored here
  // and go through SelectFolder.
  if (IsRealFolder(kind)) return;
  // Grouping nodes below a desktop keep the folder they were reached from.
  const bool belowDesktopGrouping = (kind & NODE_GROUP_KEEPING_FOLDER) != 0 &&
                                    (kind & NODE_SEARCH) == 0 &&
                                    (kind & (NODE_LEVEL_ROOT | NODE_LEVEL_DESKTOP)) == 0;
  if (belowDesktopGrouping) return;
  FolderRecord empty;
  empty.NodeKind = kind;
  empty.RegistrationNo = 0;
  SelectFolder(&empty, nullptr);
}

// Returns true only when the row could not be read; a node that is no real folder and a successful
// refresh both give false. The row is read by number, so a changed path is picked up, and the
// node's condition is cleared.
bool CFilingStore::RefreshCurrentFolder() {
  if (!IsRealFolder(m_currentFolder.NodeKind)) return false;
  FolderRecord record;
  record.FolderNo = m_currentFolder.FolderNo;
  if (!m_db.GetFolder(record)) return true;
  // The fresh record holds only what was read from the table, so the place in the tree is carried
  // over from the current folder.
  record.NodeKind = m_currentFolder.NodeKind;
  record.RegistrationNo = m_currentFolder.RegistrationNo;
  SelectFolder(&record, nullptr);
  return false;
}

void CFilingStore::GetCurrentRecords(FolderRecord* folder, NodeLocation* condition) const {
  if (folder) *folder = m_currentFolder;
  if (condition) *condition = m_currentNode;
}

void CFilingStore::GetDesktopRootFolder(FolderRecord* folder) const { *folder = m_lastRealFolder; }

void CFilingStore::ClearNodeLocation(NodeLocation& condition) {
  condition.ConditionKind = 0;
  condition.ItemTypes.clear();
  condition.Extensions.clear();
  condition.DateFrom = COleDateTime();
  condition.DateTo = COleDateTime();
  condition.Creator.clear();
}

LONG CFilingStore::LoadFolder(FolderRecord* folder) {
  m_db.GetFolder(*folder);
  // The kind is built from the current desktop's: its place bits stay and the grouping becomes
  // folders. A row whose Desktop is 0 is an ordinary folder, so its level bits are changed to
  // match.
  LONG kind = (m_currentKind & ~NODE_GROUP_BY_DOCUMENTS) | NODE_GROUP_FOLDERS;
  if (folder->Desktop == 0) {
    kind = (kind & ~(NODE_LEVEL_ROOT | NODE_LEVEL_DESKTOP)) | NODE_LEVEL_FOLDER;
  }
  folder->NodeKind = kind;
  folder->RegistrationNo = m_currentNumber;
  return folder->Desktop;
}

void CFilingStore::NotifyCurrentChanged(int scrollToId, bool reclassify) {
  if (!m_notifyTarget) return;
  // The target gets copies, so selecting another folder while ShowFolder runs does not change the
  // arguments it is working with.
  FolderRecord folder = m_currentFolder;
  NodeLocation condition = m_currentNode;
  m_notifyTarget->ShowFolder(folder, &condition, scrollToId, reclassify);
}

// ---- registrations ----

std::vector<std::unique_ptr<DesktopRegistration>>* CFilingStore::ListOf(LONG kind) {
  return const_cast<std::vector<std::unique_ptr<DesktopRegistration>>*>(
      static_cast<const CFilingStore*>(this)->ListOf(kind));
}

const std::vector<std::unique_ptr<DesktopRegistration>>* CFilingStore::ListOf(LONG kind) const {
  // The place bits are tested in this order and the first one set picks the list; a kind without
  // any gives null, which callers must check.
  if (kind & NODE_PLACE_LOCAL) return &m_local;
  if (kind & NODE_PLACE_NETWORK) return &m_network;
  if (kind & NODE_PLACE_REMOVABLE) return &m_removable;
  if (kind & NODE_PLACE_EXTENDED) return &m_extended;
  return nullptr;
}

// Returns the zero-based position, while the registration number counts from 1: the first entry
// returns 0 and is number 1. On -1 the registration passed in is destroyed.
int CFilingStore::AddDesktopRegistration(LONG kind,
                                         std::unique_ptr<DesktopRegistration> registration) {
  auto* list = ListOf(kind);
  if ((kind & NODE_GROUP_FOLDERS) == 0 || !list || !registration) return -1;
  list->push_back(std::move(registration));
  return static_cast<int>(list->size()) - 1;
}

int CFilingStore::GetDesktopCount(LONG kind) const {
  const auto* list = ListOf(kind);
  return list ? static_cast<int>(list->size()) : 0;
}

// The pointer stays valid while other registrations are added, since the list holds separately
// allocated objects; it dies when its own entry is removed.
DesktopRegistration* CFilingStore::GetDesktopRegistration(LONG kind, LONG number) const {
  const auto* list = ListOf(kind);
  if (!list || number < 1 || number > static_cast<LONG>(list->size())) return nullptr;
  return (*list)[number - 1].get();
}

// Later registrations move down by one: after number 2 of 3 is removed, the former number 3
// answers to 2. Numbers kept elsewhere have to be renewed. The result 2 means there is no such
// registration.
int CFilingStore::RemoveDesktopRegistration(LONG kind, LONG number) {
  auto* list = ListOf(kind);
  if (!list || number < 1 || number > static_cast<LONG>(list->size())) return 2;
  const DesktopRegistration& registration = *(*list)[number - 1];
  // The local database is deleted first, because the reference to the registration ends with the
  // erase.
  DeleteFileForced(GetLocalDbPath(StandardFolders().data, registration.LocalDBName));
  list->erase(list->begin() + (number - 1));
  return 0;
}

void CFilingStore::FreeDesktopRegistrations() {
  m_local.clear();
  m_network.clear();
  m_removable.clear();
  m_extended.clear();
}

// ---- folder rows found by path ----

int CFilingStore::FindFolderByPath(CDesktopDb* db, FolderRecord& folder, bool doNotAdd) {
  CDesktopDb& database = db ? *db : m_db;
  // During a folder walk, lookups in the store's own database use the index in memory instead of
  // reading the table for each path. Any other database still takes the cursor below.
  if (m_folderWalks > 0 && &database == &m_db) return FindFolderIndexed(folder, doNotAdd);
  const std::string key = MakeUpperSjis(folder.Path);
  if (!database.OpenFolderCursor()) return 1;
  FolderRecord row;
  bool found = false;
  for (;;) {
    LONG end = 0;
    if (!database.FetchFolder(row, &end) || end) break;
    if (MakeUpperSjis(row.Path) == key) {
      found = true;
      break;
    }
  }
  if (!found) {
    if (doNotAdd) {
      database.CloseFolderCursor();
      return 1;
    }
    row = folder;
    if (!database.AddFolder(row)) {
      database.CloseFolderCursor();
      return 1;
    }
  }
  database.CloseFolderCursor();
  const LONG kind = folder.NodeKind;
  const LONG number = folder.RegistrationNo;
  // Only the row part is assigned, with the path as the table spells it. Kind and registration
  // number were saved before and are put back, so the caller's values survive.
  static_cast<FolderRow&>(folder) = static_cast<const FolderRow&>(row);
  folder.NodeKind = kind;
  folder.RegistrationNo = number;
  return 0;
}

// The folder rows of one database by the upper-case form of their paths:
// the row that comes first in the table for each path, as a walk of the
// table finds it.
struct CFilingStore::FolderPathIndex {
  CAdoConnection* connection = nullptr;
  std::string path;  // the database file read
  std::unordered_map<std::string, LONG> byPath;
  LONG highest = 0;  // the highest FolderNo read; rows above it came later
};

void CFilingStore::EndFolderWalk() {
  // Walks may nest; they share one index, which is dropped when the outermost ends.
  if (--m_folderWalks == 0) m_folderIndex.reset();
}

// Adds the rows above the highest number read so far. With `highest` at 0 this is the whole table,
// later only what was added since. False means the index may be incomplete.
bool CFilingStore::ReadNewerFolderRows(FolderPathIndex& index) {
  CAdoRecordset rs;
  const std::string sql = "SELECT * FROM FolderMST WHERE FolderNo > " +
                          std::to_string(index.highest) + " ORDER BY FolderNo";
  if (!rs.Open(sql.c_str(), *index.connection, adOpenForwardOnly, adLockReadOnly, adCmdText))
    return false;
  for (; !rs.IsEOF(); rs.MoveNext()) {
    FolderRecord row;
    if (!ReadFolderFields(rs, row)) return false;
    // emplace does not overwrite, and the rows come in rising order, so the lowest number wins
    // when several rows have the same path.
    index.byPath.emplace(MakeUpperSjis(row.Path), row.FolderNo);
    index.highest = std::max(index.highest, row.FolderNo);
  }
  return true;
}

int CFilingStore::FindFolderIndexed(FolderRecord& folder, bool doNotAdd) {
  CAdoConnection* connection = m_db.MainConnection();
  if (!connection || !connection->IsOpen()) return 1;
  // Another desktop became current meanwhile: its rows are read afresh.
  if (m_folderIndex &&
      (m_folderIndex->connection != connection || m_folderIndex->path != connection->GetPath()))
    m_folderIndex.reset();
  if (!m_folderIndex) {
    m_folderIndex = std::make_unique<FolderPathIndex>();
    m_folderIndex->connection = connection;
    m_folderIndex->path = connection->GetPath();
  }
  FolderPathIndex& index = *m_folderIndex;
  const std::string key = MakeUpperSjis(folder.Path);
  FolderRecord row;
  bool found = false;
  // The second round is for a stale entry. If the path maps to row 7 and that row has been
  // renamed, the first round empties the index; the second then misses, reads every row again and
  // either finds the path in another row or leaves the loop.
  for (int attempt = 0; attempt < 2 && !found; ++attempt) {
    auto match = index.byPath.find(key);
    if (match == index.byPath.end()) {
      // Rows added since the index was read, by this walk or by others.
      if (!ReadNewerFolderRows(index)) return 1;
      match = index.byPath.find(key);
      if (match == index.byPath.end()) break;
    }
    // The row as it is now: it may have been deleted or renamed since it
    // was read; then every row is read again.
    row.FolderNo = match->second;
    if (!m_db.GetFolder(row)) return 1;
    // A FolderNo of 0 after the read counts as a deleted row, and the path comparison catches a
    // renamed one.
    found = row.FolderNo != 0 && MakeUpperSjis(row.Path) == key;
    if (!found) {
      index.byPath.clear();
      index.highest = 0;
    }
  }
  if (!found) {
    if (doNotAdd) return 1;
    row = folder;
    if (!m_db.AddFolder(row)) return 1;
    // The new row goes into the index at once, so the next lookup of this path in the walk finds
    // it instead of adding another.
    index.byPath.emplace(key, row.FolderNo);
    index.highest = std::max(index.highest, row.FolderNo);
  }
  const LONG kind = folder.NodeKind;
  const LONG number = folder.RegistrationNo;
  static_cast<FolderRow&>(folder) = static_cast<const FolderRow&>(row);
  folder.NodeKind = kind;
  folder.RegistrationNo = number;
  return 0;
}

// Resolves a whole list with one pass over the table. Records without a row are marked with
// FolderNo -1 when markOnly is set, otherwise they get a new row.
int CFilingStore::ResolveFoldersByPath(CDesktopDb* db, std::vector<FolderRecord>& folders,
                                       bool markOnly) {
  CDesktopDb& database = db ? *db : m_db;
  // The first row of each path, by its upper-case form.
  std::unordered_map<std::string, FolderRow> known;
  if (!database.OpenFolderCursor()) return 1;
  for (;;) {
    FolderRecord row;
    LONG end = 0;
    if (!database.FetchFolder(row, &end)) {
      database.CloseFolderCursor();
      // Stops before any folder is touched: with a partly read table, existing paths would look
      // missing and be added a second time.
      return 1;
    }
    if (end) break;
    known.emplace(MakeUpperSjis(row.Path), row);
  }
  database.CloseFolderCursor();
  for (FolderRecord& folder : folders) {
    const std::string key = MakeUpperSjis(folder.Path);
    auto match = known.find(key);
    if (match != known.end()) {
      // Only the row part is replaced, so NodeKind and RegistrationNo are not restored separately
      // as in FindFolderByPath.
      static_cast<FolderRow&>(folder) = match->second;
    } else if (markOnly) {
      folder.FolderNo = -1;
    } else {
      FolderRecord added = folder;
      database.AddFolder(added);
      static_cast<FolderRow&>(folder) = static_cast<const FolderRow&>(added);
      // A later record with the same path takes this row instead of adding
      // a second one.
      if (added.FolderNo != 0) known.emplace(key, added);
    }
  }
  return 0;
}

bool CFilingStore::DeleteFolderRows(CDesktopDb& db, LONG folderNo) {
  return db.DeleteFolder(folderNo);
}

// ---- thumbnail rows and displayed documents ----

bool CFilingStore::ReplaceThumbnail(CDesktopDb& db, ThumbRecord& thumb) {
  // ItemNo -1 names no document, so there is nothing to store and that counts as success.
  if (thumb.ItemNo == -1) return true;
  // The old row goes first, so that the new thumbnail takes its place and does not join it.
  db.DeleteThumbnail(thumb.ItemNo);
  return db.WriteThumbnail(thumb);
}

bool CFilingStore::SaveThumbPos(CDesktopDb& db, ThumbPosRecord& pos) {
  if (pos.ItemNo == -1) return true;
  return db.WriteThumbPos(pos);
}

void CFilingStore::ResetThumbPos(CDesktopDb& db, ThumbPosRecord& pos) {
  if (pos.ItemNo == -1) return;
  // The caller's record is zeroed along with the stored row, so both agree afterwards.
  pos.ThumbPosX = 0;
  pos.ThumbPosY = 0;
  db.WriteThumbPos(pos);
}

void CFilingStore::ClearThumbItems() {
  if (m_items) m_items->RemoveAll();
}

int CFilingStore::FindThumbItemId(LONG itemNo) const {
  if (!m_items) return 0;
  for (int i = 0; i < m_items->GetSize(); ++i) {
    const DisplayedItemKeys keys = m_items->GetKeys(i);
    // A stack answers to its own number and to that of the document it shows, other items only to
    // the shown one. The first match in display order wins; 0 means none.
    if ((keys.isStack && keys.stackItemNo == itemNo) || keys.shownItemNo == itemNo) return keys.id;
  }
  return 0;
}

// Returns the number of groups, not of items. The counts are rebuilt from zero, one for each group
// name, and items with group -1 or a group past the names are left out.
int CFilingStore::CountThumbItemsPerGroup() {
  const size_t groups = m_groupNames.size();
  m_groupCounts.assign(groups, 0);
  if (m_items) {
    for (int i = 0; i < m_items->GetSize(); ++i) {
      const int group = m_items->GetKeys(i).group;
      if (group >= 0 && static_cast<size_t>(group) < groups) ++m_groupCounts[group];
    }
  }
  return static_cast<int>(groups);
}

// ---- kinds and small helpers ----

bool CFilingStore::HasPageImage(LONG itemType) {
  // A type that is not listed counts as having no page image, so a new type with pages must be
  // added here.
  switch (itemType) {
    case 2:
    case 3:
    case 5:
    case 6:
    case 8:
    case 11:
      return true;
    default:
      return false;
  }
}

// Keeps the place and grouping bits and replaces the level by the desktop level. Kind 0, search
// nodes and roots belong to no single desktop and give 0.
LONG CFilingStore::DesktopKindOf(LONG kind) {
  if (kind == 0 || IsSearch(kind) || IsRoot(kind)) return 0;
  return (kind & ~(NODE_LEVEL_ROOT | NODE_LEVEL_FOLDER)) | NODE_LEVEL_DESKTOP;
}

std::string CFilingStore::GetTmpFolder() {
  // "tmp" is appended directly, so the data folder's path has to end with a separator.
  const std::string folder = StandardFolders().data + "tmp";
  if (GetFolderState(folder) != 0) CreateDirectory(folder.c_str(), nullptr);
  return folder;
}

std::string CFilingStore::GetLongTempFolder() {
  char temp[MAX_PATH + 1] = {};
  const DWORD n = GetTempPath(MAX_PATH, temp);
  // GetTempPath returns 0 on failure and the needed size when the buffer is too small; in both
  // cases the buffer holds no usable path.
  if (n == 0 || n > MAX_PATH) return {};
  std::string folder = temp;
  // In Shift-JIS the second byte of a two-byte character can equal the backslash, so a plain look
  // at the last byte could take such a character for a separator.
  if (folder.empty() || !common::EndsWithCharSjis(folder, '\\')) folder += '\\';
  folder += "LongTmpDir";
  // A failed creation gives an empty path, while GetTmpFolder returns its path regardless.
  // ClearTempFolders checks for empty so that it does not clear a tree without a name.
  if (GetFolderState(folder) != 0 && !CreateDirectory(folder.c_str(), nullptr)) return {};
  return folder;
}

void CFilingStore::ClearTempFolders() {
  const std::string tmp = GetTmpFolder();
  if (!tmp.empty()) ClearFolderTree(tmp);
  const std::string longTmp = GetLongTempFolder();
  if (!longTmp.empty()) ClearFolderTree(longTmp);
}

// ---- a thumbnail chosen by the user ----

// The chooser offers the kinds of its one filter; the picture becomes a
// thumbnail of its own size (thumbnailOfPicture).
bool CFilingStore::BrowseImageFile(ThumbRecord& thumb) {
  std::string path;
  // Without the hook, or when the chooser returns false, `thumb` is left untouched.
  if (!m_hooks.chooseImageFile ||
      !m_hooks.chooseImageFile("画像ファイルの選択",
                               "画像ファイル|*.bmp; *.eps; *.fpx; *.gif; *.jpg; *.pcx; *.dcx; "
                               "*.png; *.psd; *.ras; *.tif; *.wmf||",
                               path)) {
    return false;
  }
  // The conversion fills a separate record, so a failure leaves the old thumbnail whole. On
  // success only picture, size and time are taken over; the other fields of `thumb`, such as
  // ItemNo, remain.
  ThumbRecord made;
  if (!m_hooks.thumbnailOfPicture || !m_hooks.thumbnailOfPicture(path, made) ||
      made.ThumbData.empty())
    return false;
  thumb.ThumbData = std::move(made.ThumbData);
  thumb.ThumbSizeX = made.ThumbSizeX;
  thumb.ThumbSizeY = made.ThumbSizeY;
  // Later than any file's time, so that the chosen picture never counts as
  // out of date: what the system's conversion makes of year 9999, month 0,
  // day 0.
  SYSTEMTIME late{};
  // Month 0 of 9999 counts as December 9998, and day 0 of that month as the last day of November,
  // hence 30 November 9998.
  late.wYear = 9998;
  late.wMonth = 11;
  late.wDay = 30;
  thumb.ThumbDateTime = COleDateTime(late);
  return true;
}
