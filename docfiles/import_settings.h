// The preferences the document import reads (profile section "Browser",
// held by the main frame) and the services of other parts of the program
// that the import calls: OCR, and the outside formats (HTML pages, videos,
// PDF pages, text extraction). The program fills these at start-up; while a
// service is unset it answers "cannot" and the import goes on without it.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ImportSettings {
  int ShowFolderMax2000 = 2000;  // most documents of one folder (stacks not counted)
  int ImportAutoOcr = 1;
  int ImportOcrLng = 0;
  int ImportAutoRotate = 1;
  int ImportMakeDocThumb = 0;
  int ImportMultiPage = 0;  // 0 expand and hide, 1 expand and delete, 2 keep as one
  int ImportJpegComp = 2;
  int ImportFormat[4] = {2, 1, 1, 1};  // black and white, grey, palette, full colour
  int ScanJpegComp = 2;
  int ScanFormat[4] = {2, 1, 1, 1};
  int ScanSpin = 0;
  int ScanSpinR = 0;
  int ScanInvert = 0;
  int ScanDeskew = 0;
  int ScanDespeckle = 0;
  int ScanAutoOcr = 1;
  int ScanOcrLng = 0;
  int ScanTopdf = 0;
  std::string ThumbExt;  // ".ext|" entries of documents printed for a thumbnail
};

ImportSettings& TheImportSettings();

// The OCR engine's recognition of one page of an image file: the text (when
// wantText) and the page's orientation in degrees (when wantOrientation).
// False when the page could not be recognised.
using OcrImageFileFn =
    std::function<bool(const std::string& path, int page, int language, bool wantText,
                       bool wantOrientation, std::string& text, int& angle)>;
// Selects the OCR engine (forced to the basic one when asked); true when
// the engine in use is an outside product.
using SelectOcrEngineFn = std::function<bool(bool forceBasic)>;

// Pages (an image file's path and page) that are about to be recognised one
// after another with `language`, each for its text and/or its orientation:
// the engine may recognise them ahead, side by side.
using AnnounceOcrPagesFn = std::function<void(const std::vector<std::pair<std::string, int>>& pages,
                                              int language, bool wantText, bool wantOrientation)>;

struct ImportServices {
  OcrImageFileFn ocrImageFile;
  AnnounceOcrPagesFn announceOcrPages;
  SelectOcrEngineFn selectOcrEngine;
  std::function<void()> endOcrEngine;
};

ImportServices& TheImportServices();

// Stops the OCR engine that imports may have started, and with it the
// frame's busy state; nothing when none runs. Every import ends with it.
void EndImportOcr();
