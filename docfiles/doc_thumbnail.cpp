// Thumbnails of document files: the page, text, video, PDF or web picture
// of a document made into the main imaging control, reduced so that its
// longer side is 237 pixels and encoded as JPEG (photos, video frames) or
// as an 8-bit PNG (everything else, 1-bit pages as smooth grey); and a
// picture a user chose for a document, at the size of its own.
#include <algorithm>
#include <cstring>

#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "docfiles/annotation_burn.h"
#include "docfiles/doc_import.h"
#include "docfiles/image_formats.h"
#include "docfiles/imaging_ctrl.h"
#include "docfiles/import_classify.h"
#include "docfiles/import_settings.h"
#include "docfiles/outside_formats.h"
#include "docfiles/text_extract.h"
#include "platform/fs/fileapi.h"
#include "platform/imaging/global_memory.h"
#include "platform/imaging/image_dc.h"
#include "platform/sys/sysapi.h"
#include "store/filing_store.h"

namespace {

constexpr int kThumbSide = 237;

// Clears the milliseconds, so the stamp given to a thumbnail is a whole second.
COleDateTime Now() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  st.wMilliseconds = 0;
  return COleDateTime(st);
}

// Changes only A to Z, byte by byte, which is enough to compare an extension with the lower-case
// ASCII lists below.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The dot and the bar around the extension force a match of the whole entry: "mpg" is looked up as
// ".mpg|" and so does not hit "*.mpg2|". An empty extension becomes ".|", which is in none of the
// lists.
bool InList(const char* list, const std::string& ext) {
  return std::strstr(list, ("." + Lower(ext) + "|").c_str()) != nullptr;
}

// Answers an empty string when the name has no dot or when the last dot belongs to a folder, as in
// "C:\a.b\file". The dot can be searched bytewise because it is never the second byte of a
// Shift-JIS character; a backslash byte can be, hence the special search for it.
std::string ExtensionOf(const std::string& path) {
  const std::size_t slash = common::FindLastSjis(path, '\\');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

// InList needs each entry in lower case and closed by "|", the last one included; an entry without
// its bar would never be found.
constexpr char kVideoList[] = "*.mpg|*.mpeg|*.mp2|*.mpg2|*.mpeg2|*.avi|*.vg2|*.wmv|*.asf|";
constexpr char kImageList[] = "*.bmp|*.tif|*.tiff|*.jpe|*.jpg|*.jpeg|*.gif|*.png|*.wmf|*.pcx|";
constexpr char kTextList[] = "*.txt|*.text|";
constexpr char kWebList[] = "*.htm|*.html|*.mht|*.mhtml|*.eml|";
constexpr char kPdfList[] = "*.pdf|";
constexpr char kUrlList[] = "*.url|";

// The picture in the control as a thumbnail's data: JPEG of quality factor
// 20, or an 8-bit PNG.
bool EncodeThumbnail(CLead& c, bool jpeg, ThumbRecord& thumb) {
  HGLOBAL block = nullptr;
  std::int32_t size = 0;
  short result;
  if (jpeg) {
    result = c.SaveToMemory(&block, 10, 24, 20, &size);
  } else {
    // This changes the picture in the control itself, so the control holds the 8-bit version
    // afterwards.
    c.ConvertColorDepth(8, 2, 0, 0);
    result = c.SaveToMemory(&block, 75, 8, 0, &size);
  }
  if (result != 0 || !block) return false;
  const BYTE* bytes = static_cast<const BYTE*>(GlobalLock(block));
  // The bytes are copied into the record because the memory block belongs to this function and is
  // freed right after.
  thumb.ThumbData.assign(bytes, bytes + size);
  GlobalUnlock(block);
  GlobalFree(block);
  return true;
}

// The reduction, encoding and filling of the record shared by every kind.
bool FinishThumbnail(ThumbRecord& thumb, const ItemRecord& item, const std::string* path, bool jpeg,
                     LONG sizeX, LONG sizeY) {
  CImagingCtrl& c = theImagingCtrl;
  const int width = static_cast<int>(c.GetImageWidth());
  const int height = static_cast<int>(c.GetImageHeight());
  if (width < 1 || height < 1) return false;
  int tw, th;
  ThumbnailSize(width, height, &tw, &th);
  // A 1-bit page cannot hold grey, so it is first brought to four times the final size, turned
  // into 8-bit grey and only then reduced; a thumbnail 237 wide passes through 948. Reducing it
  // while still 1-bit would leave only black and white dots.
  if (c.GetBitsPerPixel() == 1) {
    c.Resize(static_cast<float>(tw * 4), static_cast<float>(th * 4), 2);
    c.Grayscale(8);
    c.Resize(static_cast<float>(tw), static_cast<float>(th), 2);
  } else {
    c.Resize(static_cast<float>(tw), static_cast<float>(th), 2);
  }
  if (!EncodeThumbnail(c, jpeg, thumb)) return false;
  thumb.ItemNo = item.ItemNo;
  COleDateTime date = Now();
  // With a path, the thumbnail carries the file's last write time; if that cannot be read, the
  // date the caller left in the record stays. Without a path it is the current time.
  if (path && !GetFileLastWriteTime(*path, date)) date = thumb.ThumbDateTime;
  thumb.ThumbDateTime = date;
  thumb.ThumbSizeX = sizeX;
  thumb.ThumbSizeY = sizeY;
  return true;
}

// Reads size and resolution from the control, so it must run before annotations are burnt in or
// the picture is reduced, as both can change them.
void DisplaySizeOfImage(LONG& sizeX, LONG& sizeY) {
  CImagingCtrl& c = theImagingCtrl;
  int x = 0, y = 0;
  ComputeThumbDisplaySize(static_cast<int>(c.GetImageWidth()), static_cast<int>(c.GetImageHeight()),
                          &x, &y, c.GetXResolution(), c.GetYResolution());
  sizeX = x;
  sizeY = y;
}

// Draws the beginning of the text on a small white page. Only a file that cannot be opened or a
// bitmap that cannot be created gives false; a failed read or a missing device context leaves the
// page blank and still counts as success.
bool RenderTextPage(const std::string& path) {
  HANDLE file =
      CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string text(8192, '\0');
  DWORD read = 0;
  if (!ReadFile(file, text.data(), 8192, &read, nullptr)) read = 0;
  CloseHandle(file);
  text.resize(read);
  // Only the first bytes are read: a UTF-8 character cut at their end
  // would hide the character set, and the end is never drawn anyway.
  if (read == 8192) {
    size_t cut = text.size();
    auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // Steps back over at most three continuation bytes, then drops the lead byte before them. A
    // buffer ending in E3 81, two bytes of a three-byte character, loses both. A complete last
    // character is dropped as well, which costs nothing since it is not drawn.
    for (int k = 0; k < 3 && cut > 0 && (at(cut - 1) & 0xC0) == 0x80; ++k) --cut;
    if (cut > 0 && at(cut - 1) >= 0xC0) text.resize(cut - 1);
  }
  text = PlainTextBytesToCp932(text);
  CImagingCtrl& c = theImagingCtrl;
  if (c.CreateBitmap(309, 438, 24) != 0) return false;
  c.Fill(0xFFFFFF);
  HDC dc = c.GetBitmapDC();
  if (dc) {
    // The height below comes to -5, as 38 * 96 / 720 is 5 in whole numbers; a negative value asks
    // for the height of the characters, not of the whole line cell.
    LOGFONT font{};
    // 3.8 points on the 96-dpi picture.
    font.lfHeight = -(38 * 96 / 720);
    // This is the Shift-JIS character set, matching the text, which was converted to code page 932
    // above.
    font.lfCharSet = 128;
    std::strcpy(font.lfFaceName, "ＭＳ Ｐゴシック");
    HFONT handle = CreateFontIndirect(&font);
    HGDIOBJ old = SelectObject(dc, handle);
    SetTextColor(dc, RGB(128, 128, 128));
    SetBkColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, OPAQUE);
    // On the page of 309 by 438 this leaves margins of 30 pixels left, right and below, and 38
    // above.
    RECT rect{30, 38, 279, 408};
    DrawText(dc, text.c_str(), static_cast<int>(text.size()), &rect, 0x890);
    // The old font goes back first, because a font must not be deleted while it is selected into a
    // device context.
    SelectObject(dc, old);
    DeleteObject(handle);
    c.ReleaseBitmapDC();
  }
  return true;
}

// Loads an image file an outside converter wrote into the tmp folder.
bool LoadWorkImage(const std::string& file) {
  const bool ok =
      GetFileState(file) == 0 && theImagingCtrl.LoadImageFile(file.c_str(), 0, 1, 1) == 0;
  // The file goes whether or not it could be loaded, so a later conversion that writes nothing
  // cannot pick up this picture.
  DeleteFile(file.c_str());
  return ok;
}

// Draws the stored annotations of the item into the picture. A picture of
// fewer than 16 bits is first brought to 948 pixels on its longer side and
// to 24 bits, so that coloured annotations keep their colour and every
// thumbnail shows them at the same relative size.
void BurnThumbnailAnnotations(LONG itemNo) {
  // An item without a number, a closed database or an item without annotation lines leaves the
  // picture as it is.
  if (itemNo <= 0) return;
  CDesktopDb& db = ImportStore().Db();
  if (!db.IsOpen()) return;
  AnnRecord record;
  record.ItemNo = itemNo;
  if (!db.ReadAnnotations(record) || record.Lines.empty()) return;
  CImagingCtrl& c = theImagingCtrl;
  float scale = 1.0f;
  if (c.GetBitsPerPixel() < 16) {
    // Done before measuring, since the new size and the scale must come from the picture as it is
    // after this step.
    c.EqualizeResolution();
    const float width = c.GetImageWidth(), height = c.GetImageHeight();
    if (width < 1 || height < 1) return;
    const int side = kThumbSide * 4;
    int newWidth, newHeight;
    // A 1-bit page of 1654 by 2339 becomes 670 by 948, and the scale for its annotations 948 /
    // 2339, about 0.41. Pictures of 16 bits or more skip this and are drawn on at scale 1.
    if (width >= height) {
      newWidth = side;
      newHeight = std::max(1, static_cast<int>(height * side / width));
    } else {
      newHeight = side;
      newWidth = std::max(1, static_cast<int>(width * side / height));
    }
    c.Resize(static_cast<float>(newWidth), static_cast<float>(newHeight), 2);
    c.ConvertColorDepth(24, 4, 0, 0);
    scale = static_cast<float>(newHeight) / height;
  }
  for (const std::string& line : record.Lines) {
    AnnotationItem annotation;
    // A line that cannot be parsed is passed over, and the remaining annotations are still drawn.
    if (ParseAnnotationLine(line.c_str(), annotation)) DrawAnnotationOnImage(c, annotation, scale);
  }
}

}  // namespace

// The shorter side is rounded down but kept at 1 or more: 2000 by 1000 gives 237 by 118, and 1000
// by 1 gives 237 by 1. Both sizes must be positive, since the longer one is the divisor;
// FinishThumbnail checks that first.
void ThumbnailSize(int width, int height, int* thumbWidth, int* thumbHeight) {
  if (width >= height) {
    *thumbWidth = kThumbSide;
    *thumbHeight = std::max(1, height * kThumbSide / width);
  } else {
    *thumbHeight = kThumbSide;
    *thumbWidth = std::max(1, width * kThumbSide / height);
  }
}

// The shorter side is shown at 103 unless the longer one would then pass 210, in which case the
// longer side is set to 210. So 400 by 300 is shown at 137 by 103, and 1000 by 200 at 210 by 42.
// The stored picture has twice those sides. Item number and date are left to the caller.
bool MakeChosenThumbnail(CLead& c, ThumbRecord& thumb) {
  const long long width = static_cast<long long>(c.GetImageWidth());
  const long long height = static_cast<long long>(c.GetImageHeight());
  if (width < 1 || height < 1) return false;
  long long sizeX, sizeY;
  if (width > height) {
    sizeY = 103;
    sizeX = width * 103 / height;
    if (sizeX > 210) {
      sizeX = 210;
      sizeY = height * 210 / width;
    }
  } else {
    sizeX = 103;
    sizeY = height * 103 / width;
    if (sizeY > 210) {
      sizeY = 210;
      sizeX = width * 210 / height;
    }
  }
  // A picture far longer than wide still keeps a row or column.
  sizeX = std::max(sizeX, 1LL);
  sizeY = std::max(sizeY, 1LL);
  const float storedX = static_cast<float>(sizeX * 2), storedY = static_cast<float>(sizeY * 2);
  const bool jpeg = c.GetBitsPerPixel() >= 16;
  if (c.GetBitsPerPixel() == 1) {
    if (c.Resize(storedX * 4, storedY * 4, 2) != 0 || c.Grayscale(8) != 0) return false;
  }
  if (c.Resize(storedX, storedY, 2) != 0) return false;
  if (!EncodeThumbnail(c, jpeg, thumb)) return false;
  thumb.ThumbSizeX = static_cast<LONG>(sizeX);
  thumb.ThumbSizeY = static_cast<LONG>(sizeY);
  return true;
}

// Brings a picture of the document into the control in the way its type needs, then hands it to
// FinishThumbnail. Where a false answer comes with thumb.ItemNo set to -1, the attempt at a
// picture failed or the kind of file is not supported; the other false answers leave that number
// as the caller set it.
bool RenderFileImage(int mode, ThumbRecord& thumb, const ItemRecord& item, const std::string* path,
                     bool* cancelled, bool skipAllowed) {
  if (cancelled) *cancelled = false;
  if (mode == 0 || item.ItemType == ITEM_STACK || (item.ExtFlag & 1)) return false;
  std::string file;
  if (path) {
    file = *path;
  } else if (item.ItemType != ITEM_IMAGE) {
    ItemRecord row;
    if (!ImportStore().GetItemFilePath(item.ItemNo, &row, file, true)) return false;
    // Until here `file` holds only the folder the store answered; the document's name is put
    // behind it.
    file += item.Title + "." + item.Ext;
  }
  CImagingCtrl& c = theImagingCtrl;
  const OutsideFormats& outside = TheOutsideFormats();
  const std::string tmp = ImportStore().GetTmpFolder();
  LONG sizeX = 0, sizeY = 0;
  try {
    switch (item.ItemType) {
      case ITEM_TEXT:
        if (!RenderTextPage(file)) return false;
        return FinishThumbnail(thumb, item, path, false, 103, 146);
      case ITEM_IMAGE: {
        // Without a path nothing is loaded here: the caller must already have the image in the
        // control, and an empty control is caught by the width check.
        if (path && c.LoadImageFile(path->c_str(), 0, 1, 1) != 0) {
          thumb.ItemNo = -1;
          return false;
        }
        if (c.GetImageWidth() < 1) {
          thumb.ItemNo = -1;
          return false;
        }
        DisplaySizeOfImage(sizeX, sizeY);
        // Read before the annotations are burnt in, because that step turns a picture of low depth
        // into 24 bits, and a 1-bit page would then be stored as JPEG.
        const bool jpeg = c.GetBitsPerPixel() >= 16;
        BurnThumbnailAnnotations(item.ItemNo);
        return FinishThumbnail(thumb, item, path, jpeg, sizeX, sizeY);
      }
      case ITEM_VIDEO: {
        if (!InList(kVideoList, item.Ext)) {
          thumb.ItemNo = -1;
          return false;
        }
        int ax = 4, ay = 3;
        const std::string frame = tmp + "\\thumbframe.bmp";
        if (!outside.grabVideoFrame || !outside.grabVideoFrame(file, 3000, frame, ax, ay) ||
            !LoadWorkImage(frame)) {
          return false;
        }
        // The display size follows the aspect ratio, not the pixels of the frame: 16 to 9 gives
        // 183 by 103. A ratio that is not positive counts as square, which also avoids a division
        // by zero.
        if (ax <= 0 || ay <= 0) ax = ay = 1;
        if (ax >= ay) {
          sizeY = 103;
          sizeX = ax * 103 / ay;
        } else {
          sizeX = 103;
          sizeY = ay * 103 / ax;
        }
        return FinishThumbnail(thumb, item, path, true, sizeX, sizeY);
      }
      case ITEM_SHORTCUT: {
        const std::string target = GetShortcutTargetPath(file);
        ItemRecord other;
        // The shortcut's own number is kept, so the thumbnail is filed under the shortcut while
        // kind, picture and date come from its target. No choice below yields ITEM_SHORTCUT, so
        // the call goes only one level deep.
        other.ItemNo = item.ItemNo;
        const std::string ext = ExtensionOf(target);
        other.Ext = ext;
        other.ItemType = InList(kImageList, ext)   ? ITEM_IMAGE
                         : InList(kTextList, ext)  ? ITEM_TEXT
                         : InList(kVideoList, ext) ? ITEM_VIDEO
                         : InList(kWebList, ext)   ? ITEM_WEB
                         : InList(kPdfList, ext)   ? ITEM_PDF
                         : InList(kUrlList, ext)   ? ITEM_INTERNET_SHORTCUT
                                                   : ITEM_OTHER;
        if (target.empty()) return false;
        return RenderFileImage(mode, thumb, other, &target, cancelled, skipAllowed);
      }
      case ITEM_PDF: {
        const std::string page = tmp + "\\1.tif";
        if (!outside.renderPdfPage || !outside.renderPdfPage(file, 1, page) ||
            !LoadWorkImage(page)) {
          thumb.ItemNo = -1;
          return false;
        }
        DisplaySizeOfImage(sizeX, sizeY);
        return FinishThumbnail(thumb, item, path, c.GetBitsPerPixel() >= 16, sizeX, sizeY);
      }
      case ITEM_WEB:
      case ITEM_INTERNET_SHORTCUT: {
        const std::string picture = tmp + "\\thumbweb.bmp";
        if (!outside.renderWebPage || !outside.renderWebPage(file, picture) ||
            !LoadWorkImage(picture)) {
          thumb.ItemNo = -1;
          return false;
        }
        return FinishThumbnail(thumb, item, path, c.GetBitsPerPixel() >= 16, 103, 103);
      }
      default: {
        // Sounds never get a picture; other documents of the thumbnail
        // extensions are printed through the virtual printer.
        if (item.ItemType == ITEM_SOUND) return false;
        if (mode == 2 && TheImportSettings().ImportMakeDocThumb == 1) return false;
        // Built in the form ".doc|", so the extensions in the settings need the closing bar too.
        // For a given path the extension of the file itself counts, not the one in the item.
        const std::string key = MakeLowerSjis("." + (path ? ExtensionOf(file) : item.Ext) + "|");
        if (TheImportSettings().ThumbExt.find(key) == std::string::npos) {
          thumb.ItemNo = -1;
          return false;
        }
        // Emptied before printing, so that an image1.tif found afterwards can only come from this
        // run.
        ClearFolderTree(tmp);
        bool stopped = false, skipped = false;
        const bool printed =
            outside.printToImage &&
            outside.printToImage(file, tmp, 1, 100, skipAllowed, &stopped, &skipped);
        // Reported before the failure check, so the caller can tell a stopped print from one that
        // failed.
        if (cancelled) *cancelled = stopped;
        if (!printed || stopped || (skipped && skipAllowed)) {
          thumb.ItemNo = -1;
          return false;
        }
        Sleep(100);
        if (!LoadWorkImage(tmp + "\\image1.tif")) {
          thumb.ItemNo = -1;
          return false;
        }
        // The picture is in the control by now, so the files of the print are no longer needed.
        ClearFolderTree(tmp);
        DisplaySizeOfImage(sizeX, sizeY);
        return FinishThumbnail(thumb, item, path, c.GetBitsPerPixel() >= 16, sizeX, sizeY);
      }
    }
  } catch (...) {
    // An exception from any of the steps counts as a failed picture and does not reach the caller.
    thumb.ItemNo = -1;
    return false;
  }
}
