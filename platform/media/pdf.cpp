// PDF pages and text through Poppler, which lives in the PDF module of the
// program folder (pdf_module.cpp) and is opened the first time a PDF file is
// read.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "media.h"
#include "platform/fs/file_handle.h"
#include "platform/imaging/image.h"
#include "platform/media/pdf_module.h"
#include "platform/sys/lazy_library.h"

namespace platform::media {

namespace imaging = platform::imaging;

namespace {

struct PdfApi {
  QUILLARY_LAZY_FUNCTION(quillary_pdf_open);
  QUILLARY_LAZY_FUNCTION(quillary_pdf_close);
  QUILLARY_LAZY_FUNCTION(quillary_pdf_pages);
  QUILLARY_LAZY_FUNCTION(quillary_pdf_page_size);
  QUILLARY_LAZY_FUNCTION(quillary_pdf_render);
  QUILLARY_LAZY_FUNCTION(quillary_pdf_text);
  QUILLARY_LAZY_FUNCTION(quillary_pdf_free);
};

// The folder of the running program; the programs' tests, which run
// elsewhere, name it in QUILLARY_PROGRAM_DIR.
std::string ProgramFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length > 0) {
    path[length] = '\0';
    std::string folder(path);
    folder.erase(folder.rfind('/') + 1);
    if (access((folder + QUILLARY_PDF_MODULE).c_str(), R_OK) == 0) return folder;
  }
  const char* dir = std::getenv("QUILLARY_PROGRAM_DIR");
  return dir && *dir ? std::string(dir) + "/" : std::string();
}

// Null when the module (or Poppler under it) cannot be opened.
const PdfApi* Pdf() {
  static const PdfApi* const api = []() -> const PdfApi* {
    static const std::string path = ProgramFolder() + QUILLARY_PDF_MODULE;
    static sys::CLazyLibrary module(path.c_str());
    static PdfApi t;
    bool ok = true;
#define QUILLARY_BIND(f) ok = module.Bind(t.f, #f) && ok
    QUILLARY_BIND(quillary_pdf_open);
    QUILLARY_BIND(quillary_pdf_close);
    QUILLARY_BIND(quillary_pdf_pages);
    QUILLARY_BIND(quillary_pdf_page_size);
    QUILLARY_BIND(quillary_pdf_render);
    QUILLARY_BIND(quillary_pdf_text);
    QUILLARY_BIND(quillary_pdf_free);
#undef QUILLARY_BIND
    return ok ? &t : nullptr;
  }();
  return api;
}

}  // namespace

struct PdfFile::Impl {
  QuillaryPdf* document = nullptr;
  ~Impl() {
    if (document) Pdf()->quillary_pdf_close(document);
  }
};

PdfFile::PdfFile() = default;
PdfFile::~PdfFile() { delete m_impl; }

Status PdfFile::Open(const std::string& path, const std::string& password) {
  delete m_impl;
  m_impl = nullptr;
  const PdfApi* pdf = Pdf();
  if (!pdf) return Status::kMissingComponent;
  // Only a regular file is read: a pipe's opening would wait for a writer.
  const platform::fs::CRegularFileName file(path);
  if (file.Name().empty()) return Status::kCannotOpen;
  QuillaryPdf* document = nullptr;
  switch (pdf->quillary_pdf_open(file.Name().c_str(), password.c_str(), &document)) {
    case QUILLARY_PDF_OK:
      break;
    case QUILLARY_PDF_LOCKED:
      return Status::kNeedPassword;
    default:
      return Status::kCannotOpen;
  }
  m_impl = new Impl{document};
  return Status::kOk;
}

int PdfFile::PageCount() const { return m_impl ? Pdf()->quillary_pdf_pages(m_impl->document) : 0; }

Status PdfFile::RenderPage(int index, double dpi, RgbImage& out) const {
  out = {};
  if (!m_impl || index < 0 || index >= PageCount()) return Status::kFailed;
  const PdfApi& pdf = *Pdf();
  // The size the page should come out at; Poppler answers a page it cannot
  // allocate with a 1 x 1 picture, which must not pass for the page.
  double wide = 0, high = 0;
  if (pdf.quillary_pdf_page_size(m_impl->document, index, dpi, &wide, &high) != QUILLARY_PDF_OK)
    return Status::kFailed;
  if (!(wide < 1e9 && high < 1e9) ||
      !imaging::SizeFitsEngine(static_cast<std::int64_t>(wide) + 1,
                               static_cast<std::int64_t>(high) + 1)) {
    return Status::kFailed;
  }
  unsigned char* rgb = nullptr;
  int width = 0, height = 0;
  if (pdf.quillary_pdf_render(m_impl->document, index, dpi, &rgb, &width, &height) !=
      QUILLARY_PDF_OK)
    return Status::kFailed;
  std::unique_ptr<unsigned char, void (*)(void*)> pixels(rgb, pdf.quillary_pdf_free);
  if (width == 1 && height == 1 && (wide >= 2 || high >= 2)) return Status::kFailed;
  out.width = width;
  out.height = height;
  out.rgb.assign(rgb, rgb + static_cast<std::size_t>(width) * 3 * height);
  return Status::kOk;
}

Status PdfFile::Text(std::string& utf8) const {
  utf8.clear();
  if (!m_impl) return Status::kFailed;
  const PdfApi& pdf = *Pdf();
  char* text = nullptr;
  size_t size = 0;
  if (pdf.quillary_pdf_text(m_impl->document, &text, &size) != QUILLARY_PDF_OK)
    return Status::kFailed;
  utf8.assign(text, size);
  pdf.quillary_pdf_free(text);
  return Status::kOk;
}

}  // namespace platform::media
