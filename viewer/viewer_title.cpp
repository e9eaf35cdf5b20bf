// Renaming the shown document, or its stack, from a recognised text.
#include <cstdio>
#include <cstring>

#include "common/name_rules.h"
#include "common/sjis_scan.h"
#include "dialogs/dlg_stack_title.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "store/desktop_files.h"
#include "store/filing_store.h"
#include "viewer/viewer_image_wnd.h"
#include "viewer/viewer_thumb_pane.h"
#include "viewer/viewer_wnd.h"

namespace {

// The nine characters also go into the message in ChangeTitle, whose buffer is 128 bytes, so a
// longer list has to leave room for that text.
constexpr const char* kForbidden = "\"\\/:<>*?|";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The text without the nine characters a title can't hold; double-byte
// characters are kept whole (a trail byte may look like one of them).
std::string WithoutForbidden(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // In Shift-JIS 表 is 0x95 0x5C, and 0x5C alone is a backslash. Its width is 2, so the test
    // below is skipped and both bytes are copied.
    const size_t width = common::CharLengthAt(text, i);
    // strchr also finds the terminating zero of kForbidden, so a zero byte in the text would count
    // as forbidden without the last test.
    if (width == 1 && std::strchr(kForbidden, text[i]) && text[i] != '\0') {
      ++i;
      continue;
    }
    out.append(text, i, width);
    i += width;
  }
  return out;
}

bool HasForbidden(const std::string& text) { return WithoutForbidden(text) != text; }

}  // namespace

// Text without a carriage return is taken whole as the first line. Every refusal shows a message
// and returns with m_document and m_stack unchanged.
void CViewerWnd::ChangeTitle(const std::string& text) {
  const HWND owner = platform::ui::GetHwnd(m_host.owner ? m_host.owner : this);
  // 1. The first line, trimmed, without the forbidden characters.
  std::string title = text.substr(0, text.find('\r'));
  while (!title.empty() && IsBlank(title.back())) title.pop_back();
  // Trimming byte by byte can't cut a double-byte character: Shift-JIS trail bytes begin at 0x40,
  // above both space and tab.
  size_t start = 0;
  while (start < title.size() && IsBlank(title[start])) ++start;
  title = WithoutForbidden(title.substr(start));
  if (title.empty()) {
    MessageBox(owner, "有効なOCR結果が得られませんでした。", "文書タイトル変更", MB_OK);
    return;
  }
  // With a MotherItemNo the dialog still opens for a read-only image, but with its page button
  // disabled, so the stack can still be renamed.
  if (m_document.MotherItemNo == 0 && m_canvas->m_readOnlyImage) {
    MessageBox(owner, "このファイルは書き込み禁止です。", "文書タイトル変更", MB_OK);
    return;
  }
  // 4. The title dialog.
  CDlgStackTitle dialog(m_host.owner ? m_host.owner : this);
  dialog.m_pathPrefix = m_folderPath;
  dialog.m_title = title;
  dialog.m_item = &m_document;
  dialog.m_pageButtonDisabled = m_canvas->m_readOnlyImage ? 1 : 0;
  if (dialog.DoModal() != IDOK) return;
  title = dialog.m_title;
  const char* caption = "タイトル変更";
  // The dialog's text is new input, so it is checked again. Forbidden characters are refused here,
  // not dropped as they were from the recognised text.
  if (title.empty()) {
    MessageBox(owner, "タイトルを入力してください。", caption, MB_OK);
    return;
  }
  if (HasForbidden(title)) {
    char message[128];
    std::snprintf(message, sizeof message, "タイトルには %s を含めないでください。", kForbidden);
    MessageBox(owner, message, caption, MB_OK);
    return;
  }
  CDesktopDb& db = TheFilingStore().Db();
  if (dialog.m_appliedTo == 1 && m_stack.ItemNo != 0) {
    // 6. The stack.
    if (title.size() > MAX_PATH) {
      MessageBox(owner, "文書名が長すぎます。", caption, MB_OK);
      return;
    }
    // The change is made on a copy, and m_stack takes it over only once the row is written. No
    // file is moved for a stack.
    ItemRecord stack = m_stack;
    stack.Title = title;
    if (!db.UpdateItemFields(1, stack)) {
      MessageBox(owner, "タイトルの変更に失敗しました。", caption, MB_OK);
      return;
    }
    m_stack = stack;
    m_thumbs->RefreshEntry(m_stack.ItemNo);
    return;
  }
  // 7. The document and its file.
  const std::string oldPath = m_folderPath + m_document.Title + "." + m_document.Ext;
  // Folder and title are joined with nothing between them, so m_folderPath has to end in a
  // separator.
  const std::string newPath = m_folderPath + title + "." + m_document.Ext;
  const DWORD attributes = GetFileAttributes(oldPath.c_str());
  const char* refusal = nullptr;
  LONG found = 0, other = 0;
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a file that can't be
  // found would be reported as read-only.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    refusal = "このファイルは書き込み禁止です。";
  else if (newPath.size() > MAX_PATH || !platform::fs::FitsNameBound(title + "." + m_document.Ext))
    refusal = "文書名が長すぎます。";
  else if (const DocumentNameClash clash =
               FindDocumentNameClash(db.GetMainDbPath(), m_folderPath, title + "." + m_document.Ext,
                                     m_document.Title + "." + m_document.Ext);
           clash != DocumentNameClash::kNone)
    refusal = DocumentNameClashText(clash);
  else if (GetFileAttributes(newPath.c_str()) != INVALID_FILE_ATTRIBUTES)
    refusal = "このタイトルのファイルが既に存在しています。";
  else if (db.FindItemByName(m_document.FolderNo, title, m_document.Ext, &found, &other) && found)
    refusal = "このタイトルの文書が既に存在しています。";
  if (refusal) {
    MessageBox(owner, refusal, caption, MB_OK);
    return;
  }
  // The viewer lets go of the file before the move and takes it again below if it held it, whether
  // the rename worked or not.
  const bool held = IsDocumentFileHeld();
  ReleaseDocumentFile();
  // The file and the row take the new name together, or neither does.
  bool done = false;
  if (MoveFile(oldPath.c_str(), newPath.c_str())) {
    ItemRecord changed = m_document;
    changed.Title = title;
    // m_document changes only when both the move and the row succeed. If the row fails, the file
    // is moved back to its old name.
    if (db.UpdateItemFields(1, changed)) {
      m_document = changed;
      done = true;
    } else {
      MoveFile(newPath.c_str(), oldPath.c_str());
    }
  }
  if (held) HoldDocumentFile();
  if (!done) {
    MessageBox(owner, "タイトルの変更に失敗しました。", caption, MB_OK);
    return;
  }
  m_thumbs->RefreshEntry(m_document.ItemNo);
}
