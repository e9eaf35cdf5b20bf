/*
 * Turns a document into a PDF in a scratch folder of its own, then hands that PDF to the virtual
 * printer by Windows path or to a real queue by POSIX path. A failure on the way leaves the job at
 * 0, and once the scratch folder exists every return passes its removal.
 */
#include "output/office_print.h"

#include "common/sjis_scan.h"
#include "output/vprinter_handover.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/media/office_pages.h"
#include "platform/print/print.h"

namespace {

// The office suite's conversion of one document.
constexpr int kConvertTimeLimitMs = 120000;

}  // namespace

int PrintOfficeDocument(const std::string& windowsPath, const std::string& printer,
                        bool firstSheetOnly) {
  std::string posix;
  if (!platform::fs::ToPosixPath(windowsPath, posix) ||
      GetFileAttributes(windowsPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return 0;
  }
  const std::string scratch = platform::fs::MakeTempWorkFolder("qoffice");
  if (scratch.empty()) return 0;
  const std::string pdf = scratch + "/document.pdf";
  int job = 0;
  if (platform::media::ConvertOfficeToPdf(posix, pdf, kConvertTimeLimitMs) ==
      platform::media::Status::kOk) {
    std::string pdfWindows;
    if (printer == kVirtualPrinterName) {
      // The program's own printer takes the pages as page images.
      if (platform::fs::ToWindowsPath(pdf, pdfWindows))
        job = PrintPdfOnVirtualPrinter(pdfWindows, firstSheetOnly) > 0 ? 1 : 0;
    } else {
      job = platform::print::CPrintJob::SubmitFile(
          printer, pdf, common::FileNameOfPath(windowsPath), firstSheetOnly ? "1" : "");
    }
  }
  // Also reached after a failed conversion. The PDF goes here, so both ways of printing must be
  // done with it when they return.
  platform::fs::RemovePosixTree(scratch);
  return job;
}
