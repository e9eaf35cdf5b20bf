// The format, colour-count and compression lists of the format dialogs as
// the image-format choices fill them (IFormatList over a drop-down list),
// and the steps those dialogs share.
#pragma once

#include "docfiles/image_formats.h"

class wxChoice;

class CChoiceFormatList : public IFormatList {
 public:
  explicit CChoiceFormatList(wxChoice* choice) : m_choice(choice) {}
  void ResetContent() override;
  int AddString(const char* text) override;
  void SetItemData(int index, DWORD_PTR data) override;
  void SetCurSel(int index) override;
  void EnableWindow(BOOL enable) override;

 private:
  wxChoice* m_choice;
};

// The item data of an entry; -1 for no entry.
long GetChoiceItemData(const wxChoice* choice, int index);
// Selects the first entry whose item data is `data` (the first entry when
// none has it); returns the index selected or -1 for an empty list.
int SelectChoiceByData(wxChoice* choice, long data);
// Refills the colour-count and compression lists for format `format`: its
// depth mask (24-bit when it has none) and whether it takes a quality
// factor; both empty for format 0.
void FillDepthChoicesForFormat(int format, wxChoice* depths, wxChoice* qualities);
