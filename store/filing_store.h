// The filing store: the one object through which the program reaches the
// current desktop (its open database, the selected folder-tree node and
// folder, the node's condition), the registered desktops of every place, the
// displayed documents and the grouping lists of the data pane. It also turns
// folder rows into folders on disk, opens and closes desktops, brings a
// folder's rows in line with its files and registers folder trees made
// outside the program.
//
// The store reaches the windows and the document import of other parts of
// the program through FilingStoreHooks, which those parts fill at start-up;
// an empty hook behaves as a user who cancels (dialogs) or as nothing to do.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/node_kinds.h"
#include "store/desktop_db.h"
#include "store/desktop_session.h"
#include "store/records.h"

struct WIN32_FIND_DATA;
class CWaitCursor;
namespace store::detail {
class CRowBatch;
}

// ---- folder-tree node kinds (the bits: common/node_kinds.h) ----

// (value AND 0xF0) / 16 when that is 1 to 8, else 0: the place number of a
// kind, or the colour number kept in bits 4 to 7 of a folder's ExtFlag.
int KindPlaceToNumber(LONG value);
// number * 16 for 1 to 8, else 0.
LONG PlaceNumberToKind(int number);

// ---- what the store asks of other parts of the program ----

// The modeless refresh dialog that shows the progress of a synchronisation
// or registration.
class IRefreshDialog {
 public:
  virtual ~IRefreshDialog() = default;
  // Pumps the waiting messages; true when Cancel was pressed since the last
  // question (the mark is then cleared).
  virtual bool IsCancelled() = 0;
  virtual void SetText(const std::string& text) = 0;
  virtual bool IsVisible() = 0;
  virtual void Show() = 0;
};

// What the store needs to know of one displayed document.
struct DisplayedItemKeys {
  int id = 0;
  bool isStack = false;
  LONG stackItemNo = -1;  // the stack's row when isStack
  LONG shownItemNo = -1;  // the document shown (a stack's current page)
  int group = -1;         // category group, -1 for none
};

// The collection of displayed documents; the store owns it.
class IDisplayedItems {
 public:
  virtual ~IDisplayedItems() = default;
  virtual void RemoveAll() = 0;
  virtual int GetSize() const = 0;
  virtual DisplayedItemKeys GetKeys(int index) const = 0;
};

// The data pane that shows the current node again when it changed.
class IStoreNotifyTarget {
 public:
  virtual ~IStoreNotifyTarget() = default;
  virtual void ShowFolder(FolderRecord folder, NodeLocation* condition, int scrollToId,
                          bool reclassify) = 0;
};

struct FilingStoreHooks {
  // The main frame's display flags of search-result nodes (view mode and
  // category grouping); 0 when unset.
  std::function<LONG()> searchFolderExtFlag;
  // The main frame's per-folder document limit; 2000 when unset.
  std::function<int()> folderDocumentLimit;
  // Registers one file lying in the folder's directory as a document of the
  // folder (database null: the store's own). `count` is the folder's
  // running document count. True stops the caller's walk (the file was
  // refused, for example at the folder's limit); false goes on, also when the
  // file was skipped. Unset: nothing is registered.
  std::function<bool(CDesktopDb* db, FolderRecord& folder, const std::string& directory,
                     const std::string& name, LONG& count, int limit, int mode)>
      importFileToFolder;
  // Asks for a removable medium: the expected serial ("001A-2B3C") and the
  // volume label; IDCANCEL gives up, anything else searches again.
  // Unset: IDCANCEL.
  std::function<int(const std::string& serialText, const std::string& label)> requestMedium;
  // The login dialog with its title; true (OK) with the user name and the
  // password. Unset: cancelled.
  std::function<bool(const std::string& title, std::string& user, std::string& password)> askLogin;
  // The yes / yes-to-all / no / no-to-all question: IDYES, IDNO, 10 (yes to
  // all) or 11 (no to all). Unset: IDNO.
  std::function<int(const std::string& caption, const std::string& text)> askYesAllNo;
  // Shows the file-open dialog for an image file; true with its path.
  // Unset: cancelled.
  std::function<bool(const std::string& title, const std::string& filter, std::string& path)>
      chooseImageFile;
  // Makes the thumbnail of a document's file (the one thumbnail maker of
  // the import and the data pane); false when it cannot.
  // Unset: no thumbnail is made.
  std::function<bool(ThumbRecord& thumb, const ItemRecord& item, const std::string& path)>
      renderThumbnail;
  // Makes a picture file the user chose into a thumbnail: its data and its
  // two sizes. False when the picture cannot be read or the user cancelled
  // its read. Unset: nothing is made.
  std::function<bool(const std::string& path, ThumbRecord& thumb)> thumbnailOfPicture;
};

// Answers of the yes / yes-to-all / no / no-to-all question.
constexpr int ID_YES_TO_ALL = 10;
constexpr int ID_NO_TO_ALL = 11;

// ---- the store ----

class CFilingStore {
 public:
  CFilingStore();
  virtual ~CFilingStore();
  CFilingStore(const CFilingStore&) = delete;
  CFilingStore& operator=(const CFilingStore&) = delete;

  // Makes this store the one that desktop sessions borrow the current
  // desktop from (TheFilingStore does so for the program's store).
  void InstallAsSessionHost();

  void SetHooks(FilingStoreHooks hooks) { m_hooks = std::move(hooks); }
  const FilingStoreHooks& Hooks() const { return m_hooks; }

  // The current desktop's database (open while a desktop is current). Its
  // use-local flag tells whether the current desktop is shared.
  CDesktopDb& Db() { return m_db; }

  // ---- current desktop and node ----
  void GetCurrentDesktop(LONG* kind, LONG* number, BYTE* flag) const;
  // With the flag set the desktop also becomes the remembered one.
  void SetCurrentDesktop(LONG kind, LONG number, BYTE flag);
  void GetRememberedDesktop(LONG* kind, LONG* number) const;
  void SetRememberedDesktop(LONG kind, LONG number);
  // Makes a node current. A real folder is matched with its row by path
  // (added when missing); a failure is told to the user and the node still
  // becomes current.
  void SelectFolder(FolderRecord* record, const NodeLocation* condition);
  // Writes a real folder's view (the bits `viewBits` of the record's
  // ExtFlag: its mode and grouping) to its row. A row that cannot take it
  // (the desktop's database cannot be written, as in a folder this user may
  // not write) keeps the view it has, and the folder keeps the new one while
  // the program runs: SelectFolder gives it to the folder's record in place
  // of the row's. False when the row did not take it.
  bool SaveFolderView(FolderRecord& folder, LONG viewBits);
  // The views kept while the program runs go (every folder's view is reset).
  void ForgetUnsavedFolderViews() { m_unsavedViews.clear(); }
  // Makes a node without a folder row current (roots, search nodes, the
  // empty node 0); nothing for real folders and for grouping nodes below a
  // desktop.
  void SelectSpecialNode(LONG kind);
  // Re-reads the current real folder's row and selects it again; true on
  // failure.
  bool RefreshCurrentFolder();
  void GetCurrentRecords(FolderRecord* folder, NodeLocation* condition) const;
  const FolderRecord& CurrentFolder() const { return m_currentFolder; }
  const NodeLocation& CurrentNode() const { return m_currentNode; }
  // A copy of the last real folder or desktop selected.
  void GetDesktopRootFolder(FolderRecord* folder) const;
  static void ClearNodeLocation(NodeLocation& condition);
  // Reads the row of folder->FolderNo from the current database and gives
  // the record the node of the current desktop; the row's Desktop flag.
  LONG LoadFolder(FolderRecord* folder);
  void SetNotifyTarget(IStoreNotifyTarget* target) { m_notifyTarget = target; }
  IStoreNotifyTarget* GetNotifyTarget() const { return m_notifyTarget; }
  void NotifyCurrentChanged(int scrollToId, bool reclassify);

  // ---- desktop registrations, numbered from 1 within their place ----
  // The index in its list, or -1 (not taken) for a kind that is no real
  // folder kind or has no place.
  int AddDesktopRegistration(LONG kind, std::unique_ptr<DesktopRegistration> registration);
  int GetDesktopCount(LONG kind) const;
  DesktopRegistration* GetDesktopRegistration(LONG kind, LONG number) const;
  // Deletes the registration's local file too; 2 when there is no such
  // registration.
  int RemoveDesktopRegistration(LONG kind, LONG number);
  void FreeDesktopRegistrations();

  // ---- folder rows found by path (database null: the current one) ----
  // 0 when found or added (the record receives the row, keeping its node),
  // nonzero when the rows cannot be read or, with doNotAdd, none matches.
  int FindFolderByPath(CDesktopDb* db, FolderRecord& folder, bool doNotAdd);
  // Matches every record with its row; a record without one gets a new row,
  // or FolderNo -1 with markOnly. Records naming one path share one row.
  int ResolveFoldersByPath(CDesktopDb* db, std::vector<FolderRecord>& folders, bool markOnly);
  bool DeleteFolderRows(CDesktopDb& db, LONG folderNo);

  // ---- thumbnail rows and displayed documents ----
  bool ReplaceThumbnail(CDesktopDb& db, ThumbRecord& thumb);
  bool SaveThumbPos(CDesktopDb& db, ThumbPosRecord& pos);
  void ResetThumbPos(CDesktopDb& db, ThumbPosRecord& pos);
  void SetDisplayedItems(std::unique_ptr<IDisplayedItems> items) { m_items = std::move(items); }
  IDisplayedItems* DisplayedItems() const { return m_items.get(); }
  void ClearThumbItems();
  int FindThumbItemId(LONG itemNo) const;
  int CountThumbItemsPerGroup();
  // The grouping lists of the data pane.
  std::vector<std::string>& GroupNames() { return m_groupNames; }
  std::vector<DWORD>& GroupCounts() { return m_groupCounts; }
  std::vector<DWORD>& GroupList2() { return m_groupList2; }
  std::vector<DWORD>& GroupList3() { return m_groupList3; }
  // What ReplicateFolderTree gathered: source files, the directory of each
  // relative to the copied tree's parent, and the target folders made.
  std::vector<std::string>& ReplicatedFiles() { return m_replicatedFiles; }
  std::vector<std::string>& ReplicatedFileDirs() { return m_replicatedFileDirs; }
  std::vector<std::string>& ReplicatedTargets() { return m_replicatedTargets; }

  // ---- kinds and small helpers ----
  static bool HasPageImage(LONG itemType);
  static LONG DesktopKindOf(LONG kind);
  // The data folder's "tmp", made when missing.
  std::string GetTmpFolder();
  // "LongTmpDir" in the system's temporary folder, made when missing; empty
  // when it can be neither found nor made.
  std::string GetLongTempFolder();
  void ClearTempFolders();
  // Lets the user choose an image file and makes the thumbnail record of it
  // (picture, sizes, a date that never counts as out of date); false when
  // cancelled or when the image cannot be loaded.
  bool BrowseImageFile(ThumbRecord& thumb);

  // ---- folders on disk ----
  // 0 with the folder of the record (no trailing "\"); 4 no kind or a
  // search node, 5 a root, 6 a virtual node, 3 no registration, -1 the
  // removable medium is absent (or the user gave up), 1 too many drives, 7
  // no extended folder, 2 another kind.
  int ResolveFolderPath(const FolderRecord& folder, std::string* path, bool ask);
  // The current folder can take documents: a real folder of a desktop not
  // registered read-only whose folder can be reached (a removable
  // desktop's always checked, the others' only with `checkFolder`).
  bool CurrentFolderTakesImports(bool checkFolder);
  // The current folder's record and its folder on disk (no trailing "\");
  // false when the current node is no reachable real folder.
  bool ResolveCurrentFolder(FolderRecord* folder, std::string* directory);
  std::string GetCurrentFolderPath(bool ask);
  // The current desktop's base folder with "\", or empty.
  std::string GetCurrentDesktopPath(bool ask);
  // The folder of a row of the current desktop with "\".
  bool GetFolderPathByNo(LONG folderNo, std::string& path, bool ask);
  // The item's row, and the folder of its file with "\"; false when the row
  // or (for a document) its file is missing.
  bool GetItemFilePath(LONG itemNo, ItemRecord* item, std::string& path, bool ask);
  // The current desktop's hidden settings folder, made when missing; empty
  // when there is no current desktop or it cannot be made.
  std::string GetDesktopSettingsFolder();
  // hide true: the normal state (database files hidden, the entries of the
  // per-folder settings folders visible); false: the backup state.
  void SetDesktopFilesHidden(bool hide, LONG kind, DesktopRegistration registration, LONG number);
  // Deletes the folder rows of a desktop whose folders are gone.
  void PruneMissingFolders(LONG kind, LONG number);
  // The first free "Local%03d.mdb" in the data folder's "LocalDB"; empty
  // when all 999 are taken.
  std::string MakeLocalDbFileName();
  // "001A-2B3C.mdb" for serial 0x001A2B3C ("RemovableDB" is made).
  std::string MakeRemovableDbFileName(DWORD serial);
  const std::string& RemovableDriveRoot() const { return m_removableRoot; }

  // ---- opening and closing ----
  // True when the desktop is current afterwards. Closes the previous one,
  // reaches the desktop's folder (connecting a network share with a login
  // when needed), makes missing database files and opens the database.
  bool OpenDesktop(LONG kind, LONG number, BYTE remember);
  // Closes the current desktop and makes `kind` (a root kind or 0) current.
  void CloseDesktop(LONG kind);

  // ---- synchronisation with the disk ----
  // Brings one folder's rows in line with its files: rows whose file is gone
  // are deleted, files without a row are registered. True when the work
  // stopped early (cancel, a refused file, folder not resolvable).
  bool SyncFolderWithDisk(IRefreshDialog* dialog, FolderRecord& folder, int mode);
  // The same for a folder and every folder below it; true when stopped.
  bool ScanFolderFiles(IRefreshDialog* dialog, FolderRecord& folder);
  // Registers one file of the folder's directory (the hook of the document
  // import); true stops the walk.
  bool ImportFilesToFolder(CDesktopDb* db, FolderRecord& folder, const std::string& directory,
                           const std::string& name, LONG& count, int limit, int mode);
  // A synchronisation saves its rows together (see CRowBatch). A
  // registration that is about to change files, which a later roll-back of
  // those rows could not take back, saves them first; its own rows are then
  // saved as it writes them. False when they could not be saved (they were
  // rolled back); true when none were waiting.
  bool SaveGatheredRows();

  // ---- registering folder trees ----
  // Lists the folder and every folder below it as FolderMST paths (pre-order);
  // true when the walk failed.
  bool CollectSubfolders(const FolderRecord& folder, std::vector<std::string>& paths);
  // Adds a row for every listed path that has none; the paths that had one
  // are removed from the list. True on failure.
  bool RegisterFolderTree(IRefreshDialog* dialog, const FolderRecord& folder,
                          std::vector<std::string>& paths);
  // Creates source's tree below target and gathers its files (see
  // ReplicatedFiles); 1 on success, 0 on failure. A folder below source
  // that the desktop's walks would not list (IsListedFolderName) is left
  // out with everything in it, its path added to `skipped`.
  LONG ReplicateFolderTree(const std::string& source, const std::string& root,
                           const std::string& target, std::vector<std::string>* skipped = nullptr);

 private:
  bool ConnectNetworkFolder(const DesktopRegistration& registration);
  bool RefuseOpen(const char* text);
  void ResetToNoDesktop();
  int FindRemovableMedium(const DesktopRegistration& registration, bool ask, std::string& root);
  bool CollectSubfoldersOf(const FolderRecord& folder, const std::string& directory,
                           std::vector<std::string>& paths);
  LONG SearchFolderExtFlag() const;
  int FolderDocumentLimit() const;

  // While a walk runs (ScanFolderFiles), the current database's folder rows
  // by path are read once and kept, so that finding the row of each folder
  // of the walk does not read the whole table again.
  struct FolderPathIndex;
  void BeginFolderWalk() { ++m_folderWalks; }
  // ScanFolderFiles below its starting folder.
  bool ScanFolderTree(IRefreshDialog* dialog, FolderRecord& folder);
  void EndFolderWalk();
  int FindFolderIndexed(FolderRecord& folder, bool doNotAdd);
  bool ReadNewerFolderRows(FolderPathIndex& index);
  std::unique_ptr<FolderPathIndex> m_folderIndex;
  int m_folderWalks = 0;
  // The views that folders' rows could not take, by the upper-case path of
  // the desktop's main file and the folder's number: the bits kept and the
  // bits they stand for.
  struct UnsavedView {
    LONG mask = 0;
    LONG bits = 0;
  };
  std::map<std::pair<std::string, LONG>, UnsavedView> m_unsavedViews;
  void ApplyUnsavedFolderView(FolderRecord& folder) const;
  // The rows of a whole walk are saved together (a second's worth at most
  // per transaction), rather than one transaction per folder: a walk of
  // many small folders would otherwise wait for the disk once per folder.
  store::detail::CRowBatch* m_walkBatch = nullptr;
  // The batch of the synchronisation registering files, while it does.
  store::detail::CRowBatch* m_importBatch = nullptr;

  // What desktop sessions ask of the store.
  class CSessionHost : public CDesktopSessionHost {
   public:
    explicit CSessionHost(CFilingStore& store) : m_store(store) {}
    ~CSessionHost() override;
    void GetCurrentDesktop(LONG* kind, LONG* number) override;
    CDesktopDb* GetCurrentDesktopDb() override { return &m_store.m_db; }
    const DesktopRegistration* GetDesktopRegistration(LONG kind, LONG number) override;
    int CreateDesktopDatabases(const std::string& mainPath, const std::string& localName) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;

   private:
    CFilingStore& m_store;
    CWaitCursor* m_wait = nullptr;  // owned
  };

  CDesktopDb m_db;
  CSessionHost m_sessionHost{*this};
  LONG m_currentKind = 0;
  LONG m_currentNumber = 0;
  BYTE m_currentFlag = 0;
  LONG m_rememberedKind = 0;
  LONG m_rememberedNumber = 0;
  FolderRecord m_currentFolder;
  FolderRecord m_lastRealFolder;
  NodeLocation m_currentNode;
  std::string m_removableRoot;
  IStoreNotifyTarget* m_notifyTarget = nullptr;
  std::vector<std::unique_ptr<DesktopRegistration>> m_local;
  std::vector<std::unique_ptr<DesktopRegistration>> m_network;
  std::vector<std::unique_ptr<DesktopRegistration>> m_removable;
  std::vector<std::unique_ptr<DesktopRegistration>> m_extended;
  std::unique_ptr<IDisplayedItems> m_items;
  std::vector<std::string> m_groupNames;
  std::vector<DWORD> m_groupCounts;
  std::vector<DWORD> m_groupList2;
  std::vector<DWORD> m_groupList3;
  std::vector<std::string> m_replicatedFiles;
  std::vector<std::string> m_replicatedFileDirs;
  std::vector<std::string> m_replicatedTargets;
  // The remembered answer of a yes-to-all or no-to-all to the question
  // about folders on missing drives (0 none).
  int m_missingDriveAnswer = 0;
  FilingStoreHooks m_hooks;

  std::vector<std::unique_ptr<DesktopRegistration>>* ListOf(LONG kind);
  const std::vector<std::unique_ptr<DesktopRegistration>>* ListOf(LONG kind) const;
};

// The program's one filing store.
CFilingStore& TheFilingStore();

// Makes the missing database files of a desktop from the templates in the
// program folder's "db" (existing files are never touched): 0 when all
// exist afterwards, 1 after a message when one cannot be made or, before
// any is made, when a file lies under the name of the engine's files beside
// one to be made (see store/engine_names.h).
int CreateDesktopDatabases(const std::string& mainPath, const std::string& localName);

// Classifies an entry of a folder listing for the folder walks: 0 a folder
// to walk, 1 not a plain folder (a file, a link, or hidden or temporary), 2 "." and
// "..", 3 a folder named "*.mdb.work" or "*_qX7setting" (any case).
int FilterFolderWalkEntry(const WIN32_FIND_DATA& entry);

// Small text helpers of the store's sources; "\" and "." are searched
// without splitting double-byte characters.
namespace store::detail {
// Saves the rows a walk writes to one database together, in one
// transaction: saving each row on its own waits for the disk every time. The
// transaction is committed when the caller's part of the walk is done (at
// the latest when the batch goes away) and also whenever it has been open
// for a second, so that other processes never wait long for the file. A
// crash loses at most the rows of the open transaction, which the next walk
// registers again. When no transaction can begin, each row saves on its own.
class CRowBatch {
 public:
  explicit CRowBatch(CDesktopDb& db) : m_db(db) { m_db.BeginAppending(); }
  ~CRowBatch() {
    Commit();
    m_db.EndAppending();
  }
  CRowBatch(const CRowBatch&) = delete;
  CRowBatch& operator=(const CRowBatch&) = delete;
  // Before each row: begins the transaction, or commits it and begins again
  // once it has been open for long. False when a commit failed (its rows
  // were rolled back).
  bool Pace();
  // Commits the open transaction; false when that failed (its rows were
  // rolled back).
  bool Commit();

 private:
  CDesktopDb& m_db;
  CAdoConnection* m_connection = nullptr;  // while a transaction is open
  long m_level = 0;                        // its level, 0 when none is open
  bool m_refused = false;                  // no transaction could begin
  DWORD m_began = 0;
};

// Whether `text` ends with `suffix`, ASCII letters compared without case.
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
// Whether the UNC name `remote` lies on the server of the UNC path `folder`
// ("\\fs\a" does for "\\fs\docs", "\\fs2\a" does not), ASCII letters
// compared without case.
bool IsOnServerOf(const std::string& remote, const std::string& folder);
}  // namespace store::detail

// Cancels every connected share of the server of the UNC path `folder` (a
// connection without a device name by its remote name).
void CancelServerConnections(const std::string& folder);

// ---- connecting a network share ----

enum class ShareReach {
  kUnreachable,  // the path does not exist or is not shared (said)
  kConnected,    // connected with the user's own (or guest) credentials
  kNotConnected  // refused or failed otherwise: a login may help
};
// Connects the share `remote` without a login.
ShareReach ConnectShareAsUser(const std::string& remote);

using ShareLoginAsker =
    std::function<bool(const std::string& title, std::string& user, std::string& password)>;
// Drops the connection to `remote`, then asks for a login (titled
// "<loginTarget> へのログイン") until a connection with it is made and
// `usable` answers true, three logins at the most; a conflicting connection
// to the server is cut when the user agrees. False after the message the
// situation needs, or silently when the user cancels (or nobody can be
// asked).
bool LogInToShare(const std::string& remote, const std::string& loginTarget,
                  const ShareLoginAsker& askLogin, const std::function<bool()>& usable);
