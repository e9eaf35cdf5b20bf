/*
 * Recognises one image inside a modal window and reduces the result to a title line. OnInitDialog
 * replaces the "last used" choices with the stored ones and queues Run, which loads the image,
 * finds its orientation if asked, recognises it, stores the language and width it used, and ends
 * the dialog.
 */
#include "output/ui/dlg_ocr_running.h"

#include "output/ocr_pages.h"
#include "output/ocr_session.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"
#include "platform/ocr/ocr.h"
#include "platform/text/cp932.h"
#include "resources/quillary/ocr_ids.h"

CDlgOcrRunning::CDlgOcrRunning(wxWindow* parent)
    : CDialog(resources::ocr::IDD_OCR_RUNNING, parent) {}

std::string CDlgOcrRunning::TitleOfText(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // For a last line without CR LF this passes text.size(), which ends the loop.
    start = end + 2;
    // Blanks are single-byte spaces and the full-width space (81 40); the
    // line is walked by characters so that a trail byte is never taken for one.
    std::size_t first = std::string::npos, last = 0;
    for (std::size_t i = 0; i < line.size();) {
      const std::size_t n =
          platform::text::IsLeadByte(static_cast<unsigned char>(line[i])) && i + 1 < line.size()
              ? 2
              : 1;
      // A full-width space can match only when n is 2, so both its bytes are skipped together. For
      // the line " AB ", first becomes 1 and last 3, giving "AB".
      const bool blank = line[i] == ' ' || line.compare(i, n, "\x81\x40") == 0;
      if (!blank) {
        if (first == std::string::npos) first = i;
        last = i + n;
      }
      i += n;
    }
    if (first != std::string::npos) return line.substr(first, last - first);
  }
  return {};
}
BOOL CDlgOcrRunning::OnInitDialog() {
  CDialog::OnInitDialog();
  CProfile* profile = TheOcrSession().Hooks().profile ? TheOcrSession().Hooks().profile() : nullptr;
  const OcrParams last = ReadOcrParams(profile);
  if (m_language == 2) m_language = last.language;
  if (m_halfWidth == 2) m_halfWidth = last.halfWidth;
  // The work starts once the window is on the screen.
  CallAfter([this] {
    // The dialog may have ended before this queued call is reached.
    if (!IsDialogEnded()) Run();
  });
  return TRUE;
}

void CDlgOcrRunning::Run() {
  m_text.clear();
  m_orientation = 0;
  std::string posix;
  platform::imaging::CImage image;
  if (!platform::fs::ToPosixPath(m_imagePath, posix) ||
      platform::imaging::LoadFile(posix, 0, 1, image) != 0) {
    EndDialog(IDCANCEL);
    return;
  }
  if (m_wantOrientation) {
    const int degrees = platform::ocr::ThreadOcrEngine().DetectOrientation(image);
    m_orientation = degrees < 0 ? 0 : degrees;
  }
  OcrParams params;
  params.language = m_language == 1 ? 1 : 0;
  params.halfWidth = m_halfWidth == 1 ? 1 : 0;
  std::string text;
  // When recognition fails m_text stays empty, yet the dialog still ends with IDOK.
  if (RecognizeImage(image, params, image.XResolution(), text)) m_text = TitleOfText(text);
  CProfile* profile = TheOcrSession().Hooks().profile ? TheOcrSession().Hooks().profile() : nullptr;
  // Read again so that the write below changes just language and width and keeps the other stored
  // parameters.
  OcrParams remembered = ReadOcrParams(profile);
  remembered.language = params.language;
  remembered.halfWidth = params.halfWidth;
  WriteOcrParams(profile, remembered);
  EndDialog(IDOK);
}
