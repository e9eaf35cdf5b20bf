// The scan sheet shown: the prescan preview with its scan areas on the
// left, the sheet's pages on tabs to the right and a status line below.
// The source stays open while the window is up; every page read goes to
// the caller at once.
#pragma once

#include <wx/dialog.h>

#include <string>
#include <vector>

class wxKeyEvent;
class wxNotebook;
class wxStaticText;

namespace scanner {

class CDlgNoudo;
class CRegistPage;
class CScanPanelPage;
class CScanPreviewWnd;
class CScanSheet;

class CToolbarHost;

enum : int {
  IDC_SHEET_STATUS = 2005,
  IDC_SHEET_TOOLBAR = 2010,
  IDC_SHEET_ZOOM_TOOL = 2011,
  IDC_SHEET_MOVE_TOOL = 2012,
  IDC_SHEET_AREA_TOOL = 2013,
  IDC_SHEET_ERASE = 2014,
  IDC_SHEET_ZOOM_MENU = 2020,
  IDC_SHEET_ZOOM_1 = 2021,
  IDC_SHEET_ZOOM_6 = 2026,
  IDC_SHEET_ZOOM_CHANGED = 2030,
  IDC_SHEET_PREVIEW = 2050,
  IDC_SHEET_TABS = 2060,
};

class CScanSheetWnd : public wxDialog {
 public:
  CScanSheetWnd(wxWindow* parent, CScanSheet& sheet);
  ~CScanSheetWnd() override;

  // Opens and probes the source and builds the pages; false when the
  // source could not be opened (the run fails).
  bool Open();
  // 1 OK, 2 cancelled or closed, -1 failed.
  int Run();

  void Prescan();
  void Scan();
  // IDOK stores the settings; IDCANCEL leaves them.
  void End(int code);

  CScanPanelPage* Panel() const { return m_panel; }
  // Null in the page sets without density presets.
  CDlgNoudo* DensityPage() const { return m_density; }
  // Null in the card page sets.
  CRegistPage* SavedPage() const { return m_saved; }
  CScanPreviewWnd* Preview() const { return m_preview; }
  wxNotebook* Tabs() const { return m_tabs; }
  std::string Status() const;
  CToolbarHost* Toolbar() const { return m_toolbar; }
  int Zoom() const { return m_zoom; }
  // A command of the preview tool bar (or its zoom menu).
  void OnTool(int id);
  // Ctrl+1-6 zoom, Ctrl+D, H, R, E the preview tools, Ctrl+arrows scroll
  // the preview; true when the key was used.
  bool HandleShortcutKey(const wxKeyEvent& e);

 private:
  void Build();
  void UpdateToolbar();
  void SetStatus(const std::string& text);
  void EnableUi(bool on);
  // While a scan reads pages only the cancel button takes input; the status
  // line shows the page in hand.
  void SetScanning(bool on);
  void ShowReadProgress(int lines, int of);
  void CloseSource();
  int TransferCode(int base) const;

  CScanSheet& m_sheet;
  CScanPreviewWnd* m_preview = nullptr;
  wxNotebook* m_tabs = nullptr;
  CScanPanelPage* m_panel = nullptr;
  CDlgNoudo* m_density = nullptr;
  CRegistPage* m_saved = nullptr;
  wxStaticText* m_status = nullptr;
  CToolbarHost* m_toolbar = nullptr;
  int m_zoom = 6;
  int m_tool = 0;
  bool m_sourceOpen = false;
  bool m_scanning = false;
  int m_pageInHand = 0;
  int m_lastLines = -1;
};

}  // namespace scanner
