// CDlgImageSize ("画像のサイズ"): by how much images are scaled down before
// they are mailed (kind not 0) or made into PDF (kind 0). The choice is
// remembered per kind, and the question can be switched off: the dialog
// then ends with OK at once, with the stored scale.
#pragma once

#include <wx/dialog.h>

#include <string>

class wxChoice;
class wxCheckBox;

class CDlgImageSize : public wxDialog {
 public:
  explicit CDlgImageSize(wxWindow* parent = nullptr);

  int m_kind = 0;
  std::string m_prompt;
  double m_scale = 0;  // 1.0, 0.5 or 0.25 after OK; 0 when none was set

  int ShowModal() override;
  // What OK does before the dialog closes: the choice stored and the scale set.
  void Accept();

 private:
  const char* SizeKey() const { return m_kind == 0 ? "AppRegPDFImageSize" : "AppRegMLImageSize"; }
  const char* ShowKey() const {
    return m_kind == 0 ? "AppRegPDFImageSizeCheck" : "AppRegMLImageSizeCheck";
  }
  void OnOk(wxCommandEvent& event);

  wxChoice* m_sizes = nullptr;
  wxCheckBox* m_dontShow = nullptr;
};

// The scale of a stored size index: 0 100 %, 1 50 %, 2 25 %; 0 for others.
double ImageSizeScale(int index);
