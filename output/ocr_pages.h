// Recognition of page image files one after the other, and the text files
// the results are handed over in: the page's path followed by ".TXT".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "output/ocr_session.h"

// The text of the first page of an image file (Windows path); false when
// the file cannot be read or recognised.
bool RecognizeImageFile(const std::string& path, const OcrParams& params, int resolution,
                        std::string& text);

// Called after each page with its index, whether it was recognised and its
// text; answers false to stop before the next page.
using OcrPageDone = std::function<bool(int index, bool recognised, const std::string& text)>;
// Recognises the pages in order with the calling thread's engine; answers
// how many pages were done before the end or the stop.
int RecognizePageFiles(const std::vector<std::string>& paths,
                       const std::vector<unsigned>& resolutions, const OcrParams& params,
                       const OcrPageDone& done);

// The text file of a page image: its path followed by ".TXT".
std::string OcrTextFileOf(const std::string& pagePath);
// Writes a page's text to its text file (created or truncated), without a
// last end-of-file byte 0x1A. An empty text writes no file. False when the
// file cannot be written.
bool WriteOcrTextFile(const std::string& pagePath, const std::string& text);
