// GIF through giflib: each picture of a file is a page.
#include <gif_lib.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/imaging/codecs.h"
#include "platform/imaging/result.h"

namespace platform::imaging::detail {
namespace {

// Reads and writes GIF data held in memory, with giflib calling back for its bytes. Walk is the
// pass over the records: it counts the pictures, notes the colour map, depth and transparent index
// of one of them, and decodes that one when given a pixel buffer. GifInfo walks without pixels;
// GifDecode calls GifInfo, walks again to choose the fill of the screen, then draws the picture
// over it, without composing earlier pictures. A walk uses up its Reader, so each starts from a
// newly opened one. GifEncode writes a single picture with a global colour map.
constexpr int kMaxFrames = 100000;

struct Reader {
  Span s;
  std::size_t pos = 0;
};

// A short count tells giflib that the data has ended: with 10 bytes left and 256 asked for, 10 are
// copied and 10 returned, and the call after that returns 0.
int ReadFn(GifFileType* gif, GifByteType* dst, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  std::size_t left = r->s.size - r->pos;
  std::size_t count = std::min<std::size_t>(left, n < 0 ? 0 : static_cast<std::size_t>(n));
  std::memcpy(dst, r->s.data + r->pos, count);
  r->pos += count;
  return static_cast<int>(count);
}

// Appends straight to the vector given to EGifOpen, so after a failed or cancelled GifEncode that
// vector can hold part of a file.
int WriteFn(GifFileType* gif, const GifByteType* src, int n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), src, src + n);
  return n;
}

// Closing also frees the colour maps giflib owns, so whatever must outlive the GifPtr has to be
// copied first, as Walk does with the colours.
struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

// giflib keeps the address of `r` and reads the header during this call, so the Reader must
// outlive the GifPtr; callers declare it first. The result is null when the header cannot be read.
GifPtr Open(Reader& r) {
  int err = 0;
  return GifPtr(DGifOpen(&r, ReadFn, &err));
}

// Reads past the coded blocks without expanding them, up to the empty block that ends them, which
// leaves giflib at the next record.
bool SkipImageData(GifFileType* gif) {
  int codeSize = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) return false;
  while (block) {
    if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
  }
  return true;
}

// `count` is the number of pictures passed so far; the other fields describe the target picture
// and keep these defaults when the walk does not reach it.
struct FrameInfo {
  int count = 0;
  int bits = 8;
  GifImageDesc desc{};                // its ColorMap is never kept: the next picture frees it
  std::vector<GifColorType> colours;  // the frame's colour map, local or global
  int transparent = -1;
};

// Walks the records. When `target` (0-based) is reached and `decode` is set,
// the frame is decoded into `pixels` (screen-sized indices) before the walk goes on.
int Walk(GifFileType* gif, int target, FrameInfo& fi, std::vector<std::uint8_t>* pixels,
         int screenW, int screenH, CProgress* progress) {
  // Holds the transparent index of the latest graphics control extension until the picture it
  // belongs to arrives; -1 means none.
  int pendingTransparent = -1;
  GifRecordType type;
  do {
    // Data that ends without a terminator is accepted once the target picture has been passed.
    if (DGifGetRecordType(gif, &type) != GIF_OK) return fi.count > target ? kOk : kErrFileCorrupt;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) != GIF_OK) return kErrFileCorrupt;
      if (fi.count == target) {
        fi.desc = gif->Image;
        fi.desc.ColorMap = nullptr;
        fi.transparent = pendingTransparent;
        // A picture's own map takes the place of the global one; with neither, the depth is taken
        // as 8 bits and the colours stay empty.
        ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
        fi.bits = map ? std::clamp(map->BitsPerPixel, 1, 8) : 8;
        fi.colours.clear();
        if (map && map->Colors && map->ColorCount > 0)
          fi.colours.assign(map->Colors, map->Colors + map->ColorCount);
        if (pixels) {
          const GifImageDesc& d = gif->Image;
          if (d.Width <= 0 || d.Height <= 0 || d.Width > 65535 || d.Height > 65535)
            return kErrFileCorrupt;
          std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
          static const int kOffsets[] = {0, 4, 2, 1}, kSteps[] = {8, 8, 4, 2};
          // Interlaced rows come in four passes. For a height of 10 they are 0, 8, then 4, then 2,
          // 6, then 1, 3, 5, 7, 9, so `done` still ends at 10 for the progress.
          int passes = d.Interlace ? 4 : 1;
          int done = 0;
          for (int p = 0; p < passes; ++p) {
            int start = d.Interlace ? kOffsets[p] : 0, step = d.Interlace ? kSteps[p] : 1;
            for (int y = start; y < d.Height; y += step) {
              // Rows that fall outside the screen are read too, since the coded data can only be
              // followed in order; just the copying is left out for them.
              if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return kErrFileCorrupt;
              int sy = d.Top + y;
              if (sy >= 0 && sy < screenH)
                for (int x = 0; x < d.Width; ++x) {
                  int sx = d.Left + x;
                  if (sx < 0 || sx >= screenW) continue;
                  // Transparent pixels leave the fill of the screen as it is.
                  if (line[static_cast<std::size_t>(x)] == pendingTransparent) continue;
                  (*pixels)[static_cast<std::size_t>(sy) * screenW + sx] =
                      line[static_cast<std::size_t>(x)];
                }
              if (progress && !progress->Step(++done, d.Height)) return kErrCancelled;
            }
          }
        } else if (!SkipImageData(gif)) {
          return kErrFileCorrupt;
        }
      } else if (!SkipImageData(gif)) {
        return fi.count > target ? kOk : kErrFileCorrupt;
      }
      // A graphics control extension applies to the one picture after it.
      pendingTransparent = -1;
      if (++fi.count > kMaxFrames) return kErrFileCorrupt;
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) return kErrFileCorrupt;
      // ext[0] is the length of the block and its data starts at ext[1]: bit 0 of the flags there
      // says that ext[4] holds a transparent index.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1))
        pendingTransparent = ext[4];
      // The remaining sub-blocks have to be read before giflib can find the next record.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return kErrFileCorrupt;
      }
    }
  } while (type != TERMINATE_RECORD_TYPE);
  return kOk;
}

}  // namespace

int GifInfo(Span s, int page, FileInfo& info) {
  Reader r{s, 0};
  GifPtr gif = Open(r);
  if (!gif) return kErrFileCorrupt;
  // Pages count from 1; 0 and negative numbers also mean the first.
  int index = page <= 0 ? 0 : page - 1;
  FrameInfo fi;
  int rc = Walk(gif.get(), index, fi, nullptr, 0, 0, nullptr);
  // Damage after at least one whole picture is tolerated, and the pages counted up to it are
  // reported. If the third picture is cut short, a request for page 3 has index 2 and count 2 and
  // ends as kErrBadPage.
  if (rc != kOk && fi.count == 0) return rc;
  if (fi.count == 0) return kErrFileCorrupt;
  info.pageCount = fi.count;
  if (index >= fi.count) {
    // Report the first picture with the count, as a page query past the end expects.
    Reader r2{s, 0};
    GifPtr again = Open(r2);
    FrameInfo first;
    if (!again || Walk(again.get(), 0, first, nullptr, 0, 0, nullptr) != kOk)
      return kErrFileCorrupt;
    fi.bits = first.bits;
  }
  // Each page has the size of the logical screen; the picture's own size serves when the header
  // gives none.
  info.width = gif->SWidth > 0 ? gif->SWidth : fi.desc.Width;
  info.height = gif->SHeight > 0 ? gif->SHeight : fi.desc.Height;
  rc = CheckDimensions(info.width, info.height);
  if (rc != kOk) return rc;
  info.bits = fi.bits;
  info.format = kFormatGif;
  info.xResolution = info.yResolution = 96;
  // `info` is filled in for kErrBadPage as well, so a caller can still use the page count.
  return index >= fi.count ? kErrBadPage : kOk;
}

int GifDecode(Span s, int page, CProgress& progress, CImage& out) {
  FileInfo info;
  int rc = GifInfo(s, page, info);
  if (rc != kOk) return rc;
  Reader r{s, 0};
  GifPtr gif = Open(r);
  if (!gif) return kErrFileCorrupt;
  int w = info.width, h = info.height;
  // LZW codes stand for at most 4096 pixels each: a larger claim is damage.
  if (static_cast<std::uint64_t>(w) * h > std::max<std::uint64_t>(1u << 24, s.size * 4096ull))
    return kErrFileCorrupt;
  // The screen starts as the background colour, or transparent.
  std::vector<std::uint8_t> pixels;
  try {
    pixels.assign(static_cast<std::size_t>(w) * h, 0);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
  FrameInfo fi;
  int index = page <= 0 ? 0 : page - 1;
  // A first pass learns the frame's transparency and colour map to fill the screen.
  {
    Reader r0{s, 0};
    GifPtr probe = Open(r0);
    FrameInfo pf;
    if (probe) Walk(probe.get(), index, pf, nullptr, 0, 0, nullptr);
    // Filling with the transparent index lets uncovered and transparent pixels end up with the
    // same index.
    int fill = pf.transparent >= 0 ? pf.transparent : gif->SBackGroundColor;
    ColorMapObject* map = gif->SColorMap;
    if (fill < 0 || (map && fill >= map->ColorCount)) fill = 0;
    std::fill(pixels.begin(), pixels.end(), static_cast<std::uint8_t>(fill));
  }
  rc = Walk(gif.get(), index, fi, &pixels, w, h, &progress);
  if (rc != kOk) return rc;
  int bits = fi.bits;
  std::vector<Colour> palette(std::size_t{1} << bits, 0);
  for (std::size_t i = 0; i < fi.colours.size() && i < palette.size(); ++i)
    palette[i] = fi.colours[i].Red | (fi.colours[i].Green << 8) | (fi.colours[i].Blue << 16);
  // Held at the colour map's depth; 3, 5, 6 and 7 bits are held in 8.
  unsigned maxIndex = (1u << bits) - 1;
  // maxIndex is taken before the depth is raised: a 3-bit map keeps a limit of 7 in its 8-bit
  // picture, so a stray index of 200 becomes 7.
  if (bits != 1 && bits != 2 && bits != 4) {
    bits = 8;
    palette.resize(256, 0);
  }
  Pix* pix = NewPix(w, h, bits);
  if (!pix) return kErrNoMemory;
  pixClearAll(pix);
  for (int y = 0; y < h; ++y) {
    std::uint32_t* row = RowWords(pix, y);
    const std::uint8_t* src = pixels.data() + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      SetRowIndex(row, x, bits, std::min<unsigned>(src[x], maxIndex));
    }
  }
  out = CImage::Adopt(pix, bits, std::move(palette));
  out.SetResolution(96, 96);
  return kOk;
}

int GifEncode(const CImage& cimg, CProgress& progress, std::vector<std::uint8_t>& out) {
  CImage& img = const_cast<CImage&>(cimg);
  int bits = img.Bits();
  if (bits > 8) return kErrBadBits;
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  int w = img.Width(), h = img.Height();
  if (w > 65535 || h > 65535) return kErrImageTooLarge;
  out.clear();
  int err = 0;
  GifFileType* gif = EGifOpen(&out, WriteFn, &err);
  if (!gif) return kErrNoMemory;
  // The map needs a power of two entries, which 1 << bits gives, and the loop below reads as many
  // from the palette.
  ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
  if (!map) {
    EGifCloseFile(gif, &err);
    return kErrNoMemory;
  }
  for (int i = 0; i < (1 << bits); ++i) {
    Colour c = img.Palette()[static_cast<std::size_t>(i)];
    map->Colors[i].Red = static_cast<GifByteType>(c & 0xFF);
    map->Colors[i].Green = static_cast<GifByteType>((c >> 8) & 0xFF);
    map->Colors[i].Blue = static_cast<GifByteType>((c >> 16) & 0xFF);
  }
  int rc = kOk;
  if (EGifPutScreenDesc(gif, w, h, bits, 0, map) != GIF_OK ||
      EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) != GIF_OK) {
    rc = kErrFileWrite;
  }
  std::vector<GifPixelType> line(static_cast<std::size_t>(w));
  for (int y = 0; y < h && rc == kOk; ++y) {
    for (int x = 0; x < w; ++x)
      line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(GetIndex(pix, x, y));
    if (EGifPutLine(gif, line.data(), w) != GIF_OK) rc = kErrFileWrite;
    if (rc == kOk && !progress.Step(y + 1, h)) rc = kErrCancelled;
  }
  // giflib made its own copy of the map for the screen, so this one is freed here whether or not
  // the writing worked.
  GifFreeMapObject(map);
  // Closing writes the terminator and frees `gif`, so it is done after errors too; an earlier
  // error code is kept over one from closing.
  if (EGifCloseFile(gif, &err) != GIF_OK && rc == kOk) rc = kErrFileWrite;
  return rc;
}

}  // namespace platform::imaging::detail
