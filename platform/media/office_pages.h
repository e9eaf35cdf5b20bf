// Documents of other programs (word-processor, spreadsheet, presentation,
// text) turned into page images: the office suite run headless converts the
// document to PDF and Poppler's rasteriser writes one TIFF per page. Paths
// are POSIX and UTF-8.
#pragma once

#include <string>
#include <vector>

#include "platform/media/media.h"

namespace platform::media {

struct OfficePagesRequest {
  std::string source;        // the document
  std::string outputFolder;  // receives "<prefix><n>.tif", n from 1 in page order
  std::string prefix = "image";
  int dpi = 300;
  int maxPages = -1;       // the first pages only; -1 for all
  std::vector<int> pages;  // the pages to render (1-based); empty for all
  int timeoutMs = 120000;  // for each of the two programs
};

// Converts the document to PDF in a fresh private profile of the office
// suite (macros off, removed afterwards) in a scratch folder inside the
// output folder, which is removed again. kOk with the number of page files
// written.
Status ConvertOfficeToPages(const OfficePagesRequest& request, int& pagesWritten);

// The first step alone: the document as a PDF file at `pdfPath`.
Status ConvertOfficeToPdf(const std::string& source, const std::string& pdfPath, int timeoutMs);

// The second step alone: the selected pages of a PDF file as TIFF files.
Status RenderPdfPagesToTiff(const std::string& pdfPath, const OfficePagesRequest& request,
                            int& pagesWritten);

// The page ranges a selection and a maximum give: sorted, merged runs of
// pages (first, last), the last run open (last 0) when every page from its
// first on is wanted.
std::vector<std::pair<int, int>> PageRanges(const std::vector<int>& pages, int maxPages);

}  // namespace platform::media
