// The keyword dialog: the extracted keywords as a check list (the first
// five ticked), an edit for more words, and the two searches: in the
// desktops (the dialog ends with the query text as its result) and on the
// web (the dialog stays open).
#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog.h"

class wxCheckListBox;

class CDlgKeywordSearch : public CDialog {
 public:
  explicit CDlgKeywordSearch(wxWindow* parent = nullptr);

  std::vector<std::string> m_keywords;  // in: shown in this order
  int m_engine = 0;                     // the web search engine preference
  std::string m_result;                 // out: the query text of "検索(&S)"

  BOOL OnInitDialog() override;
  // The ticked keywords in list order, each followed by a blank, then the
  // edit's text, blanks at the end removed.
  std::string QueryText() const;

 private:
  void UpdateButtons();
  void TickAll(bool on);
  void OnWebSearch();

  wxCheckListBox* m_list = nullptr;
};
