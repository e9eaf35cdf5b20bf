#include "viewer/dlg_image_size.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "dialogs/dialog_profile.h"
#include "platform/ui/wx_text.h"

using platform::ui::ToWx;

double ImageSizeScale(int index) {
  switch (index) {
    case 0:
      return 1.0;
    case 1:
      return 0.5;
    case 2:
      return 0.25;
    default:
      return 0;
  }
}

CDlgImageSize::CDlgImageSize(wxWindow* parent) : wxDialog(parent, 10588, ToWx("画像のサイズ")) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, 1054, wxEmptyString), 0, wxALL | wxEXPAND, 7);
  m_sizes = new wxChoice(this, 1051);
  for (const char* text : {"100%", "50%", "25%"}) m_sizes->Append(ToWx(text));
  top->Add(m_sizes, 0, wxALL | wxEXPAND, 7);
  m_dontShow = new wxCheckBox(this, 1055, ToWx("次回からこのダイアログを表示しない"));
  top->Add(m_dontShow, 0, wxALL, 7);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALL, 2);
  buttons->Add(new wxButton(this, wxID_CANCEL, ToWx("ｷｬﾝｾﾙ")), 0, wxALL, 2);
  top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &CDlgImageSize::OnOk, this, wxID_OK);
}

int CDlgImageSize::ShowModal() {
  static_cast<wxStaticText*>(FindWindow(1054))->SetLabel(ToWx(m_prompt));
  const int size = DialogProfile().GetProfileInt("Browser", SizeKey(), 0);
  const int show = DialogProfile().GetProfileInt("Browser", ShowKey(), 1);
  if (size >= 0 && size <= 2) m_sizes->SetSelection(size);
  m_dontShow->SetValue(false);
  if (show == 0) {
    // Switched off: the remembered choice answers at once.
    const double scale = ImageSizeScale(size);
    if (scale > 0) m_scale = scale;
    return wxID_OK;
  }
  Fit();
  return wxDialog::ShowModal();
}

void CDlgImageSize::OnOk(wxCommandEvent&) {
  Accept();
  EndModal(wxID_OK);
}

void CDlgImageSize::Accept() {
  const int selection = m_sizes->GetSelection();
  if (selection >= 0) DialogProfile().WriteProfileInt("Browser", SizeKey(), selection);
  DialogProfile().WriteProfileInt("Browser", ShowKey(), m_dontShow->GetValue() ? 0 : 1);
  const double scale = ImageSizeScale(selection);
  if (scale > 0) m_scale = scale;
}
