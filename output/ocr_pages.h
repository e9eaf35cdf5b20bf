// Recognition of page image files, one page or several side by side, and the
// text files the results are handed over in: the page's path followed by
// ".TXT".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "output/ocr_session.h"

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

// Called after each page with its index, how it went and its text; answers
// false to stop before the next page.
using OcrPageDone = std::function<bool(int index, OcrPageOutcome outcome, const std::string& text)>;
// Recognises the pages side by side on the recognition threads. `done` is
// called on the calling thread for each page in page order, as soon as that
// page is read; `idle` runs on the calling thread while it waits. Answers how
// many pages were done before the end or the stop; pages after a stop are
// not recognised, or their results are dropped.
int RecognizePageFiles(const std::vector<std::string>& paths,
                       const std::vector<unsigned>& resolutions, const OcrParams& params,
                       const OcrPageDone& done, const std::function<void()>& idle = {});

// The text file of a page image: its path followed by ".TXT".
std::string OcrTextFileOf(const std::string& pagePath);
// Writes a page's text to its text file (created or truncated), without a
// last end-of-file byte 0x1A. An empty text writes no file. False when the
// file cannot be written.
bool WriteOcrTextFile(const std::string& pagePath, const std::string& text);
