// The database side of the stack changes a view makes in place: where the
// pages of a stack come to lie when they leave it, and what the stack shows
// afterwards.
#include "store/stack_changes.h"

#include <vector>

#include "tests/store/filing_store_testing.h"

namespace fstest {
namespace {

class StackChangesTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    m_root = OpenWithRoot(KIND_LOCAL_DESKTOP, AddLocalDesktop("desk"));
  }

  // A stack of `pages` documents showing page `shown`, stored at (100, 50).
  ItemRecord AddStack(int pages, LONG shown) {
    std::vector<LONG> items;
    for (int i = 0; i < pages; ++i) {
      const std::string name = "p" + std::to_string(++m_made) + ".txt";
      MakeFile(Px("desk/" + name));
      items.push_back(AddItemRow(m_root.FolderNo, name));
    }
    ItemRecord stack;
    stack.Title = "bundle";
    stack.FolderNo = m_root.FolderNo;
    stack.PageNo = 1;
    EXPECT_TRUE(Db().StackItems(items.data(), pages, stack)) << Db().GetErrorText();
    stack.PageNo = shown;
    EXPECT_TRUE(Db().UpdateItemFields(0x10, stack));
    EXPECT_TRUE(Db().WriteThumbPos(ThumbPosRecord{stack.ItemNo, 0, 100, 50}));
    m_pages = items;
    return stack;
  }

  POINT Stored(LONG itemNo) {
    ThumbPosRecord pos{itemNo, 0, -1, -1};
    LONG found = 0;
    EXPECT_TRUE(Db().ReadThumbPos(pos, &found));
    return found ? POINT{pos.ThumbPosX, pos.ThumbPosY} : POINT{-1, -1};
  }

  FolderRecord m_root;
  std::vector<LONG> m_pages;
  int m_made = 0;
};

bool operator==(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }

// Pages at step k lie k pixels right of the stack, or 20·k down and right
// where items stay where they are put and nothing arranges them; only then is
// the place stored.
TEST_F(StackChangesTest, DissolvedPagesLieBesideTheStackByLayoutAndPlacement) {
  struct Case {
    DissolveLayout layout;
    int pages;
    LONG shown;
    PagePlacement placement;
    std::vector<POINT> shownAt;
    bool stored;
  } cases[] = {
      {DissolveLayout::kFanOut, 3, 1, {false, true}, {{100, 50}, {101, 50}, {102, 50}}, false},
      {DissolveLayout::kFanOut, 3, 1, {true, true}, {{100, 50}, {101, 50}, {102, 50}}, true},
      {DissolveLayout::kFanOut, 3, 1, {true, false}, {{100, 50}, {120, 70}, {140, 90}}, true},
      {DissolveLayout::kShownAside, 2, 1, {true, false}, {{120, 70}, {100, 50}}, true},
      {DissolveLayout::kShownAside, 2, 2, {true, false}, {{100, 50}, {120, 70}}, true},
      {DissolveLayout::kShownAside, 2, 2, {false, false}, {{100, 50}, {101, 50}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "layout " << static_cast<int>(c.layout) << ", shown " << c.shown << ", free "
                 << c.placement.freePlacement << ", arranged " << c.placement.autoArrange);
    const ItemRecord stack = AddStack(c.pages, c.shown);
    std::vector<PlacedPage> pages;
    ASSERT_EQ(StackChange::kDone,
              DissolveStackIntoPages(Store(), stack, c.pages, c.layout, c.placement, pages));
    ASSERT_EQ(static_cast<size_t>(c.pages), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(m_pages[i], pages[i].page.ItemNo) << i;
      EXPECT_EQ(0, pages[i].page.MotherItemNo);
      EXPECT_EQ(m_root.FolderNo, pages[i].page.FolderNo);
      EXPECT_TRUE(pages[i].shownAt == c.shownAt[i]) << i;
      EXPECT_TRUE(Stored(m_pages[i]) == (c.stored ? c.shownAt[i] : POINT{0, 0})) << i;
    }
    ItemRecord gone;
    gone.ItemNo = stack.ItemNo;
    EXPECT_TRUE(!Db().GetItem(gone) || gone.ItemNo == 0) << "the stack row is left";
  }
}

// Taking out the last page while it is shown: the stack then shows the page
// before it, stored as its shown page.
TEST_F(StackChangesTest, TakingOutTheShownLastPageShowsThePageBefore) {
  ItemRecord stack = AddStack(3, 3);
  stack.PageCount = 3;
  ItemRecord shownPage;
  ThumbRecord thumb;
  LONG hasThumb = 0;
  ASSERT_TRUE(Db().GetPageWithThumb(stack.ItemNo, 3, shownPage, thumb, &hasThumb));
  PlacedPage taken;
  POINT stackAt{0, 0};
  ShownStack rest;
  ASSERT_EQ(StackChange::kDone,
            TakeOutShownPage(Store(), stack, shownPage, {true, false}, taken, stackAt, rest));
  EXPECT_EQ(m_pages[2], taken.page.ItemNo);
  EXPECT_EQ(0, taken.page.MotherItemNo);
  EXPECT_TRUE(taken.shownAt == (POINT{120, 70}));
  EXPECT_TRUE(stackAt == (POINT{100, 50}));
  EXPECT_EQ(2, stack.PageNo);
  EXPECT_EQ(2, stack.PageCount);
  EXPECT_EQ(m_pages[1], rest.page.ItemNo);

  ShownStack reread;
  ASSERT_TRUE(ReadShownStack(Db(), stack.ItemNo, reread));
  EXPECT_EQ(2, reread.stack.PageNo);
  EXPECT_EQ(m_pages[1], reread.page.ItemNo);
  EXPECT_FALSE(ReadShownStack(Db(), m_pages[0], reread)) << "a document is no stack";
}

}  // namespace
}  // namespace fstest
