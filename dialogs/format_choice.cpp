#include "dialogs/format_choice.h"

#include <wx/choice.h>

#include "platform/ui/wx_text.h"

void CChoiceFormatList::ResetContent() { m_choice->Clear(); }

int CChoiceFormatList::AddString(const char* text) {
  return m_choice->Append(platform::ui::ToWx(text ? text : ""));
}

void CChoiceFormatList::SetItemData(int index, DWORD_PTR data) {
  if (index >= 0 && static_cast<unsigned>(index) < m_choice->GetCount()) {
    m_choice->SetClientData(index, reinterpret_cast<void*>(data));
  }
}

void CChoiceFormatList::SetCurSel(int index) {
  m_choice->SetSelection(
      index >= 0 && static_cast<unsigned>(index) < m_choice->GetCount() ? index : wxNOT_FOUND);
}

void CChoiceFormatList::EnableWindow(BOOL enable) { m_choice->Enable(enable != FALSE); }

long GetChoiceItemData(const wxChoice* choice, int index) {
  if (!choice || index < 0 || static_cast<unsigned>(index) >= choice->GetCount()) return -1;
  return static_cast<long>(reinterpret_cast<intptr_t>(choice->GetClientData(index)));
}

int SelectChoiceByData(wxChoice* choice, long data) {
  if (!choice || choice->GetCount() == 0) return -1;
  for (unsigned i = 0; i < choice->GetCount(); ++i) {
    if (GetChoiceItemData(choice, static_cast<int>(i)) == data) {
      choice->SetSelection(static_cast<int>(i));
      return static_cast<int>(i);
    }
  }
  choice->SetSelection(0);
  return 0;
}

void FillDepthChoicesForFormat(int format, wxChoice* depths, wxChoice* qualities) {
  DWORD mask = 0;
  int quality = 0;
  if (format != 0) {
    if (GetFormatDepthMask(format, &mask) != 0) mask = 0x200;
    quality = FormatTakesQuality(format);
  }
  CChoiceFormatList depthList(depths);
  CChoiceFormatList qualityList(qualities);
  FillColorDepthCombo(depthList, qualityList, mask, quality);
}
