// Text recognition of page images. The recognition library stays behind
// this header: callers hand over an image of the imaging engine and get
// CP932 text, character boxes and the page's orientation back.
//
// Each thread has one engine (ThreadOcrEngine); it loads a language's data
// the first time that language is asked for and keeps it for every later
// page, since loading the data costs far more than recognising a page.
//
// Recognition needs about 300 dots per inch: a page of a finer resolution is
// reduced to that before it is read, and a page that would still be larger
// than kMaxRecognitionPixels is refused (OcrResult::tooLarge) without being
// converted, so that no page costs more memory than that bound allows.
#pragma once

#include <cstdint>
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
  bool wantLayout = false;     // fill OcrResult::lines
};

// One recognised word and where its ink lies on the page.
struct OcrWord {
  std::string text;  // CP932; characters without a CP932 form are left out
  OcrRect rect;
};

// One line of words, left to right, with the height of its baseline.
struct OcrLine {
  OcrRect rect;
  int baseline = 0;  // y of the baseline under the middle of the line
  std::vector<OcrWord> words;
};

struct OcrResult {
  std::string text;            // CP932, lines ended with "\r\n"
  std::vector<OcrLine> lines;  // in reading order, pixels of the given image
  bool tooLarge = false;       // refused: larger than recognition takes
};

// The largest page recognition takes, in pixels after the reduction to the
// resolution it needs (an A2 sheet at 300 dpi fits).
constexpr std::int64_t kMaxRecognitionPixels = 40'000'000;
// The resolution recognition reads at.
constexpr int kRecognitionResolution = 300;

// By how much a page of `width` x `height` pixels at `resolution` dots per
// inch (0 when unknown) is reduced before it is recognised: a whole factor
// of 1 or more that keeps at least kRecognitionResolution. 0 when the page
// is refused: still above kMaxRecognitionPixels, or empty.
int RecognitionReduction(std::int64_t width, std::int64_t height, int resolution);
// The further reduction the orientation check makes of a page of `width` x
// `height` pixels stating `resolution` (0 when it states none), when its
// pixels can be decoded at a reduced size (a JPEG file): 2 for a camera's
// picture, whose turn shows as well at half its size; otherwise 1.
int OrientationReduction(std::int64_t width, std::int64_t height, int resolution);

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
