// The scan dialog's density presets page: the (density, contrast) pair of
// each document kind and of grey and colour scans, with the source's
// defaults beside them, stored through the scanner settings.
#pragma once

#include <wx/panel.h>

#include <array>
#include <functional>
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
    {0, "１．新聞", 1005, 1006, 1032, 1033},
    {1, "２．濃い原稿", 1007, 1008, 1019, 1020},
    {2, "３．雑誌．書籍", 1009, 1010, 1021, 1022},
    {3, "４．薄い原稿", 1011, 1012, 1023, 1024},
    {4, "５．ﾚｰｻﾞｰﾌﾟﾘﾝﾀ", 1013, 1014, 1025, 1026},
    {7, "ｸﾞﾚｰｽｷｬﾝ濃度", 1015, 1016, 1030, 1031},
    {8, "ｶﾗｰｽｷｬﾝ濃度", 1017, 1018, 1034, 1035},
};

// What the page asks of the scan dialog around it.
struct NoudoHooks {
  std::function<void(int tab)> selectTab;  // tab 0 is the scan panel
  std::function<void()> cancel;            // Escape
};

class CDlgNoudo : public wxPanel {
 public:
  CDlgNoudo(wxWindow* parent, TwainSourceInfo* info, NoudoHooks hooks);

  // Each time the page is brought up.
  void OnShowPage();
  void OnSetCurrent();   // "現在値設定"
  void OnSetDefaults();  // "ﾃﾞﾌｫﾙﾄ値設定"
  void OnUndo();         // "元に戻す"
  bool Changed() const { return m_changed; }

 private:
  void Refresh();
  void Save();
  void OnEdit(wxTextCtrl* edit);
  int ShownValue(int id) const;
  void SetLabelOf(int id, int value);

  TwainSourceInfo* m_info;
  NoudoHooks m_hooks;
  std::int32_t m_opening[10][2] = {};
  bool m_changed = false;
  bool m_filling = false;
  wxButton* m_undo = nullptr;
};

// The page's rule for a typed value: only digits and "-" kept, empty is
// "0", outside -128 to 128 the nearest end (`outOfRange` is then set).
std::string FilterDensityText(const std::string& typed, bool& outOfRange);

}  // namespace scanner
