// The thumbnail-with-list view of view mode 6: one row per displayed
// document, a small picture with the texts beside it, in as many columns as
// fit, with a heading row before every classification group. Rows are not
// windows: the view paints them all into one memory bitmap and keeps its own
// scroll bars. The documents, their order and selection live in the
// displayed-item collection; the view keeps no list of its own.
#pragma once

#include <wx/window.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/drag.h"
#include "platform/ui/draw.h"
#include "platform/win/wintypes.h"
#include "views/thumb_list_layout.h"

class CAutoSizeEdit;
class IThumbViewHost;
class wxMemoryDC;
class wxMenu;
struct ThumbItem;

// Control id of the view's in-place title edit.
constexpr int IDC_LIST_TITLE_EDIT = 2025;

class CThumbListView : public wxWindow {
 public:
  CThumbListView(wxWindow* parent, int id, IThumbViewHost* host);
  ~CThumbListView() override;

  void SetFontSize(int tenthsOfPoint);
  // The captions' font and the bold one of a stack's title band.
  const wxFont& CaptionFont() const { return m_baseFont; }
  const wxFont& StackTitleFont() const { return m_boldFont; }
  // Content extent and scroll bars; reset scrolls back to the top left.
  void UpdateScrollBars(bool reset);
  // Scroll bars and a full repaint; a non-zero key re-sorts first (13
  // keeps the order).
  void Relayout(int sortKey, bool reset);
  // Repaints one document's row; clearInfo builds its texts again.
  void RedrawItem(int id, bool clearInfo, bool updateNow);
  void EnsureItemVisible(int id);
  // Scrolls a group's heading row to the top; false when there is none.
  bool ScrollToGroupHeading(int group);
  void SelectAll(bool on);
  void SelectOnly(int id);
  int GetScrollX() const { return m_scrollX; }
  int GetScrollY() const { return m_scrollY; }

  // The document under a client point and its area code, null for none.
  ThumbItem* HitTest(int x, int y, int* area);
  // Client rectangles of a document's row; false when it is not shown.
  bool GetItemAreas(int id, ThumbListAreas* areas);
  // Content top of a group's heading, -1 when the group has no documents.
  int GetGroupHeadingTop(int group);

  // ---- stack operations (database work through store/stack_changes.h) ----
  // Combines the selection (and the target, 0 none) into a stack; without
  // `drop` the name is asked.
  void CreateStack(int targetId, bool drop);
  // Locks and checks the dropped documents, then stacks them onto the target.
  void DropStackOnItem(int targetId);
  void UnstackOnePage(int id);
  void UnstackAllPages(int id);
  void ReorderStack(int id);
  // Shows the previous (TLA_PREV_PAGE) or next page of a stack.
  void FlipStackPage(int id, int area);

  // ---- drags (thumb_list_input.cpp) ----
  // While documents are dragged over the view: the drop-target highlight
  // and the drag frames; 64 over a document that is not selected (a drop
  // stacks onto it), else 0.
  int TrackDragOver(int x, int y);
  void EndDragOver();
  void HideDragFrames(int x = 0, int y = 0);
  // Moves the stored positions of the selected documents.
  void MoveSelection(int dx, int dy);
  // Runs the drag of the selection started at a client point; the effect
  // it ended with.
  int DragSelection(int x, int y);
  int GetDropTargetId() const { return m_dropTargetId; }
  POINT DragStart() const { return m_dragStart; }
  POINT DragStartScroll() const { return m_dragStartScroll; }
  bool HasHScroll() const { return m_hasH; }
  bool HasVScroll() const { return m_hasV; }
  bool IsBandActive() const { return m_bandActive; }
  int PressState() const { return m_pressState; }
  const platform::ui::CXorFrames& Frames() const { return m_frames; }

  // ---- title edit ----
  // Opens the edit over a stack's title band (kind 1) or a caption (2),
  // with `initial` in place of the title when given.
  void BeginTitleEdit(int id, int kind, const std::string* initial = nullptr);
  CAutoSizeEdit* TitleEdit() const { return m_titleEdit.get(); }

  // ---- menus and commands (thumb_list_menus.cpp) ----
  // Re-sorts the collection by a key (32 the frame's; 13 keeps the order).
  void SortItems(int key);
  // Reads a document's row and thumbnail again and repaints it.
  void RefreshItem(ThumbItem* item);
  void RunCommand(int id);
  wxMenu* BuildItemMenu(ThumbItem* item, UINT keyFlags);
  wxMenu* BuildPaneMenu();
  // Tests answer the menus here instead of a shown menu: the runner gets
  // the menu as built and answers the command chosen (0 none).
  using MenuRunner = std::function<int(wxMenu& menu)>;
  static void SetMenuRunnerForTesting(MenuRunner runner);

  // ---- memo documents (thumb_list_memo.cpp) ----
  // Reads the memo file of a memo document into its row when it was not
  // read yet or the file is newer; true when it was read now.
  bool LoadMemo(ThumbItem* item);
  // "登録日時" and "期限日時" of a read memo; overdue when the due date
  // has passed.
  static std::string MemoCreatedText(const ThumbItem* item);
  static std::string MemoDueText(const ThumbItem* item, bool* overdue);

  // The layout entries of the collection, in its order (memo documents and
  // two-line captions measured with the view's fonts).
  std::vector<ThumbListEntry> Entries();
  // The same without the captions measured (every caption one line): the
  // grid of cells, which the captions do not change.
  std::vector<ThumbListEntry> GridEntries() const;
  // Measures the caption of the document at an index into its entry.
  void MeasureEntry(int index, ThumbListEntry& entry);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnScroll(wxScrollWinEvent& event);
  void OnWheel(wxMouseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftDouble(wxMouseEvent& event);
  void OnRightDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  void OnRightUp(wxMouseEvent& event);
  void OnRightDouble(wxMouseEvent& event);
  void OnMiddleDown(wxMouseEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnKeyUp(wxKeyEvent& event);
  // Moves the selection to the document an arrow key, Home or End points
  // at from the first selected one.
  void SelectByKey(UINT vk);
  void OnFocusLost(wxFocusEvent& event);
  void OnIdle(wxIdleEvent& event);
  // While the view holds the keyboard focus, the index of the document the
  // keys act on (the first selected, else the first); -1 otherwise.
  int KeyFocusIndex() const;
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnMenu(wxCommandEvent& event);
  LRESULT OnTitleEditEnd(WPARAM id, LPARAM cancel);
  LRESULT OnDataPaneOp(WPARAM code, LPARAM argument);
  LRESULT OnVScrollMessage(WPARAM wParam, LPARAM);
  LRESULT OnHScrollMessage(WPARAM wParam, LPARAM);

  // ---- input ----
  void PressItem(ThumbItem* item, const wxMouseEvent& event);
  void FinishPress();
  void ClickTitleArea(ThumbItem* item, int kind, bool left);
  void ReleaseTitleArea(const wxPoint& point);
  void PressPageButton(ThumbItem* item, int area);
  void ReleasePageButton();
  void TrackHover(ThumbItem* item, int area);
  void BeginRubberBand(const wxPoint& point);
  void TrackRubberBand(const wxPoint& point);
  void EndRubberBand();
  void CancelRubberBand();
  void DrawDragFrames(bool show, int x, int y);
  void SetItemSelected(ThumbItem* item, bool on);
  void ShowItemMenu(const wxMouseEvent& event);
  void ShowPaneMenu(const wxPoint& point);
  void ShowHiddenCommandMenu(ThumbItem* item, const wxMouseEvent& event);
  void RunMenu(wxMenu* menu, const wxPoint& point);
  void PostOp(int code, LPARAM argument);
  bool CommitTitle(int kind, LPARAM cancel, std::string* reopen);
  // The page buttons of a row drawn pressed.
  bool ButtonPressedLook(int id, int area) const {
    return m_buttonLook && m_pressedButton == area && m_pressedId == id;
  }

  // Shows the stack as the database now holds it, or the folder when the
  // stack is gone.
  void ResyncStack(int id);
  void AfterStackChange();
  void ScrollBy(int orient, int code, int amount);
  void DrawHeading(wxDC& dc, int group, int y);
  void DrawDocumentRow(wxDC& dc, ThumbItem* item, const ThumbListEntry& entry, int x, int y);
  // Fills the pictures of the documents a paint found empty once the paint
  // is over, and paints again.
  void FillPicturesAfterPaint(int id);
  void DrawPageButtons(wxDC& dc, const ThumbItem* item, const ThumbListAreas& a);
  void DrawMemoRow(wxDC& dc, ThumbItem* item, const ThumbListEntry& entry, int x, int y);
  std::string CaptionText(const ThumbItem* item) const;
  // The client areas of the row at an index of grid entries and origins
  // (its caption measured first).
  ThumbListAreas AreasAt(int index, std::vector<ThumbListEntry>& entries,
                         const std::vector<POINT>& origins);
  const std::string& InfoText(ThumbItem* item);
  // `font` (one of the pixel-height fonts), made at `height` pixels in the
  // base font's face when it is not made yet.
  const wxFont& PixelFont(wxFont& font, int height);
  void InvalidateCell(int id);

  IThumbViewHost* m_host;
  wxFont m_baseFont, m_boldFont, m_headingFont, m_infoFont, m_memoFont;
  // The second line's height of each caption text measured with the base
  // font (0 for one line), measured when a row is first painted or hit;
  // emptied when the fonts change.
  std::unordered_map<std::string, int> m_captionLines;
  // The context the captions are measured on (made at the first need).
  std::unique_ptr<wxMemoryDC> m_measureDc;
  int m_lineHeight = 0;
  int m_scrollX = 0, m_scrollY = 0;
  int m_contentW = 0, m_contentH = 0;
  bool m_hasH = false, m_hasV = false;
  int m_pageX = 0, m_pageY = 0;
  bool m_inScrollUpdate = false;

  // Presses: the area under the last left and right press, the document
  // pressed, the press state (0 idle, 1 a left press on a document, 2 a
  // right press waiting for its menu) and the pressed document's selection
  // before the press.
  int m_leftArea = 0, m_rightArea = 0, m_pressedId = 0;
  int m_pressState = 0;
  bool m_priorSelected = false;
  bool m_pressModifiers = false;
  wxPoint m_pressPoint;
  bool m_dragStarted = false;
  int m_dragResult = 0;
  // Page buttons: held, hovered, and whether the held one shows pressed.
  int m_pressedButton = 0, m_hoverButton = 0;
  RECT m_hoverRect{};
  bool m_buttonLook = false;
  // Rubber band.
  bool m_bandActive = false;
  platform::ui::CDrag m_bandDrag{[this] { CancelRubberBand(); }};
  POINT m_bandAnchor{0, 0};
  RECT m_band{};
  // Drag frames and the drop target.
  std::vector<RECT> m_dragRects;
  bool m_dragFramesShown = false;
  POINT m_dragStart{0, 0}, m_dragStartScroll{0, 0}, m_lastFramePoint{0, 0};
  int m_dropTargetId = 0;
  platform::ui::CXorFrames m_frames;
  // Keys down and not yet up (a press of one of them is a repeat).
  std::set<int> m_keysDown;
  // The index whose document was last painted as the one the keys act on.
  int m_keyFocusShown = -1;
  // The documents whose pictures are filled after the paint, or are being
  // filled.
  std::vector<int> m_picturesToFill;
  // Title edit: its window, its kind (1 stack title, 2 document title; set
  // while an edit is pending or open) and the document.
  std::unique_ptr<CAutoSizeEdit> m_titleEdit;
  int m_titleEditKind = 0, m_titleEditId = 0;

  wxDECLARE_EVENT_TABLE();
};

// True for a memo document, drawn as a note.
bool IsMemoDocument(const ThumbItem& item);
