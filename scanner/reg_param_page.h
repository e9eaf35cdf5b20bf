// The classic scan dialog's saved-settings page: stores the panel's current
// scan settings under a name in RegParam.prm, lists them, recalls and
// deletes them.
#pragma once

#include <wx/panel.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "scanner/reg_param_file.h"
#include "scanner/reg_param_rows.h"

class wxButton;
class wxCheckBox;
class wxListCtrl;
class wxListEvent;
class wxStaticText;
class wxTextCtrl;

namespace scanner {

// Control ids of the page.
enum : int {
  IDC_REG_LIST = 1051,
  IDC_REG_ADD = 1052,
  IDC_REG_DELETE = 1053,
  IDC_REG_RECALL = 1054,
  IDC_REG_NAME = 1056,
  IDC_REG_DPI = 1057,
  IDC_REG_DENSITY = 1058,
  IDC_REG_ADF = 1059,
  IDC_REG_SAVE_AREA = 1060,
  IDC_REG_METHOD = 1062,
  IDC_REG_AREA_SIZE = 1070,
};

// The scan settings current on the classic scan panel.
struct ClassicSettings {
  int dpi = 400;
  int adf = 0;
  int density = 0;
  int contrast = 0;
  int interval = 0;
  int preset = 0;
  int areaSize = 0;  // area layout only
};

// What the page needs of the scan dialog around it.
struct ClassicScanHooks {
  // The preview's area in millimetres (left, top, right, bottom).
  std::function<std::array<int, 4>()> areaMm;
  // The preview's millimetres per pixel.
  double mmPerPixel = 1.0;
  // Applies a recall to the scan panel and the preview; `area` is null when
  // the record keeps no area.
  std::function<void(const RecallPlan&, const RegParamRecord&, const std::array<int, 4>* area)>
      applyRecall;
  // The entries of the panel's DPI combo box and of its scan-type combo box.
  std::function<std::vector<std::string>()> dpiTexts;
  std::function<int()> scanTypes;
};

class CRegParamPage : public wxPanel {
 public:
  // `table` is the scan dialog's density table, changed by a recall.
  CRegParamPage(wxWindow* parent, const std::string& path, bool areaLayout,
                ClassicScanHooks hooks, DensityTable& table);
  ~CRegParamPage() override;

  // Shown each time the page is brought up.
  void SetCurrent(const ClassicSettings& settings);
  const ClassicSettings& Current() const { return m_current; }

  void OnAdd();
  void OnDelete();
  void OnRecall();

  wxListCtrl* List() const { return m_list; }
  CRegParamFile& File() { return m_file; }

 private:
  void FillList();
  void InsertRow(const RegParamRecord& rec);
  int FindName(const std::string& name) const;
  int SelectedRow() const;
  void ShowValues();
  void UpdateButtons();
  std::string TrimmedName() const;
  int Warn(const char* text, const char* caption, UINT type);
  void OnNameChanged();
  void OnListSelection(wxListEvent& event);

  std::string m_path;
  bool m_areaLayout;
  ClassicScanHooks m_hooks;
  DensityTable& m_table;
  ClassicSettings m_current;
  CRegParamFile m_file;
  bool m_fileUsable = false;
  wxTextCtrl* m_name = nullptr;
  wxCheckBox* m_saveArea = nullptr;
  wxListCtrl* m_list = nullptr;
  wxButton* m_add = nullptr;
  wxButton* m_delete = nullptr;
  wxButton* m_recall = nullptr;
  wxStaticText* m_method = nullptr;
  wxStaticText* m_dpi = nullptr;
  wxStaticText* m_adf = nullptr;
  wxStaticText* m_density = nullptr;
  wxStaticText* m_areaSize = nullptr;
};

}  // namespace scanner
