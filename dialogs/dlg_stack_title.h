// CDlgStackTitle: the title of the document open in the viewer, applied to
// its stack (button 3, m_appliedTo 1) or to the page or document (button
// 1023, m_appliedTo 0). The caller renames; an empty title is the caller's
// to refuse.
#pragma once

#include <string>

#include "platform/ui/dialog.h"
#include "store/records.h"

class CDlgStackTitle : public CDialog {
 public:
  explicit CDlgStackTitle(wxWindow* parent = nullptr);

  std::string m_pathPrefix;  // the document's folder with "\"
  std::string m_title;       // in: the text to start with; out: accepted
  const ItemRecord* m_item = nullptr;
  int m_appliedTo = 0;
  int m_pageButtonDisabled = 0;

  BOOL OnInitDialog() override;
  // Enter: the stack button for a page of a stack, else the page button.
  void OnOK() override;

 private:
  void OnApplyToStack(wxCommandEvent& event);
  void OnApplyToPage(wxCommandEvent& event);
  void ApplyToStack();
  void ApplyToPage();
  void Refuse(const char* text);
};
