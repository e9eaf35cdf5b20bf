// CDlgTitleChange: the title of a stack and the titles of all its pages,
// edited in place in a list. On OK it renames the page files and writes the
// rows (page names that swap places are resolved in two passes), all of
// them or, after a message, none: a file that cannot take its new name
// leaves every file and row as it was and the dialog open. The
// caller sets the stack's ItemNo and the folder's directory (without the
// trailing "\"), runs it and re-reads the stack after IDOK.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "store/desktop_files.h"
#include "store/records.h"

class wxListCtrl;
class wxListEvent;

class CDlgTitleChange : public CDialog {
 public:
  explicit CDlgTitleChange(wxWindow* parent = nullptr);

  LONG m_stackNo = -1;
  std::string m_directory;
  ItemRecord m_stack;
  std::vector<ItemRecord> m_pages;
  int m_editRow = -1;

  BOOL OnInitDialog() override;
  void OnOK() override;

  // 0 usable, 1 empty, 2 a forbidden character, 3 another stack of the
  // folder has the title; on failure the edit gets the stored title back.
  int ValidateTitle(bool showMessages);
  // Whether the page of `row` may take `name`.
  bool IsPageNameFree(const std::string& name, int row);
  // The end of a label edit of `row`: true when the row took the text.
  bool EndLabelEdit(int row, const std::string& text, bool cancelled);
  // "一括変更".
  void RenameAll();

  wxListCtrl* GetPageList() const { return m_list; }
  std::string GetRowText(int row) const;

 private:
  void OnListClick(wxListEvent& event);
  void OnEndLabelEdit(wxListEvent& event);
  void OnBatch(wxCommandEvent& event);
  void SetRowText(int row, const std::string& text);
  std::string PagePath(const std::string& title, const std::string& ext) const;
  // Renames the changed pages' files and writes their rows and the stack's
  // title; false when a step failed and everything done was taken back.
  bool ApplyTitles();
  // Why the file of `page` may not take that name (FindDocumentNameClash),
  // or kNone.
  DocumentNameClash NameClash(const std::string& title, const std::string& ext,
                              const ItemRecord& page) const;
  bool IsReservedName(const std::string& title, const std::string& ext,
                      const ItemRecord& page) const {
    return NameClash(title, ext, page) != DocumentNameClash::kNone;
  }
  void Warn(const std::string& text);

  wxListCtrl* m_list = nullptr;
};
