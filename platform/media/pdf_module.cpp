// The PDF renderer (Poppler's C++ library) as a module of its own, opened by
// PdfFile (pdf.cpp) the first time a PDF file is read, so that no program
// loads Poppler and what it pulls in before it reads a PDF. Its interface is
// plain C (pdf_module.h); it holds nothing of the program's own code.
#include "platform/media/pdf_module.h"

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cstdlib>
#include <cstring>
#include <memory>

struct QuillaryPdf {
  std::unique_ptr<poppler::document> document;
};

extern "C" {

int quillary_pdf_open(const char* path, const char* password, QuillaryPdf** out) {
  *out = nullptr;
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_file(path, password, password));
  if (!doc) return QUILLARY_PDF_CANNOT_OPEN;
  // A protected file whose password was not given (or was wrong) stays locked.
  if (doc->is_locked()) return QUILLARY_PDF_LOCKED;
  *out = new QuillaryPdf{std::move(doc)};
  return QUILLARY_PDF_OK;
}

void quillary_pdf_close(QuillaryPdf* pdf) { delete pdf; }

int quillary_pdf_pages(const QuillaryPdf* pdf) { return pdf->document->pages(); }

int quillary_pdf_page_size(const QuillaryPdf* pdf, int index, double dpi, double* wide,
                           double* high) {
  std::unique_ptr<poppler::page> page(pdf->document->create_page(index));
  if (!page) return QUILLARY_PDF_FAILED;
  const poppler::rectf box = page->page_rect();
  const bool turned = page->orientation() == poppler::page::landscape ||
                      page->orientation() == poppler::page::seascape;
  *wide = (turned ? box.height() : box.width()) * dpi / 72.0;
  *high = (turned ? box.width() : box.height()) * dpi / 72.0;
  return QUILLARY_PDF_OK;
}

int quillary_pdf_render(const QuillaryPdf* pdf, int index, double dpi, unsigned char** rgb,
                        int* width, int* height) {
  *rgb = nullptr;
  *width = *height = 0;
  std::unique_ptr<poppler::page> page(pdf->document->create_page(index));
  if (!page) return QUILLARY_PDF_FAILED;
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_paper_color(0xffffffff);
  renderer.set_image_format(poppler::image::format_rgb24);
  poppler::image image = renderer.render_page(page.get(), dpi, dpi);
  if (!image.is_valid() || image.width() <= 0 || image.height() <= 0) return QUILLARY_PDF_FAILED;
  if (image.format() != poppler::image::format_rgb24 || image.bytes_per_row() < image.width() * 3)
    return QUILLARY_PDF_FAILED;
  const std::size_t row = static_cast<std::size_t>(image.width()) * 3;
  auto* pixels = static_cast<unsigned char*>(std::malloc(row * image.height()));
  if (!pixels) return QUILLARY_PDF_FAILED;
  const char* data = image.const_data();
  const std::size_t stride = static_cast<std::size_t>(image.bytes_per_row());
  // format_rgb24 holds three bytes a pixel, red first; rows are padded to
  // their stride.
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(pixels + static_cast<std::size_t>(y) * row, data + y * stride, row);
  *rgb = pixels;
  *width = image.width();
  *height = image.height();
  return QUILLARY_PDF_OK;
}

int quillary_pdf_text(const QuillaryPdf* pdf, char** utf8, size_t* size) {
  std::string text;
  for (int i = 0; i < pdf->document->pages(); ++i) {
    std::unique_ptr<poppler::page> page(pdf->document->create_page(i));
    if (!page) continue;
    poppler::byte_array bytes = page->text().to_utf8();
    text.append(bytes.begin(), bytes.end());
    text += '\f';
  }
  *utf8 = static_cast<char*>(std::malloc(text.size() + 1));
  if (!*utf8) return QUILLARY_PDF_FAILED;
  std::memcpy(*utf8, text.data(), text.size());
  (*utf8)[text.size()] = '\0';
  *size = text.size();
  return QUILLARY_PDF_OK;
}

void quillary_pdf_free(void* memory) { std::free(memory); }

}  // extern "C"
