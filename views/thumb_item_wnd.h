// One document (or stack) of the thumbnail view: its picture, title, stack
// title and page controls, selection, and the input on them. The item
// finds its ThumbItem by id in the displayed-item collection each time and
// does nothing when the id is gone.
//
// An item is a record of the view (its place, size, layout, selection and
// input state); only while it can be seen does it own a toolkit window from
// the view's window pool. That window pushes the item as its event handler,
// so the paint, mouse, key, menu and message handlers below run for it, and
// hands it back when the item scrolls out of sight. A folder of thousands
// of documents thus costs a screenful of toolkit windows.
#pragma once

#include <wx/menu.h>
#include <wx/window.h>

#include <memory>
#include <string>

#include "platform/win/wintypes.h"
#include "views/thumb_layout.h"
#include "views/thumb_title_edit.h"

struct ThumbItem;
class CThumbView;
class CThumbItemArray;

// The displayed-item collection the views read (installed by the program;
// the filing store's when unset).
void SetThumbItemSource(CThumbItemArray* items);
CThumbItemArray& ThumbItems();

// The toolkit window an item owns while it can be seen.
class CThumbItemCanvas : public wxWindow {
 public:
  explicit CThumbItemCanvas(wxWindow* parent);
};

class CThumbItemWnd : public wxEvtHandler {
 public:
  explicit CThumbItemWnd(CThumbView* view);
  ~CThumbItemWnd() override;

  void SetItem(ThumbItem* item, int boxWidth, int boxHeight, int x, int y);
  void ShowItem(bool show);
  bool IsSelected() const { return m_selected; }
  void SetSelected(bool selected);
  void SelectOnlyThis();
  // With `deferCaption`, a title that may widen the document is not
  // measured yet: the document's size is estimated from its characters
  // until the view measures it (CThumbView::MeasureEstimatedCaptions).
  void UpdateLayout(bool deferCaption = false);
  POINT GetAnchor() const;
  // The document's size, its title measured first when it was estimated.
  SIZE GetItemSize() const;
  // The size as laid out now (estimated while the title waits).
  SIZE LayoutSize() const { return {m_layout.width, m_layout.height}; }
  void MoveToAnchor(POINT point);
  POINT GetPosition() const;
  void SetPosition(POINT point);
  bool HasStoredPosition() const { return m_hasStoredPosition; }
  void SetHasStoredPosition(bool has) { m_hasStoredPosition = has; }
  RECT GetPictureRect() const { return m_layout.picture; }
  const ThumbItemLayout& Layout() const;
  // False while the caption waits to be measured (its document has not been
  // in sight and its title cannot widen it).
  bool CaptionMeasured() const { return !m_captionPending; }
  void InvalidatePicture();
  void ClearPicture();
  void BringToTop();
  void BeginTitleEdit(int kind, const std::string* replacement = nullptr);
  int HitTestPart(POINT point) const;

  int GetItemId() const { return m_itemId; }
  void Unbind();
  ThumbItem* Item() const;
  CAutoSizeEdit* CaptionEdit() const { return m_captionEdit.get(); }
  CAutoSizeEdit* StackTitleEdit() const { return m_stackTitleEdit.get(); }
  // The title as edited (with "." and the extension when shown).
  std::string EditableTitle() const;
  // Steps the stack's page by a released hot part (4-8).
  void StepPage(int part);
  // Runs one command of the item menus (what the menu would send).
  void RunCommand(int id);
  int HasTextFlag() const { return m_hasText; }
  // The context menu of the picture as it would be shown (caller owns it);
  // also applies the click's selection rule. Null when unbound.
  wxMenu* BuildItemMenu(UINT keyFlags);

  // ---- the item as a window of the view ----
  // The toolkit window showing the item now (null while it is out of sight).
  wxWindow* Window() const;
  // Events sent to the item run its handlers whether or not it has a window.
  wxEvtHandler* GetEventHandler() { return this; }
  // The item's rectangle in the view's client coordinates.
  wxRect GetRect() const;
  bool IsShown() const { return m_visible; }
  void Refresh(bool eraseBackground = true);
  void RefreshRect(const wxRect& rect, bool eraseBackground = true);
  void Update();
  void SetFocus();
  wxPoint ClientToScreen(const wxPoint& point) const;
  // True while the item must keep its window although it may be out of
  // sight: a press or capture in progress, an open title edit.
  bool NeedsWindow() const;

 private:
  void OnPaint(wxPaintEvent& event);
  void CaptureMouse();
  void ReleaseMouse();
  bool HasCapture() const;
  void PopupMenu(wxMenu* menu, const wxPoint& point);
  // The position (top-centre, document coordinates) moved right as far as
  // the item's left edge must move to lie at or right of the view's origin,
  // which no scrolling goes past. An item keeps its centre when it grows:
  // a thumbnail chosen for a document at the left margin, wider than the
  // file's icon it replaces, would otherwise lie partly left of the view,
  // cut off. (0, 0), the place of an item not placed yet, stays.
  POINT InsideView(POINT position) const;
  // Places the window (if any) over the item's rectangle.
  void PlaceWindow();
  // Puts the item's top-left at a point of the view's client area.
  void Move(int x, int y);
  void OnMouseMove(wxMouseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnLeftDouble(wxMouseEvent& event);
  void OnRightDown(wxMouseEvent& event);
  void OnRightUp(wxMouseEvent& event);
  void OnRightDouble(wxMouseEvent& event);
  void OnKey(wxKeyEvent& event);
  void OnFocusLost(wxFocusEvent& event);
  void OnMenu(wxCommandEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  LRESULT OnTitleEditEnd(WPARAM id, LPARAM cancel);
  void TitlePress(int part, bool left);
  void PicturePress(const wxMouseEvent& event);
  void HotPartPress(int part);
  void FinishPicturePress();
  void ContextMenu(const wxMouseEvent& event);
  void ShowHiddenMenu(const wxPoint& point);
  int Commit(int kind, LPARAM cancel, std::string* rejected);
  void LoadPicture();
  void PostOp(int code, LPARAM argument);
  RECT PartRect(int part) const;
  bool IsRealFolderNode() const;
  // Measures a caption the layout left unmeasured and places it; true when
  // the document's size changed (its width was an estimate). With
  // `tellView` the view arranges its documents again after such a change.
  bool MeasureCaption(bool tellView = true);

  CThumbView* m_view;
  CThumbItemCanvas* m_canvas = nullptr;  // the pooled window while in sight
  bool m_visible = false;                // bound and shown in the view
  POINT m_anchor{0, 0};                  // top-centre, document coordinates
  unsigned m_stacking = 0;               // raised later is drawn above
  int m_itemId = 0;
  bool m_pressedInside = false;
  int m_pressedPart = 0;
  int m_hoverPart = 0;
  bool m_hasStoredPosition = false;
  ThumbItemLayout m_layout;
  int m_stackTitleWidth = 0;      // of the last layout
  bool m_captionPending = false;  // the caption rectangle waits for its title's width
  bool m_widthEstimated = false;  // and so does the width, which the title may widen
  TitleEditPtr m_stackTitleEdit;
  TitleEditPtr m_captionEdit;
  bool m_committing = false;
  bool m_selected = false;
  bool m_wasSelected = false;
  int m_rightKeyFlags = 0;
  int m_buttonState = 0;
  int m_leftDownPart = 0;
  int m_rightDownPart = 0;
  int m_hasText = -1;
  int m_isHit = 0;
  int m_pendingTitlePart = 0;
  bool m_loadPosted = false;
  // A press on the picture turns into a drag after the drag distance.
  wxPoint m_pressPoint;
  bool m_pressModifiers = false;
  bool m_dragStarted = false;
  int m_dragResult = 0;

  friend class CThumbView;
  wxDECLARE_EVENT_TABLE();
};
