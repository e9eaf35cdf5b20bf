// BMP files of the printing code: the resolution a BMP stores, and scanned
// pages handed over as packed DIBs written as BMP files.
#include <cstdint>
#include <cstring>
#include <vector>

#include "output/print_pages.h"
#include "platform/fs/fileapi.h"

namespace {

std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void Put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

// Reads the horizontal pixels per metre at offset 38 and converts them to dots per inch; 0 means
// that the file could not be read or gives no usable value.
int GetBmpResolution(const char* windowsPath) {
  HANDLE file = ::CreateFile(windowsPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  std::uint8_t header[54];
  DWORD got = 0;
  const BOOL read = ::ReadFile(file, header, sizeof header, &got, nullptr);
  ::CloseHandle(file);
  if (!read || got != sizeof header) return 0;
  if (U32(header + 14) != 40) return 0;
  const std::uint32_t perMetre = U32(header + 38);
  if (perMetre == 0) return 0;
  // Adding 0.5 before the cast rounds to the nearest integer: 11811 pixels per metre gives 300
  // dpi. Results outside 50 to 1200 count as unknown.
  const int dpi = static_cast<int>(perMetre * 0.0254000508 + 0.5);
  return dpi >= 50 && dpi <= 1200 ? dpi : 0;
}

// Puts a 14-byte file header in front of the header and palette of the packed DIB, then copies its
// rows widened to the 4-byte alignment that BMP requires. A rejected DIB returns false before any
// file is created; rowMode says how the source rows are aligned.
bool SaveDibAsBmp(const char* windowsPath, const std::uint8_t* dib, std::size_t size, int rowMode) {
  if (!dib || size < 40 || U32(dib) != 40) return false;
  const std::int32_t width = static_cast<std::int32_t>(U32(dib + 4));
  const std::int32_t height = static_cast<std::int32_t>(U32(dib + 8));
  const int bits = dib[14] | (dib[15] << 8);
  const std::uint32_t used = U32(dib + 32);
  if (width <= 0 || height == 0 ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) {
    return false;
  }
  const std::uint32_t rows = static_cast<std::uint32_t>(height < 0 ? -height : height);
  // A 4-bit page without a stated colour count has the full 16 colours.
  std::uint32_t colours = used;
  if (bits == 1) colours = 2;
  if (bits == 8) colours = 256;
  if (bits == 4 && colours == 0) colours = 16;
  // The pixels follow the palette directly, so they start at byte 48 for 1 bit and at byte 1064
  // for 8 bits.
  const std::size_t header = 40 + 4 * static_cast<std::size_t>(colours);
  if (header > size) return false;
  const std::size_t fileRow = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  const std::size_t row32 = fileRow;
  const std::size_t row16 = (static_cast<std::size_t>(width) * bits + 15) / 16 * 2;
  // Source rows are 4-byte aligned for rowMode 1 and 2-byte aligned for other nonzero modes; 0
  // decides from the bytes available per row. At 100 pixels of 1 bit, row16 is 14 and row32 is 16,
  // so exactly 14 bytes per row selects row16.
  std::size_t blockRow = row16;
  if (rowMode == 1) {
    blockRow = row32;
  } else if (rowMode == 0) {
    blockRow = ((size - header) / rows == row16 && row16 != row32) ? row16 : row32;
  }
  if ((size - header) / rows < blockRow) return false;

  std::vector<std::uint8_t> out;
  out.reserve(14 + header + fileRow * rows);
  out.push_back('B');
  out.push_back('M');
  Put32(out, static_cast<std::uint32_t>(fileRow * rows + header + 14));
  Put16(out, 0);
  Put16(out, 0);
  Put32(out, static_cast<std::uint32_t>(54 + 4 * colours));
  const std::size_t infoAt = out.size();
  out.insert(out.end(), dib, dib + header);
  // biClrUsed and biSizeImage of the written file.
  const std::uint32_t sizeImage = static_cast<std::uint32_t>(rows * fileRow);
  std::memcpy(&out[infoAt + 20], &sizeImage, 4);
  std::memcpy(&out[infoAt + 32], &colours, 4);
  std::vector<std::uint8_t> line(fileRow);
  // Rows go out last to first, so source row 0 ends the file, which a positive height shows at the
  // top. The zero fill supplies the padding when a 14-byte row becomes 16.
  for (std::uint32_t r = rows; r-- > 0;) {
    std::fill(line.begin(), line.end(), 0);
    std::memcpy(line.data(), dib + header + r * blockRow, std::min(blockRow, fileRow));
    out.insert(out.end(), line.begin(), line.end());
  }

  HANDLE file = ::CreateFile(windowsPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      ::WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &written, nullptr) &&
      written == out.size();
  ::CloseHandle(file);
  // A failed or short write must not leave a truncated BMP behind.
  if (!ok) ::DeleteFile(windowsPath);
  return ok;
}
