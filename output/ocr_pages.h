// Recognition of page image files, one page or several side by side, and the
// text files the results are handed over in: the page's path followed by
// ".TXT".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "output/ocr_session.h"

namespace output {
class COcrBatch;
}

// How recognising a page file went.
enum OcrPageOutcome {
  kOcrPageRead = 0,
  kOcrPageFailed = 1,    // the file cannot be read or recognised
  kOcrPageTooLarge = 2,  // larger than recognition takes; not read at all
};

// The text of the first page of an image file (Windows path); false when
// the file cannot be read or recognised. A page too large for recognition is
// refused before it is read (`outcome` says which).
bool RecognizeImageFile(const std::string& path, const OcrParams& params, int resolution,
                        std::string& text, OcrPageOutcome* outcome = nullptr);

// Page image files recognised side by side on the recognition threads, one
// engine per thread, and taken page by page on the calling thread: the OCR
// dialog's run over all pages. Pages not yet started when the run is
// destroyed are not recognised; the results of pages in work are dropped.
class COcrPageFiles {
 public:
  // `idle` runs on the calling thread while it waits for a page.
  COcrPageFiles(std::vector<std::string> paths, std::vector<unsigned> resolutions,
                const OcrParams& params, std::function<void()> idle = {});
  ~COcrPageFiles();
  COcrPageFiles(const COcrPageFiles&) = delete;
  COcrPageFiles& operator=(const COcrPageFiles&) = delete;

  // Has page `page` recognised (again); an urgent page goes before the
  // pages still waiting.
  void Start(int page, bool urgent = false);
  // Waits for page `page`, started before: how it went and its text.
  OcrPageOutcome Take(int page, std::string& text);

 private:
  struct Page;
  std::vector<std::string> m_paths;
  std::vector<unsigned> m_resolutions;
  OcrParams m_params;
  std::vector<std::shared_ptr<Page>> m_pages;
  std::unique_ptr<output::COcrBatch> m_batch;
};

// The text file of a page image: its path followed by ".TXT".
std::string OcrTextFileOf(const std::string& pagePath);
// Writes a page's text to its text file (created or truncated), without a
// last end-of-file byte 0x1A. An empty text writes no file. False when the
// file cannot be written.
bool WriteOcrTextFile(const std::string& pagePath, const std::string& text);
