// The outside formats that the document import and the thumbnails reach:
// text extraction of documents, the first page of a PDF file, the first
// frame of a video and a web page rendered to a picture. Their converters
// fill these entries when the program starts; an unset entry answers
// "cannot" (false), and the import goes on without what it would give.
#pragma once

#include <functional>
#include <string>

struct OutsideFormats {
  // The document's text (CP932) for any kind of document file
  // (ExtractDocumentTextToString): true with the text.
  std::function<bool(const std::string& path, std::string& text)> extractDocumentText;
  // Writes page `page` (from 1) of a PDF file as a TIFF image: true when the
  // image file was written.
  std::function<bool(const std::string& pdfPath, int page, const std::string& imagePath)>
      renderPdfPage;
  // Writes the video's frame at `milliseconds` as a 24-bit image file, with
  // the video's aspect ratio: true when written.
  std::function<bool(const std::string& videoPath, int milliseconds, const std::string& imagePath,
                     int& aspectX, int& aspectY)>
      grabVideoFrame;
  // Renders a web page, mail or internet shortcut to an image file: true
  // when written.
  std::function<bool(const std::string& path, const std::string& imagePath)> renderWebPage;
  // Prints a document of another program through the virtual printer into
  // "image<n>.tif" pages of `folder` (at most `maxPages`, -1 all, at `dpi`),
  // with the printer's window; true when the pages are there. `cancelled`
  // and `skipped` tell whether the user stopped everything or only this
  // document (skipping offered with `showSkip`). Unset: nothing is printed.
  std::function<bool(const std::string& path, const std::string& folder, int maxPages, int dpi,
                     bool showSkip, bool* cancelled, bool* skipped)>
      printToImage;
};

OutsideFormats& TheOutsideFormats();
