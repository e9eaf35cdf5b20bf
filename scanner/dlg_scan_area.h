// The classic scan panel's area page (the area layout, scan type 2): the
// standard page's conditions with a paper size, the platen or a custom
// rectangle in place of the scan method, kept in step with the preview's
// rectangle.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "scanner/dlg_scan_condition.h"
#include "scanner/scan_area_size.h"

class wxChoice;
class wxSpinCtrl;
class wxStaticText;

namespace scanner {

class CDlgScanArea : public CDlgScanCondition {
 public:
  CDlgScanArea(wxWindow* parent, CDlgScan& scan, std::function<void(int)> command);

  void InitArea(std::function<void(const MmRect&)> setTracker) override;
  void AreaFromTracker(const MmRect& area, bool resized) override;
  std::string AreaCode() const override;
  // An entry of the size list chosen.
  void OnAreaSizeChanged(int entry);
  // A width or height typed or spun.
  void SetAreaWidth(int mm);
  void SetAreaHeight(int mm);
  // The size fields after a change of the area.
  void RefreshSizeFields();
  const CScanAreaSize& AreaSize() const { return *m_size; }

 private:
  void PrepareScan() override;
  void ShowOnPreview();

  std::unique_ptr<CScanAreaSize> m_size;
  std::function<void(const MmRect&)> m_setTracker;
  wxChoice* m_sizes = nullptr;
  wxStaticText* m_areaLeft = nullptr;
  wxStaticText* m_areaTop = nullptr;
  wxSpinCtrl* m_areaWidth = nullptr;
  wxSpinCtrl* m_areaHeight = nullptr;
};

}  // namespace scanner
