/*
 * Takes a list of documents from selection to paper: RunPrintItems collects them into a run, locks
 * them, asks for printer and range, opens the job and prints while a modeless window shows the
 * progress. A step that fails ends the command, so the order decides what the user sees first. The
 * run gets the progress window as its IPrintProgress, through which pages are shown and a cancel
 * is polled. PrintSettingsOf picks the page settings for plain printing and for the two PDF
 * printers.
 */
#include "output/ui/print_dlg.h"

#include <wx/app.h>
#include <wx/choice.h>

#include <algorithm>

#include "app/settings.h"
#include "platform/print/print.h"
#include "platform/ui/input_off.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/print_ids.h"
#include "store/filing_store.h"

using namespace resources::print;
namespace pp = platform::print;

CDlgPrintSetup::CDlgPrintSetup(wxWindow* parent) : CDialog(IDD_PRINT_SETUP, parent) {}

BOOL CDlgPrintSetup::OnInitDialog() {
  if (m_maxPage < m_minPage) m_maxPage = m_minPage;
  m_from = m_minPage;
  m_to = m_maxPage;
  CDialog::OnInitDialog();
  auto* list = dynamic_cast<wxChoice*>(GetDlgItem(IDC_PRINT_PRINTER));
  std::string preferred = m_printer;
  if (preferred.empty()) pp::GetDefaultPrinter(preferred);
  if (list) {
    for (const std::string& name : pp::ListPrinters()) {
      list->Append(platform::ui::ToWx(name));
      // The name just appended is the last one, so its index is one less than the count: 2 for the
      // third printer.
      if (name == preferred) list->SetSelection(static_cast<int>(list->GetCount()) - 1);
    }
    if (list->GetSelection() == wxNOT_FOUND && list->GetCount() > 0) list->SetSelection(0);
  }
  return TRUE;
}

// With no printer selected m_printer becomes empty, which RunPrintItems treats as a job that
// cannot start.
void CDlgPrintSetup::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, IDC_PRINT_FROM, m_from);
  DDX_Text(pDX, IDC_PRINT_TO, m_to);
  if (auto* list = dynamic_cast<wxChoice*>(GetDlgItem(IDC_PRINT_PRINTER))) {
    m_printer = list->GetSelection() == wxNOT_FOUND
                    ? std::string()
                    : platform::ui::FromWx(list->GetString(list->GetSelection()));
  }
}

// The window is created here rather than by DoModal, so its texts can be set before Show and the
// caller keeps running.
CDlgPrinting::CDlgPrinting(wxWindow* owner) : CDialog(IDD_PRINTING, owner) {
  Create(IDD_PRINTING, owner);
}

CDlgPrinting::~CDlgPrinting() {
  if (GetSafeHwnd()) DestroyWindow();
}

BOOL CDlgPrinting::OnInitDialog() {
  CDialog::OnInitDialog();
  if (wxTheApp) SetTitle(wxTheApp->GetAppDisplayName());
  CentreOnParent();
  return TRUE;
}

// Only notes the wish; the window stays up until the destructor, and the run learns of it through
// IsCancelled.
void CDlgPrinting::OnCancel() { m_cancelled = true; }

void CDlgPrinting::ShowPage(int pageNumber) {
  const std::string text = "ページ " + std::to_string(pageNumber);
  SetDlgItemText(IDC_PRINTING_PAGE, text.c_str());
  Update();
}

bool CDlgPrinting::IsCancelled() {
  // The printing keeps this thread busy, so a click on cancel needs this call to reach OnCancel.
  // With true, a nested Yield returns quietly instead of raising an error.
  if (wxTheApp) wxTheApp->Yield(true);
  const bool cancelled = m_cancelled;
  m_cancelled = false;
  return cancelled;
}

void CDlgPrinting::ShowMessage(const std::string& text) { AfxMessageBox(text.c_str(), MB_OK); }

// Rotate and fit count only when exactly 1, annotations for any nonzero value: a stored 2 gives
// false, false and true.
PrintSettingsSet PrintSettingsOf(const AppSettings& s, int kind) {
  PrintSettingsSet set;
  if (kind == PRINT_SETTINGS_PDF_PRINTER_1) {
    set = {s.PdfFactorySpaceX, s.PdfFactorySpaceY, s.PdfFactoryRotate == 1, s.PdfFactoryFit == 1,
           s.PdfFactoryAnn != 0};
  } else if (kind == PRINT_SETTINGS_PDF_PRINTER_2) {
    set = {s.FinePrintSpaceX, s.FinePrintSpaceY, s.FinePrintRotate == 1, s.FinePrintFit == 1,
           s.FinePrintAnn != 0};
  } else {
    set = {s.PrintSpaceX, s.PrintSpaceY, s.PrintRotate == 1, s.PrintFit == 1, s.PrintAnn != 0};
  }
  return set;
}

void RunPrintItems(wxWindow* frame, const AppSettings& settings, const std::vector<LONG>& itemNos) {
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  CPrintRun run(db, db.GetUseLocal(), [&store](LONG itemNo, ItemRecord& item, std::string& folder) {
    return store.GetItemFilePath(itemNo, &item, folder, true);
  });
  PrintOptions options;
  options.page = PrintSettingsOf(settings, PRINT_SETTINGS_PRINT);
  options.printImages = settings.PrintImage != 0;
  options.printListed = settings.PrintUserSelect != 0;
  options.extensionList = settings.PrintFileExt;
  options.importBmpResolution = settings.ImportBmpRes;
  if (!run.Collect(itemNos, options) || run.Count() == 0) return;

  CDlgPrinting* lockMessages = nullptr;
  // Locking comes before the print dialog, so nobody picks a printer for documents that someone
  // else is editing.
  if (!run.Lock(lockMessages)) {
    AfxMessageBox("この文書は他のユーザーが編集中です。", MB_OK);
    return;
  }
  CDlgPrintSetup setup(frame);
  setup.m_minPage = 1;
  setup.m_maxPage = run.Count();
  if (setup.DoModal() != IDOK) return;

  pp::CPrintJob job;
  if (setup.m_printer.empty() || !job.Open(setup.m_printer)) {
    AfxMessageBox("印刷ジョブを開始できませんでした。", MB_OK);
    return;
  }
  std::string title = wxTheApp ? platform::ui::FromWx(wxTheApp->GetAppDisplayName()) : "";
  while (!title.empty() && title.back() == ' ') title.pop_back();
  title += "出力";

  {
    platform::ui::CInputOff input(frame);
    CDlgPrinting printing(frame);
    printing.SetDlgItemText(IDC_PRINTING_PRINTER, setup.m_printer.c_str());
    printing.SetDlgItemText(IDC_PRINTING_PORT, (setup.m_printer + " へ出力中").c_str());
    printing.Show();
    // An empty run has returned above, so the bounds are in order; with a count of five, a typed 0
    // to 9 becomes 1 to 5.
    const int from = std::clamp(setup.m_from, 1, run.Count());
    const int to = std::clamp(setup.m_to, 1, run.Count());
    if (run.Print(job, title, from, to, &printing) == CPrintRun::Failed && job.PagesDone() == 0) {
      AfxMessageBox("印刷ジョブを開始できませんでした。", MB_OK);
    }
  }
}
