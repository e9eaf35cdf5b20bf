#include "platform/ocr/ocr.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <map>

// The library splits its work over OpenMP threads that wait for each other
// by spinning; on a busy machine that makes a page take many times longer.
// Each thread's engine recognises on that thread alone.
extern "C" void omp_set_max_active_levels(int levels);

#include "platform/imaging/process.h"
#include "platform/text/cp932.h"

namespace platform::ocr {

namespace {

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
  std::map<std::string, std::unique_ptr<tesseract::TessBaseAPI>> apis;
  int loads = 0;

  // The initialised library for `data`, loaded once; null when missing.
  tesseract::TessBaseAPI* Api(const std::string& data) {
    auto found = apis.find(data);
    if (found != apis.end()) return found->second.get();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    ++loads;
    // The data lies where the library was built to look; its own messages
    // ("Estimating resolution ...") would only clutter the program's output.
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(nullptr, data.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
      apis.emplace(data, nullptr);
      return nullptr;
    }
    tesseract::TessBaseAPI* raw = api.get();
    apis.emplace(data, std::move(api));
    return raw;
  }
};

COcrEngine::COcrEngine() : m(std::make_unique<State>()) {}
COcrEngine::~COcrEngine() {
  for (auto& entry : m->apis)
    if (entry.second) entry.second->End();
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
  omp_set_max_active_levels(0);
  tesseract::TessBaseAPI* api = m->Api(LanguageData(request.language, request.layout));
  if (!api) return false;
  Pix* pix = GreyPix(image);
  if (!pix) return false;
  api->SetPageSegMode(SegmentationMode(request.layout));
  std::string whitelist;
  if (!request.whitelist.empty()) whitelist = text::ToUtf8Lossy(request.whitelist);
  api->SetVariable("tessedit_char_whitelist", whitelist.c_str());
  api->SetImage(pix);
  int resolution = request.resolution > 0 ? request.resolution : image.XResolution();
  if (resolution <= 0) resolution = 300;
  api->SetSourceResolution(resolution);

  std::vector<OcrRect> areas = request.areas;
  if (areas.empty()) areas.push_back({0, 0, image.Width(), image.Height()});
  const bool japanese = request.language != kOcrEnglish;
  for (const OcrRect& area : areas) {
    const int left = std::max(0, area.left), top = std::max(0, area.top);
    const int right = std::min(image.Width(), area.right);
    const int bottom = std::min(image.Height(), area.bottom);
    if (right <= left || bottom <= top) continue;
    api->SetRectangle(left, top, right - left, bottom - top);
    char* text = api->GetUTF8Text();
    result.text += ProgramText(text, japanese);
    delete[] text;
    if (!request.wantBoxes) continue;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (!it) continue;
    do {
      std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
      if (!symbol) continue;
      OcrCharBox box;
      box.text = text::ToCp932(symbol.get()).value_or(std::string());
      it->BoundingBox(tesseract::RIL_SYMBOL, &box.rect.left, &box.rect.top, &box.rect.right,
                      &box.rect.bottom);
      result.boxes.push_back(std::move(box));
    } while (it->Next(tesseract::RIL_SYMBOL));
  }
  api->Clear();
  pixDestroy(&pix);
  return true;
}

int COcrEngine::DetectOrientation(const imaging::CImage& image, int resolution) {
  if (image.Empty()) return -1;
  omp_set_max_active_levels(0);
  tesseract::TessBaseAPI* api = m->Api("osd");
  if (!api) return -1;
  Pix* pix = GreyPix(image);
  if (!pix) return -1;
  api->SetPageSegMode(tesseract::PSM_OSD_ONLY);
  api->SetImage(pix);
  if (resolution <= 0) resolution = image.XResolution() > 0 ? image.XResolution() : 300;
  api->SetSourceResolution(resolution);
  int degrees = -1;
  float orientationConfidence = 0, scriptConfidence = 0;
  const char* script = nullptr;
  if (!api->DetectOrientationScript(&degrees, &orientationConfidence, &script, &scriptConfidence))
    degrees = -1;
  api->Clear();
  pixDestroy(&pix);
  return degrees;
}

COcrEngine& ThreadOcrEngine() {
  thread_local COcrEngine engine;
  return engine;
}

}  // namespace platform::ocr
