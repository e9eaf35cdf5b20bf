// The virtual printer's rendering: the pages of a PDF file at a resolution,
// written as the printer's record file ("$$VLT Uni": a page header with its
// colour mode, unit, resolution and size, then one record per pixel row,
// runs of white rows as one record). Paths are POSIX and UTF-8.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/media/media.h"

namespace platform::media {

struct VirtualPrintJob {
  std::string pdfPath;
  std::string outputFile;  // made new; removed again when the job fails
  int dpi = 300;
  int maxPages = -1;       // the first pages only; -1 for all
  std::vector<int> pages;  // the pages to print (1-based); empty for all
  int timeoutMs = 120000;  // for the rasteriser of each run of pages
  // Counted up as pages are written, for a watcher on another thread.
  std::atomic<int>* pagesWritten = nullptr;
};

// kOk with at least one page written.
Status PrintPdfToRecordFile(const VirtualPrintJob& job);

}  // namespace platform::media
