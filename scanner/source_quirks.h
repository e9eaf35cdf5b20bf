// Sources that need handling of their own, known by their exact names: a
// flatbed driver that must be opened afresh around each read, a source
// that reports a paper jam which reading again clears, and feeders whose
// first page comes out right only when read at the whole glass and cut.
#pragma once

#include <string>
#include <vector>

#include "platform/win/wintypes.h"

namespace scanner {

struct SourceQuirks {
  bool reopenFlatbed = false;  // reopened around each read without the feeder
  bool retryJam = false;       // a jammed read is tried once more
  bool feederCrop = false;     // the first feeder page read whole, then cut
  bool relayout = false;       // the layout sent again after colour and density
};

// The names each quirk applies to (exact names).
struct QuirkSourceNames {
  std::vector<std::string> reopenFlatbed{"EPSON TWAIN Pro(32-bit)"};
  std::vector<std::string> retryJam{"EPSON GT-9800"};
  std::vector<std::string> feederCrop{"EPSON ES-2000", "EPSON ES-2200", "EPSON GT-9600"};
  std::vector<std::string> relayout{"EPSON TWAIN Pro"};
};
// The table the library goes by; a test points an entry at its own device.
QuirkSourceNames& QuirkNames();

SourceQuirks QuirksOf(const std::string& source);

// The part of a page read at the whole glass `full` that the layout covers
// (both in tenths of a millimetre), scaled by the page's size; rows counted
// from the top of the page, which is the last stored row unless the page
// came mirrored. A new block, or null when nothing is left.
HGLOBAL CropToLayout(HGLOBAL page, const RECT& layout, const RECT& full, bool mirrored);

}  // namespace scanner
