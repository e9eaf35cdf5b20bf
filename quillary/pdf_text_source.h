// The text layer of converted PDF pages: the desktop keeps a page's text but
// not where its words lie, so every page is recognised again for its layout.
#pragma once

#include <string>
#include <vector>

#include "output/pdf_convert.h"
#include "platform/ocr/ocr.h"

// The recognised lines and words as the text layer places them.
void PageTextOfResult(const platform::ocr::OcrResult& result, PageText& out);

class COcrPageTextSource : public IPageTextSource {
 public:
  // Takes the language last chosen for recognition (the program's profile)
  // on the user-interface thread: pages are recognised on worker threads.
  void BeginRun() override;
  bool GetPageText(const char* imagePath, const ItemRecord& page, const std::string& storedText,
                   PageText& out) override;

 private:
  int m_language = platform::ocr::kOcrJapanese;
};

// Gives the conversion command the recognising source.
void InstallPdfTextSource();
