// The engine's file codecs and PIX helpers. Internal to the platform's
// picture code (platform/imaging, and the OCR engine's page preparation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/imaging/format.h"
#include "platform/imaging/image.h"

namespace platform::imaging::detail {

struct Span {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  // The buffer the bytes lie in when the decoder may keep it (a file read
  // for this load only); null when they belong to the caller.
  FileBytes* owner = nullptr;
};

// Progress over one load or save; Step answers false once cancelled.
class CProgress {
 public:
  explicit CProgress(const ProgressFn* fn) : m_fn(fn && *fn ? fn : nullptr) {}
  bool Step(std::int64_t done, std::int64_t total);
  // Reports the last percentage again (a load that waits lets the
  // listener answer its window); false once cancelled.
  bool Tick();
  void Cancel() { m_cancelled = true; }
  bool Cancelled() const { return m_cancelled; }
  bool Active() const { return m_fn != nullptr; }

 private:
  const ProgressFn* m_fn;
  int m_last = -1;
  bool m_cancelled = false;
};

enum class Container {
  Unknown,
  Tiff,
  Jpeg,
  Png,
  Gif,
  Bmp,
  Pcx,
  Dcx,
  Tga,
  SunRaster,
  Cmp,
  // Read by the reader of last resort (codec_outside.cpp).
  Pict,
  Sgi,
  Xpm,
  Xbm,
  Xwd,
  Pnm,
  PhotoCd,
  Wmf,
  Eps,
  Psd,
  Wpg,
  Dicom,
  Fax,
  Cals,
  // Read by the engine itself (codec_paint.cpp).
  MacPaint,
  Gem,
  MsPaint
};
Container Sniff(Span s);

// Each codec: Info fills everything but fileSize; page counts from 1 (0 = 1).
// A page beyond the last gives kErrBadPage with pageCount still filled.
int TiffInfo(Span s, int page, FileInfo& info);
int TiffDecode(Span s, int page, CProgress& progress, CImage& out);
// `existing` (may be null) holds a TIFF to which the page is appended.
int TiffEncode(const CImage& img, int format, int quality, CProgress& progress,
               const std::vector<std::uint8_t>* existing, std::vector<std::uint8_t>& out);

int JpegInfo(Span s, FileInfo& info);
int JpegDecode(Span s, CProgress& progress, CImage& out);
int JpegEncode(const CImage& img, int format, int quality, CProgress& progress,
               std::vector<std::uint8_t>& out);
// Decodes at 1/denominator (1, 2, 4 or 8): 8-bit grey or 32-bit RGB.
int DecodeJpegScaled(const std::uint8_t* data, std::size_t size, int denominator, Pix** out);

int PngInfo(Span s, FileInfo& info);
int PngDecode(Span s, CProgress& progress, CImage& out);
int PngEncode(const CImage& img, CProgress& progress, std::vector<std::uint8_t>& out);

int GifInfo(Span s, int page, FileInfo& info);
int GifDecode(Span s, int page, CProgress& progress, CImage& out);
int GifEncode(const CImage& img, CProgress& progress, std::vector<std::uint8_t>& out);

int BmpInfo(Span s, FileInfo& info);
int BmpDecode(Span s, CProgress& progress, CImage& out);
int BmpEncode(const CImage& img, int format, CProgress& progress, std::vector<std::uint8_t>& out);

int PcxInfo(Span s, int page, FileInfo& info);
int PcxDecode(Span s, int page, CProgress& progress, CImage& out);
int PcxEncode(const CImage& img, CProgress& progress, std::vector<std::uint8_t>& out);

int TgaInfo(Span s, FileInfo& info);
int TgaDecode(Span s, CProgress& progress, CImage& out);
int TgaEncode(const CImage& img, CProgress& progress, std::vector<std::uint8_t>& out);

// The reader of last resort (codec_outside.cpp): sizes from the kinds'
// headers, pixels from the reader program (GraphicsMagick, Photoshop files
// through ImageMagick, EPS pages through Ghostscript); CALS read here.
// Single page.
Container SniffOutside(Span s);
int OutsideInfo(Span s, Container c, int page, FileInfo& info);
int OutsideDecode(Span s, Container c, CProgress& progress, CImage& out);
// The kinds the reader program writes: EPS (also with a TIFF or metafile
// preview), Photoshop and PICT files.
int OutsideEncode(const CImage& img, int format, CProgress& progress,
                  std::vector<std::uint8_t>& out);

// The old paint programs' black-and-white pages (codec_paint.cpp): MacPaint,
// GEM images (also of several planes) and Microsoft Paint, read and written
// here. Single page.
bool LooksLikeMacPaint(Span s);
bool LooksLikeGem(Span s);
bool LooksLikeMsPaint(Span s);
int PaintInfo(Span s, Container c, FileInfo& info);
int PaintDecode(Span s, Container c, CProgress& progress, CImage& out);
int PaintEncode(const CImage& img, int format, CProgress& progress, std::vector<std::uint8_t>& out);

// Group 3 and 4 data outside TIFF (codec_fax.cpp): CALS rasters and raw fax
// pages, written through the TIFF library's coders; raw fax pages read
// through them too, their coding, width and length found from the data.
int FaxEncode(const CImage& img, int format, CProgress& progress, std::vector<std::uint8_t>& out);
int FaxInfo(Span s, FileInfo& info);
int FaxDecode(Span s, CProgress& progress, CImage& out);
// Whether data with no signature of a kind may be a Group 4 page: it ends
// as one does. Only reading it tells.
bool LooksLikeGroup4Fax(Span s);

// Windows metafiles holding the picture as one bitmap, and WordPerfect
// graphics holding it as one bitmap (codec_metafile.cpp).
int WmfEncode(const CImage& img, CProgress& progress, std::vector<std::uint8_t>& out);
int WpgEncode(const CImage& img, CProgress& progress, std::vector<std::uint8_t>& out);

int RasInfo(Span s, FileInfo& info);
int RasDecode(Span s, CProgress& progress, CImage& out);
int RasEncode(const CImage& img, CProgress& progress, std::vector<std::uint8_t>& out);

// Shared helpers of the codecs.
inline std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint16_t Be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t Be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
inline void PutLe16(std::vector<std::uint8_t>& v, unsigned x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
inline void PutLe32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}
inline void PutBe16(std::vector<std::uint8_t>& v, unsigned x) {
  v.push_back(static_cast<std::uint8_t>(x >> 8));
  v.push_back(static_cast<std::uint8_t>(x));
}
inline void PutBe32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 3; i >= 0; --i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

// A row coded in runs: from `shortest` equal bytes on they make one run,
// the bytes between such runs literal runs, none longer than `longest`.
// `putRun(count, byte)` writes a run's code, `putLiteral(count)` the code
// that the literal run's bytes follow.
template <class PutRun, class PutLiteral>
void PutRuns(const std::uint8_t* row, std::size_t size, std::size_t shortest, std::size_t longest,
             std::vector<std::uint8_t>& out, PutRun putRun, PutLiteral putLiteral) {
  const auto runAt = [&](std::size_t at) {
    std::size_t run = 1;
    while (at + run < size && run < longest && row[at + run] == row[at]) ++run;
    return run;
  };
  std::size_t i = 0;
  while (i < size) {
    const std::size_t run = runAt(i);
    if (run >= shortest) {
      putRun(run, row[i]);
      i += run;
      continue;
    }
    std::size_t literal = run;
    while (i + literal < size && literal < longest && runAt(i + literal) < shortest) ++literal;
    putLiteral(literal);
    out.insert(out.end(), row + i, row + i + literal);
    i += literal;
  }
}

// Checks a size read from a file before anything is allocated for it.
int CheckDimensions(std::int64_t width, std::int64_t height);

// The packed row `y` of a 1-bit picture, (width + 7) / 8 bytes, with 1 for
// black (its darker palette entry), as the fax and paint kinds store it.
void GetBlackRow(CImage& img, int y, std::uint8_t* dst);
// A black-and-white picture (palette 0 black, 1 white) of packed rows of
// `stride` bytes with 1 for black.
int BilevelFromBlackRows(const std::uint8_t* rows, std::size_t stride, int width, int height,
                         CImage& out);

// A PIX of the depth the logical bits need (1, 2, 4, 8 or 32); null on failure.
Pix* NewPix(int width, int height, int bits);

// A PIX destroyed with its owner.
struct PixDeleter {
  void operator()(Pix* pix) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// Row access to a PIX in file byte order. Sub-byte depths pack the leftmost
// pixel in the most significant bits, as BMP, TIFF and PCX store them.
void PutPackedRow(Pix* pix, int y, const std::uint8_t* src);  // depth 1..8
void GetPackedRow(Pix* pix, int y, std::uint8_t* dst);        // depth 1..8, (w*d+7)/8 bytes
std::uint32_t* RowWords(Pix* pix, int y);

// The index at `x` of a PIX row of depth 1, 2, 4 or 8 (any other depth is
// taken as 8), and the same for storing one.
unsigned GetRowIndex(const std::uint32_t* row, int x, int depth);
void SetRowIndex(std::uint32_t* row, int x, int depth, unsigned v);

// The index at (x, y) of a depth 1..8 PIX and the palette colour of an index.
unsigned GetIndex(Pix* pix, int x, int y);
inline int DotsPerInchFromPerMetre(std::uint32_t ppm) {
  return static_cast<int>(ppm * 0.0254000508 + 0.5);
}

// The pixels per metre BMP and PNG headers hold (a 31-bit field) for a
// resolution in dots per inch. A resolution read from another file can be far
// beyond what the field holds (a BMP may declare 2^32 - 1 per metre, over 100
// million dpi); it is written as the largest value instead of wrapping round
// to some small, unrelated one.
inline std::uint32_t PerMetreFromDotsPerInch(int dpi) {
  const double ppm = dpi / 0.0254 + 0.5;
  if (ppm <= 0) return 0;
  if (ppm >= 2147483647.0) return 2147483647u;
  return static_cast<std::uint32_t>(ppm);
}

}  // namespace platform::imaging::detail
