// The first page of the scan sheet: scan method, colour type, resolution,
// density preset with the user-setting slider, the scan areas and the
// interval settings; prescan, scan and the sheet's own end buttons. It
// starts from the sheet's section of the scanner settings (the classic
// panel's keys as fallback) and writes that section back on OK.
#pragma once

#include <wx/panel.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/scan/partwain.h"

class wxButton;
class wxChoice;
class wxKeyEvent;
class wxSlider;
class wxSpinButton;
class wxStaticText;
class wxTextCtrl;

namespace scanner {

class CScanAreaList;
class CToolbarHost;
class CScanSheet;

enum : int {
  IDC_PANEL_METHOD = 2102,
  IDC_PANEL_TYPE = 2104,
  IDC_PANEL_DPI = 2106,
  IDC_PANEL_DENSITY = 2108,
  IDC_PANEL_SLIDER = 2116,
  IDC_PANEL_VALUE = 2117,
  IDC_PANEL_AREA_BAR = 2122,
  IDC_AREA_NEW = 2123,
  IDC_AREA_AUTO = 2124,
  IDC_AREA_NUMBERS = 2125,
  IDC_AREA_UP = 2126,
  IDC_AREA_DOWN = 2127,
  IDC_AREA_DELETE = 2128,
  IDC_AREA_DELETE_ALL = 2129,
  IDC_PANEL_AREAS = 2130,
  IDC_PANEL_COUNT = 2142,
  IDC_PANEL_DELAY = 2144,
  IDC_PANEL_INTERVAL = 2146,
  IDC_PANEL_PRESCAN = 2190,
  IDC_PANEL_SCAN = 2191,
  IDC_PANEL_END = 2198,
  IDC_PANEL_CANCEL = 2199,
};

// What the page asks of its sheet window.
struct PanelHooks {
  std::function<void()> prescan;
  std::function<void()> scan;
  std::function<void(int)> end;  // IDOK or IDCANCEL
  std::function<void(int)> displayMode;
  // The slider moved the grey or colour user value.
  std::function<void()> userValueMoved;
  // An area for the preview (tenths of a millimetre).
  std::function<void(int, int, int, int, bool)> addArea;
  std::function<void(int)> deleteArea;
  std::function<void(bool)> autoArea;
  std::function<void(int)> selectArea;
  std::function<void(int)> moveAreaUp;
  std::function<void(int)> moveAreaDown;
  std::function<void(bool)> showNumbers;
};

class CScanPanelPage : public wxPanel {
 public:
  CScanPanelPage(wxWindow* parent, CScanSheet& sheet, PanelHooks hooks);

  void Init(int colorMask, int intervalMax);
  // While pages are read only the cancel button takes input; afterwards
  // every control is as it was.
  void SetScanning(bool on);
  // Writes the settings to the sheet's section (OK of the sheet).
  void Save();
  // The current choices into the sheet's fields, without messages.
  void ApplyToSheet();
  // The scan button's checks and choices; false when a value was refused.
  bool TakeForScan();

  void SelectMethod(int method);
  int SelectType(int index);
  void SelectDpi(int dpi);
  void SetDensityIndex(int index);
  void SetSlider(int value);
  void RefreshDensity();
  void SetScanCountIfInterval(int count);
  // `preset` in the full numbering.
  void SetDensityByEntry(int preset, int value);
  // Replaces every area (rectangles left, top, right, bottom).
  void SetAreas(const std::vector<std::array<int, 4>>& rects,
                const std::vector<std::string>& names);
  // The type index (0 black and white, 1 grey, 2 colour) shown.
  int TypeIndex() const;

  CScanAreaList* Areas() const { return m_areas; }
  CToolbarHost* AreaBar() const { return m_areaBar; }
  // A command of the area tool bar or of its preset menu (2050-2081).
  void OnAreaCommand(int id);
  bool AutoArea() const { return m_autoArea; }
  // The area tool bar's buttons follow the areas.
  void UpdateAreaBar();
  wxChoice* Method() const { return m_method; }
  wxChoice* Type() const { return m_type; }
  wxChoice* Dpi() const { return m_dpi; }
  wxChoice* Density() const { return m_density; }
  wxSlider* Slider() const { return m_slider; }
  wxTextCtrl* CountEdit() const { return m_count; }
  wxTextCtrl* DelayEdit() const { return m_delay; }
  wxTextCtrl* IntervalEdit() const { return m_interval; }
  std::vector<std::string> Entries(const wxChoice* c) const;
  std::string Text(const wxChoice* c) const;

  // The density value of a preset name for a colour type (1, 2, 8).
  int PresetValue(const std::string& name, int type) const;
  void SetPresetValue(const std::string& name, int type, int value);

 private:
  std::vector<wxWindow*> m_enabledBeforeScan;
  void AddArea(int left, int top, int width, int height, const std::string& name, bool automatic);
  void LoadAreas();
  void KeepShownPreset();
  void DeleteAllAreas();
  void AddPreset(int id);
  int TypeOf(int index) const;
  int FullPreset(int pagePreset) const;
  void ShowUserControls(const std::string& preset, int value);
  void OnMethodChanged();
  void OnDensityChanged();
  void OnSlider();
  bool Interval() const;
  // The page's own keys; false leaves the key to the sheet.
  bool HandleKey(const wxKeyEvent& e);

  CScanSheet& m_sheet;
  PanelHooks m_hooks;
  TwainSourceInfo& m_info;
  wxChoice* m_method = nullptr;
  wxChoice* m_type = nullptr;
  wxChoice* m_dpi = nullptr;
  wxChoice* m_density = nullptr;
  wxStaticText* m_densityLabel = nullptr;
  wxSlider* m_slider = nullptr;
  wxStaticText* m_value = nullptr;
  std::vector<wxWindow*> m_userControls;
  std::vector<wxWindow*> m_intervalControls;
  CScanAreaList* m_areas = nullptr;
  CToolbarHost* m_areaBar = nullptr;
  wxTextCtrl* m_count = nullptr;
  wxTextCtrl* m_delay = nullptr;
  wxTextCtrl* m_interval = nullptr;
  int m_colorMask = 1;
  int m_intervalMax = 50;
  int m_intervalCount = 50;
  int m_blackPreset = 6, m_greyPreset = 6, m_colourPreset = 6;
  int m_lastTypeIndex = 0;
  bool m_greyOffered = false, m_colourOffered = false;
  bool m_autoArea = false;
  bool m_showNumbers = true;
  bool m_firstMethodFocus = true;
};

}  // namespace scanner
