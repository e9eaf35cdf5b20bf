// The text layer of converted PDF pages: the desktop keeps a page's text but
// not where its characters lie, so every page is recognised again for its
// character boxes.
#pragma once

#include <string>
#include <vector>

#include "output/pdf_convert.h"
#include "platform/ocr/ocr.h"

// The recognised characters as the text layer walks them: one box per
// character in reading order, a line end where the next character starts a
// new row; characters without a CP932 form are left out.
void CharBoxesOfResult(const platform::ocr::OcrResult& result, PageCharBoxes& out);

class COcrPageTextSource : public IPageTextSource {
 public:
  bool GetPageText(const char* imagePath, const ItemRecord& page, const std::string& storedText,
                   PageCharBoxes& out) override;
};

// Gives the conversion command the recognising source.
void InstallPdfTextSource();
