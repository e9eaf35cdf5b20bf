// Group 3 and 4 data outside TIFF, written and read through the TIFF
// library's own coders: the picture is coded as the single strip of a TIFF,
// and that strip is the file's data; a file's data is read as the strip of
// a TIFF made around it in memory.
//
//   CALS raster (type 1)   2048 bytes of header records ("rpelcnt:" the
//                          size, "rdensty:" the resolution), then Group 4.
//   raw fax                Group 3 rows, each after its end-of-line code
//                          (one- or two-dimensional) and six of them at the
//                          end, or Group 4 rows ending with two end-of-line
//                          codes, with no header. Pages are at least 1728
//                          pixels wide: a narrower picture is widened with
//                          white (a Group 4 page to the narrowest of the
//                          usual fax widths that holds it; a picture wider
//                          than the widest is not written, nor is a page
//                          that the reading below would refuse).
//
// A raw fax file does not say its coding, width or length: they are found
// from the data. A Group 3 page's first row is one-dimensional, and its
// runs add up to the width; its rows are counted by their end-of-line
// codes. A Group 4 page is tried at the usual fax widths. A coding and
// width is taken only when every row decodes without a fault (and a Group
// 4 page codes back to the very same data); anything else is damaged.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "platform/imaging/codecs.h"
#include "platform/imaging/result.h"
#include "platform/imaging/tiff_mem.h"

namespace platform::imaging::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kFaxPageWidth = 1728;
constexpr std::size_t kCalsHeaderBytes = 2048, kCalsRecordBytes = 128;

// What a raw fax page may hold at most, as the other rarer kinds.
constexpr std::int64_t kMaxFaxPixels = std::int64_t{1} << 27;
constexpr int kMaxFaxWidth = 65535;
// The widths a Group 4 page is tried at, narrowest first: the fax
// machines' A4, B4 and A3 at 200, 300 and 400 dots an inch.
constexpr int kGroup4Widths[] = {1728, 2048, 2432, 2592, 3072, 3456, 3648, 4096, 4864};
static_assert(kGroup4Widths[std::size(kGroup4Widths) - 1] == kMaxRawGroup4Width);

// The most rows a page of `width` may have.
std::int64_t MostRows(int width) { return std::min<std::int64_t>(kMaxFaxPixels / width, 65535); }

// The usual width a Group 4 page of a picture `width` pixels wide is written
// at: the narrowest that holds it; 0 when none does.
int Group4PageWidth(int width) {
  const auto usual = std::find_if(std::begin(kGroup4Widths), std::end(kGroup4Widths),
                                  [&](int w) { return w >= width; });
  return usual == std::end(kGroup4Widths) ? 0 : *usual;
}

// Raw fax pages hold no resolution; a fax machine's fine mode is about this.
constexpr int kFaxDpi = 200;

// The coded rows of a black-and-white picture: the only strip of the TIFF
// the engine writes in `tiffFormat`.
int CodedRows(const CImage& img, int tiffFormat, CProgress& progress, Bytes& out) {
  Bytes tiff;
  int rc = TiffEncode(img, tiffFormat, 0, progress, nullptr, tiff);
  if (rc != kOk) return rc;
  TiffMemStream stream;
  TIFF* tif = OpenTiffMemoryRead(stream, tiff.data(), tiff.size());
  if (!tif) return kErrFileWrite;
  rc = kErrFileWrite;
  const tmsize_t size = TIFFNumberOfStrips(tif) == 1 ? TIFFRawStripSize(tif, 0) : -1;
  if (size > 0) {
    out.resize(static_cast<std::size_t>(size));
    if (TIFFReadRawStrip(tif, 0, out.data(), size) == size) rc = kOk;
  }
  TIFFClose(tif);
  return rc;
}

// The picture on a page at least `width` pixels wide, white at its right.
int Widened(CImage& img, int width, CImage& out) {
  const int w = img.Width(), h = img.Height();
  if (w >= width) {
    out = img;
    return kOk;
  }
  const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
  Bytes rows(stride * static_cast<std::size_t>(h), 0);
  for (int y = 0; y < h; ++y)
    GetBlackRow(img, y, rows.data() + stride * static_cast<std::size_t>(y));
  const int rc = BilevelFromBlackRows(rows.data(), stride, width, h, out);
  if (rc == kOk) out.SetResolution(img.XResolution(), img.YResolution());
  return rc;
}

// The end of a Group 3 page (return to control): six end-of-line codes,
// each followed by a 1 bit in two-dimensional coding. The TIFF coder leaves
// it out of the strip.
void PutReturnToControl(bool twoDimensional, Bytes& out) {
  const std::string eol = twoDimensional ? "0000000000011" : "000000000001";
  std::string bits;
  for (int i = 0; i < 6; ++i) bits += eol;
  bits.resize((bits.size() + 7) / 8 * 8, '0');
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    std::uint8_t byte = 0;
    for (std::size_t b = 0; b < 8; ++b)
      byte = static_cast<std::uint8_t>(byte << 1 | (bits[i + b] == '1'));
    out.push_back(byte);
  }
}

void CalsHeader(const CImage& img, Bytes& out) {
  char size[48], density[48];
  std::snprintf(size, sizeof size, "rpelcnt: %06d,%06d", img.Width(), img.Height());
  std::snprintf(density, sizeof density, "rdensty: %04d",
                std::clamp(img.XResolution() > 0 ? img.XResolution() : 200, 1, 9999));
  out.clear();
  for (const std::string& record :
       {std::string("srcdocid: NONE"), std::string("dstdocid: NONE"), std::string("txtfilid: NONE"),
        std::string("figid: NONE"), std::string("srcgph: NONE"), std::string("docls: NONE"),
        std::string("rtype: 1"), std::string("rorient: 000,270"), std::string(size),
        std::string(density), std::string("notes: NONE")}) {
    out.insert(out.end(), record.begin(), record.end());
    out.resize(out.size() + kCalsRecordBytes - record.size(), ' ');
  }
  out.resize(kCalsHeaderBytes, ' ');
}

// ---- reading raw fax ----

enum class Coding { G3, G32d, G4 };

int FormatOfCoding(Coding coding) {
  return coding == Coding::G3     ? kFormatFaxG3
         : coding == Coding::G32d ? kFormatFaxG32d
                                  : kFormatFaxG4;
}

// The fax data as the only strip of a TIFF page of `width` x `height`.
bool WrapInTiff(Span s, Coding coding, int width, int height, Bytes& out) {
  TiffMemStream stream;
  out.clear();
  TIFF* tif = OpenTiffMemoryWrite(stream, out, "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION,
               coding == Coding::G4 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3);
  if (coding != Coding::G4)
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, coding == Coding::G32d ? GROUP3OPT_2DENCODING : 0);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
  const bool written = TIFFWriteRawStrip(tif, 0, const_cast<std::uint8_t*>(s.data),
                                         static_cast<tmsize_t>(s.size)) >= 0;
  TIFFClose(tif);
  return written;
}

// The library's fill routine of a fax row (TIFFTAG_FAXFILLFUNC): the row,
// its runs (white, black, white ...) and the page width.
using FaxFill = void (*)(unsigned char*, std::uint32_t*, std::uint32_t*, std::uint32_t);

thread_local std::vector<std::uint32_t> t_firstRowRuns;

void KeepRuns(unsigned char*, std::uint32_t* runs, std::uint32_t* end, std::uint32_t) {
  t_firstRowRuns.assign(runs, end);
}

// The width of a Group 3 page: its first row decoded on a page wider than
// any fax ends at the next end-of-line code, and the library makes the rest
// of the row one white run. 0 when the row does not end so.
int Group3Width(Span s, Coding coding) {
  Bytes tiff;
  if (!WrapInTiff(s, coding, kMaxFaxWidth, 1, tiff)) return 0;
  TiffMemStream stream;
  int problems = 0;
  TIFF* tif = OpenTiffMemoryReadCounted(stream, tiff.data(), tiff.size(), problems);
  if (!tif) return 0;
  t_firstRowRuns.clear();
  TIFFSetField(tif, TIFFTAG_FAXFILLFUNC, static_cast<FaxFill>(KeepRuns));
  Bytes row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
  const bool read = !row.empty() && TIFFReadScanline(tif, row.data(), 0) >= 0;
  TIFFClose(tif);
  std::uint64_t sum = 0;
  for (const std::uint32_t run : t_firstRowRuns) sum += run;
  if (!read || t_firstRowRuns.size() < 2 || sum != static_cast<std::uint64_t>(kMaxFaxWidth))
    return 0;
  const std::uint64_t rest = t_firstRowRuns.back();
  return rest > 0 && rest < sum ? static_cast<int>(sum - rest) : 0;
}

// The rows of a Group 3 page: the end-of-line codes (eleven or more 0 bits
// and a 1) that are followed by coded data before the next one; the codes of
// the end of the page and the tag bits of two-dimensional coding are none.
std::int64_t Group3Rows(Span s, Coding coding) {
  std::int64_t rows = 0;
  std::int64_t zeros = 0;
  bool afterEol = false, content = false, tagNext = false;
  for (std::size_t i = 0; i < s.size; ++i) {
    const std::uint8_t byte = s.data[i];
    if (byte == 0 && !tagNext) {
      zeros += 8;
      continue;
    }
    for (int bit = 7; bit >= 0; --bit) {
      if (tagNext) {
        tagNext = false;
        continue;
      }
      if (((byte >> bit) & 1) == 0) {
        ++zeros;
        continue;
      }
      if (zeros >= 11) {
        if (afterEol && content) ++rows;
        afterEol = true;
        content = false;
        tagNext = coding == Coding::G32d;
      } else {
        content = true;
      }
      zeros = 0;
    }
  }
  if (afterEol && content) ++rows;
  return rows;
}

// Whether the data ends as a Group 4 page ends: two end-of-line codes, then
// at most the bits that fill the last byte, and zero bytes.
bool EndsWithEndOfBlock(Span s) {
  std::size_t end = s.size;
  while (end > 0 && s.data[end - 1] == 0) --end;
  if (end < 4) return false;
  std::uint32_t last = (static_cast<std::uint32_t>(s.data[end - 4]) << 24) |
                       (static_cast<std::uint32_t>(s.data[end - 3]) << 16) |
                       (static_cast<std::uint32_t>(s.data[end - 2]) << 8) | s.data[end - 1];
  while ((last & 1) == 0) last >>= 1;
  return (last & 0xFFFFFF) == 0x001001;
}

// The page in packed rows (1 for black), when every one of `rows` rows of
// the data decodes at `width` without a fault; false else. With `rows` 0
// the rows are read until the first fault (a Group 4 page's end): a page
// has at most the most rows one of `width` is written with, so the fault
// is looked for up to the row after them, and a row that decodes there
// (`decoded` more than the most) is data longer than any page.
bool DecodeRows(Span s, Coding coding, int width, std::int64_t rows, Bytes& packed,
                std::int64_t& decoded) {
  const std::int64_t most = MostRows(width);
  if (rows < 0 || rows > most) return false;
  const std::int64_t height = rows > 0 ? rows : most + 1;
  Bytes tiff;
  if (!WrapInTiff(s, coding, width, static_cast<int>(height), tiff)) return false;
  TiffMemStream stream;
  int problems = 0;
  TIFF* tif = OpenTiffMemoryReadCounted(stream, tiff.data(), tiff.size(), problems);
  if (!tif) return false;
  const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
  packed.clear();
  decoded = 0;
  Bytes row(stride);
  bool clean = true;
  while (decoded < height) {
    const int before = problems;
    const bool read = TIFFReadScanline(tif, row.data(), static_cast<std::uint32_t>(decoded)) >= 0;
    if (!read || problems != before) {
      clean = false;
      break;
    }
    if (decoded < most) packed.insert(packed.end(), row.begin(), row.end());
    ++decoded;
  }
  TIFFClose(tif);
  if (rows > 0) return clean && decoded == rows;
  return decoded > 0 && !clean;
}

Bytes WithoutTrailingZeros(const std::uint8_t* data, std::size_t size) {
  while (size > 0 && data[size - 1] == 0) --size;
  return Bytes(data, data + size);
}

// Group 3 bits as two codings of the same rows are compared: nothing before
// the first end-of-line code, each end-of-line code without the 0 bits that
// fill up to it, and no end-of-page codes or 0 bits at the end.
std::vector<bool> ComparableGroup3(const std::uint8_t* data, std::size_t size, bool twoD) {
  static const std::vector<bool> eol = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  std::vector<bool> out;
  std::int64_t zeros = 0;
  bool started = false, tagNext = false;
  for (std::size_t i = 0; i < size; ++i) {
    for (int b = 7; b >= 0; --b) {
      const bool bit = ((data[i] >> b) & 1) != 0;
      if (tagNext) {
        out.push_back(bit);
        tagNext = false;
        continue;
      }
      if (!bit) {
        ++zeros;
        continue;
      }
      if (zeros >= 11) {
        out.insert(out.end(), eol.begin(), eol.end());
        started = true;
        tagNext = twoD;
      } else if (started) {
        out.insert(out.end(), static_cast<std::size_t>(zeros), false);
        out.push_back(true);
      }
      zeros = 0;
    }
  }
  std::vector<bool> end = eol;
  if (twoD) end.push_back(true);
  while (out.size() >= end.size() && std::equal(end.begin(), end.end(), out.end() - end.size()))
    out.resize(out.size() - end.size());
  return out;
}

struct FaxPage {
  Coding coding = Coding::G3;
  int width = 0;
  int height = 0;
  Bytes rows;  // packed, 1 for black
};

// Whether the rows coded again give the data: every bit of it was part of
// them. A two-dimensional Group 3 page codes a one-dimensional row every
// second or fourth row, as its resolution is standard or fine.
bool CodesBackTo(Span s, const FaxPage& page) {
  CImage img;
  if (BilevelFromBlackRows(page.rows.data(), (static_cast<std::size_t>(page.width) + 7) / 8,
                           page.width, page.height, img) != kOk)
    return false;
  CProgress none(nullptr);
  Bytes coded;
  if (page.coding == Coding::G4) {
    return CodedRows(img, kFormatTiffG4, none, coded) == kOk &&
           WithoutTrailingZeros(coded.data(), coded.size()) == WithoutTrailingZeros(s.data, s.size);
  }
  const bool twoD = page.coding == Coding::G32d;
  const std::vector<bool> data = ComparableGroup3(s.data, s.size, twoD);
  for (const int dpi : twoD ? std::vector<int>{200, 100} : std::vector<int>{200}) {
    img.SetResolution(dpi, dpi);
    if (CodedRows(img, twoD ? kFormatTiffG32d : kFormatTiffG3, none, coded) == kOk &&
        ComparableGroup3(coded.data(), coded.size(), twoD) == data)
      return true;
  }
  return false;
}

// Finds the coding, width and length of raw fax data and decodes it.
int ReadFaxPage(Span s, FaxPage& page) {
  if (s.size < 3) return kErrFileCorrupt;
  FaxPage found;
  std::int64_t decoded = 0;
  for (const Coding coding : {Coding::G3, Coding::G32d}) {
    const std::int64_t rows = Group3Rows(s, coding);
    if (rows < 1) continue;
    const int width = Group3Width(s, coding);
    if (width < 1) continue;
    if (rows * width > kMaxFaxPixels) return kErrImageTooLarge;
    found = FaxPage{coding, width, static_cast<int>(rows), {}};
    if (DecodeRows(s, coding, width, rows, found.rows, decoded) && CodesBackTo(s, found)) {
      page = std::move(found);
      return kOk;
    }
  }
  if (!EndsWithEndOfBlock(s)) return kErrFileCorrupt;
  for (const int width : kGroup4Widths) {
    found = FaxPage{Coding::G4, width, 0, {}};
    if (!DecodeRows(s, Coding::G4, width, 0, found.rows, decoded)) {
      // Rows without end: a wider page holds fewer.
      if (decoded > MostRows(width)) return kErrFileCorrupt;
      continue;
    }
    found.height = static_cast<int>(decoded);
    if (CodesBackTo(s, found)) {
      page = std::move(found);
      return kOk;
    }
  }
  return kErrFileCorrupt;
}

}  // namespace

bool LooksLikeGroup4Fax(Span s) { return EndsWithEndOfBlock(s); }

int FaxInfo(Span s, FileInfo& info) {
  FaxPage page;
  const int rc = ReadFaxPage(s, page);
  if (rc != kOk) return rc;
  info = FileInfo();
  info.format = FormatOfCoding(page.coding);
  info.bits = 1;
  info.width = page.width;
  info.height = page.height;
  info.xResolution = info.yResolution = kFaxDpi;
  info.pageCount = 1;
  return kOk;
}

int FaxDecode(Span s, CProgress& progress, CImage& out) {
  FaxPage page;
  int rc = ReadFaxPage(s, page);
  if (rc != kOk) return rc;
  if (!progress.Step(1, 2)) return kErrCancelled;
  CImage img;
  rc = BilevelFromBlackRows(page.rows.data(), (static_cast<std::size_t>(page.width) + 7) / 8,
                            page.width, page.height, img);
  if (rc != kOk) return rc;
  img.SetResolution(kFaxDpi, kFaxDpi);
  out = std::move(img);
  return kOk;
}

int FaxEncode(const CImage& source, int format, CProgress& progress, Bytes& out) {
  if (source.Bits() != 1) return kErrBadBits;
  CImage img = source;
  if (!img.GetPix()) return kErrNoMemory;
  Bytes bytes, rows;
  int rc;
  switch (format) {
    case kFormatCals:
      if (img.Width() > 999999 || img.Height() > 999999) return kErrImageTooLarge;
      CalsHeader(img, bytes);
      rc = CodedRows(img, kFormatTiffG4, progress, rows);
      break;
    case kFormatFaxG3:
    case kFormatFaxG32d:
    case kFormatFaxG4: {
      // A Group 4 page's width is found only among the usual ones: it is
      // widened to the narrowest that holds the picture. A Group 3 page's
      // first row ends before the widest row it is read at. A page that
      // would not be read back is not written.
      int width = std::max(kFaxPageWidth, img.Width());
      if (format == kFormatFaxG4) {
        width = Group4PageWidth(img.Width());
        if (width == 0) return kErrImageTooLarge;
      }
      if (width >= kMaxFaxWidth || img.Height() > MostRows(width)) return kErrImageTooLarge;
      CImage page;
      rc = Widened(img, width, page);
      if (rc != kOk) return rc;
      const int tiffFormat = format == kFormatFaxG3     ? kFormatTiffG3
                             : format == kFormatFaxG32d ? kFormatTiffG32d
                                                        : kFormatTiffG4;
      rc = CodedRows(page, tiffFormat, progress, rows);
      if (rc == kOk && format != kFormatFaxG4) PutReturnToControl(format == kFormatFaxG32d, rows);
      break;
    }
    default:
      return kErrFormatNotWritable;
  }
  if (rc != kOk) return rc;
  bytes.insert(bytes.end(), rows.begin(), rows.end());
  out = std::move(bytes);
  return kOk;
}

}  // namespace platform::imaging::detail

namespace platform::imaging {

int MostRawGroup4Rows(int width) {
  const int page = detail::Group4PageWidth(width);
  return page == 0 ? 0 : static_cast<int>(detail::MostRows(page));
}

}  // namespace platform::imaging
