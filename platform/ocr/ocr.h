// Text recognition of page images. The recognition library stays behind
// this header: callers hand over an image of the imaging engine and get
// CP932 text, character boxes and the page's orientation back.
//
// Each thread has one engine (ThreadOcrEngine); it loads a language's data
// the first time that language is asked for and keeps it for every later
// page, since loading the data costs far more than recognising a page.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/imaging/image.h"

namespace platform::ocr {

// Languages of recognition.
enum OcrLanguage { kOcrJapanese = 0, kOcrEnglish = 1 };

// How the page is laid out, the values of the program's layout choice.
enum OcrLayout {
  kLayoutAutomatic = 0,
  kLayoutHorizontalOneColumn = 1,
  kLayoutHorizontalColumns = 2,
  kLayoutVerticalOneColumn = 3,
  kLayoutVerticalColumns = 4,
};

// A rectangle of the page in pixels; right and bottom are exclusive.
struct OcrRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct OcrRequest {
  int language = kOcrJapanese;
  int layout = kLayoutAutomatic;
  int resolution = 0;          // dots per inch; 0 takes the image's own
  std::vector<OcrRect> areas;  // recognised in order; empty is the whole page
  std::string whitelist;       // CP932 characters that may be read; empty is any
  bool wantBoxes = false;      // fill OcrResult::boxes
};

// One recognised character and where it lies on the page.
struct OcrCharBox {
  std::string text;  // CP932; empty when the character has no CP932 form
  OcrRect rect;
};

struct OcrResult {
  std::string text;  // CP932, lines ended with "\r\n"
  std::vector<OcrCharBox> boxes;
};

class COcrEngine {
 public:
  COcrEngine();
  ~COcrEngine();
  COcrEngine(const COcrEngine&) = delete;
  COcrEngine& operator=(const COcrEngine&) = delete;

  // Recognises `image` (any depth). False when the language data cannot be
  // loaded or the image is empty; `result` is then empty.
  bool Recognize(const imaging::CImage& image, const OcrRequest& request, OcrResult& result);
  // How far the page's content is turned clockwise: 0, 90, 180 or 270; -1
  // when it cannot be told (no text found, data missing).
  int DetectOrientation(const imaging::CImage& image, int resolution = 0);
  // Whether the data of `language` (and, for Japanese, vertical text) is installed.
  bool IsLanguageAvailable(int language, bool vertical = false);
  // How many times language data was loaded by this engine: stays at one per
  // language however many pages are recognised.
  int LoadCount() const;

 private:
  struct State;
  std::unique_ptr<State> m;
};

// The calling thread's engine, made on first use and kept until the thread ends.
COcrEngine& ThreadOcrEngine();

}  // namespace platform::ocr
