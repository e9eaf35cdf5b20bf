#include <leptonica/allheaders.h>

#include <cstring>
#include <vector>

#include "platform/imaging/codecs.h"
#include "platform/imaging/result.h"

namespace platform::imaging {

int JpegQualityFromFactor(int factor) {
  if (factor < 0) factor = 0;
  if (factor > 255) factor = 255;
  int q = 100 - (factor * 95 + 127) / 255;
  return q < 1 ? 1 : (q > 100 ? 100 : q);
}

namespace detail {

namespace {

// The pixel library writes what it makes of a call it refuses or finds odd
// on standard error ("Error in boxClipToRectangle: box outside rectangle").
// The picture code checks what each of its calls answers and reports a
// failure in its own way, and the recognition library, which works on the
// same library, makes calls in its layout analysis that are refused and then
// does without them: none of that text is for the user's terminal. It is kept
// off from the moment the picture code is loaded, before any thread can use
// the library.
void DropLibraryMessage(const char*) {}
[[maybe_unused]] const bool kLibraryMessagesDropped =
    (leptSetStderrHandler(DropLibraryMessage), true);

}  // namespace

void PixDeleter::operator()(Pix* pix) const {
  if (pix) pixDestroy(&pix);
}

bool CProgress::Step(std::int64_t done, std::int64_t total) {
  if (m_cancelled) return false;
  if (!m_fn) return true;
  int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
  if (percent == m_last) return true;
  m_last = percent;
  if (!(*m_fn)(percent)) m_cancelled = true;
  return !m_cancelled;
}

bool CProgress::Tick() {
  if (m_cancelled) return false;
  if (m_fn && !(*m_fn)(m_last < 0 ? 0 : m_last)) m_cancelled = true;
  return !m_cancelled;
}

Container Sniff(Span s) {
  const std::uint8_t* p = s.data;
  std::size_t n = s.size;
  if (n >= 4 && Le32(p) == 987654321u) return Container::Dcx;
  if (n >= 4 && ((p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0) ||
                 (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42)))
    return Container::Tiff;
  if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return Container::Jpeg;
  if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) return Container::Png;
  if (n >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0))
    return Container::Gif;
  if (n >= 18 && p[0] == 'B' && p[1] == 'M') return Container::Bmp;
  if (n >= 32 && Be32(p) == 0x59A66A95u) return Container::SunRaster;
  // The rarer kinds, all but PICT, X window dumps, MacPaint, GEM and fax
  // by a signature of their own.
  if (const Container outside = SniffOutside(s);
      outside != Container::Unknown && outside != Container::Pict && outside != Container::Xwd &&
      outside != Container::MacPaint && outside != Container::Gem && outside != Container::Fax)
    return outside;
  if (n >= 128 && p[0] == 0x0A && p[1] <= 5 && p[2] <= 1 &&
      (p[3] == 1 || p[3] == 2 || p[3] == 4 || p[3] == 8))
    return Container::Pcx;
  // Targa has no signature: the header must describe a plausible image.
  if (n >= 18) {
    int cmapType = p[1], type = p[2], depth = p[16];
    bool typeOk = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    bool depthOk = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    bool cmapOk = cmapType == 0 || (cmapType == 1 && (type == 1 || type == 9));
    if (typeOk && depthOk && cmapOk && Le16(p + 12) > 0 && Le16(p + 14) > 0 && (p[17] & 0xC0) == 0)
      return Container::Tga;
  }
  const Container last = SniffOutside(s);
  // A Group 4 fax page has no signature at all: only its end tells.
  if (last == Container::Unknown && LooksLikeGroup4Fax(s)) return Container::Fax;
  return last;
}

int CheckDimensions(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return kErrFileCorrupt;
  if (!SizeFitsEngine(width, height)) return kErrImageTooLarge;
  return kOk;
}

Pix* NewPix(int width, int height, int bits) {
  int depth = bits > 8 ? 32 : bits;
  Pix* pix = pixCreateNoInit(width, height, depth);
  if (pix && depth == 32) pixSetSpp(pix, bits == 32 ? 4 : 3);
  return pix;
}

std::uint32_t* RowWords(Pix* pix, int y) {
  return pixGetData(pix) + static_cast<std::size_t>(y) * static_cast<std::size_t>(pixGetWpl(pix));
}

void PutPackedRow(Pix* pix, int y, const std::uint8_t* src) {
  int bytes = (static_cast<int>(pixGetWidth(pix)) * pixGetDepth(pix) + 7) / 8;
  std::uint32_t* row = RowWords(pix, y);
  int full = bytes / 4;
  for (int i = 0; i < full; ++i, src += 4)
    row[i] = (static_cast<std::uint32_t>(src[0]) << 24) |
             (static_cast<std::uint32_t>(src[1]) << 16) |
             (static_cast<std::uint32_t>(src[2]) << 8) | src[3];
  int rest = bytes - full * 4;
  if (rest) {
    std::uint32_t w = 0;
    for (int k = 0; k < rest; ++k) w |= static_cast<std::uint32_t>(src[k]) << (24 - 8 * k);
    row[full] = w;
  }
}

void GetPackedRow(Pix* pix, int y, std::uint8_t* dst) {
  int width = static_cast<int>(pixGetWidth(pix));
  int depth = pixGetDepth(pix);
  int bytes = (width * depth + 7) / 8;
  const std::uint32_t* row = RowWords(pix, y);
  for (int i = 0; i < bytes; ++i)
    dst[i] = static_cast<std::uint8_t>(row[i / 4] >> (24 - 8 * (i % 4)));
  // Bits past the width are whatever the PIX held; clear them for the file.
  int usedBits = width * depth;
  if (usedBits % 8) dst[bytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - usedBits % 8));
}

void GetBlackRow(CImage& img, int y, std::uint8_t* dst) {
  GetPackedRow(img.GetPix(), y, dst);
  const std::vector<Colour>& pal = img.Palette();
  const auto luminance = [](Colour c) {
    return (c & 0xFF) * 299 + ((c >> 8) & 0xFF) * 587 + ((c >> 16) & 0xFF) * 114;
  };
  // Index 1 is black when it is the darker entry; else the bits flip.
  if (pal.size() < 2 || luminance(pal[1]) < luminance(pal[0])) return;
  const int width = img.Width(), bytes = (width + 7) / 8;
  for (int i = 0; i < bytes; ++i) dst[i] = static_cast<std::uint8_t>(~dst[i]);
  if (width % 8) dst[bytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - width % 8));
}

int BilevelFromBlackRows(const std::uint8_t* rows, std::size_t stride, int width, int height,
                         CImage& out) {
  CImage img;
  const int rc = CImage::Create(width, height, 1, img);
  if (rc != kOk) return rc;
  Pix* pix = img.GetPix();
  const std::size_t bytes = (static_cast<std::size_t>(width) + 7) / 8;
  std::vector<std::uint8_t> row(bytes);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = rows + static_cast<std::size_t>(y) * stride;
    // Black is entry 0 of the picture's palette.
    for (std::size_t i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(~src[i]);
    PutPackedRow(pix, y, row.data());
  }
  out = std::move(img);
  return kOk;
}

unsigned GetRowIndex(const std::uint32_t* row, int x, int depth) {
  switch (depth) {
    case 1:
      return GET_DATA_BIT(row, x);
    case 2:
      return GET_DATA_DIBIT(row, x);
    case 4:
      return GET_DATA_QBIT(row, x);
    default:
      return GET_DATA_BYTE(row, x);
  }
}

void SetRowIndex(std::uint32_t* row, int x, int depth, unsigned v) {
  switch (depth) {
    case 1:
      if (v & 1)
        SET_DATA_BIT(row, x);
      else
        CLEAR_DATA_BIT(row, x);
      break;
    case 2:
      SET_DATA_DIBIT(row, x, v);
      break;
    case 4:
      SET_DATA_QBIT(row, x, v);
      break;
    default:
      SET_DATA_BYTE(row, x, v);
  }
}

unsigned GetIndex(Pix* pix, int x, int y) {
  int depth = pixGetDepth(pix);
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return 0;
  return GetRowIndex(RowWords(pix, y), x, depth);
}

}  // namespace detail
}  // namespace platform::imaging
