// The area-size rules of the classic area page: a named paper size, the
// whole platen or a custom rectangle, in whole millimetres, kept inside the
// source's layout and in step with the preview's rectangle.
#pragma once

#include <string>
#include <vector>

#include "scanner/area_tracker.h"

namespace scanner {

class CScanAreaSize {
 public:
  static constexpr int kPlaten = 3;
  static constexpr int kCustom = 4;

  // `layoutTenths`: the source's maximum area in tenths of a millimetre.
  explicit CScanAreaSize(const RECT& layoutTenths);

  // The entries: "A4", "A5", "B5", "原稿台", "ｶｽﾀﾑ".
  static const std::vector<std::string>& Entries();
  // Start from the stored size text ("NUKNOW" or empty: A4) and rectangle.
  void Init(const std::string& code, const MmRect& stored);
  // An entry chosen by the user.
  void Select(int entry);
  // A typed width or height (custom size only); numbers past the layout,
  // or negative, are cut to what fits.
  void SetWidth(int mm);
  void SetHeight(int mm);
  // The preview's rectangle was resized (or emptied) or moved.
  void FromTracker(const MmRect& area, bool resized);

  int Entry() const { return m_entry; }
  const std::string& EntryText() const { return Entries()[static_cast<size_t>(m_entry)]; }
  const MmRect& Area() const { return m_area; }
  // The spin range of the width and height (a fixed size: its own value).
  void WidthRange(int& lo, int& hi) const;
  void HeightRange(int& lo, int& hi) const;
  bool SizeEditable() const { return m_entry == kCustom; }
  // The scan area in tenths, normalised.
  RECT ScanAreaTenths() const;

 private:
  MmRect Table(int entry) const;
  void Limit();

  int m_layoutW, m_layoutH;  // millimetres
  int m_entry = 0;
  MmRect m_area;
};

}  // namespace scanner
