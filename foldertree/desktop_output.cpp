/*
 * Sends one desktop of the folder tree either to a backup file or to a removable-desktop disc.
 * Both commands set AppBusy, let CollectDesktopForOutput gather the contents and show the dialog,
 * and finish through EndOutputCommand. The disc path then fills a staging folder in the work
 * folder with directories, files and the two databases, in that order, before WriteDisc turns it
 * into an image and burns it. Cancelling or declining yields OUTPUT_STOPPED; errors after the
 * collection mostly yield OUTPUT_FAILED.
 */
#include "foldertree/desktop_output.h"

#include <wx/app.h>

#include <cstdio>

#include "app/app_globals.h"
#include "app/backup_commands.h"
#include "app/frame_access.h"
#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "dialogs/dlg_work_progress.h"
#include "foldertree/folder_info.h"
#include "foldertree/folder_tree.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/message_box.h"
#include "store/desktop_db.h"
#include "store/desktop_files.h"
#include "store/filing_store.h"

using platform::disc::DiscResult;

namespace {

const char* const kDiscCaption = "リムーバブルデスクトップCD/DVD作成";
// A disc's ISO 9660 volume name.
const char* const kDiscVolume = "QUILLFILE";

std::string WithBackslash(const std::string& path) {
  // The test has to know Shift-JIS, because 0x5C is also the trail byte of some characters, such
  // as 表 (95 5C), and a plain look at the last byte would take it for a separator.
  return common::EndsWithCharSjis(path, '\\') ? path : path + "\\";
}

std::string Format(const char* pattern, const std::string& value) {
  std::string text = pattern;
  // Only the first "%s" is replaced and the value is never read as a pattern, so a path containing
  // "%" comes through unchanged.
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// The desktop's database is closed while its files are copied or backed up
// (the engine holds them open) and opened again with the same state after.
class CClosedDesktopDb {
 public:
  CClosedDesktopDb() : m_db(TheFilingStore().Db()) {
    m_wasOpen = m_db.IsOpen();
    // A database that was closed already stays closed: nothing is saved here and the destructor
    // opens nothing.
    if (!m_wasOpen) return;
    // The paths and the local flag are read before Close, since the destructor needs them to open
    // the same database again.
    m_localPath = m_db.GetLocalDbPath();
    m_mainPath = m_db.GetMainDbPath();
    m_useLocal = m_db.GetUseLocal();
    m_db.Close();
  }
  ~CClosedDesktopDb() {
    if (m_wasOpen) m_db.OpenDesktopDb(m_localPath, m_mainPath, m_useLocal);
  }
  CClosedDesktopDb(const CClosedDesktopDb&) = delete;
  CClosedDesktopDb& operator=(const CClosedDesktopDb&) = delete;

 private:
  CDesktopDb& m_db;
  bool m_wasOpen = false;
  std::string m_localPath, m_mainPath;
  bool m_useLocal = false;
};

bool CopyWithin(const std::string& source, const std::string& target) {
  if (source.size() > MAX_PATH || target.size() > MAX_PATH) return false;
  // FALSE lets CopyFile overwrite an existing target.
  return CopyFile(source.c_str(), target.c_str(), FALSE) != FALSE;
}

// The staging folder may be emptied only when it is the program's own:
// absolute, not empty and below the work folder.
bool IsOwnStagingFolder(const std::string& folder) {
  const std::string work = TheFilingStore().GetTmpFolder();
  // The length test comes first so that the characters at 1 and 2 exist. With the work folder
  // "D:\tmp" only "D:\tmp\DiscStage" passes; an empty or relative work folder fails. The folder
  // name must match the one in DiscStagingFolder, or every disc command ends here.
  return folder.size() > 3 && folder[1] == ':' && folder[2] == '\\' && !work.empty() &&
         folder == WithBackslash(work) + "DiscStage";
}

// Runs `work` under a progress window whose bar follows its bytes; false
// from the window's Cancel.
DiscResult WithByteProgress(
    wxWindow* owner, const char* message,
    const std::function<DiscResult(const platform::disc::DiscProgress&)>& work) {
  CDlgWorkProgress window;
  window.Create(owner);
  window.SetWindowText(kDiscCaption);
  window.SetMessage(message);
  window.SetRange32(0, 100);
  window.SetPos(0);
  // The callback uses the window by reference, so `work` must finish with it before returning.
  // Byte counts are reduced to percent for the bar's int position: 50 of 200 gives 25. A total of
  // 0 shows 0 instead of dividing by it.
  const DiscResult result = work([&](uint64_t done, uint64_t total) {
    window.SetPos(total ? static_cast<int>(done * 100 / total) : 0);
    return !window.IsCancelled();
  });
  // Closed before the result is returned, so that the caller's message boxes don't appear beside a
  // finished progress window.
  window.DestroyWindow();
  return result;
}

// The staged desktop as an image, then on the disc in `drive`.
DiscResult WriteDisc(wxWindow* owner, const std::string& staging, const std::string& drive) {
  const std::string image = DiscImageFile();
  DiscResult result =
      WithByteProgress(owner, "ディスクイメージを作成しています。", [&](auto& progress) {
        return platform::disc::MakeImage(staging, image, kDiscVolume, progress);
      });
  // Cancelling while the image is made ends without a message; cancelling the burn is reported
  // below.
  if (result == DiscResult::Cancelled) return result;
  if (result != DiscResult::Ok) {
    MessageBox(nullptr, "ディスクイメージを作成できませんでした。", kDiscCaption,
               MB_OK | MB_ICONWARNING);
    return result;
  }
  result = WithByteProgress(owner, "ディスクに書き込んでいます。", [&](auto& progress) {
    return TheDiscWriter().burn(image, drive, progress);
  });
  // The image is deleted whatever the burn returned, as it can be made again from the staging
  // folder.
  DeleteFile(image.c_str());
  const char* text = nullptr;
  UINT icon = MB_ICONWARNING;
  switch (result) {
    case DiscResult::Ok:
      text = "ディスクへの書き込みが完了しました。";
      icon = MB_ICONINFORMATION;
      break;
    case DiscResult::Cancelled:
      text = "ディスクへの書き込みを中止しました。";
      break;
    case DiscResult::NoBlankMedium:
      text = "書き込みのできる空のディスクをドライブに入れてください。";
      break;
    case DiscResult::TooLarge:
      text = "データがディスクの容量を超えています。";
      break;
    case DiscResult::NoDrive:
      text = "ＣＤ書き込み用ファイルが作成できません。";
      break;
    default:
      text = "ディスクへの書き込みに失敗しました。";
      break;
  }
  MessageBox(nullptr, text, kDiscCaption, MB_OK | icon);
  return result;
}

}  // namespace

DiscWriter& TheDiscWriter() {
  // One writer serves every caller, and both the drive search and the burning go through it.
  static DiscWriter writer{platform::disc::FindWriterDrives, platform::disc::BurnImage};
  return writer;
}

std::string DiscStagingFolder() {
  return WithBackslash(TheFilingStore().GetTmpFolder()) + "DiscStage";
}

std::string DiscImageFile() {
  // The image lies beside the staging folder, not in it, so it can't become part of its own
  // contents.
  return WithBackslash(TheFilingStore().GetTmpFolder()) + "DiscImage.iso";
}

// ---- the common start of both commands ----

int CFolderTree::CollectDesktopForOutput(const wxTreeItemId& node, int mode,
                                         CFolderInfoCollector& collector) {
  // Gives OUTPUT_DONE only when the node is a desktop of an accepted kind, its folder exists, the
  // collection ran through and the dialog ended with OK; everything else is OUTPUT_STOPPED. `mode`
  // is 2 for a backup and 1 for a disc, and selects the window title and the dialog.
  FolderNodeInfo info;
  if (!node.IsOk() || GetNodeInfo(node, &info) != 0) return OUTPUT_STOPPED;
  if (info.ownKind != 274 && info.ownKind != 322) return OUTPUT_STOPPED;
  std::string folder;
  if (TheFilingStore().ResolveFolderPath(NodeFolderRecord(info), &folder, true) != 0)
    return OUTPUT_STOPPED;
  if (GetFolderState(folder) != 0) {
    MessageBox(nullptr, "デスクトップが見つかりません。", nullptr, MB_OK);
    return OUTPUT_STOPPED;
  }
  int finished = 0;
  {
    CDlgWorkProgress window;
    window.Create(this);
    window.SetWindowText(mode == 2 ? "バックアップ" : kDiscCaption);
    window.SetMessage("デスクトップの情報を収集しています。");
    window.SetPos(0);
    finished =
        collector.Collect(folder, info.desktopKind, info.registration, info.number, info.ownKind,
                          folder, [&](int done, int total, const std::string& name) {
                            // The number of items is known only once the collection starts, so the
                            // range is set at the first report.
                            if (done == 0) window.SetRange32(0, total);
                            window.SetMessage(name);
                            window.SetPos(done);
                            return !window.IsCancelled();
                          });
    // The progress window is gone before RunDialog opens the dialog.
    window.DestroyWindow();
  }
  if (!finished) return OUTPUT_STOPPED;
  if (collector.RunDialog(mode) != wxID_OK) return OUTPUT_STOPPED;
  return OUTPUT_DONE;
}

namespace {

// Ends a command that set the busy flag.
void EndOutputCommand(wxWindow* tree, const platform::ui::CFocusKeeper& focus,
                      CFolderInfoCollector& collector) {
  collector.Clear();
  focus.Restore();
  // AppBusy is cleared only when ProcessFrameImportQueue returns false; after true it stays set.
  if (!ProcessFrameImportQueue(tree)) AppBusy = 0;
}

}  // namespace

// ---- backup ----

int CFolderTree::BackupDesktopNode(const wxTreeItemId& node,
                                   const std::function<std::string()>& chooseFile) {
  // Every way out has to pass EndOutputCommand, or the program stays busy. That is why the
  // outcomes below are kept in `result` and there is no early return.
  AppBusy = 1;
  platform::ui::CFocusKeeper focus;
  CFolderInfoCollector collector;
  int result = CollectDesktopForOutput(node, 2, collector);
  if (result == OUTPUT_DONE) {
    // An empty `chooseFile` means that the user is asked; an empty file name from either source
    // counts as a cancel.
    const std::string file = chooseFile ? chooseFile() : AskBackupFile(this);
    if (file.empty())
      result = OUTPUT_STOPPED;
    else if (!BackupDesktop(this, collector.m_desktopKind, collector.m_number, collector.m_base,
                            file))
      result = OUTPUT_FAILED;
  }
  EndOutputCommand(this, focus, collector);
  return result;
}

// ---- removable-desktop disc ----

int CFolderTree::MakeRemovableDisc(const wxTreeItemId& node) {
  // The work sits in StageRemovableDisc so that its many early returns all come back here, where
  // the busy flag and the focus are dealt with.
  AppBusy = 1;
  platform::ui::CFocusKeeper focus;
  CFolderInfoCollector collector;
  const int result = StageRemovableDisc(node, collector);
  EndOutputCommand(this, focus, collector);
  return result;
}

// Runs the disc command from the collection to the burn. The steps build on each other: the
// staging folder is checked before it is emptied, directories exist before files are copied into
// them, and the databases are in place before the image is made.
int CFolderTree::StageRemovableDisc(const wxTreeItemId& node, CFolderInfoCollector& collector) {
  if (CollectDesktopForOutput(node, 1, collector) != OUTPUT_DONE) return OUTPUT_STOPPED;

  // A disc needs a drive that writes one; without it nothing is staged.
  const std::vector<std::string> drives = TheDiscWriter().findDrives();
  if (drives.empty()) {
    MessageBox(nullptr, "ＣＤ書き込み用ファイルが作成できません。", nullptr, MB_OK);
    return OUTPUT_STOPPED;
  }
  const std::string staging = DiscStagingFolder();
  if (!IsOwnStagingFolder(staging)) return OUTPUT_FAILED;
  if (GetFolderState(staging) != 0) CreateDirectory(staging.c_str(), nullptr);
  // Leftovers of an earlier run would otherwise end up on this disc.
  if (!ClearFolderTree(staging)) return OUTPUT_FAILED;

  for (const std::string& path : collector.m_folders) {
    // The closing backslash matters: MakeSureDirectoryPathExists takes whatever follows the last
    // backslash for a file name and would not create that last folder.
    const std::string directory = WithBackslash(staging + "\\" + path);
    if (directory.size() <= MAX_PATH && MakeSureDirectoryPathExists(directory.c_str())) continue;
    const std::string question =
        Format("%s\nフォルダをCD/DVDライティング作業域に作成できませんでした。\n処理を続けますか？",
               platform::fs::PathForUser(directory));
    if (MessageBox(nullptr, question.c_str(), kDiscCaption, MB_ICONQUESTION | MB_YESNO) != IDYES)
      return OUTPUT_STOPPED;
  }

  const std::string base = WithBackslash(collector.m_base);
  {
    CDlgWorkProgress window;
    window.Create(this);
    window.SetWindowText(kDiscCaption);
    window.SetMessage("データをCD/DVDライティング作業域にコピーしています。");
    window.SetRange32(0, static_cast<int>(collector.m_files.size()));
    window.SetPos(0);
    int position = 0;
    for (const std::string& entry : collector.m_files) {
      window.SetMessage(platform::fs::RelativePathForUser(entry));
      const std::string source = base + entry;
      // On a failed copy the user may go on; the file is then left out of the disc and the bar
      // still advances.
      if (!CopyWithin(source, staging + "\\" + entry)) {
        const std::string question = Format(
            "%s\nファイルをCD/DVDライティング作業域にコピーできませんでした。\n処理を続けますか？",
            platform::fs::PathForUser(source));
        if (MessageBox(nullptr, question.c_str(), kDiscCaption, MB_ICONQUESTION | MB_YESNO) !=
            IDYES) {
          window.DestroyWindow();
          return OUTPUT_STOPPED;
        }
      }
      // Cancel is looked at between files, so a copy that has begun is completed first.
      if (window.IsCancelled()) {
        window.DestroyWindow();
        return OUTPUT_STOPPED;
      }
      window.SetPos(++position);
    }
    window.DestroyWindow();
  }
  collector.Clear();

  // The database files under the names a removable desktop's are looked
  // for, whatever they are called on disk.
  bool copied = false;
  {
    // Lives only for this block: the database is open again before any message box or the long
    // burn.
    CClosedDesktopDb closed;
    const std::string& main = collector.m_registration.Path;
    copied = CopyWithin(main, staging + "\\qx7.mdb");
    // `copied` stands last so that the thumbnail database is copied even if the first copy failed;
    // both must succeed.
    copied = CopyWithin(GetThumbnailDbPath(main), staging + "\\qx7thumb.mdb") && copied;
  }
  if (!copied) {
    MessageBox(nullptr, "データベースをCD/DVDライティング作業域にコピーできませんでした。", nullptr,
               MB_OK);
    return OUTPUT_FAILED;
  }
  // The first drive found is used; the list was checked for being empty above. WriteDisc has
  // already told the user about failures, so the result is only translated here.
  switch (WriteDisc(this, staging, drives.front())) {
    case DiscResult::Ok:
      return OUTPUT_DONE;
    case DiscResult::Cancelled:
      return OUTPUT_STOPPED;
    default:
      return OUTPUT_FAILED;
  }
}
