// An image held in memory by the imaging engine.
//
// Pixels live in a Leptonica PIX:
// - 1, 2, 4 and 8 bits per pixel: the PIX has that depth and holds palette
//   indices (no Leptonica colour map); the palette is kept here, 2^bits
//   entries in COLORREF layout (0x00BBGGRR).
// - 16, 24 and 32 bits per pixel: the PIX has 32 bits per pixel, 0xRRGGBBAA;
//   16 is colour kept at 8 bits per channel and reduced to 5 only when a file
//   stores it; the alpha byte means something only at 32 bits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

struct Pix;

namespace platform::imaging {

using Colour = std::uint32_t;  // 0x00BBGGRR, as COLORREF

// The largest image the engine holds: 2^31 pixels, neither side above 2^24.
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 31;
constexpr std::int64_t kMaxSide = std::int64_t{1} << 24;

// Whether the engine can hold an image of this size; readers of other
// formats ask before they allocate the pixels of a size a file declares.
constexpr bool SizeFitsEngine(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
         width * height <= kMaxPixels;
}

// A file's bytes: the buffer is not zeroed before the file is read into it,
// and it moves from the reader to the image that keeps it without a copy.
class FileBytes {
 public:
  std::uint8_t* data() const { return m_data.get(); }
  std::size_t size() const { return m_size; }
  // Room for `size` bytes of unspecified value; false when there is none.
  bool Allocate(std::size_t size) {
    m_data.reset(new (std::nothrow) std::uint8_t[size ? size : 1]);
    m_size = m_data ? size : 0;
    return m_data != nullptr;
  }
  // Keeps the first `size` bytes (a file that was shorter than announced).
  void Truncate(std::size_t size) { m_size = std::min(size, m_size); }
  bool Assign(const std::uint8_t* bytes, std::size_t size) {
    if (!Allocate(size)) return false;
    if (size) std::memcpy(m_data.get(), bytes, size);
    return true;
  }

 private:
  std::unique_ptr<std::uint8_t[]> m_data;
  std::size_t m_size = 0;
};

// A JPEG whose full-size decode is put off until the pixels are needed: the
// file was checked by a reduced decode at load time, and a reduction to a
// small size can start from a reduced decode instead of the full one.
struct DeferredJpeg {
  FileBytes data;
  bool grey = false;
};

class CImage {
 public:
  CImage();
  ~CImage();
  CImage(const CImage& other);
  CImage& operator=(const CImage& other);
  CImage(CImage&& other) noexcept;
  CImage& operator=(CImage&& other) noexcept;

  // A blank image: every pixel 0 (palette index 0, or black), default palette
  // (1 bit black and white, 2 and 8 bits a grey ramp, 4 bits the 16 standard
  // colours). Returns a Result code.
  static int Create(int width, int height, int bits, CImage& out);

  // Takes ownership of `pix` (depth 1, 2, 4, 8 or 32) with the given logical
  // bits and palette. The palette is padded or cut to 2^bits entries.
  static CImage Adopt(Pix* pix, int bits, std::vector<Colour> palette = {});

  // A JPEG known by its header and a reduced decode `preview` taken at
  // 1/`denominator` of the full size.
  static CImage AdoptDeferred(std::shared_ptr<const DeferredJpeg> jpeg, int width, int height,
                              Pix* preview, int denominator);

  bool Empty() const { return m_width == 0; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int Bits() const { return m_bits; }
  int XResolution() const { return m_xres; }
  int YResolution() const { return m_yres; }
  void SetResolution(int x, int y) {
    m_xres = x;
    m_yres = y;
  }

  // 8 bits per pixel with the palette 0..255 grey in order.
  bool IsGreyscale() const;
  // Every palette entry (or, above 8 bits, nothing) is a shade of grey.
  bool IsGreyPalette() const;

  const std::vector<Colour>& Palette() const { return m_palette; }
  void SetPaletteEntry(int index, Colour colour);
  void SetPalette(std::vector<Colour> palette);

  // The pixels at full size, decoding a deferred JPEG first; null when that
  // decode fails. The pointer stays owned by the image.
  Pix* GetPix();
  // Replaces the pixels (ownership taken), keeping resolution; bits and palette as given.
  void Replace(Pix* pix, int bits, std::vector<Colour> palette = {});
  // Ends a deferred decode, returning the Result of the decode.
  int Materialise();

  bool IsDeferred() const { return m_deferred != nullptr; }
  // For a deferred JPEG: pixels at the smallest power-of-two reduction that is
  // still at least `minWidth` x `minHeight` (a PIX the caller owns a reference
  // to and only reads: it may be the image's own preview), or null when only
  // the full size qualifies or the image is not deferred.
  Pix* ReducedPixFor(int minWidth, int minHeight) const;

  void Clear();

 private:
  Pix* m_pix = nullptr;
  int m_width = 0;
  int m_height = 0;
  int m_bits = 0;
  int m_xres = 96;
  int m_yres = 96;
  std::vector<Colour> m_palette;
  std::shared_ptr<const DeferredJpeg> m_deferred;
  int m_previewDenominator = 1;  // m_pix is the preview while deferred
};

// Default palettes of new images.
std::vector<Colour> DefaultPalette(int bits);
std::vector<Colour> GreyRamp(int entries);

// Colour helpers between COLORREF and Leptonica's 0xRRGGBBAA.
inline std::uint32_t ColourToPixel(Colour c) {
  return ((c & 0xFF) << 24) | (((c >> 8) & 0xFF) << 16) | (((c >> 16) & 0xFF) << 8);
}
inline Colour PixelToColour(std::uint32_t p) {
  return ((p >> 24) & 0xFF) | (((p >> 16) & 0xFF) << 8) | (((p >> 8) & 0xFF) << 16);
}

}  // namespace platform::imaging
