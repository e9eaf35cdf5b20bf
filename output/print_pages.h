// Printing documents: page images drawn on the printer at their physical
// size or fitted to the paper, turned to the paper's orientation, with their
// annotations; other documents sent to the printer as documents of their
// own (PDF and text directly, office documents by way of a PDF).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/imaging/image.h"
#include "platform/print/print.h"
#include "store/desktop_db.h"
#include "store/records.h"

// Which preference set a page print uses: 1 the print page, 2 and 3 the two
// PDF printer pages; any other value counts as 1.
enum PrintSettingsKind : int {
  PRINT_SETTINGS_PRINT = 1,
  PRINT_SETTINGS_PDF_PRINTER_1 = 2,
  PRINT_SETTINGS_PDF_PRINTER_2 = 3,
};

struct PrintSettingsSet {
  int leftMarginMm = 0;
  int topMarginMm = 0;
  bool rotate = true;       // turn to the paper's orientation
  bool fit = true;          // fit to the printable area
  bool annotations = true;  // print annotations
};

// Where and how big a page image is drawn, in device pixels from the
// paper's top left corner; `rotate` when it is turned by 90 degrees first.
struct PagePlacement {
  bool rotate = false;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// The placement of an image of `width` x `height` pixels at `xres` x `yres`
// dpi: its physical size on the printer, turned when its orientation
// differs from the paper's, fitted into the printable area less the
// margins when asked, otherwise at the margins from the paper's corner.
PagePlacement PlacePageImage(int width, int height, int xres, int yres,
                             const platform::print::PrinterGeometry& printer,
                             const PrintSettingsSet& settings);

// A drawn size within 5 % of the image's own size becomes that size, so the
// printer gets the pixels unscaled.
void SnapToImageSize(int imageWidth, int imageHeight, int& width, int& height);

// Draws annotation items into an image held in memory; false on failure.
// Until one is set, page images are printed as stored.
using ImageAnnotationBurner =
    std::function<bool(platform::imaging::CImage& image, const std::vector<AnnotationItem>& items)>;
void SetImageAnnotationBurner(ImageAnnotationBurner burner);

// Prints one page image on the current page of the job. False when it could
// not be drawn (the caller reports it).
bool PrintPageImage(platform::print::CPrintJob& job, platform::imaging::CImage& image,
                    const std::vector<AnnotationItem>& annotations,
                    const PrintSettingsSet& settings);

// Sends a document that is not a page image to the printer as a job of its
// own: PDF, PostScript and text files as they are, other documents as the
// PDF the office suite makes of them. The job's id, or 0 when it cannot be
// printed.
int PrintOtherDocument(const std::string& windowsPath, const std::string& printer);

// What the print command shows and asks while it runs.
class IPrintProgress {
 public:
  virtual ~IPrintProgress() = default;
  virtual void ShowPage(int pageNumber) = 0;
  virtual bool IsCancelled() = 0;
  virtual void ShowMessage(const std::string& text) = 0;
};

struct PrintOptions {
  PrintSettingsSet page;
  bool printImages = true;        // image documents
  bool printListed = false;       // documents whose extension is listed
  std::string extensionList;      // "*.txt|*.doc|"
  int importBmpResolution = 400;  // for BMP files that store none
};

// Whether a document (not a stack) is printed under the options.
bool IsPrintable(const ItemRecord& item, bool images, bool listed,
                 const std::string& lowerCaseList);

// The item's row and the folder of its file ending with "\"; false when the
// row, the folder or the document's file is missing.
using ItemFileResolver = std::function<bool(LONG itemNo, ItemRecord& item, std::string& folder)>;

class CPrintRun {
 public:
  enum Result { Printed = 0, Cancelled = 1, Failed = 2 };

  CPrintRun(CDesktopDb& db, bool sharedUse, ItemFileResolver resolver);
  ~CPrintRun();

  // Collects the printable documents and stack pages of the items in order;
  // false (nothing collected) when one of them cannot be found.
  bool Collect(const std::vector<LONG>& itemNos, const PrintOptions& options);
  int Count() const { return static_cast<int>(m_records.size()); }
  const ItemRecord& Record(int index) const { return m_records[index].item; }
  // The file of a collected record (Windows path).
  std::string FilePath(int index) const {
    return m_records[index].folder + m_records[index].item.Title + "." + m_records[index].item.Ext;
  }

  // Locks the collected documents on a shared desktop; false with the
  // message shown when another user holds one (the locks taken so far are
  // given back).
  bool Lock(IPrintProgress* progress);

  // Prints the records `from` to `to` (1-based, both included, backwards
  // when `to` is below `from`) on the opened job's printer as one document.
  Result Print(platform::print::CPrintJob& job, const std::string& title, int from, int to,
               IPrintProgress* progress);

  // Gives back the locks this run took, and only those.
  void Release();

 private:
  struct Entry {
    ItemRecord item;
    std::string folder;
  };
  bool LoadPage(const Entry& entry, platform::imaging::CImage& image);

  CDesktopDb& m_db;
  bool m_sharedUse;
  ItemFileResolver m_resolver;
  PrintOptions m_options;
  std::vector<Entry> m_records;
  std::vector<LONG> m_locked;
};

// The horizontal resolution a BMP file's header stores, in dots per inch
// (50 to 1200), or 0 when it holds none or the file cannot be read.
int GetBmpResolution(const char* windowsPath);

// Writes a packed DIB (40-byte header, colour table, rows bottom-up) as a BMP
// file. `rowMode` 1: the block's rows are 32-bit aligned; 0: decided by the
// block size; otherwise 16-bit aligned. False when the block is unusable or
// the file cannot be written.
bool SaveDibAsBmp(const char* windowsPath, const std::uint8_t* dib, std::size_t size, int rowMode);
