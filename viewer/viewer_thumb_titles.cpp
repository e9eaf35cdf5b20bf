// The strip's titles: the in-place edit of the current entry's title (a
// document's, or a stack's current page's, which renames its file) and of a
// stack's own title, and the title command with the stack title dialog.
#include <wx/dcclient.h>

#include <cstdio>

#include "common/name_rules.h"
#include "common/sjis_scan.h"
#include "dialogs/dlg_title_change.h"
#include "dialogs/title_rules.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"
#include "store/desktop_files.h"
#include "store/filing_store.h"
#include "viewer/viewer_thumb_pane.h"
#include "viewer/viewer_wnd.h"
#include "views/thumb_title_edit.h"

namespace {

constexpr const char* kCaption = "タイトル変更";
constexpr const char* kDeleted = "文書が存在していません。他のユーザーに消された可能性があります。";
constexpr size_t kMaxPathBytes = 260;

std::string WithName(const char* pattern, const std::string& name) {
  char text[640];
  std::snprintf(text, sizeof text, pattern, name.c_str());
  return text;
}

// On a shared desktop a change runs under the item's lock; every way out
// gives back this client's locks.
class CTitleLock {
 public:
  explicit CTitleLock(wxWindow* owner) : m_owner(owner) {
    m_shared = TheFilingStore().Db().GetUseLocal();
  }
  ~CTitleLock() {
    if (m_shared) TheFilingStore().Db().ReleaseAllLocks();
  }
  bool Take(LONG itemNo) {
    if (!m_shared) return true;
    CDesktopDb& db = TheFilingStore().Db();
    if (db.LockItem(itemNo)) return true;
    std::string holder;
    db.GetLockHolderName(itemNo, holder);
    const std::string text = holder.empty() ? std::string("この文書は他のユーザーが編集中です。")
                                            : WithName("この文書は%sが編集中です。", holder);
    MessageBox(platform::ui::GetHwnd(m_owner), text.c_str(), kCaption, MB_OK);
    return false;
  }

 private:
  wxWindow* m_owner;
  bool m_shared = false;
};

void Refuse(wxWindow* owner, const std::string& text) {
  MessageBox(platform::ui::GetHwnd(owner), text.c_str(), kCaption, MB_OK);
}

}  // namespace

std::optional<ThumbTitleRefusal> CheckTypedTitle(const std::string& text, bool documentTitle,
                                                 bool withExtension) {
  if (text.empty()) return ThumbTitleRefusal{"タイトルを入力してください。", false};
  if (HasForbiddenTitleChar(text))
    return ThumbTitleRefusal{
        WithName("タイトルには %s を含めないでください。", kForbiddenTitleChars), true};
  // A "." is never the trail byte of a double-byte character.
  if (documentTitle && withExtension && text.find('.') == std::string::npos)
    return ThumbTitleRefusal{"有効な拡張子を付けてください。", false};
  return std::nullopt;
}

wxRect CViewerThumbPane::TitleBand(const ViewerThumbEntry& entry, bool stackTitle) {
  wxClientDC dc(this);
  const std::string text = stackTitle ? entry.document.Title : EditableTitle(entry);
  wxFont font = GetFont();
  if (stackTitle) font = font.Bold();
  dc.SetFont(font);
  const int width = std::min(dc.GetTextExtent(platform::ui::ToWx(text)).x + 16, kThumbEntryWidth);
  const int top = entry.image.y - 22 - (stackTitle ? 22 : 0);
  return wxRect(std::max(0, (kThumbEntryWidth - width) / 2), top, width, 21);
}

std::string CViewerThumbPane::EditableTitle(const ViewerThumbEntry& entry) const {
  const ItemRecord& shown = entry.Shown();
  std::string title = shown.Title;
  if (showExtension && showExtension()) title += "." + shown.Ext;
  return title;
}

void CViewerThumbPane::OpenTitleEdit(int id, const std::string& text, const std::string& before) {
  if (!m_current) return;
  CloseTitleEdit();
  const bool stack = id == IDC_THUMB_STACK_TITLE_EDIT;
  wxRect band = TitleBand(*m_current, stack);
  int vx = 0, vy = 0;
  GetViewStart(&vx, &vy);
  if (band.y < vy * 16) {
    Scroll(0, std::max(0, (m_current->image.y - 50) / 16));
    GetViewStart(&vx, &vy);
  }
  const wxPoint at = CalcScrolledPosition(band.GetPosition());
  const RECT rect{std::max(0, at.x), at.y, at.x + band.width, at.y + band.height};
  auto edit = std::make_unique<CAutoSizeEdit>();
  wxFont font = GetFont();
  if (stack) font = font.Bold();
  if (!edit->Create(this, id, rect, this, font, text)) return;
  edit->m_initialText = before;
  edit->SetMinWidth(band.width);
  edit->FitToText();
  edit->SetFocus();
  edit->SelectAll();
  m_titleEdit = std::move(edit);
  m_titleBefore = before;
}

void CViewerThumbPane::CloseTitleEdit() {
  if (!m_titleEdit) return;
  // The edit may still be the window that reported its end: it goes once
  // the events under way are done.
  CAutoSizeEdit* edit = m_titleEdit.release();
  edit->Hide();
  edit->Destroy();
}

void CViewerThumbPane::BeginTitleEdit(const std::string* typed) {
  if (!m_current) return;
  CFilingStore& store = TheFilingStore();
  if (store.Db().GetUseLocal()) {
    ItemRecord again;
    again.ItemNo = m_current->Shown().ItemNo;
    if (!store.Db().GetItem(again) || again.ItemNo == 0) {
      AfxMessageBox(kDeleted);
      store.NotifyCurrentChanged(0, false);
      return;
    }
  }
  const std::string before = EditableTitle(*m_current);
  OpenTitleEdit(IDC_THUMB_TITLE_EDIT, typed ? *typed : before, before);
}

void CViewerThumbPane::BeginStackTitleEdit(const std::string* typed) {
  if (!m_current || !m_current->IsStack()) return;
  const std::string before = m_current->document.Title;
  OpenTitleEdit(IDC_THUMB_STACK_TITLE_EDIT, typed ? *typed : before, before);
}

LRESULT CViewerThumbPane::OnTitleEdited(WPARAM id, LPARAM cancelled) {
  if (!m_titleEdit) return 0;
  if (cancelled) {
    CloseTitleEdit();
    SetFocus();
    return 0;
  }
  const bool stack = static_cast<int>(id) == IDC_THUMB_STACK_TITLE_EDIT;
  const std::string text = TrimSingleByteSpace(m_titleEdit->GetSingleLineText());
  const std::string before = m_titleBefore;
  const bool withExtension = showExtension && showExtension();
  if (auto refusal = CheckTypedTitle(text, !stack, withExtension)) {
    CloseTitleEdit();
    Refuse(this, refusal->message);
    const std::string again = refusal->keepTyped ? text : before;
    if (stack)
      BeginStackTitleEdit(&again);
    else
      BeginTitleEdit(&again);
    return 0;
  }
  CloseTitleEdit();
  if (text == before || !m_current) {
    SetFocus();
    return 0;
  }
  const bool changed = stack ? CommitStackTitle(text) : CommitDocumentTitle(text);
  if (changed) Refresh();
  SetFocus();
  return 0;
}

bool CViewerThumbPane::CommitDocumentTitle(const std::string& text) {
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  const LONG itemNo = m_current->Shown().ItemNo;
  CTitleLock lock(this);
  if (!lock.Take(itemNo)) return false;
  ItemRecord item;
  std::string folder;
  if (!store.GetItemFilePath(itemNo, &item, folder, true)) return false;
  std::string title = text, ext = item.Ext;
  if (showExtension && showExtension()) {
    const size_t dot = text.rfind('.');
    title = text.substr(0, dot);
    ext = text.substr(dot + 1);
  }
  const std::string oldPath = folder + item.Title + "." + item.Ext;
  const std::string newPath = folder + title + "." + ext;
  const DWORD attributes = GetFileAttributes(oldPath.c_str());
  LONG found = 0, other = 0;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    Refuse(this, "このファイルは書き込み禁止です。");
    return false;
  }
  if (newPath.size() > kMaxPathBytes || !platform::fs::FitsNameBound(title + "." + ext)) {
    Refuse(this, "文書名が長すぎます。");
    return false;
  }
  if (const DocumentNameClash clash = FindDocumentNameClash(
          db.GetMainDbPath(), folder, title + "." + ext, item.Title + "." + item.Ext);
      clash != DocumentNameClash::kNone) {
    Refuse(this, DocumentNameClashText(clash));
    return false;
  }
  if (GetFileAttributes(newPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
    Refuse(this, "このタイトルのファイルが既に存在しています。");
    return false;
  }
  if (db.FindItemByName(item.FolderNo, title, ext, &found, &other) && found && other != itemNo) {
    Refuse(this, "このタイトルの文書が既に存在しています。");
    return false;
  }
  const bool held = m_viewer && m_viewer->IsDocumentFileHeld();
  if (m_viewer) m_viewer->ReleaseDocumentFile();
  bool done = false;
  if (MoveFile(oldPath.c_str(), newPath.c_str())) {
    ItemRecord changed = item;
    changed.Title = title;
    changed.Ext = ext;
    if (db.UpdateItemFields(1, changed)) {
      done = true;
    } else {
      // The row keeps the old name, so the file must too.
      MoveFile(newPath.c_str(), oldPath.c_str());
    }
  }
  if (!done) Refuse(this, "タイトルの変更に失敗しました。");
  if (done) {
    ItemRecord& row = m_current->IsStack() ? m_current->page : m_current->document;
    row.Title = title;
    row.Ext = ext;
    if (m_viewer) m_viewer->RefreshOpenRecord(itemNo);
  }
  if (m_viewer && held) m_viewer->HoldDocumentFile();
  return done;
}

bool CViewerThumbPane::CommitStackTitle(const std::string& text) {
  CDesktopDb& db = TheFilingStore().Db();
  ItemRecord stack = m_current->document;
  CTitleLock lock(this);
  if (!lock.Take(stack.ItemNo)) return false;
  if (text.size() > kMaxPathBytes) {
    Refuse(this, "スタック名が長すぎます。");
    return false;
  }
  LONG found = 0, other = 0;
  if (db.FindStackByTitle(stack.FolderNo, text, &found, &other) && found && other != stack.ItemNo) {
    Refuse(this, "このタイトルの文書が既に存在しています。");
    return false;
  }
  stack.Title = text;
  if (!db.UpdateItemFields(1, stack)) {
    Refuse(this, "タイトルの変更に失敗しました。");
    return false;
  }
  m_current->document.Title = text;
  if (m_viewer) m_viewer->RefreshOpenRecord(stack.ItemNo);
  return true;
}

void CViewerThumbPane::ChangeTitleCommand() {
  if (!m_current) return;
  if (!m_current->IsStack()) {
    BeginTitleEdit();
    return;
  }
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  const LONG stackNo = m_current->document.ItemNo;
  {
    CTitleLock lock(this);
    if (!lock.Take(stackNo)) return;
    if (m_viewer) m_viewer->ReleaseDocumentFile();
    std::string directory;
    if (store.GetFolderPathByNo(m_current->document.FolderNo, directory, true)) {
      while (common::EndsWithCharSjis(directory, '\\')) directory.pop_back();
      CDlgTitleChange dialog(this);
      dialog.m_stackNo = stackNo;
      dialog.m_directory = directory;
      if (dialog.DoModal() == IDOK) {
        ItemRecord stack;
        stack.ItemNo = stackNo;
        if (db.GetItem(stack) && stack.ItemNo != 0) {
          // The row does not hold the page count.
          stack.PageCount = m_current->document.PageCount;
          stack.PageNo = m_current->document.PageNo;
          m_current->document = stack;
          ItemRecord page;
          page.ItemNo = m_current->page.ItemNo;
          if (db.GetItem(page) && page.ItemNo != 0) m_current->page = page;
        }
        Refresh();
        if (m_viewer) m_viewer->RefreshOpenRecord(m_current->page.ItemNo);
      }
    }
    if (m_viewer) m_viewer->HoldDocumentFile();
  }
  SetFocus();
}
