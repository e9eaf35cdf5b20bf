#include "browser/doc_to_images.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/app_globals.h"
#include "app/frame_access.h"
#include "app/settings.h"
#include "browser/data_pane.h"
#include "common/file_transfer.h"
#include "common/sjis_text.h"
#include "docfiles/doc_import.h"
#include "docfiles/html_render.h"
#include "docfiles/imaging_ctrl.h"
#include "docfiles/import_settings.h"
#include "docfiles/pdf_pages.h"
#include "output/ui/print_to_image_dlg.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/ui/message_box.h"
#include "store/filing_store.h"

namespace {

constexpr LONG kItemWeb = 3;
constexpr LONG kItemOffice = 4;
constexpr LONG kItemPdf = 8;

bool Exists(const std::string& path) {
  return GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// "<folder>\<prefix><n><suffix>" from `first` on, up to the first missing.
std::vector<std::string> Collect(const std::string& folder, const char* prefix, const char* suffix,
                                 int first) {
  std::vector<std::string> files;
  for (int n = first;; ++n) {
    const std::string path = folder + "\\" + prefix + std::to_string(n) + suffix;
    if (!Exists(path)) break;
    files.push_back(path);
  }
  return files;
}

std::string ExtensionOf(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

}  // namespace

bool ConvertToImage(CDataShowPane& pane, int id) {
  CFilingStore& store = TheFilingStore();
  AppBusy = TRUE;
  const auto finish = [](bool result) {
    if (!ProcessMainFrameImportQueue()) AppBusy = FALSE;
    return result;
  };
  LONG kind = 0, number = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&kind, &number, &flag);
  const DesktopRegistration* registration = store.GetDesktopRegistration(kind, number);
  if (!registration) return finish(false);
  if (registration->ReadOnly) return finish(true);
  const ThumbItem* shown = DisplayedItems().FindById(id);
  if (!shown) return finish(false);
  const ItemRecord item = shown->ShownRecord;
  std::string directory;
  if (!store.GetFolderPathByNo(item.FolderNo, directory, true)) return finish(false);
  std::string source = directory + item.Title + "." + item.Ext;
  const std::string work = store.GetTmpFolder();
  ClearFolderTree(work);

  const int dpi = 300;
  std::vector<std::string> pages;
  if (item.ItemType == kItemPdf) {
    ConvertPdfToTiffPages(source.c_str(), work.c_str(), -1, dpi);
    pages = Collect(work, "", ".tif", 1);
  } else if (item.ItemType == kItemOffice) {
    // Only the kinds the thumbnails are made of.
    const std::string pattern = MakeLowerSjis("." + item.Ext + "|");
    if (MakeLowerSjis(TheImportSettings().ThumbExt).find(pattern) != std::string::npos) {
      // Printed through the virtual printer's window.
      const AppSettings* settings = MainFrameSettings();
      RunPrintToImage(MainFrameWindow(), source, work, -1, dpi, false,
                      settings ? settings->PrintTimeoutTime : 0, nullptr, nullptr);
      pages = Collect(work, "image", ".tif", 1);
    }
  } else if (item.ItemType == kItemWeb) {
    if (source.size() >= 4 && MakeLowerSjis(source.substr(source.size() - 4)) == ".eml") {
      ClearFolderTree(work);
      const std::string copy = work + "\\toimage.mht";
      if (CopyFile(source.c_str(), copy.c_str(), FALSE)) source = copy;
    }
    CDlgHtmlImageExtract dialog;
    dialog.SetupPages(&theImagingCtrl, source.c_str(), work.c_str());
    if (dialog.DoModal() != IDOK) {
      ClearFolderTree(work);
      return finish(false);
    }
    pages = Collect(work, "", ".png", 0);
  } else {
    return finish(false);
  }

  if (pages.empty()) {
    MessageBox(nullptr, "変換に失敗しました。", "画像に変換", MB_OK);
    ClearFolderTree(work);
    return finish(true);
  }
  // The new documents: one image, or pages named after their number, stacked.
  FolderRecord folder;
  store.GetCurrentRecords(&folder, nullptr);
  std::string folderPath;
  if (store.ResolveFolderPath(folder, &folderPath, false) == 0) {
    std::vector<std::string> files;
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      char name[1024];
      if (pages.size() == 1) {
        std::snprintf(name, sizeof name, "%s%s", item.Title.c_str(), ExtensionOf(pages[i]).c_str());
      } else {
        std::snprintf(name, sizeof name, "%s の%d頁目%s", item.Title.c_str(),
                      static_cast<int>(i + 1), ExtensionOf(pages[i]).c_str());
      }
      files.push_back(pages[i].substr(work.size() + 1));
      titles.push_back(name);
    }
    ImportFileStack(&store.Db(), nullptr, item.Title, work + "\\", files, nullptr, titles,
                    folderPath, nullptr, false, folder);
    // The new document or stack shows at once in the view.
    FolderRecord shown;
    NodeLocation condition;
    store.GetCurrentRecords(&shown, &condition);
    pane.ShowFolder(shown, &condition, 0, false);
  }
  ClearFolderTree(work);
  return finish(true);
}
