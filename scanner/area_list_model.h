// The rows of a scan-area list apart from its window: each area's class
// (paper-size label or "カスタム") and its left, top, width and height in
// tenths of a millimetre, kept inside the full area. With no area the list
// shows one placeholder row for the whole glass.
#pragma once

#include <string>
#include <vector>

namespace scanner {

struct AreaRow {
  std::string name;
  int left = 0, top = 0, width = 0, height = 0;  // 0.1 mm
};

struct FullArea {
  int left = 0, top = 0, right = 0, bottom = 0;  // 0.1 mm
};

// "210.0" for 2100, "0.5" for 5, "-1.5" for -15.
std::string FormatTenths(int tenths);
// The reverse: an optional "-", digits, at most one decimal (others are
// ignored, a missing one counts as 0); other characters are skipped.
int ParseTenths(const std::string& text);
// The size of a paper label in tenths; false for a label not in the table.
bool PaperSize(const std::string& label, int& width, int& height);

class CAreaListModel {
 public:
  explicit CAreaListModel(FullArea full = {}) : m_full(full) {}

  bool ShowsPlaceholder() const { return m_rows.empty(); }
  int Count() const { return static_cast<int>(m_rows.size()); }
  const AreaRow& Row(int i) const { return m_rows[static_cast<size_t>(i)]; }
  // The texts of row i as shown ("No", class, left, top, width, height);
  // with no area, the placeholder's.
  std::vector<std::string> Texts(int i) const;

  int Add(int left, int top, int width, int height, const std::string& name);
  // Changes row `row`; a negative value keeps the shown one; sizes below
  // 1.0 mm grow to 1.0 mm and the area is kept inside the full area.
  // Returns false when nothing was changed (no such row).
  bool Update(int row, int left, int top, int width, int height, const std::string& name);
  // The row to select after the delete (-1 when none is left), or -2 when
  // there was no such row.
  int Delete(int row);
  // The row's new index.
  int MoveUp(int row);
  int MoveDown(int row);
  // Moves row `row` to 0-based position `to` one step at a time.
  int MoveTo(int row, int to);
  // A value typed into a cell: column 0 moves the row to that number, 1 is
  // a class (a paper label takes its size), 2 to 5 a value in millimetres.
  // An empty or unchanged text changes nothing. Returns the row's index.
  int ApplyCellText(int row, int column, const std::string& text);
  // Copies another list; its automatic area becomes "カスタム".
  void MirrorFrom(const CAreaListModel& other);

 private:
  FullArea m_full;
  std::vector<AreaRow> m_rows;
};

}  // namespace scanner
