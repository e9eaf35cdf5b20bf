// The viewer's strip of thumbnails: the documents of the place the viewer
// was opened from (a folder, the search hits or a condition node), or the
// pages of one expanded stack. One entry is current: the document or page
// the viewer shows. Selecting an entry shows it; a double click or Enter
// opens a document that is no image with its application.
#pragma once

#include <wx/button.h>
#include <wx/scrolwin.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/thumb_image.h"
#include "store/records.h"

class CViewerWnd;

struct ViewerThumbEntry {
  ItemRecord document;  // for a stack its row, PageNo the current page
  ItemRecord page;      // a stack's current page; else only ItemNo -1
  wxRect image;         // where the thumbnail is drawn, before scrolling
  bool prepared = false;
  bool hasThumbnail = false;
  ThumbImage picture;
  int hasText = -1;
  bool hit = false;
  bool IsStack() const { return document.ItemType == 1; }
  // The document shown for this entry: a stack's current page, else itself.
  const ItemRecord& Shown() const { return IsStack() ? page : document; }
};

constexpr int kThumbEntryWidth = 165;
constexpr int kThumbLargest = 157;

class CViewerThumbPane : public wxScrolledCanvas {
 public:
  CViewerThumbPane();
  ~CViewerThumbPane() override;
  bool Create(wxWindow* parent, int id, CViewerWnd* viewer);

  // What the browser sets before LoadItems: the list source (0 folder, 1
  // search hits, 2 condition node), the folder, the current document and
  // the node condition.
  int m_source = 0;
  LONG m_folderNo = 0;
  LONG m_currentItemNo = 0;
  NodeLocation m_condition;
  bool m_expanded = false;
  ItemRecord m_expandedStack;

  void LoadItems();
  void ClearItems();
  // A stack entry's current page moves by delta and is read again.
  void StepPage(int delta);
  // Shows the current entry in the viewer.
  void ShowCurrentEntry(bool flag = false);
  void RefreshEntry(LONG itemNo);
  void OpenWithApplication(LONG itemNo);
  void SelectEntry(int index);
  void ExpandStack();
  void BackToFolder();

  const std::vector<std::unique_ptr<ViewerThumbEntry>>& Entries() const { return m_entries; }
  ViewerThumbEntry* CurrentEntry() { return m_current; }
  int CurrentIndex() const;
  // The size a stored thumbnail is drawn at: within 157 x 157, never
  // thinner than 3 pixels on either side, never outside the entry.
  static wxSize FitThumbSize(int w, int h);

  // Opens a document with its application (unset: nothing).
  std::function<void(LONG itemNo)> openWithApplication;
  std::function<bool()> showExtension;
  std::function<unsigned long()> backColour;
  std::function<unsigned long()> itemColour;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftDoubleClick(wxMouseEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnBackButton(wxCommandEvent& event);
  void OnSize(wxSizeEvent& event);
  void PrepareImage(ViewerThumbEntry& entry);
  void EnsureCurrentVisible();
  void UpdateScrollRange();
  int EntryAt(const wxPoint& logical, int* part) const;
  void StepAndShow(int delta);

  CViewerWnd* m_viewer = nullptr;
  wxButton* m_back = nullptr;
  std::vector<std::unique_ptr<ViewerThumbEntry>> m_entries;
  ViewerThumbEntry* m_current = nullptr;
  int m_bottom = 0;
};
