// Desktops on disk: from a folder record to its folder for each place of
// desktop (a removable medium found by its volume serial), the paths of the
// current desktop, the settings folder, the names of per-user and removable
// database files, database files made from the templates, the hidden state
// around a backup and the pruning of rows whose folders are gone.
#include <cstdio>

#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "common/system_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resource.h"
#include "store/desktop_files.h"
#include "store/desktop_session.h"
#include "store/engine_names.h"
#include "store/filing_store.h"
#include "store/folder_names.h"
#include "store/node_kinds.h"

using common::FolderOfPath;
using store::detail::MatchesKind;

namespace {

// "001A-2B3C": the serial as the media-change dialog and the removable file
// names show it.
std::string FormatSerial(DWORD serial) {
  // Each half is cut to 16 bits, so the text is nine characters whatever the serial: 0x001A2B3C >>
  // 16 is 001A and its low word is 2B3C.
  char text[16];
  std::snprintf(text, sizeof(text), "%04X-%04X", static_cast<unsigned>(serial >> 16),
                static_cast<unsigned>(serial & 0xFFFF));
  return text;
}

// A drive that cannot be read gives false before `found` is compared, so its initial 0 cannot pass
// for a medium whose serial is 0.
bool VolumeHasSerial(const std::string& root, DWORD serial) {
  char label[MAX_PATH + 1] = {};
  DWORD found = 0;
  return GetVolumeLabelAndSerial(root, label, sizeof(label), found) && found == serial;
}

// Makes the last level only, so the parent must exist. A failure is not reported here; in
// CreateDesktopDatabases it shows when the copy into the folder fails.
void EnsureFolder(const std::string& folder) {
  if (GetFolderState(folder) != 0) CreateDirectory(folder.c_str(), nullptr);
}

}  // namespace

// ---- resolving folder paths ----

int CFilingStore::FindRemovableMedium(const DesktopRegistration& registration, bool ask,
                                      std::string& root) {
  // Gives 0 with `root` set, 1 when the drive list does not fit its buffer, and -1 when the medium
  // is not found and the user is not asked or cancels. ResolveFolderPath hands these codes on, so
  // its own start at 2.
  const DWORD serial = static_cast<DWORD>(registration.MediaID);
  for (;;) {
    // The root that matched last is tried first, but its serial is read again each time, as
    // another medium may be in the drive by now.
    if (!m_removableRoot.empty() && VolumeHasSerial(m_removableRoot, serial)) {
      root = m_removableRoot;
      return 0;
    }
    // The list is a run of terminated strings closed by an empty one. The zeroed buffer is an
    // empty list if the call fails, and a returned length above 256 means that the list did not
    // fit.
    char drives[257] = {};
    const DWORD length = GetLogicalDriveStrings(256, drives);
    if (length > 256) return 1;
    // Steps over one root and its terminator: from "D:\" the pointer moves 3 + 1 characters to the
    // next root, or to the empty string that ends the loop.
    for (const char* p = drives; *p; p += std::char_traits<char>::length(p) + 1) {
      const std::string drive = p;
      // Clearing bit 0x20 makes an ASCII letter upper case ('a' 0x61 becomes 'A' 0x41). A: and B:
      // are passed over before their volumes are read.
      const char letter = static_cast<char>(drive[0] & ~0x20);
      if (letter == 'A' || letter == 'B') continue;
      const UINT type = GetDriveType(drive.c_str());
      if (type != DRIVE_REMOVABLE && type != DRIVE_CDROM) continue;
      if (VolumeHasSerial(drive, serial)) {
        m_removableRoot = drive;
        root = drive;
        return 0;
      }
    }
    if (!ask || !m_hooks.requestMedium) return -1;
    // Any answer but cancel searches all the drives again, as often as needed: a wrong medium
    // simply brings the request back.
    if (m_hooks.requestMedium(FormatSerial(serial), registration.Volume) == IDCANCEL) return -1;
  }
}

// Tells from the kind and the registration alone where it can. Search nodes, root levels, nodes
// outside the folder group and read-only desktops are refused before a path is resolved.
bool CFilingStore::CurrentFolderTakesImports(bool checkFolder) {
  FolderRecord folder;
  NodeLocation node;
  GetCurrentRecords(&folder, &node);
  const LONG kind = folder.NodeKind;
  if (kind == 0 || (kind & NODE_SEARCH) || (kind & NODE_LEVEL_ROOT) || !(kind & NODE_GROUP_FOLDERS))
    return false;
  LONG currentKind = 0, number = 0;
  BYTE flag = 0;
  GetCurrentDesktop(&currentKind, &number, &flag);
  const DesktopRegistration* registration = GetDesktopRegistration(currentKind, number);
  if (!registration || registration->ReadOnly) return false;
  // A removable folder is resolved even when the caller wants no check, because its root is known
  // only once a drive holds the medium with the right serial.
  if (!checkFolder && !(kind & NODE_PLACE_REMOVABLE)) return true;
  std::string path;
  return ResolveFolderPath(folder, &path, false) == 0;
}

// `folder` is filled with the current record even when the result is false; `directory` is written
// only on success.
bool CFilingStore::ResolveCurrentFolder(FolderRecord* folder, std::string* directory) {
  NodeLocation node;
  GetCurrentRecords(folder, &node);
  return ResolveFolderPath(*folder, directory, false) == 0;
}

// Returns 0 and writes `path` (which may be null) only on success. Otherwise 4 is no kind or a
// search node, 5 a root level, 6 a node outside the folder group, 3 no registration, 7 no extended
// folder and 2 no known place; 1 and -1 come from FindRemovableMedium. For local and network
// desktops the path is put together without a look at whether the folder exists.
int CFilingStore::ResolveFolderPath(const FolderRecord& folder, std::string* path, bool ask) {
  const LONG kind = folder.NodeKind;
  if (kind == 0 || MatchesKind(kind, NODE_SEARCH)) return 4;
  if (MatchesKind(kind, NODE_LEVEL_ROOT)) return 5;
  if (!MatchesKind(kind, NODE_GROUP_FOLDERS)) return 6;
  std::string result;
  if (MatchesKind(kind, KIND_LOCAL_DESKTOP | KIND_LOCAL_FOLDER) ||
      MatchesKind(kind, KIND_NETWORK_DESKTOP | KIND_NETWORK_FOLDER)) {
    const DesktopRegistration* registration = GetDesktopRegistration(kind, folder.RegistrationNo);
    if (!registration) return 3;
    result = FolderOfPath(registration->Path);
    // An empty record path stands for the desktop itself. With the main file "C:\d\qx7.mdb", the
    // record path "a\b" gives "C:\d\a\b".
    if (!folder.Path.empty()) result += "\\" + folder.Path;
  } else if (MatchesKind(kind, KIND_REMOVABLE_DESKTOP | KIND_REMOVABLE_FOLDER)) {
    const DesktopRegistration* registration = GetDesktopRegistration(kind, folder.RegistrationNo);
    if (!registration) return 3;
    std::string root;
    const int found = FindRemovableMedium(*registration, ask, root);
    if (found != 0) return found;
    // With the root "E:\" the desktop becomes "E:" and the folder "a" becomes "E:\a". The bare
    // "E:" lets callers add their own "\" without doubling it.
    result = folder.Path.empty() ? root.substr(0, 2) : root.substr(0, 3) + folder.Path;
  } else if (MatchesKind(kind, KIND_EXTENDED_DESKTOP | KIND_EXTENDED_FOLDER)) {
    const std::string extended = GetExtendedDesktopFolder(folder.RegistrationNo);
    if (extended.empty()) return 7;
    result = folder.Path.empty() ? extended : extended + "\\" + folder.Path;
  } else {
    return 2;
  }
  if (path) *path = result;
  return 0;
}

std::string CFilingStore::GetCurrentFolderPath(bool ask) {
  std::string path;
  return ResolveFolderPath(m_currentFolder, &path, ask) == 0 ? path : std::string();
}

// Resolves a made-up record that has the current kind and number but no path, which stands for the
// desktop's own folder. Unlike GetCurrentFolderPath, the result ends in "\"; it is empty on
// failure.
std::string CFilingStore::GetCurrentDesktopPath(bool ask) {
  FolderRecord desktop;
  desktop.NodeKind = m_currentKind;
  desktop.RegistrationNo = m_currentNumber;
  std::string path;
  if (ResolveFolderPath(desktop, &path, ask) != 0) return {};
  return path + "\\";
}

bool CFilingStore::GetFolderPathByNo(LONG folderNo, std::string& path, bool ask) {
  FolderRecord folder;
  folder.FolderNo = folderNo;
  // A row that is gone has no folder; it must not stand for the desktop's.
  if (!m_db.GetFolder(folder) || folder.FolderNo == 0) return false;
  // The record's kind and registration number are set here from the current desktop, whose
  // database `m_db` is; only the level depends on the row. This holds for folder numbers of the
  // current desktop alone.
  const LONG place = m_currentKind & NODE_PLACE_MASK;
  folder.NodeKind = place + NODE_GROUP_FOLDERS + (folder.Desktop != 0 ? NODE_LEVEL_DESKTOP : NODE_LEVEL_FOLDER);
  folder.RegistrationNo = m_currentNumber;
  std::string resolved;
  if (ResolveFolderPath(folder, &resolved, ask) != 0) return false;
  path = resolved + "\\";
  return true;
}

// `path` receives the item's folder, ending in "\", not the file itself. `item` and `path` may
// already be filled when the result is false, since the file is looked for last.
bool CFilingStore::GetItemFilePath(LONG itemNo, ItemRecord* item, std::string& path, bool ask) {
  ItemRecord row;
  row.ItemNo = itemNo;
  if (!m_db.GetItem(row) || row.ItemNo == 0) return false;
  if (item) *item = row;
  if (!GetFolderPathByNo(row.FolderNo, path, ask)) return false;
  // Items of type 1 pass without a file; for the others "<Title>.<Ext>" must exist in the folder.
  if (row.ItemType != 1 && GetFileState(path + row.Title + "." + row.Ext) != 0) return false;
  return true;
}

std::string CFilingStore::GetDesktopSettingsFolder() {
  const DesktopRegistration* registration = GetDesktopRegistration(m_currentKind, m_currentNumber);
  if (!registration) return {};
  const std::string folder = GetSettingsFolderPath(registration->Path);
  if (folder.empty()) return {};
  if (GetFolderState(folder) != 0) {
    if (!CreateDirectory(folder.c_str(), nullptr)) return {};
    // Only a folder made just now is hidden; one that was there keeps its attributes.
    SetFileAttributes(folder.c_str(), FILE_ATTRIBUTE_HIDDEN);
  }
  return folder;
}

// ---- the hidden state around a backup ----

void CFilingStore::SetDesktopFilesHidden(bool hide, LONG kind, DesktopRegistration registration,
                                         LONG number) {
  // The two groups of files change in opposite directions: `hide` hides the main and thumbnail
  // files but shows the entries in the numbered folders below the settings folder, and a call with
  // false reverses both.
  for (const std::string& file : {registration.Path, GetThumbnailDbPath(registration.Path)}) {
    const DWORD attributes = GetFileAttributes(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;
    if (hide) {
      SetFileAttributes(file.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
    } else if (attributes & FILE_ATTRIBUTE_HIDDEN) {
      SetFileAttributes(file.c_str(), attributes & ~FILE_ATTRIBUTE_HIDDEN);
    }
  }
  CDesktopSession session;
  if (session.Open(kind, number) != 0) return;
  CDesktopDb& db = *session.GetDb();
  const std::string settings = GetSettingsFolderPath(registration.Path);
  // The paths are gathered first, so the cursor is closed before the slower work on the disk.
  // Folder number 12 gives the settings folder followed by "\12".
  std::vector<std::string> folders;
  if (db.OpenFolderCursor()) {
    FolderRecord row;
    LONG end = 0;
    while (db.FetchFolder(row, &end) && !end) {
      folders.push_back(settings + "\\" + std::to_string(row.FolderNo));
    }
    db.CloseFolderCursor();
  }
  for (const std::string& folder : folders) {
    if (GetFolderState(folder) != 0) continue;
    WIN32_FIND_DATA found;
    HANDLE find = FindFirstFile((folder + "\\*.*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string entry = folder + "\\" + name;
      // The attributes come with the search result, and only the hidden bit is changed, so
      // read-only and the rest survive. Subfolders are treated like files but not entered.
      const DWORD attributes = found.dwFileAttributes;
      if (hide && (attributes & FILE_ATTRIBUTE_HIDDEN)) {
        SetFileAttributes(entry.c_str(), attributes & ~FILE_ATTRIBUTE_HIDDEN);
      } else if (!hide) {
        SetFileAttributes(entry.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
      }
    } while (FindNextFile(find, &found));
    FindClose(find);
  }
}

// ---- pruning rows of vanished folders ----

void CFilingStore::PruneMissingFolders(LONG kind, LONG number) {
  CDesktopSession session;
  if (session.Open(kind, number) != 0) return;
  // Looked up after the session is open, because opening may change the registration lists and an
  // earlier pointer might not survive that.
  const DesktopRegistration* registration = GetDesktopRegistration(kind, number);
  if (!registration) return;
  const bool local = (kind & NODE_PLACE_LOCAL) != 0;
  const bool network = (kind & NODE_PLACE_NETWORK) != 0;
  const bool removable = (kind & NODE_PLACE_REMOVABLE) != 0;
  std::string base;
  if (local || network) {
    base = FolderOfPath(registration->Path) + "\\";
  } else if (removable) {
    std::string root;
    // The user is not asked for the medium: while it is out, nothing can be said about its folders
    // and no row is dropped.
    if (FindRemovableMedium(*registration, false, root) != 0) return;
    base = root.substr(0, 2) + "\\";
  } else {
    return;
  }
  CDesktopDb& db = *session.GetDb();
  // Rows are only noted while the cursor runs and deleted after it is closed, so the deletions
  // cannot disturb the fetching.
  std::vector<LONG> doomed;
  if (!db.OpenFolderCursor()) return;
  FolderRecord row;
  LONG end = 0;
  while (db.FetchFolder(row, &end) && !end) {
    // A row with a reserved name goes whether or not its folder exists.
    if (IsReservedFolderName(row.Path)) {
      doomed.push_back(row.FolderNo);
      continue;
    }
    const std::string full = base + row.Path;
    // A network path is passed whole, as a share has no drive letter; otherwise the first three
    // characters are the root, "D:\" of "D:\docs\a".
    const UINT type = GetDriveType(network ? full.c_str() : full.substr(0, 3).c_str());
    switch (type) {
      case DRIVE_UNKNOWN:
      case DRIVE_NO_ROOT_DIR: {
        // A missing drive costs only a local desktop its rows, and only with the user's consent;
        // an unreachable share keeps them.
        if (!local) break;
        // Only the two "to all" answers are kept, in a member that outlasts this call, so later
        // rows and later calls follow them without a question. A plain yes or no counts for this
        // row alone.
        int answer = m_missingDriveAnswer;
        if (answer == 0) {
          char text[1024];
          std::snprintf(text, sizeof(text),
                        "登録されているフォルダ\n'%s'\nのドライブが見つかりません。\n"
                        "登録を削除しますか？",
                        full.c_str());
          // With nobody to ask, the answer is no and the row stays.
          answer = m_hooks.askYesAllNo
                       ? m_hooks.askYesAllNo(platform::ui::LoadResourceString(128), text)
                       : IDNO;
          if (answer == ID_YES_TO_ALL || answer == ID_NO_TO_ALL) m_missingDriveAnswer = answer;
        }
        if (answer == IDYES || answer == ID_YES_TO_ALL) doomed.push_back(row.FolderNo);
        break;
      }
      case DRIVE_REMOVABLE:
      case DRIVE_CDROM:
      case DRIVE_FIXED:
        // Three characters are a bare root such as "E:\", the row of a desktop that fills the
        // whole medium, which is never dropped.
        if (full.size() != 3 && CheckPathExists(full) != 0) doomed.push_back(row.FolderNo);
        break;
      case DRIVE_REMOTE:
        // An empty path is the desktop's own folder, whose row stays even when it cannot be
        // reached.
        if (!row.Path.empty() && CheckPathExists(full) != 0) doomed.push_back(row.FolderNo);
        break;
      default:  // a RAM disk keeps its rows
        break;
    }
  }
  db.CloseFolderCursor();
  for (LONG folderNo : doomed) db.DeleteFolder(folderNo);
}

// ---- database file names ----

std::string CFilingStore::MakeLocalDbFileName() {
  // Finds the lowest free number: with Local001.mdb and Local003.mdb present it gives
  // "Local002.mdb", and with all 999 taken an empty name. The name is not reserved, so a second
  // call before the file is made returns the same one.
  const std::string folder = StandardFolders().data + kLocalDbFolder;
  EnsureFolder(folder);
  for (int n = 1; n <= 999; ++n) {
    const std::string name = MakeLocalDbName(n);
    if (CheckPathExists(folder + "\\" + name) != 0) return name;
  }
  return {};
}

std::string CFilingStore::MakeRemovableDbFileName(DWORD serial) {
  // The name depends on the serial alone, so the same medium finds its file again; only the folder
  // is made here, not the file.
  EnsureFolder(StandardFolders().data + kRemovableDbFolder);
  return MakeRemovableDbName(serial);
}

// ---- database files from the templates ----

namespace {

// Copies a template to `path` unless a file is there; false when the copy
// fails.
bool CopyTemplate(const char* templateName, const std::string& path) {
  if (GetFileState(path) == 0) return true;
  const std::string source = GetTemplatePath(StandardFolders().program, templateName);
  // TRUE makes the copy fail rather than overwrite a file that has appeared since the test above.
  return CopyFile(source.c_str(), path.c_str(), TRUE) != FALSE;
}

// CopyFile carries the template's attributes over, so a read-only template would otherwise leave a
// database that cannot be written.
void MakeWritableAndHidden(const std::string& path) {
  const DWORD attributes = GetFileAttributes(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributes(path.c_str(), (attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_HIDDEN);
}

int Refuse(const char* text) {
  AfxMessageBox(text, MB_OK);
  return 1;
}

}  // namespace

// Makes only what is missing, in the order main, thumbnail, local. A failure leaves the files made
// so far in place; the next call skips them and goes on from there. The number in the message
// tells which step failed.
int CreateDesktopDatabases(const std::string& mainPath, const std::string& localName) {
  // A file a crash left missing beside its backup is put back, never made
  // anew from the template (which would stand for an empty desktop).
  RestoreDesktopFile(mainPath, nullptr);
  RestoreDesktopFile(GetThumbnailDbPath(mainPath), nullptr);
  // A file that lies under the name of the engine's files beside a database
  // made here now is never the engine's: the desktop is refused before any
  // file is made.
  const std::string localPath = GetLocalDbPath(StandardFolders().data, localName);
  for (const std::string& path : {mainPath, GetThumbnailDbPath(mainPath), localPath}) {
    // Beside a database that exists, files with the engine's names may well be its own, so only
    // the missing ones are checked.
    if (GetFileState(path) == 0) continue;
    const std::string taken = FindTakenEngineName({path});
    if (!taken.empty()) return Refuse(TakenEngineNameText(taken).c_str());
  }
  if (GetFileState(mainPath) != 0) {
    if (!CopyTemplate(kMainTemplateName, mainPath)) {
      return Refuse("管理ファイルの作成に失敗しました。(1)");
    }
    MakeWritableAndHidden(mainPath);
  }
  const std::string thumbPath = GetThumbnailDbPath(mainPath);
  if (GetFileState(thumbPath) != 0) {
    if (!CopyTemplate(kThumbTemplateName, thumbPath)) {
      return Refuse("管理ファイルの作成に失敗しました。(2)");
    }
    MakeWritableAndHidden(thumbPath);
  }
  EnsureFolder(StandardFolders().data + kLocalDbFolder);
  if (GetFileState(localPath) != 0) {
    if (!CopyTemplate(kLocalTemplateName, localPath)) {
      return Refuse("管理ファイルの作成に失敗しました。(3)");
    }
    // The local file is made writable but, unlike the other two, not hidden. Here a read-only
    // attribute that cannot be cleared is a failure.
    const DWORD attributes = GetFileAttributes(localPath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !SetFileAttributes(localPath.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
      return Refuse("管理ファイルの作成に失敗しました。(4)");
    }
  }
  return 0;
}
