// CDlgRotate: asks for a rotation of the page: left 90, right 90, 180
// degrees, any angle from -360 to 360, or an automatic deskew.
#pragma once

#include <string>

#include "platform/ui/dialog.h"

class CDlgRotate : public CDialog {
 public:
  explicit CDlgRotate(wxWindow* parent = nullptr);

  int m_choice = 0;   // radio index: 0 left, 1 right, 2 180, 3 any, 4 deskew
  float m_angle = 0;  // out: degrees, clockwise
  int m_deskew = 0;   // out: 1 for the automatic deskew

  // An angle typed: not empty, only "+-0123456789.", at most one ".", and
  // from -360 to 360.
  static bool ParseAngle(const std::string& text, float& angle);

  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  void OnRadioChanged(wxCommandEvent& event);
};
