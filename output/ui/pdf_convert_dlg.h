// The searchable PDF command's windows: the options dialog, whose choices
// are kept in the profile, and the progress dialog that converts the
// documents once it is shown.
#pragma once

#include <string>
#include <vector>

#include "output/pdf_convert.h"
#include "platform/ui/dialog.h"

class CDlgPdfOptions : public CDialog {
 public:
  explicit CDlgPdfOptions(wxWindow* parent = nullptr);

  // Shows the dialog, or answers IDOK at once with the stored choices when
  // the user chose not to see it again.
  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;

  // The results after IDOK.
  PdfConvertOptions Results() const;

  int m_text = 0;  // group indexes, 0 first
  int m_annotations = 0;
  int m_size = 0;
  int m_quality = 1;
  int m_dontShow = 0;

 private:
  void LoadProfile();
};

class CDlgPdfConvert : public CDialog {
 public:
  explicit CDlgPdfConvert(wxWindow* parent = nullptr);

  BOOL OnInitDialog() override;
  void OnCancel() override {}  // the conversion runs to its end

  PdfConvertOptions m_options;
  std::vector<LONG> m_itemNos;
  std::string m_outputFolder;  // ends with a backslash
  std::vector<std::string> m_createdFiles;
  IPageTextSource* m_textSource = nullptr;

 private:
  void OnStartWork();
};

// The command: options, then the conversion of the selected stacks and
// image documents; the PDF files land in the current folder (or, for a
// read-only desktop, in a folder the user picks) and are imported when they
// lie in the current folder. The created files, in order.
std::vector<std::string> RunPdfConversionCommand(wxWindow* parent, const std::vector<LONG>& itemNos,
                                                 bool readOnlyDesktop);

// Where the character boxes of recognised pages come from (the recognition
// engine installs its source); none by default.
void SetPdfTextSource(IPageTextSource* source);
