/*
 * Turns a PDF into numbered TIFF files, "1.tif" onwards, in a given folder. A locked file is
 * reopened with passwords from the installed prompt; then each page is rendered and saved in turn,
 * with progress shown when there are several. File and rendering errors raise a message box, while
 * a failed opening only returns false.
 */
#include "docfiles/pdf_pages.h"

#include <memory>

#include "common/sjis_scan.h"
#include "docfiles/outside_media.h"
#include "docfiles/progress_sink.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/format.h"
#include "platform/media/media.h"
#include "platform/ui/message_box.h"

namespace {

// Empty until `SetPdfPasswordPrompt` is called; without a prompt a locked PDF is refused.
PdfPasswordPrompt& Prompt() {
  static PdfPasswordPrompt prompt;
  return prompt;
}

}  // namespace

void SetPdfPasswordPrompt(PdfPasswordPrompt prompt) { Prompt() = std::move(prompt); }

bool ConvertPdfToTiffPages(const char* pdfPath, const char* folder, int pageLimit, int dpi) {
  namespace media = platform::media;
  std::string pdfPosix, folderPosix;
  if (!pdfPath || !folder || !platform::fs::ToPosixPath(pdfPath, pdfPosix)) return false;
  media::PdfFile pdf;
  media::Status opened = pdf.Open(pdfPosix);
  if (opened == media::Status::kNeedPassword) {
    std::string name = pdfPath;
    // The search must know Shift-JIS, where the second byte of a character can equal a backslash.
    std::size_t slash = common::FindLastSjis(name, '\\');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    // Up to three passwords are tried; a prompt returning false ends it at once.
    for (int attempt = 0; attempt < 3 && opened != media::Status::kOk; ++attempt) {
      std::string password;
      if (!Prompt() || !Prompt()(name, password)) return false;
      opened = pdf.Open(pdfPosix, password);
    }
  }
  if (opened != media::Status::kOk) return false;

  int count = pdf.PageCount();
  // For 10 pages, a limit of 3 gives 3, while 20 or -1 gives all 10.
  if (pageLimit != -1 && pageLimit >= 0 && pageLimit < count) count = pageLimit;
  std::unique_ptr<IProgressSink> progress;
  if (count > 1 && GetProgressSinkFactory()) {
    progress = GetProgressSinkFactory()("イメージに変換中です");
    if (progress) {
      progress->SetRange(0, count);
      progress->SetPos(0);
    }
  }
  // An unmappable folder can't hold the files: the first creation fails.
  bool folderOk = platform::fs::ToPosixPath(folder, folderPosix);
  for (int page = 1; page <= count; ++page) {
    const std::string file = folderPosix + "/" + std::to_string(page) + ".tif";
    // Creating the file first finds an unwritable folder before time is spent on rendering.
    FILE* probe = folderOk ? std::fopen(file.c_str(), "wb") : nullptr;
    if (!probe) {
      progress.reset();
      AfxMessageBox("ファイル作成に失敗しました", MB_OK);
      return false;
    }
    std::fclose(probe);
    media::RgbImage picture;
    if (pdf.RenderPage(page - 1, dpi, picture) != media::Status::kOk ||
        !docfiles::detail::SaveRgb(picture, file, platform::imaging::kFormatTiffLzw, dpi)) {
      // Removes the file the probe created; earlier pages stay.
      std::remove(file.c_str());
      progress.reset();
      AfxMessageBox("変換に失敗しました", MB_OK);
      return false;
    }
    if (progress) {
      // Checked after the page is saved, so cancelling leaves whole files and still returns true.
      if (progress->IsCancelled()) break;
      progress->SetPos(page);
    }
  }
  return true;
}
