// File formats by the imaging control's format numbers, and what the engine
// reports about a file without decoding its pixels.
#pragma once

#include <cstdint>
#include <functional>

namespace platform::imaging {

enum FormatCode : int {
  kFormatNone = 0,
  kFormatPcx = 1,  // also multi-page DCX files
  kFormatGif = 2,
  kFormatTiff = 3,
  kFormatTga = 4,
  kFormatCmp = 5,  // a proprietary compressed format: named only, never read or written
  kFormatBmp = 6,
  kFormatJpeg = 10,      // 4:4:4 (or greyscale)
  kFormatTiffJpeg = 11,  // 4:4:4
  kFormatOs2Bmp = 14,    // 12-byte core header
  kFormatWmf = 15,
  kFormatEps = 16,
  kFormatTiffLzw = 17,
  kFormatCmpNew = 20,  // proprietary, as kFormatCmp
  kFormatJpeg411 = 21,
  kFormatTiffJpeg411 = 22,
  kFormatJpeg422 = 23,
  kFormatTiffJpeg422 = 24,
  kFormatTiffCcitt = 25,        // modified Huffman (CCITT RLE)
  kFormatProprietary1Bit = 26,  // proprietary, as kFormatCmp
  kFormatTiffG3 = 27,           // Group 3, one-dimensional
  kFormatTiffG32d = 28,         // Group 3, two-dimensional
  kFormatTiffG4 = 29,
  kFormatCals = 50,  // CALS raster, type 1 (Group 4)
  kFormatMacPaint = 51,
  kFormatGem = 52,          // GEM raster image
  kFormatMsPaint = 53,      // Microsoft Paint
  kFormatWordPerfect = 54,  // WordPerfect graphics
  kFormatSunRaster = 55,
  kFormatPict = 56,
  kFormatPhotoCd = 57,
  kFormatEpsTiff = 63,  // EPS with a TIFF preview
  kFormatEpsWmf = 64,   // EPS with a Windows metafile preview
  kFormatFaxG3 = 66,    // raw Group 3 fax, one-dimensional
  kFormatFaxG32d = 67,  // raw Group 3 fax, two-dimensional
  kFormatFaxG4 = 68,    // raw Group 4 fax
  kFormatOs2Bmp2 = 74,  // 64-byte OS/2 2.x header
  kFormatPng = 75,
  kFormatPsd = 76,     // Adobe Photoshop 3.0
  kFormatBmpRle = 84,  // RLE4 / RLE8, or BITFIELDS at 16 and 32 bits
  kFormatTiffCmyk = 85,
  kFormatTiffLzwCmyk = 86,
  kFormatTiffPackBits = 87,
  kFormatTiffPackBitsCmyk = 88,
  kFormatDicomGrey = 89,
  kFormatDicomColour = 90,
  kFormatTiffYcc = 93,
  kFormatTiffLzwYcc = 94,
  kFormatTiffPackBitsYcc = 95,
  kFormatExifTiff = 96,
  kFormatExifTiffYcc = 97,
  kFormatExifJpeg = 98,
  kFormatExifJpeg411 = 101,
  kFormatPbmAscii = 102,
  kFormatPbmBinary = 103,
  kFormatPgmAscii = 104,
  kFormatPgmBinary = 105,
  kFormatPpmAscii = 106,
  kFormatPpmBinary = 107,
  kFormatXpm = 109,
  kFormatXbm = 110,
  kFormatXwd = 113,
  kFormatSgi = 142,
  kFormatSgiRle = 143,
};

// The widest picture a raw Group 4 fax page is written of (kFormatFaxG4):
// such a page holds no width, and it is read back only at the usual fax
// widths, of which this is the widest (A3 at 400 dots an inch).
constexpr int kMaxRawGroup4Width = 4864;
// The most rows of a raw Group 4 page of a picture `width` pixels wide, as
// it is written and read back (the page is widened to a usual fax width,
// and a page holds at most so many pixels); 0 for a picture wider than
// kMaxRawGroup4Width.
int MostRawGroup4Rows(int width);

struct FileInfo {
  int format = kFormatNone;
  int bits = 0;  // bits per pixel the decoder delivers: 1, 2, 4, 8, 16, 24 or 32
  int width = 0;
  int height = 0;
  int xResolution = 0;  // dots per inch
  int yResolution = 0;
  int pageCount = 0;
  std::int64_t fileSize = 0;
  bool greyscale = false;  // 8 bits of grey
};

// Called during long loads and saves with 0..100; returning false cancels.
using ProgressFn = std::function<bool(int percent)>;

// Quality factor of the control (0 best .. 255 smallest) to a JPEG quality 1..100.
int JpegQualityFromFactor(int factor);

}  // namespace platform::imaging
