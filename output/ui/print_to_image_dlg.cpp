/*
 * Prints a document on a virtual printer and collects the resulting pages in a folder, while a
 * modal dialog waits for the end. Setup checks the programs and the file before DoModal; a
 * one-shot timer then calls StartJob, which prints on its own thread while a second timer polls
 * the job. The polling ends in Finish or Abort, which join the thread, put the printer's
 * resolution back and close the dialog. Cancel and skip only set flags that the next poll acts on.
 */
#include "output/ui/print_to_image_dlg.h"

#include <wx/button.h>
#include <wx/timer.h>

#include <algorithm>

#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "output/office_print.h"
#include "platform/fs/fileapi.h"
#include "platform/media/media.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/print_ids.h"

using namespace resources::print;

namespace {

// The same second is the delay before the job starts and the polling period, so m_timeLimit counts
// roughly in seconds.
constexpr int kTickMs = 1000;

// The print method of a document by its extension (lower case).
CDlgPrintToImage::Method MethodOf(const std::string& ext) {
  // The match is exact: "docx" is not listed, so it goes to kShell and is printed without the
  // first-page flag.
  if (ext == "doc" || ext == "rtf") return CDlgPrintToImage::kWordProcessor;
  if (ext == "xls" || ext == "csv") return CDlgPrintToImage::kSpreadsheet;
  return CDlgPrintToImage::kShell;
}

}  // namespace

CDlgPrintToImage::CDlgPrintToImage(wxWindow* owner) : CDialog(IDD_PRINT_TO_IMAGE, owner) {
  Bind(wxEVT_BUTTON, &CDlgPrintToImage::OnSkip, this, IDC_PRINT_TO_IMAGE_SKIP);
}

// Destroying a thread that is still joinable would end the program, and this one writes to
// m_printed.
CDlgPrintToImage::~CDlgPrintToImage() { EndJob(); }

bool CDlgPrintToImage::Setup(const std::string& documentPath, const std::string& outputFolder,
                             int maxPages, int dpi, bool showSkip) {
  m_name = common::FileNameOfPath(documentPath);
  const size_t dot = m_name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : MakeLowerSjis(m_name.substr(dot + 1));
  m_pdf = ext == "pdf";
  // The printer renders with Poppler's rasteriser; every document but a PDF
  // is printed by the office suite.
  if (!m_pdf && platform::media::FindProgram("soffice").empty()) return false;
  if (platform::media::FindProgram("pdftoppm").empty()) return false;
  if (GetFileAttributes(documentPath.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  m_document = documentPath;
  m_output = outputFolder;
  // In Shift JIS the byte of a backslash can also be the second half of a character, so the last
  // byte alone does not tell.
  if (m_output.empty() || !common::EndsWithCharSjis(m_output, '\\')) m_output += '\\';
  m_maxPages = maxPages;
  m_dpi = (dpi == 100 || dpi == 150 || dpi == 200 || dpi == 300 || dpi == 400) ? dpi : 300;
  m_showSkip = showSkip;
  m_cancelled = m_skipped = false;
  m_method = MethodOf(ext);
  return true;
}

void CDlgPrintToImage::SetPageSelection(const int* pages, int count) {
  m_pages.clear();
  for (int i = 0; i < count; ++i) {
    // Order and duplicates are kept: 0, 3, 3 becomes 3, 3.
    if (pages[i] >= 1 && pages[i] <= 10000) m_pages.push_back(pages[i]);
  }
}

BOOL CDlgPrintToImage::OnInitDialog() {
  CDialog::OnInitDialog();
  SetTitle(platform::ui::ToWx("画像抽出中(" + m_name + ")"));
  SetDlgItemText(IDC_PRINT_TO_IMAGE_STATUS,
                 "サムネイル作成のためにプリンタを使用中です。\n"
                 "他のアプリケーションで印刷を実行しないでください。");
  if (!m_showSkip) GetDlgItem(IDC_PRINT_TO_IMAGE_SKIP)->Hide();
  m_ticks = 0;
  m_start = std::make_unique<wxTimer>(this);
  m_watch = std::make_unique<wxTimer>(this);
  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { OnStartTick(); }, m_start->GetId());
  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { OnWatchTick(); }, m_watch->GetId());
  m_start->StartOnce(kTickMs);
  return TRUE;
}

bool CDlgPrintToImage::StartJob() {
  // The job's block names the printer's output folder, the user's temporary
  // folder, and the pages.
  char temp[MAX_PATH] = {};
  if (!GetTempPath(sizeof temp, temp)) return false;
  m_spool = temp;
  if (!m_job.Begin(m_spool, m_maxPages, m_pages)) return false;
  m_previousDpi = SetVirtualPrinterResolution(m_dpi);
  // The printing application runs beside the dialog, which watches the job.
  const std::string document = m_document;
  const Method method = m_method;
  const bool pdf = m_pdf;
  const bool firstOnly = m_maxPages == 1;
  // Cleared before the thread starts, as clearing it later could wipe out the thread's own true.
  m_printed = false;
  // The thread works on copies and shares only m_printed with the dialog, so it must be joined
  // before the dialog goes away.
  m_printer = std::thread([this, document, method, pdf, firstOnly] {
    if (method != kShell)
      PrintOfficeDocument(document, kVirtualPrinterName, firstOnly);
    else if (pdf)
      PrintPdfOnVirtualPrinter(document, false);
    else
      PrintOfficeDocument(document, kVirtualPrinterName, false);
    m_printed = true;
  });
  return true;
}

void CDlgPrintToImage::OnStartTick() {
  if (StartJob()) {
    m_watch->Start(kTickMs);
  } else {
    Abort();
  }
}

void CDlgPrintToImage::OnWatchTick() {
  ++m_ticks;
  // Tested first, so a cancel wins even over a job that has just ended. The timer is stopped
  // before each exit, so no further tick can close the dialog a second time.
  if (m_cancelled || m_skipped) {
    m_watch->Stop();
    return Abort();
  }
  const int pages = m_job.PagesWritten();
  if (pages > 0 && m_job.Ended()) {
    m_watch->Stop();
    return Finish();
  }
  // The printing ended without a page: nothing will come.
  if (m_printed && !m_job.Ended()) {
    m_watch->Stop();
    return Abort();
  }
  if (m_printed && m_job.Ended()) {
    m_watch->Stop();
    SetDlgItemText(IDC_PRINT_TO_IMAGE_STATUS,
                   "アプリケーションは終了しましたが、\n印刷処理の終了を検出できませんでした。");
    return Abort();
  }
  // With a limit of 60 this fires on tick 61. Pages already written are still collected.
  if (m_ticks > m_timeLimit) {
    m_watch->Stop();
    SetDlgItemText(IDC_PRINT_TO_IMAGE_STATUS,
                   "印刷処理の終了が検出できません。\nタイムアウトします。");
    return pages > 0 ? Finish() : Abort();
  }
}

// The joinable test lets this run again from the destructor after Finish or Abort, and without a
// thread when StartJob failed.
void CDlgPrintToImage::EndJob() {
  // The printing application is waited for: it ends within its own time
  // limits.
  if (m_printer.joinable()) m_printer.join();
}

void CDlgPrintToImage::Finish() {
  EndJob();
  const std::string path = m_job.OutputPath();
  m_job.End();
  if (m_previousDpi) SetVirtualPrinterResolution(m_previousDpi);
  const int pages = path.empty() ? 0 : CollectVirtualPrinterOutput(path, m_spool, m_output);
  // No page collected counts as a failure even when the job itself ended.
  EndDialog(pages != 0 ? IDOK : IDCANCEL);
}

void CDlgPrintToImage::Abort() {
  EndJob();
  m_job.Abandon();
  if (m_previousDpi) SetVirtualPrinterResolution(m_previousDpi);
  EndDialog(IDCANCEL);
}

void CDlgPrintToImage::Stopping(const char* text) {
  GetDlgItem(IDCANCEL)->Disable();
  GetDlgItem(IDC_PRINT_TO_IMAGE_SKIP)->Disable();
  SetDlgItemText(IDC_PRINT_TO_IMAGE_STATUS, text);
}

// Does not close the dialog. A cancel in the first second still lets the job start, and the first
// poll then aborts it.
void CDlgPrintToImage::OnCancel() {
  m_cancelled = true;
  Stopping("キャンセル処理中です。しばらくお待ちください。");
}

void CDlgPrintToImage::OnSkip(wxCommandEvent&) {
  m_skipped = true;
  Stopping("スキップ処理中です。しばらくお待ちください。");
}

// The flags are cleared first, so an early return leaves them defined. False with both clear means
// that setup or printing failed; a timeLimit of 0 or less keeps the dialog's own limit.
bool RunPrintToImage(wxWindow* owner, const std::string& documentPath,
                     const std::string& outputFolder, int maxPages, int dpi, bool showSkip,
                     int timeLimit, bool* cancelled, bool* skipped) {
  if (cancelled) *cancelled = false;
  if (skipped) *skipped = false;
  CDlgPrintToImage dialog(owner);
  if (!dialog.Setup(documentPath, outputFolder, maxPages, dpi, showSkip)) return false;
  if (timeLimit > 0) dialog.SetTimeLimit(timeLimit);
  const bool done = dialog.DoModal() == IDOK;
  if (cancelled) *cancelled = dialog.m_cancelled;
  if (skipped) *skipped = dialog.m_skipped;
  return done;
}
