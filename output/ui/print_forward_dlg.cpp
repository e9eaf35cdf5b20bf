/*
 * Sends one document or stack to a PDF printer after a chain of checks, each of which can end the
 * command with a message box. The checks go from the settings to the selection to the installed
 * printer, and the progress window opens only when they have passed. The forwarding then runs
 * inside the block that holds the frame's input off, and polls that window for a cancel.
 */
#include "output/ui/print_forward_dlg.h"

#include <wx/window.h>

#include "app/settings.h"
#include "output/outside_programs.h"
#include "output/print_forward.h"
#include "output/ui/print_dlg.h"
#include "platform/ui/input_off.h"
#include "platform/ui/message_box.h"
#include "resources/quillary/print_ids.h"
#include "store/filing_store.h"

using namespace resources::print;

void RunForwardToPdfPrinter(wxWindow* frame, const AppSettings& s, int kind, int selectedCount,
                            const std::vector<LONG>& qualifying) {
  // Any kind but 3 takes the pdfFactory settings and texts, but PrintSettingsOf gets kind
  // unchanged, so the caller has to pass 2 or 3.
  const bool first = kind != 3;
  const std::string product = first ? "pdfFactory" : "FinePrint";
  const char* caption = "アプリケーションの起動";
  const bool images = first ? s.PdfFactoryImage != 0 : s.FinePrintImage != 0;
  const bool listed = first ? s.PdfFactoryUserSelect != 0 : s.FinePrintUserSelect != 0;
  const std::string nothing = product + "に転送する対象のファイルがありません。";
  if (!images && !listed) {
    MessageBox(nullptr, nothing.c_str(), caption, MB_OK);
    return;
  }
  if (selectedCount == 0) {
    MessageBox(nullptr, "データが選択されていません。", caption, MB_OK);
    return;
  }
  // The count is of what was selected, not of what qualifies: two selected with one qualifying are
  // still refused.
  if (selectedCount > 1) {
    const std::string text = product +
                             "にデータを複数送る場合は、順番を決めるために\n"
                             "スタックしてから送るか複数回に分けて送ってください。";
    MessageBox(nullptr, text.c_str(), caption, MB_OK);
    return;
  }
  if (qualifying.empty()) {
    MessageBox(nullptr, nothing.c_str(), caption, MB_OK);
    return;
  }
  std::string printer;
  if (!FindPdfPrinterQueue(kind, first ? s.PdfFactoryPrinter : s.FinePrintPrinter, &printer)) {
    const std::string text = product + " を発見できませんでした。";
    MessageBox(nullptr, text.c_str(), caption, MB_OK);
    return;
  }

  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  PrintOptions options;
  options.page = PrintSettingsOf(s, kind);
  options.printImages = images;
  options.printListed = listed;
  options.extensionList = first ? s.PdfFactoryFileExt : s.FinePrintFileExt;
  options.importBmpResolution = s.ImportBmpRes;
  CForwardRun run(db, db.GetUseLocal(), [&store](LONG itemNo, ItemRecord& item, std::string& dir) {
    return store.GetItemFilePath(itemNo, &item, dir, true);
  });
  {
    platform::ui::CInputOff input(frame);
    CDlgPrinting printing(frame);
    printing.SetDlgItemText(IDC_PRINTING_PRINTER, printer.c_str());
    printing.SetDlgItemText(IDC_PRINTING_PORT, "へ出力中");
    printing.Show();
    // Asking for the cancel also lets waiting events through, which is how the click can arrive
    // while Run holds the thread.
    run.Run(
        qualifying, printer, options, [&printing] { return printing.IsCancelled(); },
        [](const std::string& text) { AfxMessageBox(text.c_str(), MB_OK | MB_ICONEXCLAMATION); });
  }
}
