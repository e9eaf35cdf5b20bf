// Conversion of image documents and stacks into searchable PDF files: one PDF
// page per page image, optionally with the annotations burnt in and with an
// invisible text layer placed over the recognised characters. The engine has
// no windows; the conversion dialog shows its status and messages through
// IPdfConvertSink.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/wintypes.h"
#include "store/desktop_db.h"
#include "store/records.h"

class CPdfDocument;
class CPdfPageModel;

struct PdfConvertOptions {
  bool textLayer = false;    // add the invisible text layer
  bool annotations = false;  // burn the annotations into the page images
  double scale = 1.0;        // factor on the pixel size of every page image
  int jpegQuality = 70;      // for pages that are not 1 bit
};

// The recognised text of one page image, line by line and word by word, with
// the boxes of the words' ink in pixels of the image that was recognised.
struct PageTextWord {
  std::string text;  // CP932
  RECT box{};
};
struct PageTextLine {
  RECT box{};
  LONG baseline = 0;  // y of the line's baseline
  std::vector<PageTextWord> words;
};
struct PageText {
  std::vector<PageTextLine> lines;
};

// Where the text of a page comes from: the recognition engine fills it.
// `storedText` is the page's stored text (possibly empty). False when there
// is no result for the page; it then has no text layer. The conversion asks
// for several pages at once from its worker threads.
class IPageTextSource {
 public:
  virtual ~IPageTextSource() = default;
  // Called on the conversion's own thread before its first page.
  virtual void BeginRun() {}
  virtual bool GetPageText(const char* imagePath, const ItemRecord& page,
                           const std::string& storedText, PageText& out) = 0;
};

// Draws annotation items into the image file at `imagePath` and writes the
// result as a 24-bit BMP at `outPath`; false on failure. Until one is set,
// pages are converted as stored.
using AnnotationBurner = std::function<bool(
    const char* imagePath, const std::vector<AnnotationItem>& items, const char* outPath)>;
void SetAnnotationBurner(AnnotationBurner burner);
const AnnotationBurner& GetAnnotationBurner();

// Adds the text layer of one page: every line on its baseline, each word
// filling the width of its box, every coordinate multiplied by `scale`. A
// single-byte character is written as its full-width form; blanks and
// control characters are dropped. Neighbouring words of a line with Japanese
// between them are one run, as Japanese is written without blanks; between
// two words of Latin letters or digits readers of the PDF find a blank.
// Returns the number of lines added.
int AddTextLayer(CPdfPageModel& model, const PageText& text, double scale);

// What the conversion tells its window.
class IPdfConvertSink {
 public:
  virtual ~IPdfConvertSink() = default;
  virtual void ShowStatus(const std::string& text) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
};

class CPdfConverter {
 public:
  // The run result: every listed document handled (some may have been
  // skipped with a message), or the run stopped by an error.
  enum Result { Done = 0, Stopped = 1 };

  CPdfConverter(CDesktopDb& db, bool sharedUse);

  void SetOptions(const PdfConvertOptions& options) { m_options = options; }
  // Called on the converting thread while it waits for pages in work (the
  // window's waiting messages).
  void SetIdle(std::function<void()> idle) { m_idle = std::move(idle); }
  void SetTextSource(IPageTextSource* source) { m_textSource = source; }
  void SetSink(IPdfConvertSink* sink) { m_sink = sink; }

  // The output path for an item: the Title with ".pdf", or Title + "その" +
  // counter when that name is taken in the output folder or among the
  // item's folder documents. `outputFolder` ends with a backslash.
  std::string ChooseOutputPath(const ItemRecord& item, const std::string& outputFolder);

  // Converts the items in order. `folderPath` is the directory of the
  // current folder (no trailing backslash), where the page images lie;
  // `workFolder` takes the scratch files; `outputFolder` ends with a
  // backslash.
  Result Run(const std::vector<LONG>& itemNos, const std::string& folderPath,
             const std::string& workFolder, const std::string& outputFolder);

  // The PDF files written, in order.
  const std::vector<std::string>& GetCreatedFiles() const { return m_created; }

 private:
  struct PageWork;
  // The desktop's part of a page (its annotations burnt into a copy of its
  // own, numbered by `index`, and its stored text); false when the
  // annotations could not be burnt.
  bool PreparePage(PageWork& work, const ItemRecord& page, const std::string& folderPath,
                   const std::string& workFolder, int index);
  // The page read, scaled, encoded and recognised, on a recognition thread;
  // false when the image could not be read or encoded.
  bool ConvertPage(PageWork& work) const;
  bool LockForRun(const ItemRecord& item);
  void UnlockAfterRun();
  void Status(const std::string& text);
  void Message(const std::string& text);

  CDesktopDb& m_db;
  bool m_sharedUse;
  PdfConvertOptions m_options;
  IPageTextSource* m_textSource = nullptr;
  IPdfConvertSink* m_sink = nullptr;
  std::function<void()> m_idle;
  std::vector<std::string> m_created;
  std::vector<LONG> m_lockedItems;
};
