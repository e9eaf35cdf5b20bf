// Memo documents and pictures in the thumbnail-with-list view: a memo file
// read into its note (colour, dates, the due date in red once passed, the
// text kept as the document's stored text), read again only when the file
// is newer, a memo without its file shown from the stored text; and a
// thumbnail older than its file made again from the file.
#include <filesystem>

#include "docfiles/doc_import.h"
#include "tests/support/cp932_testing.h"
#include "tests/views/thumb_list_testing.h"

namespace {

namespace fs = std::filesystem;
using quillary::testing::RunFor;
using thumb_list_testing::ThumbListViewTest;

// A memo as the memo program writes it: CR LF lines, Shift-JIS.
std::string MemoFile(int colour, int alert, const char* due) {
  return std::string("[memo]\r\ncolor=") + std::to_string(colour) +
         "\r\nalert=" + std::to_string(alert) +
         "\r\ncreateTime=2006/05/12 10:23:45\r\nofficialTime=" + due +
         "\r\nmemo1=買い物リスト\r\nmemo2=牛乳と卵を買う\r\nmemoCount=2\r\n";
}

class ThumbListMemoTest : public ThumbListViewTest {
 protected:
  std::string MemoPath(const std::string& title) {
    return world.Posix("docs/Filing/" + platform::text::ToUtf8Lossy(title + ".memo"));
  }
  ThumbItem* Item(LONG itemNo) {
    return DisplayedItems().FindById(DisplayedItems().FindIdByItemNo(itemNo));
  }
  // Whether a red pixel lies in a band of the view's client area.
  bool RedIn(int left, int top, int right, int bottom) {
    CThumbListView* view = View();
    view->Refresh(false);
    view->Update();
    RunFor(50);
    const wxSize size = view->GetClientSize();
    wxBitmap bitmap(size.x, size.y);
    wxMemoryDC memory(bitmap);
    wxClientDC client(view);
    memory.Blit(0, 0, size.x, size.y, &client, 0, 0);
    memory.SelectObject(wxNullBitmap);
    const wxImage image = bitmap.ConvertToImage();
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        if (image.GetRed(x, y) > 180 && image.GetGreen(x, y) < 110 && image.GetBlue(x, y) < 110)
          return true;
    return false;
  }
};

TEST_F(ThumbListMemoTest, MemoFileGivesTheNoteItsColourDatesAndText) {
  const LONG memo = AddDoc("買い物", 12, -1, MemoFile(1, 1, "2006年5月1日"));
  tree->Select(KIND_LOCAL_DESKTOP);
  RunFor(100);
  const ThumbListAreas areas = AreasOf(memo);
  // Colour 1: a blue note.
  EXPECT_EQ(wxColour(209, 233, 255), PaintedAt(areas.cell.left + 40, areas.cell.bottom - 4));
  ThumbItem* item = Item(memo);
  ASSERT_NE(nullptr, item);
  EXPECT_SJIS_EQ("買い物リスト\r\n牛乳と卵を買う\r\n", item->RowText);
  EXPECT_SJIS_EQ("2006年05月12日(金) 10時23分45秒", CThumbListView::MemoCreatedText(item));
  bool overdue = false;
  EXPECT_SJIS_EQ("2006年05月01日(月)", CThumbListView::MemoDueText(item, &overdue));
  EXPECT_TRUE(overdue);
  // The due line (the second) is red; the first is not.
  const int valueLeft = areas.cell.left + 72;
  EXPECT_TRUE(RedIn(valueLeft, areas.cell.top + 17, areas.cell.right - 25, areas.cell.top + 30));
  EXPECT_FALSE(RedIn(valueLeft, areas.cell.top + 3, areas.cell.right - 25, areas.cell.top + 16));
  // The memo's text is the document's stored text.
  TextRecord stored;
  stored.ItemNo = memo;
  LONG found = 0;
  ASSERT_TRUE(TheFilingStore().Db().ReadText(stored, &found));
  ASSERT_EQ(1, found);
  EXPECT_SJIS_EQ("買い物リスト\r\n牛乳と卵を買う\r\n", stored.TextData);

  // Another paint reads nothing; a newer file is read again: colour 2, no
  // due date.
  item->RowText = "kept";
  PaintedAt(0, 0);
  EXPECT_EQ("kept", item->RowText);
  app_test::MakeFile(MemoPath("買い物"), MemoFile(2, 0, "2099年1月1日"));
  fs::last_write_time(MemoPath("買い物"),
                      fs::last_write_time(MemoPath("買い物")) + std::chrono::seconds(10));
  EXPECT_EQ(wxColour(255, 218, 230), PaintedAt(areas.cell.left + 40, areas.cell.bottom - 4));
  EXPECT_EQ(2, item->RowNumbers[0]);
  EXPECT_EQ(0, item->RowNumbers[1]);
  EXPECT_SJIS_EQ("買い物リスト\r\n牛乳と卵を買う\r\n", item->RowText);
  EXPECT_FALSE(RedIn(valueLeft, areas.cell.top + 3, areas.cell.right - 25, areas.cell.bottom - 3));
}

TEST_F(ThumbListMemoTest, MemoWithoutItsFileShowsTheStoredText) {
  const LONG memo = AddDoc("消えた", 12);
  fs::remove(MemoPath("消えた"));
  TextRecord text;
  text.ItemNo = memo;
  text.TextData = "保存された本文";
  ASSERT_TRUE(TheFilingStore().Db().WriteText(text));
  tree->Select(KIND_LOCAL_DESKTOP);
  RunFor(100);
  PaintedAt(0, 0);
  ThumbItem* item = Item(memo);
  ASSERT_NE(nullptr, item);
  EXPECT_SJIS_EQ("保存された本文", item->RowText);
  EXPECT_EQ(0, item->RowNumbers[0]);
  EXPECT_EQ(0, item->RowNumbers[1]);
  // The yellow note of colour 0.
  const ThumbListAreas areas = AreasOf(memo);
  EXPECT_EQ(wxColour(255, 247, 200), PaintedAt(areas.cell.left + 40, areas.cell.bottom - 4));
}

TEST_F(ThumbListMemoTest, ThumbnailOlderThanItsFileIsMadeAgain) {
  // The program's thumbnail maker, as the program installs it.
  CFilingStore& store = TheFilingStore();
  const FilingStoreHooks saved = store.Hooks();
  FilingStoreHooks hooks = saved;
  hooks.renderThumbnail = [](ThumbRecord& thumb, const ItemRecord& doc, const std::string& path) {
    return RenderFileImage(3, thumb, doc, &path);
  };
  store.SetHooks(hooks);
  const std::vector<BYTE> jpeg = pane_testing::JpegThumb(120, 90, 0xCC3333);
  const LONG doc =
      AddDoc("写真", 5, 36526.0 /* 2000-01-01 */, std::string(jpeg.begin(), jpeg.end()));
  tree->Select(KIND_LOCAL_DESKTOP);
  RunFor(100);
  PaintedAt(0, 0);
  ThumbRecord thumb;
  thumb.ItemNo = doc;
  LONG found = 0;
  ASSERT_TRUE(TheFilingStore().Db().ReadThumbnail(thumb, &found));
  ASSERT_EQ(1, found);
  EXPECT_GT(thumb.ThumbDateTime.m_dt, 40000.0);  // made again from the file, today
  EXPECT_NE(32, thumb.ThumbSizeX);
  EXPECT_TRUE(Item(doc)->Picture.HasDib());
  store.SetHooks(saved);
}

}  // namespace
