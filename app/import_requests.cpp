// Requests from other programs: queued by the frame's handlers, worked when
// the program is idle, each ending in the document import.
#include "app/import_requests.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "app/app_globals.h"
#include "app/frame_client.h"
#include "app/import_progress_window.h"
#include "app/main_frame.h"
#include "app/scan_commands.h"
#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/shared_string.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "common/system_utils.h"
#include "dialogs/dlg_import_progress.h"
#include "dialogs/pump.h"
#include "docfiles/doc_import.h"
#include "docfiles/import_classify.h"
#include "docfiles/import_settings.h"
#include "platform/fs/confined.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/ipc/sync.h"
#include "platform/process/process.h"
#include "platform/registry/ini.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/message_box.h"
#include "platform/ui/winuser.h"
#include "resources/quillary/frame_ids.h"
#include "store/desktop_files.h"
#include "store/filing_store.h"
#include "store/stack_row.h"
#include "webgrab/web_fetch.h"

namespace {

constexpr const char* kCaption = "インポート";
constexpr const char* kNoWritableDesktop = "書き込み可能なデスクトップが存在しません。";
constexpr const char* kNoLocalDesktop =
    "ローカルデスクトップが存在しないため、ファイルをインポートできません。";
constexpr const char* kNoImportInfo = "インポート情報がありません。";
constexpr const char* kUnexpectedError = "処理中に予期しないエラーが発生しました。";
constexpr const char* kPageSaveFailed = "指定されたURL先のページの保存に失敗しました。";
constexpr const char* kImportError = "インポート中にエラーが発生しました。\n処理を中止します。";
constexpr const char* kStackFailed = "スタックを作成できませんでした。";
constexpr const char* kNoSuchFile = "このファイルは存在しません。";
constexpr const char* kNameNotTaken =
    "次のファイルは、名前（フォルダの名前を含む）にこのプログラムでは扱えない文字が"
    "含まれているため、インポートできません。";

DWORD g_linkWaitMs = 30000;

// A document that a hand-over found already filed (a stack's for a page):
// selected when the queue shows its folder again.
LONG g_shownAgain = 0;

int Box(CMainFrame& frame, const char* text, const char* caption, UINT type) {
  return MessageBox(frame.GetSafeHwnd(), text, caption, type);
}

std::string ImportFolder() { return StandardFolders().data + "import"; }

bool Exists(const std::string& path) {
  return GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributes(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder part of a path with its trailing "\" (double-byte aware).
std::string FolderOf(const std::string& path, std::string* name = nullptr) {
  const size_t cut = common::FindLastSjis(path, '\\');
  if (cut == std::string::npos) {
    if (name) *name = path;
    return {};
  }
  if (name) *name = path.substr(cut + 1);
  return path.substr(0, cut + 1);
}

bool EndsWithBackslash(const std::string& path) { return common::EndsWithCharSjis(path, '\\'); }

// The document of the folder whose file is `name` (a stack's for a page,
// whose row is that of the folder too), or 0. Names compare without regard
// to case, as the folder's listing compares them.
LONG FiledDocumentOf(CDesktopDb& db, LONG folderNo, const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return 0;
  LONG found = 0, itemNo = 0;
  if (!db.FindItemByName(folderNo, name.substr(0, dot), name.substr(dot + 1), &found, &itemNo) ||
      !found)
    return 0;
  ItemRecord row;
  row.ItemNo = itemNo;
  if (!db.GetItem(row) || row.ItemNo == 0) return 0;
  return row.MotherItemNo != 0 ? row.MotherItemNo : row.ItemNo;
}

bool IsWritableFolderKind(LONG kind, bool localOnly) {
  if (localOnly) return kind == KIND_LOCAL_DESKTOP || kind == KIND_LOCAL_FOLDER;
  return kind == KIND_LOCAL_DESKTOP || kind == KIND_LOCAL_FOLDER || kind == KIND_NETWORK_DESKTOP ||
         kind == KIND_NETWORK_FOLDER || kind == KIND_REMOVABLE_DESKTOP ||
         kind == KIND_REMOVABLE_FOLDER;
}

// The current folder when it can take imports, else the first writable
// registered desktop, opened and made current.
bool SelectDestination(CMainFrame& frame, bool localOnly) {
  CFilingStore& store = TheFilingStore();
  FolderRecord folder;
  std::string directory;
  if (IsWritableFolderKind(store.CurrentFolder().NodeKind, localOnly) &&
      store.ResolveCurrentFolder(&folder, &directory)) {
    LONG kind = 0, number = 0;
    BYTE flag = 0;
    store.GetCurrentDesktop(&kind, &number, &flag);
    const DesktopRegistration* registration = store.GetDesktopRegistration(kind, number);
    if (!registration || !registration->ReadOnly) return true;
  }
  const LONG kinds[] = {KIND_LOCAL_DESKTOP, KIND_NETWORK_DESKTOP, KIND_REMOVABLE_DESKTOP};
  for (const LONG kind : kinds) {
    if (localOnly && kind != KIND_LOCAL_DESKTOP) break;
    for (int number = 1; number <= store.GetDesktopCount(kind); ++number) {
      const DesktopRegistration* registration = store.GetDesktopRegistration(kind, number);
      if (!registration || registration->ReadOnly) continue;
      if (!store.OpenDesktop(kind, number, 1)) continue;
      FolderRecord root;
      root.NodeKind = kind;
      root.RegistrationNo = number;
      root.MediaID = registration->MediaID;
      root.Desktop = -1;
      store.SelectFolder(&root, nullptr);
      if (frame.GetBrowserWnd()) frame.GetBrowserWnd()->ShowFolderNode(store.CurrentFolder());
      return true;
    }
  }
  return false;
}

// One batch scanned and imported; a missing destination is told there.
bool WorkHotScan(CMainFrame& frame) {
  ScanForImportRequest(frame);
  return true;
}

bool WorkImportIni(CMainFrame& frame) {
  if (!TheRequestWorkers().selectDestination(frame, true) ||
      TheFilingStore().GetDesktopCount(KIND_LOCAL_DESKTOP) == 0) {
    return false;
  }
  ImportFromIni(frame);
  return true;
}

bool WorkCommandLine(CMainFrame& frame) {
  if (!TheRequestWorkers().selectDestination(frame, false)) return false;
  ImportCommandLine(frame);
  return true;
}

bool WorkUrl(CMainFrame& frame) {
  if (!TheRequestWorkers().selectDestination(frame, false)) return false;
  ImportUrl(frame);
  return true;
}

bool WorkScannerButton(CMainFrame& frame) {
  if (!TheRequestWorkers().selectDestination(frame, false)) return false;
  PostMessage(frame.GetSafeHwnd(), WM_COMMAND, resources::frame::ID_SCAN, 0);
  return true;
}

}  // namespace

// ---- handlers ----

LRESULT QueueRequest(CMainFrame& frame, std::deque<std::string>* queue, BYTE* flag, WPARAM block) {
  if (queue) queue->push_back(ReceiveSharedString(block));
  if (flag) *flag = 1;
  if (!AppBusy) PostMessage(frame.GetSafeHwnd(), QLRYCHKWAITINGMESSAGE, 0, 0);
  return 1;
}

LRESULT RefuseConvertRequest(WPARAM block) {
  // The block is read so that it is released like any other.
  ReceiveSharedString(block);
  return 0;
}

// ---- the queue ----

RequestWorkers DefaultRequestWorkers() {
  RequestWorkers workers;
  workers.hotScan = WorkHotScan;
  workers.importIni = WorkImportIni;
  workers.commandLine = WorkCommandLine;
  workers.url = WorkUrl;
  workers.scannerButton = WorkScannerButton;
  workers.selectDestination = SelectDestination;
  return workers;
}

RequestWorkers& TheRequestWorkers() {
  static RequestWorkers workers = DefaultRequestWorkers();
  return workers;
}

void RunImportQueue(CMainFrame& frame) {
  if (StartupRestoreFlag) return;
  bool refresh = RequestPendingFlag != 0;
  RequestPendingFlag = TRUE;
  AppBusy = TRUE;
  RequestQueues& queues = TheRequestQueues();
  RequestWorkers& workers = TheRequestWorkers();
  // The requests are dropped before their answer shows: the box lets the
  // messages through, and a check of the queue meanwhile must not find
  // them and answer them again.
  auto dropEverything = [&](const char* text) {
    queues.Clear();
    g_shownAgain = 0;
    Box(frame, text, kCaption, MB_OK | MB_ICONEXCLAMATION);
    AppBusy = FALSE;
    RequestPendingFlag = FALSE;
  };
  for (RequestKind kind; (kind = NextRequestKind(queues)) != RequestKind::None;) {
    bool ok = true;
    switch (kind) {
      case RequestKind::None:
        break;
      case RequestKind::HotScan:
        queues.hotScan = 0;
        ok = workers.hotScan(frame);
        break;
      case RequestKind::Convert:
        ok = workers.selectDestination(frame, false);
        if (ok) TakeFirst(queues.convert);
        break;
      case RequestKind::ImportIni:
        if (!workers.importIni(frame)) {
          dropEverything(kNoLocalDesktop);
          ClearFolderTree(ImportFolder());
          return;
        }
        break;
      case RequestKind::CommandLine:
        ok = workers.commandLine(frame);
        break;
      case RequestKind::Url:
        ok = workers.url(frame);
        break;
      case RequestKind::ScannerButton:
        queues.scannerButton = 0;
        ok = workers.scannerButton(frame);
        break;
    }
    if (!ok) {
      dropEverything(kNoWritableDesktop);
      return;
    }
    refresh = true;
  }
  AppBusy = FALSE;
  RequestPendingFlag = FALSE;
  const LONG shownAgain = std::exchange(g_shownAgain, 0);
  if (refresh) {
    CFilingStore& store = TheFilingStore();
    IBrowserWindow* browser = frame.GetBrowserWnd();
    // The documents the user selected while the requests ran stay selected
    // where the folder shown again still shows them; a file handed again
    // shows its document selected instead.
    const std::vector<LONG> selected =
        browser ? browser->GetSelectedDocuments() : std::vector<LONG>();
    if (IStoreNotifyTarget* target = store.GetNotifyTarget()) {
      FolderRecord folder;
      NodeLocation node;
      store.GetCurrentRecords(&folder, &node);
      target->ShowFolder(folder, &node, 0, false);
    }
    if (browser && shownAgain) {
      browser->SelectDocument(shownAgain);
    } else if (browser && !selected.empty()) {
      browser->SelectDocuments(selected);
    }
  }
}

// ---- choosing the folder by path ----

bool SelectFolderByPathChecked(CMainFrame& frame, const std::string& path, bool testOnly) {
  if (path.empty() || !IsFolder(path)) return false;
  std::string folderPath = path;
  if (!EndsWithBackslash(folderPath)) folderPath += '\\';
  const std::string upper = MakeUpperSjis(folderPath);
  CFilingStore& store = TheFilingStore();
  const LONG kinds[] = {KIND_LOCAL_DESKTOP, KIND_NETWORK_DESKTOP, KIND_REMOVABLE_DESKTOP,
                        KIND_EXTENDED_DESKTOP};
  for (const LONG kind : kinds) {
    for (int number = 1; number <= store.GetDesktopCount(kind); ++number) {
      const DesktopRegistration* registration = store.GetDesktopRegistration(kind, number);
      if (!registration) continue;
      FolderRecord root;
      root.NodeKind = kind;
      root.RegistrationNo = number;
      root.MediaID = registration->MediaID;
      std::string desktopPath;
      if (store.ResolveFolderPath(root, &desktopPath, false) != 0) continue;
      if (!EndsWithBackslash(desktopPath)) desktopPath += '\\';
      const std::string desktopUpper = MakeUpperSjis(desktopPath);
      if (upper.compare(0, desktopUpper.size(), desktopUpper) != 0) continue;
      if (testOnly) return true;
      if (!store.OpenDesktop(kind, number, 1)) return false;
      FolderRecord folder;
      folder.MediaID = registration->MediaID;
      folder.RegistrationNo = number;
      std::string relative = folderPath.substr(desktopPath.size());
      if (!relative.empty()) relative.pop_back();
      folder.Path = relative;
      folder.NodeKind = relative.empty() ? kind : kind + 2;
      if (relative.empty()) folder.Desktop = -1;
      store.SelectFolder(&folder, nullptr);
      if (frame.GetBrowserWnd()) frame.GetBrowserWnd()->ShowFolderNode(store.CurrentFolder());
      return true;
    }
  }
  return false;
}

// ---- import descriptions ----

namespace {

// One object of a description; 0 done, 1 "ItemCount" 0, 5 an error, 6
// cancelled.
int ReadImportObjects(CMainFrame& frame, IImportProgress* progress, const FolderRecord& start,
                      const std::string& importFolder, const std::string& iniPath, int object) {
  char section[32];
  std::snprintf(section, sizeof section, "ImportObj%d", object);
  const int itemCount =
      static_cast<int>(GetPrivateProfileInt(section, "ItemCount", 0, iniPath.c_str()));
  if (itemCount <= 0) return 1;
  std::string app;
  if (!ReadImportAppName(iniPath, &app)) {
    Box(frame, kUnexpectedError, nullptr, MB_OK);
    return 5;
  }
  CFilingStore& store = TheFilingStore();
  int done = 0;
  while (done < itemCount) {
    const int chunk = std::min(itemCount - done, frame.Settings().ShowFolderMax2000);
    if (chunk < 1) {
      Box(frame, kUnexpectedError, nullptr, MB_OK);
      return 5;
    }
    // Every name is checked before anything is made: a name that would
    // reach outside the import folder ends the import.
    ImportItems items;
    if (!ReadImportItems(iniPath, object, done + 1, chunk, &items)) {
      Box(frame, kUnexpectedError, nullptr, MB_OK);
      return 5;
    }
    FolderRecord parent = start;
    store.SelectFolder(&parent, nullptr);
    std::string parentDir;
    if (store.ResolveFolderPath(parent, &parentDir, false) != 0) {
      Box(frame, kUnexpectedError, nullptr, MB_OK);
      return 5;
    }
    // A new folder named after the handing program, with a free name.
    std::string name = app + "からのインポート";
    std::string directory = parentDir + "\\" + name;
    if (Exists(directory)) {
      directory = MakeUniqueFileName(directory);
      FolderOf(directory, &name);
    }
    if (directory.empty() || !CreateDirectory(directory.c_str(), nullptr)) {
      Box(frame, kUnexpectedError, nullptr, MB_OK);
      return 5;
    }
    FolderRecord folder;
    const LONG kind = parent.NodeKind;
    if (kind == KIND_LOCAL_DESKTOP || kind == KIND_NETWORK_DESKTOP ||
        kind == KIND_REMOVABLE_DESKTOP) {
      folder.NodeKind = kind + 2;
      folder.Path = name;
    } else {
      folder.NodeKind = kind;
      folder.Path = parent.Path + "\\" + name;
    }
    folder.MediaID = parent.MediaID;
    folder.RegistrationNo = parent.RegistrationNo;
    if (store.FindFolderByPath(nullptr, folder, false) != 0 || folder.FolderNo <= 0) {
      Box(frame, kUnexpectedError, nullptr, MB_OK);
      return 5;
    }
    store.SelectFolder(&folder, nullptr);
    // The tree is built again in its own mode, as at start-up (emptied with
    // mode 0, then filled reading the desktops again: mode 0 alone would
    // leave it empty), so that it holds the new folder, which is then
    // selected in it.
    if (IBrowserWindow* browser = frame.GetBrowserWnd()) {
      const int mode = browser->GetTreeMode();
      browser->RebuildFolderTree(0, false);
      browser->RebuildFolderTree(mode, true);
    }
    SelectFolderByPathChecked(frame, directory, false);

    // The documents are named by title and extension, as the files are;
    // their rows and stack belong to the new folder, whatever the tree's
    // selection did meanwhile.
    FolderRecord target = folder;
    const int result =
        ImportFileStack(nullptr, progress, items.stackTitle, importFolder + "\\", items.files,
                        &items.attached, items.files, directory, nullptr, false, target);
    if (result == -1) return 6;
    done += chunk;
  }
  return 0;
}

}  // namespace

void ImportFromIni(CMainFrame& frame) {
  const std::string importFolder = ImportFolder();
  const std::string entry = TakeFirst(TheRequestQueues().importIni);
  const std::string name = ImportIniFileName(entry);
  // The name comes from another program: only a file of the import folder.
  const std::string iniPath = importFolder + "\\" + name;
  if (!IsSafeImportName(name) || !Exists(iniPath) || IsFolder(iniPath)) {
    Box(frame, kNoImportInfo, nullptr, MB_OK);
    return;
  }
  const int objects =
      static_cast<int>(GetPrivateProfileInt("Command", "ImportObjCount", 0, iniPath.c_str()));
  const int total =
      static_cast<int>(GetPrivateProfileInt("Command", "ImportItemTotal", 0, iniPath.c_str()));
  SetForegroundWindow(frame.GetSafeHwnd());
  {
    ImportProgressWindow progress(frame, total);
    FolderRecord start;
    NodeLocation node;
    TheFilingStore().GetCurrentRecords(&start, &node);
    for (int n = 1; n <= objects; ++n) {
      if (ReadImportObjects(frame, progress.sink(), start, importFolder, iniPath, n) != 0) break;
    }
  }
  SetForegroundWindow(frame.GetSafeHwnd());
  ClearFolderTree(importFolder);
}

// ---- command lines ----

void ImportFiles(CMainFrame& frame, const std::vector<std::string>& paths,
                 const std::string* stackTitle) {
  // Every path must be there and readable before anything is imported. A
  // path the program cannot hold at all (a name with a double quote or a
  // ":", a folder whose name has no CP932 form, a link) never will be: it is
  // told and left out, and the others are imported. It is never looked up
  // either: its "?" would be taken for any character there.
  std::vector<std::string> longPaths;
  std::vector<std::string> unnamed;
  for (const std::string& path : paths) {
    std::string posix;
    if (!platform::fs::ToPosixPath(path, posix) && GetLastError() == ERROR_INVALID_NAME) {
      unnamed.push_back(path);
      continue;
    }
    char buffer[MAX_PATH * 2] = {};
    std::snprintf(buffer, sizeof buffer, "%s", path.c_str());
    ExpandLongPathName(buffer, sizeof buffer);
    // Only a regular file is read: a folder, a pipe (whose opening would
    // wait for a writer) or a device is refused, and the message names it
    // and says why, as the import does.
    HANDLE file = platform::fs::OpenRegularFile(buffer);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      const char* reason = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                               ? kNoSuchFile
                               : ImportOpenRefusalReason(error);
      const std::string text =
          std::string(kImportError) + "\n" + reason + "\n" + platform::fs::PathForUser(buffer);
      Box(frame, text.c_str(), kCaption, MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    CloseHandle(file);
    longPaths.push_back(buffer);
  }
  if (!unnamed.empty()) {
    std::string text = kNameNotTaken;
    constexpr size_t kNamesShown = 10;
    for (size_t i = 0; i < unnamed.size() && i < kNamesShown; ++i)
      text += "\n" + platform::fs::PathForUser(unnamed[i]);
    if (unnamed.size() > kNamesShown) text += "\n...";
    Box(frame, text.c_str(), kCaption, MB_OK | MB_ICONEXCLAMATION);
    if (longPaths.empty()) return;
  }
  CFilingStore& store = TheFilingStore();
  std::vector<LONG> made;
  {
    ImportProgressWindow progress(frame, static_cast<int>(longPaths.size()));
    for (size_t i = 0; i < longPaths.size(); ++i) {
      const std::string& path = longPaths[i];
      std::string name;
      const std::string folderOfFile = FolderOf(path, &name);
      progress.dialog.m_fileIndex = static_cast<int>(i) + 1;
      if (progress.created) progress.dialog.SetFileName(name);
      ItemRecord item;
      // A file inside a desktop is registered where it lies, unless the
      // folder's listing takes no file of its name for a document: a hidden
      // name, one of the database engine's or the program's work files
      // beside the desktop's database (the file may be the engine's or the
      // program's own), one of the program's own files, or the text of
      // another file there. Such a file goes to the import, which files it
      // as a copy under a free name, the file left alone, or refuses it (the
      // program's own files, hidden names).
      if (SelectFolderByPathChecked(frame, folderOfFile, false) &&
          IsDocumentFileName(store.Db().GetMainDbPath(), folderOfFile, name) &&
          !IsCompanionTextName(folderOfFile, name)) {
        FolderRecord folder = store.CurrentFolder();
        // A file that already is a document of its folder is not filed
        // again: that document is shown.
        if (const LONG filed = FiledDocumentOf(store.Db(), folder.FolderNo, name)) {
          g_shownAgain = filed;
        } else {
          LONG count = 0;
          store.Db().CountFolderDocuments(folder.FolderNo, &count);
          RegisterOptions options;
          options.outItem = &item;
          std::string directory = folderOfFile;
          if (EndsWithBackslash(directory)) directory.pop_back();
          if (ImportFilesToFolder(folder, directory, name, count,
                                  frame.Settings().ShowFolderMax2000, options)) {
            break;
          }
        }
      } else {
        FolderRecord folder;
        std::string directory;
        if (!store.ResolveCurrentFolder(&folder, &directory)) break;
        ImportRequest request;
        request.progress = progress.sink();
        request.outItem = &item;
        request.path = path;
        request.folderPath = directory;
        if (ImportFileByKind(request, folder) == IMPORT_STOP) break;
      }
      if (item.ItemNo > 0) made.push_back(item.ItemNo);
      if (progress.created && progress.dialog.IsCancelled()) break;
    }
  }
  if (stackTitle && made.size() >= 2) {
    // The stack belongs to the folder its pages were imported into.
    ItemRecord first;
    first.ItemNo = made.front();
    ItemRecord stack = NewStackRow(*stackTitle, 0, static_cast<LONG>(made.size()));
    bool stacked = store.Db().GetItem(first);
    if (stacked) {
      stack.FolderNo = first.FolderNo;
      stacked = store.Db().StackItems(made.data(), static_cast<LONG>(made.size()), stack);
    }
    // The pages stay as loose documents; the user is told so.
    if (!stacked) Box(frame, kStackFailed, kCaption, MB_OK | MB_ICONEXCLAMATION);
  }
}

void ImportCommandLine(CMainFrame& frame) {
  const std::string entry = TakeFirst(TheRequestQueues().commandLine);
  std::vector<std::string> list;
  if (!entry.empty() && Exists(entry)) {
    list.push_back(entry);
  } else if (SplitCommandLine(entry, &list) != 0) {
    return;
  }
  if (list.empty()) return;
  // An argument naming an existing file or folder is a path, even when it
  // starts with "/" as a switch does ("/home/..." is rooted on the current
  // drive); it goes on as its full path.
  for (std::string& item : list) {
    if (!Exists(item)) continue;
    char full[MAX_PATH * 2] = {};
    const DWORD length = GetFullPathName(item.c_str(), sizeof full, full, nullptr);
    if (length > 0 && length < sizeof full) item = full;
  }
  const std::string first = list.front();
  const AppSettings& settings = frame.Settings();
  // A first argument that names nothing and is "/" followed by one name is
  // a switch: "/current", "/web" and "/memo" choose where the files go, any
  // other changes nothing. One of several components ("/home/.../gone.txt")
  // is a path, refused below with its reason as the rest are.
  if (!Exists(first) && IsCommandLineSwitch(first)) {
    list.erase(list.begin());
    if (first == "/web") {
      if (settings.FolderWebCheck) SelectFolderByPathChecked(frame, settings.FolderWebPath, false);
    } else if (first == "/memo") {
      SelectFolderByPathChecked(frame, StandardFolders().memo, false);
    }
  } else if (settings.FolderImportCheck) {
    if (!SelectFolderByPathChecked(frame, FolderOf(first), true)) {
      SelectFolderByPathChecked(frame, settings.FolderImportPath, false);
    }
  }
  std::string title;
  std::vector<std::string> handed;
  if (ReadScannerHandoff(first, &handed, &title)) {
    list = handed;
    ImportFiles(frame, list, &title);
    return;
  }
  if (list.empty()) return;
  ImportFiles(frame, list, nullptr);
}

// ---- links ----

void SetLinkWaitForTesting(DWORD milliseconds) { g_linkWaitMs = milliseconds; }
DWORD LinkWaitMs() { return g_linkWaitMs; }

void ImportUrl(CMainFrame& frame) {
  const std::string entry = TakeFirst(TheRequestQueues().url);
  std::vector<std::string> list;
  if (SplitCommandLine(entry, &list) != 0 || list.size() < 2) return;
  const std::string link = list[1];
  const AppSettings& settings = frame.Settings();
  if (settings.FolderWebCheck) SelectFolderByPathChecked(frame, settings.FolderWebPath, false);
  // Only web links are fetched: anything else would read local files.
  if (!IsFetchableLink(link)) {
    Box(frame, kPageSaveFailed, kCaption, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  CFilingStore& store = TheFilingStore();
  std::string tmp = store.GetTmpFolder();
  if (!EndsWithBackslash(tmp)) tmp += '\\';
  std::vector<std::string> files;
  std::string ext;
  if (IsImageLink(link, &ext)) {
    // Only a plain file name from the link, never a path.
    std::string name = SafeFileNameFromLink(link);
    if (name.empty()) name = "image" + ext;
    const std::string path = tmp + name;
    DeleteFileForced(path);
    webgrab::FetchOptions options;
    options.deadline = webgrab::NowMs() + g_linkWaitMs;
    std::string contentType;
    if (webgrab::FetchToFile(link, path, options, nullptr, &contentType) !=
        webgrab::FetchResult::Ok) {
      Box(frame, kPageSaveFailed, kCaption, MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    // The extension of what really arrived: a server may answer a picture's
    // link with a page.
    std::string header(64, '\0');
    HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD read = 0;
    if (file != INVALID_HANDLE_VALUE) {
      ReadFile(file, header.data(), static_cast<DWORD>(header.size()), &read, nullptr);
      CloseHandle(file);
    }
    header.resize(read);
    const std::string real = DetectFetchedExtension(header, contentType);
    std::string finalPath = path;
    if (!real.empty()) {
      const std::string renamed = ChangeFileExtension(path, real);
      if (renamed != path) {
        DeleteFileForced(renamed);
        if (MoveFile(path.c_str(), renamed.c_str())) finalPath = renamed;
      }
    }
    files.push_back(finalPath);
  } else {
    const std::string folder = tmp + "webpage";
    if (IsFolder(folder)) {
      ClearFolderTree(folder);
    } else {
      CreateDirectory(folder.c_str(), nullptr);
    }
    const std::string program = StandardFolders().program + "webgrab";
    std::string commandLine =
        platform::process::QuoteArgument(program) + " " + PageSaverParameters(folder, link);
    STARTUPINFO startup;
    PROCESS_INFORMATION info{};
    if (CreateProcess(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
      if (WaitForSingleObject(info.hProcess, g_linkWaitMs) != WAIT_OBJECT_0) {
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, 5000);
      }
      CloseHandle(info.hProcess);
      if (info.hThread) CloseHandle(info.hThread);
    }
    WIN32_FIND_DATA found;
    HANDLE find = FindFirstFile((folder + "\\*.mht").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
          files.push_back(folder + "\\" + found.cFileName);
        }
      } while (FindNextFile(find, &found));
      FindClose(find);
    }
    if (files.empty()) {
      Box(frame, kPageSaveFailed, kCaption, MB_OK | MB_ICONEXCLAMATION);
      return;
    }
  }
  ImportFiles(frame, files, nullptr);
}

// ---- the Import command ----

void RunImportCommand(CMainFrame& frame) {
  AppBusy = TRUE;
  CFilingStore& store = TheFilingStore();
  FolderRecord folder;
  NodeLocation node;
  store.GetCurrentRecords(&folder, &node);
  std::string directory;
  if (store.ResolveFolderPath(folder, &directory, true) != 0) {
    frame.ProcessImportQueue();
    return;
  }
  directory += '\\';
  if (CheckDiskSpace(directory)) {
    frame.ProcessImportQueue();
    return;
  }
  const int limit = frame.Settings().ShowFolderMax2000;
  LONG count = 0;
  store.Db().CountFolderDocuments(folder.FolderNo, &count);
  if (limit <= count) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "このフォルダは登録上限(%d件)を超えました。\n追加登録できません。", limit);
    Box(frame, text, kCaption, MB_OK);
    frame.ProcessImportQueue();
    return;
  }
  std::vector<std::string> files;
  if (frame.ChooseImportFiles(files, limit - static_cast<int>(count)) <= 0 || files.empty()) {
    frame.ProcessImportQueue();
    return;
  }
  SetForegroundWindow(frame.GetSafeHwnd());
  {
    ImportProgressWindow progress(frame, static_cast<int>(files.size()));
    std::string folderPath = directory;
    folderPath.pop_back();
    const auto showFile = [&progress](std::size_t i, const std::string& path) {
      std::string name;
      FolderOf(path, &name);
      progress.dialog.m_fileIndex = static_cast<int>(i) + 1;
      if (progress.created) {
        progress.dialog.SetFileName(name);
        progress.dialog.SetPos(0);
      }
    };
    // The window goes on answering while a worker is still reading.
    const auto pump = [&progress] {
      PumpWaitingMessages(progress.created ? &progress.dialog : nullptr);
    };
    try {
      ImportChosenFiles(files, folderPath, folder, progress.sink(), showFile, pump);
    } catch (...) {
      Box(frame, kImportError, kCaption, MB_OK);
    }
    EndImportOcr();
  }
  SetForegroundWindow(frame.GetSafeHwnd());
  if (IStoreNotifyTarget* target = store.GetNotifyTarget())
    target->ShowFolder(folder, &node, 0, false);
  frame.ProcessImportQueue();
}
