#include "platform/ocr/ocr.h"

#include <leptonica/allheaders.h>
#include <tesseract/publictypes.h>

#include <map>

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
int TessBaseAPIDetectOrientationScript(TessBaseAPI* handle, int* degrees, float* confidence,
                                       const char** script, float* scriptConfidence);
char* TessResultIteratorGetUTF8Text(const TessResultIterator* handle,
                                    tesseract::PageIteratorLevel level);
TessPageIterator* TessResultIteratorGetPageIterator(TessResultIterator* handle);
int TessPageIteratorBoundingBox(const TessPageIterator* handle, tesseract::PageIteratorLevel level,
                                int* left, int* top, int* right, int* bottom);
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
  QUILLARY_LAZY_FUNCTION(TessBaseAPIDetectOrientationScript);
  QUILLARY_LAZY_FUNCTION(TessResultIteratorGetUTF8Text);
  QUILLARY_LAZY_FUNCTION(TessResultIteratorGetPageIterator);
  QUILLARY_LAZY_FUNCTION(TessPageIteratorBoundingBox);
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
    QUILLARY_BIND(TessBaseAPIDetectOrientationScript);
    QUILLARY_BIND(TessResultIteratorGetUTF8Text);
    QUILLARY_BIND(TessResultIteratorGetPageIterator);
    QUILLARY_BIND(TessPageIteratorBoundingBox);
    QUILLARY_BIND(TessResultIteratorNext);
    QUILLARY_BIND(TessResultIteratorDelete);
    QUILLARY_BIND(TessDeleteText);
    // The OpenMP run-time the library runs on.
    QUILLARY_BIND(omp_set_max_active_levels);
#undef QUILLARY_BIND
    return ok ? &t : nullptr;
  }();
  return api;
}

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

// The page as 8-bit grey, the form the library reads every depth in. The
// imaging engine keeps palette indices, so the copy is first made grey
// in palette order.
Pix* GreyPix(const imaging::CImage& image) {
  imaging::CImage grey(image);
  if (imaging::ToGreyscale(grey) != 0) return nullptr;
  Pix* pix = grey.GetPix();
  if (!pix || pixGetDepth(pix) != 8) return nullptr;
  return pixCopy(nullptr, pix);
}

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

}  // namespace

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
    // The data lies where the library was built to look; its own messages
    // ("Estimating resolution ...") would only clutter the program's output.
    tess->TessBaseAPISetVariable(api, "debug_file", "/dev/null");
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
  TessBaseAPI* api = m->Api(LanguageData(request.language, request.layout));
  if (!api) return false;
  const TessApi& tess = *Tess();
  tess.omp_set_max_active_levels(0);
  Pix* pix = GreyPix(image);
  if (!pix) return false;
  tess.TessBaseAPISetPageSegMode(api, SegmentationMode(request.layout));
  std::string whitelist;
  if (!request.whitelist.empty()) whitelist = text::ToUtf8Lossy(request.whitelist);
  tess.TessBaseAPISetVariable(api, "tessedit_char_whitelist", whitelist.c_str());
  tess.TessBaseAPISetImage2(api, pix);
  int resolution = request.resolution > 0 ? request.resolution : image.XResolution();
  if (resolution <= 0) resolution = 300;
  tess.TessBaseAPISetSourceResolution(api, resolution);

  std::vector<OcrRect> areas = request.areas;
  if (areas.empty()) areas.push_back({0, 0, image.Width(), image.Height()});
  const bool japanese = request.language != kOcrEnglish;
  for (const OcrRect& area : areas) {
    const int left = std::max(0, area.left), top = std::max(0, area.top);
    const int right = std::min(image.Width(), area.right);
    const int bottom = std::min(image.Height(), area.bottom);
    if (right <= left || bottom <= top) continue;
    tess.TessBaseAPISetRectangle(api, left, top, right - left, bottom - top);
    char* text = tess.TessBaseAPIGetUTF8Text(api);
    result.text += ProgramText(text, japanese);
    tess.TessDeleteText(text);
    if (!request.wantBoxes) continue;
    TessResultIterator* it = tess.TessBaseAPIGetIterator(api);
    if (!it) continue;
    do {
      char* symbol = tess.TessResultIteratorGetUTF8Text(it, tesseract::RIL_SYMBOL);
      if (!symbol) continue;
      OcrCharBox box;
      box.text = text::ToCp932(symbol).value_or(std::string());
      tess.TessDeleteText(symbol);
      tess.TessPageIteratorBoundingBox(tess.TessResultIteratorGetPageIterator(it),
                                       tesseract::RIL_SYMBOL, &box.rect.left, &box.rect.top,
                                       &box.rect.right, &box.rect.bottom);
      result.boxes.push_back(std::move(box));
    } while (tess.TessResultIteratorNext(it, tesseract::RIL_SYMBOL));
    tess.TessResultIteratorDelete(it);
  }
  tess.TessBaseAPIClear(api);
  pixDestroy(&pix);
  return true;
}

int COcrEngine::DetectOrientation(const imaging::CImage& image, int resolution) {
  if (image.Empty()) return -1;
  TessBaseAPI* api = m->Api("osd");
  if (!api) return -1;
  const TessApi& tess = *Tess();
  tess.omp_set_max_active_levels(0);
  Pix* pix = GreyPix(image);
  if (!pix) return -1;
  tess.TessBaseAPISetPageSegMode(api, tesseract::PSM_OSD_ONLY);
  tess.TessBaseAPISetImage2(api, pix);
  if (resolution <= 0) resolution = image.XResolution() > 0 ? image.XResolution() : 300;
  tess.TessBaseAPISetSourceResolution(api, resolution);
  int degrees = -1;
  float orientationConfidence = 0, scriptConfidence = 0;
  const char* script = nullptr;  // the library's own name, not to be freed
  if (!tess.TessBaseAPIDetectOrientationScript(api, &degrees, &orientationConfidence, &script,
                                               &scriptConfidence))
    degrees = -1;
  tess.TessBaseAPIClear(api);
  pixDestroy(&pix);
  return degrees;
}

COcrEngine& ThreadOcrEngine() {
  thread_local COcrEngine engine;
  return engine;
}

}  // namespace platform::ocr
