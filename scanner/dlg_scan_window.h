// The scanner library's own scan window: the preview of the last prescan
// with the scan rectangle on the left, the scan panel, the density presets
// and the saved settings on tabs to the right, a status line below. Every
// page goes to the caller the moment it is read.
#pragma once

#include <wx/dialog.h>

#include <string>

#include "scanner/area_tracker.h"
#include "scanner/dlg_scan_timer.h"
#include "scanner/reg_param_rows.h"

class CDlgScan;
class wxNotebook;
class wxStaticText;

namespace scanner {

class CDlgNoudo;
class CDlgScanCondition;
class CRegParamPage;
class CScanPreview;

enum : int { IDC_SCAN_PREVIEW = 1011, IDC_SCAN_TABS = 1012, IDC_SCAN_STATUS = 1031 };

class CScanDialog : public wxDialog {
 public:
  CScanDialog(wxWindow* parent, CDlgScan& scan);
  ~CScanDialog() override;

  // False when the source could not be opened (the run ends as failed).
  bool Open();
  // The end code: IDOK finished, IDCANCEL cancelled, -1 failed.
  int Run();

  void OnPrescan();
  void OnScan();
  void OnIntervalScan();
  void OnClose();
  void OnCancelScan();
  void OnDensityNow();
  void FitAreaToPreview();
  void SelectTab(int tab);

  CDlgScanCondition* Panel() const { return m_panel; }
  CDlgNoudo* DensityPage() const { return m_noudo; }
  CRegParamPage* SavedPage() const { return m_saved; }
  CScanPreview* Preview() const { return m_preview; }
  CAreaTracker& Tracker() { return m_tracker; }
  HGLOBAL ShownPreview() const;
  std::string Status() const;

 private:
  void OnCommand(int id);
  // A dedicated driver scans through the dialog (scanner type 3).
  bool Driver() const;
  void DriverPrescan();
  bool DriverReadPages(bool interval, int pages, int intervalSeconds);
  void SetControlsEnabled(bool on);
  void ReleaseSource();
  void FreePreviews();
  void ShowPreview();
  void End(int code);
  // Reads pages until the run stops; false when the dialog is to close.
  bool ReadPages(int code, bool interval, int pages, int intervalSeconds);
  // Between the pages of an interval scan: shows the pages `left` and counts
  // down to the next; false when the run ends here.
  bool WaitForNextInterval(int left, int intervalSeconds);
  int TransferCode() const;
  // Resolution, area and feeder of a scan; false when the feeder is empty.
  bool PrepareScan(bool feeder);
  void ApplyColourKind();
  // One read with the source's own needs (source_quirks.h): a jam read
  // again, the flatbed driver opened afresh (`resettle`: with the area,
  // resolution, colour and density sent again), the first feeder page read
  // whole and cut to `area`.
  int ReadQuirked(HWND window, HGLOBAL* page, int code, const RECT* area, bool crop);
  void ReopenFlatbed(const RECT* resettle);
  RECT ScanArea();

  CDlgScan& m_scan;
  CAreaTracker m_tracker;
  CDlgScanTimer m_tip;
  DensityTable m_table{};
  CScanPreview* m_preview = nullptr;
  wxNotebook* m_tabs = nullptr;
  CDlgScanCondition* m_panel = nullptr;
  CDlgNoudo* m_noudo = nullptr;
  CRegParamPage* m_saved = nullptr;
  wxStaticText* m_status = nullptr;
  HGLOBAL m_colour = nullptr;
  HGLOBAL m_grey = nullptr;
  HGLOBAL m_bw = nullptr;
  int m_prescanDpi = 75;
  bool m_opened = false;
  bool m_closing = false;
  bool m_cropDone = false;  // the first feeder page was cut
  int m_preset = -1;        // the density preset of the scan under way
};

}  // namespace scanner
