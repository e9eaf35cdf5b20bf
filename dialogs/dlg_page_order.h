// CDlgPageOrder: the pages of a stack with title, date and page number; the
// user drags rows into a new order (or sorts them by a heading) and selects
// the page the stack is to show. A preview shows the selected page's
// thumbnail.
//
//   CDlgPageOrder dialog(parent);
//   for (page ...) dialog.m_pages.Add(new ItemRecord(page));  // page order
//   dialog.m_selectedRow = currentPage - 1;
//   dialog.m_showExtension = frameShowsExtensions;
//   if (dialog.DoModal() == IDOK) {
//     // page dialog.m_order[i] becomes page i + 1;
//     // dialog.m_selectedRow: the page to show, -1 to keep the current one
//   }
//   dialog.m_pages.RemoveAll();
#pragma once

#include <vector>

#include "common/thumb_image.h"
#include "platform/ui/dialog.h"
#include "store/displayed_items.h"
#include "store/records.h"

class CDragListCtrl;
class wxListEvent;

class CDlgPageOrder : public CDialog {
 public:
  explicit CDlgPageOrder(wxWindow* parent = nullptr);

  CItemRecordArray m_pages;       // filled by the caller; records left are deleted
  std::vector<unsigned> m_order;  // out: for each row, its page's index
  int m_selectedRow = -1;         // in: the row to select; out: selected or -1
  bool m_showExtension = false;   // titles with "." + Ext (the frame's setting)

  BOOL OnInitDialog() override;
  void OnOK() override;

  CDragListCtrl* GetPageList() const { return m_list; }
  // The preview picture of a page (made on first use; not filled when its
  // thumbnail cannot be decoded).
  const ThumbImage* GetPreview(int page);
  // The rectangle of the preview frame in dialog coordinates.
  wxRect GetPreviewRect() const;

 private:
  // The title column's width: what the date and page columns leave.
  void FitTitleColumn();
  void OnItemChanged(wxListEvent& event);
  void OnItemActivated(wxListEvent& event);
  void OnPaint(wxPaintEvent& event);
  void MakePreview(const ItemRecord& page, ThumbImage& picture) const;

  CDragListCtrl* m_list = nullptr;
  CThumbImageArray m_cache;
};
