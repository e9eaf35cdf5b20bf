// The page model: text lines placed in points and the encoded page image.
#include "output/pdf_page_model.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "output/output_file.h"
#include "platform/imaging/encode.h"

namespace {

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The pixels of a page image, top row first, ready for an encoder.
struct PageBitmap {
  int width = 0;
  int height = 0;
  int depth = 0;   // 1 (set bit = white), 8 (grey) or 24 (RGB)
  int stride = 0;  // bytes per row
  std::vector<std::uint8_t> pixels;
};

int Luminance(std::uint32_t bgr) {
  const int b = bgr & 0xFF;
  const int g = (bgr >> 8) & 0xFF;
  const int r = (bgr >> 16) & 0xFF;
  return (r * 299 + g * 587 + b * 114) / 1000;
}

// Reads an uncompressed Windows bitmap of 1, 4, 8, 24 or 32 bits per pixel.
bool LoadBitmap(const std::vector<std::uint8_t>& file, PageBitmap& out) {
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return false;
  const std::uint32_t dataOffset = U32(&file[10]);
  const std::uint32_t headerSize = U32(&file[14]);
  if (headerSize < 40 || headerSize > file.size() - 14) return false;
  const auto width = static_cast<std::int32_t>(U32(&file[18]));
  const auto rawHeight = static_cast<std::int32_t>(U32(&file[22]));
  const int bits = U16(&file[28]);
  const std::uint32_t compression = U32(&file[30]);
  const std::uint32_t coloursUsed = U32(&file[46]);
  if (compression != 0 || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) return false;
  const bool topDown = rawHeight < 0;
  const std::int64_t height = topDown ? -static_cast<std::int64_t>(rawHeight) : rawHeight;
  if (width > 65500 || height > 65500) return false;  // beyond any encoder's limit
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;

  std::vector<std::uint32_t> palette;
  if (bits <= 8) {
    const std::uint32_t entries =
        coloursUsed == 0 ? (1u << bits) : std::min<std::uint32_t>(coloursUsed, 1u << bits);
    const std::uint64_t at = 14 + static_cast<std::uint64_t>(headerSize);
    if (at + entries * 4ull > file.size()) return false;
    for (std::uint32_t i = 0; i < entries; ++i)
      palette.push_back(U32(&file[at + i * 4]) & 0xFFFFFF);
    palette.resize(1u << bits, 0);
  }
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  if (dataOffset > file.size() || rowBytes * height > file.size() - dataOffset) return false;
  const auto row = [&](std::int64_t y) {
    const std::int64_t stored = topDown ? y : height - 1 - y;
    return &file[dataOffset + stored * rowBytes];
  };

  out.width = width;
  out.height = static_cast<int>(height);
  if (bits == 1) {
    // The image object declares /BlackIs1 true without a /Decode array, so
    // the black runs of the fax code come out as 1 bits, which DeviceGray
    // shows as white: the page goes to the encoder inverted, its white as
    // set bits, and its black then shows black. White is the lighter palette
    // entry, whichever index holds it.
    const bool invert = Luminance(palette[0]) > Luminance(palette[1]);
    out.depth = 1;
    out.stride = (width + 7) / 8;
    out.pixels.resize(static_cast<std::size_t>(out.stride) * height);
    for (std::int64_t y = 0; y < height; ++y) {
      std::uint8_t* dst = &out.pixels[y * out.stride];
      std::memcpy(dst, row(y), out.stride);
      if (invert) {
        for (int i = 0; i < out.stride; ++i) dst[i] = static_cast<std::uint8_t>(~dst[i]);
      }
      if (width % 8) dst[out.stride - 1] &= static_cast<std::uint8_t>(0xFF00 >> (width % 8));
    }
    return true;
  }
  const bool grey = bits == 8 && std::all_of(palette.begin(), palette.end(), [](std::uint32_t c) {
                      return (c & 0xFF) == ((c >> 8) & 0xFF) && (c & 0xFF) == ((c >> 16) & 0xFF);
                    });
  out.depth = grey ? 8 : 24;
  out.stride = grey ? width : width * 3;
  out.pixels.resize(static_cast<std::size_t>(out.stride) * height);
  for (std::int64_t y = 0; y < height; ++y) {
    const std::uint8_t* src = row(y);
    std::uint8_t* dst = &out.pixels[y * out.stride];
    for (int x = 0; x < width; ++x) {
      std::uint32_t bgr;
      switch (bits) {
        case 4:
          bgr = palette[(src[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F];
          break;
        case 8:
          bgr = palette[src[x]];
          break;
        default: {
          const std::uint8_t* p = src + static_cast<std::size_t>(x) * (bits / 8);
          bgr = p[0] | (p[1] << 8) | (p[2] << 16);
          break;
        }
      }
      if (grey) {
        dst[x] = static_cast<std::uint8_t>(bgr & 0xFF);
      } else {
        dst[x * 3] = static_cast<std::uint8_t>((bgr >> 16) & 0xFF);
        dst[x * 3 + 1] = static_cast<std::uint8_t>((bgr >> 8) & 0xFF);
        dst[x * 3 + 2] = static_cast<std::uint8_t>(bgr & 0xFF);
      }
    }
  }
  return true;
}

}  // namespace

CPdfPageModel::CPdfPageModel() {
  m_lines.reserve(64);
  m_images.reserve(8);
}

CPdfPageModel::~CPdfPageModel() = default;

void CPdfPageModel::SetPageSize(int widthPixels, int heightPixels, int resolution) {
  m_width = widthPixels;
  m_height = heightPixels;
  m_resolution = resolution > 0 ? resolution : PDF_FALLBACK_RESOLUTION;
}

int CPdfPageModel::ToPoints(int pixels) const { return ToPoints64(pixels); }

int CPdfPageModel::ToPoints64(long long pixels) const {
  const double points = static_cast<double>(pixels) * 72.0 / m_resolution + 0.5;
  return static_cast<int>(
      std::clamp(points, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

int CPdfPageModel::AddTextRuns(const std::vector<PdfTextRun>& runs, LONG top, LONG bottom,
                               LONG baseline) {
  PdfTextLine line;
  line.fontSize = std::max(1, ToPoints64((static_cast<long long>(bottom) - top) * 5 / 4));
  const int pageHeight = GetHeightPoints();
  long long previousX = 0;
  for (const PdfTextRun& run : runs) {
    // Whole double-byte characters only.
    const std::size_t characters = run.text.size() / 2;
    if (characters == 0) continue;
    const long long x = ToPoints64(run.box.left);
    // The run ends at the right of its box: its scale comes from where it
    // starts after rounding, so that no error adds up along the line.
    const double end = static_cast<double>(run.box.right) * 72.0 / m_resolution;
    const double natural = static_cast<double>(characters) * line.fontSize;
    const double scale = std::clamp((end - static_cast<double>(x)) / natural, 0.01, 10.0);
    line.text.insert(line.text.end(), run.text.begin(), run.text.begin() + 2 * characters);
    line.byteCounts.push_back(static_cast<std::int32_t>(2 * characters));
    if (line.moveX.empty()) {
      // The first move puts the line's origin at the start of its baseline.
      line.moveX.push_back(static_cast<std::int32_t>(x));
      line.moveY.push_back(static_cast<std::int32_t>(std::clamp<long long>(
          ToPoints64(baseline) - static_cast<long long>(pageHeight), INT32_MIN, INT32_MAX)));
    } else {
      line.moveX.push_back(
          static_cast<std::int32_t>(std::clamp<long long>(x - previousX, INT32_MIN, INT32_MAX)));
      line.moveY.push_back(0);
    }
    line.scales.push_back(static_cast<std::int32_t>(scale * 10000 + 0.5));
    previousX = x;
  }
  if (line.byteCounts.empty()) return static_cast<int>(m_lines.size());
  line.text.push_back('\0');
  line.byteCounts.push_back(0);
  line.moveX.push_back(0);
  line.moveY.push_back(0);
  line.scales.push_back(0);
  line.fontIndex = 0;
  line.renderMode = 3;
  m_lines.push_back(std::move(line));
  return static_cast<int>(m_lines.size());
}

namespace {

// The file and the pixels of a page (a megabyte and more each for a scanned
// page) in buffers kept from one page to the next: allocated afresh for every
// page, each of their memory pages was faulted in again.
struct PageScratch {
  std::vector<std::uint8_t> file;
  PageBitmap bitmap;

  // Keeps what a usual page needs; gives back what an unusually large one took.
  void Release() {
    constexpr std::size_t kKept = 64u << 20;
    if (file.capacity() > kKept) std::vector<std::uint8_t>().swap(file);
    if (bitmap.pixels.capacity() > kKept) std::vector<std::uint8_t>().swap(bitmap.pixels);
  }
};

PageScratch& Scratch() {
  thread_local PageScratch scratch;
  return scratch;
}

}  // namespace

int CPdfPageModel::AddPageImage(const char* path, int jpegQuality) {
  PageScratch& scratch = Scratch();
  struct Release {
    PageScratch& s;
    ~Release() { s.Release(); }
  } release{scratch};
  if (!output::ReadWholeFile(path, scratch.file)) return 0;
  return AddPageImageData(scratch.file, jpegQuality);
}

int CPdfPageModel::AddPageImageData(const std::vector<std::uint8_t>& file, int jpegQuality) {
  PageScratch& scratch = Scratch();
  struct Release {
    PageScratch& s;
    ~Release() { s.Release(); }
  } release{scratch};
  PageBitmap& bitmap = scratch.bitmap;
  if (!LoadBitmap(file, bitmap)) return 0;

  PdfPageImage record;
  bool encoded;
  if (bitmap.depth == 1) {
    encoded = platform::imaging::EncodeCcittG4(bitmap.pixels.data(), bitmap.width, bitmap.height,
                                               bitmap.stride, record.bytes);
  } else {
    encoded = platform::imaging::EncodeJpeg(bitmap.pixels.data(), bitmap.width, bitmap.height,
                                            bitmap.stride, bitmap.depth == 8 ? 1 : 3,
                                            std::clamp(jpegQuality, 1, 100), record.bytes);
  }
  if (!encoded || record.bytes.empty()) return 0;
  if (bitmap.depth != 1) {
    // The samples as they are, compressed: smaller than the JPEG for pages
    // of clean text on a plain ground.
    uLongf size = static_cast<uLongf>(record.bytes.size());
    std::vector<std::uint8_t> whole(size);
    if (compress2(whole.data(), &size, bitmap.pixels.data(), bitmap.pixels.size(), 6) == Z_OK &&
        size < record.bytes.size()) {
      whole.resize(size);
      record.bytes = std::move(whole);
      record.flate = true;
    }
  }

  record.x = 0;
  record.y = 0;
  record.width = static_cast<int>((static_cast<long long>(bitmap.width) * 72 + 72) / m_resolution);
  record.height =
      static_cast<int>((static_cast<long long>(bitmap.height) * 72 + 72) / m_resolution);
  record.pixelWidth = bitmap.width;
  record.pixelHeight = bitmap.height;
  record.length = static_cast<std::uint32_t>(record.bytes.size());
  record.depth = bitmap.depth;
  m_images.push_back(std::move(record));
  return 1;
}

int FindTiffStrip(const char* path, DWORD& stripOffset, DWORD& stripByteCount) {
  stripOffset = 0;
  stripByteCount = 0;
  output::CInputFile file;
  if (!file.Open(path)) return 0;
  std::uint8_t header[8];
  if (!file.ReadAt(0, header, sizeof header)) return 0;
  if (header[0] != 'I' || header[1] != 'I' || U16(header + 2) != 42) return 0;

  const auto fail = [&] {
    stripOffset = 0;
    stripByteCount = 0;
    return 0;
  };
  const std::uint64_t directory = U32(header + 4);
  std::uint8_t countBytes[2];
  if (!file.ReadAt(directory, countBytes, 2)) return fail();
  const int entries = U16(countBytes);
  DWORD offset = 0;
  DWORD byteCount = 0;
  for (int e = 0; e < entries; ++e) {
    std::uint8_t entry[12];
    if (!file.ReadAt(directory + 2 + 12ull * e, entry, sizeof entry)) return fail();
    const int tag = U16(entry);
    if (tag != 273 && tag != 279) continue;
    const std::uint32_t count = U32(entry + 4);
    const std::uint32_t value = U32(entry + 8);
    if (tag == 273) {
      if (count == 1) {
        offset = value;
      } else {
        std::uint8_t first[4];
        if (!file.ReadAt(value, first, 4)) return fail();
        offset = U32(first);
      }
    } else if (count == 1) {
      byteCount = value;
    } else {
      if (static_cast<std::uint64_t>(count) * 4 > file.Size()) return fail();
      std::vector<std::uint8_t> table(static_cast<std::size_t>(count) * 4);
      if (!file.ReadAt(value, table.data(), table.size())) return fail();
      std::uint64_t sum = 0;
      for (std::uint32_t i = 0; i < count; ++i) sum += U32(&table[i * 4]);
      if (sum > 0xFFFFFFFFull) return fail();
      byteCount = static_cast<DWORD>(sum);
    }
  }
  stripOffset = offset;
  stripByteCount = byteCount;
  return 1;
}
