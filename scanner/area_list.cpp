#include "scanner/area_list.h"

#include "platform/ui/wx_text.h"

namespace scanner {

using platform::ui::ToWx;

CScanAreaList::CScanAreaList(wxWindow* parent, int id, FullArea full)
    : wxListCtrl(parent, id, wxDefaultPosition, wxSize(320, 120),
                 wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES),
      m_model(full) {
  InsertColumn(0, "No", wxLIST_FORMAT_RIGHT, 30);
  InsertColumn(1, ToWx("分類"), wxLIST_FORMAT_LEFT, 68);
  const char* titles[] = {"左", "上", "幅", "高さ"};
  for (int c = 0; c < 4; ++c) InsertColumn(2 + c, ToWx(titles[c]), wxLIST_FORMAT_RIGHT, 46);
  Bind(wxEVT_LIST_ITEM_SELECTED, &CScanAreaList::OnSelect, this);
  Refill();
}

void CScanAreaList::Refill() {
  m_filling = true;
  DeleteAllItems();
  int rows = m_model.ShowsPlaceholder() ? 1 : m_model.Count();
  for (int i = 0; i < rows; ++i) {
    std::vector<std::string> texts = m_model.Texts(i);
    long row = InsertItem(i, ToWx(texts[0]));
    for (size_t c = 1; c < texts.size(); ++c) SetItem(row, static_cast<long>(c), ToWx(texts[c]));
    SetItemTextColour(row, m_model.ShowsPlaceholder() ? wxColour(128, 128, 128) : *wxBLACK);
  }
  if (m_selected >= 0 && m_selected < m_model.Count()) {
    SetItemState(m_selected, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                 wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    EnsureVisible(m_selected);
  }
  m_filling = false;
}

void CScanAreaList::OnSelect(wxListEvent& event) {
  if (m_filling) return;
  long row = event.GetIndex();
  if (m_model.ShowsPlaceholder()) {
    // The placeholder stands for "no area" and is never selected.
    SetItemState(row, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    return;
  }
  m_selected = static_cast<int>(row);
  if (onSelected) onSelected(m_selected);
}

int CScanAreaList::AddArea(int left, int top, int width, int height, const std::string& name) {
  m_selected = m_model.Add(left, top, width, height, name);
  Refill();
  return m_selected;
}

bool CScanAreaList::UpdateArea(int row, int left, int top, int width, int height,
                               const std::string& name) {
  if (!m_model.Update(row, left, top, width, height, name)) return false;
  Refill();
  return true;
}

int CScanAreaList::SelectRow(int row) {
  if (m_model.ShowsPlaceholder() || row < 0 || row >= m_model.Count()) return -1;
  m_selected = row;
  Refill();
  return 0;
}

bool CScanAreaList::DeleteRow(int row) {
  if (row < 0) row = m_selected;
  int next = m_model.Delete(row);
  if (next == -2) return false;
  m_selected = next;
  Refill();
  return true;
}

int CScanAreaList::MoveRowUp(int row) {
  if (row < 0) row = m_selected;
  if (row < 0) return -1;
  m_selected = m_model.MoveUp(row);
  Refill();
  return m_selected;
}

int CScanAreaList::MoveRowDown(int row) {
  if (row < 0) row = m_selected;
  if (row < 0) return -1;
  m_selected = m_model.MoveDown(row);
  Refill();
  return m_selected;
}

void CScanAreaList::MirrorFrom(const CScanAreaList& other) {
  m_model.MirrorFrom(other.m_model);
  m_selected = other.m_selected;
  Refill();
}

}  // namespace scanner
