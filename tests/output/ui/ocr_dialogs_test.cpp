// The OCR dialog over page images drawn by the test, its parameter dialog,
// the region OCR dialog and the resolution and rotation dialogs.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/radiobut.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "output/ocr_pages.h"
#include "output/ui/dlg_ocr.h"
#include "output/ui/dlg_ocr_param.h"
#include "output/ui/dlg_ocr_param_set.h"
#include "output/ui/dlg_ocr_running.h"
#include "output/ui/dlg_resolution.h"
#include "output/ui/dlg_rotate.h"
#include "platform/imaging/io.h"
#include "platform/ui/modal_hook.h"
#include "resources/quillary/ocr_ids.h"
#include "tests/dialogs/dialogs_testing.h"
#include "tests/platform/ocr/ocr_test_pages.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/temp_folder.h"

using namespace dlgtest;
using namespace resources::ocr;
using platform::ui::ScriptDialog;
using platform::ui::ScriptMessageBox;
using quillary::testing::CTempFolder;

namespace {

// Draws page images into a temporary folder and looks for the results beside them: the text of
// "p0.bmp" is written to "p0.bmp.TXT". The folder lives as long as one test, so files from an
// earlier dialog in the same test are still there for the next.
class OcrDialogTest : public DialogTest {
 protected:
  // `count` page images "p<i>.bmp", each with its own number in the text.
  std::vector<std::string> MakePages(int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      const std::string name = "p" + std::to_string(i) + ".bmp";
      // Page 0 carries the number 100, page 1 the number 101 and so on, so the pages differ in
      // content as well as in name.
      const auto page =
          ocr_testing::HorizontalPage({"頁番号 " + std::to_string(100 + i)}, 700, 0, 1);
      EXPECT_EQ(0, platform::imaging::SaveFile(m_folder.Posix(name), page, 6, 1, 0, 0));
      paths.push_back(m_folder.Win(name));
    }
    return paths;
  }
  bool HasTextFile(int page) const {
    return std::filesystem::exists(m_folder.Posix("p" + std::to_string(page) + ".bmp.TXT"));
  }
  // Reads in binary mode so that the bytes compare exactly with the dialog's text. A missing file
  // gives an empty string; HasTextFile tells that apart from an empty result.
  std::string TextFile(int page) const {
    std::ifstream in(m_folder.Posix("p" + std::to_string(page) + ".bmp.TXT"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The entry's prefix shows whether the page counts as read. The text is converted to CP932 to
  // match the strings the dialog works with.
  std::string PageEntry(CDialog& d, int page) {
    auto* pages = dynamic_cast<wxChoice*>(d.GetDlgItem(IDC_OCR_PAGE));
    return platform::text::ToCp932Lossy(pages->GetString(page).utf8_string());
  }

  CTempFolder m_folder;
};

// Runs all pages, then deletes one result and edits another, so that closing with OK has three
// kinds of page to deal with: recognised, deleted and corrected.
TEST_F(OcrDialogTest, RecognisesEveryPageAndWritesTheResults) {
  CDlgOcr dialog;
  dialog.m_paths = MakePages(3);
  dialog.m_resolutions = {300, 300, 300};
  dialog.m_language = 0;
  dialog.m_halfWidth = 0;
  // The script has to be registered before DoModal, which blocks until the dialog ends. It runs
  // while the dialog is open and refers to the local `dialog` for state that the controls do not
  // show.
  ScriptDialog(IDD_OCR, [&](CDialog& d) {
    EXPECT_SJIS_EQ(PageEntry(d, 0), "<未処理> p0.bmp");
    EXPECT_FALSE(d.GetDlgItem(IDC_OCR_DELETE_RESULT)->IsEnabled());
    d.PressButton(IDC_OCR_RECOGNIZE_ALL);
    for (int page = 0; page < 3; ++page) {
      EXPECT_TRUE(dialog.IsRecognised(page)) << page;
      EXPECT_SJIS_EQ(PageEntry(d, page), "<処理済> p" + std::to_string(page) + ".bmp");
    }
    // After a complete run the dialog stands on the first page again, not on the last one read.
    EXPECT_EQ(0, dialog.CurrentPage());
    Screenshot(&d, "ocr_dialog_recognised");
    // The result of page 1 is deleted: it is not written.
    d.FillControl(IDC_OCR_PAGE, "<処理済> p1.bmp");
    d.PressButton(IDC_OCR_DELETE_RESULT);
    EXPECT_SJIS_EQ(PageEntry(d, 1), "<未処理> p1.bmp");
    // A correction typed into the result of page 2 is what is written.
    d.FillControl(IDC_OCR_PAGE, "<処理済> p2.bmp");
    d.FillControl(IDC_OCR_RESULT, "直した結果");
    return IDOK;
  });
  ASSERT_EQ(IDOK, dialog.DoModal());
  EXPECT_NE(std::string::npos, TextFile(0).find("番号")) << TextFile(0);
  // The file holds the same bytes as the result kept in the dialog, with nothing added on writing.
  EXPECT_EQ(dialog.Results()[0], TextFile(0));
  EXPECT_FALSE(HasTextFile(1));
  EXPECT_SJIS_EQ(TextFile(2), "直した結果");
}

// A document whose text is stored already (read at its import, say) is
// listed as read, with that text as its result; "終了" writes it only once
// it has changed.
TEST_F(OcrDialogTest, APageWithAStoredTextStartsReadAndIsWrittenOnlyWhenChanged) {
  // The unedited pass has to come first: both passes use the same folder, and the file written by
  // the edited pass would make the check for no file fail.
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited);
    CDlgOcr dialog;
    dialog.m_paths = MakePages(2);
    dialog.m_resolutions = {300, 300};
    // One entry for each path. The empty one leaves page 0 unread, the other makes page 1 start as
    // read.
    dialog.m_storedTexts = {"", "取り込み時の本文"};
    ScriptDialog(IDD_OCR, [&](CDialog& d) {
      EXPECT_SJIS_EQ(PageEntry(d, 0), "<未処理> p0.bmp");
      EXPECT_SJIS_EQ(PageEntry(d, 1), "<処理済> p1.bmp");
      EXPECT_FALSE(dialog.IsRecognised(0));
      EXPECT_TRUE(dialog.IsRecognised(1));
      d.FillControl(IDC_OCR_PAGE, "<処理済> p1.bmp");
      EXPECT_SJIS_EQ(d.GetDlgItemText(IDC_OCR_RESULT), "取り込み時の本文");
      EXPECT_TRUE(d.GetDlgItem(IDC_OCR_DELETE_RESULT)->IsEnabled());
      if (edited) d.FillControl(IDC_OCR_RESULT, "直した本文");
      return IDOK;
    });
    ASSERT_EQ(IDOK, dialog.DoModal());
    // Page 0 was never read and gets no file in either pass. Page 1 gets one in the edited pass
    // alone, although it counted as read in both.
    EXPECT_FALSE(HasTextFile(0));
    EXPECT_EQ(edited, HasTextFile(1));
    if (edited) {
      EXPECT_SJIS_EQ(TextFile(1), "直した本文");
    }
  }
}

// 認識 on a page without text says so; the page keeps what it had, unread or
// with its earlier result.
TEST_F(OcrDialogTest, RecognisingAPageWithoutTextSaysSo) {
  ASSERT_EQ(0, platform::imaging::SaveFile(m_folder.Posix("blank.bmp"),
                                           ocr_testing::HorizontalPage({}, 700, 0, 1), 6, 1, 0, 0));
  for (const std::string stored : {"", "前の結果"}) {
    SCOPED_TRACE(stored);
    // Messages are counted for each pass below, so those of the pass before must be cleared.
    platform::ui::ClearModalRecords();
    CDlgOcr dialog;
    dialog.m_paths = {m_folder.Win("blank.bmp")};
    dialog.m_resolutions = {300};
    dialog.m_storedTexts = {stored};
    ScriptDialog(IDD_OCR, [&](CDialog& d) {
      // Answers are queued in the order the boxes appear: first the question about the earlier
      // result, if there is one, then the notice that no text was found. Both must be queued
      // before the button is pressed, because the boxes open inside PressButton.
      if (!stored.empty()) ScriptMessageBox(IDYES);  // the earlier result may go
      ScriptMessageBox(IDOK);
      d.PressButton(IDC_OCR_RECOGNIZE);
      EXPECT_SJIS_EQ(PageEntry(d, 0),
                     (stored.empty() ? "<未処理>" : "<処理済>") + std::string(" blank.bmp"));
      EXPECT_SJIS_EQ(d.GetDlgItemText(IDC_OCR_RESULT), stored);
      return IDCANCEL;
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    ASSERT_FALSE(ShownTexts().empty());
    EXPECT_SJIS_EQ(ShownTexts().back(), "このページからはテキストが検出できませんでした。");
    // A page with an earlier result shows the question and the notice; an unread page shows the
    // notice alone.
    EXPECT_EQ(stored.empty() ? 1u : 2u, ShownTexts().size());
  }
}

// Yes replaces the existing result and goes on, No keeps it and goes on, Cancel keeps it and stops
// the run at that page.
TEST_F(OcrDialogTest, AnAllPageRunAsksBeforeOverwriting) {
  // Three pages, the middle one recognised before the run.
  const struct {
    int answer;
    bool lastDone;  // the run went on past the middle page
    int pageShown;  // where the dialog stands afterwards
  } cases[] = {{IDYES, true, 0}, {IDNO, true, 0}, {IDCANCEL, false, 1}};
  const auto paths = MakePages(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    CDlgOcr dialog;
    dialog.m_paths = paths;
    dialog.m_resolutions = {300, 300, 300};
    ScriptDialog(IDD_OCR, [&](CDialog& d) {
      d.FillControl(IDC_OCR_PAGE, "<未処理> p1.bmp");
      d.PressButton(IDC_OCR_RECOGNIZE);
      EXPECT_TRUE(dialog.IsRecognised(1));
      // The typed text marks the old result, so that a fresh recognition of the page can be told
      // from a kept one.
      d.FillControl(IDC_OCR_RESULT, "手で直した");
      // Queued before the run starts, because the question comes up while PressButton is still
      // busy.
      ScriptMessageBox(c.answer);
      d.PressButton(IDC_OCR_RECOGNIZE_ALL);
      // Page 0 comes before the question, so it is read whatever the answer is.
      EXPECT_TRUE(dialog.IsRecognised(0));
      EXPECT_EQ(c.lastDone, dialog.IsRecognised(2));
      EXPECT_EQ(c.pageShown, dialog.CurrentPage());
      // Only Yes replaces the corrected text.
      EXPECT_EQ(c.answer == IDYES, dialog.Results()[1] != "手で直した") << dialog.Results()[1];
      return IDCANCEL;
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_SJIS_EQ(ShownTexts().back(), "すでに認識結果が存在します。\n上書きしますか。");
  }
  // Cancelled dialogs write nothing.
  for (int page = 0; page < 3; ++page) EXPECT_FALSE(HasTextFile(page));
}

// Stops two runs in different ways: the first by the answer to the overwrite question, the second
// by the dialog's own Cancel button. Neither may close the dialog or lose results already there.
TEST_F(OcrDialogTest, CancelDuringARunStopsItAndKeepsThePagesDone) {
  // Twenty pages; page 5 was recognised before, and the run is cancelled at
  // its question: pages 0 to 4 keep their results and are written.
  CDlgOcr dialog;
  dialog.m_paths = MakePages(20);
  dialog.m_resolutions.assign(20, 300);
  ScriptDialog(IDD_OCR, [&](CDialog& d) {
    d.FillControl(IDC_OCR_PAGE, "<未処理> p5.bmp");
    d.PressButton(IDC_OCR_RECOGNIZE);
    ScriptMessageBox(IDCANCEL);
    d.PressButton(IDC_OCR_RECOGNIZE_ALL);
    // The run stopped at the page it asked about, with pages 0 to 4 behind it.
    EXPECT_EQ(5, dialog.CurrentPage());
    // "キャンセル" during a run stops the run and leaves the dialog open.
    d.CallAfter([&d] { d.PressButton(IDCANCEL); });
    d.PressButton(IDC_OCR_RECOGNIZE_ALL);
    EXPECT_FALSE(d.IsDialogEnded());
    // Page 6 is the first one that neither run had read, so the second run did not get past page
    // 5.
    EXPECT_FALSE(dialog.IsRecognised(6));
    return IDOK;
  });
  ASSERT_EQ(IDOK, dialog.DoModal());
  // Pages 0 to 4 come from the first run and page 5 from the single recognition before it, which
  // gives six files.
  for (int page = 0; page < 20; ++page) EXPECT_EQ(page <= 5, HasTextFile(page)) << page;
}

// An exact fit counts as fitting: 2304 is four times 576 and takes index 2, while 3000 is more
// than four times the view and needs index 3. An image smaller than the view, such as 500, keeps
// index 0.
TEST_F(OcrDialogTest, ZoomFitsTheImageIntoTheView) {
  const struct {
    int image, view, zoom;
  } cases[] = {{500, 576, 0}, {1100, 576, 1}, {3000, 576, 3}, {2304, 576, 2}, {20000, 576, 4}};
  for (const auto& c : cases) EXPECT_EQ(c.zoom, CDlgOcr::ZoomIndexFor(c.image, c.view)) << c.image;
}

// With all character classes cleared, OK is refused for Japanese and accepted for English, which
// does not use them.
TEST_F(OcrDialogTest, ParameterDialogNeedsACharacterClassForJapaneseOnly) {
  const struct {
    bool english;
    bool accepted;
  } cases[] = {{false, false}, {true, true}};
  for (const auto& c : cases) {
    platform::ui::ClearModalRecords();
    CDlgOcrParamSet dialog;
    dialog.m_block.charAttr = 5;
    // The fifth of the five Japanese layouts, chosen so that the switch to English removes the
    // selected entry.
    dialog.m_block.layout = 4;
    ScriptDialog(IDD_OCR_PARAM_SET, [&](CDialog& d) {
      auto* layouts = dynamic_cast<wxChoice*>(d.GetDlgItem(IDC_OCR_LAYOUT));
      EXPECT_EQ(5u, layouts->GetCount());
      // The six class boxes have consecutive ids, so they can be cleared in a loop.
      for (int i = 0; i < 6; ++i) d.FillControl(IDC_OCR_CLASS_FIRST + i, "0");
      if (c.english) {
        d.FillControl(IDC_OCR_ENGLISH, "1");
        // English offers three layouts, so the old index 4 no longer exists and the selection
        // falls back to the first.
        EXPECT_EQ(3u, layouts->GetCount());
        EXPECT_EQ(0, layouts->GetSelection());  // the vertical layout is gone
        EXPECT_FALSE(d.GetDlgItem(IDC_OCR_CLASS_FIRST)->IsEnabled());
        EXPECT_FALSE(d.GetDlgItem(IDC_OCR_BLANK_NONE)->IsEnabled());
      }
      // A box is scripted just for the refused case; the accepted one must close without a
      // message.
      if (!c.accepted) ScriptMessageBox(IDOK);
      d.PressButton(IDOK);
      EXPECT_EQ(c.accepted, d.IsDialogEnded());
      // Takes effect only while the dialog is still open. In the accepted case the OK press has
      // ended it already, and DoModal returns IDOK.
      return IDCANCEL;
    });
    const INT_PTR result = dialog.DoModal();
    EXPECT_EQ(c.accepted ? IDOK : IDCANCEL, result);
    if (c.accepted) {
      EXPECT_EQ(1, dialog.m_block.language);
      // The cleared boxes are stored as they stand, because English does not require a class.
      EXPECT_EQ(0, dialog.m_block.charAttr);
    } else {
      ASSERT_EQ(1u, ShownTexts().size());
      EXPECT_SJIS_EQ(ShownTexts()[0], "認識字種が一つも設定されていません。");
      EXPECT_EQ(5, dialog.m_block.charAttr);  // unchanged after cancel
    }
  }
}

// The preference decides the output width: 0 gives full-width and 1 half-width whatever the block
// says, while 2 takes the block's own value. The block's value is set against the preference in
// the first two cases so that the two cannot be confused.
TEST_F(OcrDialogTest, RegionOcrReadsTheRegionWithThePreferencesWidth) {
  const std::string region = m_folder.Win("region.bmp");
  ASSERT_EQ(0, platform::imaging::SaveFile(m_folder.Posix("region.bmp"),
                                           ocr_testing::HorizontalPage({"ＡＢＣ１２３"}, 700, 0, 1),
                                           6, 1, 0, 0));
  const struct {
    int stringType, blockHalf, expectedHalf;
  } cases[] = {{0, 1, 0}, {1, 0, 1}, {2, 1, 1}, {2, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stringType);
    CDlgOcrParam dialog;
    OcrParamBlock block;
    block.halfWidth = c.blockHalf;
    block.charAttr = 0x3F;
    block.outputTo = 2;
    dialog.SetParams(block, {2, c.stringType, 1});
    dialog.m_resolution = 150;
    dialog.m_imagePath = region;
    ScriptDialog(IDD_OCR_PARAM, std::vector<platform::ui::ControlFill>{}, IDOK);
    ASSERT_EQ(IDOK, dialog.DoModal());
    OcrParamBlock out;
    dialog.GetParams(out);
    EXPECT_EQ(c.expectedHalf, out.halfWidth);
    // The output target passes through the dialog unchanged.
    EXPECT_EQ(2, out.outputTo);
    // The image shows full-width digits, so a plain "123" in the text proves that the result was
    // narrowed.
    EXPECT_EQ(c.expectedHalf == 1, dialog.m_text.find("123") != std::string::npos) << dialog.m_text;
  }
  // Recognition works between 200 and 400: 150 is raised to 200, 600 is lowered to 400 and 300 is
  // left as it is.
  EXPECT_EQ(200, CDlgOcrParam::RecognitionResolution(150));
  EXPECT_EQ(400, CDlgOcrParam::RecognitionResolution(600));
  EXPECT_EQ(300, CDlgOcrParam::RecognitionResolution(300));
}

// Checks the two parsers directly first, then the same rules through the windows, where a refusal
// also has to show a message and keep the dialog open.
TEST_F(OcrDialogTest, ResolutionAndAngleInput) {
  const struct {
    const char* text;
    bool accepted;
    // A leading plus is allowed; a minus, trailing letters and empty input are not. 1200 is the
    // upper limit and still accepted, and 9 is just under the lower limit of 10.
    int value;
  } resolutions[] = {{"+300", true, 300}, {"-5", false, 0},     {"300dpi", false, 0},
                     {"", false, 0},      {"1200", true, 1200}, {"9", false, 0}};
  for (const auto& c : resolutions) {
    int value = 0;
    EXPECT_EQ(c.accepted, CDlgResolution::ParseResolution(c.text, value)) << c.text;
    if (c.accepted) {
      EXPECT_EQ(c.value, value);
    }
  }
  const struct {
    const char* text;
    // Both ends, -360 and 360, are inside the range. "1e2" is refused although a general number
    // parser would read it as 100.
    bool accepted;
  } angles[] = {{"12.5", true},   {"1.2.3", false}, {"-360", true}, {"360", true},
                {"360.5", false}, {"", false},      {"1e2", false}};
  for (const auto& c : angles) {
    float angle = 0;
    EXPECT_EQ(c.accepted, CDlgRotate::ParseAngle(c.text, angle)) << c.text;
  }

  // Through the windows: a refused value keeps the dialog open with its message.
  CDlgResolution resolution;
  resolution.m_current = 200;
  ScriptDialog(IDD_RESOLUTION, [&](CDialog& d) {
    EXPECT_EQ("200", d.GetDlgItemText(IDC_RESOLUTION_VALUE));
    // Above the limit of 1200, so OK brings up the range message. The second value then replaces
    // it in the same open dialog.
    d.FillControl(IDC_RESOLUTION_VALUE, "5000");
    ScriptMessageBox(IDOK);
    d.PressButton(IDOK);
    EXPECT_FALSE(d.IsDialogEnded());
    d.FillControl(IDC_RESOLUTION_VALUE, "+300");
    return IDOK;
  });
  ASSERT_EQ(IDOK, resolution.DoModal());
  EXPECT_EQ(300, resolution.m_new);
  EXPECT_SJIS_EQ(ShownTexts().back(), "10～1200の間の値を入力してください。");

  const struct {
    int radio;
    const char* text;
    // Angles count clockwise, so a turn to the left is stored as 270 and not as -90. Deskew leaves
    // the angle at 0 and sets its own flag instead.
    float angle;
    int deskew;
  } rotations[] = {{IDC_ROTATE_LEFT, "", 270, 0},
                   {IDC_ROTATE_RIGHT, "", 90, 0},
                   {IDC_ROTATE_180, "", 180, 0},
                   {IDC_ROTATE_ANY, "-12.5", -12.5f, 0},
                   {IDC_ROTATE_DESKEW, "", 0, 1}};
  for (const auto& c : rotations) {
    CDlgRotate rotate;
    ScriptDialog(IDD_ROTATE, [&](CDialog& d) {
      EXPECT_FALSE(d.GetDlgItem(IDC_ROTATE_ANGLE)->IsEnabled());
      // The radio button comes before the angle text, because the edit is enabled by the
      // free-angle choice alone.
      d.FillControl(c.radio, "1");
      EXPECT_EQ(c.radio == IDC_ROTATE_ANY, d.GetDlgItem(IDC_ROTATE_ANGLE)->IsEnabled());
      if (*c.text) d.FillControl(IDC_ROTATE_ANGLE, c.text);
      return IDOK;
    });
    ASSERT_EQ(IDOK, rotate.DoModal()) << c.radio;
    // An exact comparison works here, as 12.5 and the whole angles have exact float values.
    EXPECT_EQ(c.angle, rotate.m_angle);
    EXPECT_EQ(c.deskew, rotate.m_deskew);
  }
}

// Leading blank lines are skipped, and blanks at both ends of the first line with text are cut,
// half-width and full-width alike; a blank inside, as in "A B", stays.
TEST_F(OcrDialogTest, TitleRecognitionTakesTheFirstLine) {
  const struct {
    const char* text;
    const char* title;
  } titles[] = {{"\r\n　 見積書　\r\n本文", "見積書"},
                {"", ""},
                {"  \r\n\r\nA B\r\n", "A B"},
                {"表\x81\x40", "表"}};
  for (const auto& c : titles) EXPECT_SJIS_EQ(CDlgOcrRunning::TitleOfText(c.text), c.title);

  // The page has two lines, so a result of just the first one shows that the rest was dropped.
  ASSERT_EQ(0, platform::imaging::SaveFile(
                   m_folder.Posix("title.bmp"),
                   ocr_testing::HorizontalPage({"議事録", "本文は二行目から始まる"}, 900, 0, 8), 6,
                   8, 0, 0));
  const struct {
    std::string path;
    INT_PTR result;
  } cases[] = {{m_folder.Win("title.bmp"), IDOK}, {m_folder.Win("missing.bmp"), IDCANCEL}};
  for (const auto& c : cases) {
    CDlgOcrRunning dialog;
    dialog.m_imagePath = c.path;
    dialog.m_language = 0;
    dialog.m_halfWidth = 0;
    dialog.m_wantOrientation = true;
    // The script calls Run itself. Its IDCANCEL matters only if Run leaves the dialog open, so an
    // IDOK from DoModal can come from nothing but a successful Run.
    ScriptDialog(IDD_OCR_RUNNING, [&](CDialog&) {
      dialog.Run();
      return IDCANCEL;
    });
    EXPECT_EQ(c.result, dialog.DoModal());
    if (c.result == IDOK) {
      EXPECT_SJIS_EQ(dialog.m_text, "議事録");
      // The page was drawn upright, so the orientation asked for above is 0.
      EXPECT_EQ(0, dialog.m_orientation);
    }
  }
}

}  // namespace
