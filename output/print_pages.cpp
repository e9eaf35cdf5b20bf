// Printing page images and documents.
#include "output/print_pages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "output/office_print.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/format.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/imaging/result.h"
#include "platform/media/office_pages.h"

namespace img = platform::imaging;
namespace pp = platform::print;

namespace {

// These two item types decide the route: a stack is replaced by its pages in Collect, an image is
// drawn by PrintPageImage, and a collected record of another type goes to PrintOtherDocument.
constexpr LONG kItemStack = 1;
constexpr LONG kItemImage = 5;

// The function-local static is built on first use, so a burner may be set during static
// initialisation. Until then it holds an empty function, which PrintPageImage tests before
// calling.
ImageAnnotationBurner& Burner() {
  static ImageAnnotationBurner burner;
  return burner;
}

std::string Lower(const std::string& text) { return MakeLowerSjis(text); }

// The format must hold exactly one %s. The result is cut at 1023 bytes.
std::string Format(const char* format, const std::string& a) {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, format, a.c_str());
  return buffer;
}

}  // namespace

// Pixels become device pixels by way of inches: 1654 pixels at 200 dpi on a 600 dpi printer give
// 1654 / 200 * 600 = 4962. Adding 0.5 rounds to the nearest pixel.
PagePlacement PlacePageImage(int width, int height, int xres, int yres,
                             const pp::PrinterGeometry& printer, const PrintSettingsSet& settings) {
  // An image without a usable resolution counts as 96 dpi; this also keeps the divisions below
  // from dividing by zero.
  if (xres <= 0) xres = 96;
  if (yres <= 0) yres = 96;
  PagePlacement place;
  int w = static_cast<int>(static_cast<double>(width) / xres * printer.dpiX + 0.5);
  int h = static_cast<int>(static_cast<double>(height) / yres * printer.dpiY + 0.5);
  const bool paperTall = printer.paperHeight > printer.paperWidth;
  const bool paperWide = printer.paperWidth > printer.paperHeight;
  // A square image or square paper matches neither case and is never turned. Swapping w and h here
  // lets the fitting below work on the turned size.
  if (settings.rotate && w != h && ((w > h && paperTall) || (h > w && paperWide))) {
    place.rotate = true;
    std::swap(w, h);
  }
  const int marginX = static_cast<int>(settings.leftMarginMm * printer.dpiX / 25.4);
  const int marginY = static_cast<int>(settings.topMarginMm * printer.dpiY / 25.4);
  if (settings.fit && w > 0 && h > 0) {
    // The margin is subtracted before truncation: 4800 printable pixels less 10 mm at 600 dpi
    // (236.22) give 4563, so area plus the truncated margin of 236 stays within 4800.
    const int areaW =
        static_cast<int>(printer.printableWidth - settings.leftMarginMm * printer.dpiX / 25.4);
    const int areaH =
        static_cast<int>(printer.printableHeight - settings.topMarginMm * printer.dpiY / 25.4);
    const double ratioX = static_cast<double>(areaW) / w;
    const double ratioY = static_cast<double>(areaH) / h;
    // The smaller ratio limits the size, so the whole image fits and keeps its proportions. With
    // 4962 x 7017 in an area of 4563 x 6800 the ratios are 0.920 and 0.969: the width becomes 4563
    // and the height 6452. A small image is enlarged the same way.
    if (ratioY > ratioX) {
      h = static_cast<int>(h * ratioX);
      w = areaW;
    } else {
      w = static_cast<int>(w * ratioY);
      h = areaH;
    }
    // The printable area starts at the unprintable offsets.
    place.left = printer.offsetX + marginX;
    place.top = printer.offsetY + marginY;
  } else {
    // Without fitting, the margins count from the paper's corner, so the printer's offsets are not
    // added, and a size larger than the paper is not reduced.
    place.left = marginX;
    place.top = marginY;
  }
  place.width = w;
  place.height = h;
  return place;
}

// Both axes must pass or neither changes. For an image 1654 wide and a requested 1600 the ratio is
// 1.034, which passes. A requested size of 0 counts as a ratio of 1.
void SnapToImageSize(int imageWidth, int imageHeight, int& width, int& height) {
  const auto ratio = [](int image, int requested) {
    return requested == 0 ? 1.0 : static_cast<double>(image) / requested;
  };
  const double rx = ratio(imageWidth, width);
  const double ry = ratio(imageHeight, height);
  if (rx > 0.95 && rx < 1.05 && ry > 0.95 && ry < 1.05) {
    width = imageWidth;
    height = imageHeight;
  }
}

void SetImageAnnotationBurner(ImageAnnotationBurner burner) { Burner() = std::move(burner); }

bool PrintPageImage(pp::CPrintJob& job, img::CImage& image,
                    const std::vector<AnnotationItem>& annotations,
                    const PrintSettingsSet& settings) {
  // Annotations are drawn in before any turning, so they turn together with the image.
  if (settings.annotations && !annotations.empty() && Burner()) {
    if (!Burner()(image, annotations)) return false;
  }
  const PagePlacement place = PlacePageImage(image.Width(), image.Height(), image.XResolution(),
                                             image.YResolution(), job.Geometry(), settings);
  if (place.rotate && img::Rotate(image, 9000, 1, 0xFFFFFF) != img::kOk) return false;
  int width = place.width;
  int height = place.height;
  // This must follow the rotation: the placement's sizes are already swapped, and the image's own
  // sizes match them only once it has been turned.
  SnapToImageSize(image.Width(), image.Height(), width, height);
  return job.DrawImage(image, place.left, place.top, width, height);
}

int PrintOtherDocument(const std::string& windowsPath, const std::string& printer) {
  std::string posix;
  if (!platform::fs::ToPosixPath(windowsPath, posix) ||
      GetFileAttributes(windowsPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return 0;
  }
  // The job's title is the document's file name, not its whole path.
  const std::string title = common::FileNameOfPath(windowsPath);
  // Only the part from the last dot counts, in lower case: "a.v2.PDF" gives ".pdf". A name without
  // a dot goes to the office suite.
  const size_t dot = title.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : Lower(title.substr(dot));
  if (ext == ".pdf" || ext == ".txt" || ext == ".ps") {
    return pp::CPrintJob::SubmitFile(printer, posix, title);
  }
  // Any other document is printed by the office suite.
  return PrintOfficeDocument(windowsPath, printer, false);
}

bool IsPrintable(const ItemRecord& item, bool images, bool listed,
                 const std::string& lowerCaseList) {
  if (images && item.ItemType == kItemImage) return true;
  if (listed && !item.Ext.empty()) {
    // The closing bar keeps "doc" from matching an entry "*.docx|", so the last entry of the list
    // needs its bar too. The list must already be in lower case.
    return lowerCaseList.find("." + Lower(item.Ext) + "|") != std::string::npos;
  }
  return false;
}

CPrintRun::CPrintRun(CDesktopDb& db, bool sharedUse, ItemFileResolver resolver)
    : m_db(db), m_sharedUse(sharedUse), m_resolver(std::move(resolver)) {}

CPrintRun::~CPrintRun() { Release(); }

bool CPrintRun::Collect(const std::vector<LONG>& itemNos, const PrintOptions& options) {
  m_options = options;
  m_records.clear();
  const std::string list = Lower(options.extensionList);
  // Records gather in a local list and replace m_records only at the end, so an early return
  // leaves Count() at 0.
  std::vector<Entry> collected;
  for (LONG itemNo : itemNos) {
    Entry entry;
    if (!m_resolver || !m_resolver(itemNo, entry.item, entry.folder)) return false;
    if (entry.item.ItemType != kItemStack) {
      if (IsPrintable(entry.item, options.printImages, options.printListed, list)) {
        collected.push_back(entry);
      }
      continue;
    }
    if (!m_db.OpenStackPages(entry.item.ItemNo)) return false;
    LONG end = 0;
    ItemRecord page;
    while (m_db.FetchItem(page, &end) && !end) {
      if (IsPrintable(page, options.printImages, options.printListed, list)) {
        // A page is stored with its stack's folder, from which its file path is built later.
        collected.push_back({page, entry.folder});
      }
    }
    m_db.CloseItemCursor();
  }
  m_records = std::move(collected);
  return true;
}

bool CPrintRun::Lock(IPrintProgress* progress) {
  if (!m_sharedUse) return true;
  for (const Entry& entry : m_records) {
    const LONG itemNo = entry.item.ItemNo;
    const bool locked =
        entry.item.ItemType == kItemStack ? m_db.LockItemAlias(itemNo) : m_db.LockItem(itemNo);
    if (locked) {
      // Only locks actually obtained are noted, so the Release below never touches the document
      // another user holds.
      m_locked.push_back(itemNo);
      continue;
    }
    std::string holder;
    m_db.GetLockHolderName(itemNo, holder);
    if (progress) {
      progress->ShowMessage(holder.empty() ? std::string("この文書は他のユーザーが編集中です。")
                                           : Format("この文書は%sが編集中です。", holder));
    }
    Release();
    return false;
  }
  return true;
}

void CPrintRun::Release() {
  for (LONG itemNo : m_locked) m_db.UnlockItem(itemNo);
  // Emptying the list makes a repeated call do nothing, which matters because the destructor
  // releases as well.
  m_locked.clear();
}

bool CPrintRun::LoadPage(const Entry& entry, img::CImage& image) {
  const std::string path = entry.folder + entry.item.Title + "." + entry.item.Ext;
  std::string posix;
  if (!platform::fs::ToPosixPath(path, posix)) return false;
  if (img::LoadFile(posix, 0, 0, image) != img::kOk) return false;
  img::FileInfo info;
  // A BMP without a stored resolution reads as 150 dpi: it takes the import's.
  if (img::GetFileInfo(posix, 0, info) == img::kOk && info.format == img::kFormatBmp &&
      image.XResolution() == 150 && GetBmpResolution(path.c_str()) == 0) {
    // A BMP whose header really stores 150 dpi keeps it, since GetBmpResolution is then not 0.
    // Otherwise 1600 pixels at an import setting of 400 print 4 inches wide instead of 10.67.
    image.SetResolution(m_options.importBmpResolution, m_options.importBmpResolution);
  }
  return true;
}

CPrintRun::Result CPrintRun::Print(pp::CPrintJob& job, const std::string& title, int from, int to,
                                   IPrintProgress* progress) {
  const int count = Count();
  if (count == 0) return Failed;
  // Out-of-range ends are pulled in: with 5 records, 0 to 9 prints 1 to 5, while 4 to 2 prints 4,
  // 3, 2.
  from = std::clamp(from, 1, count);
  to = std::clamp(to, 1, count);
  const int step = to >= from ? 1 : -1;
  if (!job.StartDoc(title)) return Failed;
  bool failed = false;
  // The loop has no condition of its own; the break after page `to` ends it in either direction.
  for (int page = from;; page += step) {
    if (progress) progress->ShowPage(page);
    const Entry& entry = m_records[page - 1];
    if (entry.item.ItemType == kItemImage) {
      img::CImage image;
      if (!job.StartPage()) {
        job.AbortDoc();
        return Failed;
      }
      std::vector<AnnotationItem> annotations;
      AnnRecord ann;
      ann.ItemNo = entry.item.ItemNo;
      // Unreadable annotations do not stop the page: it prints without them, and lines that do not
      // parse are skipped.
      if (m_db.ReadAnnotations(ann)) {
        for (const std::string& line : ann.Lines) {
          AnnotationItem item;
          if (ParseAnnotationLine(line.c_str(), item)) annotations.push_back(item);
        }
      }
      // A page that cannot be loaded or drawn is reported but still ended, and the run goes on;
      // only the final result becomes Failed.
      if (!LoadPage(entry, image) || !PrintPageImage(job, image, annotations, m_options.page)) {
        failed = true;
        if (progress) progress->ShowMessage("印刷に失敗しました。");
      }
      if (!job.EndPage()) {
        job.AbortDoc();
        return Failed;
      }
    } else {
      const std::string path = entry.folder + entry.item.Title + "." + entry.item.Ext;
      if (PrintOtherDocument(path, job.Printer()) == 0) {
        failed = true;
        if (progress) {
          progress->ShowMessage(
              "このファイルはアプリケーションに関連付けられていないので印刷できません\n" +
              platform::fs::PathForUser(path));
        }
      }
    }
    // The cancel button stops the job: nothing of it reaches the printer.
    if (progress && progress->IsCancelled()) {
      // Cancelling is asked after the last record too, before EndDoc, so the job can still be
      // aborted then.
      job.AbortDoc();
      return Cancelled;
    }
    if (page == to) break;
  }
  if (!job.EndDoc()) return Failed;
  // Failed here can also mean that the document was completed with some records missing.
  return failed ? Failed : Printed;
}
