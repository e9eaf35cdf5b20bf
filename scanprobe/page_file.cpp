/*
 * Checks a packed bitmap block and writes it out as a BMP file. MeasurePage works out the header
 * size and both row lengths from the block, and SaveDibAsBmp relies on those figures for its
 * pointer arithmetic, so no row is touched before the measuring has succeeded. Rows are padded
 * anew through a one-row buffer, and the first failure decides the result and stops the writing.
 */
#include "scanprobe/page_file.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/fs/fileapi.h"
#include "platform/imaging/global_memory.h"
#include "platform/scan/dib.h"
#include "platform/win/winerror.h"

namespace scanprobe {

namespace {

// Low byte first, as BMP files need it whatever the machine: 0x1234 is stored as 34 12.
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool WriteAll(HANDLE file, const void* data, std::uint32_t bytes) {
  DWORD written = 0;
  return WriteFile(file, data, bytes, &written, nullptr) && written == bytes;
}

// Must be called directly after the failing call, before another system call can replace the last
// error.
PageSave WriteFailure() {
  const DWORD error = GetLastError();
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? PageSave::DiskFull
                                                                     : PageSave::WriteFailed;
}

}  // namespace

// Fills `out` only on success; all checks work on a local copy of the header and a local layout.
bool MeasurePage(const void* block, std::uint64_t blockSize, int rowAlignment, PageLayout* out) {
  if (!block || blockSize < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER h;
  std::memcpy(&h, block, sizeof h);
  // A page without rows or columns is no page; dividing the block by its
  // height would fail on it.
  if (h.biWidth <= 0 || h.biHeight <= 0 || h.biBitCount == 0 || h.biBitCount > 32) return false;
  PageLayout l;
  // The colour count in the header is ignored for 1 and 8 bits, which are taken to have full
  // tables of 2 and 256 entries.
  l.colourEntries = h.biBitCount == 1 ? 2 : h.biBitCount == 8 ? 256 : h.biClrUsed;
  if (l.colourEntries > 256) return false;
  l.headerBytes = l.colourEntries * 4 + 40;
  const std::uint64_t bitsPerRow = static_cast<std::uint64_t>(h.biWidth) * h.biBitCount;
  // A 1-bit row 100 pixels wide takes 16 bytes at four-byte padding and 14 at two-byte padding.
  const std::uint64_t outStride = ((bitsPerRow + 31) / 32) * 4;
  const std::uint64_t twoStride = ((bitsPerRow + 15) / 16) * 2;
  const std::uint64_t height = static_cast<std::uint64_t>(h.biHeight);
  // Keeps the whole file below 4 GB, so the 32-bit sums for image and file size in SaveDibAsBmp
  // cannot overflow.
  if (outStride * height > 0xFFFFFFFFull - 14 - l.headerBytes) return false;
  if (blockSize < l.headerBytes) return false;
  std::uint64_t inStride;
  if (rowAlignment == 0) {
    // For that 100-pixel row, 200 rows in a block of 2848 bytes leave 2800 after the 48 header
    // bytes, or 14 per row: two-byte padding. A quotient matching neither length is taken as
    // four-byte padding.
    const std::uint64_t perRow = (blockSize - l.headerBytes) / height;
    inStride = perRow == outStride ? outStride : perRow == twoStride ? twoStride : outStride;
  } else if (rowAlignment == 1) {
    inStride = outStride;
  } else {
    inStride = twoStride;
  }
  // The rows are read from the block: they must all lie inside it.
  if (l.headerBytes + inStride * height > blockSize) return false;
  l.outStride = static_cast<std::uint32_t>(outStride);
  l.inStride = static_cast<std::uint32_t>(inStride);
  l.height = static_cast<std::uint32_t>(height);
  *out = l;
  return true;
}

PageSave SaveDibAsBmp(const std::string& path, HGLOBAL block, int rowAlignment) {
  if (!block) return PageSave::BadBlock;
  const std::uint64_t size = GlobalSize(block);
  auto* data = static_cast<std::uint8_t*>(GlobalLock(block));
  PageLayout l;
  if (!data || !MeasurePage(data, size, rowAlignment, &l)) {
    if (data) GlobalUnlock(block);
    return PageSave::BadBlock;
  }
  const std::uint32_t imageBytes = l.outStride * l.height;
  // This changes the caller's block itself, since the header is written to the file straight from
  // it.
  Put32(data + 20, imageBytes);  // biSizeImage

  std::vector<std::uint8_t> row;
  try {
    // The buffer is obtained before the file is created, so running out of memory leaves an
    // existing file of that name alone.
    row.assign(l.outStride, 0);
  } catch (const std::bad_alloc&) {
    GlobalUnlock(block);
    return PageSave::NoMemory;
  }
  HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    GlobalUnlock(block);
    return PageSave::CannotCreate;
  }
  std::uint8_t fileHeader[14] = {'B', 'M'};
  Put32(fileHeader + 2, 14 + l.headerBytes + imageBytes);
  Put16(fileHeader + 6, 0);
  Put16(fileHeader + 8, 0);
  // The pixels start after 14 + 40 header bytes and the colour table: 1078 for 256 colours.
  Put32(fileHeader + 10, l.colourEntries * 4 + 54);
  PageSave result = PageSave::Saved;
  if (!WriteAll(file, fileHeader, sizeof fileHeader) || !WriteAll(file, data, l.headerBytes)) {
    result = WriteFailure();
  }
  // Points just past the last row; the loop steps back one row before each copy.
  const std::uint8_t* source =
      data + l.headerBytes + static_cast<std::uint64_t>(l.height) * l.inStride;
  // The shorter length keeps the copy inside both rows; padding bytes the block lacks stay zero
  // from the clearing of the buffer.
  const std::uint32_t copy = l.inStride < l.outStride ? l.inStride : l.outStride;
  for (std::uint32_t y = 0; result == PageSave::Saved && y < l.height; ++y) {
    source -= l.inStride;
    std::memcpy(row.data(), source, copy);
    if (!WriteAll(file, row.data(), l.outStride)) result = WriteFailure();
    std::memset(row.data(), 0, l.outStride);
  }
  // Flushing brings out write errors that would otherwise surface only after Saved had been
  // reported.
  if (result == PageSave::Saved && !FlushFileBuffers(file)) result = WriteFailure();
  if (!CloseHandle(file) && result == PageSave::Saved) result = WriteFailure();
  GlobalUnlock(block);
  // The file is deleted only after the handle is closed, since it was opened without sharing for
  // deletion.
  if (result != PageSave::Saved) DeleteFile(path.c_str());
  return result;
}

}  // namespace scanprobe
