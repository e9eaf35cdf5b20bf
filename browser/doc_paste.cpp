#include "browser/doc_paste.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>

#include <algorithm>

#include "app/requests.h"
#include "browser/data_pane.h"
#include "browser/doc_clipboard_fill.h"
#include "browser/drop_target.h"
#include "common/file_transfer.h"
#include "docfiles/doc_clipboard.h"
#include "docfiles/doc_import.h"
#include "docfiles/doc_transfer.h"
#include "platform/fs/fileapi.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "platform/win/handles.h"
#include "store/filing_store.h"

namespace {

constexpr char kPasteCaption[] = "文書の貼り付け";
// Pictures other programs offer as a bitmap file.
const char* const kBmpMime = BITMAP_FILE_FORMAT_NAME;

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void Put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

void Tell(CDataShowPane& pane, const char* text) {
  MessageBox(platform::ui::GetHwnd(&pane), text, kPasteCaption, MB_OK);
}

// A packed bitmap of a picture: a 40-byte header and 24-bit rows, bottom-up.
std::vector<std::uint8_t> DibOfImage(const wxImage& image) {
  const int w = image.GetWidth(), h = image.GetHeight();
  if (w <= 0 || h <= 0) return {};
  const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) & ~static_cast<std::size_t>(3);
  std::vector<std::uint8_t> dib(40 + stride * static_cast<std::size_t>(h), 0);
  Put32(&dib[0], 40);
  Put32(&dib[4], static_cast<std::uint32_t>(w));
  Put32(&dib[8], static_cast<std::uint32_t>(h));
  dib[12] = 1;
  dib[14] = 24;
  Put32(&dib[20], static_cast<std::uint32_t>(stride * static_cast<std::size_t>(h)));
  const unsigned char* rgb = image.GetData();
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = &dib[40 + stride * static_cast<std::size_t>(h - 1 - y)];
    for (int x = 0; x < w; ++x) {
      const unsigned char* px = rgb + (static_cast<std::size_t>(y) * w + x) * 3;
      row[x * 3] = px[2];
      row[x * 3 + 1] = px[1];
      row[x * 3 + 2] = px[0];
    }
  }
  return dib;
}

// The picture on the clipboard as a packed bitmap: a bitmap file offered
// as such (its file header taken off), else the toolkit's picture.
std::vector<std::uint8_t> ReadClipboardDib() {
  wxClipboardLocker lock(wxTheClipboard);
  if (!lock) return {};
  const wxDataFormat bmp{wxString(kBmpMime)};
  if (wxTheClipboard->IsSupported(bmp)) {
    wxCustomDataObject data(bmp);
    if (wxTheClipboard->GetData(data)) {
      const auto* bytes = static_cast<const std::uint8_t*>(data.GetData());
      std::vector<std::uint8_t> dib(bytes, bytes + data.GetSize());
      if (dib.size() >= 14 && dib[0] == 'B' && dib[1] == 'M')
        dib.erase(dib.begin(), dib.begin() + 14);
      return dib;
    }
  }
  if (wxTheClipboard->IsSupported(wxDataFormat(wxDF_BITMAP))) {
    wxBitmapDataObject data;
    if (wxTheClipboard->GetData(data) && data.GetBitmap().IsOk())
      return DibOfImage(data.GetBitmap().ConvertToImage());
  }
  return {};
}

bool ClipboardOffersBmp() {
  wxClipboardLocker lock(wxTheClipboard);
  if (!lock) return false;
  return wxTheClipboard->IsSupported(wxDataFormat(wxString(kBmpMime)));
}

// The kind a paste takes: the private block, then a file list, then a
// picture.
int PasteKind() {
  const int kind = GetPasteClipboardKind();
  if (kind != PASTE_NONE) return kind;
  return ClipboardOffersBmp() ? PASTE_PICTURE : PASTE_NONE;
}

// Creates the file for writing only, shared with nobody; false (nothing
// left behind) when it cannot be made whole.
bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || written != bytes.size()) {
    DeleteFile(path.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> MakeBitmapFile(const std::vector<std::uint8_t>& dib) {
  if (dib.size() < 12) return {};
  const std::uint32_t headerSize = Le32(dib.data());
  if (headerSize < 12 || headerSize > dib.size()) return {};
  std::uint32_t colours = 0, entrySize = 4, masks = 0;
  if (headerSize == 12) {
    // The old core header: no compression, colours of three bytes.
    const int bits = Le16(&dib[10]);
    if (bits >= 1 && bits <= 8) colours = 1u << bits;
    entrySize = 3;
  } else {
    if (headerSize < 36) return {};
    const int bits = Le16(&dib[14]);
    const std::uint32_t compression = Le32(&dib[16]);
    colours = Le32(&dib[32]);
    if (colours == 0 && bits >= 1 && bits <= 8) colours = 1u << bits;
    // The three masks follow a 40-byte header; later headers hold them.
    if (compression == 3 && headerSize == 40) masks = 12;
  }
  std::vector<std::uint8_t> file(14 + dib.size(), 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(&file[2], static_cast<std::uint32_t>(dib.size() + 14));
  Put32(&file[10], 14 + headerSize + entrySize * colours + masks);
  std::copy(dib.begin(), dib.end(), file.begin() + 14);
  return file;
}

bool CanPasteDocuments() { return PasteKind() != PASTE_NONE; }

bool PasteOfferedLately() {
  const ClipboardOffer offer = LatestClipboardOffer();
  return offer.documents || offer.files || offer.picture;
}

bool CopyDocumentsToClipboard(CDataShowPane& pane) {
  const int room = std::max(DisplayedItems().GetSize(), 1);
  std::vector<ThumbItem*> items(static_cast<size_t>(room));
  const int count = std::max(pane.GetSelectedItems(items.data(), room), 0);
  items.resize(static_cast<size_t>(count));
  std::vector<DocumentClipboardEntry> entries;
  std::vector<std::string> paths;
  if (!CollectDocumentClipboard(TheFilingStore(), items, entries, paths)) return true;
  return !PutDocumentsOnClipboard(entries, paths);
}

void PasteDocuments(CDataShowPane& pane) {
  const int kind = PasteKind();
  if (kind == PASTE_NONE) return;
  CFilingStore& store = TheFilingStore();
  LONG desktopKind = 0, number = 0;
  BYTE searchDesktop = 0;
  store.GetCurrentDesktop(&desktopKind, &number, &searchDesktop);
  if (desktopKind == 0) return;
  const DesktopRegistration* registration =
      store.GetDesktopRegistration(CFilingStore::DesktopKindOf(desktopKind), number);
  if (!registration) return;
  if (searchDesktop) return Tell(pane, "検索結果には貼り付けできません。");
  if (registration->ReadOnly) return Tell(pane, "このメディアは書き込みできません。");
  // A desktop shown in a grouping tree (by kind, extension, ...) has no
  // folder to paste into.
  const LONG node = store.CurrentFolder().NodeKind;
  if (!(desktopKind & NODE_GROUP_FOLDERS) || !(node & NODE_GROUP_FOLDERS) ||
      (node & (NODE_SEARCH | NODE_LEVEL_ROOT)))
    return Tell(pane, "ここには貼り付けできません。");

  std::vector<DocumentClipboardEntry> entries;
  std::vector<std::string> files;
  std::vector<std::uint8_t> dib;
  bool malformed = false;
  if (kind == PASTE_DOCUMENTS)
    malformed = !ReadDocumentClipboard(entries);
  else if (kind == PASTE_FILES)
    ReadClipboardFiles(files);
  else
    dib = ReadClipboardDib();

  FolderRecord folder;
  NodeLocation condition;
  store.GetCurrentRecords(&folder, &condition);

  if (kind == PASTE_DOCUMENTS) {
    if (malformed) {
      // A block that does not hold what it says names no document of ours.
      Tell(pane, SourceNotFoundMessage(DOC_OP_COPY).c_str());
      return;
    }
    if ((desktopKind & NODE_PLACE_MASK) == NODE_PLACE_REMOVABLE) {
      for (const DocumentClipboardEntry& entry : entries) {
        if ((entry.NodeKind & NODE_PLACE_MASK) == NODE_PLACE_REMOVABLE &&
            entry.MediaID != registration->MediaID) {
          Tell(pane,
               "リムーバブルメディアからリムーバブルメディアへのコピーはできません。\n"
               "コピーを中止します。");
          return;
        }
      }
    }
    TransferDroppedDocuments(store, DOC_OP_COPY, folder, std::move(entries));
  } else if (kind == PASTE_FILES) {
    if (!files.empty()) ImportDroppedFiles(DOC_OP_COPY, folder, files, false, 0, 0);
  } else {
    const std::vector<std::uint8_t> bitmap = MakeBitmapFile(dib);
    if (bitmap.empty()) return;
    const std::string path = store.GetTmpFolder() + "\\" + PASTED_PICTURE_NAME;
    if (!WriteWholeFile(path, bitmap)) return;
    TheRequestQueues().commandLine.push_back("/current \"" + path + "\"");
    if (pane.Host().processImportQueue) pane.Host().processImportQueue();
  }

  ExpandSelectedTreeNodeAgain(&pane);
  pane.ShowFolder(folder, &condition, 0, false);
}
