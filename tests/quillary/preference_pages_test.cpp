// The OCR and print pages in the real preferences sheet: where they stand,
// when the hidden and printer pages appear, that each is drawn inside its
// sheet page, and that opening them and pressing OK gives back the values
// they were given.
#include "quillary/preference_pages.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/modal_hook.h"
#include "prefs/pref_sheet.h"
#include "prefs/preferences_command.h"
#include "tests/app/frame_testing.h"
#include "tests/support/cp932_testing.h"

using frame_test::FrameTest;
using platform::ui::ScriptToolkitDialog;

namespace {

class ServicePagesTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    ClearRegisteredPreferencePages();
    InstallServicePreferencePages();
    MakeFrame();
  }
  void TearDown() override {
    ClearRegisteredPreferencePages();
    FrameTest::TearDown();
  }

  int Run(const PrefSheetContext& context, std::function<int(CPrefSheet&)> work) {
    ScriptToolkitDialog([work](wxDialog& dialog) {
      auto* sheet = dynamic_cast<CPrefSheet*>(&dialog);
      return sheet ? work(*sheet) : static_cast<int>(wxID_CANCEL);
    });
    return RunPreferencesCommand(*m_frame, context);
  }
};

std::vector<std::string> Captions(CPrefSheet& sheet) {
  std::vector<std::string> captions;
  for (CPrefPage* page : sheet.Pages()) captions.push_back(page->Caption());
  return captions;
}

}  // namespace

TEST_F(ServicePagesTest, OcrAndPrintStandInTheirPlacesAndTheTimeOutPageNeedsTheKey) {
  const std::vector<std::string> base = {"ファイルのインポート",
                                         "スキャナからのインポート",
                                         "表示",
                                         "OCR",
                                         "印刷",
                                         "ビューワー",
                                         "フォルダ指定",
                                         "管理ファイル"};
  for (const bool shift : {false, true}) {
    std::vector<std::string> shown;
    PrefSheetContext context;
    context.firstHiddenKey = shift;
    EXPECT_EQ(IDCANCEL, Run(context, [&](CPrefSheet& sheet) -> int {
                shown = Captions(sheet);
                return wxID_CANCEL;
              }));
    // No print queue of the PDF printers exists here, so their pages stay away.
    std::vector<std::string> expected = base;
    if (shift) expected.push_back("");
    EXPECT_EQ(expected, shown) << shift;
  }
}

TEST_F(ServicePagesTest, OpenedPagesGiveBackTheirValuesOnOk) {
  AppSettings& settings = m_frame->Settings();
  const AppSettings before = settings;
  PrefSheetContext context;
  context.firstHiddenKey = true;
  EXPECT_EQ(
      IDOK, Run(context, [](CPrefSheet& sheet) -> int {
        for (CPrefPage* page : sheet.Pages()) {
          if (page->Caption() == "OCR" || page->Caption() == "印刷" || page->Caption().empty()) {
            if (!sheet.SelectPage(page)) return wxID_CANCEL;
          }
        }
        return sheet.PressOk() ? wxID_OK : wxID_CANCEL;
      }));
  EXPECT_EQ(before.OCRLanguage, settings.OCRLanguage);
  EXPECT_EQ(before.OCRMode, settings.OCRMode);
  EXPECT_EQ(before.OCRStringType, settings.OCRStringType);
  EXPECT_EQ(before.PrintSpaceX, settings.PrintSpaceX);
  EXPECT_EQ(before.PrintSpaceY, settings.PrintSpaceY);
  EXPECT_EQ(before.PrintFit, settings.PrintFit);
  EXPECT_EQ(before.PrintRotate, settings.PrintRotate);
  EXPECT_SJIS_EQ(before.PrintFileExt, settings.PrintFileExt);
}

// The toolkit draws a panel only where it holds it: each page's panel must
// sit inside its sheet page there too, not only in the program's own tree
// of windows.
TEST_F(ServicePagesTest, EveryPagesPanelIsHeldByItsSheetPageInTheToolkit) {
  PrefSheetContext context;
  context.firstHiddenKey = true;
  int panels = 0;
  Run(context, [&](CPrefSheet& sheet) -> int {
    for (CPrefPage* page : sheet.Pages()) {
      for (wxWindow* panel : page->GetChildren()) {
        ++panels;
        EXPECT_TRUE(gtk_widget_is_ancestor(panel->GetHandle(), page->GetHandle()))
            << "the panel of the page \"" << page->Caption() << "\"";
      }
    }
    return wxID_CANCEL;
  });
  EXPECT_GE(panels, 3);  // the OCR, print and time-out pages at least
}
