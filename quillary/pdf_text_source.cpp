#include "quillary/pdf_text_source.h"

#include "output/ocr_session.h"
#include "output/ui/pdf_convert_dlg.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"

namespace img = platform::imaging;
namespace ocr = platform::ocr;

void PageTextOfResult(const ocr::OcrResult& result, PageText& out) {
  out.lines.clear();
  const auto rect = [](const ocr::OcrRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; };
  for (const ocr::OcrLine& line : result.lines) {
    PageTextLine page;
    page.box = rect(line.rect);
    page.baseline = line.baseline;
    for (const ocr::OcrWord& word : line.words) page.words.push_back({word.text, rect(word.rect)});
    out.lines.push_back(std::move(page));
  }
}

void COcrPageTextSource::BeginRun() {
  const auto& profile = TheOcrSession().Hooks().profile;
  const OcrParams params = ReadOcrParams(profile ? profile() : nullptr);
  m_language = params.language == 1 ? ocr::kOcrEnglish : ocr::kOcrJapanese;
}

bool COcrPageTextSource::GetPageText(const char* imagePath, const ItemRecord&, const std::string&,
                                     PageText& out) {
  std::string posix;
  if (!imagePath || !platform::fs::ToPosixPath(imagePath, posix)) return false;
  img::CImage image;
  if (img::LoadFile(posix, 0, 0, image) != 0) return false;
  ocr::OcrRequest request;
  request.language = m_language;
  request.wantLayout = true;
  ocr::OcrResult result;
  if (!ocr::ThreadOcrEngine().Recognize(image, request, result)) return false;
  PageTextOfResult(result, out);
  return !out.lines.empty();
}

void InstallPdfTextSource() {
  static COcrPageTextSource source;
  SetPdfTextSource(&source);
}
