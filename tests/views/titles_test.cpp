// Titles in every view mode as a user of a locale sees them: the faces
// fontconfig falls back to follow the language of LANG, and it reads that
// language once a process, so the build makes one program of these tests
// for each locale (TITLES_LOCALE, its suite named TITLES_SUITE).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resources/quillary/command_ids.h"
#include "tests/platform/ui/gui_testing.h"
#include "thumb_list_testing.h"

namespace {

using quillary::testing::RunFor;

// The darkness of the ink on a picture: the sum over its pixels of how far
// each is below white. The same drawing moved sideways keeps its sum.
long long Ink(const wxImage& image) {
  long long ink = 0;
  const unsigned char* p = image.GetData();
  for (long i = 0, n = static_cast<long>(image.GetWidth()) * image.GetHeight(); i < n; ++i, p += 3)
    ink += 3 * 255 - (p[0] + p[1] + p[2]);
  return ink;
}

// The browser of the view tests on a local filing desktop, started under
// the locale of this program.
class TitlesTest : public thumb_list_testing::ThumbListViewTest {
 protected:
  // Before the toolkit and fontconfig start.
  static void SetUpTestSuite() {
    s_toolkitRanBefore = wxTheApp != nullptr;
    setenv("LANG", TITLES_LOCALE, 1);
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "FC_LANG"}) unsetenv(name);
  }

  void SetUp() override {
    ASSERT_FALSE(s_toolkitRanBefore) << "the toolkit started before the locale was set";
    ThumbListViewTest::SetUp();
  }

  // One document and a file for each title it takes, older than its
  // thumbnail, so the stored thumbnail is the picture whichever title.
  LONG AddTitledDoc(const std::vector<std::string>& titles) {
    for (const std::string& title : titles)
      app_test::MakeFile(world.Posix("docs/Filing/" + platform::text::ToUtf8Lossy(title + ".jpg")),
                         "x");
    ItemRecord item;
    item.FolderNo = root.FolderNo;
    item.Title = titles.front();
    item.Ext = "jpg";
    item.ItemType = 5;
    item.ItemDateTime = item.AccessDateTime = pane_testing::Now();
    ThumbRecord record;
    record.ThumbDateTime = COleDateTime(pane_testing::Now().m_dt + 1);
    record.ThumbSizeX = 32;
    record.ThumbSizeY = 32;
    record.ThumbData = pane_testing::JpegThumb(32, 32, 0x3366CC);
    EXPECT_TRUE(TheFilingStore().Db().AddDocumentRows(item, &record, nullptr));
    EXPECT_TRUE(TheFilingStore().Db().WriteThumbPos(ThumbPosRecord{item.ItemNo, 0, 0, 0}));
    return item.ItemNo;
  }

  // The data pane as the screen shows it with the document titled so.
  wxImage PaneShowing(LONG itemNo, const std::string& title) {
    ItemRecord item;
    item.ItemNo = itemNo;
    EXPECT_TRUE(TheFilingStore().Db().GetItem(item));
    item.Title = title;
    EXPECT_TRUE(TheFilingStore().Db().UpdateItemFields(0x1, item));
    tree->Select(KIND_LOCAL_DESKTOP);
    // The pictures load after the first paint: the picture once two looks
    // in a row agree.
    wxWindow* pane = browser->GetDataPane();
    wxImage shown;
    for (int look = 0; look < 30; ++look) {
      RunFor(100);
      wxImage now = quillary::testing::CaptureScreen(pane->GetScreenRect());
      const bool settled =
          shown.IsOk() && now.GetSize() == shown.GetSize() &&
          std::equal(now.GetData(), now.GetData() + 3 * now.GetWidth() * now.GetHeight(),
                     shown.GetData());
      shown = now;
      if (settled) break;
    }
    return shown;
  }

  static inline bool s_toolkitRanBefore = false;
};

class TITLES_SUITE : public TitlesTest {};

// "契約書_3頁" against "契約書 3頁": the underscore is the only ink the
// first has more of, wherever the view puts the title. Each mode at the
// default size of the display preferences, the view with a line under its
// captions at a small and a large one as well.
TEST_F(TITLES_SUITE, AnUnderscoreIsDrawnInEveryViewMode) {
  const LONG doc = AddTitledDoc({"契約書 3頁", "契約書_3頁"});
  const struct {
    int command, mode, tenthsOfPoint;
  } cases[] = {
      {ID_VIEW_MIXED, 1, 120},      {ID_VIEW_SMALL, 2, 120},       {ID_VIEW_MEDIUM, 3, 120},
      {ID_VIEW_LARGE, 4, 120},      {ID_VIEW_EXTRA_LARGE, 5, 120}, {ID_VIEW_THUMB_LIST, 6, 90},
      {ID_VIEW_THUMB_LIST, 6, 120}, {ID_VIEW_THUMB_LIST, 6, 150},  {ID_VIEW_LIST, 7, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.tenthsOfPoint);
    CDataShowPane* pane = browser->GetDataPane();
    pane->OnDisplayCommand(c.command);
    pane->ApplyDisplaySettings(c.tenthsOfPoint);
    RunFor(100);
    ASSERT_EQ(c.mode, pane->GetViewMode());
    const wxImage blank = PaneShowing(doc, "契約書 3頁");
    const wxImage underscored = PaneShowing(doc, "契約書_3頁");
    // At least four pixels' worth of full ink: a line under a character of
    // the title, not the fringe of a glyph moved by a pixel.
    EXPECT_GT(Ink(underscored) - Ink(blank), 4 * 3 * 255);
    quillary::testing::SaveScreenshot(frame, std::string("titles_") + TITLES_LOCALE + "_mode_" +
                                                 std::to_string(c.mode) + "_" +
                                                 std::to_string(c.tenthsOfPoint));
  }
}

}  // namespace
