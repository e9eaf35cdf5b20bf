/*
 * Makes new documents out of displayed ones and registers them through the import code. A video is
 * converted into a free file name beside its source, with progress polled from a loop, and that
 * file is then imported in place. Two images go through a merge dialog that writes a temporary
 * bitmap, which is imported into the current folder and then deleted. Both paths add a thumbnail
 * to the displayed items only once the import has handed back a positive item number.
 */
#include "browser/doc_media_ops.h"

#include <wx/window.h>

#include <string>

#include "app/app_globals.h"
#include "app/frame_access.h"
#include "app/settings.h"
#include "browser/data_pane.h"
#include "common/file_transfer.h"
#include "dialogs/dlg_progress.h"
#include "dialogs/dlg_title_too_long.h"
#include "docfiles/doc_import.h"
#include "docfiles/video.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/registry.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/message_box.h"
#include "store/filing_store.h"
#include "viewer/dlg_image_merge.h"

namespace {

// Any file system entry counts, a directory too, so a name taken by a folder is also treated as in
// use.
bool Exists(const std::string& path) {
  return GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The converter reads this setting; the rotation asks it for the rotating
// conversion.
void SetConverterParameter() {
  HKEY key = nullptr;
  // Opens the key only if it is already there and never creates it. On failure the conversion
  // still runs, with the setting as it was.
  if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Veltrasoft\\Quillcam\\VideoConvert", 0,
                   KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    return;
  const DWORD one = 1;
  RegSetValueEx(key, "CnvParam", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  RegCloseKey(key);
}

// Shows a document just registered in the current folder.
void ShowNewDocument(CDataShowPane& pane, const ItemRecord& item, const ThumbRecord& thumb) {
  ThumbItem* added = DisplayedItems().AddNew();
  added->ShownRecord = item;
  pane.FillThumbItem(added, thumb, thumb.ThumbSizeX, thumb.ThumbSizeY, 0, 0, 0);
  pane.ArrangeItems(0, true);
}

// Ends a merge on every path after AppBusy was set. A host with an import queue gets control with
// AppBusy still 1; only without one is the flag cleared here.
void Finish(CDataShowPane& pane, const platform::ui::CFocusKeeper& focus) {
  focus.Restore();
  if (pane.Host().processImportQueue)
    pane.Host().processImportQueue();
  else
    AppBusy = 0;
}

}  // namespace

std::string FreeRotatedVideoName(const std::string& directory, const std::string& title) {
  // Counting starts at 2: for "clip" with clip2.avi present, the result is clip3.avi. The name is
  // only tested, not reserved.
  for (int n = 2;; ++n) {
    const std::string name = title + std::to_string(n) + ".avi";
    if (!Exists(directory + name)) return name;
  }
}

bool RotateVideo(CDataShowPane& pane, int id, int quarterTurns) {
  CFilingStore& store = TheFilingStore();
  const ThumbItem* shown = DisplayedItems().FindById(id);
  if (!shown) return false;
  // A copy of the record, since it is read again after the conversion loop and must not depend on
  // the displayed entry still being there.
  const ItemRecord item = shown->ShownRecord;
  std::string directory;
  if (!store.GetFolderPathByNo(item.FolderNo, directory, true)) return false;
  const std::string source = directory + item.Title + "." + item.Ext;
  const std::string name = FreeRotatedVideoName(directory, item.Title);
  const std::string destination = directory + name;
  SetConverterParameter();

  CDlgProgress progress;
  const bool hasDialog = progress.Create(pane.GetParent() ? pane.GetParent() : &pane);
  if (hasDialog) {
    progress.SetWindowText("ビデオを回転しています。");
    progress.SetRange(0, 100);
    progress.SetPos(0);
  }
  CVideoConverter converter;
  converter.SetQuarterTurns(quarterTurns);
  bool cancelled = false;
  bool started = converter.Start(source.c_str(), destination.c_str()) != FALSE;
  if (started) {
    converter.Run();
    // Ends when the converter reports completion or the user cancels. Cancel is looked at once per
    // round, about every 100 ms, and only if the progress window could be created; without it the
    // conversion runs to its end.
    while (!converter.PollEvents()) {
      const int percent = converter.GetProgressPercent();
      if (hasDialog && progress.IsCancelled()) {
        cancelled = true;
        break;
      }
      if (hasDialog) progress.SetPos(percent);
      Sleep(100);
    }
  }
  // Reached after success, cancel and a failed start alike. The outcome is read between Stop and
  // Finish.
  converter.Stop();
  const bool written = started && !cancelled && converter.Succeeded();
  converter.Finish();
  if (hasDialog) progress.DestroyWindow();
  if (!written) {
    // The name was free before the conversion: what lies there now is its
    // own unfinished output.
    if (Exists(destination)) DeleteFileForced(destination);
    // A cancel is the user's own choice and gets no error message.
    if (!cancelled) {
      MessageBox(platform::ui::GetHwnd(&pane), "ビデオを回転できませんでした。", "ビデオの回転",
                 MB_OK | MB_ICONEXCLAMATION);
    }
    return true;
  }

  // The copy becomes a document of the video's folder.
  FolderRecord folder;
  folder.FolderNo = item.FolderNo;
  if (!store.Db().GetFolder(folder)) return true;
  std::string folderPath = directory;
  if (!folderPath.empty() && folderPath.back() == '\\') folderPath.pop_back();
  ItemRecord added;
  ThumbRecord thumb;
  RegisterOptions options;
  options.outItem = &added;
  options.thumb = &thumb;
  // One file: the folder's limit is the import's to judge.
  LONG count = 0;
  const AppSettings* settings = MainFrameSettings();
  ImportFilesToFolder(folder, folderPath, name, count,
                      settings ? settings->ShowFolderMax2000 : 2000, options);
  // The import may have registered nothing, leaving ItemNo at 0. The thumbnail is added only if
  // the pane still shows the video's own folder and not a search node, where the new document need
  // not belong.
  if (added.ItemNo > 0 && store.CurrentFolder().FolderNo == item.FolderNo &&
      !(store.CurrentFolder().NodeKind & NODE_SEARCH))
    ShowNewDocument(pane, added, thumb);
  return true;
}

bool MergeImages(CDataShowPane& pane, int id1, int id2) {
  CFilingStore& store = TheFilingStore();
  // From here on each return has to go through Finish, or AppBusy stays set and the focus is not
  // restored.
  AppBusy = 1;
  platform::ui::CFocusKeeper focus;
  const ThumbItem* first = DisplayedItems().FindById(id1);
  const ThumbItem* second = DisplayedItems().FindById(id2);
  LONG kind = 0, number = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&kind, &number, &flag);
  const DesktopRegistration* registration = store.GetDesktopRegistration(kind, number);
  if (!registration || !first || !second) {
    Finish(pane, focus);
    return false;
  }
  // A read-only desktop cannot take a new document. This counts as handled, so the answer is true
  // although no dialog appears.
  if (registration->ReadOnly) {
    Finish(pane, focus);
    return true;
  }
  FolderRecord folder;
  NodeLocation condition;
  store.GetCurrentRecords(&folder, &condition);
  std::string directory;
  store.ResolveFolderPath(folder, &directory, true);
  const ItemRecord& a = first->ShownRecord;
  const ItemRecord& b = second->ShownRecord;
  wxWindow* owner = pane.GetParent() ? pane.GetParent() : &pane;
  CDlgImageMerge dialog(owner);
  dialog.m_path1 = directory + "\\" + a.Title + "." + a.Ext;
  dialog.m_path2 = directory + "\\" + b.Title + "." + b.Ext;
  const std::string tmp = store.GetTmpFolder();
  std::string result = tmp + "\\" + a.Title + b.Title + ".bmp";
  std::string proposed = a.Title + b.Title;
  // Asks again until the whole path fits in 260 characters. The limit leaves room for the
  // backslash and ".bmp": with a 20-character temporary folder the title may have 234, giving 20 +
  // 1 + 234 + 4 = 259.
  while (result.size() > 260) {
    CDlgTitleTooLong ask(owner);
    ask.m_title = proposed;
    ask.m_maxLength = 254 - static_cast<int>(tmp.size());
    if (ask.DoModal() != IDOK) {
      Finish(pane, focus);
      return false;
    }
    proposed = ask.m_title;
    result = tmp + "\\" + proposed + ".bmp";
  }
  // Clears a leftover of the same name, so that a file found after the dialog is the one the
  // dialog wrote.
  if (Exists(result)) DeleteFileForced(result);
  dialog.m_outputPath = result;
  if (dialog.ShowModal() == wxID_OK && Exists(result)) {
    ItemRecord added;
    ThumbRecord thumb;
    ImportRequest request;
    request.outItem = &added;
    request.outThumb = &thumb;
    request.path = result;
    request.folderPath = store.GetCurrentFolderPath(false);
    const int done = ImportFileByKind(request, folder);
    // The bitmap was only the import's source and goes whether or not the import succeeded.
    DeleteFileForced(result);
    if (done == IMPORT_DONE && added.ItemNo > 0) ShowNewDocument(pane, added, thumb);
  }
  Finish(pane, focus);
  return true;
}
