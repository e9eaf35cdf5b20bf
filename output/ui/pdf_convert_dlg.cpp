/*
 * Runs the PDF conversion of selected documents from the options to the list of created files.
 * RunPdfConversionCommand first gets options from CDlgPdfOptions, which may answer from the
 * profile without appearing, then settles the output folder and hands both to CDlgPdfConvert. That
 * dialog does the work in OnStartWork, showing progress through CDialogSink, and then ends by
 * itself.
 */
#include "output/ui/pdf_convert_dlg.h"

#include <wx/dirdlg.h>

#include "app/quillary_app.h"
#include "dialogs/chooser_start.h"
#include "platform/fs/path_map.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/print_ids.h"
#include "store/filing_store.h"

using namespace resources::print;

namespace {

constexpr const char* kSection = "Browser";
// Not owned; the source has to stay alive while conversions use it.
IPageTextSource* g_textSource = nullptr;

class CDialogSink : public IPdfConvertSink {
 public:
  explicit CDialogSink(CDialog& dialog) : m_dialog(dialog) {}
  void ShowStatus(const std::string& text) override {
    m_dialog.SetDlgItemText(IDC_PDF_CONVERT_STATUS, text.c_str());
    // Repaints at once instead of waiting for the next paint message.
    m_dialog.Update();
  }
  void ShowMessage(const std::string& text) override { AfxMessageBox(text.c_str(), MB_OK); }

 private:
  CDialog& m_dialog;
};

}  // namespace

void SetPdfTextSource(IPageTextSource* source) { g_textSource = source; }

CDlgPdfOptions::CDlgPdfOptions(wxWindow* parent) : CDialog(IDD_PDF_OPTIONS, parent) {}

void CDlgPdfOptions::LoadProfile() {
  CFilingApp& app = TheApp();
  m_text = app.GetProfileInt(kSection, "AppRegPDFImageText", 0);
  m_annotations = app.GetProfileInt(kSection, "AppRegPDFImageAnn", 0);
  m_size = app.GetProfileInt(kSection, "AppRegPDFImageSize", 0);
  m_quality = app.GetProfileInt(kSection, "AppRegPDFImageQuality", 1);
}

INT_PTR CDlgPdfOptions::DoModal() {
  // Loaded before the check, so Results has its values even when the dialog is skipped.
  LoadProfile();
  if (TheApp().GetProfileInt(kSection, "AppRegPDFImageSizeCheck", 1) == 0) return IDOK;
  return CDialog::DoModal();
}

BOOL CDlgPdfOptions::OnInitDialog() {
  // Cleared before the base call, so that the box starts unticked whenever the dialog appears.
  m_dontShow = 0;
  return CDialog::OnInitDialog();
}

// Each radio field holds a zero-based position in its group; the id given is the group's first
// button.
void CDlgPdfOptions::DoDataExchange(CDataExchange* pDX) {
  DDX_Radio(pDX, IDC_PDF_TEXT_ON, m_text);
  DDX_Radio(pDX, IDC_PDF_ANN_ON, m_annotations);
  DDX_Radio(pDX, IDC_PDF_SIZE_100, m_size);
  DDX_Radio(pDX, IDC_PDF_QUALITY_LOW, m_quality);
  DDX_Check(pDX, IDC_PDF_DONT_SHOW, m_dontShow);
}

void CDlgPdfOptions::OnOK() {
  if (!UpdateData(TRUE)) return;
  CFilingApp& app = TheApp();
  // The profile stores the opposite sense: a ticked box writes 0, which makes the next DoModal
  // return IDOK at once.
  app.WriteProfileInt(kSection, "AppRegPDFImageSizeCheck", m_dontShow ? 0 : 1);
  app.WriteProfileInt(kSection, "AppRegPDFImageSize", m_size);
  app.WriteProfileInt(kSection, "AppRegPDFImageAnn", m_annotations);
  app.WriteProfileInt(kSection, "AppRegPDFImageText", m_text);
  app.WriteProfileInt(kSection, "AppRegPDFImageQuality", m_quality);
  EndDialog(IDOK);
}

// Size 2 with quality 0 gives scale 0.25 and JPEG quality 100; a stored 7 in both gives 1.0 and
// 70. For annotations and text, position 0 means on.
PdfConvertOptions CDlgPdfOptions::Results() const {
  PdfConvertOptions options;
  // Stored values outside the groups fall back to the defaults.
  options.scale = m_size == 1 ? 0.5 : (m_size == 2 ? 0.25 : 1.0);
  options.jpegQuality = m_quality == 0 ? 100 : (m_quality == 2 ? 30 : 70);
  options.annotations = m_annotations == 0;
  options.textLayer = m_text == 0;
  return options;
}

CDlgPdfConvert::CDlgPdfConvert(wxWindow* parent) : CDialog(IDD_PDF_CONVERT, parent) {}

BOOL CDlgPdfConvert::OnInitDialog() {
  CDialog::OnInitDialog();
  // The work starts once the window is on the screen.
  CallAfter([this] { OnStartWork(); });
  return TRUE;
}

void CDlgPdfConvert::OnStartWork() {
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  CPdfConverter converter(db, db.GetUseLocal());
  CDialogSink sink(*this);
  converter.SetOptions(m_options);
  converter.SetSink(&sink);
  converter.SetTextSource(m_textSource);
  // The window stays painted while the pages are converted side by side.
  converter.SetIdle([] { platform::ui::PumpWaitingMessages(); });
  // The created files are collected after this call, and the sink is a local that has to outlive
  // it.
  converter.Run(m_itemNos, store.GetCurrentFolderPath(false), store.GetTmpFolder(), m_outputFolder);
  m_createdFiles = converter.GetCreatedFiles();
  EndDialog(IDOK);
}

std::vector<std::string> RunPdfConversionCommand(wxWindow* parent, const std::vector<LONG>& itemNos,
                                                 bool readOnlyDesktop) {
  if (itemNos.empty()) return {};
  CDlgPdfOptions options(parent);
  if (options.DoModal() != IDOK) return {};
  std::string folder;
  if (readOnlyDesktop) {
    const wxString chosen = wxDirSelector(
        platform::ui::ToWx("このフォルダには書き込めません。PDFの出力先を選択してください。"),
        ChooserStartFolder(), wxDD_DEFAULT_STYLE, wxDefaultPosition, parent);
    // A cancelled selector gives an empty string; a path that cannot be mapped to a Windows path
    // ends the command as well.
    if (chosen.empty() || !platform::fs::ToWindowsPath(std::string(chosen.utf8_str()), folder)) {
      return {};
    }
  } else {
    folder = TheFilingStore().GetCurrentFolderPath(false);
  }
  // Tested before back(), which needs a non-empty string.
  if (folder.empty()) return {};
  if (folder.back() != '\\') folder += '\\';
  CDlgPdfConvert convert(parent);
  convert.m_options = options.Results();
  convert.m_itemNos = itemNos;
  convert.m_outputFolder = folder;
  convert.m_textSource = g_textSource;
  convert.DoModal();
  return convert.m_createdFiles;
}
