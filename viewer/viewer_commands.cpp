// The viewer's own commands beside the canvas's: the whole-page OCR into the
// attached text, printing and mailing the shown page, and the smooth view
// of browse view.
#include <wx/app.h>

#include <cmath>

#include "app/main_frame.h"
#include "common/node_kinds.h"
#include "common/system_utils.h"
#include "docfiles/image_formats.h"
#include "docfiles/lead_ctrl.h"
#include "output/ocr_session.h"
#include "output/print_pages.h"
#include "output/ui/print_dlg.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/print/print.h"
#include "platform/process/mail.h"
#include "platform/registry/profile.h"
#include "platform/ui/input_off.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/frame_ids.h"
#include "resources/quillary/print_ids.h"
#include "store/filing_store.h"
#include "viewer/dlg_image_size.h"
#include "viewer/image_edit.h"
#include "viewer/viewer_image_wnd.h"
#include "viewer/viewer_info_pane.h"
#include "viewer/viewer_preview_wnd.h"
#include "viewer/viewer_wnd.h"

namespace {

constexpr const char* kMailCaption = "メールの送信";

void RemoveFile(const std::string& path) {
  if (path.empty()) return;
  SetFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFile(path.c_str());
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributes(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The formats whose writer may refuse a picture the viewer shows: a failed
// save tries TIFF before the document's own format at its stored depth.
bool RetriesAsTiff(int format) { return IsTiffVariant(format); }

}  // namespace

// ---- whole-page OCR ----

void CViewerWnd::RunPageOcr() {
  if (!m_canvas->HasImage() || m_canvas->m_documentReadOnly || m_readOnly) return;
  if (m_info->HasAttachedText() &&
      Message("付属テキストを置き換えますか？", "OCR", MB_YESNO) != IDYES)
    return;
  const std::string folder = GetWorkFolder();
  if (folder.empty()) return;
  auto status = [this](const std::string& text) {
    if (m_host.setStatusText) m_host.setStatusText(0, text);
  };
  status("画像を処理しています");
  // The page goes to the recogniser as a 1-bit BMP in the private work
  // folder, deleted again whatever the outcome.
  const std::string path = folder + "\\PageOcr.bmp";
  CLead page;
  page.SetBitmap(m_canvas->GetImageCtrl().GetBitmap());
  bool ready = page.GetBitmap() != 0;
  if (ready && page.GetBitsPerPixel() != 1) ready = ToBlackAndWhite(page);
  if (ready) ready = page.SaveImageFile(path.c_str(), 6, 1, 0, 0) == 0;
  page.SetBitmap(0);
  std::string text;
  bool recognised = false;
  if (ready) {
    status("OCR起動中");
    wxBusyCursor wait;
    COcrSession& ocr = TheOcrSession();
    if (CMainFrame* frame = GetMainFrame(); frame && !ocr.Started()) {
      ocr.m_program = frame->Settings().OCRProgram;
      ocr.m_language = frame->Settings().OCRLanguage;
      ocr.m_mode = frame->Settings().OCRMode;
      ocr.m_stringType = frame->Settings().OCRStringType;
    }
    if (ocr.SelectOcrEngine(false)) {
      recognised = ocr.OcrImageFile(path, 1, &text, nullptr);
      ocr.EndOcrEngine();
    }
    // A fallback to the basic engine for good is the preferences' too.
    if (CMainFrame* frame = GetMainFrame()) frame->Settings().OCRProgram = ocr.m_program;
  }
  status("");
  RemoveFile(path);
  // A page that could not be recognised keeps the attached text it had.
  if (!recognised) {
    Message("OCRに失敗しました。", "OCR", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  m_info->SetAttachedText(text);
}

// ---- printing ----

void CViewerWnd::PrintPage() {
  if (!m_canvas->HasImage() || m_paneMode == 4) return;
  wxWindow* owner = m_host.owner ? m_host.owner : this;
  CMainFrame* frame = GetMainFrame();
  const PrintSettingsSet settings =
      frame ? PrintSettingsOf(frame->Settings(), PRINT_SETTINGS_PRINT) : PrintSettingsSet();
  CDlgPrintSetup setup(owner);
  setup.m_minPage = 1;
  setup.m_maxPage = 1;
  if (setup.DoModal() != IDOK) return;
  platform::print::CPrintJob job;
  if (setup.m_printer.empty() || !job.Open(setup.m_printer)) {
    Message("印刷ジョブを開始できませんでした。");
    return;
  }
  // The annotations shown on the canvas, as the page is now.
  std::vector<AnnotationItem> annotations;
  for (const std::string& line : m_canvas->AnnotationLines()) {
    AnnotationItem item;
    if (ParseAnnotationLine(line.c_str(), item)) annotations.push_back(item);
  }
  platform::imaging::CImage image = m_canvas->GetImageCtrl().Engine().Image();
  std::string title = wxTheApp ? platform::ui::FromWx(wxTheApp->GetAppDisplayName()) : "";
  while (!title.empty() && title.back() == ' ') title.pop_back();
  title += "出力";
  bool printed = false;
  {
    platform::ui::CInputOff input(owner);
    CDlgPrinting printing(owner);
    printing.SetDlgItemText(resources::print::IDC_PRINTING_PRINTER, setup.m_printer.c_str());
    printing.SetDlgItemText(resources::print::IDC_PRINTING_PORT,
                            (setup.m_printer + " へ出力中").c_str());
    printing.Show();
    printing.ShowPage(1);
    if (job.StartDoc(title) && job.StartPage()) {
      printed = PrintPageImage(job, image, annotations, settings);
      if (!job.EndPage() || !printed)
        job.AbortDoc();
      else
        printed = job.EndDoc();
    }
  }
  if (!printed) Message("印刷に失敗しました。");
}

// ---- mail ----

void CViewerWnd::SendPageByMail() {
  if (!m_canvas->HasImage() || m_paneMode == 4 || m_document.ItemNo == 0) return;
  if (!platform::process::MailProgramAvailable()) {
    Message(platform::ui::LoadResourceString(resources::frame::IDS_NO_MAIL_PROGRAM), kMailCaption,
            MB_OK | MB_ICONWARNING);
    return;
  }
  CDlgImageSize sizes(m_host.owner ? m_host.owner : this);
  sizes.m_kind = 1;
  sizes.m_prompt = "メールで送信する画像サイズを縮小しますか？";
  if (sizes.ShowModal() != wxID_OK) return;
  const double factor = sizes.m_scale > 0 ? sizes.m_scale : 1.0;
  // The page may be a decrypted one: it is written to the private work
  // folder, and stays there while the mail program may still read it (the
  // folder is emptied when the viewer closes and at the next start).
  const std::string folder = GetWorkFolder();
  if (folder.empty()) return;
  RemoveFile(m_mailPath);
  const std::string path = folder + "\\" + m_document.Title + "." + m_document.Ext;
  RemoveFile(path);
  CLead page;
  page.SetBitmap(m_canvas->GetImageCtrl().GetBitmap());
  if (factor != 1.0) {
    const float width =
        std::max(1.0f, static_cast<float>(std::floor(page.GetImageWidth() * factor)));
    const float height =
        std::max(1.0f, static_cast<float>(std::floor(page.GetImageHeight() * factor)));
    const short dpiX = page.GetXResolution(), dpiY = page.GetYResolution();
    if (page.Resize(width, height, 2) == 0) {
      page.SetXResolution(static_cast<short>(dpiX * factor));
      page.SetYResolution(static_cast<short>(dpiY * factor));
    }
  }
  const short bits = page.GetBitsPerPixel();
  bool saved = page.SaveImageFile(path.c_str(), m_fileFormat, bits, 100, 0) == 0;
  if (!saved && RetriesAsTiff(m_fileFormat))
    saved = page.SaveImageFile(path.c_str(), 3, bits, 0, 0) == 0;
  if (!saved) saved = page.SaveImageFile(path.c_str(), m_fileFormat, m_bitsPerPixel, 0, 0) == 0;
  page.SetBitmap(0);
  if (!saved || !FileExists(path)) {
    RemoveFile(path);
    Message("ファイルが見つかりません。\n" + platform::fs::PathForUser(path), kMailCaption);
    return;
  }
  m_mailPath = path;
  wxBusyCursor wait;
  switch (platform::process::ComposeMailWithAttachments({path})) {
    case platform::process::MailResult::HandedOver:
      return;
    case platform::process::MailResult::NoMailProgram:
      Message(platform::ui::LoadResourceString(resources::frame::IDS_NO_MAIL_PROGRAM), kMailCaption,
              MB_OK | MB_ICONWARNING);
      return;
    default:
      Message("メールの送信に失敗しました。");
      return;
  }
}

void CViewerWnd::DeleteMailFile() {
  RemoveFile(m_mailPath);
  m_mailPath.clear();
}

// ---- smooth view ----

bool CViewerWnd::GetShowEffect() const { return m_showEffect; }

void CViewerWnd::SetShowEffect(bool on) {
  m_showEffect = on;
  FrameProfile().WriteProfileInt("Browser", "ViewerShowEffect", on ? 1 : 0);
  if (m_browse && m_preview1->HasImage()) m_preview1->ViewModeChanged();
}

// ---- the medium of a removable desktop ----

void CViewerWnd::LockMediumOf(const std::string& folderPath) {
  LONG kind = 0, number = 0;
  BYTE flag = 0;
  TheFilingStore().GetCurrentDesktop(&kind, &number, &flag);
  if (folderPath.empty() ||
      !MatchNodeKind(static_cast<WORD>(kind), static_cast<WORD>(KIND_REMOVABLE_DESKTOP), 0))
    return;
  m_mediaLock.Lock(folderPath[0]);
}

// ---- command routing ----

bool CViewerWnd::IsPageCommandEnabled(int id, bool* checked) {
  if (checked) *checked = false;
  const bool picture = m_canvas->HasImage();
  switch (id) {
    case ID_VIEWER_MAIL_PAGE:
    case ID_VIEWER_PRINT_PAGE:
      return picture && m_paneMode != 4;
    case ID_VIEWER_SMOOTH_VIEW:
      // Only browse view draws smoothly, and only pages of more than 1 bit.
      if (checked) *checked = GetShowEffect();
      return picture && m_browse && m_paneMode != 4 && m_paneMode != 2 &&
             m_canvas->GetImageCtrl().GetBitsPerPixel() > 1;
    case ID_VIEWER_WHOLE_PAGE_OCR: {
      bool ignored = false;
      return m_paneMode != 4 && m_paneMode != 2 && !m_browse &&
             m_canvas->IsImageCommandEnabled(id, &ignored);
    }
    default:
      return false;
  }
}

void CViewerWnd::RunPageCommand(int id) {
  if (!IsPageCommandEnabled(id, nullptr)) return;
  switch (id) {
    case ID_VIEWER_MAIL_PAGE:
      SendPageByMail();
      break;
    case ID_VIEWER_PRINT_PAGE:
      PrintPage();
      break;
    case ID_VIEWER_SMOOTH_VIEW:
      SetShowEffect(!GetShowEffect());
      break;
    case ID_VIEWER_WHOLE_PAGE_OCR:
      RunPageOcr();
      break;
    default:
      break;
  }
}
