// CDlgFolderSelect: one registered folder of one desktop, chosen from a
// small tree of the desktop's folder rows whose folders still exist (for
// example to restrict a search). The result is the folder's path below the
// desktop folder with a leading "\" ("\a\b"); empty for the desktop itself.
#pragma once

#include <wx/dialog.h>
#include <wx/imaglist.h>
#include <wx/treectrl.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

class CDlgFolderSelect : public wxDialog {
 public:
  CDlgFolderSelect(wxWindow* parent, LONG desktopKind, LONG number);

  // Reads the folders and fills the tree; false (after the message) when
  // the desktop's database cannot be opened. ShowModal does it first and
  // answers Cancel when it fails.
  bool Load();
  int ShowModal() override;
  // What OK does: the selected folder's path becomes the result.
  void Accept();

  const std::string& ResultPath() const { return m_result; }
  LONG SelectedFolder() const { return m_selected; }
  wxTreeCtrl* Tree() const { return m_tree; }

 private:
  void InsertFolderNodes(const wxTreeItemId& parent, const std::string& entry,
                         const std::string& name, LONG folderNo);

  LONG m_kind;
  LONG m_number;
  wxTreeCtrl* m_tree = nullptr;
  std::unique_ptr<wxImageList> m_images;
  std::vector<std::string> m_paths;  // "\" + FolderMST Path
  std::vector<LONG> m_numbers;
  std::string m_result;
  LONG m_selected = 0;
  bool m_loaded = false;
};
