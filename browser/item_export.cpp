#include "browser/item_export.h"

#include "browser/doc_duplicate.h"
#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "dialogs/dlg_export2.h"
#include "dialogs/dlg_fileop_progress.h"
#include "dialogs/picture_read.h"
#include "docfiles/image_formats.h"
#include "docfiles/imaging_ctrl.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"

namespace {

constexpr int kFormatTiff = 3;

void Report(const std::string& text) {
  MessageBox(nullptr, text.c_str(), "エクスポート", MB_OK | MB_ICONWARNING);
}

// A picture that could not be read: damaged, or why the reading ended it.
void ReportBroken(const std::string& path, const std::string& reason = {}) {
  const std::string text =
      "エラーが発生しました。\n" +
      (reason.empty() ? "ファイル「" + platform::fs::PathForUser(path) + "」は壊れています。"
                      : reason);
  AfxMessageBox(text.c_str(), MB_OK | MB_ICONWARNING);
}

// The folder part of a path, with its "\"; a trail byte 0x5C is never
// taken for a separator.
std::string FolderOf(const std::string& path) {
  const size_t last = common::FindLastSjis(path, '\\');
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

int RunDialog(ExportContext& context, ExportDialogRequest& request) {
  if (context.dialog) return context.dialog(request);
  const std::string name = request.proposedPath.substr(FolderOf(request.proposedPath).size());
  CDlgExport2 dialog(false, request.sourceExt.c_str(), name.c_str(), 0, nullptr, context.owner);
  dialog.m_path = request.proposedPath;
  dialog.m_sourceExt = request.sourceExt;
  dialog.m_mode = request.mode;
  dialog.m_format = request.choices->format;
  dialog.m_depth = request.choices->depth;
  dialog.m_quality = request.choices->quality;
  dialog.m_multiPage = request.choices->multiPage;
  if (dialog.DoModal() != IDOK) return dialog.m_result == -1 ? 0 : 2;
  request.chosenPath = dialog.m_path;
  if (request.mode != 3) {
    request.choices->format = dialog.m_format;
    request.choices->depth = dialog.m_depth;
    request.choices->quality = dialog.m_quality;
  }
  if (request.mode == 2) request.choices->multiPage = dialog.m_multiPage;
  return 1;
}

// Copies a file under the file-operation progress dialog, which offers
// Cancel; a cancelled or failed copy leaves no target behind.
bool CopyWithProgress(wxWindow* owner, const std::string& source, const std::string& target) {
  CDlgFileOpProgress dialog;
  dialog.Create(owner);
  dialog.SetOperation(FILEOP_EXPORT);
  dialog.SetFileText(source.substr(FolderOf(source).size()), "");
  CFileOpProgressLink progress(dialog);
  const int result = CloneFileWithDialog(&progress, source, target, false);
  dialog.DestroyWindow();
  return result == 0;
}

// Writes an image in the chosen format (its own one: a copy). The picture
// is read as one of `reads`: a cancelled read writes nothing and says
// nothing.
bool WriteImage(CPictureReadRun& reads, wxWindow* owner, const std::string& source,
                const std::string& target, const ExportChoices& choices, int pageMode) {
  if (choices.format == 0 && pageMode == 0) return CopyWithProgress(owner, source, target);
  // Through the imaging control, which takes the program's Windows paths.
  CImagingCtrl& control = theImagingCtrl;
  if (control.GetBitmap()) control.SetBitmap(0);
  if (reads.Load(control, source) != 0) {
    if (control.GetBitmap()) control.SetBitmap(0);
    reads.Close();
    if (!reads.Cancelled()) ReportBroken(source, reads.Reason());
    return false;
  }
  int format = choices.format;
  if (format == 0) format = control.GetInfoFormat() != 0 ? control.GetInfoFormat() : kFormatTiff;
  const int bits = choices.depth < 0 ? control.GetBitsPerPixel() : choices.depth;
  const int quality = choices.quality < 0 ? 0 : choices.quality;
  const int width = static_cast<int>(control.GetImageWidth());
  const int height = static_cast<int>(control.GetImageHeight());
  const short saved =
      control.SaveImageFile(target.c_str(), static_cast<short>(format), static_cast<short>(bits),
                            static_cast<short>(quality), static_cast<short>(pageMode));
  control.SetBitmap(0);
  if (saved != 0) {
    reads.Close();
    // The user hears which file was not written, and why where it is known.
    const std::string why = ImageWriteFailureReason(saved, format, width, height);
    Report("ファイル「" + platform::fs::PathForUser(target) + "」を保存できませんでした。" +
           (why.empty() ? "" : "\n" + why));
  }
  return saved == 0;
}

std::string FilePath(const std::string& directory, const ItemRecord& record) {
  return directory + record.Title + "." + record.Ext;
}

// Appends an image page to the file at `path` in the carried format (a
// page that cannot be read is reported).
bool ExportPage(CPictureReadRun& reads, const std::string& pagePath, const std::string& path,
                const ExportChoices& choices) {
  CWaitCursor wait;
  return WriteImage(reads, nullptr, pagePath, path, choices, 1);
}

void ReportMissing(const ItemRecord& record) {
  const std::string text = "データ「 " + record.Title + "." + record.Ext +
                           " 」をエクスポートしようとしましたが、ファイルを発見できませんでした。";
  Report(text);
}

}  // namespace

std::string DefaultExportPlace() {
  char buffer[MAX_PATH] = {};
  if (SHGetSpecialFolderPath(nullptr, buffer, CSIDL_DESKTOPDIRECTORY, FALSE) && buffer[0])
    return std::string(buffer) + "\\";
  GetWindowsDirectory(buffer, MAX_PATH);
  return std::string(buffer) + "\\ﾃﾞｽｸﾄｯﾌﾟ\\";
}

int ExportDocuments(ExportContext& context, const std::vector<ThumbItem*>& items) {
  std::string local;
  std::string& place = context.exportPlace ? *context.exportPlace : local;
  if (place.empty()) place = DefaultExportPlace();
  ExportChoices choices;
  CFilingStore& store = *context.store;
  CDesktopDb& db = store.Db();
  int written = 0;
  bool wrote = false;  // whether the last document's file was written
  // The pictures converted on the way are read as a picture a user opens
  // is: Cancel of a slow one ends the export.
  CPictureReadRun reads(context.owner);
  auto exportOne = [&](const std::string& path, const ItemRecord& record, int mode) -> int {
    ExportDialogRequest request;
    // An image proposed in the kept format carries that format's extension.
    const std::string ext = mode == 3 ? record.Ext : GetFormatExtension(choices.format, record.Ext);
    request.proposedPath = FolderOf(place) + record.Title + "." + ext;
    request.sourceExt = record.Ext;
    request.mode = mode;
    request.choices = &choices;
    reads.Close();
    const int answer = RunDialog(context, request);
    if (answer != 1) return answer;
    place = request.chosenPath;
    const bool ok = mode == 3
                        ? CopyWithProgress(context.owner, path, request.chosenPath)
                        : WriteImage(reads, context.owner, path, request.chosenPath, choices, 0);
    wrote = ok;
    if (ok) ++written;
    // A failed copy ends the export, and so does a cancelled read.
    if (!ok && (mode == 3 || reads.Cancelled())) return 2;
    return 1;
  };
  for (ThumbItem* item : items) {
    std::string directory;
    if (!store.GetFolderPathByNo(item->ShownRecord.FolderNo, directory, true)) break;
    if (GetLastCharSjis(directory) != "\\") directory += "\\";
    if (item->IsStack) {
      ItemRecord stack;
      stack.ItemNo = item->StackRecord.ItemNo;
      if (!db.GetItem(stack)) continue;
      std::vector<ItemRecord> pages;
      if (db.OpenStackPages(stack.ItemNo)) {
        ItemRecord page;
        LONG end = 0;
        while (db.FetchItem(page, &end) && !end) pages.push_back(page);
        db.CloseItemCursor();
      }
      bool first = true;
      std::string multiFile;
      bool multiCounted = false, multiMade = false;
      bool stop = false;
      for (const ItemRecord& page : pages) {
        const std::string path = FilePath(directory, page);
        if (CheckPathExists(path) != 0) {
          ReportMissing(page);
          continue;
        }
        if (page.ItemType != 5) {
          if (exportOne(path, page, 3) == 2) {
            stop = true;
            break;
          }
        } else if (first || !choices.multiPage) {
          const int answer = exportOne(path, page, 2);
          if (answer == 2) {
            stop = true;
            break;
          }
          if (answer == 1) {
            first = false;
            multiFile = place;
            multiCounted = multiMade = wrote;
          }
        } else {
          const bool existed = CheckPathExists(multiFile) == 0;
          if (ExportPage(reads, path, multiFile, choices)) {
            multiMade = multiMade || !existed;
          } else if (reads.Cancelled()) {
            // A file this export made holds only some of the stack's
            // pages: it goes.
            if (multiMade) DeleteFile(multiFile.c_str());
            if (multiCounted) --written;
            stop = true;
            break;
          }
        }
      }
      if (stop) break;
    } else {
      const ItemRecord& record = item->ShownRecord;
      const std::string path = FilePath(directory, record);
      if (CheckPathExists(path) != 0) {
        ReportMissing(record);
        continue;
      }
      if (exportOne(path, record, record.ItemType == 5 ? 1 : 3) == 2) break;
    }
  }
  return written;
}
