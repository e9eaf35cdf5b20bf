// Page images of a document of another program (word processor, spreadsheet,
// presentation, text, PDF): the office suite and the page rasteriser run
// while this dialog shows what happens and offers cancel and skip. The
// callers run Setup, then DoModal, and find "image1.tif" and the following
// pages in the output folder after IDOK.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/dialog.h"

class wxTimer;

class CDlgPrintToImage : public CDialog {
 public:
  explicit CDlgPrintToImage(wxWindow* owner = nullptr);
  ~CDlgPrintToImage() override;

  // False when no program on this computer can make pages of the document
  // (then the dialog is not run). `maxPages` -1 for all; `dpi` 100, 150,
  // 200, 300 or 400.
  bool Setup(const std::string& documentPath, const std::string& outputFolder, int maxPages,
             int dpi, bool showSkip);
  // Pages 1 to 10000; others are ignored.
  void SetPageSelection(const int* pages, int count);
  // The time limit of each program, in seconds (the preference of the
  // waiting time; 60 unless set).
  void SetTimeLimit(int seconds) { m_timeLimit = seconds; }

  BOOL OnInitDialog() override;
  void OnCancel() override;

  bool m_cancelled = false;  // stop the whole operation
  bool m_skipped = false;    // skip only this document

 private:
  void OnSkip(wxCommandEvent& event);
  void OnPoll();
  void Stopping(const char* text);

  std::string m_name;      // the document's file name
  std::string m_document;  // POSIX
  std::string m_output;    // POSIX
  int m_maxPages = -1;
  int m_dpi = 300;
  int m_timeLimit = 60;
  bool m_showSkip = true;
  std::vector<int> m_pages;
  std::unique_ptr<wxTimer> m_timer;
  std::thread m_worker;
  std::atomic<bool> m_done{false};
  std::atomic<int> m_written{0};
};
