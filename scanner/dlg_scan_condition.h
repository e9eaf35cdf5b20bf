// The classic scan panel's standard page: scan type, resolution, density
// preset and slider, automatic area, normal or interval scanning with the
// feeder, and the buttons that start a prescan, a scan or an interval scan.
#pragma once

#include <wx/panel.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/scan/partwain.h"
#include "scanner/scan_area_size.h"

class CDlgScan;
class wxButton;
class wxCheckBox;
class wxFlexGridSizer;
class wxChoice;
class wxRadioButton;
class wxSlider;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;

namespace scanner {

enum : int {
  IDC_COND_SCANTYPE = 1004,
  IDC_COND_SCANTYPE_LABEL = 1071,
  IDC_COND_AREA_SIZE = 1056,
  IDC_COND_AREA_LEFT = 1057,
  IDC_COND_AREA_WIDTH = 1058,
  IDC_COND_AREA_TOP = 1060,
  IDC_COND_AREA_HEIGHT = 1061,
  IDC_COND_DENSITY = 1003,
  IDC_COND_DENSITY_LABEL = 1050,
  IDC_COND_DPI = 1037,
  IDC_COND_SLIDER = 1028,
  IDC_COND_VALUE = 1042,
  IDC_COND_AUTO_AREA = 1016,
  IDC_COND_NORMAL = 1032,
  IDC_COND_INTERVAL = 1033,
  IDC_COND_ADF = 1020,
  IDC_COND_START_DELAY = 1036,
  IDC_COND_INTERVAL_SECONDS = 1035,
  IDC_COND_PAGES = 1009,
  IDC_PRESCAN = 1022,
  IDC_SCAN = 1023,
  IDC_INTERVAL_SCAN = 1024,
  IDC_CLOSE = 1025,
  IDC_CANCEL_SCAN = 1026,
};

// The resolutions page 134 lists for a source, in order, and whether the
// list is usable at all; `info` slots of the standard values are filled.
std::vector<int> ClassicResolutions(TwainSourceInfo& info, int resolutionMask, int scanTypeOption,
                                    bool& enabled);
// The resolutions of the area layout (scan type 2): 200 and 300, and 400
// and 600 unless the resolution mask is 3.
std::vector<int> AreaPageResolutions(TwainSourceInfo& info, int resolutionMask, bool& enabled);
// The entry a stored text selects: the first starting with it (ASCII case
// ignored), searched from the second entry round to the first; -1 none.
int SelectByPrefix(const std::vector<std::string>& entries, const std::string& text);

class CDlgScanCondition : public wxPanel {
 public:
  // `command` tells the scan dialog of a button or a change (its id).
  CDlgScanCondition(wxWindow* parent, CDlgScan& scan, std::function<void(int)> command);

  int ScanTypeIndex() const;
  int DensitySelection() const;
  std::string DensityText() const;
  std::string DpiText() const;
  int Dpi() const;
  int DensityValue() const { return m_density; }
  int ScanMethod() const;
  int Adf() const;
  int PageCount() const;
  int IntervalSeconds() const;
  int StartDelay() const;
  int AutoArea() const;
  // Applies a saved setting: resolution, scan type, density preset.
  void SelectDpiText(const std::string& text);
  void SetScanTypeIndex(int index);
  void SetDensitySelection(int index);
  void SetDensityValue(int value, bool enable);
  std::vector<std::string> DpiTexts() const;
  int ScanTypeCount() const;

  // The density rule of the chosen scan type.
  void ApplyDensityRule();
  // The constructor's choices with their start values from the settings
  // file.
  void FillResolutions();
  void FillScanTypes();
  void FillDensityPresets();
  void ApplyScanMethod(int method);
  // A number field left: empty is its minimum, out of range is refused.
  bool CheckRange(int id, bool toCancel);

  // Handlers as the controls call them.
  void OnSliderMoved(bool finished);
  void OnDensityChosen();
  void OnScanTypeChosen();
  void OnDpiChosen();
  void OnButton(int id);
  // Alt+S, N and D choose the scan dialog's tabs.
  void SetTabSelector(std::function<void(int)> selectTab) { m_selectTab = std::move(selectTab); }
  // Enter does nothing; Escape cancels the standard layout; Alt+S, N, D.
  bool HandleKey(int key, bool alt);
  // Tab on the control before the prescan button, or Shift+Tab on the
  // prescan button, goes to the tab control; false otherwise.
  bool LeaveToTabs(bool backwards);

  // The area layout (scan type 2, the page CDlgScanArea): a paper size, the
  // platen or a custom rectangle in place of the scan method. The standard
  // page keeps no area of its own. `setTracker` shows an area on the
  // preview.
  bool AreaMode() const { return m_areaLayout; }
  virtual void InitArea(std::function<void(const MmRect&)>) {}
  virtual void AreaFromTracker(const MmRect&, bool) {}
  virtual std::string AreaCode() const { return "NUKNOW"; }

 protected:
  CDlgScanCondition(wxWindow* parent, CDlgScan& scan, std::function<void(int)> command,
                    bool areaLayout);
  // The scan button's settings of the scan to come (feeder, area).
  virtual void PrepareScan();

  CDlgScan& m_scan;
  // The rows of the scan conditions, which the area page extends.
  wxFlexGridSizer* m_grid = nullptr;

 private:
  wxButton* Button(int id) const;
  int Number(int id) const;

  std::function<void(int)> m_command;
  bool m_areaLayout = false;
  std::vector<int> m_dpis;
  int m_density = 0;
  // The first density entry's preset: 5 in the area layout, else 0.
  int m_presetBase = 0;
  std::function<void(int)> m_selectTab;
  wxChoice* m_types = nullptr;
  wxChoice* m_presets = nullptr;
  wxChoice* m_dpi = nullptr;
  wxSlider* m_slider = nullptr;
  wxStaticText* m_value = nullptr;
  wxCheckBox* m_autoArea = nullptr;
  wxCheckBox* m_adf = nullptr;
  wxRadioButton* m_normal = nullptr;
  wxRadioButton* m_interval = nullptr;
};

}  // namespace scanner
