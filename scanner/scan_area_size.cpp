/*
 * Holds a size entry and a rectangle in whole millimetres and keeps the two consistent as the user
 * picks, types or drags. Init sets the starting state, Select and the two setters change it from
 * the controls, and FromTracker takes over what the preview did. An empty rectangle goes with the
 * platen entry: Select empties it and FromTracker reads an empty one as the platen.
 */
#include "scanner/scan_area_size.h"

#include <algorithm>
#include <cctype>

namespace scanner {

namespace {

// The first entry beginning with `text`, searched from the second entry
// round to the first; letter case is ignored. -1 when none does.
int EntryStartingWith(const std::string& text) {
  // Starting at the second entry means "A" finds "A5" before "A4". An empty text would match at
  // once, but Init handles that case beforehand.
  const auto& entries = CScanAreaSize::Entries();
  const int n = static_cast<int>(entries.size());
  for (int k = 1; k <= n; ++k) {
    const std::string& e = entries[static_cast<size_t>(k % n)];
    if (text.size() > e.size()) continue;
    bool same = true;
    for (size_t i = 0; i < text.size() && same; ++i)
      same = std::toupper(static_cast<unsigned char>(e[i])) ==
             std::toupper(static_cast<unsigned char>(text[i]));
    if (same) return k % n;
  }
  return -1;
}

}  // namespace

const std::vector<std::string>& CScanAreaSize::Entries() {
  static const std::vector<std::string> entries = {"A4", "A5", "B5", "原稿台", "ｶｽﾀﾑ"};
  return entries;
}

// Division drops part millimetres: a layout of 2159 tenths becomes 215, so the area never goes
// past the source's edge.
CScanAreaSize::CScanAreaSize(const RECT& layout)
    : m_layoutW(static_cast<int>(layout.right - layout.left) / 10),
      m_layoutH(static_cast<int>(layout.bottom - layout.top) / 10) {}

MmRect CScanAreaSize::Table(int entry) const {
  switch (entry) {
    case 0:
      return MmRect{0, 0, 210, 297};
    case 1:
      return MmRect{0, 0, 148, 210};
    case 2:
      return MmRect{0, 0, 182, 257};
    case kPlaten:
      return MmRect{0, 0, m_layoutW, m_layoutH};
    // The custom entry has no fixed size and stands for the current rectangle.
    default:
      return m_area;
  }
}

// Normalising first keeps left and top at or below right and bottom after clamping. Paper larger
// than the layout is cut: 297 mm on a 290 mm layout ends at 290.
void CScanAreaSize::Limit() {
  m_area.Normalise();
  m_area.left = std::clamp(m_area.left, 0, m_layoutW);
  m_area.top = std::clamp(m_area.top, 0, m_layoutH);
  m_area.right = std::clamp(m_area.right, 0, m_layoutW);
  m_area.bottom = std::clamp(m_area.bottom, 0, m_layoutH);
}

void CScanAreaSize::Init(const std::string& code, const MmRect& stored) {
  if (code.empty() || code == "NUKNOW") {
    m_entry = 0;
    m_area = Table(0);
  } else {
    const int found = EntryStartingWith(code);
    // An unknown code falls back to A4 but still keeps the stored rectangle, as does a known one.
    m_entry = found < 0 ? 0 : found;
    m_area = stored;
  }
  Limit();
}

void CScanAreaSize::Select(int entry) {
  if (entry < 0 || entry > kCustom) return;
  m_entry = entry;
  if (entry == kPlaten) {
    m_area = MmRect{};
    return;
  }
  if (entry == kCustom) {
    // Custom continues from the size in use; coming from the emptied platen, it starts with the
    // full layout.
    if (m_area.Empty()) m_area = MmRect{0, 0, m_layoutW, m_layoutH};
  } else {
    m_area = Table(entry);
  }
  Limit();
}

void CScanAreaSize::SetWidth(int mm) {
  if (!SizeEditable()) return;
  m_area.Normalise();
  // The left edge stays put, so the room is what lies to its right: layout 210 and left 50 allow
  // 160, which -1 and 200 both become.
  const int room = m_layoutW - m_area.left;
  if (mm < 0 || mm > room) mm = room;
  m_area.right = m_area.left + mm;
}

void CScanAreaSize::SetHeight(int mm) {
  if (!SizeEditable()) return;
  m_area.Normalise();
  const int room = m_layoutH - m_area.top;
  if (mm < 0 || mm > room) mm = room;
  m_area.bottom = m_area.top + mm;
}

// Takes the preview's rectangle without limiting it to the layout. A move keeps the entry; a
// resize turns it into custom once the size differs from the entry's table size.
void CScanAreaSize::FromTracker(const MmRect& area, bool resized) {
  m_area = area;
  m_area.Normalise();
  if (m_area.Empty()) {
    m_entry = kPlaten;
    return;
  }
  if (resized && m_entry != kCustom) {
    const MmRect t = Table(m_entry);
    if (m_area.right - m_area.left != t.right - t.left ||
        m_area.bottom - m_area.top != t.bottom - t.top)
      m_entry = kCustom;
  }
}

// A fixed size gives equal ends, which leaves the spin control no room to change it.
void CScanAreaSize::WidthRange(int& lo, int& hi) const {
  if (SizeEditable()) {
    lo = 0, hi = m_layoutW;
  } else {
    const MmRect t = Table(m_entry);
    lo = hi = std::min(t.right - t.left, m_layoutW);
  }
}

void CScanAreaSize::HeightRange(int& lo, int& hi) const {
  if (SizeEditable()) {
    lo = 0, hi = m_layoutH;
  } else {
    const MmRect t = Table(m_entry);
    lo = hi = std::min(t.bottom - t.top, m_layoutH);
  }
}

// Normalises a copy, leaving m_area as it is; 210 mm comes out as 2100. After Select(kPlaten) all
// four values are 0.
RECT CScanAreaSize::ScanAreaTenths() const {
  MmRect a = m_area;
  a.Normalise();
  return RECT{a.left * 10, a.top * 10, a.right * 10, a.bottom * 10};
}

}  // namespace scanner
