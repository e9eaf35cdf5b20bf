// The scan dialog's density presets page: the (density, contrast) pair of
// each document kind and of grey and colour scans, with the source's
// defaults beside them, stored through the scanner settings.
#pragma once

#include <wx/panel.h>

#include <array>
#include <functional>
#include <span>
#include <string>

#include "platform/scan/partwain.h"

class wxButton;
class wxStaticText;
class wxTextCtrl;

namespace scanner {

enum : int {
  IDC_NOUDO_UNDO = 1027,
  IDC_NOUDO_SET = 1028,
  IDC_NOUDO_DEFAULTS = 1029,
};

// One row of the page: the preset, its two edits and two default texts.
struct NoudoRow {
  int preset;
  const char* label;
  int densityEdit, contrastEdit, densityDefault, contrastDefault;
};
inline constexpr NoudoRow kNoudoRows[] = {
    {0, "１．新聞", 1005, 1006, 1032, 1033},       {1, "２．濃い原稿", 1007, 1008, 1019, 1020},
    {2, "３．雑誌．書籍", 1009, 1010, 1021, 1022}, {3, "４．薄い原稿", 1011, 1012, 1023, 1024},
    {4, "５．ﾚｰｻﾞｰﾌﾟﾘﾝﾀ", 1013, 1014, 1025, 1026}, {7, "ｸﾞﾚｰｽｷｬﾝ濃度", 1015, 1016, 1030, 1031},
    {8, "ｶﾗｰｽｷｬﾝ濃度", 1017, 1018, 1034, 1035},
};

// The scan sheet's density page: its own numbering, texts and ids.
inline constexpr NoudoRow kSheetNoudoRows[] = {
    {0, "1. 新聞", 2210, 2220, 2230, 2240},
    {1, "2. 濃い原稿", 2211, 2221, 2231, 2241},
    {2, "3. 雑誌．書籍", 2212, 2222, 2232, 2242},
    {3, "4. 薄い原稿", 2213, 2223, 2233, 2243},
    {4, "5. レーザープリンタ", 2214, 2224, 2234, 2244},
    {7, "6. グレースケール", 2215, 2225, 2235, 2245},
    {8, "7. カラー", 2216, 2226, 2236, 2246},
};
enum : int {
  IDC_SHEET_NOUDO_SET = 2201,
  IDC_SHEET_NOUDO_UNDO = 2202,
  IDC_SHEET_NOUDO_DEFAULTS = 2203
};

// The rows, ids and texts of one form of the page.
struct NoudoLayout {
  const NoudoRow* rows = kNoudoRows;
  int undoId = IDC_NOUDO_UNDO, setId = IDC_NOUDO_SET, defaultsId = IDC_NOUDO_DEFAULTS;
  const char* defaultHead = "ﾃﾞﾌｫﾙﾄ値";
  const char* defaultsButton = "ﾃﾞﾌｫﾙﾄ値設定";
  // The sheet's page shows no contrast for the document kinds and names
  // its columns.
  bool sheet = false;
};
NoudoLayout SheetNoudoLayout();

// What the page asks of the scan dialog around it.
struct NoudoHooks {
  std::function<void(int tab)> selectTab;  // tab 0 is the scan panel
  std::function<void()> cancel;            // Escape
  // The presets changed under the scan panel (set, undo, defaults).
  std::function<void()> presetsChanged;
};

class CDlgNoudo : public wxPanel {
 public:
  CDlgNoudo(wxWindow* parent, TwainSourceInfo* info, NoudoHooks hooks,
            NoudoLayout layout = NoudoLayout());

  // Each time the page is brought up.
  void OnShowPage();
  void OnSetCurrent();   // "現在値設定"
  void OnSetDefaults();  // "ﾃﾞﾌｫﾙﾄ値設定"
  void OnUndo();         // "元に戻す"
  bool Changed() const { return m_changed; }
  // The scan panel moved a grey or colour value: "元に戻す" is offered.
  void MarkChanged();

 private:
  std::span<const NoudoRow, 7> Rows() const {
    return std::span<const NoudoRow, 7>(m_layout.rows, 7);
  }
  void Refresh();
  void Save();
  void OnEdit(wxTextCtrl* edit);
  int ShownValue(int id) const;
  void SetLabelOf(int id, int value);

  TwainSourceInfo* m_info;
  NoudoHooks m_hooks;
  NoudoLayout m_layout;
  std::int32_t m_opening[10][2] = {};
  bool m_changed = false;
  bool m_filling = false;
  wxButton* m_undo = nullptr;
};

// The page's rule for a typed value: only digits and "-" kept, empty is
// "0", outside -128 to 128 the nearest end (`outOfRange` is then set).
std::string FilterDensityText(const std::string& typed, bool& outOfRange);

}  // namespace scanner
