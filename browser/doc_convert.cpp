#include "browser/doc_convert.h"

#include <algorithm>
#include <cstdio>

#include "browser/data_pane.h"
#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "dialogs/dlg_format_convert.h"
#include "dialogs/dlg_message_progress.h"
#include "dialogs/picture_read.h"
#include "docfiles/image_formats.h"
#include "docfiles/imaging_ctrl.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/ui/app.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"

namespace {

constexpr short kFormatBmp = 6;
constexpr short kFormatJpeg = 10;
constexpr short kJpegQuality = 2;

void BringMainWindowForward() {
  if (wxWindow* main = AfxGetMainWnd()) SetForegroundWindow(platform::ui::GetHwnd(main));
}

void FreeImage(CLead& control) {
  if (control.GetBitmap()) control.SetBitmap(0);
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = common::FindLastSjis(path, '\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A free work name beside the file: "<path>.tmp", else numbered.
std::string WorkFileName(const std::string& path) {
  const std::string work = path + ".tmp";
  return GetFileAttributes(work.c_str()) == INVALID_FILE_ATTRIBUTES ? work
                                                                    : MakeUniqueFileName(work);
}

// The extension of a path without its dot; empty when the name has none.
std::string ExtensionOf(const std::string& path) {
  const std::string name = FileNameOf(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace

void ConvertFiles(CDataShowPane& pane, int itemId) {
  const ThumbItem* item = DisplayedItems().FindById(itemId);
  if (!item) return;
  const ItemRecord record = item->ShownRecord;
  std::string directory;
  if (!TheFilingStore().GetFolderPathByNo(record.FolderNo, directory, true) || directory.empty())
    return;
  if (GetLastCharSjis(directory) != "\\") directory += "\\";
  const std::string path = directory + record.Title + "." + record.Ext;

  CImagingCtrl& control = theImagingCtrl;
  // The file's pictures are read as a picture a user opens is: a slow one
  // can be cancelled, which ends the conversion with the file as it was.
  CPictureReadRun reads(&pane);
  short format = 0;
  int pages = 1;
  const short info = reads.Info(control, path, 0);
  if (reads.Cancelled()) return;
  if (info == 0) {
    format = control.GetInfoFormat();
    pages = std::max<int>(control.GetInfoPageCount(), 1);
  }
  reads.Close();
  CDlgFormatConvert dialog(&pane);
  dialog.m_format = format;
  dialog.m_depth = -1;
  dialog.m_quality = -1;
  if (dialog.DoModal() != IDOK) return;
  const short target = static_cast<short>(dialog.m_format);
  const short quality = static_cast<short>(dialog.m_quality == -1 ? 0 : dialog.m_quality);
  const short bits = static_cast<short>(dialog.m_depth == -1 ? 8 : dialog.m_depth);
  // Every page is converted: a file of several pages saved as its first
  // page alone would lose the others, so a format that holds one page is
  // refused for it.
  // The messages name the file as the user knows it.
  const std::string shown = platform::fs::PathForUser(path);
  if (pages > 1 && !platform::imaging::IsTiffCode(target)) {
    const std::string text =
        "ファイル「" + shown + "」は複数ページのため、この形式には変換できません。";
    AfxMessageBox(text.c_str(), MB_OK | MB_ICONWARNING);
    return;
  }

  CWaitCursor wait;
  // One page is saved over the file (the imaging layer replaces a file only
  // once the new one is written whole); several pages are gathered in a work
  // file beside it, which then takes its place. Either way a failure leaves
  // the document as it was, and the user hears of it.
  const std::string work = pages > 1 ? WorkFileName(path) : path;
  // A cancel says nothing: the user asked for it.
  auto giveUp = [&](const std::string& text) {
    FreeImage(control);
    if (work != path) DeleteFileForced(work);
    reads.Close();
    if (text.empty()) return;
    BringMainWindowForward();
    AfxMessageBox(text.c_str(), MB_OK);
  };
  for (int page = 1; page <= pages; ++page) {
    FreeImage(control);
    const int code = reads.Load(control, path, page);
    if (reads.Cancelled()) {
      giveUp("");
      return;
    }
    if (code != 0 && !reads.Reason().empty()) {
      giveUp("エラーが発生しました。\n" + reads.Reason());
      return;
    }
    if (code != 0) {
      char text[1200];
      std::snprintf(text, sizeof text, "エラーが発生しました。\nファイル「%s」は壊れています。%d",
                    shown.c_str(), code);
      giveUp(text);
      return;
    }
    if (const short saved =
            control.SaveImageFile(work.c_str(), target, bits, quality, page > 1 ? 1 : 0);
        saved != 0) {
      const std::string why =
          ImageWriteFailureReason(saved, target, static_cast<int>(control.GetImageWidth()),
                                  static_cast<int>(control.GetImageHeight()));
      giveUp("ファイル「" + shown + "」を変換できませんでした。" + (why.empty() ? "" : "\n" + why));
      return;
    }
  }
  FreeImage(control);
  if (work != path && !MoveFileEx(work.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
    giveUp("ファイル「" + shown + "」を変換できませんでした。");
}

void PrepareOcrImages(CLead& control, std::vector<std::string>& paths,
                      std::vector<int>* resolutions, bool keepColour, bool allowColour) {
  CDlgMessageProgress dialog;
  dialog.Create(AfxGetMainWnd());
  dialog.SetWindowText("OCR");
  dialog.SetMessage(0, "OCR準備中...");
  dialog.SetMessage(1, "0 件目");
  const std::string folder = StandardFolders().data + "ocrin";
  if (GetFileAttributes(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
    CreateDirectory(folder.c_str(), nullptr);

  for (size_t i = 0; i < paths.size(); ++i) {
    dialog.SetMessage(1, std::to_string(i + 1) + " 件目");
    const std::string source = paths[i];
    FreeImage(control);
    if (control.LoadImageFile(source.c_str(), 0, 1, 1) != 0) {
      if (resolutions) resolutions->push_back(0);
      continue;
    }
    if (control.GetInfoFormat() == kFormatBmp && control.GetXResolution() == 150 &&
        GetBmpFileDpi(source.c_str()) == 0) {
      const short dpi = static_cast<short>(GetImportBmpResolution());
      control.SetXResolution(dpi);
      control.SetYResolution(dpi);
    }
    if (resolutions) resolutions->push_back(std::clamp<int>(control.GetXResolution(), 200, 400));
    if (!keepColour) {
      control.SetUserPaletteEntry(0, 0x000000);
      control.SetUserPaletteEntry(1, 0xFFFFFF);
      control.ConvertColorDepth(1, platform::imaging::kPaletteUser, 0, 2);
    }

    short bits = control.GetBitsPerPixel();
    switch (bits) {
      case 1:
      case 4:
      case 8:
        break;
      case 16:
      case 24:
      case 32:
        if (allowColour) bits = 24;
        break;
      default:
        bits = 8;
        break;
    }
    const bool jpeg = allowColour && bits == 24;
    std::string target = folder + "\\" + FileNameOf(source);
    const char* wanted = jpeg ? "JPG" : "BMP";
    if (MakeUpperSjis(ExtensionOf(target)) != wanted)
      target = ChangeFileExtension(target, std::string(".") + wanted);
    if (GetFileAttributes(target.c_str()) != INVALID_FILE_ATTRIBUTES)
      target = MakeUniqueFileName(target);
    const short saved =
        target.empty() ? -1
        : jpeg         ? control.SaveImageFile(target.c_str(), kFormatJpeg, 24, kJpegQuality, 0)
                       : control.SaveImageFile(target.c_str(), kFormatBmp, bits, 0, 0);
    FreeImage(control);
    // A file that could not be written keeps its own path, so the OCR reads
    // the original rather than a file that is not there.
    if (saved == 0) paths[i] = target;
  }
  dialog.DestroyWindow();
}
