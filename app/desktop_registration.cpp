/*
 * Turns a folder or a removable medium into a registered desktop and shows it. A command browses
 * for a folder, one of the Add functions judges the path and drive type, and a Register function
 * creates or copies the databases and appends the registration to the store. ShowRegisteredDesktop
 * then updates the tree, saves the registrations and refreshes the pane through hooks set from
 * outside. Desktop numbers start at 1 throughout, so 0 means that nothing was registered.
 */
#include "app/desktop_registration.h"

#include <wx/dirdlg.h>

#include <cstdio>
#include <memory>

#include "app/app_globals.h"
#include "app/main_frame.h"
#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "dialogs/chooser_start.h"
#include "dialogs/dlg_login.h"
#include "dialogs/refresh_dialog.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/fs/wnet.h"
#include "platform/ipc/sync.h"
#include "platform/process/process.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/input_off.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/command_ids.h"
#include "store/desktop_files.h"
#include "store/filing_store.h"

namespace {

const char* const kCaption = "デスクトップの登録";

// A static inside the function is built on first use, so the hooks can be set at any time during
// start-up. Each may be empty and is tested before it is called.
DesktopRegistrationHooks& Hooks() {
  static DesktopRegistrationHooks hooks;
  return hooks;
}

// The registration operations' messages carry their own caption.
int Tell(const char* text, UINT type = MB_OK) { return MessageBox(nullptr, text, kCaption, type); }

// Searches by characters, because the second byte of a Shift-JIS character such as 表 is 0x5C, the
// same as a backslash.
size_t LastBackslash(const std::string& text) { return common::FindLastSjis(text, '\\'); }

// "D:\work\qx7.mdb" gives "D:\work"; a text without a backslash gives an empty string.
std::string FolderOf(const std::string& path) {
  const size_t last = LastBackslash(path);
  return last == std::string::npos ? std::string() : path.substr(0, last);
}

std::string ManagementFile(const std::string& folder) { return folder + "\\qx7.mdb"; }

// Refuses a folder already registered as a local or a network desktop.
bool IsAlreadyRegistered(const std::string& folder) {
  CFilingStore& store = TheFilingStore();
  // Both sides are upper-cased, so a folder that differs only in case counts as the same.
  const std::string wanted = MakeUpperSjis(folder);
  const struct {
    LONG kind;
    const char* text;
  } lists[] = {{KIND_LOCAL_DESKTOP, "既にデスクトップとして登録されています。"},
               {KIND_NETWORK_DESKTOP, "既にネットワークデスクトップとして登録されています。"}};
  for (const auto& list : lists) {
    for (int n = 1; n <= store.GetDesktopCount(list.kind); ++n) {
      const DesktopRegistration* reg = store.GetDesktopRegistration(list.kind, n);
      if (reg && MakeUpperSjis(FolderOf(reg->Path)) == wanted) {
        // The user is told here, so callers just give up without a message of their own.
        Tell(list.text);
        return true;
      }
    }
  }
  return false;
}

void SetHidden(const std::string& path) {
  const DWORD attributes = GetFileAttributes(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    SetFileAttributes(path.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
}

// Appends the registration and finds or adds the desktop's root row; the
// registration's colour becomes the row's.
LONG AppendWithRootRow(LONG kind, std::unique_ptr<DesktopRegistration> registration) {
  CFilingStore& store = TheFilingStore();
  // Copied before the registration is moved into the store, after which the pointer is empty.
  const std::string label = registration->Volume;
  const int index = store.AddDesktopRegistration(kind, std::move(registration));
  if (index < 0) return 0;
  // The store returns an index from 0: index 0 becomes desktop 1, which leaves 0 free to mean
  // failure.
  const LONG number = index + 1;
  FolderRecord root;
  root.Desktop = 1;
  root.Label = label;
  root.NodeKind = kind;
  root.RegistrationNo = number;
  CDesktopSession session;
  // If the session or the root row fails, the registration still stands and its number is
  // returned; it just gets no colour from the row.
  if (session.Open(kind, number) == 0 &&
      store.FindFolderByPath(session.GetDb(), root, false) == 0) {
    store.GetDesktopRegistration(kind, number)->Color = root.ExtFlag;
  }
  return number;
}

// Creates a probe file "test<n>" in the folder and deletes it again.
bool WriteProbe(const std::string& folder) {
  // Names already in use are stepped over, so CREATE_ALWAYS does not overwrite an existing file.
  // With "test0" present, the probe is "test1". The first free name decides the result.
  for (int n = 0;; ++n) {
    char name[32];
    std::snprintf(name, sizeof(name), "\\test%d", n);
    const std::string path = folder + name;
    if (GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    DeleteFile(path.c_str());
    return true;
  }
}

bool IsSystemFolder(const std::string& folder) {
  const int relation = GetSystemFolderRelation(folder);
  return relation == 1 || relation == 3 || relation == 4 || relation == 6 || relation == -1;
}

// A verified copy (never overwriting); false after the message.
bool CopyVerified(const std::string& source, const std::string& target) {
  // TRUE makes the copy fail when the target exists. The state of the new file is checked as well,
  // so a copy that was reported as done but is unusable is refused.
  if (!CopyFile(source.c_str(), target.c_str(), TRUE) || GetFileState(target) != 0) {
    Tell("ＤＢが正しくコピーされませんでした。");
    return false;
  }
  const DWORD attributes = GetFileAttributes(target.c_str());
  // CopyFile carries the attributes over, so a file from a read-only medium arrives read-only and
  // could not be written as a database.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    if (!SetFileAttributes(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
      Tell("ＤＢの属性が正しく設定できませんでした。");
      return false;
    }
  }
  return true;
}

}  // namespace

void SetDesktopRegistrationHooks(DesktopRegistrationHooks hooks) { Hooks() = std::move(hooks); }

void CancelConnectionsToServerOf(const std::string& folder) { ::CancelServerConnections(folder); }

// Tries the share as an anonymous user first and gives up only when it cannot be reached. The
// caller's test `usable` is handed on to the login, so that the place itself decides, not just an
// accepted password.
bool ConnectShareWithLogin(const std::string& remote, const std::string& loginTarget,
                           const std::function<bool()>& usable) {
  if (ConnectShareAsUser(remote) == ShareReach::kUnreachable) return false;
  // A refused anonymous logon is the share asking for a login, as the
  // filing store treats it when it opens a network desktop: it leads to the
  // login dialog rather than ending with a message.
  return LogInToShare(remote, loginTarget, &AskLogin, usable);
}

std::string BrowseForDesktopFolder(wxWindow* owner) {
  wxDirDialog dialog(owner, platform::ui::ToWx("新しいデスクトップフォルダを選択してください。"),
                     ChooserStartFolder(), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return std::string();
  std::string path;
  // A folder with no path in the program's form ends like a cancel, with an empty result, but
  // after a message.
  if (!platform::fs::ToWindowsPath(std::string(dialog.GetPath().utf8_str()), path)) {
    Tell("有効なデスクトップではありません。");
    return std::string();
  }
  return path;
}

namespace {

// Refuses a folder registered already, then makes the desktop's management
// file (hidden) and its local database; false when any step fails.
bool CreateFolderDesktop(const std::string& folder, std::string& main, std::string& localName) {
  // Checked before any file is made, so a refused folder is left without new files. The outputs
  // count only when the function returns true.
  if (IsAlreadyRegistered(folder)) return false;
  localName = TheFilingStore().MakeLocalDbFileName();
  if (localName.empty()) return false;
  main = ManagementFile(folder);
  if (CreateDesktopDatabases(main, localName) != 0) return false;
  // Hidden only once the databases exist, since a missing file has no attributes to change.
  SetHidden(main);
  return true;
}

}  // namespace

// Volume holds the folder itself, and AppendWithRootRow uses it as the label of the desktop's root
// row.
LONG RegisterLocalDesktop(const std::string& folder) {
  std::string main;
  std::string localName;
  if (!CreateFolderDesktop(folder, main, localName)) return 0;
  auto registration = std::make_unique<DesktopRegistration>();
  registration->Path = main;
  registration->LocalDBName = localName;
  registration->Volume = folder;
  return AppendWithRootRow(KIND_LOCAL_DESKTOP, std::move(registration));
}

// The databases are made through the path the user chose, while the registration takes the share's
// network path if the folder has one.
LONG RegisterNetworkDesktop(const std::string& folder) {
  std::string main;
  std::string localName;
  if (!CreateFolderDesktop(folder, main, localName)) return 0;
  auto registration = std::make_unique<DesktopRegistration>();
  registration->LocalDBName = localName;
  std::string unc;
  // 0 means that the conversion worked. Otherwise the desktop is registered under the chosen path.
  if (ConvertToUncPath(folder, unc) == 0) {
    registration->Path = ManagementFile(unc);
    registration->Volume = DescribeFolderPath(registration->Path);
  } else {
    registration->Path = main;
    registration->Volume = folder;
  }
  const LONG number = AppendWithRootRow(KIND_NETWORK_DESKTOP, std::move(registration));
  if (number)
    Tell(
        "ネットワークデスクトップを登録しました。\nこのデスクトップは他のユーザーと共有できます。");
  return number;
}

// Works on the whole medium, whatever folder was chosen on it. The medium is known by its serial
// number, and its database is kept as a copy on this computer. That copy is taken from the
// medium's qx7.mdb or converted from its qX5.mdb; if neither is there, the databases are made new.
LONG RegisterRemovableDesktop(const std::string& folder) {
  // "E:\docs" gives "E:\". The caller has cut a final backslash, so the root itself arrives as
  // "E:" and gets it back here.
  const std::string root = folder.substr(0, 3).size() == 3 ? folder.substr(0, 3) : folder + "\\";
  char label[256] = {};
  DWORD serial = 0;
  if (!GetVolumeLabelAndSerial(root, label, sizeof(label), serial)) {
    Tell("メディアがドライブに入っていません。");
    return 0;
  }
  // The serial names the database file and identifies the medium, so a medium without one cannot
  // be told from others.
  if (serial == 0) {
    Tell("このメディアは登録できません。");
    return 0;
  }
  CFilingStore& store = TheFilingStore();
  for (int n = 1; n <= store.GetDesktopCount(KIND_REMOVABLE_DESKTOP); ++n) {
    const DesktopRegistration* reg = store.GetDesktopRegistration(KIND_REMOVABLE_DESKTOP, n);
    // The serial is kept in a signed field. Casting it back makes values with the top bit set,
    // such as 0x80000001, compare equal again.
    if (reg && static_cast<DWORD>(reg->MediaID) == serial) {
      Tell("既にデスクトップとして登録されています。");
      return 0;
    }
  }
  // The store names the file; it lies in the data folder's work folder for
  // removable desktops, where the registrations are loaded from.
  const std::string serialName = store.MakeRemovableDbFileName(serial);
  if (serialName.empty()) return 0;
  const std::string serialFile = StandardFolders().data + kRemovableDbFolder + "\\" + serialName;
  const std::string twin = ChangeFileExtension(serialFile, "thumb.mdb");
  const std::string work = FolderOf(serialFile) + "\\";

  // A copy already kept for this serial is used as it is, and nothing is fetched from the medium.
  if (GetFileState(serialFile) != 0) {
    bool convert = true;
    if (GetFileState(root + "qx7.mdb") == 0) {
      if (!CopyVerified(root + "qx7.mdb", serialFile)) return 0;
      if (GetFileState(twin) == 0) {
        // The twin is there already.
      } else if (GetFileState(root + "qx7thumb.mdb") == 0) {
        if (!CopyVerified(root + "qx7thumb.mdb", twin)) return 0;
        convert = false;
      } else {
        // The medium's own database is kept; only its missing thumbnail
        // twin is made afresh below, rather than replacing the medium's
        // documents with an empty desktop.
        convert = false;
      }
    }
    if (convert && GetFileState(root + "qX5.mdb") == 0) {
      Tell(
          "このメディアは、Quillfile６で作成されたものです。\nデスクトップ登録の追加を行なうとデー"
          "タベースの変換処理を行ないます。");
      if (!CopyVerified(root + "qX5.mdb", work + "qX5.mdb")) return 0;
      const std::string templates = StandardFolders().program + "db\\";
      // The converter works on the names it knows; the local database's
      // template is the one the store copies for every new desktop.
      const std::pair<const char*, const char*> copies[] = {{kMainTemplateName, "qx7.mdb"},
                                                            {kThumbTemplateName, "qx7thumb.mdb"},
                                                            {kLocalTemplateName, "local.mdb"}};
      for (const auto& [source, name] : copies) {
        if (!CopyFile((templates + source).c_str(), (work + name).c_str(), TRUE)) {
          Tell("ＤＢが正しくコピーされませんでした。");
          return 0;
        }
      }
      // The converter is started as a program with the work folder as its
      // one argument, and waited for.
      const std::string program = StandardFolders().program + "quillconvcmd.exe";
      std::string commandLine = "\"" + program + "\" " + work;
      STARTUPINFO startup{};
      PROCESS_INFORMATION process{};
      // Starts as a failure, so a converter that could not be started is handled like one that
      // reported an error.
      DWORD exitCode = 1;
      // CreateProcess takes a writable command line, which is why it is a string variable passed
      // by data().
      if (CreateProcess(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        // Waits without a time limit: the databases are complete only when the converter has
        // ended, and the steps below rename them.
        WaitForSingleObject(process.hProcess, INFINITE);
        if (!GetExitCodeProcess(process.hProcess, &exitCode)) exitCode = 1;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
      }
      // The converter's inputs are removed whether it succeeded or not.
      DeleteFileForced(work + "qX5.mdb");
      DeleteFileForced(work + "local.mdb");
      if (exitCode != 0) {
        // The unconverted copies go too: left behind, they would make every
        // later attempt fail at its copies.
        DeleteFileForced(work + "qx7.mdb");
        DeleteFileForced(work + "qx7thumb.mdb");
        Tell("ＤＢの変換処理に失敗しました。処理を中止します。");
        return 0;
      }
      // The converter writes fixed names; the renaming puts the result under the serial's name,
      // which frees the work names for the next medium.
      if (GetFileState(work + "qx7.mdb") == 0 && RenameFile(work + "qx7.mdb", serialFile) != 0) {
        Tell("ＤＢの名前変更処理に失敗しました。処理を中止します。");
        return 0;
      }
      if (GetFileState(work + "qx7thumb.mdb") == 0 &&
          RenameFile(work + "qx7thumb.mdb", twin) != 0) {
        Tell("サムネイル用ＤＢの名前変更処理に失敗しました。処理を中止します。");
        // Left in place, the main file would be found by the next attempt, which would then skip
        // the conversion and go on without the converted thumbnails.
        DeleteFileForced(serialFile);
        return 0;
      }
    }
  }

  const std::string localName = store.MakeLocalDbFileName();
  if (localName.empty()) return 0;
  if (CreateDesktopDatabases(serialFile, localName) != 0) return 0;
  ULONGLONG freeBytes = 0;
  // Only a CD drive can count as read-only, and only when its free space is 0 or cannot be read. A
  // disc that still has room stays writable.
  const bool readOnly = GetDriveType(root.c_str()) == DRIVE_CDROM &&
                        (GetDiskFreeBytes(root, freeBytes) != 0 || freeBytes == 0);
  auto registration = std::make_unique<DesktopRegistration>();
  registration->Path = serialFile;
  registration->LocalDBName = localName;
  registration->MediaID = static_cast<LONG>(serial);
  registration->Volume = label;
  registration->ReadOnly = readOnly ? 1 : 0;
  const int index = store.AddDesktopRegistration(KIND_REMOVABLE_DESKTOP, std::move(registration));
  if (index < 0) return 0;
  const LONG number = index + 1;
  FolderRecord row;
  row.NodeKind = KIND_REMOVABLE_DESKTOP;
  row.RegistrationNo = number;
  CDesktopSession session;
  // As with the other kinds, a failure here leaves the registration in place and still returns its
  // number.
  if (session.Open(KIND_REMOVABLE_DESKTOP, number) == 0 &&
      store.FindFolderByPath(session.GetDb(), row, true) == 0) {
    // The row takes the medium's present serial, label and read-only state, so that it agrees with
    // the registration just added.
    row.MediaID = static_cast<LONG>(serial);
    row.Label = label;
    row.Path.clear();
    row.Desktop = 1;
    row.ReadOnly = readOnly ? 1 : 0;
    session.GetDb()->UpdateFolder(row);
    store.GetDesktopRegistration(KIND_REMOVABLE_DESKTOP, number)->Color = row.ExtFlag;
  }
  return number;
}

// Chooses the registration by drive type. `kind` is set just before the Register call and can be
// non-zero although that call fails, so callers must go by the returned number.
LONG AddDesktopForFolder(std::string folder, LONG* kind) {
  *kind = 0;
  if (folder.size() >= 3 && (MakeUpperSjis(folder.substr(0, 3)) == "A:\\" ||
                             MakeUpperSjis(folder.substr(0, 3)) == "B:\\")) {
    AfxMessageBox("このドライブはデスクトップ登録の追加が行えません", MB_OK);
    return 0;
  }
  // Cut so that the file paths built later have one separator: "E:\" becomes "E:", and the drive
  // test below adds the backslash again.
  if (!folder.empty() && GetLastCharSjis(folder) == "\\") folder.pop_back();
  if (folder.compare(0, 2, "\\\\") == 0) {
    AfxMessageBox("このネットワーク先の登録はネットワークデスクトップ登録を使用してください。",
                  MB_OK);
    return 0;
  }
  const UINT type = GetDriveType((folder.substr(0, 3) + "\\").c_str());
  // Removable media and CDs are not probed, because a read-only one may still be registered.
  if ((type == DRIVE_FIXED || type == DRIVE_REMOTE) && !WriteProbe(folder)) {
    AfxMessageBox("書き込み禁止のフォルダです。", MB_OK);
    return 0;
  }
  switch (type) {
    case DRIVE_REMOVABLE:
    case DRIVE_CDROM:
      *kind = KIND_REMOVABLE_DESKTOP;
      return RegisterRemovableDesktop(folder);
    case DRIVE_FIXED:
      // Tested for fixed drives only, and before any database is created in the folder.
      if (IsSystemFolder(folder)) {
        AfxMessageBox("このフォルダはデスクトップに追加できません。", MB_OK);
        return 0;
      }
      *kind = KIND_LOCAL_DESKTOP;
      return RegisterLocalDesktop(folder);
    case DRIVE_REMOTE:
      AfxMessageBox("このネットワーク先の登録はネットワークデスクトップ登録を使用してください。",
                    MB_OK);
      return 0;
    // Also reached when the drive does not exist or its type cannot be told.
    default:
      AfxMessageBox("パスが不正です。", MB_OK);
      return 0;
  }
}

// Accepts network paths, mapped drives and folders on fixed drives, and refuses removable media.
// As in AddDesktopForFolder, `kind` can be set although the result is 0.
LONG AddNetworkDesktopForFolder(std::string folder, LONG* kind) {
  *kind = 0;
  if (folder.size() >= 3 && (MakeUpperSjis(folder.substr(0, 3)) == "A:\\" ||
                             MakeUpperSjis(folder.substr(0, 3)) == "B:\\")) {
    AfxMessageBox("このドライブはデスクトップ登録の追加が行えません", MB_OK);
    return 0;
  }
  if (!folder.empty() && GetLastCharSjis(folder) == "\\") folder.pop_back();
  // Free space that cannot be read at all is unknown, not zero: the
  // command goes on, and a place that cannot be written is refused by the
  // write probe or the share login below.
  ULONGLONG freeBytes = 0;
  // The first 0 means that the call worked and the second that no space is left, so both are
  // needed for a refusal.
  if (GetDiskFreeBytes(folder, freeBytes) == 0 && freeBytes == 0) {
    AfxMessageBox("ネットワーク先のリムーバブルメディアはデスクトップとして登録できません。",
                  MB_OK);
    return 0;
  }
  if (folder.compare(0, 2, "\\\\") == 0) {
    // The login is asked for only when the folder is not writable already. The same write test
    // decides afterwards whether the login was enough. A network path does not go through the
    // drive tests below.
    if (!IsFolderWritable(folder) &&
        !ConnectShareWithLogin(folder, folder, [&] { return IsFolderWritable(folder); })) {
      return 0;
    }
    *kind = KIND_NETWORK_DESKTOP;
    return RegisterNetworkDesktop(folder);
  }
  const UINT type = GetDriveType((folder.substr(0, 3) + "\\").c_str());
  if ((type == DRIVE_FIXED || type == DRIVE_REMOTE) && !WriteProbe(folder)) {
    AfxMessageBox("書き込み禁止のフォルダです。", MB_OK);
    return 0;
  }
  switch (type) {
    case DRIVE_REMOVABLE:
    case DRIVE_CDROM:
      AfxMessageBox("リムーバブルメディアはネットワークデスクトップ登録として登録できません。",
                    MB_OK);
      return 0;
    case DRIVE_FIXED:
      if (IsSystemFolder(folder)) {
        AfxMessageBox("このフォルダはデスクトップに追加できません。", MB_OK);
        return 0;
      }
      // An ordinary folder on a fixed drive is registered just like one on a mapped drive.
      [[fallthrough]];
    case DRIVE_REMOTE:
      *kind = KIND_NETWORK_DESKTOP;
      return RegisterNetworkDesktop(folder);
    default:
      AfxMessageBox("パスが不正です。", MB_OK);
      return 0;
  }
}

void ShowRegisteredDesktop(wxWindow* frameWindow, LONG kind, LONG number) {
  // Null when the window is not the main frame. The steps that need the browser are then left out,
  // while the hooks and the notify target still work.
  auto* frame = dynamic_cast<CMainFrame*>(frameWindow);
  DesktopRegistrationHooks& hooks = Hooks();
  IBrowserWindow* browser = frame ? frame->GetBrowserWnd() : nullptr;
  if (number != 0) {
    // Reading the new desktop's folders into the tree and showing its root
    // takes seconds for a large folder: it runs under the refresh dialog,
    // which keeps the window painting between the steps.
    platform::ui::CInputOff input(frameWindow);
    CDlgRefresh progress;
    ShowTreeReadingProgress(progress, frameWindow);
    // The answer is dropped here and below: the steps are not stopped halfway, since the desktop
    // is registered already.
    progress.IsCancelled();
    // True means that the tree has no node for the desktop, and a missing hook counts the same.
    // The whole tree is then rebuilt instead.
    const bool noRoot = hooks.addDesktopNode ? hooks.addDesktopNode(kind, number) : true;
    if (noRoot && browser) {
      browser->RebuildFolderTree(0, false);
      browser->RebuildFolderTree(browser->GetTreeMode(), false);
    }
    progress.IsCancelled();
    // Saved before the new node is selected, so the registration is kept before its folder is read
    // for display.
    if (hooks.saveRegistrations) hooks.saveRegistrations();
    progress.IsCancelled();
    if (hooks.selectDesktopNode) hooks.selectDesktopNode(kind, number);
    input.Release();
    progress.DestroyWindow();
  } else if (hooks.saveRegistrations) {
    // The registrations are saved even when nothing was added.
    hooks.saveRegistrations();
  }
  if (number != 0) {
    if (browser) {
      wxCommandEvent refresh(wxEVT_MENU, resources::cmd::ID_REFRESH_ADDED_DESKTOP);
      // ProcessEvent runs the command at once instead of queueing it, so the refresh is done
      // before the pane is filled below.
      browser->Window()->GetEventHandler()->ProcessEvent(refresh);
    }
  }
  CFilingStore& store = TheFilingStore();
  FolderRecord current;
  NodeLocation location;
  // The pane is shown the store's current folder again, also when no desktop was added.
  store.GetCurrentRecords(&current, &location);
  if (IStoreNotifyTarget* pane = store.GetNotifyTarget())
    pane->ShowFolder(current, &location, 1, false);
}

// Runs either form of the add command from browsing to display. AppBusy is set before the folder
// dialog, so every way out has to pass through finishQuietly.
void RunAddDesktopCommand(wxWindow* frameWindow, bool network) {
  AppBusy = TRUE;
  platform::ui::CFocusKeeper focus;
  auto* frame = dynamic_cast<CMainFrame*>(frameWindow);
  // With the main frame, ProcessImportQueue clears AppBusy. Under another window nothing else here
  // would, so the flag is cleared directly.
  auto finishQuietly = [&] {
    focus.Restore();
    if (frame)
      frame->ProcessImportQueue();
    else
      AppBusy = FALSE;
  };
  const std::string folder = BrowseForDesktopFolder(frameWindow);
  if (folder.empty()) return finishQuietly();
  LONG kind = 0;
  const LONG number =
      network ? AddNetworkDesktopForFolder(folder, &kind) : AddDesktopForFolder(folder, &kind);

  // Called for 0 as well: that still saves the registrations and fills the pane again.
  ShowRegisteredDesktop(frameWindow, kind, number);
  finishQuietly();
}
