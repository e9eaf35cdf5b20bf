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

namespace {

using namespace resources::cmd;

struct CommandOp {
  int command;
  int code;
  bool withId;
};

// The item menus' commands and the operation each posts to the data pane.
constexpr CommandOp kCommands[] = {
    {ID_COPY, 15, false},
    {ID_ITEM_DELETE, 1, false},
    {ID_STACK_CHANGE_TITLE, 12, true},
    {ID_ITEM_CHANGE_TITLE, 12, true},
    {ID_ITEM_OCR, 5, true},
    {ID_ITEM_ROTATE_LEFT, 30, true},
    {ID_ITEM_ROTATE_180, 31, true},
    {ID_ITEM_ROTATE_RIGHT, 32, true},
    {ID_STACK_DUPLICATE_ALL, 8, true},
    {ID_STACK_DUPLICATE_PAGE, 9, true},
    {ID_ITEM_DUPLICATE, 10, true},
    {ID_ITEM_STACK, 33, false},
    {ID_STACK_PAGE_ORDER, 11, true},
    {ID_STACK_UNSTACK_ONE_PAGE, 3, true},
    {ID_STACK_UNSTACK_ALL, 4, true},
    {ID_ITEM_PROPERTIES, 7, true},
    {ID_ITEM_EXPORT, 6, false},
    {ID_ITEM_DEBUG_DETAILS, 29, true},
    {ID_ITEM_CONVERT_FORMAT, 35, true},
    {ID_UPDATE_THUMBNAILS, 34, true},
    {ID_ITEM_GO_TO_FOLDER, 25, true},
    {ID_ITEM_ENCRYPT, 40, true},
    {ID_ITEM_DECRYPT, 41, true},
    {ID_ITEM_ENCRYPT_WITH_PASSWORD, 39, true},
    {ID_ITEM_ROTATE_VIDEO, 50, true},
    {ID_ITEM_TO_IMAGES, 43, true},
};

// Single-byte white space at both ends goes; a double-byte space stays.
std::string TrimSingleByteSpace(const std::string& text) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && space(text[begin])) ++begin;
  while (end > begin && space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

UINT KeyFlags(const wxMouseEvent& event) {
  UINT flags = 0;
  if (event.LeftIsDown()) flags |= MK_LBUTTON;
  if (event.RightIsDown()) flags |= MK_RBUTTON;
  if (event.ShiftDown()) flags |= MK_SHIFT;
  if (event.ControlDown()) flags |= MK_CONTROL;
  return flags;
}

POINT Pt(const wxPoint& p) { return POINT{p.x, p.y}; }

void Grey(wxMenu* menu, int id) {
  if (menu->FindItem(id)) menu->Enable(id, false);
}

}  // namespace

void CThumbItemWnd::PostOp(int code, LPARAM argument) {
  PostMessage(platform::ui::GetHwnd(m_view), WM_THUMB_DATAPANE_OP, static_cast<WPARAM>(code),
              argument);
}

void CThumbItemWnd::RunCommand(int id) {
  if (id == ID_ITEM_DEBUG_COMMAND) return;  // the debugging command does nothing
  if (id >= ID_LAUNCH_ENTRY_FIRST && id <= ID_LAUNCH_ENTRY_LAST) {
    if (wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr)
      PostMessage(platform::ui::GetHwnd(top), WM_COMMAND, static_cast<WPARAM>(id), 0);
    return;
  }
  for (const CommandOp& op : kCommands) {
    if (op.command != id) continue;
    PostOp(op.code, op.withId ? m_itemId : 0);
    return;
  }
}

void CThumbItemWnd::OnMenu(wxCommandEvent& event) { RunCommand(event.GetId()); }

void CThumbItemWnd::OnCaptureLost(wxMouseCaptureLostEvent&) {
  m_hoverPart = 0;
  m_pressedPart = 0;
  m_pressedInside = false;
  if (m_buttonState == 2) m_buttonState = 0;
  Refresh(false);
}

void CThumbItemWnd::OnKey(wxKeyEvent& event) {
  // Auto-repeated keys are not passed on, as only a repeat count of 1 is.
  if (event.GetEventType() == wxEVT_KEY_DOWN && event.IsAutoRepeat()) {
    event.Skip();
    return;
  }
  const UINT vk = platform::ui::VirtualKeyFromToolkit(event.GetKeyCode());
  m_view->HandleKey(event.GetEventType() == wxEVT_KEY_DOWN ? 1 : 2, vk);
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
      const UINT flags = KeyFlags(event);
      if (IsHiddenSettingsEnabled() && IsHiddenSettingsClick(flags)) {
        ShowHiddenMenu(event.GetPosition());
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

void CThumbItemWnd::ShowHiddenMenu(const wxPoint& point) {
  SetSelected(true);
  if (m_view->CountSelected(0xFFF2) >= 2) return;
  std::unique_ptr<wxMenu> menu(platform::ui::LoadPopupMenu(resources::view::IDR_THUMB_MENUS,
                                                           resources::view::kHiddenCommandsPopup));
  if (!menu) return;
  ThumbItem* item = Item();
  if (!item || item->ShownRecord.ItemType != 5) Grey(menu.get(), ID_ITEM_CONVERT_FORMAT);
  PopupMenu(menu.get(), point);
}

wxMenu* CThumbItemWnd::BuildItemMenu(UINT keyFlags) {
  ThumbItem* item = Item();
  if (!item) return nullptr;
  IThumbViewHost* host = m_view->Host();
  CFilingStore& store = TheFilingStore();
  const LONG nodeKind = store.CurrentFolder().NodeKind;
  const bool search = (nodeKind & NODE_SEARCH) != 0;
  const bool virtualNode = search || !IsRealFolderNode();
  m_rightKeyFlags = virtualNode ? 0 : static_cast<int>(keyFlags);
  if (m_rightKeyFlags & (MK_SHIFT | MK_CONTROL))
    SetSelected(true);
  else if (!m_selected)
    SelectOnlyThis();
  LONG desktopKind = 0, desktopNumber = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&desktopKind, &desktopNumber, &flag);
  const DesktopRegistration* registration =
      store.GetDesktopRegistration(desktopKind, desktopNumber);
  const bool readOnly = registration && registration->ReadOnly;
  const int selected = std::min(host->CountSelected(0xFFF2), 2);
  const bool image = host->CountSelected(0x81) > 0;
  const bool stack = item->IsStack != 0;
  wxMenu* menu = platform::ui::LoadPopupMenu(
      resources::view::IDR_THUMB_MENUS,
      stack ? resources::view::kStackPopup : resources::view::kDocumentPopup);
  if (!menu) return nullptr;
  // Launch applications.
  if (wxMenuItem* launchItem = menu->FindItemByPosition(7)) {
    if (wxMenu* launch = launchItem->GetSubMenu()) {
      const int count = host->LaunchEntryCount();
      if (count == 0) {
        launchItem->Enable(false);
      } else {
        for (int id = ID_LAUNCH_ENTRY_FIRST; id <= ID_LAUNCH_ENTRY_PLACEHOLDER_LAST; ++id)
          if (launch->FindItem(id)) launch->Destroy(id);
        for (int i = 1; i <= count; ++i) {
          std::string name = host->LaunchEntryName(i - 1);
          if (name.find('&') == std::string::npos) {
            char suffix[16];
            snprintf(suffix, sizeof suffix, "(&%d)", i >= 10 ? 0 : i);
            name += suffix;
          }
          launch->Append(ID_LAUNCH_ENTRY_FIRST - 1 + i, platform::ui::ToWx(name));
          const DWORD flags = host->LaunchEntryFlags(i - 1);
          bool grey = false;
          if (flags & 0x80000000u)
            grey = selected == 0;
          else if (flags & 1)
            grey = true;
          else if (flags & 2)
            grey = selected != 1;
          if (grey) launch->Enable(ID_LAUNCH_ENTRY_FIRST - 1 + i, false);
        }
      }
    }
  }
  const int titleId = stack ? ID_STACK_CHANGE_TITLE : ID_ITEM_CHANGE_TITLE;
  if (readOnly)
    for (int id :
         {ID_ITEM_DELETE, titleId, ID_ITEM_ROTATE_RIGHT, ID_ITEM_ROTATE_180, ID_ITEM_ROTATE_LEFT})
      Grey(menu, id);
  if (selected >= 2) {
    Grey(menu, titleId);
    if (stack) Grey(menu, ID_STACK_DUPLICATE_PAGE);
  }
  if (!image) {
    Grey(menu, ID_ITEM_OCR);
    if (wxMenuItem* rotate = menu->FindItemByPosition(9)) rotate->Enable(false);
  }
  if (virtualNode || readOnly) {
    if (stack) {
      Grey(menu, ID_STACK_DUPLICATE_PAGE);
      Grey(menu, ID_STACK_DUPLICATE_ALL);
    } else {
      Grey(menu, ID_ITEM_DUPLICATE);
    }
  }
  if (selected <= 1) Grey(menu, ID_ITEM_STACK);
  if (stack && (virtualNode || selected >= 2))
    for (int id : {ID_STACK_PAGE_ORDER, ID_STACK_UNSTACK_ONE_PAGE, ID_STACK_UNSTACK_ALL})
      Grey(menu, id);
  if (selected >= 2) Grey(menu, ID_ITEM_PROPERTIES);
  if (search) {
    menu->Insert(5, ID_ITEM_GO_TO_FOLDER, platform::ui::ToWx("フォルダに移動"));
    if (selected >= 2) menu->Enable(ID_ITEM_GO_TO_FOLDER, false);
  }
  const DWORD type = item->ShownRecord.ItemType;
  if (type == 7 || type == 0) {
    std::string pattern = "." + item->ShownRecord.Ext + "|";
    std::transform(pattern.begin(), pattern.end(), pattern.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    if (host->ThumbnailExtensions().find(pattern) == std::string::npos)
      menu->SetLabel(ID_UPDATE_THUMBNAILS, platform::ui::ToWx("サムネイルの選択(&N)"));
  }
  if (host->CountSelected(0x861) == 0) Grey(menu, ID_ITEM_TO_IMAGES);
  if (!stack && type == 12) Grey(menu, ID_UPDATE_THUMBNAILS);
  // Encryption entries by what the selection holds.
  bool anyEncrypted = false, anyPlain = false;
  std::vector<ThumbItem*> docs(static_cast<size_t>(std::max(m_view->GetShownCount(), 1)));
  const int count = m_view->GetSelectedDocs(docs.data(), static_cast<int>(docs.size()));
  for (int i = 0; i < count; ++i) {
    ThumbItem* doc = docs[static_cast<size_t>(i)];
    if (doc->IsStack) {
      // The pages read before a failure still count.
      std::vector<ItemRecord> pages;
      ReadStackPages(store.Db(), doc->StackRecord.ItemNo, pages);
      for (const ItemRecord& page : pages) ((page.ExtFlag & 1) ? anyEncrypted : anyPlain) = true;
    } else {
      ((doc->ShownRecord.ExtFlag & 1) ? anyEncrypted : anyPlain) = true;
    }
  }
  if (count > 0) {
    if (!anyEncrypted) Grey(menu, ID_ITEM_DECRYPT);
    if (!anyPlain) Grey(menu, ID_ITEM_ENCRYPT);
  }
  return menu;
}

void CThumbItemWnd::ContextMenu(const wxMouseEvent& event) {
  if (m_buttonState != 2) return;
  m_buttonState = 0;
  if (HasCapture()) ReleaseMouse();
  if (HitTestPart(Pt(event.GetPosition())) != PART_PICTURE) return;
  std::unique_ptr<wxMenu> menu(BuildItemMenu(KeyFlags(event)));
  if (menu) PopupMenu(menu.get(), event.GetPosition());
}

void CThumbItemWnd::BeginTitleEdit(int kind, const std::string* replacement) {
  ThumbItem* item = Item();
  if (!item) return;
  const RECT& part = kind == 1 ? m_layout.titleBand : m_layout.caption;
  if (part.right <= part.left) return;
  const std::string stored = kind == 1 ? item->StackRecord.Title : EditableTitle();
  const wxPoint origin = GetRect().GetPosition();
  RECT rect{origin.x + part.left + 1, origin.y + part.top, origin.x + part.right,
            origin.y + part.bottom};
  auto edit = std::make_unique<CAutoSizeEdit>();
  const wxFont& font = kind == 1 ? m_view->BoldFont() : m_view->NormalFont();
  // The edit tells the item's window when it ends: the item keeps that
  // window while the edit is open.
  wxWindow* owner = m_view->WindowFor(this);
  if (!edit->Create(m_view, kind == 1 ? IDC_STACK_TITLE_EDIT : IDC_CAPTION_EDIT, rect, owner, font,
                    replacement ? *replacement : stored))
    return;
  edit->SetMeasureFont(m_view->BoldFont());
  edit->m_initialText = stored;
  edit->Raise();
  edit->SetMinWidth(rect.right - rect.left);
  edit->FitToText();
  edit->SetFocus();
  edit->SelectAll();
  (kind == 1 ? m_stackTitleEdit : m_captionEdit) = std::move(edit);
  m_view->Host()->SetEditAccelerators(1);
}

LRESULT CThumbItemWnd::OnTitleEditEnd(WPARAM id, LPARAM cancel) {
  m_view->Host()->SetEditAccelerators(0);
  const int kind = static_cast<int>(id) == IDC_STACK_TITLE_EDIT ? 1 : 2;
  // The window is pooled: an edit that ended after its item let the window
  // go leaves nothing to do for the item it shows now.
  if (!(kind == 1 ? m_stackTitleEdit : m_captionEdit)) return 0;
  std::string rejected;
  const bool reopen = Commit(kind, cancel, &rejected) > 0;
  if (!reopen) {
    SetFocus();
    UpdateLayout();
  }
  return 0;
}

int CThumbItemWnd::Commit(int kind, LPARAM cancel, std::string* rejected) {
  std::unique_ptr<CAutoSizeEdit>& edit = kind == 1 ? m_stackTitleEdit : m_captionEdit;
  if (!edit) return 0;
  bool reopen = false;
  if (cancel == 0) {
    const std::string text = TrimSingleByteSpace(edit->GetSingleLineText());
    if (text != edit->m_initialText) {
      IThumbViewHost* host = m_view->Host();
      const int result = kind == 1 ? host->ChangeTitle(m_itemId, edit->m_initialText, text)
                                   : host->ChangeTitleAndFile(m_itemId, edit->m_initialText, text);
      if (result != 0 && result != -1) {
        const std::string message = host->TitleErrorText(result, text);
        MessageBox(platform::ui::GetHwnd(m_canvas ? static_cast<wxWindow*>(m_canvas) : m_view),
                   message.c_str(), "タイトルの変更", MB_OK | MB_ICONWARNING);
        if (result > 0) {
          reopen = true;
          *rejected = text;
        }
      }
    }
  }
  edit.reset();
  if (reopen) BeginTitleEdit(kind, rejected);
  return reopen ? 1 : 0;
}
