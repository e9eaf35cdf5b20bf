// The scan-area list window: one row per scan area with its number, class
// and left, top, width and height in millimetres with one decimal; with no
// area a grey placeholder row for the whole glass that cannot be selected.
#pragma once

#include <wx/listctrl.h>

#include <functional>
#include <string>

#include "scanner/area_list_model.h"

namespace scanner {

class CScanAreaList : public wxListCtrl {
 public:
  CScanAreaList(wxWindow* parent, int id, FullArea full);

  // Told when the user selects a row (its index).
  std::function<void(int)> onSelected;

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

 private:
  void Refill();
  void OnSelect(wxListEvent& event);

  CAreaListModel m_model;
  int m_selected = -1;
  bool m_filling = false;
};

}  // namespace scanner
