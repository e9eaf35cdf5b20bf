// Page images of a document of another program (word processor, spreadsheet,
// presentation, text, PDF): the document is printed to the program's virtual
// printer while this dialog shows what happens, watches the job once a
// second and offers cancel and skip. The callers run Setup, then DoModal,
// and find "image1.tif" and the following pages in the output folder after
// IDOK.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "output/vprinter_handover.h"
#include "platform/ui/dialog.h"

class wxTimer;

class CDlgPrintToImage : public CDialog {
 public:
  // How the document is printed: through its application's print command,
  // or by the word processor or the spreadsheet as their documents.
  enum Method { kShell = 0, kWordProcessor = 1, kSpreadsheet = 2 };

  explicit CDlgPrintToImage(wxWindow* owner = nullptr);
  ~CDlgPrintToImage() override;

  // False when no program on this computer can print the document (then
  // the dialog is not run). `maxPages` -1 for all; `dpi` 100, 150, 200,
  // 300 or 400. `outputFolder` gets a "\" when it has none.
  bool Setup(const std::string& documentPath, const std::string& outputFolder, int maxPages,
             int dpi, bool showSkip);
  // Pages 1 to 10000; others are ignored.
  void SetPageSelection(const int* pages, int count);
  // The seconds the job may take before it is ended (the preference of the
  // waiting time; 60 unless set).
  void SetTimeLimit(int seconds) { m_timeLimit = seconds; }
  Method PrintMethod() const { return m_method; }

  BOOL OnInitDialog() override;
  void OnCancel() override;

  bool m_cancelled = false;  // stop the whole operation
  bool m_skipped = false;    // skip only this document

 private:
  void OnSkip(wxCommandEvent& event);
  void OnStartTick();
  void OnWatchTick();
  bool StartJob();
  void Finish();
  void Abort();
  void EndJob();
  void Stopping(const char* text);

  std::string m_name;      // the document's file name
  std::string m_document;  // Windows path
  std::string m_output;    // Windows path ending in "\"
  std::string m_spool;     // the printer's output folder
  int m_maxPages = -1;
  int m_dpi = 300;
  int m_previousDpi = 0;
  int m_timeLimit = 60;
  int m_ticks = 0;
  bool m_showSkip = true;
  bool m_pdf = false;
  Method m_method = kShell;
  std::vector<int> m_pages;
  CVirtualPrinterJob m_job;
  std::unique_ptr<wxTimer> m_start;
  std::unique_ptr<wxTimer> m_watch;
  std::thread m_printer;
  std::atomic<bool> m_printed{false};
};

// One document through the dialog for the callers that take its pages:
// false when it cannot be printed, was stopped or left no page.
// `cancelled` and `skipped` receive the dialog's flags; `timeLimit` is the
// preference of the waiting time in seconds.
bool RunPrintToImage(wxWindow* owner, const std::string& documentPath,
                     const std::string& outputFolder, int maxPages, int dpi, bool showSkip,
                     int timeLimit, bool* cancelled, bool* skipped);
