// Reading the virtual printer's record file into TIFF pages.
#include "docfiles/vprinter_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/format.h"
#include "platform/imaging/image.h"
#include "platform/imaging/io.h"
#include "platform/imaging/result.h"

namespace {

// Limits both the bytes of one output row and the length of one row record, as both use the same
// buffer.
constexpr std::size_t kRowBuffer = 384000;
constexpr std::size_t kMaxValue = 255;
// A page is at most as large as the largest paper (A0, with room to spare)
// and its pixels at most 256 MiB; the pages of one file at most 1 GiB. They
// are checked from the page header, before any row is written.
constexpr long kMaxPageInches = 60;
constexpr std::uint64_t kMaxPageBytes = 256ull << 20;
constexpr std::uint64_t kMaxDocumentBytes = 1ull << 30;

// Buffered reading of the input file.
class CReader {
 public:
  explicit CReader(HANDLE file) : m_file(file) {}
  // The next byte, or -1 at the end of the file.
  int Get() {
    if (m_at == m_size) {
      DWORD got = 0;
      // A read error and the end of the file look alike to the caller. m_at still equals m_size
      // then, so a later call tries to read again.
      if (!::ReadFile(m_file, m_buffer, sizeof m_buffer, &got, nullptr) || got == 0) return -1;
      m_size = got;
      m_at = 0;
    }
    return m_buffer[m_at++];
  }
  // Reads exactly n bytes; false at the end of the file.
  bool Read(std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const int c = Get();
      if (c < 0) return false;
      out[i] = static_cast<std::uint8_t>(c);
    }
    return true;
  }
  // A value text ended by a NUL, at most 255 characters; false otherwise.
  bool Value(std::string& text) {
    text.clear();
    for (;;) {
      const int c = Get();
      if (c < 0) return false;
      if (c == 0) return true;
      if (text.size() == kMaxValue) return false;
      text += static_cast<char>(c);
    }
  }

 private:
  HANDLE m_file;
  std::uint8_t m_buffer[65536];
  DWORD m_size = 0;
  DWORD m_at = 0;
};

// Gathers output in memory and writes it in blocks of about 1 MiB, so a write error may show only
// in a later Write or in Close. The result of Close therefore decides whether the file is whole.
// Create replaces the handle without closing it: the previous file must be closed first.
class CPageFile {
 public:
  ~CPageFile() { Close(); }
  bool Create(const std::string& path) {
    m_file = ::CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    return m_file != INVALID_HANDLE_VALUE;
  }
  bool Write(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    m_pending.insert(m_pending.end(), p, p + n);
    return m_pending.size() < (1u << 20) || Flush();
  }
  bool Flush() {
    if (m_pending.empty()) return true;
    DWORD written = 0;
    // A partial write counts as a failure. The pending bytes are dropped either way, so the file
    // can't be continued after false.
    const bool ok = ::WriteFile(m_file, m_pending.data(), static_cast<DWORD>(m_pending.size()),
                                &written, nullptr) &&
                    written == m_pending.size();
    m_pending.clear();
    return ok;
  }
  bool Close() {
    bool ok = true;
    if (m_file != INVALID_HANDLE_VALUE) {
      ok = Flush();
      ::CloseHandle(m_file);
      m_file = INVALID_HANDLE_VALUE;
    }
    return ok;
  }

 private:
  HANDLE m_file = INVALID_HANDLE_VALUE;
  std::vector<std::uint8_t> m_pending;
};

// Low byte first, as the "II" mark of the TIFF header demands; Put32 of 0x12345678 gives 78 56 34
// 12.
void Put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The 206 header bytes of an uncompressed single-strip TIFF.
std::vector<std::uint8_t> TiffHeader(std::uint32_t width, std::uint32_t height, bool colour,
                                     std::uint32_t rowBytes, std::uint32_t xres,
                                     std::uint32_t yres) {
  // The offsets are fixed: 8 bytes of file header, 2 of entry count, 14 entries of 12 bytes and 4
  // of next-directory offset make 182. The bits per sample take 8 bytes up to 190, the two
  // resolutions 8 each up to 198 and 206, where the pixels start. Adding an entry shifts them all,
  // and TIFF wants the tags in ascending order.
  std::vector<std::uint8_t> h;
  h.push_back('I');
  h.push_back('I');
  Put16(h, 42);
  Put32(h, 8);
  Put16(h, 14);
  const auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
    Put16(h, tag);
    Put16(h, type);
    Put32(h, count);
    if (type == 3 && count == 1) {
      Put16(h, value);
      Put16(h, 0);
    } else {
      Put32(h, value);
    }
  };
  entry(254, 4, 1, 0);
  entry(256, 4, 1, width);
  entry(257, 4, 1, height);
  if (colour) {
    // Three 16-bit values don't fit the 4-byte value field, so the entry holds their offset
    // instead.
    entry(258, 3, 3, 182);
  } else {
    entry(258, 3, 1, 1);
  }
  entry(259, 3, 1, 1);
  // 2 is RGB; 0 means that a zero bit is white, which is why blank monochrome rows are filled with
  // 0x00.
  entry(262, 3, 1, colour ? 2 : 0);
  entry(273, 4, 1, 206);
  entry(277, 3, 1, colour ? 3 : 1);
  entry(278, 4, 1, height);
  // Fits 32 bits because the caller has already held the page to kMaxPageBytes.
  entry(279, 4, 1, rowBytes * height);
  entry(282, 5, 1, 190);
  entry(283, 5, 1, 198);
  entry(284, 3, 1, 1);
  entry(296, 3, 1, 2);
  Put32(h, 0);
  // 182: bits per sample of a colour page, then a zero word
  Put16(h, colour ? 8 : 0);
  Put16(h, colour ? 8 : 0);
  Put16(h, colour ? 8 : 0);
  Put16(h, 0);
  Put32(h, xres);
  Put32(h, 1);
  Put32(h, yres);
  Put32(h, 1);
  return h;
}

bool TwoNumbers(const std::string& text, long& a, long& b) {
  return std::sscanf(text.c_str(), "%ld,%ld", &a, &b) == 2;
}

}  // namespace

// Returns the page count when the file ends between pages or with an ED record, and 0 when it is
// refused or a page can't be written. An abort or early end gives -(n + 1), where n page files
// were begun: an abort in the header of page 3 and one in the pixels of page 2 both give -3.
int ReadVltUniFile(const char* path, const char* basePath) {
  HANDLE file = ::CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("%s ファイルが開けません。\n", path);
    return 0;
  }
  struct Closer {
    HANDLE h;
    ~Closer() { ::CloseHandle(h); }
  } closer{file};
  CReader in(file);
  std::uint8_t header[12];
  if (!in.Read(header, sizeof header) || std::memcmp(header, "$$VLT Uni", 9) != 0) {
    std::printf("%s はVLT Uniのファイルではありません。\n", path);
    return 0;
  }

  // DS leads from Header to Data, EP from Data to Between, and BP from Between to the next Header.
  enum Phase { Header, Data, Between } phase = Header;
  int page = 1;
  long colourMode = 1, unit = 0, xres = 0, yres = 0, turned = 0, width = 0, height = 0;
  std::uint32_t pixelsWide = 0, rows = 0, rowBytes = 0, rowCount = 0;
  long rowUnitsY = 0;
  std::uint8_t fill = 0;
  std::uint64_t documentBytes = 0;
  bool colour = false;
  std::vector<std::uint8_t> row;
  CPageFile out;
  std::string value;

  const auto writeRow = [&](const std::uint8_t* data) {
    if (rowCount >= rows) return true;  // rows past the page's height are dropped
    ++rowCount;
    return out.Write(data, rowBytes);
  };
  const auto fillRow = [&] {
    std::fill(row.begin(), row.begin() + rowBytes, fill);
    return writeRow(row.data());
  };

  for (;;) {
    int c = in.Get();
    if (c < 0) {
      if (phase == Between) return page;
      if (phase == Header) return 0;
      return -(page + 1);
    }
    // Bytes outside a known record are skipped until the next underscore.
    if (c != '_') continue;
    const int t1 = in.Get();
    const int t2 = t1 < 0 ? -1 : in.Get();
    if (t1 < 0 || t2 < 0) return phase == Between ? page : (phase == Header ? 0 : -(page + 1));

    if (phase == Header) {
      if (t1 == 'A') return -page;
      if (t1 == 'E' || t1 == 'W') return 0;
      // Reading starts in the Header phase, so the BP of the first page is passed over here and
      // page stays 1.
      if (t1 == 'B' && t2 != 'D' && t2 != 'P') return 0;
      const bool hasValue = (t1 == 'C' && t2 == 'o') || (t1 == 'M' && t2 == 'U') ||
                            (t1 == 'R' && (t2 == 's' || t2 == 'o')) || (t1 == 'S' && t2 == 'z');
      if (hasValue && !in.Value(value)) return 0;
      if (t1 == 'C' && t2 == 'o') colourMode = std::strtol(value.c_str(), nullptr, 10);
      if (t1 == 'M' && t2 == 'U') unit = std::strtol(value.c_str(), nullptr, 10);
      if (t1 == 'R' && t2 == 's' && !TwoNumbers(value, xres, yres)) return 0;
      if (t1 == 'R' && t2 == 'o') turned = std::strtol(value.c_str(), nullptr, 10);
      if (t1 == 'S' && t2 == 'z' && !TwoNumbers(value, width, height)) return 0;
      if (t1 != 'D' || t2 != 'S') continue;

      // Start of the page's pixels.
      long rx = xres, ry = yres, w = width, h = height;
      if (turned) {
        std::swap(rx, ry);
        std::swap(w, h);
      }
      if (rx <= 0 || ry <= 0 || w <= 0 || h <= 0 || unit <= 0) return 0;
      // Would make the units per pixel 0 and the divisions below fail.
      if (unit < rx || unit < ry) return 0;
      if (w / unit >= kMaxPageInches || h / unit >= kMaxPageInches) return 0;
      // With 2400 units per inch and 600 dots per inch a pixel is 4 units, so a width of 19200
      // units gives 4800 pixels: 600 bytes a row in monochrome, 14400 in colour.
      const long perPixelX = unit / rx;
      rowUnitsY = unit / ry;
      const std::uint64_t wide = static_cast<std::uint64_t>(w / perPixelX);
      const std::uint64_t tall = static_cast<std::uint64_t>(h / rowUnitsY);
      // Checked before the values are narrowed to 32 bits, where a larger one would wrap.
      if (wide > kRowBuffer * 8 || tall > kMaxPageBytes) return 0;
      pixelsWide = static_cast<std::uint32_t>(wide);
      rows = static_cast<std::uint32_t>(tall);
      colour = colourMode != 1;
      const std::uint64_t bytes = colour ? std::uint64_t{pixelsWide} * 3 : (pixelsWide + 7) / 8;
      if (pixelsWide == 0 || rows == 0 || bytes > kRowBuffer || bytes * rows > kMaxPageBytes ||
          documentBytes + bytes * rows > kMaxDocumentBytes) {
        return 0;
      }
      documentBytes += bytes * rows;
      rowBytes = static_cast<std::uint32_t>(bytes);
      fill = colour ? 0xFF : 0x00;
      // Sized for the longest accepted row record, not for this page's row; writeRow takes only
      // the first rowBytes of it.
      if (row.empty()) row.resize(kRowBuffer);
      char name[16];
      std::snprintf(name, sizeof name, "%d.tif", page);
      if (!out.Create(std::string(basePath) + name)) return 0;
      const auto tiff = TiffHeader(pixelsWide, rows, colour, rowBytes,
                                   static_cast<std::uint32_t>(rx), static_cast<std::uint32_t>(ry));
      if (!out.Write(tiff.data(), tiff.size())) return 0;
      rowCount = 0;
      phase = Data;
      continue;
    }

    if (phase == Data) {
      if (t1 == 'A' && t2 == 'B') return -(page + 1);
      if (t1 == 'D' && t2 == 'L') {
        if (!in.Value(value)) return -(page + 1);
        const long n = std::strtol(value.c_str(), nullptr, 10);
        if (n < 0 || static_cast<std::size_t>(n) > kRowBuffer) return 0;
        // Read by count, so an underscore among the pixel bytes isn't taken for a record.
        if (!in.Read(row.data(), static_cast<std::size_t>(n))) return -(page + 1);
        if (static_cast<std::uint32_t>(n) < rowBytes) {
          // Below 3 bytes there is no whole colour pixel to repeat, so the row is filled with
          // white.
          if (!colour || n < 3) {
            std::fill(row.begin() + n, row.begin() + rowBytes, fill);
          } else {
            // A short colour row repeats its last whole pixel.
            const long whole = n / 3 * 3;
            // With 7 bytes read and rowBytes 12, whole is 6: bytes 3 to 5 are copied to 6 and to
            // 9, overwriting the stray seventh byte.
            for (std::uint32_t i = static_cast<std::uint32_t>(whole); i + 2 < rowBytes; i += 3) {
              std::memcpy(&row[i], &row[whole - 3], 3);
            }
          }
        }
        if (!writeRow(row.data())) return 0;
      } else if (t1 == 'W' && t2 == 'L') {
        if (!in.Value(value)) return -(page + 1);
        // The value is in page units: 40 units at 4 per row are 10 blank rows. The loop also ends
        // at the page's height, however large the value.
        const long blank = std::strtol(value.c_str(), nullptr, 10) / rowUnitsY;
        for (long i = 0; i < blank && rowCount < rows; ++i) {
          if (!fillRow()) return 0;
        }
      } else if (t1 == 'E' && t2 == 'P') {
        // The TIFF header already states the full height, so missing rows are added as blank ones.
        while (rowCount < rows) {
          if (!fillRow()) return 0;
        }
        if (!out.Close()) return 0;
        phase = Between;
      }
      continue;
    }

    // Between pages.
    if (t1 == 'B' && t2 == 'P') {
      ++page;
      // Only the colour mode returns to its default; unit, resolution, size and turning carry over
      // from the page before unless the new header sets them.
      colourMode = 1;
      phase = Header;
    } else if (t1 == 'E' && t2 == 'D') {
      return page;
    }
  }
}

int ConvertVltUniToTiff(const std::string& path, const std::string& workFolder,
                        const std::string& tiffPath) {
  namespace img = platform::imaging;
  const std::string base = workFolder + "\\vltpage";
  const int result = ReadVltUniFile(path.c_str(), base.c_str());
  // Undoes the -(n + 1) coding: -3 gives 2 and -1 gives none. The count can include a page cut
  // short in its pixels, which is tried like the others.
  int pages = result > 0 ? result : (result < -1 ? -result - 1 : 0);
  int merged = 0;
  std::string target;
  if (pages > 0 && platform::fs::ToPosixPath(tiffPath, target)) {
    ::DeleteFile(tiffPath.c_str());
    for (int p = 1; p <= pages; ++p) {
      std::string source;
      img::CImage image;
      if (!platform::fs::ToPosixPath(base + std::to_string(p) + ".tif", source) ||
          img::LoadFile(source, 0, 0, image) != img::kOk ||
          img::SaveFile(target, image, img::kFormatTiff, image.Bits(), 0, merged ? 1 : 0) !=
              img::kOk) {
        // Stops at the first page that fails, so the result holds an unbroken run from page 1 and
        // the return value is its length.
        break;
      }
      ++merged;
    }
  }
  // The single pages go, also those of a page that was cut short.
  for (int p = 1; p <= pages + 1; ++p) ::DeleteFile((base + std::to_string(p) + ".tif").c_str());
  // Without a merged page no target file is left, not even one from a failed save.
  if (merged == 0) ::DeleteFile(tiffPath.c_str());
  return merged;
}
