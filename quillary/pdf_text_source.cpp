#include "quillary/pdf_text_source.h"

#include "common/sjis_scan.h"
#include "output/ocr_session.h"
#include "output/ui/pdf_convert_dlg.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"

namespace img = platform::imaging;
namespace ocr = platform::ocr;

void CharBoxesOfResult(const ocr::OcrResult& result, PageCharBoxes& out) {
  out.text.clear();
  out.boxes.clear();
  const ocr::OcrRect* previous = nullptr;
  for (const ocr::OcrCharBox& box : result.boxes) {
    if (box.text.empty()) continue;
    // Left of the last character or below it: the next row begins.
    if (previous && (box.rect.top >= previous->bottom || box.rect.right <= previous->left))
      out.text += "\r\n";
    const RECT r{box.rect.left, box.rect.top, box.rect.right, box.rect.bottom};
    // Each character takes a box; a box read as more than one character
    // lends its rectangle to all of them so that the rest stay in step.
    for (std::size_t i = 0; i < box.text.size();) {
      const std::size_t length = common::CharLengthAt(box.text, i);
      const unsigned char c = static_cast<unsigned char>(box.text[i]);
      if (length > 1 || c > 0x20) {
        out.text.append(box.text, i, length);
        out.boxes.push_back(r);
      }
      i += length;
    }
    previous = &box.rect;
  }
}

bool COcrPageTextSource::GetPageText(const char* imagePath, const ItemRecord&,
                                     const std::string&, PageCharBoxes& out) {
  std::string posix;
  if (!imagePath || !platform::fs::ToPosixPath(imagePath, posix)) return false;
  img::CImage image;
  if (img::LoadFile(posix, 0, 0, image) != 0) return false;
  // The language last chosen for recognition (the program's profile).
  const auto& profile = TheOcrSession().Hooks().profile;
  const OcrParams params = ReadOcrParams(profile ? profile() : nullptr);
  ocr::OcrRequest request;
  request.language = params.language == 1 ? ocr::kOcrEnglish : ocr::kOcrJapanese;
  request.wantBoxes = true;
  ocr::OcrResult result;
  if (!ocr::ThreadOcrEngine().Recognize(image, request, result)) return false;
  CharBoxesOfResult(result, out);
  return !out.boxes.empty();
}

void InstallPdfTextSource() {
  static COcrPageTextSource source;
  SetPdfTextSource(&source);
}
