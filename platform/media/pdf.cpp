// PDF pages and text through Poppler.
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "media.h"
#include "platform/imaging/image.h"

namespace platform::media {

namespace imaging = platform::imaging;

struct PdfFile::Impl {
  std::unique_ptr<poppler::document> document;
};

PdfFile::PdfFile() = default;
PdfFile::~PdfFile() { delete m_impl; }

Status PdfFile::Open(const std::string& path, const std::string& password) {
  delete m_impl;
  m_impl = nullptr;
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_file(path, password, password));
  if (!doc) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return Status::kCannotOpen;
    std::fclose(f);
    return Status::kCannotOpen;
  }
  // A protected file whose password was not given (or was wrong) stays locked.
  if (doc->is_locked()) return Status::kNeedPassword;
  m_impl = new Impl{std::move(doc)};
  return Status::kOk;
}

int PdfFile::PageCount() const { return m_impl ? m_impl->document->pages() : 0; }

Status PdfFile::RenderPage(int index, double dpi, RgbImage& out) const {
  out = {};
  if (!m_impl || index < 0 || index >= PageCount()) return Status::kFailed;
  std::unique_ptr<poppler::page> page(m_impl->document->create_page(index));
  if (!page) return Status::kFailed;
  // The size the page should come out at; Poppler answers a page it cannot
  // allocate with a 1 x 1 picture, which must not pass for the page.
  const poppler::rectf box = page->page_rect();
  const bool turned = page->orientation() == poppler::page::landscape ||
                      page->orientation() == poppler::page::seascape;
  const double wide = (turned ? box.height() : box.width()) * dpi / 72.0;
  const double high = (turned ? box.width() : box.height()) * dpi / 72.0;
  if (!(wide < 1e9 && high < 1e9) ||
      !imaging::SizeFitsEngine(static_cast<std::int64_t>(wide) + 1,
                               static_cast<std::int64_t>(high) + 1)) {
    return Status::kFailed;
  }
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_paper_color(0xffffffff);
  renderer.set_image_format(poppler::image::format_rgb24);
  poppler::image image = renderer.render_page(page.get(), dpi, dpi);
  if (!image.is_valid() || image.width() <= 0 || image.height() <= 0) return Status::kFailed;
  if (image.width() == 1 && image.height() == 1 && (wide >= 2 || high >= 2)) {
    return Status::kFailed;
  }
  if (image.format() != poppler::image::format_rgb24 || image.bytes_per_row() < image.width() * 3) {
    return Status::kFailed;
  }
  out.width = image.width();
  out.height = image.height();
  out.rgb.resize(static_cast<std::size_t>(out.width) * 3 * out.height);
  const char* data = image.const_data();
  const std::size_t stride = static_cast<std::size_t>(image.bytes_per_row());
  const std::size_t row = static_cast<std::size_t>(out.width) * 3;
  // format_rgb24 holds three bytes a pixel, red first; rows are padded to
  // their stride.
  for (int y = 0; y < out.height; ++y) {
    std::memcpy(&out.rgb[static_cast<std::size_t>(y) * row], data + y * stride, row);
  }
  return Status::kOk;
}

Status PdfFile::Text(std::string& utf8) const {
  utf8.clear();
  if (!m_impl) return Status::kFailed;
  for (int i = 0; i < PageCount(); ++i) {
    std::unique_ptr<poppler::page> page(m_impl->document->create_page(i));
    if (!page) continue;
    poppler::byte_array bytes = page->text().to_utf8();
    utf8.append(bytes.begin(), bytes.end());
    utf8 += '\f';
  }
  return Status::kOk;
}

}  // namespace platform::media
