// PDF pages and text through Poppler.
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cstdio>
#include <memory>

#include "media.h"

namespace platform::media {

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
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_paper_color(0xffffffff);
  renderer.set_image_format(poppler::image::format_rgb24);
  poppler::image image = renderer.render_page(page.get(), dpi, dpi);
  if (!image.is_valid() || image.width() <= 0 || image.height() <= 0) return Status::kFailed;
  out.width = image.width();
  out.height = image.height();
  out.rgb.resize(static_cast<std::size_t>(out.width) * 3 * out.height);
  const char* data = image.const_data();
  int stride = image.bytes_per_row();
  for (int y = 0; y < out.height; ++y) {
    // format_rgb24 holds 0x00RRGGBB words in native (little-endian) order.
    const unsigned char* row = reinterpret_cast<const unsigned char*>(data + y * stride);
    std::uint8_t* dst = &out.rgb[static_cast<std::size_t>(y) * out.width * 3];
    for (int x = 0; x < out.width; ++x) {
      dst[x * 3 + 0] = row[x * 4 + 2];
      dst[x * 3 + 1] = row[x * 4 + 1];
      dst[x * 3 + 2] = row[x * 4 + 0];
    }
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
