#include "output/ui/print_to_image_dlg.h"

#include <wx/button.h>
#include <wx/timer.h>

#include "common/sjis_scan.h"
#include "platform/fs/path_map.h"
#include "platform/media/media.h"
#include "platform/media/office_pages.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/print_ids.h"

using namespace resources::print;

CDlgPrintToImage::CDlgPrintToImage(wxWindow* owner) : CDialog(IDD_PRINT_TO_IMAGE, owner) {
  Bind(wxEVT_BUTTON, &CDlgPrintToImage::OnSkip, this, IDC_PRINT_TO_IMAGE_SKIP);
}

CDlgPrintToImage::~CDlgPrintToImage() {
  if (m_worker.joinable()) m_worker.join();
}

bool CDlgPrintToImage::Setup(const std::string& documentPath, const std::string& outputFolder,
                             int maxPages, int dpi, bool showSkip) {
  m_name = common::FileNameOfPath(documentPath);
  const std::string& ext = m_name;
  const bool pdf = ext.size() > 4 &&
                   (ext.substr(ext.size() - 4) == ".pdf" || ext.substr(ext.size() - 4) == ".PDF");
  if (!pdf && platform::media::FindProgram("soffice").empty()) return false;
  if (platform::media::FindProgram("pdftoppm").empty()) return false;
  if (!platform::fs::ToPosixPath(documentPath, m_document) ||
      !platform::fs::ToPosixPath(outputFolder, m_output)) {
    return false;
  }
  while (m_output.size() > 1 && m_output.back() == '/') m_output.pop_back();
  m_maxPages = maxPages;
  m_dpi = (dpi == 100 || dpi == 150 || dpi == 200 || dpi == 300 || dpi == 400) ? dpi : 300;
  m_showSkip = showSkip;
  m_cancelled = m_skipped = false;
  return true;
}

void CDlgPrintToImage::SetPageSelection(const int* pages, int count) {
  m_pages.clear();
  for (int i = 0; i < count; ++i) {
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
  platform::media::OfficePagesRequest request;
  request.source = m_document;
  request.outputFolder = m_output;
  request.dpi = m_dpi;
  request.maxPages = m_maxPages;
  request.pages = m_pages;
  request.timeoutMs = std::max(1, m_timeLimit) * 1000;
  m_worker = std::thread([this, request] {
    int written = 0;
    platform::media::ConvertOfficeToPages(request, written);
    m_written = written;
    m_done = true;
  });
  // The dialog looks now and then whether the pages are there.
  m_timer = std::make_unique<wxTimer>(this);
  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { OnPoll(); }, m_timer->GetId());
  m_timer->Start(200);
  return TRUE;
}

void CDlgPrintToImage::OnPoll() {
  if (!m_done) return;
  m_timer->Stop();
  if (m_worker.joinable()) m_worker.join();
  if (m_cancelled || m_skipped || m_written == 0) {
    EndDialog(IDCANCEL);
  } else {
    EndDialog(IDOK);
  }
}

void CDlgPrintToImage::Stopping(const char* text) {
  GetDlgItem(IDCANCEL)->Disable();
  GetDlgItem(IDC_PRINT_TO_IMAGE_SKIP)->Disable();
  SetDlgItemText(IDC_PRINT_TO_IMAGE_STATUS, text);
}

void CDlgPrintToImage::OnCancel() {
  m_cancelled = true;
  Stopping("キャンセル処理中です。しばらくお待ちください。");
}

void CDlgPrintToImage::OnSkip(wxCommandEvent&) {
  m_skipped = true;
  Stopping("スキップ処理中です。しばらくお待ちください。");
}
