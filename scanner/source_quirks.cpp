/*
 * Looks a source's name up in the shared quirk table and cuts a page read at the whole glass down
 * to the wanted layout. The lookup goes through QuirkNames on each call, so a changed table entry
 * takes effect at the next QuirksOf.
 */
#include "scanner/source_quirks.h"

#include <algorithm>
#include <cstdlib>

#include "platform/imaging/global_memory.h"
#include "platform/scan/dib.h"
#include "scanner/scan_sheet.h"

namespace scanner {

QuirkSourceNames& QuirkNames() {
  static QuirkSourceNames names;
  return names;
}

SourceQuirks QuirksOf(const std::string& source) {
  const QuirkSourceNames& n = QuirkNames();
  auto in = [&](const std::vector<std::string>& list) {
    return std::find(list.begin(), list.end(), source) != list.end();
  };
  SourceQuirks q;
  q.reopenFlatbed = in(n.reopenFlatbed);
  q.retryJam = in(n.retryJam);
  q.feederCrop = in(n.feederCrop);
  q.relayout = in(n.relayout);
  return q;
}

HGLOBAL CropToLayout(HGLOBAL page, const RECT& layout, const RECT& full, bool mirrored) {
  auto* h = page ? static_cast<BITMAPINFOHEADER*>(GlobalLock(page)) : nullptr;
  if (!h) return nullptr;
  const long long pw = h->biWidth, ph = std::abs(h->biHeight);
  // Only the size is needed here, so the lock is given back before CropPage receives the handle.
  GlobalUnlock(page);
  const long long fw = full.right - full.left, fh = full.bottom - full.top;
  if (fw <= 0 || fh <= 0 || pw <= 0 || ph <= 0) return nullptr;
  auto clampX = [&](long long v) { return static_cast<int>(std::clamp<long long>(v, 0, pw)); };
  auto clampY = [&](long long v) { return static_cast<int>(std::clamp<long long>(v, 0, ph)); };
  // With a glass 2000 wide and a page of 1000 pixels, a layout edge at 500 falls on pixel 250.
  // Edges beyond the glass are clamped to the page.
  const int left = clampX((layout.left - full.left) * pw / fw);
  const int right = clampX((layout.right - full.left) * pw / fw);
  const int top = clampY((layout.top - full.top) * ph / fh);
  const int bottom = clampY((layout.bottom - full.top) * ph / fh);
  // Stored rows run from the bottom of the page, or from its top when the
  // page came mirrored.
  if (mirrored) return CropPage(page, left, top, right, bottom);
  // Counting from the other end swaps top and bottom: on a page of 3000 rows, rows 0 to 1000 from
  // the top are stored rows 2000 to 3000.
  return CropPage(page, left, static_cast<int>(ph) - bottom, right, static_cast<int>(ph) - top);
}

}  // namespace scanner
