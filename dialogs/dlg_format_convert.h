// CDlgFormatConvert: the target format, colour count and compression of the
// data pane's file conversion. In and out: m_format, m_depth, m_quality as
// the item data of the three lists (format code, bits per pixel with 0 for
// greyscale, compression 255/120/2; -1 where nothing is chosen).
#pragma once

#include "platform/ui/dialog.h"

class wxChoice;

class CDlgFormatConvert : public CDialog {
 public:
  explicit CDlgFormatConvert(wxWindow* parent = nullptr);

  int m_depthSel = -1;
  int m_qualitySel = -1;
  int m_formatSel = -1;
  int m_format = 0;
  int m_depth = 0;
  int m_quality = 0;

  BOOL OnInitDialog() override;
  void OnOK() override;
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  void OnFormatChange(wxCommandEvent& event);
  void OnRightButton(wxMouseEvent& event);
  void FormatChanged();
  wxChoice* Formats() const;
  wxChoice* Depths() const;
  wxChoice* Qualities() const;
};
