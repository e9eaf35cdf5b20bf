// The OCR preference page: which engines it offers for the installed
// products, what it opens on and what it stores.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/radiobut.h>

#include "app/settings.h"
#include "output/ui/page_ocr_prefs.h"
#include "resources/quillary/ocr_ids.h"
#include "tests/dialogs/dialogs_testing.h"

using namespace resources::ocr;

namespace {

// Keeps one frame for the whole test and swaps pages inside it, so a test can go through many
// combinations of products without opening a window for each.
class OcrPrefsTest : public dlgtest::DialogTest {
 protected:
  void TearDown() override {
    // The frame owns the page and takes it along, so the page is not destroyed separately. This
    // comes before the base class clean-up.
    if (m_frame) m_frame->Destroy();
    DialogTest::TearDown();
  }
  // A page in the test's one frame, in place of the page made before.
  CPageOcrPreferences* MakePage(double scriptora, double glyphra) {
    if (!m_frame) {
      m_frame = new wxFrame(nullptr, wxID_ANY, "prefs");
      m_frame->Show();
    }
    // The old page goes first, so that the frame holds one page and a lookup by id cannot reach a
    // stale control.
    if (m_page) m_page->Destroy();
    // The page asks these functions for the product versions, so the outcome does not depend on
    // what the machine has installed.
    m_page = new CPageOcrPreferences(
        m_frame, [scriptora] { return scriptora; }, [glyphra] { return glyphra; });
    m_frame->SetClientSize(m_page->GetBestSize());
    m_frame->Layout();
    return m_page;
  }
  static bool Enabled(wxWindow* page, int id) { return page->FindWindow(id)->IsEnabled(); }
  // SetValue on a wxRadioButton sends no event, so the event that a user's click would cause is
  // built and delivered by hand. Without it the page would not update its other controls.
  static void Click(wxWindow* page, int id) {
    auto* button = dynamic_cast<wxRadioButton*>(page->FindWindow(id));
    button->SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
  }

  wxFrame* m_frame = nullptr;
  CPageOcrPreferences* m_page = nullptr;
};

// A stored -1 means automatic: Scriptora is preferred when both are usable, otherwise Glyphra. A
// stored engine that is not usable falls back to 0, and Glyphra 9.5 is too old where 10 is enough.
// With no usable product all three choices are disabled.
TEST_F(OcrPrefsTest, OffersTheProductsThatAreUsable) {
  const struct {
    double scriptora, glyphra;
    int stored, opened;
    bool basic, scriptoraOn, glyphraOn;
  } cases[] = {
      {0, 0, -1, 0, false, false, false}, {0, 0, 2, 0, false, false, false},
      {7, 0, 1, 1, true, true, false},    {0, 9.5, 2, 0, false, false, false},
      {0, 10, -1, 2, true, false, true},  {8, 10, -1, 1, true, true, true},
      {8, 10, 2, 2, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scriptora << " " << c.glyphra << " " << c.stored);
    CPageOcrPreferences* page = MakePage(c.scriptora, c.glyphra);
    AppSettings settings;
    settings.OCRProgram = c.stored;
    page->Load(settings);
    EXPECT_EQ(c.opened, page->Engine());
    EXPECT_EQ(c.basic, Enabled(page, IDC_PREF_OCR_BASIC));
    EXPECT_EQ(c.scriptoraOn, Enabled(page, IDC_PREF_OCR_SCRIPTORA));
    EXPECT_EQ(c.glyphraOn, Enabled(page, IDC_PREF_OCR_GLYPHRA));
    // The mode is for the basic engine only.
    EXPECT_EQ(c.opened == 0, Enabled(page, IDC_PREF_OCR_ACCURATE));
    AppSettings saved;
    page->Save(saved);
    EXPECT_EQ(c.opened, saved.OCRProgram);  // never the automatic value
  }
}

TEST_F(OcrPrefsTest, EnglishDisablesTheOutputWidth) {
  CPageOcrPreferences* page = MakePage(8, 10);
  AppSettings settings;
  // Language 1 is English, for which the width choice has no meaning.
  settings.OCRLanguage = 1;
  settings.OCRStringType = 1;
  settings.OCRMode = 0;
  settings.OCRProgram = 0;
  page->Load(settings);
  for (int id : {IDC_PREF_OCR_FULL, IDC_PREF_OCR_HALF, IDC_PREF_OCR_LAST_WIDTH})
    EXPECT_FALSE(Enabled(page, id));
  // Leaving English makes the width choices available again, without a new Load.
  Click(page, IDC_PREF_OCR_LAST_LANGUAGE);
  for (int id : {IDC_PREF_OCR_FULL, IDC_PREF_OCR_HALF, IDC_PREF_OCR_LAST_WIDTH})
    EXPECT_TRUE(Enabled(page, id));
  Click(page, IDC_PREF_OCR_SCRIPTORA);
  EXPECT_FALSE(Enabled(page, IDC_PREF_OCR_FAST));
  dlgtest::Screenshot(m_frame, "ocr_preference_page");
  AppSettings saved;
  page->Save(saved);
  EXPECT_EQ(1, saved.OCRProgram);
  // The mode survives although its buttons were disabled by the change of engine; the width below
  // likewise survives its time disabled.
  EXPECT_EQ(0, saved.OCRMode);
  EXPECT_EQ(2, saved.OCRLanguage);
  EXPECT_EQ(1, saved.OCRStringType);
}

}  // namespace
