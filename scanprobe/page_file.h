// A scanned page (a packed bitmap in a movable block, as the scanner
// library hands it over) written as a BMP file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/wintypes.h"

namespace scanprobe {

// How the rows inside a block are padded (the profile value
// KankyoPrintTimeoutBmp): 0 worked out from the block's size, 1 four
// bytes, anything else two bytes.
enum class PageSave {
  Saved,
  BadBlock,      // no block, no header, no height, or fewer bytes than its rows
  NoMemory,      // the row buffer could not be had
  CannotCreate,  // the file could not be made
  DiskFull,      // a write failed for want of space
  WriteFailed,   // a write failed otherwise
};

// The layout worked out for a block.
struct PageLayout {
  std::uint32_t colourEntries = 0;
  std::uint32_t headerBytes = 0;  // information header and colour table
  std::uint32_t outStride = 0;    // rows in the file, four-byte padded
  std::uint32_t inStride = 0;     // rows in the block
  std::uint32_t height = 0;
};

// Works the layout out from the block's header and size; false when the
// block cannot be a page (height or width not above 0, a header that does
// not fit, rows that would reach past the block's end).
bool MeasurePage(const void* block, std::uint64_t blockSize, int rowAlignment, PageLayout* out);

// Writes the page to `path` (Windows path): file header, information
// header and colour table, then the rows top-down as BMP files hold them
// (the block's last row first). A file that could not be written whole is
// deleted again, so a file of that name is always a whole page.
PageSave SaveDibAsBmp(const std::string& path, HGLOBAL block, int rowAlignment);

}  // namespace scanprobe
