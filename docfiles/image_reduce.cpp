/*
 * Turns 1-bit pages into 8-bit grey by counting the set bits of the source block behind each
 * output pixel, and hands scan clean-up to the platform's image code. ReduceImage checks the
 * source, sizes the destination and takes one of three paths: a table kernel for whole-number
 * blocks, overlapping 2 x 2 blocks for 0.666, or plain averaging for other factors. The path is
 * chosen by exact comparison of doubles, so callers must pass the very constants listed. The
 * clean-up functions are independent of this and change a control's image in place.
 */
#include "docfiles/image_reduce.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "docfiles/import_settings.h"
#include "docfiles/lead_ctrl.h"
#include "platform/imaging/image.h"
#include "platform/imaging/scan_cleanup.h"

namespace {

// Contribution of a row segment with k set bits, by block kernel.
struct Kernel {
  int n;        // block size
  int segment;  // pixels per row segment
  // Grey added by one segment, indexed by its count of set bits. A full block sums to between 224
  // (16 x 16: 32 segments of 7) and 255.
  int table[17];
};

// Same order as factors[] in ReduceImage, which picks the kernel by index.
constexpr Kernel kKernels[] = {
    {2, 2, {0, 63, 127}},
    {3, 3, {0, 28, 56, 85}},
    {4, 4, {0, 15, 31, 47, 63}},
    {5, 5, {0, 10, 20, 30, 40, 51}},
    {8, 8, {0, 4, 8, 12, 16, 20, 24, 28, 31}},
    {10, 10, {0, 2, 5, 7, 10, 12, 15, 17, 20, 22, 25}},
    {16, 8, {0, 1, 2, 3, 4, 5, 6, 7, 7}},
};

class BitReader {
 public:
  explicit BitReader(const PictInfo& p) : m_p(p) {}
  int Bit(long x, long y) const {
    // Outside the stored rows a pixel counts as 0, so blocks may reach over the edge. The right
    // bound is the row's byte length, not the width.
    if (x < 0 || y < 0 || y >= m_p.height || x >= static_cast<long>(m_p.bytesPerRow) * 8) return 0;
    const std::uint8_t byte = m_p.bits[static_cast<std::size_t>(y) * m_p.bytesPerRow + x / 8];
    // Bit 7 is the leftmost pixel: x = 10 reads bit 5 of byte 1.
    return (byte >> (7 - x % 8)) & 1;
  }
  int Count(long x, long y, int length) const {
    int k = 0;
    for (int i = 0; i < length; ++i) k += Bit(x + i, y);
    return k;
  }

 private:
  // Only a reference, so the picture must outlive the reader.
  const PictInfo& m_p;
};

}  // namespace

int CheckPictParameter(const PictInfo& p) {
  if (p.width <= 0 || p.height <= 0 || p.bytesPerRow <= 0) return 0;
  // Computed in 64 bits so that a huge width can't overflow. Rows may be padded: 17 pixels of 1
  // bit need at least 3 bytes.
  if (p.bitsPerPixel <= 0 || static_cast<long long>(p.width) * p.bitsPerPixel > p.bytesPerRow * 8LL)
    return 0;
  if (p.bits.size() < static_cast<std::size_t>(p.height) * p.bytesPerRow) return 0;
  return 1;
}

std::int16_t ReduceImage(const PictInfo& source, PictInfo& destination, double factor) {
  // An unusable record returns 0, which is none of the REDUCE_ values; success is REDUCE_DONE
  // alone.
  if (int check = CheckPictParameter(source); check != 1) return static_cast<std::int16_t>(check);
  if (source.bitsPerPixel != 1 || !(factor > 0.0 && factor < 1.0)) return REDUCE_BAD_SOURCE;
  // Source and destination must be different objects, since this would empty the source.
  destination.bits.clear();
  destination.palette.clear();
  double m = factor;
  // Rounded factors are refined for the size only: 2400 pixels at 0.063 would give 151, but at
  // 0.0625 give 150, one per 16-pixel block.
  if (factor == 0.666) m = 0.6666;
  if (factor == 0.333) m = 0.3333;
  if (factor == 0.063) m = 0.0625;
  const int dw = static_cast<int>(source.width * m + 0.5);
  const int dh = static_cast<int>(source.height * m + 0.5);
  destination.width = dw;
  destination.height = dh;
  destination.bytesPerRow = (dw + 3) / 4 * 4;
  destination.bitsPerPixel = 8;
  destination.paletteCount = 0;
  try {
    destination.bits.assign(static_cast<std::size_t>(dh) * destination.bytesPerRow, 0);
  } catch (const std::bad_alloc&) {
    return REDUCE_NO_MEMORY;
  }
  const BitReader in(source);
  const int stride = destination.bytesPerRow;
  const auto out = [&](int x, int y) -> std::uint8_t& {
    return destination.bits[static_cast<std::size_t>(y) * stride + x];
  };

  const Kernel* kernel = nullptr;
  const double factors[] = {0.5, 0.333, 0.25, 0.2, 0.125, 0.1, 0.063};
  for (int i = 0; i < 7; ++i) {
    if (factor == factors[i]) kernel = &kKernels[i];
  }
  if (kernel) {
    const int n = kernel->n;
    const bool enoughRows = source.height >= static_cast<long>(n) * dh;
    // Rounding the height up can leave the last row without a full block. It then takes the last n
    // source rows: 7 rows halved give 4, and the fourth reads rows 5 and 6.
    const int fullRows = enoughRows ? dh : source.height / n;
    for (int y = 0; y < dh; ++y) {
      const long top = y < fullRows ? static_cast<long>(n) * y : source.height - n;
      for (int x = 0; x < stride; ++x) {
        int sum = 0;
        for (int r = 0; r < n; ++r) {
          for (int s = 0; s < n; s += kernel->segment) {
            sum += kernel->table[in.Count(static_cast<long>(n) * x + s, top + r, kernel->segment)];
          }
        }
        out(x, y) = static_cast<std::uint8_t>(std::min(sum, 255));
      }
    }
  } else if (factor == 0.666) {
    static const int kTable[3] = {0, 63, 127};
    for (int y = 0; y < dh; ++y) {
      long r0;
      // Three source rows make two output rows, starting at 0, 1, 3, 4 and so on, each reading
      // two. An odd last row starts one earlier: with 7 source rows and 5 output rows it reads
      // rows 5 and 6 instead of 6 and 7.
      if (y % 2 == 0 && y == dh - 1) {
        const long k = dh / 2;
        r0 = 3 * k - 1;
      } else {
        r0 = 3L * (y / 2) + (y % 2);
      }
      for (int x = 0; x < stride; ++x) {
        const long c0 = 3L * (x / 2) + (x % 2);
        const int sum = kTable[in.Count(c0, r0, 2)] + kTable[in.Count(c0, r0 + 1, 2)];
        out(x, y) = static_cast<std::uint8_t>(sum);
      }
    }
  } else {
    // The block side is rounded while the starts follow the true factor, so blocks may overlap:
    // 0.4 gives 3-pixel blocks starting at 0, 3 and 5.
    const int n = static_cast<int>(1.0 / factor + 0.5);
    std::vector<long> columns;
    try {
      columns.resize(dw);
    } catch (const std::bad_alloc&) {
      destination.bits.clear();
      return REDUCE_NO_MEMORY;
    }
    for (int j = 0; j < dw; ++j) {
      long c = static_cast<long>(j / factor + 0.5);
      if (c >= source.width - n - 1) c = source.width - n - 2;
      columns[j] = c;
    }
    for (int i = 0; i < dh; ++i) {
      long r = static_cast<long>(i / factor + 0.5);
      if (r > source.height - n) r = source.height - n;
      for (int j = 0; j < dw; ++j) {
        int sum = 0;
        for (int dy = 0; dy < n; ++dy) sum += 255 * in.Count(columns[j], r + dy, n);
        // The average of 0 and 255 over the block: 4 set bits of 9 give 1020 / 9 = 113.
        out(j, i) = static_cast<std::uint8_t>(sum / (n * n));
      }
    }
  }
  // Uses the factor as passed, not the refined one: 400 dpi at 0.063 gives 25.
  destination.xResolution = static_cast<std::int16_t>(source.xResolution * factor + 0.5);
  destination.yResolution = static_cast<std::int16_t>(source.yResolution * factor + 0.5);
  destination.zResolution = static_cast<std::int16_t>(source.zResolution * factor + 0.5);
  return REDUCE_DONE;
}

void CleanUpImportedImage(CLead& control, bool deskew, bool despeckle) {
  platform::imaging::CImage& image = control.Engine().Image();
  // The control is told only when CleanUpScan reports success.
  if (platform::imaging::CleanUpScan(image, deskew, despeckle)) control.ImageChanged();
}

void CleanUpImportedImage(CLead& control) {
  const ImportSettings& s = TheImportSettings();
  CleanUpImportedImage(control, s.ScanDeskew != 0, s.ScanDespeckle != 0);
}
