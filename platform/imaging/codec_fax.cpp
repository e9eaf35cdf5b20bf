// Group 3 and 4 data outside TIFF, written through the TIFF library's own
// coders: the picture is coded as the single strip of a TIFF, and that
// strip is the file's data.
//
//   CALS raster (type 1)   2048 bytes of header records ("rpelcnt:" the
//                          size, "rdensty:" the resolution), then Group 4.
//   raw fax                Group 3 rows, each after its end-of-line code
//                          (one- or two-dimensional) and six of them at the
//                          end, or Group 4, with no header: a reader takes a page 1728 pixels wide,
//                          so a narrower picture is widened with white.
#include <algorithm>
#include <cstdio>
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

}  // namespace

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
      CImage page;
      rc = Widened(img, kFaxPageWidth, page);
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
