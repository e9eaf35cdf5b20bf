/*
 * Keeps an image's pixels in a Leptonica PIX that the image owns, with size, logical depth,
 * palette and resolution held beside it. Blank and decoded pixels enter through Adopt, which makes
 * the palette and sample count agree with the depth. A JPEG may enter through AdoptDeferred
 * instead: the image then reports its full size while holding only a reduced preview, and GetPix
 * or Materialise swaps in the full decode on demand. Code that needs full-size pixels must
 * therefore go through GetPix.
 */
#include "platform/imaging/image.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <utility>

#include "platform/imaging/codecs.h"
#include "platform/imaging/result.h"

namespace platform::imaging {

// Entry i has the level i * 255 / (entries - 1), so the ramp runs from black to white: 4 entries
// give 0, 85, 170 and 255. A single entry is black, which also avoids dividing by zero.
std::vector<Colour> GreyRamp(int entries) {
  std::vector<Colour> p(static_cast<std::size_t>(entries));
  for (int i = 0; i < entries; ++i) {
    Colour v = entries > 1 ? static_cast<Colour>(i * 255 / (entries - 1)) : 0;
    p[static_cast<std::size_t>(i)] = v | (v << 8) | (v << 16);
  }
  return p;
}

std::vector<Colour> DefaultPalette(int bits) {
  switch (bits) {
    case 1:
      return {0x000000, 0xFFFFFF};
    case 4:
      return {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
              0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    case 2:
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
      return GreyRamp(1 << bits);
    default:
      return {};
  }
}

CImage::CImage() = default;

CImage::~CImage() { Clear(); }

CImage::CImage(const CImage& other) { *this = other; }

// The pixels are copied, but a deferred JPEG's file bytes are shared through the shared_ptr. The
// self-check matters because Clear would destroy the source.
CImage& CImage::operator=(const CImage& other) {
  if (this == &other) return *this;
  Clear();
  if (other.m_pix) m_pix = pixCopy(nullptr, other.m_pix);
  m_width = other.m_width;
  m_height = other.m_height;
  m_bits = other.m_bits;
  m_xres = other.m_xres;
  m_yres = other.m_yres;
  m_palette = other.m_palette;
  m_deferred = other.m_deferred;
  m_previewDenominator = other.m_previewDenominator;
  // Cleared, the target answers Empty(), which is how PrepareForSave recognises a failed copy.
  if (other.m_pix && !m_pix) Clear();  // the copy failed for lack of memory
  return *this;
}

CImage::CImage(CImage&& other) noexcept { *this = std::move(other); }

CImage& CImage::operator=(CImage&& other) noexcept {
  if (this == &other) return *this;
  Clear();
  m_pix = std::exchange(other.m_pix, nullptr);
  m_width = std::exchange(other.m_width, 0);
  m_height = std::exchange(other.m_height, 0);
  m_bits = std::exchange(other.m_bits, 0);
  m_xres = other.m_xres;
  m_yres = other.m_yres;
  m_palette = std::move(other.m_palette);
  m_deferred = std::move(other.m_deferred);
  m_previewDenominator = other.m_previewDenominator;
  other.m_palette.clear();
  return *this;
}

void CImage::Clear() {
  // pixDestroy drops one reference, so a clone handed out by ReducedPixFor outlives this.
  if (m_pix) pixDestroy(&m_pix);
  m_pix = nullptr;
  m_width = m_height = m_bits = 0;
  m_palette.clear();
  m_deferred.reset();
  m_previewDenominator = 1;
}

int CImage::Create(int width, int height, int bits, CImage& out) {
  if (width <= 0 || height <= 0) return kErrInvalidParameter;
  // Widened before multiplying: 65536 x 65536 would overflow a 32-bit int.
  if (static_cast<std::int64_t>(width) * height > kMaxPixels) return kErrImageTooLarge;
  int depth = 0;
  switch (bits) {
    case 1:
    case 2:
    case 4:
    case 8:
      depth = bits;
      break;
    case 16:
    case 24:
    case 32:
      depth = 32;
      break;
    default:
      return kErrBadBits;
  }
  Pix* pix = pixCreate(width, height, depth);
  if (!pix) return kErrNoMemory;
  if (depth == 32) pixSetSpp(pix, bits == 32 ? 4 : 3);
  out = Adopt(pix, bits, DefaultPalette(bits));
  return kOk;
}

CImage CImage::Adopt(Pix* pix, int bits, std::vector<Colour> palette) {
  CImage img;
  img.m_pix = pix;
  img.m_width = static_cast<int>(pixGetWidth(pix));
  img.m_height = static_cast<int>(pixGetHeight(pix));
  img.m_bits = bits;
  if (bits <= 8) {
    if (palette.empty()) palette = DefaultPalette(bits);
    // A pixel of this depth can then not index past the palette: 4 bits give 16 entries, whatever
    // length came in.
    palette.resize(std::size_t{1} << bits, 0);
    img.m_palette = std::move(palette);
  }
  if (pixGetDepth(pix) == 32) pixSetSpp(pix, bits == 32 ? 4 : 3);
  return img;
}

CImage CImage::AdoptDeferred(std::shared_ptr<const DeferredJpeg> jpeg, int width, int height,
                             Pix* preview, int denominator) {
  CImage img;
  // Read before the move below leaves jpeg null.
  bool grey = jpeg->grey;
  img.m_pix = preview;
  img.m_width = width;
  img.m_height = height;
  img.m_bits = grey ? 8 : 24;
  if (grey) img.m_palette = GreyRamp(256);
  img.m_deferred = std::move(jpeg);
  img.m_previewDenominator = denominator;
  if (!grey) pixSetSpp(preview, 3);
  return img;
}

bool CImage::IsGreyscale() const {
  if (m_bits != 8 || m_palette.size() != 256) return false;
  for (int i = 0; i < 256; ++i)
    if (m_palette[static_cast<std::size_t>(i)] != static_cast<Colour>(i | (i << 8) | (i << 16)))
      return false;
  return true;
}

bool CImage::IsGreyPalette() const {
  if (m_bits > 8 || m_palette.empty()) return false;
  return std::all_of(m_palette.begin(), m_palette.end(), [](Colour c) {
    return (c & 0xFF) == ((c >> 8) & 0xFF) && (c & 0xFF) == ((c >> 16) & 0xFF);
  });
}

void CImage::SetPaletteEntry(int index, Colour colour) {
  if (index < 0 || static_cast<std::size_t>(index) >= m_palette.size()) return;
  m_palette[static_cast<std::size_t>(index)] = colour & 0xFFFFFF;
}

void CImage::SetPalette(std::vector<Colour> palette) {
  if (m_bits > 8) return;
  palette.resize(std::size_t{1} << m_bits, 0);
  m_palette = std::move(palette);
}

int CImage::Materialise() {
  if (!m_deferred) return m_pix ? kOk : kErrNoImage;
  Pix* full = nullptr;
  int rc = detail::DecodeJpegScaled(m_deferred->data.data(), m_deferred->data.size(), 1, &full);
  if (rc != kOk) return rc;
  // The preview goes only once the full decode has succeeded; after a failure the image is still
  // deferred and can be tried again.
  if (m_pix) pixDestroy(&m_pix);
  m_pix = full;
  m_deferred.reset();
  m_previewDenominator = 1;
  if (m_bits != 8) pixSetSpp(m_pix, 3);
  return kOk;
}

Pix* CImage::GetPix() {
  if (m_deferred && Materialise() != kOk) return nullptr;
  return m_pix;
}

void CImage::Replace(Pix* pix, int bits, std::vector<Colour> palette) {
  // Adopt starts a new image at the default resolution, so the present one is carried across. The
  // assignment also drops the image's old PIX, so pix must be a separate reference.
  int xres = m_xres, yres = m_yres;
  *this = Adopt(pix, bits, std::move(palette));
  m_xres = xres;
  m_yres = yres;
}

Pix* CImage::ReducedPixFor(int minWidth, int minHeight) const {
  if (!m_deferred) return nullptr;
  int best = 1;
  for (int d = 2; d <= 8; d *= 2) {
    // Reduced sizes round up. For 1000 x 800 and a minimum of 200 x 150, d = 4 gives 250 x 200 and
    // qualifies, d = 8 gives 125 x 100 and does not, so best stays 4.
    int w = (m_width + d - 1) / d, h = (m_height + d - 1) / d;
    if (w >= minWidth && h >= minHeight) best = d;
  }
  if (best == 1) return nullptr;
  if (best == m_previewDenominator && m_pix) {
    // The caller only reads it: the preview itself, not a copy of it.
    if (m_bits != 8 && pixGetSpp(m_pix) != 3) {
      // Setting the sample count on a clone would change the image's own preview, so a copy takes
      // it.
      Pix* copy = pixCopy(nullptr, m_pix);
      if (copy) pixSetSpp(copy, 3);
      return copy;
    }
    return pixClone(m_pix);
  }
  Pix* reduced = nullptr;
  if (detail::DecodeJpegScaled(m_deferred->data.data(), m_deferred->data.size(), best, &reduced) !=
      kOk)
    return nullptr;
  if (m_bits != 8) pixSetSpp(reduced, 3);
  return reduced;
}

}  // namespace platform::imaging
