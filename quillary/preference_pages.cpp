// The OCR and print pages are plain panels of the services that own their
// settings; the sheet wants pages with its own load, check and store steps,
// so each is hosted in a sheet page that forwards to it.
#include "quillary/preference_pages.h"

#include <wx/sizer.h>

#include "app/main_frame.h"
#include "output/outside_programs.h"
#include "output/ui/page_ocr_prefs.h"
#include "output/ui/print_pref_pages.h"
#include "platform/print/print.h"
#include "prefs/pref_page.h"

namespace {

class COcrSheetPage : public CPrefPage {
 public:
  explicit COcrSheetPage(wxWindow* parent)
      : CPrefPage(parent, "OCR", "::/「OCR」タブ.htm"), m_page(new CPageOcrPreferences(this)) {
    Column()->Add(m_page, 1, wxEXPAND);
  }
  void LoadValues(const AppSettings& settings) override { m_page->Load(settings); }
  void StoreValues(AppSettings& settings) override { m_page->Save(settings); }

 private:
  CPageOcrPreferences* m_page;
};

// The print pages check their values while writing them: the check writes
// into a copy of what was loaded, so leaving the page changes nothing. The
// page is made on this sheet page (`make` gets it as the parent): a panel
// made on the book and moved here afterwards would stay the book's child in
// the toolkit and never be shown.
template <class Page>
class CPrintSheetPage : public CPrefPage {
 public:
  template <class Make>
  CPrintSheetPage(wxWindow* parent, const char* caption, const char* helpTopic, Make make)
      : CPrefPage(parent, caption, helpTopic), m_page(make(this)) {
    Column()->Add(m_page, 1, wxEXPAND);
  }
  void LoadValues(const AppSettings& settings) override {
    m_loaded = settings;
    m_page->LoadFrom(settings);
  }
  bool CheckValues() override {
    AppSettings scratch = m_loaded;
    return m_page->SaveTo(scratch);
  }
  void StoreValues(AppSettings& settings) override { m_page->SaveTo(settings); }

 private:
  Page* m_page;
  AppSettings m_loaded;
};

CPrefPage* MakePrintPage(wxWindow* parent, int kind) {
  static const char* const kTopics[] = {"::/「印刷」タブ.htm", "::/「pdfFactory」タブ.htm",
                                        "::/「FinePrint」タブ.htm"};
  const std::string caption = CPrintPrefPage::CaptionOf(kind);
  return new CPrintSheetPage<CPrintPrefPage>(
      parent, caption.c_str(), kTopics[kind - 1],
      [kind](wxWindow* sheetPage) { return new CPrintPrefPage(sheetPage, kind); });
}

// A PDF printer page is offered when the product is installed (its
// dispatcher is registered) or the queue its documents go to exists.
bool PdfPrinterPresent(const PrefSheetContext& context, int kind) {
  if (context.osKind == 8) return false;
  if (kind == 2 ? IsPdfFactoryInstalled() != 0 : IsFinePrintInstalled()) return true;
  const CMainFrame* frame = GetMainFrame();
  const std::string preferred =
      frame ? (kind == 2 ? frame->Settings().PdfFactoryPrinter : frame->Settings().FinePrintPrinter)
            : std::string();
  return FindPdfPrinterQueue(kind, preferred, nullptr);
}

}  // namespace

void InstallServicePreferencePages() {
  RegisterPreferencePage(kPrefOrderOcr,
                         [](wxWindow* parent) -> CPrefPage* { return new COcrSheetPage(parent); });
  RegisterPreferencePage(kPrefOrderPrint,
                         [](wxWindow* parent) { return MakePrintPage(parent, 1); });
  RegisterPreferencePage(
      kPrefOrderPdfPrinter1, [](wxWindow* parent) { return MakePrintPage(parent, 2); },
      [](const PrefSheetContext& c) { return PdfPrinterPresent(c, 2); });
  RegisterPreferencePage(
      kPrefOrderPdfPrinter2, [](wxWindow* parent) { return MakePrintPage(parent, 3); },
      [](const PrefSheetContext& c) { return PdfPrinterPresent(c, 3); });
  RegisterPreferencePage(
      kPrefOrderPrintTimeout,
      [](wxWindow* parent) -> CPrefPage* {
        return new CPrintSheetPage<CPrintTimeoutPage>(
            parent, "", "", [](wxWindow* sheetPage) { return new CPrintTimeoutPage(sheetPage); });
      },
      [](const PrefSheetContext& c) { return c.firstHiddenKey; });
}
