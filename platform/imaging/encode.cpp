#include "platform/imaging/encode.h"

// jpeglib.h needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "platform/imaging/tiff_mem.h"

namespace platform::imaging {
namespace {

// Drops the end-of-facsimile-block (two EOL codes) that libtiff appends to every
// Group 4 strip, leaving the coded rows followed by zero padding to a byte.
void StripG4EndOfBlock(std::vector<std::uint8_t>& data) {
  // Find the last set bit: the final 1 of the second EOL.
  std::size_t lastByte = data.size();
  while (lastByte > 0 && data[lastByte - 1] == 0) --lastByte;
  if (lastByte == 0) return;
  std::uint8_t b = data[lastByte - 1];
  int bitInByte = 7;  // index from the most significant bit
  while (!(b & (0x80 >> bitInByte))) --bitInByte;
  std::size_t endBit = (lastByte - 1) * 8 + bitInByte + 1;  // one past the final 1
  if (endBit < 24) return;
  std::size_t startBit = endBit - 24;
  auto bitAt = [&](std::size_t i) { return (data[i / 8] >> (7 - i % 8)) & 1; };
  for (std::size_t i = 0; i < 24; ++i) {
    bool expected = (i == 11 || i == 23);
    if (bitAt(startBit + i) != static_cast<int>(expected)) return;  // not an EOFB: leave it
  }
  std::size_t keepBytes = (startBit + 7) / 8;
  data.resize(keepBytes);
  if (startBit % 8) data.back() &= static_cast<std::uint8_t>(0xFF << (8 - startBit % 8));
}

struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void OnJpegError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

void OnJpegMessage(j_common_ptr) {}

// Kept free of C++ objects with destructors because of the longjmp.
bool CompressJpeg(const std::uint8_t* pixels, int width, int height, int stride, int channels,
                  int quality, unsigned char** buf, unsigned long* size) {
  jpeg_compress_struct cinfo;
  JpegErrorManager err;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnJpegError;
  err.base.output_message = OnJpegMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, buf, size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = channels;
  cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // Huffman tables made for the image rather than the standard ones: the
  // same pictures in fewer bytes, still baseline.
  cinfo.optimize_coding = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<std::size_t>(cinfo.next_scanline) *
                                                     static_cast<std::size_t>(stride));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool EncodeCcittG4(const std::uint8_t* rows, int width, int height, int stride,
                   std::vector<std::uint8_t>& out) {
  out.clear();
  if (!rows || width <= 0 || height <= 0 || stride < (width + 7) / 8) return false;

  // The coded page is small, but its memory file grows by doubling: kept
  // from one page to the next it is allocated once.
  thread_local std::vector<std::uint8_t> file;
  file.clear();
  if (file.capacity() > (16u << 20)) std::vector<std::uint8_t>().swap(file);
  detail::TiffMemStream ws;
  TIFF* tif = detail::OpenTiffMemoryWrite(ws, file, "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);  // 1 = black
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
  bool ok = true;
  std::vector<std::uint8_t> line(static_cast<std::size_t>((width + 7) / 8));
  for (int y = 0; y < height && ok; ++y) {
    const std::uint8_t* src = rows + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    line.assign(src, src + line.size());
    ok = TIFFWriteScanline(tif, line.data(), static_cast<std::uint32_t>(y), 0) == 1;
  }
  ok = ok && TIFFWriteDirectory(tif) == 1;
  TIFFClose(tif);
  if (!ok) return false;

  detail::TiffMemStream rs;
  tif = detail::OpenTiffMemoryRead(rs, file.data(), file.size());
  if (!tif) return false;
  tmsize_t rawSize = TIFFRawStripSize(tif, 0);
  if (rawSize > 0) {
    out.resize(static_cast<std::size_t>(rawSize));
    tmsize_t got = TIFFReadRawStrip(tif, 0, out.data(), rawSize);
    ok = got == rawSize;
  } else {
    ok = false;
  }
  TIFFClose(tif);
  if (!ok) {
    out.clear();
    return false;
  }
  StripG4EndOfBlock(out);
  return true;
}

bool EncodeJpeg(const std::uint8_t* pixels, int width, int height, int stride, int channels,
                int quality, std::vector<std::uint8_t>& out) {
  out.clear();
  if (!pixels || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION ||
      height > JPEG_MAX_DIMENSION || (channels != 1 && channels != 3) ||
      stride < width * channels || quality < 1 || quality > 100)
    return false;
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  bool ok = CompressJpeg(pixels, width, height, stride, channels, quality, &buf, &size);
  if (ok && buf) out.assign(buf, buf + size);
  std::free(buf);
  return ok && !out.empty();
}

}  // namespace platform::imaging
