/*
 * Packs a desktop's folder into one backup file and unpacks such a file into a folder that becomes
 * a desktop. For a backup the open database is closed, the database files are compacted, the
 * archive is written and the database is opened again. For a restore the header and the
 * destination are checked before anything is unpacked; then the files are hidden and the folder is
 * registered. Both commands set AppBusy before their dialog and leave through Finish, because the
 * flag is cleared by the frame's import queue.
 */
#include "app/backup_commands.h"

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>

#include "app/app_globals.h"
#include "app/desktop_registration.h"
#include "app/main_frame.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "dialogs/dlg_progress.h"
#include "platform/fs/backup_archive.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wx_text.h"
#include "store/desktop_db.h"
#include "store/desktop_files.h"
#include "store/engine_names.h"
#include "store/filing_store.h"

using platform::ui::ToWx;

namespace {

constexpr char kRestoreCaption[] = "復元";

int TellRestore(const char* text, UINT type = MB_OK) {
  return MessageBox(nullptr, text, kRestoreCaption, type);
}

// Folders count as well as files. A path whose attributes cannot be read counts as missing.
bool Exists(const std::string& path) {
  return GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// FALSE asks for the path without creating the folder. A failed call and an empty path both come
// back as an empty string, which DefaultBackupFile uses to fall back to the home folder.
std::string SpecialFolder(int csidl) {
  char path[MAX_PATH] = {};
  if (!SHGetSpecialFolderPath(nullptr, path, csidl, FALSE) || !*path) return {};
  return path;
}
std::string DocumentsFolder() { return SpecialFolder(CSIDL_PERSONAL); }

// File dialogs give paths in the system's form. One that has no form for the program comes back
// empty, which RunBackupCommand treats like a cancelled dialog.
std::string PathFromDialog(const wxString& text) {
  std::string windows;
  if (platform::fs::ToWindowsPath(std::string(text.utf8_str()), windows)) return windows;
  return {};
}

// What the user typed or chose, as the program's path; the text itself when
// it has no such form (the steps after say what is wrong with it).
std::string PathTyped(const std::string& typed) {
  std::string windows;
  // Empty text skips the conversion, so an empty field stays empty.
  if (typed.empty() || !platform::fs::PathFromUser(typed, windows)) return typed;
  return windows;
}

// The work folder of backups and restores, where they note what they make
// while they run.
void UseBackupWorkFolder() {
  // The name is appended directly, so the data folder's path has to end in a backslash. Without a
  // data folder the setting is left alone.
  if (!StandardFolders().data.empty())
    platform::fs::SetBackupWorkFolder(StandardFolders().data + "backupwork");
}

// A progress window over `owner` that cancels the archive work.
class CArchiveProgress {
 public:
  // The range is 0 to 100 because the callback reports percentages, not bytes.
  explicit CArchiveProgress(wxWindow* owner) {
    m_dialog.Create(owner);
    m_dialog.SetRange(0, 100);
  }
  // The window closes with the object. Callers keep it in a block of its own so that it is gone
  // before any message about the result appears.
  ~CArchiveProgress() { m_dialog.DestroyWindow(); }
  // The callback captures this object, so the object must live until the archive call has
  // returned.
  platform::fs::BackupProgress Callback() {
    return [this](std::uint64_t done, std::uint64_t total, const std::string&) {
      // 512 of 2048 bytes gives 25. A total of 0 counts as finished, which also avoids dividing by
      // zero.
      const int percent = total ? static_cast<int>(done * 100 / total) : 100;
      // The window is updated only when the whole percentage changes, however often the archive
      // code reports.
      if (percent != m_percent) m_dialog.SetPos(m_percent = percent);
      // The answer means "go on": false, once the user has cancelled, asks the archive work to
      // stop.
      return !m_dialog.IsCancelled();
    };
  }

 private:
  CDlgProgress m_dialog;
  // -1 is no possible percentage, so the first report is shown even when it is 0.
  int m_percent = -1;
};

// The restore dialog: the destination folder and the backup file, each
// with its browse button; OK only with both filled in and a destination
// that is no network path.
class CDlgRestore : public wxDialog {
 public:
  // Builds the fields and buttons before it binds any handler, because UpdateOk reads both fields
  // and the OK button. The destination starts as the documents folder.
  explicit CDlgRestore(wxWindow* parent) : wxDialog(parent, 632, ToWx(kRestoreCaption)) {
    auto* grid = new wxFlexGridSizer(3, 6, 6);
    grid->AddGrowableCol(1);
    m_destination = new wxTextCtrl(this, 1101, ToWx(platform::fs::PathForUser(DocumentsFolder())),
                                   wxDefaultPosition, wxSize(320, -1));
    m_file = new wxTextCtrl(this, 1103);
    grid->Add(new wxStaticText(this, wxID_ANY, ToWx("復元先のフォルダ：")), 0,
              wxALIGN_CENTER_VERTICAL);
    grid->Add(m_destination, 1, wxEXPAND);
    grid->Add(new wxButton(this, 1102, ToWx("参照...")));
    grid->Add(new wxStaticText(this, wxID_ANY, ToWx("復元するバックアップ：")), 0,
              wxALIGN_CENTER_VERTICAL);
    grid->Add(m_file, 1, wxEXPAND);
    grid->Add(new wxButton(this, 1104, ToWx("参照...")));
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_ok = new wxButton(this, wxID_OK, "OK");
    // Enter in either field presses OK, as in every dialog of the program
    // (nothing while OK is disabled).
    m_ok->SetDefault();
    buttons->Add(m_ok, 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, wxID_CANCEL, ToWx("ｷｬﾝｾﾙ")));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 1, wxALL | wxEXPAND, 10);
    sizer->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 10);
    SetSizerAndFit(sizer);
    // Text events travel up from the child controls, so one handler on the dialog serves both
    // fields.
    Bind(wxEVT_TEXT, [this](wxCommandEvent&) { UpdateOk(); });
    Bind(wxEVT_BUTTON, &CDlgRestore::OnBrowseFolder, this, 1102);
    Bind(wxEVT_BUTTON, &CDlgRestore::OnBrowseFile, this, 1104);
    Bind(wxEVT_BUTTON, &CDlgRestore::OnOk, this, wxID_OK);
    // Sets the starting state by hand: the file field is still empty, so OK begins disabled.
    UpdateOk();
    CentreOnParent();
  }
  // The fields show and take paths as the system names them; the program
  // gets its own form of them.
  std::string File() const { return PathTyped(platform::ui::FromWx(m_file->GetValue())); }
  std::string Destination() const {
    return PathTyped(platform::ui::FromWx(m_destination->GetValue()));
  }

 private:
  void UpdateOk() {
    // The network test uses the converted path, since the two leading backslashes belong to the
    // program's form; the tests for empty fields use the raw text.
    const std::string destination = Destination();
    m_ok->Enable(!m_destination->GetValue().empty() && destination.compare(0, 2, "\\\\") != 0 &&
                 !m_file->GetValue().empty());
  }
  void OnBrowseFolder(wxCommandEvent&) {
    std::string current;
    platform::fs::ToPosixPath(Destination(), current);
    wxDirDialog dialog(this, ToWx("復元先のフォルダを選択してください。"),
                       wxString::FromUTF8(current), wxDD_DEFAULT_STYLE);
    if (dialog.ShowModal() == wxID_OK)
      m_destination->SetValue(ToWx(platform::fs::PathForUser(PathFromDialog(dialog.GetPath()))));
    // Brings the button up to date after a choice; after a cancelled dialog the fields are
    // unchanged and so is the result.
    UpdateOk();
  }
  void OnBrowseFile(wxCommandEvent&) {
    std::string start;
    platform::fs::ToPosixPath(DocumentsFolder(), start);
    wxFileDialog dialog(this, ToWx("復元するバックアップファイルの選択"), wxString::FromUTF8(start),
                        wxString(), ToWx("ﾊﾞｯｸｱｯﾌﾟﾌｧｲﾙ (*.qxb;*.qx7b)|*.qxb;*.qx7b"),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() == wxID_OK)
      m_file->SetValue(ToWx(platform::fs::PathForUser(PathFromDialog(dialog.GetPath()))));
    UpdateOk();
  }
  // Runs the checks that need more than the text of the fields. Returning without Skip keeps the
  // dialog open so that the user can correct the entry; Skip lets the standard OK handling close
  // it.
  void OnOk(wxCommandEvent& event) {
    const std::string destination = Destination();
    // Upper-cased so that "a:\work" is caught as "A:\" too.
    const std::string head = MakeUpperSjis(destination.substr(0, 3));
    if (head == "A:\\" || head == "B:\\") {
      TellRestore("このドライブはデスクトップ登録の追加が行えません");
      return;
    }
    if (!Exists(File())) {
      TellRestore("バックアップファイルは存在しません。");
      return;
    }
    event.Skip();
  }

  wxTextCtrl* m_destination = nullptr;
  wxTextCtrl* m_file = nullptr;
  wxButton* m_ok = nullptr;
};

// The common end of both commands, also after a cancel. ProcessImportQueue clears AppBusy and
// works what arrived meanwhile; a way out that missed it would leave the program marked busy.
void Finish(CMainFrame& frame, const platform::ui::CFocusKeeper& focus) {
  focus.Restore();
  frame.ProcessImportQueue();
}

}  // namespace

void PrepareBackupWork() {
  // The folder is set first because the leftovers are known from the notes kept in it.
  UseBackupWorkFolder();
  platform::fs::RemoveBackupLeftovers();
}

std::string DefaultBackupFile(const SYSTEMTIME& now) {
  std::string folder = DocumentsFolder();
  if (folder.empty()) folder = SpecialFolder(CSIDL_PROFILE);
  // Cut because the format below adds its own backslash. The test goes by characters: in Shift-JIS
  // the second byte of a character such as 表 is also 0x5C, and cutting that would break the name.
  if (!folder.empty() && common::EndsWithCharSjis(folder, '\\')) folder.pop_back();
  char name[400];
  // Month and day are padded to two digits, so month 3 and day 5 give "03月05日".
  std::snprintf(name, sizeof name, "%s\\%d年%02d月%02d日バックアップ.qx7b", folder.c_str(),
                now.wYear, now.wMonth, now.wDay);
  return name;
}

// Looks up the current desktop's folder, kind and number and hands them to BackupDesktop. Without
// a current folder it returns false and shows no message. The flag is fetched because the call
// delivers it; nothing here uses it.
bool BackupCurrentDesktop(wxWindow* owner, const std::string& file) {
  CFilingStore& store = TheFilingStore();
  const std::string folder = store.GetCurrentDesktopPath(false);
  if (folder.empty()) return false;
  LONG kind = 0, number = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&kind, &number, &flag);
  return BackupDesktop(owner, kind, number, folder, file);
}

// Works on any registered desktop. Until the files are unhidden it can simply return false; after
// that, failures only set ok, so that control reaches the reopening and the hiding at the end.
// Keep any new failure on that path.
bool BackupDesktop(wxWindow* owner, LONG kind, LONG number, std::string folder,
                   const std::string& file) {
  CFilingStore& store = TheFilingStore();
  if (folder.empty()) return false;
  if (common::EndsWithCharSjis(folder, '\\')) folder.pop_back();
  const DesktopRegistration* registration = store.GetDesktopRegistration(kind, number);
  if (!registration) return false;
  // Copied so that hiding the files at the end does not depend on the store's pointer still being
  // good after the long work between.
  const DesktopRegistration copy = *registration;

  CDesktopDb& db = store.Db();
  const bool wasOpen = db.IsOpen();
  // The paths and the mode are read before the database is closed, because reopening it needs
  // them.
  const std::string localPath = db.GetLocalDbPath();
  const std::string openPath = wasOpen ? db.GetMainDbPath() : std::string();
  // The open database may be another desktop's; it is closed all the same
  // and opened again afterwards.
  LONG currentKind = 0, currentNumber = 0;
  BYTE currentFlag = 0;
  store.GetCurrentDesktop(&currentKind, &currentNumber, &currentFlag);
  const bool isCurrent = currentKind == kind && currentNumber == number;
  // The open database's own path is taken when it belongs to this desktop; otherwise the
  // registered path is used.
  const std::string mainPath = wasOpen && isCurrent ? openPath : copy.Path;
  const bool useLocal = db.GetUseLocal();
  store.SetDesktopFilesHidden(false, kind, copy, number);
  // Closed before compacting and archiving, so that this program does not hold the files open
  // while they are rewritten and read.
  if (wasOpen) db.Close();

  // The backup holds the database files as compacted now; a file that
  // cannot be compacted may be damaged, and a backup of it would hide that.
  bool ok = true;
  for (const std::string& path : {mainPath, GetThumbnailDbPath(mainPath)}) {
    // A new object for each file, so the error text shown belongs to that file. A missing file,
    // such as a desktop without thumbnails, is passed over and is no failure.
    CDesktopDb compactor;
    if (Exists(path) && !CompactDesktopDb(compactor, path)) {
      const std::string text =
          "管理ファイルの最適化に失敗しました。\nバックアップを中止します。\n" +
          platform::fs::PathForUser(path) + "\n" + compactor.GetErrorText();
      AfxMessageBox(text.c_str(), MB_OK | MB_ICONWARNING);
      ok = false;
      break;
    }
  }
  if (ok) {
    UseBackupWorkFolder();
    platform::fs::BackupResult result;
    {
      CArchiveProgress progress(owner);
      result = platform::fs::WriteBackup(folder, file, {kBackupProduct, kBackupVersion, ""},
                                         progress.Callback());
    }
    ok = result == platform::fs::BackupResult::Ok;
    // A cancel returns false without a message, since the user asked for it.
    if (!ok && result != platform::fs::BackupResult::Cancelled) {
      const std::string text =
          "バックアップファイルの作成に失敗しました。\n" + platform::fs::PathForUser(file);
      AfxMessageBox(text.c_str(), MB_OK | MB_ICONWARNING);
    }
  }
  // Uses the saved paths, so the database that was open comes back even when another desktop was
  // backed up. If none was open, none is opened.
  if (wasOpen) db.OpenDesktopDb(localPath, openPath, useLocal);
  store.SetDesktopFilesHidden(true, kind, copy, number);
  return ok;
}

LONG RestoreBackupInto(wxWindow* owner, const std::string& file, std::string destination,
                       LONG* kind) {
  *kind = 0;
  // The header is read first, so a foreign or newer file is refused before the destination is
  // looked at.
  platform::fs::BackupHeader header;
  if (platform::fs::ReadBackupHeader(file, header) != platform::fs::BackupResult::Ok) {
    TellRestore("復元の準備ができません。\n処理を中止します。");
    return 0;
  }
  if (header.product != kBackupProduct) {
    TellRestore("Quillfileのバックアップファイルではありません。\n処理を中止します。");
    return 0;
  }
  // Equal and older versions pass: 700 is accepted and 701 refused.
  if (header.version > kBackupVersion) {
    TellRestore("このバージョンより上のバックアップファイルは復元できません。\n処理を中止します。");
    return 0;
  }
  CFilingStore& store = TheFilingStore();
  for (LONG k : {KIND_LOCAL_DESKTOP, KIND_NETWORK_DESKTOP, KIND_REMOVABLE_DESKTOP}) {
    // Desktop numbers start at 1, so the count itself is the last number.
    for (LONG n = 1; n <= store.GetDesktopCount(k); ++n) {
      const DesktopRegistration* r = store.GetDesktopRegistration(k, n);
      if (r && MakeUpperSjis(r->Volume) == MakeUpperSjis(destination)) {
        AfxMessageBox("復元先に指定されたフォルダは既にデスクトップに登録されています。", MB_OK);
        return 0;
      }
    }
  }
  if (destination.empty()) return 0;
  if (common::EndsWithCharSjis(destination, '\\')) destination.pop_back();
  // Either management file marks a folder that has been a desktop before. It is refused here,
  // before anything is written into it.
  if (Exists(destination + "\\qX5.mdb") || Exists(destination + "\\qx7.mdb")) {
    TellRestore(
        "以前にデスクトップに登録されていたフォルダへ復元しようとしています。\n"
        "このフォルダは復元先に指定できません。処理を中止します。");
    return 0;
  }
  // The restored database files are opened where they are put: nothing of
  // the folder's may lie there under the engine's names beside them.
  const std::string restoredMain = destination + "\\" + kMainDbName;
  const std::string taken = FindTakenEngineName({restoredMain, GetThumbnailDbPath(restoredMain)});
  if (!taken.empty()) {
    TellRestore(TakenEngineNameText(taken).c_str());
    return 0;
  }
  UseBackupWorkFolder();
  platform::fs::BackupResult result;
  {
    CArchiveProgress progress(owner);
    result = platform::fs::RestoreBackup(file, destination, progress.Callback());
  }
  // A cancel ends silently, while the other failures each give a message. A result added to the
  // archive code later falls into the general message of the default case.
  switch (result) {
    case platform::fs::BackupResult::Ok:
      break;
    case platform::fs::BackupResult::Cancelled:
      return 0;
    case platform::fs::BackupResult::DestinationTaken:
      TellRestore("復元先に同じ名前のファイルがあります。\n処理を中止します。");
      return 0;
    case platform::fs::BackupResult::UnsafeEntry:
    case platform::fs::BackupResult::NotABackup:
      TellRestore("バックアップファイルが壊れています。\n処理を中止します。");
      return 0;
    default:
      TellRestore("復元に失敗しました。\n処理を中止します。");
      return 0;
  }
  // The desktop's own files are hidden, as a registration leaves them.
  const std::string main = destination + "\\qx7.mdb";
  const std::string settings = GetSettingsFolderPath(main);
  // Matches only a folder with no other attribute set, so one that is hidden already is left as it
  // is.
  if (GetFileAttributes(settings.c_str()) == FILE_ATTRIBUTE_DIRECTORY)
    SetFileAttributes(settings.c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
  for (const std::string& path : {main, GetThumbnailDbPath(main)}) {
    const DWORD attributes = GetFileAttributes(path.c_str());
    // The flag is added to the attributes read, so the file keeps the others.
    if (attributes != INVALID_FILE_ATTRIBUTES)
      SetFileAttributes(path.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
  }
  // The registration makes its own checks and shows its own messages, so it can still return 0
  // after a complete restore; the unpacked files then stay in the folder.
  return AddDesktopForFolder(destination, kind);
}

std::string AskBackupFile(wxWindow* owner) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::string proposed = DefaultBackupFile(now);
  std::string posix;
  platform::fs::ToPosixPath(proposed, posix);
  // The dialog wants folder and name apart. If the conversion gives an empty path there is no
  // slash, npos + 1 wraps to 0, and both parts are empty.
  const size_t slash = posix.find_last_of('/');
  wxFileDialog dialog(owner, ToWx("バックアップ"), wxString::FromUTF8(posix.substr(0, slash)),
                      wxString::FromUTF8(posix.substr(slash + 1)),
                      ToWx("ﾊﾞｯｸｱｯﾌﾟﾌｧｲﾙ (*.qx7b)|*.qx7b"), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return {};
  return PathFromDialog(dialog.GetPath());
}

void RunBackupCommand(CMainFrame& frame) {
  AppBusy = TRUE;
  // Created before the dialog opens, so that it can note the focus the user will return to.
  platform::ui::CFocusKeeper focus;
  const std::string file = AskBackupFile(&frame);
  if (!file.empty()) BackupCurrentDesktop(&frame, file);
  Finish(frame, focus);
}

// The fields are read after the dialog has ended but while its object still exists. On a cancel
// both outputs stay untouched.
bool AskRestore(wxWindow* owner, std::string& file, std::string& destination) {
  CDlgRestore dialog(owner);
  if (dialog.ShowModal() != wxID_OK) return false;
  file = dialog.File();
  destination = dialog.Destination();
  return true;
}

void RunRestoreCommand(CMainFrame& frame) {
  AppBusy = TRUE;
  platform::ui::CFocusKeeper focus;
  std::string file, destination;
  if (!AskRestore(&frame, file, destination)) return Finish(frame, focus);
  LONG kind = 0;
  const LONG number = RestoreBackupInto(&frame, file, destination, &kind);
  // 0 means that the restore was refused, failed or was cancelled and has already said what it had
  // to, so the display stays as it is.
  if (number != 0) ShowRegisteredDesktop(&frame, kind, number);
  Finish(frame, focus);
}
