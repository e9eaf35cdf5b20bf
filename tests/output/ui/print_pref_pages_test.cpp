// The print preference pages: what they show of the settings and what they
// accept back.
#include "output/ui/print_pref_pages.h"

#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include "app/settings.h"
#include "platform/ui/wx_text.h"
#include "tests/platform/ui/gui_testing.h"

namespace {

using platform::ui::FromWx;
using platform::ui::ToWx;

// The page's edits and check boxes in the order they were made.
template <class T>
std::vector<T*> Controls(wxWindow* page) {
  // Visits each child before that child's own children. The tests pick controls by position, so a
  // control added to a page or moved within it shifts the indexes they use.
  std::vector<T*> found;
  // Held in a std::function because the lambda has to call itself by name.
  std::function<void(wxWindow*)> walk = [&](wxWindow* w) {
    for (wxWindow* child : w->GetChildren()) {
      if (auto* c = dynamic_cast<T*>(child)) found.push_back(c);
      walk(child);
    }
  };
  walk(page);
  return found;
}

// The frame is the parent of the pages the tests create with `new`, so destroying it frees them as
// well. It is made after the base SetUp and destroyed before the base TearDown.
class PrintPrefPagesTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    m_frame = new wxFrame(nullptr, wxID_ANY, "pages");
  }
  void TearDown() override {
    m_frame->Destroy();
    CGuiTest::TearDown();
  }
  wxFrame* m_frame = nullptr;
};

TEST_F(PrintPrefPagesTest, PrinterPageShowsAndStoresItsSet) {
  AppSettings settings;
  // Stored lists end each pattern with a bar, while the page shows them separated by commas and
  // without the last bar.
  settings.PdfFactoryFileExt = "*.txt|*.doc|";
  settings.PdfFactorySpaceX = 7;
  auto* page = new CPrintPrefPage(m_frame, 2);
  page->LoadFrom(settings);
  const auto edits = Controls<wxTextCtrl>(page);  // left, top, list, printer
  ASSERT_EQ(edits.size(), 4u);
  EXPECT_EQ(FromWx(edits[0]->GetValue()), "7");
  EXPECT_EQ(FromWx(edits[2]->GetValue()), "*.txt, *.doc");
  EXPECT_EQ(FromWx(edits[3]->GetValue()), "pdfFactory 2");

  // The cases run in order on the same settings: the last one expects the list stored by the
  // first, because the refused cases between them must change nothing. "txt", ".doc" and "*.pdf"
  // are three spellings that all end up in the "*.ext" form.
  struct Case {
    const char* left;
    bool listed;
    const char* list;
    bool accepted;
    const char* stored;
    const char* message;
  } cases[] = {
      {"-100", true, "txt, .doc, *.pdf", true, "*.txt|*.doc|*.pdf|", nullptr},
      {"-101", true, "txt", false, nullptr, "-100 から 100 までの整数を入力してください。"},
      {"abc", true, "txt", false, nullptr, "整数を入力してください。"},
      {"0", true, "*.tar.gz", false, nullptr, "対象ファイルの拡張子が不正です。"},
      {"0", true, "  ", false, nullptr, "対象ファイルの拡張子が入力されていません。"},
      {"0", false, "", true, "*.txt|*.doc|*.pdf|", nullptr},  // the old list stays
  };
  const auto boxes = Controls<wxCheckBox>(page);  // rotate, fit, ann, images, listed
  ASSERT_EQ(boxes.size(), 5u);
  for (const Case& c : cases) {
    edits[0]->ChangeValue(ToWx(c.left));
    boxes[4]->SetValue(c.listed);
    edits[2]->ChangeValue(ToWx(c.list));
    edits[3]->ChangeValue("pdfq");
    // A box is scripted only where a refusal is expected.
    if (c.message) platform::ui::ScriptMessageBox(IDOK);
    EXPECT_EQ(page->SaveTo(settings), c.accepted) << c.left << " " << c.list;
    if (c.accepted) {
      EXPECT_EQ(settings.PdfFactoryFileExt, c.stored) << c.list;
      // The offset is stored even when the list is switched off, as in the last case.
      EXPECT_EQ(settings.PdfFactorySpaceX, std::atoi(c.left));
      EXPECT_EQ(settings.PdfFactoryPrinter, "pdfq");
    }
  }
  // The print page's own set is left alone.
  EXPECT_EQ(settings.PrintFileExt, AppSettings().PrintFileExt);
}

// A value below the range is refused with a message, and the same page can then be corrected and
// saved.
TEST_F(PrintPrefPagesTest, TimeoutPageKeepsItsRanges) {
  AppSettings settings;
  auto* page = new CPrintTimeoutPage(m_frame);
  page->LoadFrom(settings);
  const auto edits = Controls<wxTextCtrl>(page);  // time-out, OCR start, print start
  ASSERT_EQ(edits.size(), 3u);
  EXPECT_EQ(FromWx(edits[0]->GetValue()), "60");
  // Too short for the time-out, though it is a valid whole number, so the range check is what
  // refuses it.
  edits[0]->ChangeValue("29");
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_FALSE(page->SaveTo(settings));
  edits[0]->ChangeValue("600");
  // The third edit goes to PrintTimeoutTime3, which accepts 10000.
  edits[2]->ChangeValue("10000");
  EXPECT_TRUE(page->SaveTo(settings));
  EXPECT_EQ(settings.PrintTimeoutTime, 600);
  EXPECT_EQ(settings.PrintTimeoutTime3, 10000);
}

}  // namespace
