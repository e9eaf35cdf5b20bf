// Exporting a folder or a whole desktop: the document files its rows name
// are copied, as plain files in a tree of the same shape, into a folder the
// user chooses. The database, the settings folder and files no row names
// stay behind.
#include <wx/dirdlg.h>

#include "app/app_globals.h"
#include "app/frame_access.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "dialogs/chooser_start.h"
#include "dialogs/dlg_work_progress.h"
#include "foldertree/folder_tree.h"
#include "foldertree/node_kinds.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wx_text.h"
#include "store/desktop_session.h"
#include "store/filing_store.h"

using namespace foldertree;

namespace {

const char* const kExportCaption = "フォルダのエクスポート";

// The end is tested with double-byte text in mind, because the second byte of a Shift-JIS
// character can have the same value as a backslash. "C:\" stays as it is, "C:\d" becomes "C:\d\".
std::string WithBackslash(const std::string& path) {
  return common::EndsWithCharSjis(path, '\\') ? path : path + "\\";
}

}  // namespace

void CFolderTree::OnExportCommand(wxCommandEvent&) {
  const wxTreeItemId node = CommandTarget();
  wxDirDialog dialog(this, platform::ui::ToWx("出力先を指定してください。"), ChooserStartFolder(),
                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return;
  std::string output;
  // The dialog returns a path of the host system, while the store and the copy work with Windows
  // paths. A place that cannot be expressed as one, or whose folder state is not 0, ends the
  // command before AppBusy is set.
  if (!platform::fs::ToWindowsPath(std::string(dialog.GetPath().utf8_str()), output) ||
      GetFolderState(output) != 0)
    return;
  AppBusy = 1;
  platform::ui::CFocusKeeper focus;
  {
    CDlgWorkProgress window;
    window.Create(this);
    window.SetWindowText(kExportCaption);
    window.SetMessage("フォルダを出力しています。");
    window.SetPos(0);
    // The result is not looked at: the export shows its own message when a directory or a copy
    // fails, and a cancel needs none.
    ExportFolder(node, output, [&](int done, int total, const std::string& name) {
      if (done == 0) window.SetRange32(0, total);
      window.SetMessage(name);
      window.SetPos(done);
      return !window.IsCancelled();
    });
    window.DestroyWindow();
  }
  focus.Restore();
  if (!ProcessFrameImportQueue(this)) AppBusy = 0;
}

int CFolderTree::ExportFolder(const wxTreeItemId& node, const std::string& output,
                              const FolderProgress& progress) {
  FolderNodeInfo info;
  if (!node.IsOk() || GetNodeInfo(node, &info) != 0) return EXPORT_STOPPED;
  const LONG kind = info.ownKind;
  // Only nodes of the folder grouping stand for directories. Search results, the top-level place
  // nodes and network places are turned away without a message.
  if ((kind & NODE_SEARCH) || (kind & NODE_LEVEL_ROOT) || (kind & NODE_PLACE_NETWORK) ||
      !(kind & NODE_GROUP_FOLDERS))
    return EXPORT_STOPPED;
  std::string scope;
  if (TheFilingStore().ResolveFolderPath(NodeFolderRecord(info), &scope, true) != 0)
    return EXPORT_STOPPED;
  while (common::EndsWithCharSjis(scope, '\\') && scope.size() > 3) scope.pop_back();
  // The desktop's folder is what remains after the node's relative path is cut off the end:
  // "C:\Desk\A\B" less "A\B" gives "C:\Desk\". This needs the trailing backslashes removed above,
  // or the lengths would not line up; the limit of 3 keeps the one in "C:\".
  const std::string desktop =
      WithBackslash(scope.substr(0, scope.size() - info.relativePath.size()));
  if (GetFolderState(desktop) != 0) {
    MessageBox(nullptr, "デスクトップが見つかりません。", nullptr, MB_OK);
    return EXPORT_STOPPED;
  }
  // The top directory is named like the exported folder (a drive root by
  // its letter).
  const std::string trimmed =
      common::EndsWithCharSjis(scope, '\\') ? scope.substr(0, scope.size() - 1) : scope;
  // "C:\Desk\A" gives the top name "A". A drive root has been trimmed to "C:", which holds no
  // backslash, so its first character "C" is taken.
  const size_t cut = common::FindLastSjis(trimmed, '\\');
  const std::string top = cut == std::string::npos ? trimmed.substr(0, 1) : trimmed.substr(cut + 1);
  const std::string scopeWith = WithBackslash(scope);
  CDesktopSession session;
  if (session.Open(info.desktopKind, info.number) != 0) return EXPORT_STOPPED;
  CDesktopDb* db = session.GetDb();
  std::vector<FolderRecord> folders;
  if (!db->OpenFolderCursor()) return EXPORT_STOPPED;
  FolderRecord row;
  LONG end = 0;
  while (db->FetchFolder(row, &end) && !end) {
    // Both sides of the prefix test end in a backslash, so the exported folder itself passes
    // ("C:\Desk\A\") and its neighbour "C:\Desk\AB\" does not.
    const std::string directory = row.Path.empty() ? desktop : desktop + row.Path + "\\";
    if (directory.rfind(scopeWith, 0) == 0) folders.push_back(row);
  }
  db->CloseFolderCursor();
  // The rows first (counted for the progress), then the disk.
  std::vector<std::vector<ItemRecord>> rows(folders.size());
  int total = 0;
  for (size_t i = 0; i < folders.size(); ++i) {
    // A folder whose rows cannot be opened keeps an empty list; its directory is still made in the
    // output.
    if (!db->OpenFolderItems(folders[i].FolderNo)) continue;
    ItemRecord item;
    while (db->FetchItem(item, &end) && !end)
      if (item.ItemType != 1) rows[i].push_back(item);  // a stack has no file
    db->CloseItemCursor();
    total += static_cast<int>(rows[i].size());
  }
  int done = 0;
  for (size_t i = 0; i < folders.size(); ++i) {
    const FolderRecord& folder = folders[i];
    const std::string directory = folder.Path.empty() ? desktop : desktop + folder.Path + "\\";
    // The part of the directory below the exported folder is put behind the top name: with output
    // "D:\out", top "A" and scope "C:\Desk\A\", the directory "C:\Desk\A\B\" goes to
    // "D:\out\A\B\".
    const std::string target =
        WithBackslash(WithBackslash(output) + top + "\\" + directory.substr(scopeWith.size()));
    // The path must end in a backslash here, since the call takes a last part without one for a
    // file name and would not create it. Folders without documents are created too.
    if (!MakeSureDirectoryPathExists(target.c_str())) {
      const std::string message = target + "\nフォルダをテンポラリーに作成できませんでした。";
      MessageBox(nullptr, message.c_str(), kExportCaption, MB_OK);
      return EXPORT_FAILED;
    }
    for (const ItemRecord& document : rows[i]) {
      const std::string file = document.Title + "." + document.Ext;
      if (progress && !progress(done, total, file)) return EXPORT_STOPPED;
      // Counted before the file is looked for, so rows without a file still move the progress
      // towards the total.
      ++done;
      const std::string source = directory + file;
      if (CheckPathExists(source) != 0) continue;  // a row without its file
      // SHFileOperation reads both names as lists that end with an empty string, hence the extra
      // null characters after each path.
      std::string from = source + '\0' + '\0';
      std::string to = target + file + '\0' + '\0';
      SHFILEOPSTRUCT op{};
      op.wFunc = FO_COPY;
      op.pFrom = from.c_str();
      op.pTo = to.c_str();
      // The shell's own progress window is suppressed because the caller shows one, and missing
      // directories are made without asking. The question about replacing an existing file is left
      // on.
      op.fFlags = FOF_SILENT | FOF_NOCONFIRMMKDIR;
      const int copied = SHFileOperation(&op);
      // Cancel in the replace question ends the export there.
      if (op.fAnyOperationsAborted) return EXPORT_STOPPED;
      if (copied != 0) {
        const std::string message = source + "\nファイルをエクスポートできませんでした。";
        MessageBox(nullptr, message.c_str(), kExportCaption, MB_OK);
        return EXPORT_FAILED;
      }
    }
  }
  return EXPORT_DONE;
}
