/*
 * Moves recognition parameters between a value struct and the controls of whichever dialog is
 * passed in, found by id. PutOcrParamControls fills them and ends with UpdateOcrParamStates, which
 * a dialog also has to call after a language or line-break click; ReadOcrParamControls takes the
 * values back. Controls the dialog lacks are skipped. Disabled controls keep their setting and are
 * still read, so a caller must weigh the values by language itself.
 */
#include "output/ui/ocr_param_controls.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>

#include <algorithm>

#include "platform/ui/dialog.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/ocr_ids.h"

using namespace resources::ocr;

namespace {

const char* const kLayouts[] = {"自動判別", "横書き一段組", "横書き多段組", "縦書き一段組",
                                "縦書き多段組"};

void SetRadio(CDialog& dialog, int id, bool on) {
  if (auto* radio = dynamic_cast<wxRadioButton*>(dialog.GetDlgItem(id))) radio->SetValue(on);
}
bool Radio(CDialog& dialog, int id) {
  auto* radio = dynamic_cast<wxRadioButton*>(dialog.GetDlgItem(id));
  return radio && radio->GetValue();
}
void Enable(CDialog& dialog, int id, bool on) {
  if (wxWindow* window = dialog.GetDlgItem(id)) window->Enable(on);
}

}  // namespace

void PutOcrParamControls(CDialog& dialog, const OcrParamControlValues& v, bool zeroTicksAll) {
  // Only the low six bits have boxes. With zeroTicksAll, 0 becomes 0x3F and ticks all six; a value
  // of 5 ticks the first and third.
  const int classes = (v.charAttr & 0x3F) == 0 && zeroTicksAll ? 0x3F : v.charAttr & 0x3F;
  for (int i = 0; i < 6; ++i)
    if (auto* box = dynamic_cast<wxCheckBox*>(dialog.GetDlgItem(IDC_OCR_CLASS_FIRST + i)))
      box->SetValue((classes >> i) & 1);
  SetRadio(dialog, v.language == 1 ? IDC_OCR_ENGLISH : IDC_OCR_JAPANESE, true);
  // The three form ids must be consecutive; a value outside 0 to 2 selects automatic.
  SetRadio(dialog, IDC_OCR_FORM_AUTO + (v.form >= 0 && v.form <= 2 ? v.form : 0), true);
  SetRadio(dialog, v.insertCrMode == 1 ? IDC_OCR_CR_PER_BLOCK : IDC_OCR_CR_EVERY_LINE, true);
  SetRadio(dialog, v.blankMode == 1 ? IDC_OCR_BLANK_OUTPUT : IDC_OCR_BLANK_NONE, true);
  SetRadio(dialog, v.halfWidth == 1 ? IDC_OCR_HALF_WIDTH : IDC_OCR_FULL_WIDTH, true);
  if (auto* list = dynamic_cast<wxChoice*>(dialog.GetDlgItem(IDC_OCR_LAYOUT))) {
    list->Clear();
    for (const char* layout : kLayouts) list->Append(platform::ui::ToWx(layout));
    list->SetSelection(v.layout >= 0 && v.layout < 5 ? v.layout : 0);
  }
  // Comes last because it reads the language and line-break radios set above.
  UpdateOcrParamStates(dialog);
}

OcrParamControlValues ReadOcrParamControls(CDialog& dialog) {
  OcrParamControlValues v;
  // The struct's default is 63, so it is cleared before the ticked bits are added.
  v.charAttr = 0;
  for (int i = 0; i < 6; ++i)
    if (auto* box = dynamic_cast<wxCheckBox*>(dialog.GetDlgItem(IDC_OCR_CLASS_FIRST + i)))
      if (box->GetValue()) v.charAttr |= 1 << i;
  v.language = Radio(dialog, IDC_OCR_ENGLISH) ? 1 : 0;
  v.form = 0;
  for (int i = 0; i < 3; ++i)
    if (Radio(dialog, IDC_OCR_FORM_AUTO + i)) v.form = i;
  v.insertCrMode = Radio(dialog, IDC_OCR_CR_PER_BLOCK) ? 1 : 0;
  v.blankMode = Radio(dialog, IDC_OCR_BLANK_OUTPUT) ? 1 : 0;
  v.halfWidth = Radio(dialog, IDC_OCR_HALF_WIDTH) ? 1 : 0;
  // With nothing selected GetSelection gives -1, which is stored as 0.
  if (auto* list = dynamic_cast<wxChoice*>(dialog.GetDlgItem(IDC_OCR_LAYOUT)))
    v.layout = std::max(0, list->GetSelection());
  return v;
}

void UpdateOcrParamStates(CDialog& dialog) {
  const bool english = Radio(dialog, IDC_OCR_ENGLISH);
  if (auto* list = dynamic_cast<wxChoice*>(dialog.GetDlgItem(IDC_OCR_LAYOUT))) {
    // Read before Clear() drops it. English offers three layouts, so a Japanese selection of 3
    // becomes 0 while 2 is kept.
    const int old = list->GetSelection();
    const int count = english ? 3 : 5;
    list->Clear();
    for (int i = 0; i < count; ++i) list->Append(platform::ui::ToWx(kLayouts[i]));
    list->SetSelection(old >= 0 && old < count ? old : 0);
  }
  for (int i = 0; i < 6; ++i) Enable(dialog, IDC_OCR_CLASS_FIRST + i, !english);
  Enable(dialog, IDC_OCR_FULL_WIDTH, !english);
  Enable(dialog, IDC_OCR_HALF_WIDTH, !english);
  // Blanks can be chosen only for Japanese with a break at every line.
  const bool blanks = !english && !Radio(dialog, IDC_OCR_CR_PER_BLOCK);
  Enable(dialog, IDC_OCR_BLANK_NONE, blanks);
  Enable(dialog, IDC_OCR_BLANK_OUTPUT, blanks);
}
