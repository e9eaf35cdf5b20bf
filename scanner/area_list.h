// The scan-area list window: one row per scan area with its number, class
// and left, top, width and height in millimetres with one decimal; with no
// area a grey placeholder row for the whole glass that cannot be selected.
#pragma once

#include <wx/listctrl.h>

class wxChoice;
class wxTextCtrl;

#include <functional>
#include <string>

#include "scanner/area_list_model.h"

namespace scanner {

class CScanAreaList : public wxListCtrl {
 public:
  CScanAreaList(wxWindow* parent, int id, FullArea full);

  // Told when the user selects a row (its index).
  std::function<void(int)> onSelected;
  // Told when an in-place edit stored a value (the row it ended on).
  std::function<void(int)> onEdited;

  const CAreaListModel& Model() const { return m_model; }
  int GetAreaCount() const { return m_model.Count(); }
  int SelectedRow() const { return m_selected; }

  int AddArea(int left, int top, int width, int height, const std::string& name);
  bool UpdateArea(int row, int left, int top, int width, int height, const std::string& name);
  // -1 for the placeholder or a row out of range, else 0.
  int SelectRow(int row);
  // Row -1 is the selected row; false when there is no such row.
  bool DeleteRow(int row = -1);
  int MoveRowUp(int row = -1);
  int MoveRowDown(int row = -1);
  void MirrorFrom(const CScanAreaList& other);

  // In-place editing of the selected row (not on a read-only list): the
  // class column with a drop-down, the others with a number box that takes
  // only digits and ".". Enter stores the text, Tab and Shift+Tab move to
  // the next or previous cell without storing, leaving the box drops it.
  void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
  bool BeginEdit(int column);
  bool Editing() const { return m_editColumn >= 0; }
  wxTextCtrl* Editor() const { return m_editor; }
  wxChoice* ClassChoice() const { return m_choice; }
  // Ends the editing; `store` applies the text typed, `step` (-1, 0, 1)
  // continues in the cell before or after.
  void EndEdit(bool store, int step = 0);

 private:
  void Refill();
  void OnSelect(wxListEvent& event);

  void OnDoubleClick(wxMouseEvent& event);

  CAreaListModel m_model;
  bool m_readOnly = false;
  int m_editColumn = -1;
  int m_editSession = 0;
  wxTextCtrl* m_editor = nullptr;
  wxChoice* m_choice = nullptr;
  int m_selected = -1;
  bool m_filling = false;
};

}  // namespace scanner
