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
#include <optional>
#include <string>
#include <vector>

#include "common/thumb_image.h"
#include "platform/win/wintypes.h"
#include "store/records.h"

class CViewerWnd;
class CAutoSizeEdit;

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

// The strip's commands: the orders, the title change and the expansion of
// a stack (its context menu).
constexpr int ID_THUMB_SORT_TITLE = 32858;
constexpr int ID_THUMB_SORT_ISSUE_DATE = 32859;
constexpr int ID_THUMB_SORT_REFERENCE_DATE = 32913;
constexpr int ID_THUMB_CHANGE_TITLE = 32862;
constexpr int ID_THUMB_EXPAND_STACK = 32868;
// The in-place edits: a document's (or a stack's current page's) title and
// a stack's own title.
constexpr int IDC_THUMB_TITLE_EDIT = 2;
constexpr int IDC_THUMB_STACK_TITLE_EDIT = 3;

// Why a typed title is refused before anything is changed: the message,
// and whether the edit gets the typed text back (else the title it had).
struct ThumbTitleRefusal {
  std::string message;
  bool keepTyped = false;
};
// The checks of a typed title (already one line, trimmed): empty, one of
// the characters a file name cannot hold (never a double-byte character's
// trail byte), and, for a document title shown with its extension, the
// missing extension. Nothing when the text may go on.
std::optional<ThumbTitleRefusal> CheckTypedTitle(const std::string& text, bool documentTitle,
                                                 bool withExtension);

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

  // Titles: the in-place edits of the current entry, their end, and the
  // title command (a stack's title dialog, else the in-place edit).
  void BeginTitleEdit(const std::string* typed = nullptr);
  void BeginStackTitleEdit(const std::string* typed = nullptr);
  LRESULT OnTitleEdited(WPARAM id, LPARAM cancelled);
  void ChangeTitleCommand();
  CAutoSizeEdit* GetTitleEdit() const { return m_titleEdit.get(); }

  // Orders the entries: flags 1 title, 2 issue date, 4 reference date,
  // with 0x1000 descending; the entries are laid out again from the top.
  void SortEntries(int flags);
  void SortByStoredOrder();
  // The viewer's order of the strip (1 title, 7 issue date, 11 reference
  // date), kept in the viewer's settings.
  static int GetSortCode();
  static void SetSortCode(int code);
  // The context menu at a point of the pane (client coordinates): over a
  // stack, over another entry, or over the empty area.
  void ShowContextMenu(const wxPoint& client);
  // The menu ShowContextMenu would show there, without showing it.
  std::unique_ptr<class wxMenu> BuildContextMenu(const wxPoint& client);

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
  void OnRightDown(wxMouseEvent& event);
  void OnContextMenu(wxContextMenuEvent& event);
  void OnMenuCommand(wxCommandEvent& event);
  void OnBackButton(wxCommandEvent& event);
  void OnSize(wxSizeEvent& event);
  void PrepareImage(ViewerThumbEntry& entry);
  void EnsureCurrentVisible();
  void UpdateScrollRange();
  int EntryAt(const wxPoint& logical, int* part) const;
  // The title band of an entry (stack: its own title band), in pane
  // coordinates before scrolling.
  wxRect TitleBand(const ViewerThumbEntry& entry, bool stackTitle);
  std::string EditableTitle(const ViewerThumbEntry& entry) const;
  void OpenTitleEdit(int id, const std::string& text, const std::string& before);
  void CloseTitleEdit();
  bool CommitDocumentTitle(const std::string& text);
  bool CommitStackTitle(const std::string& text);
  void LayOutFromTop();
  void StepAndShow(int delta);
  // The button back to the folder, above a stack's pages: it exists only
  // while it is shown. A hidden child of the strip would be moved by every
  // scroll of the strip, which the toolkit refuses for a hidden widget
  // with a critical on the error output.
  void ShowBackButton(bool show);

  CViewerWnd* m_viewer = nullptr;
  wxButton* m_back = nullptr;
  std::vector<std::unique_ptr<ViewerThumbEntry>> m_entries;
  ViewerThumbEntry* m_current = nullptr;
  int m_bottom = 0;
  std::unique_ptr<CAutoSizeEdit> m_titleEdit;
  std::string m_titleBefore;

  wxDECLARE_EVENT_TABLE();
};
