/*
 * Keeps scan-area rows in whole tenths of a millimetre and turns typed cell texts into changes of
 * them. ApplyCellText takes an edit: it sends a row number to MoveTo, and a class or a measure to
 * Update, which corrects it against the full area in m_full before storing it. Row does no range
 * check, so an index must be tested before it gets there.
 */
#include "scanner/area_list_model.h"

#include <cstdlib>
#include <utility>

namespace scanner {
namespace {

constexpr int kMinSize = 10;  // 1.0 mm
const char kCustom[] = "カスタム";

}  // namespace

std::string FormatTenths(int tenths) {
  // The sign is kept apart because integer division drops it: -5 gives v = 5 and so "-0.5", where
  // -5 / 10 alone is 0.
  std::string sign = tenths < 0 ? "-" : "";
  long v = tenths < 0 ? -static_cast<long>(tenths) : tenths;
  return sign + std::to_string(v / 10) + "." + std::to_string(v % 10);
}

int ParseTenths(const std::string& text) {
  bool negative = false, point = false, decimalSeen = false;
  long whole = 0;
  int decimal = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '-' && i == 0) {
      negative = true;
    } else if (c == '.') {
      point = true;
    } else if (c >= '0' && c <= '9') {
      if (!point) {
        if (whole < 100000000) whole = whole * 10 + (c - '0');
      } else if (!decimalSeen) {
        // The decimal is cut, not rounded: "12.39" gives 123.
        decimal = c - '0';
        decimalSeen = true;
      }
    }
  }
  long value = whole * 10 + decimal;
  return static_cast<int>(negative ? -value : value);
}

bool PaperSize(const std::string& label, int& width, int& height) {
  static const struct {
    const char* label;
    int width, height;
  } kSizes[] = {{"A4", 2100, 2970}, {"A5", 1480, 2100}, {"B5", 1820, 2570},
                {"B6", 1280, 1820}, {"はがき", 1000, 1480}, {"名刺", 900, 550}};
  // width and height are written only on a match; ApplyCellText relies on that to keep a row's
  // size.
  for (const auto& s : kSizes) {
    if (label == s.label) {
      width = s.width;
      height = s.height;
      return true;
    }
  }
  return false;
}

std::vector<std::string> CAreaListModel::Texts(int i) const {
  if (m_rows.empty())
    return {"0", "原稿台", FormatTenths(m_full.left), FormatTenths(m_full.top),
            FormatTenths(m_full.right - m_full.left), FormatTenths(m_full.bottom - m_full.top)};
  const AreaRow& r = Row(i);
  return {std::to_string(i + 1), r.name, FormatTenths(r.left), FormatTenths(r.top),
          FormatTenths(r.width), FormatTenths(r.height)};
}

int CAreaListModel::Add(int left, int top, int width, int height, const std::string& name) {
  m_rows.push_back({name.empty() ? kCustom : name, left, top, width, height});
  return Count() - 1;
}

bool CAreaListModel::Update(int row, int left, int top, int width, int height,
                            const std::string& name) {
  if (row < 0 || row >= Count()) return false;
  AreaRow& r = m_rows[static_cast<size_t>(row)];
  bool named = !name.empty();
  if (named) {
    r.name = name;
  } else if (width > 0 && height > 0 &&
             (FormatTenths(width) != FormatTenths(r.width) ||
              FormatTenths(height) != FormatTenths(r.height))) {
    r.name = kCustom;
  }
  int newLeft = left < 0 ? r.left : left;
  int newTop = top < 0 ? r.top : top;
  auto size = [&](int given, int shown) {
    if (given < 0) return shown;
    // A size of 5 is stored as 10 and renames the row カスタム, unless the caller passed a name.
    if (given < kMinSize) {
      if (!named) r.name = kCustom;
      return kMinSize;
    }
    if (!named && FormatTenths(given) != FormatTenths(shown)) r.name = kCustom;
    return given;
  };
  int newWidth = size(width, r.width);
  int newHeight = size(height, r.height);
  // Keep the area inside the full area: a paper size (or an area moved
  // without a new size) is shifted back, a typed size is cut.
  auto fit = [&](int& pos, int& extent, int given, int span) {
    if (pos + extent <= span) return;
    // With a span of 2159, A4 (2100 wide) at 100 would end at 2200, so it moves to 59; 2100 typed
    // as a width there is cut to 2059 and the row becomes カスタム.
    if (given <= 0 || (named && name != kCustom)) {
      pos = span - extent;
      if (pos < 0) {
        pos = 0;
        extent = span;
      }
    } else {
      extent = span - pos;
      r.name = kCustom;
    }
  };
  fit(newLeft, newWidth, width, m_full.right - m_full.left);
  fit(newTop, newHeight, height, m_full.bottom - m_full.top);
  r.left = newLeft;
  r.top = newTop;
  r.width = newWidth;
  r.height = newHeight;
  return true;
}

int CAreaListModel::Delete(int row) {
  if (row < 0 || row >= Count()) return -2;
  m_rows.erase(m_rows.begin() + row);
  if (m_rows.empty()) return -1;
  // The following row slides into the gap and is selected; deleting the last of 3 rows selects
  // index 1.
  return row >= Count() ? Count() - 1 : row;
}

int CAreaListModel::MoveUp(int row) {
  if (row <= 0 || row >= Count()) return row;
  std::swap(m_rows[static_cast<size_t>(row)], m_rows[static_cast<size_t>(row - 1)]);
  return row - 1;
}

int CAreaListModel::MoveDown(int row) {
  if (row < 0 || row >= Count() - 1) return row;
  std::swap(m_rows[static_cast<size_t>(row)], m_rows[static_cast<size_t>(row + 1)]);
  return row + 1;
}

int CAreaListModel::MoveTo(int row, int to) {
  // Swapping neighbour by neighbour keeps the order of the rows passed over: moving row 0 of A, B,
  // C to 2 gives B, C, A.
  if (to < 0 || to >= Count()) return row;
  while (row < to) row = MoveDown(row);
  while (row > to) row = MoveUp(row);
  return row;
}

int CAreaListModel::ApplyCellText(int row, int column, const std::string& text) {
  // column must be 0 to 5, because it indexes the six texts of the row before it is compared with
  // anything.
  if (row < 0 || row >= Count() || text.empty() || text == Texts(row)[static_cast<size_t>(column)])
    return row;
  // The shown number is one above the index, so "3" asks for index 2; text that is no number gives
  // -1, which MoveTo refuses.
  if (column == 0) return MoveTo(row, std::atoi(text.c_str()) - 1);
  if (column == 1) {
    if (text == kCustom) return row;
    const AreaRow& r = Row(row);
    int width = r.width, height = r.height;
    PaperSize(text, width, height);  // a label not in the table keeps the size
    // Passing the label makes Update shift an overhanging sheet back instead of cutting it and
    // dropping the name.
    Update(row, -1, -1, width, height, text);
    return row;
  }
  int value = ParseTenths(text);
  int v[4] = {-1, -1, -1, -1};
  // Update reads a negative value as "keep", so "-5" typed as a left edge keeps the present one.
  if (column >= 2 && column <= 5) v[column - 2] = value;
  Update(row, v[0], v[1], v[2], v[3], "");
  return row;
}

void CAreaListModel::MirrorFrom(const CAreaListModel& other) {
  m_rows = other.m_rows;
  for (AreaRow& r : m_rows)
    if (r.name == "自動") r.name = kCustom;
}

}  // namespace scanner
