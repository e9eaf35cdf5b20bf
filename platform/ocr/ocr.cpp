#include "platform/ocr/ocr.h"

#include <leptonica/allheaders.h>
#include <tesseract/publictypes.h>

#include <algorithm>
#include <map>
#include <memory>

#include "platform/imaging/codecs.h"
#include "platform/imaging/process.h"
#include "platform/sys/lazy_library.h"
#include "platform/text/cp932.h"

// The library splits its work over OpenMP threads that wait for each other
// by spinning; on a busy machine that makes a page take many times longer.
// Each thread's engine recognises on that thread alone.
extern "C" void omp_set_max_active_levels(int levels);

// The library's C interface as far as it is used (its own header brings
// <chrono>, which the program's character set cannot compile); the handles
// are opaque.
extern "C" {
struct TessBaseAPI;
struct TessResultIterator;
struct TessPageIterator;
TessBaseAPI* TessBaseAPICreate();
void TessBaseAPIDelete(TessBaseAPI* handle);
void TessBaseAPIEnd(TessBaseAPI* handle);
int TessBaseAPIInit2(TessBaseAPI* handle, const char* datapath, const char* language,
                     tesseract::OcrEngineMode oem);
int TessBaseAPISetVariable(TessBaseAPI* handle, const char* name, const char* value);
void TessBaseAPISetPageSegMode(TessBaseAPI* handle, tesseract::PageSegMode mode);
void TessBaseAPISetImage2(TessBaseAPI* handle, Pix* pix);
void TessBaseAPISetSourceResolution(TessBaseAPI* handle, int ppi);
void TessBaseAPISetRectangle(TessBaseAPI* handle, int left, int top, int width, int height);
char* TessBaseAPIGetUTF8Text(TessBaseAPI* handle);
TessResultIterator* TessBaseAPIGetIterator(TessBaseAPI* handle);
void TessBaseAPIClear(TessBaseAPI* handle);
Pix* TessBaseAPIGetThresholdedImage(TessBaseAPI* handle);
int TessBaseAPIMeanTextConf(TessBaseAPI* handle);
int TessBaseAPIDetectOrientationScript(TessBaseAPI* handle, int* degrees, float* confidence,
                                       const char** script, float* scriptConfidence);
char* TessResultIteratorGetUTF8Text(const TessResultIterator* handle,
                                    tesseract::PageIteratorLevel level);
TessPageIterator* TessResultIteratorGetPageIterator(TessResultIterator* handle);
int TessPageIteratorBoundingBox(const TessPageIterator* handle, tesseract::PageIteratorLevel level,
                                int* left, int* top, int* right, int* bottom);
int TessPageIteratorIsAtBeginningOf(const TessPageIterator* handle,
                                    tesseract::PageIteratorLevel level);
int TessPageIteratorBaseline(const TessPageIterator* handle, tesseract::PageIteratorLevel level,
                             int* x1, int* y1, int* x2, int* y2);
int TessResultIteratorNext(TessResultIterator* handle, tesseract::PageIteratorLevel level);
void TessResultIteratorDelete(TessResultIterator* handle);
void TessDeleteText(const char* text);
}

namespace platform::ocr {

namespace {

// The recognition library, opened the first time a page is recognised.
struct TessApi {
  QUILLARY_LAZY_FUNCTION(TessBaseAPICreate);
  QUILLARY_LAZY_FUNCTION(TessBaseAPIDelete);
  QUILLARY_LAZY_FUNCTION(TessBaseAPIEnd);
  QUILLARY_LAZY_FUNCTION(TessBaseAPIInit2);
  QUILLARY_LAZY_FUNCTION(TessBaseAPISetVariable);
  QUILLARY_LAZY_FUNCTION(TessBaseAPISetPageSegMode);
  QUILLARY_LAZY_FUNCTION(TessBaseAPISetImage2);
  QUILLARY_LAZY_FUNCTION(TessBaseAPISetSourceResolution);
  QUILLARY_LAZY_FUNCTION(TessBaseAPISetRectangle);
  QUILLARY_LAZY_FUNCTION(TessBaseAPIGetUTF8Text);
  QUILLARY_LAZY_FUNCTION(TessBaseAPIGetIterator);
  QUILLARY_LAZY_FUNCTION(TessBaseAPIClear);
  QUILLARY_LAZY_FUNCTION(TessBaseAPIGetThresholdedImage);
  QUILLARY_LAZY_FUNCTION(TessBaseAPIMeanTextConf);
  QUILLARY_LAZY_FUNCTION(TessBaseAPIDetectOrientationScript);
  QUILLARY_LAZY_FUNCTION(TessResultIteratorGetUTF8Text);
  QUILLARY_LAZY_FUNCTION(TessResultIteratorGetPageIterator);
  QUILLARY_LAZY_FUNCTION(TessPageIteratorBoundingBox);
  QUILLARY_LAZY_FUNCTION(TessPageIteratorIsAtBeginningOf);
  QUILLARY_LAZY_FUNCTION(TessPageIteratorBaseline);
  QUILLARY_LAZY_FUNCTION(TessResultIteratorNext);
  QUILLARY_LAZY_FUNCTION(TessResultIteratorDelete);
  QUILLARY_LAZY_FUNCTION(TessDeleteText);
  QUILLARY_LAZY_FUNCTION(omp_set_max_active_levels);
};

// Null when the library or one of its functions is missing.
const TessApi* Tess() {
  static const TessApi* const api = []() -> const TessApi* {
    static sys::CLazyLibrary library(QUILLARY_SONAME_TESSERACT);
    static TessApi t;
    bool ok = true;
#define QUILLARY_BIND(f) ok = library.Bind(t.f, #f) && ok
    QUILLARY_BIND(TessBaseAPICreate);
    QUILLARY_BIND(TessBaseAPIDelete);
    QUILLARY_BIND(TessBaseAPIEnd);
    QUILLARY_BIND(TessBaseAPIInit2);
    QUILLARY_BIND(TessBaseAPISetVariable);
    QUILLARY_BIND(TessBaseAPISetPageSegMode);
    QUILLARY_BIND(TessBaseAPISetImage2);
    QUILLARY_BIND(TessBaseAPISetSourceResolution);
    QUILLARY_BIND(TessBaseAPISetRectangle);
    QUILLARY_BIND(TessBaseAPIGetUTF8Text);
    QUILLARY_BIND(TessBaseAPIGetIterator);
    QUILLARY_BIND(TessBaseAPIClear);
    QUILLARY_BIND(TessBaseAPIGetThresholdedImage);
    QUILLARY_BIND(TessBaseAPIMeanTextConf);
    QUILLARY_BIND(TessBaseAPIDetectOrientationScript);
    QUILLARY_BIND(TessResultIteratorGetUTF8Text);
    QUILLARY_BIND(TessResultIteratorGetPageIterator);
    QUILLARY_BIND(TessPageIteratorBoundingBox);
    QUILLARY_BIND(TessPageIteratorIsAtBeginningOf);
    QUILLARY_BIND(TessPageIteratorBaseline);
    QUILLARY_BIND(TessResultIteratorNext);
    QUILLARY_BIND(TessResultIteratorDelete);
    QUILLARY_BIND(TessDeleteText);
    // The OpenMP run-time the library runs on.
    QUILLARY_BIND(omp_set_max_active_levels);
#undef QUILLARY_BIND
    if (!ok) return nullptr;
    // The library's own messages ("Estimating resolution as ...", "Line
    // cannot be recognized!!") go to its debug file, one setting for every
    // engine of the process; on standard error they would only clutter the
    // program's output. Those of the pixel library it works on are kept off
    // by the picture code (platform/imaging/codec_common.cpp).
    TessBaseAPI* settings = t.TessBaseAPICreate();
    if (settings) {
      t.TessBaseAPISetVariable(settings, "debug_file", "/dev/null");
      t.TessBaseAPIDelete(settings);
    }
    return &t;
  }();
  return api;
}

// The library keeps coordinates in 16 bits.
constexpr std::int64_t kMaxRecognitionSide = 32767;

// The library's name of the data a request needs.
const char* LanguageData(int language, int layout) {
  if (language == kOcrEnglish) return "eng";
  if (layout == kLayoutVerticalOneColumn || layout == kLayoutVerticalColumns) return "jpn_vert";
  return "jpn";
}

tesseract::PageSegMode SegmentationMode(int layout) {
  switch (layout) {
    case kLayoutHorizontalOneColumn:
      return tesseract::PSM_SINGLE_COLUMN;
    case kLayoutVerticalOneColumn:
      return tesseract::PSM_SINGLE_BLOCK_VERT_TEXT;
    default:
      return tesseract::PSM_AUTO;
  }
}

using imaging::detail::GetRowIndex;
using imaging::detail::PixPtr;
using imaging::detail::RowWords;

int Luminance(unsigned r, unsigned g, unsigned b) {
  return static_cast<int>((r * 299 + g * 587 + b * 114 + 500) / 1000);
}

// The page as the library reads it, reduced by the whole factor `k` (each
// pixel the mean of a k x k block): colour pages in colour, so that the
// library's own threshold sees every channel as its command line does, and
// every other page as 8-bit grey. The full-size page is read row by row, so
// a reduced page never needs a full-size copy in another depth.
PixPtr PagePix(const imaging::CImage& image, int k) {
  // The pixels exist unless the image is a JPEG whose decode is put off.
  Pix* src = image.IsDeferred() ? nullptr : const_cast<imaging::CImage&>(image).GetPix();
  imaging::CImage decoded;
  if (!src) {
    decoded = image;
    src = decoded.GetPix();
  }
  if (!src) return nullptr;
  const int width = image.Width(), height = image.Height();
  const int depth = pixGetDepth(src);
  const bool indexed = image.Bits() <= 8;
  const auto& palette = image.Palette();
  const bool colour = !indexed || !image.IsGreyPalette();
  // The grey value or the colour of each palette index.
  std::vector<std::uint32_t> lut;
  if (indexed) {
    lut.resize(std::size_t{1} << depth, 0);
    for (std::size_t i = 0; i < lut.size() && i < palette.size(); ++i) {
      const imaging::Colour c = palette[i];
      const unsigned r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
      lut[i] = colour ? imaging::ColourToPixel(c) : static_cast<std::uint32_t>(Luminance(r, g, b));
    }
  }
  if (k == 1) {
    // The common cases without a pixel loop. The library copies what it is
    // given, so the pixels are handed over as they are, not copied here: the
    // full-size decode of a deferred picture is this function's own, and the
    // image's pixels are only read.
    if (!indexed) {
      if (src == decoded.GetPix() || pixGetSpp(src) == 3) {
        pixSetSpp(src, 3);
        return PixPtr(pixClone(src));
      }
      PixPtr copy(pixCopy(nullptr, src));
      if (copy) pixSetSpp(copy.get(), 3);
      return copy;
    }
    if (image.IsGreyscale()) return PixPtr(pixClone(src));
    if (depth == 1 && !colour) return PixPtr(pixConvert1To8(nullptr, src, lut[0], lut[1]));
  }
  const int outWidth = (width + k - 1) / k, outHeight = (height + k - 1) / k;
  // Every pixel of the reduced page is written below: its memory is not
  // cleared first.
  PixPtr out(pixCreateNoInit(outWidth, outHeight, colour ? 32 : 8));
  if (!out) return nullptr;
  if (colour) pixSetSpp(out.get(), 3);
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(outWidth) * (colour ? 3 : 1));
  std::vector<std::uint32_t> counts(outWidth);
  for (int oy = 0; oy < outHeight; ++oy) {
    std::fill(sums.begin(), sums.end(), 0);
    std::fill(counts.begin(), counts.end(), 0);
    const int yEnd = std::min(height, (oy + 1) * k);
    for (int y = oy * k; y < yEnd; ++y) {
      const std::uint32_t* row = RowWords(src, y);
      for (int x = 0; x < width; ++x) {
        const int ox = x / k;
        ++counts[ox];
        std::uint32_t value;
        if (indexed) {
          value = lut[GetRowIndex(row, x, depth)];
        } else {
          value = row[x];
        }
        if (colour) {
          sums[ox * 3] += value >> 24;
          sums[ox * 3 + 1] += (value >> 16) & 0xFF;
          sums[ox * 3 + 2] += (value >> 8) & 0xFF;
        } else {
          sums[ox] += value;
        }
      }
    }
    std::uint32_t* dst = RowWords(out.get(), oy);
    for (int ox = 0; ox < outWidth; ++ox) {
      const std::uint32_t n = counts[ox];
      if (colour) {
        const std::uint32_t r = (sums[ox * 3] + n / 2) / n, g = (sums[ox * 3 + 1] + n / 2) / n,
                            b = (sums[ox * 3 + 2] + n / 2) / n;
        dst[ox] = (r << 24) | (g << 16) | (b << 8);
      } else {
        SET_DATA_BYTE(dst, ox, (sums[ox] + n / 2) / n);
      }
    }
  }
  return out;
}

// The resolution a page is read at. Files that do not say theirs report the
// screen's 72 or 96 dots per inch; taken at its word, such a value makes the
// text of a scanned page look several times its size, and the library then
// takes its largest lines for pictures. Below 150 a page is read as a scan
// of 300, which reads real screen pictures as well.
constexpr int kStatedResolutionMinimum = 150;
int ReadingResolution(int stated) {
  return stated >= kStatedResolutionMinimum ? stated : kRecognitionResolution;
}

// More pixels than an A4 or letter page scanned at 300 dpi (8.7 million).
constexpr std::int64_t kCameraPicturePixels = 9'000'000;

// The library's confidence in a page's turn below which it is not taken.
constexpr float kLeastOrientationConfidence = 2.0F;

bool IsAsciiByte(unsigned char c) { return c < 0x80; }

// The library's text in the program's form: CP932 (characters without a
// CP932 form dropped), lines ended with CR LF, no blank line at the end. For
// Japanese the spaces the library puts between two double-byte characters
// are dropped: Japanese is written without them.
std::string ProgramText(const char* utf8, bool japanese) {
  std::string cp932 = text::ToCp932Lossy(utf8 ? utf8 : "");
  std::string out;
  out.reserve(cp932.size() + cp932.size() / 16);
  for (std::size_t i = 0; i < cp932.size(); ++i) {
    const unsigned char c = cp932[i];
    if (text::IsLeadByte(c) && i + 1 < cp932.size()) {
      out += cp932[i];
      out += cp932[++i];
      continue;
    }
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\r\n";
      continue;
    }
    if (c == ' ' && japanese) {
      std::size_t end = i;
      while (end < cp932.size() && cp932[end] == ' ') ++end;
      const bool before = !out.empty() && out.size() >= 2 &&
                          !IsAsciiByte(static_cast<unsigned char>(out[out.size() - 1])) &&
                          text::IsLeadByte(static_cast<unsigned char>(out[out.size() - 2]));
      const bool after =
          end < cp932.size() && text::IsLeadByte(static_cast<unsigned char>(cp932[end]));
      if (before || after) {
        i = end - 1;
        continue;
      }
    }
    out += cp932[i];
  }
  while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.resize(out.size() - 2);
  if (!out.empty()) out += "\r\n";
  return out;
}

// The lines and words of the last recognition, scaled back by `k` to the
// pixels of the image the caller gave.
void CollectLayout(TessBaseAPI* api, int k, std::vector<OcrLine>& lines) {
  const TessApi& tess = *Tess();
  TessResultIterator* it = tess.TessBaseAPIGetIterator(api);
  if (!it) return;
  const TessPageIterator* page = tess.TessResultIteratorGetPageIterator(it);
  const auto scaled = [k](int left, int top, int right, int bottom) {
    return OcrRect{left * k, top * k, right * k, bottom * k};
  };
  do {
    char* word = tess.TessResultIteratorGetUTF8Text(it, tesseract::RIL_WORD);
    if (!word) continue;
    OcrWord out;
    out.text = text::ToCp932Lossy(word);
    tess.TessDeleteText(word);
    if (lines.empty() || tess.TessPageIteratorIsAtBeginningOf(page, tesseract::RIL_TEXTLINE)) {
      OcrLine line;
      int l = 0, t = 0, r = 0, b = 0;
      tess.TessPageIteratorBoundingBox(page, tesseract::RIL_TEXTLINE, &l, &t, &r, &b);
      line.rect = scaled(l, t, r, b);
      int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      line.baseline = line.rect.bottom;
      if (tess.TessPageIteratorBaseline(page, tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2)) {
        const int middle = (y1 + y2) * k / 2;
        if (middle > line.rect.top && middle <= line.rect.bottom) line.baseline = middle;
      }
      lines.push_back(std::move(line));
    }
    int l = 0, t = 0, r = 0, b = 0;
    tess.TessPageIteratorBoundingBox(page, tesseract::RIL_WORD, &l, &t, &r, &b);
    out.rect = scaled(l, t, r, b);
    if (!out.text.empty()) lines.back().words.push_back(std::move(out));
  } while (tess.TessResultIteratorNext(it, tesseract::RIL_WORD));
  tess.TessResultIteratorDelete(it);
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const OcrLine& line) { return line.words.empty(); }),
              lines.end());
}

// The library's automatic layout analysis can leave a line of large, bold
// type unread: the thick strokes of a title's characters are taken for
// rules and removed, and what is left of them for noise, so that an
// invoice's heading, the words a user searches for first, is lost (the
// library's own command loses it as well). Such a line is read again on
// its own as a block of text.

// The confidence (0 to 100) a line read again needs to be kept: a picture or
// a drawing read as text gives far less.
constexpr int kMinSecondReadingConfidence = 60;
// At most this many lines of an area are read again.
constexpr std::size_t kMaxSecondReadings = 16;

// The ink of the area last recognised that lies outside every line read,
// joined into lines, as far as they have the height of type (a tenth of an
// inch to two inches at `resolution`) and are no narrower than half their
// height; in the library's pixels. `read` receives the lines that were read.
std::vector<OcrRect> UnreadLines(TessBaseAPI* api, const OcrRect& area, int resolution,
                                 std::vector<OcrRect>& read) {
  const TessApi& tess = *Tess();
  PixPtr ink(tess.TessBaseAPIGetThresholdedImage(api));
  if (!ink || pixGetDepth(ink.get()) != 1) return {};
  if (TessResultIterator* it = tess.TessBaseAPIGetIterator(api)) {
    const TessPageIterator* page = tess.TessResultIteratorGetPageIterator(it);
    const int margin = resolution / 50;
    do {
      int l = 0, t = 0, r = 0, b = 0;
      if (!tess.TessPageIteratorBoundingBox(page, tesseract::RIL_TEXTLINE, &l, &t, &r, &b))
        continue;
      read.push_back({l, t, r, b});
      BOX* box = boxCreate(l - area.left - margin, t - area.top - margin, r - l + 2 * margin,
                           b - t + 2 * margin);
      if (box) pixClearInRect(ink.get(), box);
      boxDestroy(&box);
    } while (tess.TessResultIteratorNext(it, tesseract::RIL_TEXTLINE));
    tess.TessResultIteratorDelete(it);
  }
  // Characters and words of a line lie closer than a sixth of an inch.
  const int joinX = resolution / 12, joinY = resolution / 40;
  PixPtr joined(pixDilateBrick(nullptr, ink.get(), 2 * joinX + 1, 2 * joinY + 1));
  if (!joined) return {};
  BOXA* boxes = pixConnComp(joined.get(), nullptr, 8);
  std::vector<OcrRect> lines;
  const int count = boxes ? boxaGetCount(boxes) : 0;
  for (int i = 0; i < count && lines.size() < kMaxSecondReadings; ++i) {
    int x = 0, y = 0, w = 0, h = 0;
    if (boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h) != 0) continue;
    w -= 2 * joinX;
    h -= 2 * joinY;
    if (h < resolution / 10 || h > 2 * resolution || 2 * w < h) continue;
    const int left = area.left + x + joinX, top = area.top + y + joinY;
    lines.push_back({left, top, left + w, top + h});
  }
  boxaDestroy(&boxes);
  return lines;
}

// Where `line` is read again: with a margin of half its height, which the
// library needs to read large type, kept inside `area` and off the lines
// already read.
OcrRect SecondReadingRect(const OcrRect& line, const OcrRect& area,
                          const std::vector<OcrRect>& read) {
  const int margin = (line.bottom - line.top) / 2;
  OcrRect rect{std::max(area.left, line.left - margin), std::max(area.top, line.top - margin),
               std::min(area.right, line.right + margin),
               std::min(area.bottom, line.bottom + margin)};
  for (const OcrRect& r : read) {
    if (r.right <= rect.left || r.left >= rect.right || r.bottom <= rect.top ||
        r.top >= rect.bottom)
      continue;
    if (r.bottom <= line.top)
      rect.top = std::max(rect.top, r.bottom);
    else if (r.top >= line.bottom)
      rect.bottom = std::min(rect.bottom, r.top);
    else if (r.right <= line.left)
      rect.left = std::max(rect.left, r.right);
    else if (r.left >= line.right)
      rect.right = std::min(rect.right, r.left);
  }
  return rect;
}

bool HasText(const char* utf8) {
  for (; utf8 && *utf8; ++utf8)
    if (*utf8 != ' ' && *utf8 != '\n' && *utf8 != '\r' && *utf8 != '\t' && *utf8 != '\f')
      return true;
  return false;
}

// A paragraph of the last recognition: its text (UTF-8) and its top.
struct Passage {
  int top = 0;
  std::string text;
};

std::vector<Passage> Passages(TessBaseAPI* api) {
  const TessApi& tess = *Tess();
  std::vector<Passage> passages;
  TessResultIterator* it = tess.TessBaseAPIGetIterator(api);
  if (!it) return passages;
  const TessPageIterator* page = tess.TessResultIteratorGetPageIterator(it);
  do {
    char* text = tess.TessResultIteratorGetUTF8Text(it, tesseract::RIL_PARA);
    if (!text) continue;
    // Rules and pictures have no text the library's whole text would give.
    if (HasText(text)) {
      int l = 0, t = 0, r = 0, b = 0;
      tess.TessPageIteratorBoundingBox(page, tesseract::RIL_PARA, &l, &t, &r, &b);
      passages.push_back({t, text});
    }
    tess.TessDeleteText(text);
  } while (tess.TessResultIteratorNext(it, tesseract::RIL_PARA));
  tess.TessResultIteratorDelete(it);
  return passages;
}

}  // namespace

int RecognitionReduction(std::int64_t width, std::int64_t height, int resolution) {
  if (width <= 0 || height <= 0) return 0;
  const int k = std::max(1, resolution / kRecognitionResolution);
  const std::int64_t w = (width + k - 1) / k, h = (height + k - 1) / k;
  if (w > kMaxRecognitionSide || h > kMaxRecognitionSide || w * h > kMaxRecognitionPixels) return 0;
  return k;
}

int OrientationReduction(std::int64_t width, std::int64_t height, int resolution) {
  // A picture larger than a page scanned at 300 dpi that does not state its
  // resolution is a camera's.
  if (resolution >= kStatedResolutionMinimum || width * height <= kCameraPicturePixels) return 1;
  return RecognitionReduction(width, height, ReadingResolution(resolution)) == 1 ? 2 : 1;
}

struct COcrEngine::State {
  std::map<std::string, TessBaseAPI*> apis;  // null: the data is missing
  int loads = 0;

  // The initialised library for `data`, loaded once; null when missing.
  TessBaseAPI* Api(const std::string& data) {
    auto found = apis.find(data);
    if (found != apis.end()) return found->second;
    const TessApi* tess = Tess();
    if (!tess) return nullptr;
    TessBaseAPI* api = tess->TessBaseAPICreate();
    ++loads;
    // The data lies where the library was built to look.
    if (tess->TessBaseAPIInit2(api, nullptr, data.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
      tess->TessBaseAPIDelete(api);
      apis.emplace(data, nullptr);
      return nullptr;
    }
    apis.emplace(data, api);
    return api;
  }
};

COcrEngine::COcrEngine() : m(std::make_unique<State>()) {}
COcrEngine::~COcrEngine() {
  for (auto& entry : m->apis) {
    if (!entry.second) continue;
    Tess()->TessBaseAPIEnd(entry.second);
    Tess()->TessBaseAPIDelete(entry.second);
  }
}

int COcrEngine::LoadCount() const { return m->loads; }

bool COcrEngine::IsLanguageAvailable(int language, bool vertical) {
  return m->Api(LanguageData(language, vertical ? kLayoutVerticalColumns : kLayoutAutomatic)) !=
         nullptr;
}

bool COcrEngine::Recognize(const imaging::CImage& image, const OcrRequest& request,
                           OcrResult& result) {
  result = OcrResult();
  if (image.Empty()) return false;
  const int resolution =
      ReadingResolution(request.resolution > 0 ? request.resolution : image.XResolution());
  const int k = RecognitionReduction(image.Width(), image.Height(), resolution);
  if (k == 0) {
    result.tooLarge = true;
    return false;
  }
  TessBaseAPI* api = m->Api(LanguageData(request.language, request.layout));
  if (!api) return false;
  const TessApi& tess = *Tess();
  tess.omp_set_max_active_levels(0);
  PixPtr pix = PagePix(image, k);
  if (!pix) return false;
  tess.TessBaseAPISetPageSegMode(api, SegmentationMode(request.layout));
  std::string whitelist;
  if (!request.whitelist.empty()) whitelist = text::ToUtf8Lossy(request.whitelist);
  tess.TessBaseAPISetVariable(api, "tessedit_char_whitelist", whitelist.c_str());
  tess.TessBaseAPISetImage2(api, pix.get());
  // The library keeps its own copy.
  pix.reset();
  tess.TessBaseAPISetSourceResolution(api, resolution / k);

  std::vector<OcrRect> areas = request.areas;
  if (areas.empty()) areas.push_back({0, 0, image.Width(), image.Height()});
  const bool japanese = request.language != kOcrEnglish;
  const int width = (image.Width() + k - 1) / k, height = (image.Height() + k - 1) / k;
  const bool horizontal =
      request.layout != kLayoutVerticalOneColumn && request.layout != kLayoutVerticalColumns;
  for (const OcrRect& area : areas) {
    const int left = std::max(0, area.left / k), top = std::max(0, area.top / k);
    const int right = std::min(width, (area.right + k - 1) / k);
    const int bottom = std::min(height, (area.bottom + k - 1) / k);
    if (right <= left || bottom <= top) continue;
    tess.TessBaseAPISetRectangle(api, left, top, right - left, bottom - top);
    char* text = tess.TessBaseAPIGetUTF8Text(api);
    std::string utf8 = text ? text : "";
    tess.TessDeleteText(text);
    std::vector<OcrLine> lines;
    if (request.wantLayout) CollectLayout(api, k, lines);
    std::vector<OcrRect> read;
    const std::vector<OcrRect> unread =
        horizontal ? UnreadLines(api, {left, top, right, bottom}, resolution / k, read)
                   : std::vector<OcrRect>();
    if (!unread.empty()) {
      // Each line read again goes before the first paragraph and line that
      // begin below its top.
      std::vector<Passage> passages = Passages(api);
      tess.TessBaseAPISetPageSegMode(api, tesseract::PSM_SINGLE_BLOCK);
      for (const OcrRect& line : unread) {
        const OcrRect rect = SecondReadingRect(line, {left, top, right, bottom}, read);
        tess.TessBaseAPISetRectangle(api, rect.left, rect.top, rect.right - rect.left,
                                     rect.bottom - rect.top);
        char* again = tess.TessBaseAPIGetUTF8Text(api);
        if (HasText(again) && tess.TessBaseAPIMeanTextConf(api) >= kMinSecondReadingConfidence) {
          auto at = std::find_if(passages.begin(), passages.end(),
                                 [&](const Passage& p) { return p.top >= line.top; });
          // A block of its own, set off by a blank line as the library sets off blocks.
          std::string block = again;
          while (!block.empty() && (block.back() == '\n' || block.back() == ' ')) block.pop_back();
          passages.insert(at, Passage{line.top, block + "\n\n"});
          if (request.wantLayout) {
            std::vector<OcrLine> added;
            CollectLayout(api, k, added);
            auto before = std::find_if(lines.begin(), lines.end(), [&](const OcrLine& l) {
              return l.rect.top >= line.top * k;
            });
            lines.insert(before, added.begin(), added.end());
          }
        }
        tess.TessDeleteText(again);
      }
      tess.TessBaseAPISetPageSegMode(api, SegmentationMode(request.layout));
      utf8.clear();
      for (const Passage& p : passages) utf8 += p.text;
    }
    result.text += ProgramText(utf8.c_str(), japanese);
    result.lines.insert(result.lines.end(), lines.begin(), lines.end());
  }
  tess.TessBaseAPIClear(api);
  return true;
}

int COcrEngine::DetectOrientation(const imaging::CImage& image, int resolution) {
  if (image.Empty()) return -1;
  const int stated = resolution > 0 ? resolution : image.XResolution();
  resolution = ReadingResolution(stated);
  int k = RecognitionReduction(image.Width(), image.Height(), resolution);
  if (k == 0) return -1;
  TessBaseAPI* api = m->Api("osd");
  if (!api) return -1;
  const TessApi& tess = *Tess();
  tess.omp_set_max_active_levels(0);
  PixPtr pix;
  // A camera's picture: the turn of its text shows as well at half its size,
  // which takes a fraction of the work (a JPEG is decoded at that size).
  if (OrientationReduction(image.Width(), image.Height(), stated) == 2) {
    k = 2;
    pix.reset(image.ReducedPixFor((image.Width() + 1) / 2, (image.Height() + 1) / 2));
  }
  if (!pix) pix = PagePix(image, k);
  if (!pix) return -1;
  // The turn is told from the page's lightness: a grey page is a quarter of
  // the colour one, which the library would copy whole and threshold channel
  // by channel.
  if (pixGetDepth(pix.get()) == 32) {
    Pix* grey = pixConvertRGBToGray(pix.get(), 0.0F, 0.0F, 0.0F);
    if (grey) pix.reset(grey);
  }
  tess.TessBaseAPISetPageSegMode(api, tesseract::PSM_OSD_ONLY);
  tess.TessBaseAPISetImage2(api, pix.get());
  pix.reset();
  tess.TessBaseAPISetSourceResolution(api, resolution / k);
  int degrees = -1;
  float orientationConfidence = 0, scriptConfidence = 0;
  const char* script = nullptr;
  // A turn the library is hardly sure of is no finding: on a picture without
  // text it names one at random (confidences below 1, where a page of text
  // gives 15 and more).
  if (!tess.TessBaseAPIDetectOrientationScript(api, &degrees, &orientationConfidence, &script,
                                               &scriptConfidence) ||
      orientationConfidence < kLeastOrientationConfidence)
    degrees = -1;
  tess.TessBaseAPIClear(api);
  return degrees;
}

COcrEngine& ThreadOcrEngine() {
  thread_local COcrEngine engine;
  return engine;
}

}  // namespace platform::ocr
