#include "browser/outside_products.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/app_globals.h"
#include "browser/data_pane.h"
#include "browser/doc_convert.h"
#include "browser/launch_send.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "dialogs/picture_read.h"
#include "docfiles/imaging_ctrl.h"
#include "output/ocr_outside.h"
#include "output/office_images.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"
#include "platform/imaging/result.h"
#include "platform/process/process.h"
#include "platform/ui/app.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "store/desktop_db.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"
#include "store/node_kinds.h"
#include "store/stack_changes.h"

namespace {

constexpr char kCaption[] = "アプリケーションの起動";
constexpr char kNoImage[] = "画像データが選択されていません。";
constexpr int kMaxHandOver = 100;
constexpr LONG kImage = 5;
constexpr LONG kPdf = 8;

void Tell(const std::string& text, UINT type = MB_OK) {
  MessageBox(nullptr, text.c_str(), kCaption, type);
}

void BringMainWindowForward() {
  if (wxWindow* main = AfxGetMainWnd()) SetForegroundWindow(platform::ui::GetHwnd(main));
}

HWND MainHwnd() {
  wxWindow* main = AfxGetMainWnd();
  return main ? platform::ui::GetHwnd(main) : nullptr;
}

std::string WithBackslash(std::string folder) {
  if (!folder.empty() && !common::EndsWithCharSjis(folder, '\\')) folder += '\\';
  return folder;
}

std::string WithoutTrailingBackslash(std::string folder) {
  if (folder.size() > 1 && common::EndsWithCharSjis(folder, '\\')) folder.pop_back();
  return folder;
}

// A stack's pages in page order (those read, should the listing fail).
std::vector<ItemRecord> StackPages(CDesktopDb& db, LONG stackNo) {
  std::vector<ItemRecord> pages;
  ReadStackPages(db, stackNo, pages);
  return pages;
}

// The selected documents' files that `qualifies`; `currentPageOnly` takes
// a stack's current page alone.
template <typename Qualifies>
bool CollectFiles(CDataShowPane& pane, std::vector<std::string>& files, bool currentPageOnly,
                  Qualifies&& qualifies) {
  files.clear();
  CFilingStore& store = TheFilingStore();
  const FolderRecord folder = store.CurrentFolder();
  if (folder.NodeKind == 0 || store::detail::MatchesKind(folder.NodeKind, NODE_LEVEL_ROOT))
    return false;
  CDesktopDb& db = store.Db();

  const int room = std::max(DisplayedItems().GetSize(), 1);
  std::vector<ThumbItem*> items(static_cast<size_t>(room), nullptr);
  const int count = std::max(pane.GetSelectedItems(items.data(), room), 0);
  items.resize(static_cast<size_t>(count));

  for (const ThumbItem* item : items) {
    if (!item) continue;
    std::string directory;
    if (!store.GetFolderPathByNo(item->OwnRecord().FolderNo, directory, true) ||
        directory.empty()) {
      return false;
    }
    directory = WithBackslash(directory);
    std::vector<ItemRecord> documents;
    if (item->IsStack) {
      for (const ItemRecord& page : StackPages(db, item->StackRecord.ItemNo)) {
        if (currentPageOnly && page.PageNo != item->StackRecord.PageNo) continue;
        documents.push_back(page);
      }
    } else {
      documents.push_back(item->ShownRecord);
    }
    for (const ItemRecord& doc : documents) {
      if (!qualifies(doc)) continue;
      const std::string path = directory + doc.Title + "." + doc.Ext;
      if (GetFileState(path) != 0) {
        AfxMessageBox(
            (std::string("ファイルが見つかりません。\n") + platform::fs::PathForUser(path))
                .c_str());
        continue;
      }
      files.push_back(path);
    }
  }
  return true;
}

// The short form of a path when the system has one that fits, else empty.
std::string ShortPath(const std::string& path) {
  char buffer[MAX_PATH] = {};
  const DWORD n = GetShortPathName(path.c_str(), buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return std::string(buffer, n);
}

// Starts a program of the program folder with the name-list file as
// "@<list>", the list's path one argument however it is spelt.
void StartWithNameList(const char* program, const std::string& list) {
  const std::string shortList = ShortPath(list);
  if (shortList.empty()) return;
  const std::string folder = StandardFolders().program;
  const std::string parameters = platform::process::QuoteArgument("@" + shortList);
  ShellExecute(MainHwnd(), "open", (folder + program).c_str(), parameters.c_str(),
               WithoutTrailingBackslash(folder).c_str(), SW_SHOWNORMAL);
}

const char* NotFoundText(QuillformEdition edition) {
  switch (edition) {
    case QuillformEdition::Pro:
      return "Quillform PRO を発見できませんでした。";
    case QuillformEdition::Edit:
      return "Quillform 編集・校正用 を発見できませんでした。";
    default:
      return "Quillform フォーム入力用 を発見できませんでした。";
  }
}

}  // namespace

bool CollectSelectedImageFiles(CDataShowPane& pane, std::vector<std::string>& files) {
  return CollectFiles(pane, files, false,
                      [](const ItemRecord& doc) { return doc.ItemType == kImage; });
}

bool CollectFilesForQuillform(CDataShowPane& pane, std::vector<std::string>& files) {
  return CollectFiles(pane, files, true, [](const ItemRecord& doc) {
    return doc.ItemType == kImage || doc.ItemType == kPdf;
  });
}

void TransferImagesToOffice(CDataShowPane& pane, int kind) {
  if (OfficeApplicationFor(kind).empty()) {
    MessageBox(nullptr,
               kind == 1 ? "Word を発見できませんでした。" : "Excel を発見できませんでした。",
               "画像の転送", MB_OK);
    return;
  }
  std::vector<std::string> files;
  if (!CollectSelectedImageFiles(pane, files)) return;
  SendImagesToOffice(kind, files);
}

void SendImagesToOffice(int kind, const std::vector<std::string>& images) {
  if (images.empty()) {
    AfxMessageBox("画像が選択されていません。");
    return;
  }
  const std::string application = OfficeApplicationFor(kind);
  if (application.empty()) {
    MessageBox(nullptr,
               kind == 1 ? "Word を発見できませんでした。" : "Excel を発見できませんでした。",
               "画像の転送", MB_OK);
    return;
  }
  // The document must outlive this command: the application reads it
  // after it started, so it goes to the long-lived work folder.
  const std::string folder = TheFilingStore().GetLongTempFolder();
  size_t loaded = 0;
  std::string document;
  // The pictures are read as a picture a user opens is: Cancel of a slow
  // one ends the command, and the document made of the others goes.
  CPictureReadRun reads(AfxGetMainWnd());
  if (!folder.empty()) {
    reads.Read(theImagingCtrl, [&] {
      document = WriteImagesDocument(kind, images, folder, &loaded);
      return true;
    });
  }
  if (reads.Cancelled()) {
    if (!document.empty()) DeleteFile(document.c_str());
    return;
  }
  reads.Close();
  // The pictures read before one that cannot be read still go over; one
  // the reading ended is named with why.
  if (loaded < images.size()) {
    const std::string reason = reads.ReasonFor(images[loaded]);
    const std::string text =
        "画像の読み込みに失敗しました。" + (reason.empty() ? "" : "\n" + reason);
    AfxMessageBox(text.c_str());
  }
  if (document.empty() || !OpenWithOfficeApplication(application, document)) {
    if (loaded > 0) AfxMessageBox("画像の転送に失敗しました。");
  }
}

std::string WriteNameListFile(const std::string& folder, const std::string& name,
                              const std::vector<std::string>& paths) {
  std::string path = WithBackslash(folder) + name;
  if (CheckPathExists(path) == 0) path = MakeUniqueFileName(path);
  if (path.empty()) return {};
  std::string text;
  for (const std::string& p : paths) text += p + "\r\n";
  HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || written != text.size()) {
    DeleteFile(path.c_str());
    return {};
  }
  return path;
}

// ---- the OCR product ----

void LaunchScriptora(CDataShowPane& pane) {
  if (GetScriptoraVersion() == 0) {
    AfxMessageBox("Scriptora を発見できませんでした。");
    return;
  }
  TheFilingStore().ClearTempFolders();
  std::vector<std::string> files;
  if (!CollectSelectedImageFiles(pane, files)) return;
  if (files.empty()) {
    Tell(kNoImage);
    return;
  }
  if (files.size() > kMaxHandOver) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "一度には %d画像までしか渡せません。\n%d画像だけ実行しますか？", kMaxHandOver,
                  kMaxHandOver);
    if (MessageBox(nullptr, text, kCaption, MB_OKCANCEL) != IDOK) return;
    files.resize(kMaxHandOver);
  }
  SendToOcrProduct(std::move(files));
}

void SendToOcrProduct(std::vector<std::string> files) {
  if (GetScriptoraVersion() == 0) {
    BringMainWindowForward();
    AfxMessageBox("Scriptora を発見できませんでした。");
    return;
  }
  CWaitCursor wait;
  theImagingCtrl.SetBitmap(0);
  // The product reads the prepared copies in "ocrin", colour kept.
  PrepareOcrImages(theImagingCtrl, files, nullptr, true, true);
  const std::string list =
      WriteNameListFile(StandardFolders().data + "ocrin", "ScripFile.nam", files);
  if (list.empty()) return;
  StartWithNameList("pivotrin3.exe", list);
}

// ---- the business-card product ----

int CardProductDepth(int bits) {
  switch (bits) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      return bits;
    case 2:
    case 3:
      return 4;
    case 5:
    case 6:
    case 7:
      return 8;
    default:
      return 24;
  }
}

std::string WriteCardProductBmp(const std::string& source, const std::string& folder) {
  namespace img = platform::imaging;
  std::string posix;
  if (!platform::fs::ToPosixPath(source, posix)) return {};
  img::FileInfo info;
  if (img::GetFileInfo(posix, 0, info) != img::kOk) return {};
  const int bits = CardProductDepth(info.bits);
  img::CImage image;
  if (img::LoadFile(posix, bits, 0, image) != img::kOk) return {};

  // The file's own name with the extension ".BMP" (a name ending so
  // already keeps it), or the first free numbered name.
  std::string name = common::FileNameOfPath(source);
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (ext != "BMP") name = (dot == std::string::npos ? name : name.substr(0, dot)) + ".BMP";
  std::string target = WithBackslash(folder) + name;
  if (CheckPathExists(target) == 0) target = MakeUniqueFileName(target);
  std::string targetPosix;
  if (target.empty() || !platform::fs::ToPosixPath(target, targetPosix)) return {};
  if (img::SaveFile(targetPosix, image, img::kFormatBmp, bits, 0, 0) != img::kOk) return {};
  return target;
}

void LaunchCardwise(CDataShowPane& pane) {
  if (!StartPivotrun()) {
    AfxMessageBox("Cardwise を発見できませんでした。");
    return;
  }
  TheFilingStore().ClearTempFolders();
  std::vector<std::string> files;
  if (!CollectSelectedImageFiles(pane, files)) return;
  if (files.empty()) {
    Tell(kNoImage);
    return;
  }
  if (files.size() > kMaxHandOver) {
    Tell("100画像までしか渡せません。");
    return;
  }
  SendToCardProduct(files);
}

void SendToCardProduct(const std::vector<std::string>& files) {
  if (!StartPivotrun()) {
    BringMainWindowForward();
    AfxMessageBox("Cardwise を発見できませんでした。");
    return;
  }
  CWaitCursor wait;
  const std::string folder = TheFilingStore().GetLongTempFolder();
  if (folder.empty()) {
    BringMainWindowForward();
    Tell("エラーが発生しました。");
    return;
  }
  theImagingCtrl.SetBitmap(0);
  std::vector<std::string> copies;
  // The pictures are read as a picture a user opens is: Cancel of a slow
  // one ends the command, nothing handed over.
  CPictureReadRun reads(AfxGetMainWnd());
  for (const std::string& file : files) {
    std::string copy;
    reads.Read(theImagingCtrl, file, [&] {
      copy = WriteCardProductBmp(file, folder);
      return true;
    });
    if (reads.Cancelled()) {
      for (const std::string& made : copies) DeleteFile(made.c_str());
      return;
    }
    if (copy.empty() && !reads.Reason().empty()) {
      reads.Close();
      AfxMessageBox(reads.Reason().c_str(), MB_OK | MB_ICONWARNING);
    }
    if (!copy.empty()) copies.push_back(copy);
  }
  reads.Close();
  const std::string list = WriteNameListFile(folder, "CwiseFile.nam", copies);
  if (list.empty()) return;
  StartWithNameList("pivotrun4.exe", list);
}

// ---- the PDF text-input product ----

void LaunchQuillform(CDataShowPane& pane, QuillformEdition edition) {
  if (FindQuillform(edition) == 0) {
    AfxMessageBox(NotFoundText(edition));
    return;
  }
  TheFilingStore().ClearTempFolders();
  std::vector<std::string> files;
  if (!CollectFilesForQuillform(pane, files)) return;
  if (files.size() == 1) {
    SendToQuillform(edition, files);
  } else if (files.empty()) {
    Tell(kNoImage);
  } else {
    Tell("複数の画像は渡せません。");
  }
}

void SendToQuillform(QuillformEdition edition, const std::vector<std::string>& files) {
  if (files.empty()) return;
  std::string folder, executable;
  if (FindQuillform(edition, &folder, &executable) == 0) {
    BringMainWindowForward();
    AfxMessageBox(NotFoundText(edition));
    return;
  }
  folder = WithBackslash(folder);
  // Every path one argument, quoted as the program's command line splits it.
  std::string parameters;
  for (const std::string& file : files) {
    if (!parameters.empty()) parameters += ' ';
    parameters += platform::process::QuoteArgument(file);
  }
  CWaitCursor wait;
  ShellExecute(MainHwnd(), "open", (folder + executable).c_str(), parameters.c_str(),
               WithoutTrailingBackslash(folder).c_str(), SW_SHOWNORMAL);
}

void InstallOutsideProductLauncher() {
  SetOutsideProductLauncher([](CDataShowPane& pane, int code) {
    switch (code) {
      case -11:
        TransferImagesToOffice(pane, 1);
        break;
      case -12:
        TransferImagesToOffice(pane, 2);
        break;
      case -9001:
        LaunchScriptora(pane);
        break;
      case -9002:
        LaunchCardwise(pane);
        break;
      case -9004:
        LaunchQuillform(pane, QuillformEdition::Pro);
        break;
      case -9005:
        LaunchQuillform(pane, QuillformEdition::Edit);
        break;
      case -9006:
        LaunchQuillform(pane, QuillformEdition::Form);
        break;
      default:
        break;
    }
  });
}
