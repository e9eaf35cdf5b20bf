// The database object of one desktop: the connection to the desktop's main
// file and, for network desktops, to the user's local file, with the
// recordsets the row operations use. Opening checks and repairs the files
// (read-only attributes, the link to the thumbnail file, the client's search
// tables) and registers the client.
//
// Every operation that touches the database follows one convention: it sets
// the error code to 0; on a database that is not open it sets the code to -1
// and the text to "DBがオープンされていません。" and answers false; on an
// error of the database layer it takes that error's number and description
// and clears the connection's error list. A refusal of its own keeps code 0
// with a text of its own. Operations on the local file keep their outcome in
// the local error code and text instead.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/ado.h"
#include "platform/db/catalog.h"
#include "platform/win/wintypes.h"
#include "store/records.h"

// The error text of an operation on a database that is not open.
extern const char* const kDbNotOpenText;

// ---- Annotation lines and search requests ----

// The kinds of annotation.
enum AnnotationKind : LONG {
  ANNOTATION_TEXT_BOX = 0,
  ANNOTATION_HIGHLIGHT = 1,
  ANNOTATION_REDACTION = 2,
  ANNOTATION_ARROW = 3,
  ANNOTATION_URL_TEXT = 4,
};

// One annotation of a document page, as the viewer draws it and an
// annotation line stores it. Coordinates are image pixels.
struct AnnotationItem {
  LONG Kind = ANNOTATION_TEXT_BOX;
  LONG Left = 0;
  LONG Top = 0;
  LONG Right = 0;
  LONG Bottom = 0;
  std::string Text;  // CP932; may hold commas, quotes and line breaks
  COLORREF Color = 0;
  COLORREF BackColor = 0;
  LONG FontSize = 0;
  LOGFONT Font;  // the face name, weight, italic ... pitch and family are stored
  LONG Option = 0;
  LONG LineWidth = 0;
};

// The annotation line of an item: seventeen fields each ending in a comma
// (kind, top, left, bottom, right, face name, font size, weight, italic,
// underline, strike-out, character set, pitch and family, colour, back
// colour, option, line width), then the text to the end of the line. A face
// name holding a comma or a double quote is enclosed in double quotes, with
// a double quote inside doubled. Always true.
bool FormatAnnotationLine(const AnnotationItem& item, std::string& line);
// Fills the item from a line; false (the LOGFONT cleared, the rest as it
// was) when the line is empty or holds fewer than seventeen separators.
bool ParseAnnotationLine(const char* line, AnnotationItem& item);

// Condition bits of a search request.
constexpr LONG SEARCH_BY_EXTENSION = 0x40;
constexpr LONG SEARCH_BY_ITEM_TYPE = 0x80;
constexpr LONG SEARCH_BY_ITEM_DATE = 0x100;    // ItemDateTime in DateFrom to DateTo
constexpr LONG SEARCH_BY_ACCESS_DATE = 0x200;  // AccessDateTime in DateFrom to DateTo

// A search request, as far as the search tables read it.
struct SearchCondition {
  LONG SearchMode = 0;  // 2: within the previous results; the search command's
  LONG ConditionFlags = 0;
  std::vector<DWORD> Folders;           // FolderNos to search in
  std::vector<std::string> Extensions;  // without the dot
  LONG ItemType = 0;
  LONG ItemTypeNegated = 0;  // not 0: every other type
  COleDateTime DateFrom;     // both ends inclusive
  COleDateTime DateTo;
};

// ---- end of annotation lines and search requests ----

class CDesktopDb {
 public:
  CDesktopDb();
  ~CDesktopDb();
  CDesktopDb(const CDesktopDb&) = delete;
  CDesktopDb& operator=(const CDesktopDb&) = delete;

  // Opens the desktop whose main file is `mainPath`; with `useLocal` (a
  // network desktop) also the user's local file `localPath`, whose failure
  // does not fail the open. An object may be opened again after Close.
  bool OpenDesktopDb(const std::string& localPath, const std::string& mainPath, bool useLocal);
  bool OpenLocalDb(const std::string& localPath);
  // Closes the local file (for a network desktop) and the main file; false
  // with -1 when the main file is not open.
  bool Close();
  bool CloseLocalDb();
  bool IsOpen() const;

  std::string GetClientName() const { return m_clientName; }
  std::string GetLocalDbPath() const { return m_localDbPath; }
  std::string GetMainDbPath() const { return m_mainDbPath; }
  bool GetUseLocal() const { return m_useLocal; }
  LONG GetUserID() const { return m_userId; }
  const std::string& GetHitTableName() const { return m_hitTableName; }
  const std::string& GetWorkTableName() const { return m_workTableName; }

  // The files (main, thumbnail) the last open put back from their backups
  // because they were missing or unreadable; empty when none. The open then
  // succeeds with code 0 and a text that says so.
  bool WasRestoredFromBackup() const { return !m_restoredFromBackup.empty(); }
  const std::vector<std::string>& GetRestoredFiles() const { return m_restoredFromBackup; }

  // What the last open did with the records of operations that a dead
  // process left half-done (finished, undone, set aside), one line each.
  const std::vector<std::string>& GetRecoveryNotes() const { return m_recoveryNotes; }

  LONG GetErrorCode() const { return m_errorCode; }
  const std::string& GetErrorText() const { return m_errorText; }
  LONG GetLocalErrorCode() const { return m_localErrorCode; }
  const std::string& GetLocalErrorText() const { return m_localErrorText; }

  // The client of this program on this computer, and its registration in
  // the table Connection (which also frees the locks it left behind).
  void BuildClientName();
  bool RegisterConnection();
  // Deletes every item and folder lock held under this client's ID. Like
  // the other unlock operations it neither tests the connection nor records
  // an error; it only answers false.
  bool ReleaseAllLocks();

  // The main connection, null before the first open.
  CAdoConnection* MainConnection() { return m_mainConnection.get(); }

  // Between these (they nest), AddItem and AddFolder keep their table open
  // and add every row through it, so that its statements are prepared once
  // for all the rows of a walk instead of once per row.
  void BeginAppending() { ++m_appending; }
  void EndAppending();

  // Takes an error of the database layer (compaction) into the error code
  // and text.
  void SetError(const CAdoError& error);

 private:
  // The error convention. BeginOperation sets the code to 0 and answers
  // false (code -1 and its text) when the main file is not open.
  // TakeProviderError takes the main connection's first error record,
  // clears the list and answers false.
  bool BeginOperation();
  bool TakeProviderError();
  bool BeginLocalOperation();
  bool TakeLocalProviderError();

  bool CheckTablesOfMainFile(bool& hasHitTable, bool& hasWorkTable);
  // Takes a Win32 error code and the system's text for it; answers false.
  bool SetSystemError(DWORD code);
  std::vector<std::string> m_restoredFromBackup;
  std::vector<std::string> m_recoveryNotes;

  // The local part: only the operations on the local file use it.
  std::unique_ptr<CAdoConnection> m_localConnection;
  std::unique_ptr<CAdoRecordset> m_localCursor;
  LONG m_localErrorCode = 0;
  std::string m_localErrorText;

  std::string m_clientName;  // "user@computer" with ".", "!", "'", "[", "]" as "_"
  LONG m_userId = 0;         // this client's ID in the table Connection
  std::string m_localDbPath;
  std::string m_mainDbPath;
  std::string m_hitTableName;   // "_%sh"
  std::string m_workTableName;  // "_%sw"
  // The folder whose rows FillWorkSet put in the work table; -1 when the
  // rows may come from several folders (or from none).
  LONG m_workFolderNo = -1;

  std::unique_ptr<CAdoConnection> m_mainConnection;
  // The tables AddItem and AddFolder keep open while appending.
  int m_appending = 0;
  std::unique_ptr<CAdoRecordset> m_itemAppender;
  std::unique_ptr<CAdoRecordset> m_folderAppender;
  // The open table to add a row to: `kept` while appending (opened when
  // needed), else `local`. Null when it could not be opened.
  CAdoRecordset* AppendTable(const char* table, std::unique_ptr<CAdoRecordset>& kept,
                             CAdoRecordset& local);
  // The recordsets of the row operations, made by every open.
  std::unique_ptr<CAdoRecordset> m_folderCursor;
  std::unique_ptr<CAdoRecordset> m_itemCursor;
  std::unique_ptr<CAdoRecordset> m_thumbRecordset;
  std::unique_ptr<CAdoRecordset> m_listing;
  std::unique_ptr<CAdoRecordset> m_currentPageListing;
  std::unique_ptr<CAdoRecordset> m_pageSummaryListing;
  bool m_currentPageListingOpen = false;
  bool m_pageSummaryListingOpen = false;

  bool m_useLocal = false;  // a network desktop: the local file is in use
  LONG m_errorCode = 0;
  std::string m_errorText;

  // ---- Folder rows, item rows, item queries and listings, stacks ----
  // A row that does not exist is no failure: the record's key comes back 0.
 public:
  // Folder rows. A walk: OpenFolderCursor, FetchFolder until *end is 1,
  // CloseFolderCursor; one walk at a time.
  bool AddFolder(FolderRecord& folder);
  bool UpdateFolder(FolderRecord& folder);
  // Deletes the folder's row with its documents and the pages of its
  // stacks, with every row kept under their numbers (thumbnail, position,
  // text, annotations), in one transaction. On a network desktop the user's
  // own thumbnails and positions of them go after the commit.
  bool DeleteFolder(LONG folderNo);
  bool GetFolder(FolderRecord& folder);
  bool OpenFolderCursor();
  bool FetchFolder(FolderRecord& folder, LONG* end);
  bool CloseFolderCursor();

  // Item rows. AddItem refuses a title of single-byte blanks without
  // touching the error code; UpdateItemFields writes the columns chosen by
  // the mask (0x1 Title and Ext, 0x2 ItemType, 0x4 ItemDateTime, 0x8
  // AccessDateTime, 0x10 a stack's current page, 0x20 ExtFlag, 0x100
  // Creator, 0x200 Comment).
  bool AddItem(ItemRecord& item);
  bool AddTopLevelItem(ItemRecord& item);
  // A new document's rows in one transaction, for the import: the item row
  // as AddItem writes it (its ItemNo filled in), then, when given, its
  // thumbnail row (thumb->ItemNo set to the new number) and its text row
  // (as WriteText writes it, text->ItemNo set). All of them are written or
  // none: on failure no row of the document remains and the error is the
  // failed step's. On a network desktop the user's local copy of the
  // thumbnail is written after the commit; a failure there leaves the
  // document in place and is reported in the local error code. Refuses a
  // blank title as AddItem does. With `position`, the document's place in
  // the thumbnail view (position->ItemNo set) is written in the same
  // transaction; on a network desktop, where places are the user's own, it
  // goes to the local file after the commit, as the thumbnail's copy does.
  bool AddDocumentRows(ItemRecord& item, ThumbRecord* thumb, TextRecord* text,
                       ThumbPosRecord* position = nullptr);
  bool UpdateItemFields(LONG mask, const ItemRecord& item);
  // Told after every title change UpdateItemFields stored (mask 0x1): the
  // management file of the desktop, the item and its new title and
  // extension. The program keeps what it shows of a document elsewhere (its
  // history) in step with it. One listener for the process; empty: none.
  using TitleListener = std::function<void(const std::string& mainDbPath, const ItemRecord& item)>;
  static void SetTitleListener(TitleListener listener);
  bool GetItem(ItemRecord& item);
  bool GetStackPage(LONG stackNo, LONG pageNo, ItemRecord& page);
  bool FindItemByName(LONG folderNo, const std::string& title, const std::string& ext, LONG* found,
                      LONG* itemNo);
  bool FindStackByTitle(LONG folderNo, const std::string& title, LONG* found, LONG* itemNo);
  // Deletes the item's row with every row kept under its number
  // (thumbnail, position, text, annotations) and, for a stack, its pages
  // with theirs, in one transaction. On a network desktop the user's own
  // thumbnails and positions of them go after the commit (not inside a
  // caller's transaction).
  bool DeleteItem(LONG itemNo);
  // Both change a stack's pages too; pageTitles[i] is the title of page
  // i + 1. One transaction each.
  bool MoveItemToFolder(LONG itemNo, LONG folderNo, const std::string& title,
                        const std::vector<std::string>& pageTitles);
  bool CopyItemData(LONG itemNo, LONG folderNo, const std::string& title,
                    const std::vector<std::string>& pageTitles, LONG* newItemNo);
  // The item cursor: one walk at a time.
  bool OpenFolderItems(LONG folderNo);
  bool OpenFolderDocuments(LONG folderNo);
  bool OpenStackPages(LONG stackNo);
  bool FetchItem(ItemRecord& item, LONG* end);
  bool CloseItemCursor();

  // Counts and value lists.
  LONG CountStackPages(LONG stackNo);  // 0 on failure
  // The highest item and folder numbers in use (0 for none): what is made
  // later is numbered above them, as the counters never go back.
  bool GetHighestItemNo(LONG* itemNo);
  bool GetHighestFolderNo(LONG* folderNo);
  bool GetStackMaxThumbSize(LONG stackNo, SIZE* size);
  bool GetPageWithThumb(LONG stackNo, LONG pageNo, ItemRecord& page, ThumbRecord& thumb,
                        LONG* hasThumb);
  bool CountFolderDocuments(LONG folderNo, LONG* count);
  bool CountItemsMatching(const NodeLocation& location, LONG* count);
  bool CountFolderTexts(LONG folderNo, LONG* count);
  bool ListItemDates(const COleDateTime& from, const COleDateTime& to, std::vector<LONG>& days);
  bool ListAccessDates(const COleDateTime& from, const COleDateTime& to, std::vector<LONG>& days);
  bool ListExtensions(std::vector<std::string>& extensions);
  bool ListCreators(std::vector<std::string>& creators);

  // Display listings: one open operation, FetchListingRow until *end is 1,
  // CloseListing. A row carries the thumbnail's date and sizes, never its
  // picture; for a stack its page count, largest page thumbnail and current
  // page.
  bool OpenFolderListing(LONG folderNo);
  bool OpenStackListing(LONG stackNo);
  bool OpenFilteredListing(const NodeLocation& location);
  bool OpenHitListing(LONG realHitsOnly);
  bool FetchListingRow(ItemRecord& item, ThumbRecord& thumb, LONG* hasThumb, ThumbPosRecord& pos,
                       LONG* hasPos, ItemRecord& page, ThumbRecord& pageThumb, LONG* pageHasThumb,
                       LONG* end);
  bool CloseListing();

  // Stacks, one transaction each. StackItems and InsertIntoStack fill the
  // new stack's ItemNo and PageCount (InsertIntoStack also its PageNo); the
  // last ItemNo given to InsertIntoStack names the stack to insert into, in
  // front of its current page. newPageNos[i] is the new number of page i + 1.
  bool StackItems(const LONG* itemNos, LONG count, ItemRecord& stack);
  bool InsertIntoStack(const LONG* itemNos, LONG count, ItemRecord& stack);
  bool ReorderStackPages(LONG stackNo, LONG count, const LONG* newPageNos);
  bool RemoveStackPage(LONG stackNo, LONG* dissolved);
  bool RemoveStackPageItem(LONG stackNo, LONG pageItemNo, LONG* dissolved);
  bool DissolveStack(LONG stackNo);

 private:
  enum class GatherResult { Done, Refused, Failed };
  // printf-style SQL text (%d and %s; dates go in as FormatSqlDate text).
  static std::string FormatSql(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static bool IsBlankTitle(const std::string& title);
  static std::string BuildNodeCondition(const NodeLocation& location);
  bool ExecuteSql(const std::string& sql);
  bool ClosedCursorError();
  // Inside a transaction: take the error, then roll back; or roll back and
  // refuse with a text of our own (code 0). Both answer false.
  bool AbortTransaction();
  bool RefuseTransaction(const std::string& text);
  bool CopyItemRows(LONG target, LONG source);
  // Appends the deletions of the rows that the documents whose ItemNo meets
  // `items` ("= 5", "IN(SELECT ...)") keep beside their item rows.
  static void AddDocumentRowDeletions(const std::string& items,
                                      std::vector<std::string>& statements);
  // Inside a transaction: appends the numbers the query gives; false with
  // the error left in the connection's list.
  bool ListItemNumbers(const std::string& sql, std::vector<LONG>& numbers);
  // The statements in one transaction (nested inside a caller's). On a
  // network desktop the numbers `localItems` gives before them are those
  // whose local thumbnails and positions go after the commit.
  bool DeleteRowsTogether(const std::vector<std::string>& statements,
                          const std::string& localItems);
  // The local thumbnails and positions of the documents, in one transaction
  // of the local file; a failure is reported in the local error code.
  void DeleteLocalRowsOf(const std::vector<LONG>& itemNos);
  bool OpenItemCursor(const std::string& sql);
  bool QueryCount(const std::string& sql, LONG* count);
  bool ListDays(const char* column, const COleDateTime& from, const COleDateTime& to,
                std::vector<LONG>& days);
  bool ListTexts(const std::string& sql, std::vector<std::string>& values);
  bool OpenListing(const std::string& sql);
  bool OpenItemRow(CAdoRecordset& rs, LONG itemNo, bool updatable);
  // The columns of an item row that the stack operations look at.
  struct RowFacts;
  static bool ReadFacts(CAdoRecordset& rs, RowFacts& facts);
  // Inside a transaction: the facts of an item row, refused with `refusal`
  // when there is no row. False after the roll-back.
  bool ReadRowFacts(LONG itemNo, bool updatable, const std::string& refusal, RowFacts& facts);
  bool AddStackRow(ItemRecord& stack, CAdoRecordset& rs);
  GatherResult GatherIntoStack(LONG stackNo, LONG folderNo, LONG itemNo, bool isLastStack,
                               LONG& pageCount, LONG& currentPage);
  // ---- end of folder rows, item rows, item queries and listings, stacks ----

  // ---- Thumbnails and positions, texts and annotations, locks, search tables ----
 public:
  // Thumbnail and position rows. On a network desktop (the use-local flag)
  // a thumbnail is written to the local and then the main file and read
  // from the local one first, and positions live in the local file alone.
  // The Local twins work on the local file only and report through the
  // local error code and text. UpdateThumbnail's mask: 2 sizes, 4 date, 8
  // picture; false without an error when the document has no row. The
  // readers set *found to 1 or 0; a position reader leaves the record as it
  // was when there is no row.
  bool WriteThumbnail(const ThumbRecord& thumb);
  bool DeleteThumbnail(LONG itemNo);
  bool UpdateThumbnail(const ThumbRecord& thumb, LONG mask);
  bool ReadThumbnail(ThumbRecord& thumb, LONG* found);
  bool HasThumbnail(LONG itemNo, LONG* exists);   // the main file only
  bool WriteThumbPos(const ThumbPosRecord& pos);  // adds or changes the row
  bool ReadThumbPos(ThumbPosRecord& pos, LONG* found);
  bool DeleteThumbPos(LONG itemNo);
  // Positions of documents that have a row (others get none); with
  // indexOnly only their ThumbIndex.
  // (One transaction on the file the positions live in.)
  bool UpdateThumbPositions(const ThumbPosRecord* positions, LONG count, bool indexOnly);
  bool WriteLocalThumbnail(const ThumbRecord& thumb);
  bool DeleteLocalThumbnail(LONG itemNo);
  bool UpdateLocalThumbnail(const ThumbRecord& thumb, LONG mask);
  bool ReadLocalThumbnail(ThumbRecord& thumb, LONG* found);
  bool WriteLocalThumbPos(const ThumbPosRecord& pos);
  bool ReadLocalThumbPos(ThumbPosRecord& pos, LONG* found);
  bool DeleteLocalThumbPos(LONG itemNo);
  bool UpdateLocalThumbPositions(const ThumbPosRecord* positions, LONG count, bool indexOnly);

  // Text rows: the text goes in as CP932 bytes with a terminating NUL, an
  // empty text as Null; a text ending in a carriage return first gets a
  // line feed, in the caller's record too. HasText: a row with a text.
  bool WriteText(TextRecord& text);
  // Several text rows as WriteText writes them, in one transaction: all of
  // them or, on failure, none.
  bool WriteTexts(std::vector<TextRecord>& texts);
  bool DeleteText(LONG itemNo);
  bool ReadText(TextRecord& text, LONG* found);
  bool HasText(LONG itemNo, LONG* result);
  // Annotation rows, one annotation line each. Replacing a document's
  // annotations is DeleteAnnotations, then WriteAnnotations.
  bool WriteAnnotations(const AnnRecord& annotations);
  bool DeleteAnnotations(LONG itemNo);
  bool ReadAnnotations(AnnRecord& annotations);

  // Locks of a shared desktop. LockItem and LockFolder answer true when the
  // client holds the lock afterwards; another client's lock refuses it
  // unless it is stale (more than an hour older than this client's lock
  // date, the main file's last access), and then that client's locks of the
  // kind are cleared. UnlockItem removes the document's lock whoever holds
  // it. The unlock operations neither test the connection nor record an
  // error.
  bool LockItem(LONG itemNo);
  bool LockItemAlias(LONG itemNo);
  bool LockFolder(LONG folderNo);
  bool UnlockItem(LONG itemNo);
  bool UnlockAllItems();
  // The client name of the holder of a document's lock; empty when there is
  // no lock or no such client.
  bool GetLockHolderName(LONG itemNo, std::string& name);
  // Registers under another client name (the open registered the real
  // one): tests that play a second computer on this one.
  bool RegisterConnectionAsForTesting(const std::string& clientName);

  // Search tables of this client. FillWorkSet: the folder's rows that meet
  // the request; NarrowWorkSet: the previous hits that do (all of them when
  // the request names no folder), emptying the hit table. AddHit records a
  // real hit (ExtFlag 1); AddHitContainers adds the stacks of hit pages and
  // the pages of hit stacks with ExtFlag 0. The counts are 0 on failure.
  // The export walks the work table's documents with their texts on the
  // item cursor: OpenResultExport, FetchResultExport until *end is 1 (a
  // document without a text row gives text.ItemNo -1), CloseResultExport.
  bool ClearHits();
  // Empties the work table (a run that ends leaves nothing to examine).
  bool ClearWorkSet();
  bool FillWorkSet(const SearchCondition& condition, LONG folderNo);
  bool NarrowWorkSet(const SearchCondition& condition);
  LONG CountWorkSet();
  LONG CountHits();
  bool AddHit(LONG itemNo);
  bool AddHitContainers();
  // The result of a search in one transaction: the hit table emptied, the
  // documents of `itemNos` that still exist added as real hits, then their
  // stacks and pages as AddHitContainers adds them. On failure the previous
  // result stays as it was.
  bool StoreHits(const std::vector<LONG>& itemNos);
  bool IsHit(LONG itemNo, LONG* hit);
  bool OpenResultExport();
  bool FetchResultExport(ItemRecord& item, TextRecord& text, LONG* end);
  bool CloseResultExport();

 private:
  bool WriteMainThumbnailRow(const ThumbRecord& thumb);
  bool TakeLock(const char* table, const char* keyColumn, LONG key);
  bool ExecuteUnlock(const std::string& sql);
  bool ExecuteSearchSql(const std::string& sql);
  // Runs steps that take their own errors in one transaction: committed
  // when they answer true, rolled back (their error kept) when not.
  bool InTransaction(const std::function<bool()>& steps);
  bool FillWorkSetSteps(const SearchCondition& condition, LONG folderNo);
  bool NarrowWorkSetSteps(const SearchCondition& condition);
  bool AddHitContainersSteps();
  LONG CountSearchTable(const std::string& table);
  // ---- end of thumbnails and positions, texts and annotations, locks, search tables ----
};

// The row mappers of FolderMST and ItemMST, by column ordinal. The writers
// fill an updatable recordset's current or new row (ordinals 1 to 6, 1 to
// 11; empty texts as Null); the readers fill a record from the current row
// (a stack's PageCount is left 0). False when the layer refuses a field.
bool WriteFolderFields(const FolderRecord& folder, CAdoRecordset& rs);
bool ReadFolderFields(CAdoRecordset& rs, FolderRecord& folder);
bool WriteItemFields(const ItemRecord& item, CAdoRecordset& rs);
bool ReadItemFields(CAdoRecordset& rs, ItemRecord& item);

// The client name of a user on a computer: "user@computer" with every
// ".", "!", "'", "[" and "]" character (never the second byte of a
// double-byte character) replaced by "_".
std::string MakeClientName(const std::string& user, const std::string& computer);

// Points the link ThumbMST of the main file that `catalog` works on at the
// thumbnail file `thumbPath`, where it names another file (letters without
// regard to case). False when the link cannot be read or set.
bool PointThumbnailLink(CAdoCatalog& catalog, const std::string& thumbPath);

// Compacts a closed database file where it lies, with the same password;
// the file as it was stays as "<path>.bk" (an older backup of that name is
// replaced once the compacted file is in place). The compacted copy is
// written beside the file, flushed and checked before it takes the file's
// name, so a crash at any moment leaves the file sound or, for an instant,
// only the backup, which the next open puts back. A file missing or
// unreadable beside a sound backup is put back first. In a desktop's main
// file the rows that documents no longer there left (texts, annotations,
// places, thumbnails) are then removed, in one transaction of their own.
// On failure the file is as it was, but for those rows, and `db` receives
// the error (the engine's or the file system's).
bool CompactDesktopDb(CDesktopDb& db, const std::string& path);

// Puts "<path>.bk" back when the database file `path` is missing or
// unreadable and the backup is sound, and logs it.
BackupRestore RestoreDesktopFile(const std::string& path, CAdoError* error);
