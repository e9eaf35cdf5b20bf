#include "platform/imaging/process.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "platform/imaging/codecs.h"
#include "platform/imaging/result.h"

namespace platform::imaging {
namespace {

using detail::GetRowIndex;
using detail::PixPtr;
using detail::RowWords;
using detail::SetRowIndex;

constexpr double kPi = 3.14159265358979323846;

inline unsigned R(std::uint32_t p) { return (p >> 24) & 0xFF; }
inline unsigned G(std::uint32_t p) { return (p >> 16) & 0xFF; }
inline unsigned B(std::uint32_t p) { return (p >> 8) & 0xFF; }
inline unsigned Lum(unsigned r, unsigned g, unsigned b) {
  return (r * 77 + g * 150 + b * 29 + 128) >> 8;
}
inline unsigned LumOf(Colour c) { return Lum(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline std::uint8_t Clamp255(double v) {
  return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : std::lround(v)));
}

// The image as 32-bit RGB (a new PIX).
Pix* RgbPix(CImage& img) {
  Pix* src = img.GetPix();
  if (!src) return nullptr;
  if (img.Bits() > 8) return pixCopy(nullptr, src);
  int w = img.Width(), h = img.Height(), d = pixGetDepth(src);
  Pix* out = pixCreateNoInit(w, h, 32);
  if (!out) return nullptr;
  pixSetSpp(out, 3);
  std::vector<std::uint32_t> lut(img.Palette().size());
  for (std::size_t i = 0; i < lut.size(); ++i) lut[i] = ColourToPixel(img.Palette()[i]) | 0xFF;
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* s = RowWords(src, y);
    std::uint32_t* o = RowWords(out, y);
    for (int x = 0; x < w; ++x) {
      unsigned v = GetRowIndex(s, x, d);
      o[x] = lut[v];
    }
  }
  return out;
}

// The image as 8-bit grey levels (a new PIX).
Pix* GreyPix(CImage& img) {
  Pix* src = img.GetPix();
  if (!src) return nullptr;
  int w = img.Width(), h = img.Height();
  if (img.IsGreyscale()) return pixCopy(nullptr, src);
  Pix* out = pixCreateNoInit(w, h, 8);
  if (!out) return nullptr;
  if (img.Bits() <= 8) {
    std::vector<std::uint8_t> lut(img.Palette().size());
    for (std::size_t i = 0; i < lut.size(); ++i)
      lut[i] = static_cast<std::uint8_t>(LumOf(img.Palette()[i]));
    int d = pixGetDepth(src);
    for (int y = 0; y < h; ++y) {
      const std::uint32_t* s = RowWords(src, y);
      std::uint32_t* o = RowWords(out, y);
      for (int x = 0; x < w; ++x) {
        unsigned v = GetRowIndex(s, x, d);
        SET_DATA_BYTE(o, x, lut[v]);
      }
    }
  } else {
    for (int y = 0; y < h; ++y) {
      const std::uint32_t* s = RowWords(src, y);
      std::uint32_t* o = RowWords(out, y);
      for (int x = 0; x < w; ++x) SET_DATA_BYTE(o, x, Lum(R(s[x]), G(s[x]), B(s[x])));
    }
  }
  return out;
}

// A 1-bit image with a grey palette reduced to 8-bit grey by averaging: each
// pixel is the share of set bits under it (Leptonica's scale-to-grey), then
// the area average reaches the exact size. Picking pixels instead drops thin
// strokes and turns fine patterns into stripes.
Pix* ReduceBilevelToGrey(CImage& img, int width, int height) {
  Pix* src = img.GetPix();
  if (!src) return nullptr;
  const float scale =
      std::max(static_cast<float>(width) / img.Width(), static_cast<float>(height) / img.Height());
  // Each pixel of a whole-factor scale-to-grey is the share of set bits in
  // its square (255 none, 0 all); the area average goes on from there to
  // the exact size. Leptonica's own choice for other factors picks bits to
  // stretch the page to a whole factor first, which brings the stripes back.
  int factor = 1;
  for (int n : {2, 4, 8, 16})
    if (n * scale <= 1.0f) factor = n;
  PixPtr grey;
  switch (factor) {
    case 16:
      grey.reset(pixScaleToGray16(src));
      break;
    case 8:
      grey.reset(pixScaleToGray8(src));
      break;
    case 4:
      grey.reset(pixScaleToGray4(src));
      break;
    case 2:
      grey.reset(pixScaleToGray2(src));
      break;
    default:
      // Above half the size: halved, then enlarged by interpolation.
      grey.reset(img.Width() >= 2 && img.Height() >= 2 && scale < 1.0f
                     ? pixScaleToGray2(src)
                     : pixConvert1To8(nullptr, src, 255, 0));
      break;
  }
  if (!grey) return nullptr;
  const int gw = static_cast<int>(pixGetWidth(grey.get()));
  const int gh = static_cast<int>(pixGetHeight(grey.get()));
  if (gw != width || gh != height) {
    PixPtr scaled(pixScaleGeneral(grey.get(), static_cast<float>(width) / gw,
                                  static_cast<float>(height) / gh, 0.0f, 0));
    if (!scaled) return nullptr;
    if (static_cast<int>(pixGetWidth(scaled.get())) != width ||
        static_cast<int>(pixGetHeight(scaled.get())) != height) {
      scaled.reset(pixScaleBySamplingToSize(scaled.get(), width, height));
      if (!scaled) return nullptr;
    }
    grey = std::move(scaled);
  }
  // From the share of set bits to the palette's two greys.
  const unsigned clear = LumOf(img.Palette()[0]), set = LumOf(img.Palette()[1]);
  std::uint8_t lut[256];
  for (unsigned v = 0; v < 256; ++v)
    lut[v] = static_cast<std::uint8_t>((v * clear + (255 - v) * set + 127) / 255);
  if (clear != 255 || set != 0) {
    for (int y = 0; y < height; ++y) {
      std::uint32_t* row = RowWords(grey.get(), y);
      for (int x = 0; x < width; ++x) SET_DATA_BYTE(row, x, lut[GET_DATA_BYTE(row, x)]);
    }
  }
  return grey.release();
}

bool AllGrey(CImage& img) {
  if (img.Bits() <= 8) return img.IsGreyPalette();
  Pix* pix = img.GetPix();
  if (!pix) return false;
  for (int y = 0; y < img.Height(); ++y) {
    const std::uint32_t* s = RowWords(pix, y);
    for (int x = 0; x < img.Width(); ++x)
      if (R(s[x]) != G(s[x]) || G(s[x]) != B(s[x])) return false;
  }
  return true;
}

int Depth(int bits) { return bits == 3 || bits >= 5 ? 8 : bits; }

// Indices of grey levels for a ramp of 2^bits entries.
int FromGrey(CImage& img, int bits, int threshold) {
  PixPtr grey(GreyPix(img));
  if (!grey) return kErrNoMemory;
  int w = img.Width(), h = img.Height(), depth = Depth(bits);
  Pix* out = pixCreate(w, h, depth);
  if (!out) return kErrNoMemory;
  unsigned levels = (1u << bits) - 1;
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* s = RowWords(grey.get(), y);
    std::uint32_t* o = RowWords(out, y);
    for (int x = 0; x < w; ++x) {
      unsigned v = GET_DATA_BYTE(s, x);
      unsigned idx =
          bits == 1 ? (v >= static_cast<unsigned>(threshold) ? 1u : 0u) : (v * levels + 127) / 255;
      SetRowIndex(o, x, depth, idx);
    }
  }
  std::vector<Colour> palette = GreyRamp(1 << bits);
  if (depth == 8) palette.resize(256, 0);
  img.Replace(out, depth == 8 ? 8 : bits, std::move(palette));
  return kOk;
}

int NearestIndex(const std::vector<Colour>& palette, std::size_t count, Colour c) {
  int best = 0;
  long bestDist = -1;
  for (std::size_t i = 0; i < count && i < palette.size(); ++i) {
    Colour p = palette[i];
    long dr = static_cast<long>(p & 0xFF) - static_cast<long>(c & 0xFF);
    long dg = static_cast<long>((p >> 8) & 0xFF) - static_cast<long>((c >> 8) & 0xFF);
    long db = static_cast<long>((p >> 16) & 0xFF) - static_cast<long>((c >> 16) & 0xFF);
    long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  return best;
}

// Maps every pixel to the nearest entry of `palette`.
int ToPalette(CImage& img, int bits, std::vector<Colour> palette) {
  int depth = Depth(bits);
  std::size_t count = std::min<std::size_t>(palette.size(), std::size_t{1} << bits);
  palette.resize(std::size_t{1} << depth, 0);
  int w = img.Width(), h = img.Height();
  // A grey ramp maps by level; black and white by threshold.
  if (count == 256 &&
      std::vector<Colour>(palette.begin(), palette.begin() + 256) == GreyRamp(256)) {
    PixPtr grey(GreyPix(img));
    if (!grey) return kErrNoMemory;
    img.Replace(grey.release(), 8, GreyRamp(256));
    return kOk;
  }
  PixPtr rgb(RgbPix(img));
  if (!rgb) return kErrNoMemory;
  Pix* out = pixCreate(w, h, depth);
  if (!out) return kErrNoMemory;
  std::unordered_map<std::uint32_t, int> cache;
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* s = RowWords(rgb.get(), y);
    std::uint32_t* o = RowWords(out, y);
    for (int x = 0; x < w; ++x) {
      std::uint32_t key = s[x] >> 8;
      auto it = cache.find(key);
      int idx;
      if (it != cache.end()) {
        idx = it->second;
      } else {
        idx = NearestIndex(palette, count, PixelToColour(s[x]));
        if (cache.size() < (1u << 20)) cache.emplace(key, idx);
      }
      SetRowIndex(o, x, depth, static_cast<unsigned>(idx));
    }
  }
  img.Replace(out, depth == 8 ? 8 : bits, std::move(palette));
  return kOk;
}

// Colour to a palette of 2^bits entries chosen from the image (mode 1) or fixed (mode 2).
int QuantiseColour(CImage& img, int bits, int mode) {
  int colours = 1 << bits;
  PixPtr rgb(RgbPix(img));
  if (!rgb) return kErrNoMemory;
  int w = img.Width(), h = img.Height();
  // Few colours: keep them exactly.
  std::unordered_map<std::uint32_t, int> seen;
  bool few = true;
  for (int y = 0; y < h && few; ++y) {
    const std::uint32_t* s = RowWords(rgb.get(), y);
    for (int x = 0; x < w; ++x) {
      std::uint32_t key = s[x] >> 8;
      if (seen.count(key)) continue;
      if (static_cast<int>(seen.size()) >= colours) {
        few = false;
        break;
      }
      int index = static_cast<int>(seen.size());
      seen.emplace(key, index);
    }
  }
  std::vector<Colour> palette;
  if (few) {
    palette.assign(static_cast<std::size_t>(colours), 0);
    for (auto& [key, index] : seen)
      palette[static_cast<std::size_t>(index)] = PixelToColour(key << 8);
    return ToPalette(img, bits, std::move(palette));
  }
  if (mode == kPaletteFixed && bits == 4) return ToPalette(img, 4, DefaultPalette(4));
  if (mode == kPaletteFixed && bits <= 2) return FromGrey(img, bits, 128);
  Pix* quant = mode == kPaletteFixed && bits == 8
                   ? pixFixedOctcubeQuant256(rgb.get(), 0)
                   : pixMedianCutQuantGeneral(rgb.get(), 0, 8, colours, 5, 1, 1);
  if (!quant) return kErrNoMemory;
  PixPtr q(quant);
  PIXCMAP* cmap = pixGetColormap(quant);
  if (!cmap) return kErrNoMemory;
  int n = pixcmapGetCount(cmap);
  for (int i = 0; i < n; ++i) {
    l_int32 r = 0, g = 0, b = 0;
    pixcmapGetColor(cmap, i, &r, &g, &b);
    palette.push_back(static_cast<Colour>(r | (g << 8) | (b << 16)));
  }
  int depth = Depth(bits);
  if (pixGetDepth(quant) == 8 && depth == 8) {
    pixDestroyColormap(quant);
    palette.resize(256, 0);
    img.Replace(q.release(), 8, std::move(palette));
    return kOk;
  }
  return ToPalette(img, bits, std::move(palette));
}

}  // namespace

Colour PixelColour(CImage& img, int x, int y) {
  Pix* pix = img.GetPix();
  if (!pix || x < 0 || y < 0 || x >= img.Width() || y >= img.Height()) return 0;
  if (img.Bits() > 8) return PixelToColour(RowWords(pix, y)[x]);
  unsigned v = detail::GetIndex(pix, x, y);
  return v < img.Palette().size() ? img.Palette()[v] : 0;
}

int ToGreyscale(CImage& img) {
  if (img.Empty()) return kErrNoImage;
  try {
    PixPtr grey(GreyPix(img));
    if (!grey) return kErrNoMemory;
    img.Replace(grey.release(), 8, GreyRamp(256));
    return kOk;
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

int ToBinary(CImage& img, int threshold) {
  if (img.Empty()) return kErrNoImage;
  try {
    return FromGrey(img, 1, threshold);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

int ConvertDepth(CImage& img, int bits, int paletteMode, const std::vector<Colour>* userPalette) {
  if (img.Empty()) return kErrNoImage;
  if (bits < 0 || (bits > 8 && bits != 16 && bits != 24 && bits != 32)) return kErrBadBits;
  try {
    if (bits == 0) return ToGreyscale(img);
    if (bits > 8) {
      if (img.Bits() > 8 && bits != 16 && img.Bits() != 16) {
        // 24 <-> 32: alpha becomes opaque either way.
        Pix* pix = img.GetPix();
        if (!pix) return kErrNoMemory;
        PixPtr copy(pixCopy(nullptr, pix));
        if (!copy) return kErrNoMemory;
        if (img.Bits() == 24 || bits == 24)
          for (int y = 0; y < img.Height(); ++y) {
            std::uint32_t* row = RowWords(copy.get(), y);
            for (int x = 0; x < img.Width(); ++x) row[x] |= 0xFF;
          }
        img.Replace(copy.release(), bits);
        return kOk;
      }
      PixPtr rgb(RgbPix(img));
      if (!rgb) return kErrNoMemory;
      if (bits == 16) {
        // 5 bits per channel, held at 8.
        for (int y = 0; y < img.Height(); ++y) {
          std::uint32_t* row = RowWords(rgb.get(), y);
          for (int x = 0; x < img.Width(); ++x) {
            std::uint32_t p = row[x];
            auto q = [](unsigned c) { return ((c >> 3) * 255 + 15) / 31; };
            row[x] = (q(R(p)) << 24) | (q(G(p)) << 16) | (q(B(p)) << 8) | 0xFF;
          }
        }
      } else if (img.Bits() <= 8 || img.Bits() == 16) {
        for (int y = 0; y < img.Height(); ++y) {
          std::uint32_t* row = RowWords(rgb.get(), y);
          for (int x = 0; x < img.Width(); ++x) row[x] |= 0xFF;
        }
      }
      img.Replace(rgb.release(), bits);
      return kOk;
    }
    if (paletteMode == kPaletteUser && userPalette && !userPalette->empty())
      return ToPalette(img, bits, *userPalette);
    if (AllGrey(img)) return FromGrey(img, bits, 128);
    if (bits == 1) return FromGrey(img, 1, 128);
    return QuantiseColour(img, bits, paletteMode);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

int Flip(CImage& img) {
  if (img.Empty()) return kErrNoImage;
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  pixFlipTB(pix, pix);
  return kOk;
}

int Mirror(CImage& img) {
  if (img.Empty()) return kErrNoImage;
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  pixFlipLR(pix, pix);
  return kOk;
}

int Invert(CImage& img) {
  if (img.Empty()) return kErrNoImage;
  if (img.Bits() <= 8) {
    if (img.IsGreyscale()) {
      Pix* pix = img.GetPix();
      if (!pix) return kErrNoMemory;
      pixInvert(pix, pix);
      return kOk;
    }
    std::vector<Colour> palette = img.Palette();
    for (Colour& c : palette) c ^= 0xFFFFFF;
    img.SetPalette(std::move(palette));
    return kOk;
  }
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  for (int y = 0; y < img.Height(); ++y) {
    std::uint32_t* row = RowWords(pix, y);
    for (int x = 0; x < img.Width(); ++x) row[x] ^= 0xFFFFFF00u;
  }
  return kOk;
}

int Rotate(CImage& img, int hundredths, int flags, Colour fill) {
  if (img.Empty()) return kErrNoImage;
  try {
    int angle = hundredths % 36000;
    if (angle < 0) angle += 36000;
    if (angle == 0) return kOk;
    Pix* src = img.GetPix();
    if (!src) return kErrNoMemory;
    int w = img.Width(), h = img.Height();
    bool grow = flags & 1;
    bool indexed = img.Bits() <= 8 && !img.IsGreyscale();
    // The value written where no picture lands.
    std::uint32_t fillValue;
    if (img.Bits() > 8)
      fillValue = ColourToPixel(fill) | 0xFF;
    else if (img.IsGreyscale())
      fillValue = LumOf(fill);
    else
      fillValue =
          static_cast<std::uint32_t>(NearestIndex(img.Palette(), img.Palette().size(), fill));

    if (angle % 9000 == 0) {
      PixPtr turned(pixRotateOrth(src, angle / 9000));
      if (!turned) return kErrNoMemory;
      if (!grow && angle != 18000 && w != h) {
        Pix* canvas = pixCreate(w, h, pixGetDepth(src));
        if (!canvas) return kErrNoMemory;
        pixSetAllArbitrary(canvas, fillValue);
        int tw = static_cast<int>(pixGetWidth(turned.get())),
            th = static_cast<int>(pixGetHeight(turned.get()));
        pixRasterop(canvas, (w - tw) / 2, (h - th) / 2, tw, th, PIX_SRC, turned.get(), 0, 0);
        turned.reset(canvas);
      }
      img.Replace(turned.release(), img.Bits(), img.Palette());
      return kOk;
    }

    double rad = angle / 100.0 * kPi / 180.0;
    double c = std::fabs(std::cos(rad)), s = std::fabs(std::sin(rad));
    int bw = grow ? static_cast<int>(std::ceil(w * c + h * s - 1e-6)) : w;
    int bh = grow ? static_cast<int>(std::ceil(w * s + h * c - 1e-6)) : h;
    if (static_cast<std::int64_t>(bw) * bh > kMaxPixels) return kErrImageTooLarge;
    int cw = std::max(bw, w), ch = std::max(bh, h);
    int depth = pixGetDepth(src);
    PixPtr canvas(pixCreate(cw, ch, depth));
    if (!canvas) return kErrNoMemory;
    if (depth == 32) pixSetSpp(canvas.get(), 3);
    pixSetAllArbitrary(canvas.get(), fillValue);
    int ox = (cw - w) / 2, oy = (ch - h) / 2;
    pixRasterop(canvas.get(), ox, oy, w, h, PIX_SRC, src, 0, 0);
    float radians = static_cast<float>(rad);
    PixPtr turned;
    if (!indexed && depth == 32) {
      turned.reset(pixRotateAMColor(canvas.get(), radians, ColourToPixel(fill)));
    } else if (!indexed && depth == 8) {
      turned.reset(pixRotateAMGray(canvas.get(), radians, static_cast<l_uint8>(fillValue)));
    } else {
      // Indices are picked, never blended; the uncovered area is painted after.
      turned.reset(pixRotateBySampling(canvas.get(), cw / 2, ch / 2, radians, L_BRING_IN_WHITE));
      PixPtr mask(pixCreate(cw, ch, 1));
      if (!turned || !mask) return kErrNoMemory;
      pixRasterop(mask.get(), ox, oy, w, h, PIX_SET, nullptr, 0, 0);
      PixPtr covered(pixRotateBySampling(mask.get(), cw / 2, ch / 2, radians, L_BRING_IN_WHITE));
      if (!covered) return kErrNoMemory;
      pixInvert(covered.get(), covered.get());
      pixSetMasked(turned.get(), covered.get(), fillValue);
    }
    if (!turned) return kErrNoMemory;
    if (cw != bw || ch != bh) {
      BOX* box = boxCreate((cw - bw) / 2, (ch - bh) / 2, bw, bh);
      Pix* cut = pixClipRectangle(turned.get(), box, nullptr);
      boxDestroy(&box);
      if (!cut) return kErrNoMemory;
      turned.reset(cut);
    }
    if (depth == 32) pixSetSpp(turned.get(), img.Bits() == 32 ? 4 : 3);
    img.Replace(turned.release(), img.Bits(), img.Palette());
    return kOk;
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

int Resize(CImage& img, int width, int height, int flags) {
  if (img.Empty()) return kErrNoImage;
  if (width <= 0 || height <= 0) return kErrInvalidParameter;
  if (static_cast<std::int64_t>(width) * height > kMaxPixels) return kErrImageTooLarge;
  if (width == img.Width() && height == img.Height()) return kOk;
  try {
    bool resample = flags & 2;
    int bits = img.Bits();
    if (resample && bits > 1 && img.IsDeferred() && width <= img.Width() &&
        height <= img.Height()) {
      // Start from a reduced decode when one is large enough.
      PixPtr reduced(img.ReducedPixFor(width, height));
      if (reduced) {
        int rw = static_cast<int>(pixGetWidth(reduced.get())),
            rh = static_cast<int>(pixGetHeight(reduced.get()));
        PixPtr scaled(pixScaleGeneral(reduced.get(), static_cast<float>(width) / rw,
                                      static_cast<float>(height) / rh, 0.0f, 0));
        if (!scaled) return kErrNoMemory;
        if (pixGetDepth(scaled.get()) == 32) pixSetSpp(scaled.get(), 3);
        img.Replace(scaled.release(), bits, img.Palette());
        return kOk;
      }
    }
    Pix* src = img.GetPix();
    if (!src) return kErrNoMemory;
    float sx = static_cast<float>(width) / img.Width(),
          sy = static_cast<float>(height) / img.Height();
    const bool reducing = width <= img.Width() && height <= img.Height();
    if (resample && bits == 1 && reducing && img.IsGreyPalette()) {
      PixPtr grey(ReduceBilevelToGrey(img, width, height));
      if (!grey) return kErrNoMemory;
      img.Replace(grey.release(), 8, GreyRamp(256));
      return kOk;
    }
    if (!resample || (bits == 1 && !reducing)) {
      PixPtr scaled(pixScaleBySamplingToSize(src, width, height));
      if (!scaled) return kErrNoMemory;
      img.Replace(scaled.release(), bits, img.Palette());
      return kOk;
    }
    // Resampling blends colours: palette images become grey or 24-bit first.
    PixPtr work;
    int outBits = bits;
    if (bits <= 8 && !img.IsGreyscale()) {
      if (img.IsGreyPalette()) {
        work.reset(GreyPix(img));
        outBits = 8;
      } else {
        work.reset(RgbPix(img));
        outBits = 24;
      }
      if (!work) return kErrNoMemory;
      src = work.get();
    }
    PixPtr scaled(pixScaleGeneral(src, sx, sy, 0.0f, 0));
    if (!scaled) return kErrNoMemory;
    if (static_cast<int>(pixGetWidth(scaled.get())) != width ||
        static_cast<int>(pixGetHeight(scaled.get())) != height) {
      PixPtr exact(pixScaleBySamplingToSize(scaled.get(), width, height));
      if (!exact) return kErrNoMemory;
      scaled = std::move(exact);
    }
    if (pixGetDepth(scaled.get()) == 32) pixSetSpp(scaled.get(), outBits == 32 ? 4 : 3);
    img.Replace(scaled.release(), outBits, outBits == 8 ? GreyRamp(256) : std::vector<Colour>{});
    return kOk;
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

int Trim(CImage& img, int left, int top, int width, int height) {
  if (img.Empty()) return kErrNoImage;
  int x0 = std::max(0, left), y0 = std::max(0, top);
  int x1 = std::min(img.Width(), left + std::max(0, width));
  int y1 = std::min(img.Height(), top + std::max(0, height));
  if (x1 <= x0 || y1 <= y0) return kErrInvalidParameter;
  Pix* src = img.GetPix();
  if (!src) return kErrNoMemory;
  BOX* box = boxCreate(x0, y0, x1 - x0, y1 - y0);
  Pix* cut = pixClipRectangle(src, box, nullptr);
  boxDestroy(&box);
  if (!cut) return kErrNoMemory;
  if (pixGetDepth(cut) == 32) pixSetSpp(cut, img.Bits() == 32 ? 4 : 3);
  img.Replace(cut, img.Bits(), img.Palette());
  return kOk;
}

CRegion::~CRegion() { Clear(); }

void CRegion::Clear() {
  if (m_mask) pixDestroy(&m_mask);
  m_mask = nullptr;
}

int CRegion::SetRect(int imageWidth, int imageHeight, int left, int top, int width, int height,
                     int combine) {
  if (imageWidth <= 0 || imageHeight <= 0) return kErrNoImage;
  if (m_mask && (static_cast<int>(pixGetWidth(m_mask)) != imageWidth ||
                 static_cast<int>(pixGetHeight(m_mask)) != imageHeight))
    Clear();
  PixPtr rect(pixCreate(imageWidth, imageHeight, 1));
  if (!rect) return kErrNoMemory;
  if (width > 0 && height > 0)
    pixRasterop(rect.get(), left, top, width, height, PIX_SET, nullptr, 0, 0);
  if (!m_mask || combine == 0) {
    Clear();
    if (combine == 0 || combine == 2 || combine == 3) m_mask = rect.release();
    return kOk;
  }
  int w = imageWidth, h = imageHeight;
  switch (combine) {
    case 1:
      pixRasterop(m_mask, 0, 0, w, h, PIX_SRC & PIX_DST, rect.get(), 0, 0);
      break;
    case 2:
      pixRasterop(m_mask, 0, 0, w, h, PIX_SRC | PIX_DST, rect.get(), 0, 0);
      break;
    case 3:
      pixRasterop(m_mask, 0, 0, w, h, PIX_SRC ^ PIX_DST, rect.get(), 0, 0);
      break;
    case 4:
      pixRasterop(m_mask, 0, 0, w, h, PIX_NOT(PIX_SRC) & PIX_DST, rect.get(), 0, 0);
      break;
    default:
      return kErrInvalidParameter;
  }
  return kOk;
}

bool CRegion::Bounds(int& left, int& top, int& width, int& height) const {
  left = top = width = height = 0;
  if (!m_mask) return false;
  BOX* box = nullptr;
  if (pixClipToForeground(m_mask, nullptr, &box) != 0 || !box) return false;
  l_int32 x, y, w, h;
  boxGetGeometry(box, &x, &y, &w, &h);
  boxDestroy(&box);
  left = x;
  top = y;
  width = w;
  height = h;
  return w > 0 && h > 0;
}

int Fill(CImage& img, Colour colour, const CRegion* region) {
  if (img.Empty()) return kErrNoImage;
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  std::uint32_t value;
  if (img.Bits() > 8)
    value = ColourToPixel(colour) | 0xFF;
  else
    value = static_cast<std::uint32_t>(NearestIndex(img.Palette(), img.Palette().size(), colour));
  if (region && !region->Empty()) {
    Pix* mask = region->Mask();
    if (static_cast<int>(pixGetWidth(mask)) != img.Width() ||
        static_cast<int>(pixGetHeight(mask)) != img.Height())
      return kErrInvalidParameter;
    pixSetMasked(pix, mask, value);
  } else {
    pixSetAllArbitrary(pix, value);
  }
  return kOk;
}

int InvertRegion(CImage& img, const CRegion& region) {
  if (img.Empty()) return kErrNoImage;
  if (region.Empty()) return Invert(img);
  Pix* mask = region.Mask();
  if (static_cast<int>(pixGetWidth(mask)) != img.Width() ||
      static_cast<int>(pixGetHeight(mask)) != img.Height())
    return kErrInvalidParameter;
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  int depth = pixGetDepth(pix);
  // Palette images map each index to the entry nearest its inverted colour.
  std::vector<unsigned> inverse;
  if (img.Bits() <= 8) {
    const std::vector<Colour>& palette = img.Palette();
    for (Colour c : palette)
      inverse.push_back(static_cast<unsigned>(NearestIndex(palette, palette.size(), c ^ 0xFFFFFF)));
  }
  for (int y = 0; y < img.Height(); ++y) {
    const std::uint32_t* m = RowWords(mask, y);
    std::uint32_t* row = RowWords(pix, y);
    for (int x = 0; x < img.Width(); ++x) {
      if (!GET_DATA_BIT(m, x)) continue;
      if (depth == 32) {
        row[x] ^= 0xFFFFFF00u;
      } else {
        SetRowIndex(row, x, depth, inverse[detail::GetIndex(pix, x, y)]);
      }
    }
  }
  return kOk;
}

namespace {

// Applies a per-channel table to the image (palette entries or pixels).
int ApplyTables(CImage& img, const std::uint8_t* tr, const std::uint8_t* tg,
                const std::uint8_t* tb) {
  if (img.Bits() <= 8) {
    if (img.IsGreyscale() && tr == tg && tg == tb) {
      Pix* pix = img.GetPix();
      if (!pix) return kErrNoMemory;
      for (int y = 0; y < img.Height(); ++y) {
        std::uint32_t* row = RowWords(pix, y);
        for (int x = 0; x < img.Width(); ++x) SET_DATA_BYTE(row, x, tr[GET_DATA_BYTE(row, x)]);
      }
      return kOk;
    }
    std::vector<Colour> palette = img.Palette();
    for (Colour& c : palette)
      c = tr[c & 0xFF] | (tg[(c >> 8) & 0xFF] << 8) | (tb[(c >> 16) & 0xFF] << 16);
    img.SetPalette(std::move(palette));
    return kOk;
  }
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  for (int y = 0; y < img.Height(); ++y) {
    std::uint32_t* row = RowWords(pix, y);
    for (int x = 0; x < img.Width(); ++x) {
      std::uint32_t p = row[x];
      row[x] = (static_cast<std::uint32_t>(tr[R(p)]) << 24) |
               (static_cast<std::uint32_t>(tg[G(p)]) << 16) |
               (static_cast<std::uint32_t>(tb[B(p)]) << 8) | (p & 0xFF);
    }
  }
  return kOk;
}

int ApplyTable(CImage& img, const std::array<std::uint8_t, 256>& t) {
  return ApplyTables(img, t.data(), t.data(), t.data());
}

}  // namespace

int AdjustBrightness(CImage& img, int value) {
  if (img.Empty()) return kErrNoImage;
  if (value < -1000 || value > 1000) return kErrInvalidParameter;
  std::array<std::uint8_t, 256> t;
  double delta = value * 255.0 / 1000.0;
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = Clamp255(i + delta);
  return ApplyTable(img, t);
}

int AdjustContrast(CImage& img, int value) {
  if (img.Empty()) return kErrNoImage;
  if (value < -1000 || value > 1000) return kErrInvalidParameter;
  double f = value >= 0 ? 1.0 + value / 250.0 : (1000.0 + value) / 1000.0;
  std::array<std::uint8_t, 256> t;
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = Clamp255(127.5 + (i - 127.5) * f);
  return ApplyTable(img, t);
}

int AdjustSaturation(CImage& img, int value) {
  if (img.Empty()) return kErrNoImage;
  if (value < -1000 || value > 1000) return kErrInvalidParameter;
  double s = 1.0 + value / 1000.0;
  auto adjust = [s](unsigned r, unsigned g, unsigned b, unsigned& ro, unsigned& go, unsigned& bo) {
    double l = 0.299 * r + 0.587 * g + 0.114 * b;
    ro = Clamp255(l + (r - l) * s);
    go = Clamp255(l + (g - l) * s);
    bo = Clamp255(l + (b - l) * s);
  };
  if (img.Bits() <= 8) {
    if (img.IsGreyPalette()) return kOk;
    std::vector<Colour> palette = img.Palette();
    for (Colour& c : palette) {
      unsigned r, g, b;
      adjust(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, r, g, b);
      c = r | (g << 8) | (b << 16);
    }
    img.SetPalette(std::move(palette));
    return kOk;
  }
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  for (int y = 0; y < img.Height(); ++y) {
    std::uint32_t* row = RowWords(pix, y);
    for (int x = 0; x < img.Width(); ++x) {
      unsigned r, g, b;
      adjust(R(row[x]), G(row[x]), B(row[x]), r, g, b);
      row[x] = (r << 24) | (g << 16) | (b << 8) | (row[x] & 0xFF);
    }
  }
  return kOk;
}

int AdjustSharpness(CImage& img, int value) {
  if (img.Empty()) return kErrNoImage;
  if (value < -1000 || value > 1000) return kErrInvalidParameter;
  if (value == 0) return kOk;
  try {
    // Sharpening works on grey levels or RGB; palette images are brought there first.
    if (img.Bits() <= 8 && !img.IsGreyscale()) {
      int rc = img.IsGreyPalette() ? ToGreyscale(img) : ConvertDepth(img, 24, kPaletteNone);
      if (rc != kOk) return rc;
    }
    Pix* src = img.GetPix();
    if (!src) return kErrNoMemory;
    if (pixGetDepth(src) == 32) pixSetSpp(src, 3);
    PixPtr out;
    if (value > 0) {
      out.reset(pixUnsharpMasking(src, 1 + value / 400, value / 1000.0f * 1.5f));
    } else {
      int half = 1 + (-value) / 400;
      out.reset(pixBlockconv(src, half, half));
    }
    if (!out) return kErrNoMemory;
    if (pixGetDepth(out.get()) == 32) {
      // Keep the alpha byte of the source.
      for (int y = 0; y < img.Height(); ++y) {
        std::uint32_t* d = RowWords(out.get(), y);
        const std::uint32_t* s = RowWords(src, y);
        for (int x = 0; x < img.Width(); ++x) d[x] = (d[x] & 0xFFFFFF00u) | (s[x] & 0xFF);
      }
    }
    img.Replace(out.release(), img.Bits(), img.Palette());
    return kOk;
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

int ComputeHistogram(CImage& img, int channel, std::array<std::uint32_t, 256>& histogram) {
  histogram.fill(0);
  if (img.Empty()) return kErrNoImage;
  if (channel < 0 || channel > 3) return kErrInvalidParameter;
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  int w = img.Width(), h = img.Height();
  auto pick = [channel](unsigned r, unsigned g, unsigned b) {
    switch (channel) {
      case 1:
        return r;
      case 2:
        return g;
      case 3:
        return b;
      default:
        return Lum(r, g, b);
    }
  };
  if (img.Bits() <= 8) {
    std::vector<std::uint32_t> counts(img.Palette().size(), 0);
    int d = pixGetDepth(pix);
    for (int y = 0; y < h; ++y) {
      const std::uint32_t* row = RowWords(pix, y);
      for (int x = 0; x < w; ++x) {
        unsigned v = d == 1   ? GET_DATA_BIT(row, x)
                     : d == 2 ? GET_DATA_DIBIT(row, x)
                     : d == 4 ? GET_DATA_QBIT(row, x)
                              : GET_DATA_BYTE(row, x);
        ++counts[v];
      }
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
      Colour c = img.Palette()[i];
      histogram[pick(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF)] += counts[i];
    }
    return kOk;
  }
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* row = RowWords(pix, y);
    for (int x = 0; x < w; ++x) ++histogram[pick(R(row[x]), G(row[x]), B(row[x]))];
  }
  return kOk;
}

int RemapIntensity(CImage& img, int channel, const std::array<std::uint8_t, 256>& table) {
  if (img.Empty()) return kErrNoImage;
  if (channel < 0 || channel > 3) return kErrInvalidParameter;
  std::array<std::uint8_t, 256> identity;
  for (int i = 0; i < 256; ++i)
    identity[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  if (channel == 0) return ApplyTable(img, table);
  if (img.IsGreyscale()) {
    // A single channel of a grey image turns it into colour.
    int rc = ConvertDepth(img, 24, kPaletteNone);
    if (rc != kOk) return rc;
  }
  return ApplyTables(img, channel == 1 ? table.data() : identity.data(),
                     channel == 2 ? table.data() : identity.data(),
                     channel == 3 ? table.data() : identity.data());
}

int ToPackedDib(CImage& img, std::vector<std::uint8_t>& out) {
  if (img.Empty()) return kErrNoImage;
  try {
    CImage work = img;
    if (work.Empty()) return kErrNoMemory;
    if (work.Bits() == 2) {
      int rc = ConvertDepth(work, 4, kPaletteUser, &work.Palette());
      if (rc != kOk) return rc;
    }
    detail::CProgress none(nullptr);
    std::vector<std::uint8_t> file;
    int rc = detail::BmpEncode(work, kFormatBmp, none, file);
    if (rc != kOk) return rc;
    out.assign(file.begin() + 14, file.end());
    return kOk;
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

int FromPackedDib(const std::uint8_t* data, std::size_t size, CImage& out) {
  if (!data || size < 12) return kErrInvalidParameter;
  try {
    std::vector<std::uint8_t> file;
    file.reserve(size + 14);
    file.push_back('B');
    file.push_back('M');
    detail::PutLe32(file, static_cast<std::uint32_t>(size + 14));
    detail::PutLe32(file, 0);
    detail::PutLe32(file, 0);  // data follows the palette
    file.insert(file.end(), data, data + size);
    detail::CProgress none(nullptr);
    CImage img;
    int rc = detail::BmpDecode(detail::Span{file.data(), file.size()}, none, img);
    if (rc != kOk) return rc;
    out = std::move(img);
    return kOk;
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

}  // namespace platform::imaging
