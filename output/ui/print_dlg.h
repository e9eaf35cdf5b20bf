// The print command's windows: the print dialog (printer and page range)
// and the small modeless window that shows what is being printed and can
// stop the job.
#pragma once

#include <string>
#include <vector>

#include "output/print_pages.h"
#include "platform/ui/dialog.h"

struct AppSettings;

class CDlgPrintSetup : public CDialog {
 public:
  explicit CDlgPrintSetup(wxWindow* parent = nullptr);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;

  int m_minPage = 1;
  int m_maxPage = 1;
  int m_from = 1;
  int m_to = 1;
  std::string m_printer;  // in: preselected (empty: the default); out: chosen
};

class CDlgPrinting : public CDialog, public IPrintProgress {
 public:
  explicit CDlgPrinting(wxWindow* owner);
  ~CDlgPrinting() override;
  BOOL OnInitDialog() override;
  void OnCancel() override;

  void ShowPage(int pageNumber) override;
  // Lets waiting events through, then answers the cancel flag and clears it.
  bool IsCancelled() override;
  void ShowMessage(const std::string& text) override;

 private:
  bool m_cancelled = false;
};

// The settings of a page print by kind (any other kind counts as 1).
PrintSettingsSet PrintSettingsOf(const AppSettings& settings, int kind);

// The print command for the documents `itemNos` (stacks by their own
// ItemNo): print dialog, job, progress window. Nothing is printed when one
// document cannot be found or a lock is refused.
void RunPrintItems(wxWindow* frame, const AppSettings& settings, const std::vector<LONG>& itemNos);
