// The scan sheet's saved-settings page: the scan panel's current settings
// stored under a name in "RegistData.ini", the stored entries listed,
// recalled into the scan panel and deleted. The first time the file is set
// up it takes over the classic dialog's saved settings.
#pragma once

#include <wx/panel.h>

#include <functional>
#include <string>
#include <vector>

#include "scanner/regist_data.h"
#include "scanner/scan_area_rect.h"

class wxButton;
class wxCheckBox;
class wxListCtrl;
class wxListEvent;
class wxStaticText;
class wxTextCtrl;

namespace scanner {

class CScanAreaList;
class CScanPanelPage;
class CScanSheet;

enum : int {
  IDC_REGIST_NAME = 2303,
  IDC_REGIST_SAVE_AREAS = 2312,
  IDC_REGIST_AREAS = 2313,
  IDC_REGIST_LIST = 2320,
  IDC_REGIST_STORE = 2330,
  IDC_REGIST_DELETE = 2331,
  IDC_REGIST_RECALL = 2332,
};

struct RegistHooks {
  std::function<void(const std::vector<DocRect>&)> showReferences;
  std::function<void()> clearReferences;
  std::function<void(bool)> lockPreview;
  std::function<void()> showPanel;
};

class CRegistPage : public wxPanel {
 public:
  CRegistPage(wxWindow* parent, CScanSheet& sheet, CScanPanelPage& panel, RegistHooks hooks);

  void OnShown();
  void OnHidden();
  void Store();
  void Recall();
  void Delete();

  const std::string& FileName() const { return m_fileName; }
  const std::vector<RegistEntry>& Entries() const { return m_entries; }
  wxTextCtrl* NameEdit() const { return m_name; }
  wxCheckBox* SaveAreas() const { return m_saveAreas; }
  wxListCtrl* List() const { return m_list; }
  // The texts of the group (method, type, resolution, density).
  std::vector<std::string> Shown() const;
  std::vector<std::string> RowTexts(int row) const;

 private:
  void OnNameChanged();
  void SetRow(long row, const RegistEntry& e);
  void OnSelected(bool selected);
  long SelectedRow() const;

  CScanSheet& m_sheet;
  CScanPanelPage& m_panel;
  RegistHooks m_hooks;
  std::string m_fileName;
  std::vector<RegistEntry> m_entries;
  RegistEntry m_current;
  wxTextCtrl* m_name = nullptr;
  wxStaticText* m_texts[4] = {};
  wxCheckBox* m_saveAreas = nullptr;
  CScanAreaList* m_areas = nullptr;
  wxListCtrl* m_list = nullptr;
  wxButton* m_store = nullptr;
  wxButton* m_delete = nullptr;
  wxButton* m_recall = nullptr;
  bool m_editing = false;
};

// The texts of an entry's columns.
std::string RegistMethodText(int mode, int count);
std::string RegistTypeText(int type);
std::string RegistDensityText(int preset, int density, int contrast, int type);
std::string RegistRangeText(const RegistEntry& e);

}  // namespace scanner
