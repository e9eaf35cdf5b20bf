/*
 * Assembles small picture files in memory, each builder appending header fields and then pixel
 * data to a byte vector in file order. Integers go through the little-endian or big-endian helper,
 * so the result does not depend on the host's byte order. Cals alone goes through disk, because
 * libtiff writes its compressed data to a TIFF from which the raw strip is then lifted. The sizes
 * passed to Dicom and Cals reach only the header, never the pixel data. The builders share no
 * state and can be called in any order.
 */
#include "tests/platform/imaging/picture_fixtures.h"

#include <tiffio.h>

#include <cstring>
#include <string>

#include "tests/support/temp_folder.h"

namespace picture_fixtures {
namespace {

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Bits above the low 16 are dropped, so a 32-bit value takes two calls, the second with the value
// shifted right by 16.
void PutLe16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Starts with the most significant byte: a value of 2 in 4 bytes gives 00 00 00 02.
void PutBe(Bytes& b, unsigned v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

Bytes Dicom(int samples, unsigned rows, unsigned columns) {
  auto element = [](Bytes& b, unsigned group, unsigned number, const char* vr, const Bytes& value) {
    PutLe16(b, group);
    PutLe16(b, number);
    b.insert(b.end(), vr, vr + 2);
    // OB and OW carry two reserved bytes and a 32-bit length; the other types used here have a
    // 16-bit length straight after the type.
    if (std::strcmp(vr, "OB") == 0 || std::strcmp(vr, "OW") == 0) {
      PutLe16(b, 0);
      PutLe16(b, static_cast<unsigned>(value.size()));
      PutLe16(b, static_cast<unsigned>(value.size() >> 16));
    } else {
      PutLe16(b, static_cast<unsigned>(value.size()));
    }
    b.insert(b.end(), value.begin(), value.end());
  };
  auto us = [](unsigned v) {
    return Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
  };
  Bytes meta;
  // DICOM values have even length: the 19 characters of the identifier and one NUL make 20, just
  // as the texts below end in a space.
  element(meta, 2, 0x10, "UI", FromText(std::string("1.2.840.10008.1.2.1") + '\0'));
  Bytes b(128, 0);
  b.insert(b.end(), {'D', 'I', 'C', 'M'});
  // The group length counts the bytes of the element after it, 8 of header and 20 of value, so
  // meta has to be built first. The 28 fits in the lowest byte.
  element(b, 2, 0, "UL", {static_cast<std::uint8_t>(meta.size()), 0, 0, 0});
  b.insert(b.end(), meta.begin(), meta.end());
  element(b, 0x28, 2, "US", us(samples));
  element(b, 0x28, 4, "CS", FromText(samples == 1 ? "MONOCHROME2 " : "RGB "));
  // Zero says that the samples lie together as red, green, blue for each pixel, the order in which
  // the loop below writes them.
  if (samples == 3) element(b, 0x28, 6, "US", us(0));
  element(b, 0x28, 0x10, "US", us(rows));
  element(b, 0x28, 0x11, "US", us(columns));
  for (unsigned number : {0x100u, 0x101u}) element(b, 0x28, number, "US", us(8));
  element(b, 0x28, 0x102, "US", us(7));
  element(b, 0x28, 0x103, "US", us(0));
  // Always 6 x 4 pixels, whatever rows and columns claim: 24 bytes of grey or 72 of RGB.
  Bytes pixels;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      if (samples == 1) {
        pixels.push_back(x < 3 ? 0 : 255);
      } else {
        pixels.insert(pixels.end(), {static_cast<std::uint8_t>(x < 3 ? 255 : 0), 0,
                                     static_cast<std::uint8_t>(x < 3 ? 0 : 255)});
      }
    }
  element(b, 0x7FE0, 0x10, samples == 1 ? "OW" : "OB", pixels);
  return b;
}

Bytes WordPerfect(std::uint8_t startWidth) {
  Bytes b{0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 0x16, 1, 0, 0, 0, 0, 0};
  auto record = [&b](std::uint8_t type, const Bytes& data) {
    b.push_back(type);
    // The length is a single byte, so data must stay short; the bitmap record has 10 bytes of
    // fields and 8 of rows.
    b.push_back(static_cast<std::uint8_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
  };
  record(0x0F, {1, 0, startWidth, 0, 64, 0});  // start: version, flags, size
  Bytes bitmap;
  for (unsigned v : {8u, 4u, 1u, 75u, 75u}) PutLe16(bitmap, v);
  // A row of 8 pixels is one byte, preceded by its count of 1.
  for (int y = 0; y < 4; ++y)
    bitmap.insert(bitmap.end(), {1, static_cast<std::uint8_t>(y < 2 ? 0xF0 : 0x0F)});  // 1 is white
  record(0x0B, bitmap);
  record(0x10, {});
  return b;
}

Bytes Fax() {
  std::string bits;
  const std::string eol = "000000000001", white0 = "00110101", black0 = "0000110111";
  for (int row = 0; row < 30; ++row) {
    bits += eol;
    if (row < 10 || row >= 20) {
      // Run codes for multiples of 64 must be followed by a terminating code, here the one for
      // zero pixels.
      bits += "010011011" + white0;  // white 1728
    } else {
      const std::string white640 = "01100111" + white0;
      bits += white640 + "000000110101" + black0 + white640;  // white 640, black 448, white 640
    }
  }
  // Six row marks in a row end the page. The zeros after them fill the last byte, since a shorter
  // final piece would be read as a smaller number: 101 alone gives 5, not 0xA0.
  for (int i = 0; i < 6; ++i) bits += eol;
  while (bits.size() % 8) bits += '0';
  Bytes b;
  for (std::size_t i = 0; i < bits.size(); i += 8)
    b.push_back(static_cast<std::uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2)));
  return b;
}

Bytes MacPaint() {
  Bytes b;
  PutBe(b, 2, 4);
  b.insert(b.end(), 304, 0xFF);  // patterns
  // Completes the 512-byte header: 4 + 304 + 204.
  b.insert(b.end(), 204, 0);
  for (int y = 0; y < 720; ++y) {
    if (y >= 100 && y < 200) {
      // PackBits repeats the next byte 257 - n times: 0xED gives 20, 0xE1 gives 32 and 0xB9 gives
      // 72. Each row must unpack to 72 bytes, which is 576 pixels.
      b.insert(b.end(), {0xED, 0x00, 0xE1, 0xFF, 0xED, 0x00});  // 20 white, 32 black, 20 white
    } else {
      b.insert(b.end(), {0xB9, 0x00});  // 72 white bytes
    }
  }
  return b;
}

Bytes Cals(const char* size) {
  quillary::testing::CTempFolder folder;
  const std::string path = folder.Posix("page.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 64);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 32);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  // Puts the whole page into one strip, so strip 0 below holds all the Group 4 data.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 32);
  std::uint8_t row[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};  // 1 is black
  for (unsigned y = 0; y < 32; ++y) TIFFWriteScanline(tif, row, y, 0);
  // Closing writes out the pending strip and directory, without which the file could not be read
  // back.
  TIFFClose(tif);
  tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return {};
  Bytes data(static_cast<std::size_t>(TIFFRawStripSize(tif, 0)));
  TIFFReadRawStrip(tif, 0, data.data(), static_cast<tmsize_t>(data.size()));
  TIFFClose(tif);
  Bytes b;
  for (const std::string& record :
       {std::string("srcdocid: test"), std::string("dstdocid: test"), std::string("rtype: 1"),
        std::string("rorient: 000,270"), std::string("rpelcnt: ") + size,
        std::string("rdensty: 0200"), std::string("notes: NONE")}) {
    std::string padded = record;
    padded.resize(128, ' ');
    b.insert(b.end(), padded.begin(), padded.end());
  }
  // Seven records of 128 bytes take 896; spaces fill the header up to 2048, where the picture data
  // starts.
  b.resize(2048, ' ');
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

}  // namespace picture_fixtures
