// One document (or stack) of the thumbnail view: its picture, title, stack
// title and page controls, selection, and the input on them. The window
// finds its ThumbItem by id in the displayed-item collection each time and
// does nothing when the id is gone.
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

class CThumbItemWnd : public wxWindow {
 public:
  explicit CThumbItemWnd(CThumbView* view);
  ~CThumbItemWnd() override;

  void SetItem(ThumbItem* item, int boxWidth, int boxHeight, int x, int y);
  void ShowItem(bool show);
  bool IsSelected() const { return m_selected; }
  void SetSelected(bool selected);
  void SelectOnlyThis();
  void UpdateLayout();
  POINT GetAnchor() const;
  SIZE GetItemSize() const;
  void MoveToAnchor(POINT point);
  POINT GetPosition() const;
  void SetPosition(POINT point);
  bool HasStoredPosition() const { return m_hasStoredPosition; }
  void SetHasStoredPosition(bool has) { m_hasStoredPosition = has; }
  RECT GetPictureRect() const { return m_layout.picture; }
  const ThumbItemLayout& Layout() const { return m_layout; }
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

 private:
  void OnPaint(wxPaintEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnLeftDouble(wxMouseEvent& event);
  void OnRightDown(wxMouseEvent& event);
  void OnRightUp(wxMouseEvent& event);
  void OnKey(wxKeyEvent& event);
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

  CThumbView* m_view;
  int m_itemId = 0;
  bool m_pressedInside = false;
  int m_pressedPart = 0;
  int m_hoverPart = 0;
  bool m_hasStoredPosition = false;
  ThumbItemLayout m_layout;
  std::unique_ptr<CAutoSizeEdit> m_stackTitleEdit;
  std::unique_ptr<CAutoSizeEdit> m_captionEdit;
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
