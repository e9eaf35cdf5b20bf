/*
 * Edits the title of a stack and the names of its pages, by hand or in one batch. The list rows
 * hold the wanted names while m_pages keeps the records as loaded; files and page records stay
 * untouched until OK. OnOK then validates the stack title and ApplyTitles compares rows with
 * records, renames what differs and undoes everything if a step fails. Row i must stay page i
 * throughout, because rows and records are matched by position.
 */
#include "dialogs/dlg_title_change.h"

#include <wx/imaglist.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <cstdio>

#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/name_rules.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "dialogs/dialog_profile.h"
#include "dialogs/dlg_batch_title.h"
#include "dialogs/title_rules.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "store/desktop_files.h"
#include "store/filing_store.h"

using namespace resources::dlg;
using platform::ui::FromWx;
using platform::ui::ToWx;

namespace {

constexpr const char* kCaption = "タイトル変更";

// "base.ext" split at the last "." (never inside a double-byte character).
void SplitName(const std::string& name, std::string& base, std::string& ext) {
  const size_t dot = common::FindLastSjis(name, '.');
  base = dot == std::string::npos ? name : name.substr(0, dot);
  // A name without a dot is all base, with an empty extension.
  ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool IsReadOnlyFile(const std::string& path) {
  const DWORD attributes = GetFileAttributes(path.c_str());
  // A file that does not exist, or whose attributes cannot be read, counts as writable.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         (attributes & FILE_ATTRIBUTE_READONLY);
}

std::string Format(const char* format, const std::string& a, int b) {
  // The format must take a string and then an int; results beyond 1023 bytes are cut.
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, format, a.c_str(), b);
  return buffer;
}

}  // namespace

CDlgTitleChange::CDlgTitleChange(wxWindow* parent) : CDialog(IDD_TITLE_CHANGE, parent) {
  Bind(wxEVT_BUTTON, &CDlgTitleChange::OnBatch, this, IDC_TITLE_BATCH);
}

std::string CDlgTitleChange::PagePath(const std::string& title, const std::string& ext) const {
  return m_directory + "\\" + title + "." + ext;
}

DocumentNameClash CDlgTitleChange::NameClash(const std::string& title, const std::string& ext,
                                             const ItemRecord& page) const {
  return FindDocumentNameClash(TheFilingStore().Db().GetMainDbPath(), m_directory,
                               title + "." + ext, page.Title + "." + page.Ext);
}

void CDlgTitleChange::Warn(const std::string& text) {
  MessageBox(platform::ui::GetHwnd(this), text.c_str(), kCaption, MB_OK | MB_ICONEXCLAMATION);
}

std::string CDlgTitleChange::GetRowText(int row) const {
  return m_list ? FromWx(m_list->GetItemText(row)) : std::string();
}

void CDlgTitleChange::SetRowText(int row, const std::string& text) {
  m_list->SetItemText(row, ToWx(text));
}

BOOL CDlgTitleChange::OnInitDialog() {
  CDialog::OnInitDialog();
  CWaitCursor wait;
  CDesktopDb& db = TheFilingStore().Db();
  m_stack = ItemRecord();
  m_stack.ItemNo = m_stackNo;
  db.GetItem(m_stack);
  m_pages.clear();
  const LONG count = db.CountStackPages(m_stackNo);
  if (db.OpenStackPages(m_stackNo)) {
    for (LONG i = 0; i < count; ++i) {
      ItemRecord page;
      LONG end = 0;
      // A failed fetch still adds a blank record, so the list keeps as many entries as were
      // counted.
      if (!db.FetchItem(page, &end) || end) page = ItemRecord();
      m_pages.push_back(page);
    }
    db.CloseItemCursor();
  }
  SetDlgItemText(IDC_TITLE_EDIT, m_stack.Title.c_str());

  m_list = new wxListCtrl(
      this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
      wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL | wxLC_EDIT_LABELS | wxBORDER_SUNKEN);
  ReplaceDlgItem(IDC_TITLE_PAGES, m_list);
  m_list->Bind(wxEVT_LIST_ITEM_SELECTED, &CDlgTitleChange::OnListClick, this);
  m_list->Bind(wxEVT_LIST_END_LABEL_EDIT, &CDlgTitleChange::OnEndLabelEdit, this);
  int width = m_list->GetClientSize().x;
  // The row height is estimated, at least 18 pixels, to decide whether room for a scroll bar has
  // to be left.
  const int rowHeight = std::max(m_list->GetCharHeight() + 4, 18);
  if (static_cast<int>(m_pages.size()) > m_list->GetClientSize().y / rowHeight) {
    width -= GetSystemMetrics(SM_CXVSCROLL);
  }
  m_list->InsertColumn(0, wxString(), wxLIST_FORMAT_LEFT, width);
  m_list->AssignImageList(CreateDocKindImageList(false), wxIMAGE_LIST_SMALL);
  for (size_t i = 0; i < m_pages.size(); ++i) {
    m_list->InsertItem(static_cast<long>(i), ToWx(m_pages[i].Title),
                       GetDocKindIconIndex(m_pages[i]));
    m_list->SetItemData(static_cast<long>(i), static_cast<long>(i));
  }
  return TRUE;
}

void CDlgTitleChange::OnListClick(wxListEvent& event) {
  const long row = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  // Selecting a row opens its editor at once. m_editRow remembers it for OnEndLabelEdit and keeps
  // this handler from opening the same row twice in succession.
  if (row >= 0 && row != m_editRow) {
    m_editRow = static_cast<int>(row);
    m_list->EditLabel(row);
  }
  event.Skip();
}

void CDlgTitleChange::OnEndLabelEdit(wxListEvent& event) {
  const int row = m_editRow >= 0 ? m_editRow : static_cast<int>(event.GetIndex());
  if (!EndLabelEdit(row, FromWx(event.GetLabel()), event.IsEditCancelled())) {
    // The veto makes the control drop the typed text, so the row keeps its former name.
    event.Veto();
    return;
  }
  // The row shows the name without its outer blanks.
  event.Veto();
  // An accepted edit is vetoed too, because the control would otherwise store the untrimmed text.
  // The trimmed name is written once more after the control has finished its own handling; the
  // text is captured now, by value.
  m_list->CallAfter([this, row, text = GetRowText(row)] { SetRowText(row, text); });
}

// Checks one typed name and, if it passes, stores it in the row only. The first failing test shows
// its message and ends the check. The length limit depends on the folder: a directory of 40 bytes
// leaves 210 for the name. A name equal to the row's present text skips the clash test.
bool CDlgTitleChange::EndLabelEdit(int row, const std::string& text, bool cancelled) {
  if (cancelled || row < 0 || row >= static_cast<int>(m_pages.size())) return false;
  const ItemRecord& page = m_pages[row];
  const std::string name = TrimSingleByteSpace(text);
  if (IsReadOnlyFile(PagePath(page.Title, page.Ext))) {
    Warn("この頁は書き込み禁止になっています。");
  } else if (static_cast<int>(name.size()) > 250 - static_cast<int>(m_directory.size()) ||
             !platform::fs::FitsNameBound(name + "." + page.Ext)) {
    Warn("頁名が長すぎます。");
  } else if (name.empty()) {
    Warn("頁名を入力してください。");
  } else if (HasForbiddenTitleChar(name)) {
    Warn(std::string(kForbiddenTitleChars) + "の文字はタイトルには使用できません。");
  } else if (name != GetRowText(row) && !IsPageNameFree(name, row)) {
    // A name the page's file may not take says why; else another page or
    // file has it.
    Warn(DocumentNameClashText(NameClash(name, page.Ext, page)));
  } else {
    SetRowText(row, name);
    return true;
  }
  return false;
}

// Tells whether a row may take a name, judged by what the other rows show now as well as by the
// database and the disk. The other rows are compared by title alone, so two pages may not share a
// title even with different extensions.
bool CDlgTitleChange::IsPageNameFree(const std::string& name, int row) {
  // Upper case on both sides makes names that differ only in case clash.
  const std::string upper = MakeUpperSjis(name);
  for (int other = 0; other < static_cast<int>(m_pages.size()); ++other) {
    if (other != row && MakeUpperSjis(GetRowText(other)) == upper) return false;
  }
  const ItemRecord& page = m_pages[row];
  if (IsReservedName(name, page.Ext, page)) return false;
  LONG found = 0, itemNo = 0;
  TheFilingStore().Db().FindItemByName(m_stack.FolderNo, name, page.Ext, &found, &itemNo);
  const bool fileExists = CheckPathExists(PagePath(name, page.Ext)) == 0;
  // The page's own record holds the name, so an existing file is no obstacle.
  if (found && itemNo == page.ItemNo) return true;
  if (!found && !fileExists) return true;
  // A file without a record belongs to no page that could give the name up.
  if (!found) return false;
  // Another page of this stack that holds the name now is itself going to
  // another name.
  for (const ItemRecord& other : m_pages) {
    if (other.ItemNo == itemNo &&
        MakeUpperSjis(other.Title + "." + other.Ext) == MakeUpperSjis(name + "." + page.Ext)) {
      return true;
    }
  }
  return false;
}

// Returns 0 when the title is accepted, 1 when empty, 2 for a forbidden character and 3 when
// another stack in the folder has it. Only an accepted title reaches m_stack.
int CDlgTitleChange::ValidateTitle(bool showMessages) {
  const std::string text = GetDlgItemText(IDC_TITLE_EDIT);
  int result = 0;
  std::string message;
  LONG found = 0, itemNo = 0;
  if (text.empty()) {
    result = 1;
    message = "文書タイトルが入力されていません。";
  } else if (HasForbiddenTitleChar(text)) {
    result = 2;
    message = std::string(kForbiddenTitleChars) + "の文字は文書タイトルには使用できません。";
  } else if (TheFilingStore().Db().FindStackByTitle(m_stack.FolderNo, text, &found, &itemNo) &&
             found && itemNo != m_stack.ItemNo) {
    result = 3;
    message = "フォルダ内に同名の文書タイトルが存在します。";
  }
  if (result == 0) {
    m_stack.Title = text;
    return 0;
  }
  if (showMessages) Warn(message);
  // The field goes back to the last accepted title, so the refused text is lost.
  SetDlgItemText(IDC_TITLE_EDIT, m_stack.Title.c_str());
  if (wxWindow* edit = GetDlgItem(IDC_TITLE_EDIT)) edit->SetFocus();
  return result;
}

void CDlgTitleChange::OnOK() {
  if (ValidateTitle(true) != 0) return;
  SetTitle(ToWx("タイトル変更(タイトル変更中････)"));
  CWaitCursor wait;
  if (!ApplyTitles()) {
    // Nothing changed: the rows keep what the user typed, to try again or
    // cancel.
    SetTitle(ToWx(kCaption));
    Warn("タイトルの変更に失敗しました。");
    return;
  }
  EndDialog(IDOK);
}

// Works in two passes, so that pages can exchange names. Page 1 goes from "A" to "B" and page 2
// from "B" to "A": page 1 finds "B" taken and gets "Bその2", page 2 then gets the freed "A", and the
// second pass gives page 1 its "B". The return value is true only if every step succeeded.
bool CDlgTitleChange::ApplyTitles() {
  CDesktopDb& db = TheFilingStore().Db();
  // A name a page's file may not take: another document's, another file's
  // or one of the database engine's files.
  const auto taken = [&](const std::string& title, const std::string& ext, const ItemRecord& page) {
    LONG found = 0, itemNo = 0;
    db.FindItemByName(m_stack.FolderNo, title, ext, &found, &itemNo);
    // The page's own name is not exempt here; unchanged names are skipped before this is asked.
    return found || CheckPathExists(PagePath(title, ext)) == 0 || IsReservedName(title, ext, page);
  };
  // Every page renamed so far, with its row before and after: a step that
  // fails takes them all back, last first, so that each file keeps the name
  // its row gives it.
  struct Step {
    ItemRecord before;
    ItemRecord after;
    bool renamed = false;
  };
  std::vector<Step> done;
  const auto undo = [&] {
    // In the exchange above page 2 holds "A" at the end, so page 1 can return to "A" only after
    // page 2 has left it.
    for (auto step = done.rbegin(); step != done.rend(); ++step) {
      db.UpdateItemFields(0x1, step->before);
      if (step->renamed)
        RenameFile(PagePath(step->after.Title, step->after.Ext),
                   PagePath(step->before.Title, step->before.Ext));
    }
    // Returns false so that a failing step can be written as "return undo()".
    return false;
  };
  // Renames one page's file and writes its row, both or neither.
  const auto rename = [&](const ItemRecord& before, const std::string& title,
                          const std::string& ext) {
    Step step{before, before, false};
    step.after.Title = title;
    step.after.Ext = ext;
    const std::string from = PagePath(before.Title, before.Ext);
    const std::string to = PagePath(title, ext);
    // A page whose file is missing only takes the name in its row.
    if (CheckPathExists(from) == 0) {
      // The file goes first; RenameFile gives 0 on success. If the row then cannot be written, the
      // file is renamed back.
      if (!platform::fs::FitsNameBound(title + "." + ext) || RenameFile(from, to) != 0)
        return false;
      step.renamed = true;
    }
    if (!db.UpdateItemFields(0x1, step.after)) {
      if (step.renamed) RenameFile(to, from);
      return false;
    }
    // Recorded only when file and row agree, so undo never meets half a step.
    done.push_back(step);
    return true;
  };
  std::vector<bool> suffixed(m_pages.size(), false);
  for (size_t i = 0; i < m_pages.size(); ++i) {
    const ItemRecord& page = m_pages[i];
    const std::string wanted = GetRowText(static_cast<int>(i)) + "." + page.Ext;
    const std::string old = page.Title + "." + page.Ext;
    if (wanted == old) continue;
    std::string base, ext;
    SplitName(wanted, base, ext);
    const std::string name = *FirstFreeName(base, kSonoRepeat, [&](const std::string& candidate) {
      return taken(candidate, ext, page);
    });
    // Marks pages that had to take a substitute name, for the second pass.
    suffixed[i] = name != base;
    if (!rename(page, name, ext)) return undo();
  }
  for (size_t i = 0; i < m_pages.size(); ++i) {
    if (!suffixed[i]) continue;
    const std::string wanted = GetRowText(static_cast<int>(i)) + "." + m_pages[i].Ext;
    std::string base, ext;
    SplitName(wanted, base, ext);
    // Still taken after all renames: the page keeps its substitute name, and this is not an error.
    if (taken(base, ext, m_pages[i])) continue;
    // m_pages still holds the name from before the first pass, so the record is read again to
    // learn which file to rename now.
    ItemRecord now;
    now.ItemNo = m_pages[i].ItemNo;
    if (!db.GetItem(now) || now.ItemNo == 0) return undo();
    if (!rename(now, base, ext)) return undo();
  }
  // The stack's title last: its row is all that is left to fail.
  if (!db.UpdateItemFields(0x1, m_stack)) return undo();
  return true;
}

void CDlgTitleChange::OnBatch(wxCommandEvent&) { RenameAll(); }

// Proposes a new stack title and numbered page names from one base title. Only the edit field,
// m_stack and the rows change; the renaming itself waits for OK.
void CDlgTitleChange::RenameAll() {
  CDlgBatchTitle batch(this);
  batch.m_baseTitle = GetDlgItemText(IDC_TITLE_EDIT);
  batch.m_rule = DialogProfile().GetProfileInt("Browser", "RenameAllMode", 0);
  // A directory of 40 bytes leaves 200 for the base title.
  batch.m_maxLength = 240 - static_cast<int>(m_directory.size());
  if (batch.DoModal() != IDOK) return;
  SetTitle(ToWx("タイトル変更(競合チェック中････)"));
  CWaitCursor wait;
  const std::string base = batch.m_baseTitle;
  DialogProfile().WriteProfileInt("Browser", "RenameAllMode", batch.m_rule);

  // The document title: base, else base + "その2", "その3" ...
  CDesktopDb& db = TheFilingStore().Db();
  const std::string title = *FirstFreeName(base, kSonoRepeat, [&](const std::string& candidate) {
    LONG found = 0, itemNo = 0;
    // The title this stack already has in the database counts as free.
    return db.FindStackByTitle(m_stack.FolderNo, candidate, &found, &itemNo) && found &&
           itemNo != m_stack.ItemNo;
  });
  SetDlgItemText(IDC_TITLE_EDIT, title.c_str());
  m_stack.Title = title;

  const int n = static_cast<int>(m_pages.size());
  // The width follows the page count, so 12 pages give two digits.
  const int digits = n <= 9 ? 1 : n <= 99 ? 2 : n <= 999 ? 3 : n <= 9999 ? 4 : 5;
  char pattern[32];
  // The pattern is itself built by a format, where "%%" leaves one "%". With two digits, rule 1
  // gives "%sの%2d頁目" and pads page 3 with a blank, rule 2 gives "%sの%02d頁目" and writes 03, and
  // other rules write a plain 3.
  if (batch.m_rule == 1) {
    std::snprintf(pattern, sizeof pattern, "%%sの%%%dd頁目", digits);
  } else if (batch.m_rule == 2) {
    std::snprintf(pattern, sizeof pattern, "%%sの%%0%dd頁目", digits);
  } else {
    std::snprintf(pattern, sizeof pattern, "%%sの%%d頁目");
  }
  std::vector<bool> suffixed(n, false);
  bool skipped = false;
  for (int i = 0; i < n; ++i) {
    // A read-only page keeps its row text, which then also blocks that name for the other rows.
    if (IsReadOnlyFile(PagePath(m_pages[i].Title, m_pages[i].Ext))) {
      skipped = true;
      continue;
    }
    const std::string plain = Format(pattern, base, i + 1);
    // Rows further down still show their old names and can force a suffix here.
    const std::string name = *FirstFreeName(plain, kSonoRepeat, [&](const std::string& candidate) {
      return !IsPageNameFree(candidate, i);
    });
    suffixed[i] = name != plain;
    SetRowText(i, name);
  }
  // Retries the suffixed rows now that the later ones have changed. If row 2 used to show the name
  // meant for page 1, page 1 got a suffix above; row 2 has since moved on, so page 1 can take the
  // name without it.
  for (int j = 0; j < n; ++j) {
    if (!suffixed[j]) continue;
    const std::string name =
        *FirstFreeName(Format("%sの%d頁目", base, j + 1), kSonoRepeat,
                       [&](const std::string& candidate) { return !IsPageNameFree(candidate, j); });
    SetRowText(j, name);
  }
  if (skipped) Warn("書き込み禁止により、\n変更できない頁がありました。");
  SetTitle(ToWx(kCaption));
}
