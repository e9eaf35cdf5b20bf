// The item window's input: hover and hot parts, selection with Ctrl and
// Shift, drag start, page stepping of stacks, the context menus and their
// commands, and the in-place title edit.
#include <wx/app.h>
#include <wx/menu.h>

#include <algorithm>
#include <cstring>

#include "common/system_utils.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/view_ids.h"
#include "store/displayed_items.h"
#include "store/stack_changes.h"
#include "views/thumb_item_wnd.h"
#include "views/thumb_view.h"
#include "views/thumb_view_menus.h"

namespace {

using namespace resources::cmd;

POINT Pt(const wxPoint& p) { return POINT{p.x, p.y}; }

}  // namespace

void CThumbItemWnd::PostOp(int code, LPARAM argument) {
  PostMessage(platform::ui::GetHwnd(m_view), WM_THUMB_DATAPANE_OP, static_cast<WPARAM>(code),
              argument);
}

void CThumbItemWnd::RunCommand(int id) {
  if (id == ID_ITEM_DEBUG_COMMAND) return;  // the debugging command does nothing
  if (PassOnThumbCommand(m_view->Host(), id)) return;
  int code = 0;
  LPARAM argument = 0;
  if (ThumbCommandOperation(id, m_itemId, &code, &argument)) PostOp(code, argument);
}

void CThumbItemWnd::OnMenu(wxCommandEvent& event) { RunCommand(event.GetId()); }

void CThumbItemWnd::OnCaptureLost(wxMouseCaptureLostEvent&) {
  m_hoverPart = 0;
  m_pressedPart = 0;
  m_pressedInside = false;
  if (m_buttonState == 2) m_buttonState = 0;
  Refresh(false);
}

// The document's keys are the view's: they share its record of the keys
// held down, so a held key's repeats do not act here either.
void CThumbItemWnd::OnKey(wxKeyEvent& event) {
  if (!m_view->ToolkitKey(event.GetEventType() == wxEVT_KEY_DOWN, event.GetKeyCode())) event.Skip();
}

void CThumbItemWnd::OnFocusLost(wxFocusEvent& event) {
  m_view->ForgetKeys();
  event.Skip();
}

void CThumbItemWnd::OnMouseMove(wxMouseEvent& event) {
  const int part = HitTestPart(Pt(event.GetPosition()));
  if (m_leftDownPart == 0) {
    PostMessage(platform::ui::GetHwnd(m_view), WM_THUMB_HOVER, m_itemId, 0);
    const int hover = (part >= PART_PREV_BUTTON && part <= PART_NEXT_ARROW) ? part : 0;
    if (hover != m_hoverPart) {
      m_hoverPart = hover;
      if (hover && !HasCapture()) CaptureMouse();
      if (!hover && HasCapture()) ReleaseMouse();
      RefreshRect(platform::ui::ToWxRect(PartRect(hover ? hover : PART_PREV_BUTTON)), false);
      if (!hover) {
        RefreshRect(platform::ui::ToWxRect(m_layout.prevArrow), false);
        RefreshRect(platform::ui::ToWxRect(m_layout.nextArrow), false);
      }
    }
  } else if (m_leftDownPart <= PART_PICTURE) {
    PostMessage(platform::ui::GetHwnd(m_view), WM_THUMB_HOVER, m_itemId, 0);
    // A press on the picture becomes a drag of the selection once the
    // pointer moves beyond the system's drag distance.
    if (m_leftDownPart == PART_PICTURE && m_buttonState == 1 && event.LeftIsDown() &&
        !m_dragStarted) {
      const wxPoint d = event.GetPosition() - m_pressPoint;
      if (std::abs(d.x) > GetSystemMetrics(SM_CXDRAG) ||
          std::abs(d.y) > GetSystemMetrics(SM_CYDRAG)) {
        m_dragStarted = true;
        const wxPoint start = m_view->ScreenToClient(ClientToScreen(m_pressPoint));
        m_dragResult = m_view->StartDragSelection(start.x, start.y);
      }
    }
  } else {
    if (m_pressedPart) {
      const bool inside = part == m_pressedPart;
      if (inside != m_pressedInside) {
        m_pressedInside = inside;
        RefreshRect(platform::ui::ToWxRect(PartRect(m_pressedPart)), false);
      }
    } else {
      PostMessage(platform::ui::GetHwnd(m_view), WM_THUMB_HOVER, m_itemId, 0);
    }
  }
  event.Skip();
}

void CThumbItemWnd::TitlePress(int part, bool left) {
  BringToTop();
  SetFocus();
  if (left && m_selected) {
    m_pendingTitlePart = part;
    return;
  }
  if (!left && m_selected) {
    SetSelected(false);
    return;
  }
  if (m_selected) return;
  const LONG kind = TheFilingStore().CurrentFolder().NodeKind;
  if (kind == 0 || (kind & NODE_LEVEL_ROOT) || IsRealFolderNode())
    SetSelected(true);
  else
    SelectOnlyThis();
}

void CThumbItemWnd::PicturePress(const wxMouseEvent& event) {
  bool ctrl = event.ControlDown();
  bool shift = event.ShiftDown();
  if ((ctrl && shift) || m_buttonState == 2) return;
  m_buttonState = 1;
  BringToTop();
  if (!IsRealFolderNode()) ctrl = shift = false;
  m_wasSelected = m_selected;
  m_pressModifiers = ctrl || shift;
  if (m_pressModifiers)
    SetSelected(true);
  else if (!m_selected)
    SelectOnlyThis();
  SetFocus();
  Update();
  m_pressPoint = event.GetPosition();
  m_dragStarted = false;
  m_dragResult = 0;
  if (!HasCapture()) CaptureMouse();
}

// The end of a press on the picture: without a drag, a Ctrl or Shift click
// toggles the document and a plain click on a selected one keeps it alone.
void CThumbItemWnd::FinishPicturePress() {
  if (HasCapture()) ReleaseMouse();
  const bool dragged = m_dragStarted && m_dragResult != 0;
  m_buttonState = 0;
  if (!dragged) {
    if (m_pressModifiers)
      SetSelected(!m_wasSelected);
    else if (m_wasSelected)
      SelectOnlyThis();
  }
  m_dragStarted = false;
}

void CThumbItemWnd::HotPartPress(int part) {
  BringToTop();
  SetFocus();
  m_view->SelectOnly(m_itemId);
  ThumbItem* item = Item();
  if (!item) return;
  const bool previous = part == PART_PREV_BUTTON || part == PART_PREV_ARROW;
  const bool next = part == PART_NEXT_BUTTON || part == PART_NEXT_ARROW;
  if ((previous && item->StackRecord.PageNo <= 1) ||
      (next && item->StackRecord.PageCount <= item->StackRecord.PageNo)) {
    wxBell();
    return;
  }
  m_pressedPart = part;
  m_pressedInside = true;
  RefreshRect(platform::ui::ToWxRect(PartRect(part)), false);
  if (!HasCapture()) CaptureMouse();
}

void CThumbItemWnd::OnLeftDown(wxMouseEvent& event) {
  m_leftDownPart = HitTestPart(Pt(event.GetPosition()));
  switch (m_leftDownPart) {
    case PART_TITLE_BAND:
    case PART_CAPTION:
      TitlePress(m_leftDownPart, true);
      break;
    case PART_PICTURE:
      PicturePress(event);
      break;
    case PART_NONE:
      // Outside the window's shape: the view's background under it.
      m_view->BackgroundLeftDown(m_view->ScreenToClient(ClientToScreen(event.GetPosition())));
      break;
    default:
      HotPartPress(m_leftDownPart);
      break;
  }
}

void CThumbItemWnd::OnLeftUp(wxMouseEvent& event) {
  const int part = HitTestPart(Pt(event.GetPosition()));
  switch (m_leftDownPart) {
    case PART_TITLE_BAND:
    case PART_CAPTION: {
      const int pending = m_pendingTitlePart;
      m_pendingTitlePart = 0;
      if (pending == m_leftDownPart && part == pending) BeginTitleEdit(pending);
      break;
    }
    case PART_PICTURE:
      if (m_buttonState == 1) FinishPicturePress();
      break;
    case PART_PREV_BUTTON:
    case PART_NEXT_BUTTON:
    case PART_PAGE_COUNTER:
    case PART_PREV_ARROW:
    case PART_NEXT_ARROW: {
      if (HasCapture()) ReleaseMouse();
      if (m_hoverPart) {
        m_hoverPart = 0;
        RefreshRect(platform::ui::ToWxRect(m_layout.pageBar), false);
      }
      const int pressed = m_pressedPart;
      m_pressedPart = 0;
      const bool inside = m_pressedInside;
      m_pressedInside = false;
      if (pressed && inside) {
        RefreshRect(platform::ui::ToWxRect(PartRect(pressed)), false);
        if (pressed == PART_PAGE_COUNTER) Update();
        StepPage(pressed);
      }
      break;
    }
    default:
      break;
  }
  m_leftDownPart = 0;
  event.Skip();
}

void CThumbItemWnd::OnLeftDouble(wxMouseEvent& event) {
  m_leftDownPart = HitTestPart(Pt(event.GetPosition()));
  if (m_leftDownPart == PART_PICTURE) {
    if (m_buttonState == 0) PostMessage(platform::ui::GetHwnd(m_view), WM_THUMB_OPEN, m_itemId, 0);
  } else if (m_leftDownPart >= PART_PREV_BUTTON) {
    HotPartPress(m_leftDownPart);
  }
  event.Skip();
}

void CThumbItemWnd::StepPage(int part) {
  ThumbItem* item = Item();
  if (!item) return;
  if (part == PART_PAGE_COUNTER) {
    PostOp(11, m_itemId);
    return;
  }
  ItemRecord stack = item->StackRecord;
  stack.PageNo += (part == PART_PREV_BUTTON || part == PART_PREV_ARROW) ? -1 : 1;
  ItemRecord page;
  ThumbRecord thumb;
  ShowStackPage(TheFilingStore().Db(), stack, page, thumb);
  item->StackRecord = stack;
  item->ShownRecord = page;
  if (page.ExtFlag & 1) {
    ClearPicture();
    UpdateLayout();
    Refresh(false);
  } else {
    const POINT position = GetPosition();
    m_view->Host()->FillThumbItem(item, thumb, item->LayoutWidth, item->LayoutHeight, position.x,
                                  position.y);
  }
  SetSelected(true);
}

void CThumbItemWnd::OnRightDown(wxMouseEvent& event) {
  m_rightDownPart = HitTestPart(Pt(event.GetPosition()));
  switch (m_rightDownPart) {
    case PART_TITLE_BAND:
    case PART_CAPTION:
      TitlePress(m_rightDownPart, false);
      break;
    case PART_PICTURE: {
      if (IsHiddenSettingsEnabled() && IsHiddenSettingsClick(platform::ui::MouseKeyFlags(event))) {
        OnRightDouble(event);
        break;
      }
      if (event.ControlDown() || m_buttonState == 1) break;
      m_buttonState = 2;
      SetFocus();
      if (!HasCapture()) CaptureMouse();
      break;
    }
    case PART_NONE:
      break;
    default:
      SetFocus();
      break;
  }
}

void CThumbItemWnd::OnRightUp(wxMouseEvent& event) {
  if (m_rightDownPart == PART_PICTURE) ContextMenu(event);
  m_rightDownPart = 0;
}

void CThumbItemWnd::OnRightDouble(wxMouseEvent& event) {
  m_rightDownPart = HitTestPart(Pt(event.GetPosition()));
  if (m_rightDownPart == PART_PICTURE &&
      IsHiddenSettingsGesture(platform::ui::MouseKeyFlags(event)))
    ShowHiddenMenu(event.GetPosition());
}

void CThumbItemWnd::ShowHiddenMenu(const wxPoint& point) {
  SetSelected(true);
  if (m_view->CountSelected(0xFFF2) >= 2) return;
  std::unique_ptr<wxMenu> menu(BuildHiddenCommandMenu(Item()));
  if (menu) PopupMenu(menu.get(), point);
}

wxMenu* CThumbItemWnd::BuildItemMenu(UINT keyFlags) {
  ThumbItem* item = Item();
  if (!item) return nullptr;
  m_rightKeyFlags = IsVirtualNodeShown() ? 0 : static_cast<int>(keyFlags);
  if (m_rightKeyFlags & (MK_SHIFT | MK_CONTROL))
    SetSelected(true);
  else if (!m_selected)
    SelectOnlyThis();
  ItemMenuRequest request;
  request.item = item;
  std::vector<ThumbItem*> docs(static_cast<size_t>(std::max(m_view->GetShownCount(), 1)));
  const int count = m_view->GetSelectedDocs(docs.data(), static_cast<int>(docs.size()));
  docs.resize(static_cast<size_t>(std::max(count, 0)));
  request.selection = std::move(docs);
  return BuildThumbItemMenu(m_view->Host(), request);
}

void CThumbItemWnd::ContextMenu(const wxMouseEvent& event) {
  if (m_buttonState != 2) return;
  m_buttonState = 0;
  if (HasCapture()) ReleaseMouse();
  if (HitTestPart(Pt(event.GetPosition())) != PART_PICTURE) return;
  std::unique_ptr<wxMenu> menu(BuildItemMenu(platform::ui::MouseKeyFlags(event)));
  if (menu) PopupMenu(menu.get(), event.GetPosition());
}

void CThumbItemWnd::BeginTitleEdit(int kind, const std::string* replacement) {
  ThumbItem* item = Item();
  if (!item) return;
  MeasureCaption();
  const RECT& part = kind == 1 ? m_layout.titleBand : m_layout.caption;
  if (part.right <= part.left) return;
  const std::string stored = kind == 1 ? item->StackRecord.Title : EditableTitle();
  const wxFont& font = kind == 1 ? m_view->BoldFont() : m_view->NormalFont();
  // The edit tells the item's window when it ends: the item keeps that
  // window while the edit is open. The edit lies in the view over the
  // title, in a window of its own above the items' windows, so that it can
  // grow over the neighbouring items as the title grows.
  wxWindow* owner = m_view->WindowFor(this);
  const wxPoint at = owner->GetPosition();
  const RECT rect{at.x + part.left + 1, at.y + part.top, at.x + part.right, at.y + part.bottom};
  TitleEditPtr edit(new CAutoSizeEdit);
  if (!edit->CreateInOwnWindow(m_view, kind == 1 ? IDC_STACK_TITLE_EDIT : IDC_CAPTION_EDIT, rect,
                               owner, font, replacement ? *replacement : stored))
    return;
  edit->SetMeasureFont(m_view->BoldFont());
  edit->m_initialText = stored;
  edit->Raise();
  edit->SetMinWidth(rect.right - rect.left);
  edit->FitToText();
  edit->SetFocus();
  edit->SelectAll();
  (kind == 1 ? m_stackTitleEdit : m_captionEdit) = std::move(edit);
}

LRESULT CThumbItemWnd::OnTitleEditEnd(WPARAM id, LPARAM cancel) {
  const int kind = static_cast<int>(id) == IDC_STACK_TITLE_EDIT ? 1 : 2;
  // The window is pooled: an edit that ended after its item let the window
  // go leaves nothing to do for the item it shows now.
  if (!(kind == 1 ? m_stackTitleEdit : m_captionEdit) || m_committing) return 0;
  const auto title = [this, kind] {
    const ThumbItem* item = Item();
    return !item ? std::string() : kind == 1 ? item->StackRecord.Title : EditableTitle();
  };
  const std::string before = title();
  std::string rejected;
  const bool reopen = Commit(kind, cancel, &rejected) > 0;
  if (reopen) return 0;
  SetFocus();
  UpdateLayout();
  // A new title gives the document another width, and perhaps another
  // place in the order: the view is laid out again as when the folder is
  // shown, so that the document does not reach over its neighbours.
  if (title() != before) m_view->Host()->ArrangeAsShown();
  return 0;
}

int CThumbItemWnd::Commit(int kind, LPARAM cancel, std::string* rejected) {
  TitleEditPtr& edit = kind == 1 ? m_stackTitleEdit : m_captionEdit;
  // An end asked for while the text is committed (a command run by the
  // change that ends open edits) finds the edit ending already.
  if (!edit || m_committing) return 0;
  m_committing = true;
  const bool reopen =
      cancel == 0 &&
      CommitTitleEdit(m_view->Host(),
                      platform::ui::GetHwnd(m_canvas ? static_cast<wxWindow*>(m_canvas) : m_view),
                      m_itemId, kind, edit->GetSingleLineText(), edit->m_initialText, rejected);
  m_committing = false;
  edit.reset();
  if (reopen) BeginTitleEdit(kind, rejected);
  return reopen ? 1 : 0;
}
