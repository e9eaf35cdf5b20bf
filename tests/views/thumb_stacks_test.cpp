// Stacks in the thumbnail view on a real desktop: a stack made from the
// menu and by a drop (title, place, page order), pages taken out, a stack
// dissolved and its pages reordered through the pane's operations, the
// refusals of a shared desktop, a database that refuses the change, and
// the refresh of single documents.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/listctrl.h>

#include <filesystem>
#include <fstream>

#include "../app/app_test_env.h"
#include "app/app_globals.h"
#include "browser/browser_wnd.h"
#include "browser/thumb_pane_view.h"
#include "dialogs/dlg_page_order.h"
#include "platform/db/ado.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/sys/sysapi.h"
#include "platform/text/cp932.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "store/db_password.h"
#include "tests/browser/pane_testing.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"
#include "views/drag_list_ctrl.h"
#include "views/thumb_view.h"

namespace {

using pane_testing::CFakeTree;
using pane_testing::JpegThumb;
using pane_testing::Now;

namespace fs = std::filesystem;
namespace ui = platform::ui;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

CFakeTree* g_tree = nullptr;

class StackViewTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    AppBusy = 0;
    fs::create_directories(world.Posix("docs/Filing"));
    ASSERT_NO_FATAL_FAILURE(pane_testing::OpenFilingDesktop(world));
    CFilingStore& store = TheFilingStore();
    root.NodeKind = KIND_LOCAL_DESKTOP;
    root.RegistrationNo = 1;
    ASSERT_EQ(0, store.FindFolderByPath(nullptr, root, false));

    ThumbPaneSettings settings;
    settings.sortKey = [] { return 1; };
    InstallThumbPaneView(settings);
    SetFolderTreeFactory([](wxWindow* parent, int id, std::function<void()> changed) {
      auto tree = std::make_unique<CFakeTree>(parent, id, std::move(changed));
      g_tree = tree.get();
      return std::unique_ptr<IFolderTree>(std::move(tree));
    });
    frame = new wxFrame(nullptr, wxID_ANY, "stacks", wxPoint(0, 0), wxSize(1000, 700));
    BrowserHost host;
    host.autoRegister = [] { return false; };
    host.pane.defaultViewMode = [] { return 1; };
    host.pane.showItemCount = [this](int count) { shownCount = count; };
    host.pane.runOperation = [this](int code, LPARAM argument) {
      RunThumbPaneOperation(browser->GetDataPane(), code, argument);
    };
    browser = new CBrowserWnd;
    ASSERT_TRUE(browser->Create(frame, 59648, host));
    tree = g_tree;
    tree->m_info.desktopKind = KIND_LOCAL_DESKTOP;
    tree->m_info.desktopNumber = 1;
    tree->m_info.registration = *store.GetDesktopRegistration(KIND_LOCAL_DESKTOP, 1);
    Pane()->SetAutoSort(false);
    frame->Show();
    RunFor(100);
  }

  void TearDown() override {
    pane_testing::CloseBrowserWorld(frame);
    CGuiTest::TearDown();
  }

  CDesktopDb& Db() { return TheFilingStore().Db(); }

  // A document with a thumbnail of w x h and a stored position.
  LONG AddDoc(const std::string& title, int x = 0, int y = 0, int w = 160, int h = 120) {
    ItemRecord item;
    item.FolderNo = root.FolderNo;
    item.Title = title;
    item.Ext = "jpg";
    item.ItemType = 5;
    item.ItemDateTime = item.AccessDateTime = Now();
    ThumbRecord record;
    record.ThumbDateTime = Now();
    record.ThumbSizeX = w;
    record.ThumbSizeY = h;
    record.ThumbData = JpegThumb(w, h, 0x336699 + 0x101010 * static_cast<unsigned>(title.size()));
    EXPECT_TRUE(Db().AddDocumentRows(item, &record, nullptr));
    EXPECT_TRUE(Db().WriteThumbPos(ThumbPosRecord{item.ItemNo, 0, x, y}));
    app_test::MakeFile(world.Posix("docs/Filing/" + platform::text::ToUtf8Lossy(title) + ".jpg"),
                       "x");
    return item.ItemNo;
  }

  // A stack of new documents titled `prefix`1 ... showing page `shown`.
  LONG AddStack(const std::string& title, int pages, int shown, int x, int y,
                std::vector<LONG>* pageNos = nullptr, const std::string& prefix = "p") {
    std::vector<LONG> items;
    for (int i = 1; i <= pages; ++i) items.push_back(AddDoc(prefix + std::to_string(i)));
    ItemRecord stack;
    stack.FolderNo = root.FolderNo;
    stack.Title = title;
    EXPECT_TRUE(Db().StackItems(items.data(), pages, stack)) << Db().GetErrorText();
    stack.PageNo = shown;
    EXPECT_TRUE(Db().UpdateItemFields(0x10, stack));
    EXPECT_TRUE(Db().WriteThumbPos(ThumbPosRecord{stack.ItemNo, 0, x, y}));
    if (pageNos) *pageNos = items;
    return stack.ItemNo;
  }

  // Shows the desktop's folder in view mode 1.
  void Show() {
    tree->Select(KIND_LOCAL_DESKTOP);
    if (Pane()->GetViewMode() != 1) Pane()->OnDisplayCommand(ID_VIEW_MIXED);
    RunFor(50);
  }

  CThumbView* View() {
    return dynamic_cast<CThumbView*>(browser->GetDataPane()->ThumbView()->Window());
  }
  CDataShowPane* Pane() { return browser->GetDataPane(); }
  int IdOf(LONG itemNo) { return DisplayedItems().FindIdByItemNo(itemNo); }
  CThumbItemWnd* WindowOf(LONG itemNo) { return View()->FindItemWnd(IdOf(itemNo)); }
  void Select(std::initializer_list<LONG> itemNos) {
    View()->SelectOnly(0);
    for (LONG no : itemNos) WindowOf(no)->SetSelected(true);
  }
  // Posts an operation to the pane as the menus do and lets it run.
  void Operation(int code, LONG itemNo) {
    PostMessage(ui::GetHwnd(Pane()), WM_DATAPANE_OP, static_cast<WPARAM>(code), IdOf(itemNo));
    RunFor(100);
  }

  ItemRecord Row(LONG itemNo) {
    ItemRecord item;
    item.ItemNo = itemNo;
    EXPECT_TRUE(Db().GetItem(item));
    return item;
  }
  POINT Stored(LONG itemNo) {
    ThumbPosRecord pos{itemNo, 0, -1, -1};
    LONG found = 0;
    Db().ReadThumbPos(pos, &found);
    return POINT{pos.ThumbPosX, pos.ThumbPosY};
  }
  // The stacks of the folder, by title.
  std::vector<ItemRecord> Stacks() {
    std::vector<ItemRecord> stacks;
    EXPECT_TRUE(Db().OpenFolderItems(root.FolderNo));
    for (;;) {
      ItemRecord item;
      LONG end = 0;
      if (!Db().FetchItem(item, &end) || end) break;
      if (item.ItemType == 1) stacks.push_back(item);
    }
    Db().CloseItemCursor();
    return stacks;
  }
  // The ItemNos of a stack's pages in page order.
  std::vector<LONG> Pages(LONG stackNo) {
    std::vector<LONG> pages;
    EXPECT_TRUE(Db().OpenStackPages(stackNo));
    for (;;) {
      ItemRecord item;
      LONG end = 0;
      if (!Db().FetchItem(item, &end) || end) break;
      pages.push_back(item.ItemNo);
    }
    Db().CloseItemCursor();
    return pages;
  }
  // The shown documents' own ItemNos that are selected, in layout order.
  std::vector<LONG> SelectedItems() {
    std::vector<LONG> out;
    for (int i = 0; i < View()->GetShownCount(); ++i)
      if (View()->GetShownAt(i)->IsSelected())
        out.push_back(View()->GetShownAt(i)->Item()->OwnRecord().ItemNo);
    return out;
  }
  static bool Same(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }

  app_test::CAppWorld world;
  FolderRecord root;
  wxFrame* frame = nullptr;
  CBrowserWnd* browser = nullptr;
  CFakeTree* tree = nullptr;
  int shownCount = -1;
};

#define EXPECT_AT(wantX, wantY, point) \
  do {                                 \
    const POINT p_ = (point);          \
    EXPECT_EQ((wantX), p_.x);          \
    EXPECT_EQ((wantY), p_.y);          \
  } while (0)

// ---- making stacks ----

TEST_F(StackViewTest, MenuStackTakesTheEnteredNameAndThePlaceOfTheFirstInRowOrder) {
  // The earlier document in row order: a higher row, or within 16 pixels
  // of the same row and further left.
  const struct {
    POINT a, b;
    bool bFirst;
  } cases[] = {
      {{400, 300}, {150, 310}, true},   // same row band, b further left
      {{400, 300}, {150, 340}, false},  // b a row lower
      {{150, 300}, {400, 290}, false},  // same row band, a further left
      {{400, 330}, {600, 300}, true},   // b a row higher
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    const LONG a = AddDoc("a" + std::to_string(n), c.a.x, c.a.y);
    const LONG b = AddDoc("b" + std::to_string(n), c.b.x, c.b.y);
    ++n;
    Show();
    Select({a, b});
    ui::ClearModalRecords();
    ui::ScriptDialog(resources::dlg::IDD_MESSAGE,
                     {{resources::dlg::IDC_MESSAGE_TEXT, "会議資料" + std::to_string(n)}});
    Operation(33, 0);
    ASSERT_EQ(1u, ui::ModalRecords().size());
    EXPECT_SJIS_EQ("スタック", ui::ModalRecords()[0].caption);
    const int id = DisplayedItems().FindIdByStackItemNo(Row(a).MotherItemNo);
    ASSERT_NE(0, id);
    ThumbItem* stack = DisplayedItems().FindById(id);
    EXPECT_SJIS_EQ("会議資料" + std::to_string(n), stack->StackRecord.Title);
    EXPECT_SJIS_EQ("会議資料" + std::to_string(n), Row(stack->StackRecord.ItemNo).Title);
    EXPECT_EQ(2, stack->StackRecord.PageCount);
    const POINT first = c.bFirst ? c.b : c.a;
    EXPECT_AT(first.x, first.y, Stored(stack->StackRecord.ItemNo));
    CThumbItemWnd* wnd = View()->FindItemWnd(id);
    ASSERT_NE(nullptr, wnd);
    EXPECT_AT(first.x, first.y, wnd->GetPosition());
    EXPECT_TRUE(wnd->IsSelected());
    EXPECT_EQ(n, View()->GetShownCount());  // the stacks made so far
    EXPECT_EQ(View()->GetShownCount(), shownCount);
    EXPECT_EQ(0, AppBusy);
  }
}

TEST_F(StackViewTest, MenuStackRefusesAnEmptyNameAndCancelStacksNothing) {
  const LONG a = AddDoc("a", 100, 100);
  const LONG b = AddDoc("b", 300, 100);
  Show();
  const struct {
    const char* name;  // null: cancelled
    const char* message;
  } answers[] = {
      {nullptr, nullptr},
      {"", "スタック名が入力されていません。"},
      {"   ", "スタック名が入力されていません。"},
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.name ? answer.name : "cancel");
    Select({a, b});
    ui::ClearModalRecords();
    if (answer.name)
      ui::ScriptDialog(resources::dlg::IDD_MESSAGE,
                       {{resources::dlg::IDC_MESSAGE_TEXT, answer.name}});
    else
      ui::ScriptDialog(resources::dlg::IDD_MESSAGE, {}, IDCANCEL);
    if (answer.message) ui::ScriptMessageBox(IDOK);
    Operation(33, 0);
    ASSERT_EQ(answer.message ? 2u : 1u, ui::ModalRecords().size());
    if (answer.message) {
      EXPECT_SJIS_EQ(answer.message, ui::ModalRecords()[1].text);
    }
    EXPECT_TRUE(Stacks().empty());
    EXPECT_EQ(2, View()->GetShownCount());
    EXPECT_EQ((std::vector<LONG>{a, b}), SelectedItems());
  }
}

TEST_F(StackViewTest, DropOntoADocumentKeepsTheTargetsTitleAndPlace) {
  const LONG d1 = AddDoc("d1", 100, 400);
  const LONG d2 = AddDoc("d2", 300, 50);
  const LONG d3 = AddDoc("d3", 500, 400);
  const LONG target = AddDoc("本体", 600, 200);
  const LONG other = AddDoc("その他", 800, 400);
  Show();
  Select({d1, d2, d3});
  ui::ClearModalRecords();
  ASSERT_TRUE(DropStackOnThumbItem(Pane(), IdOf(target)));
  EXPECT_TRUE(ui::ModalRecords().empty());  // no name is asked
  const std::vector<ItemRecord> stacks = Stacks();
  ASSERT_EQ(1u, stacks.size());
  const LONG stackNo = stacks[0].ItemNo;
  EXPECT_SJIS_EQ("本体", stacks[0].Title);
  // The dropped documents in layout order first, the target last.
  EXPECT_EQ((std::vector<LONG>{d1, d2, d3, target}), Pages(stackNo));
  EXPECT_AT(600, 200, Stored(stackNo));
  ASSERT_EQ(2, View()->GetShownCount());
  CThumbItemWnd* wnd = View()->FindItemWnd(DisplayedItems().FindIdByStackItemNo(stackNo));
  ASSERT_NE(nullptr, wnd);
  EXPECT_AT(600, 200, wnd->GetPosition());
  EXPECT_EQ((std::vector<LONG>{stackNo}), SelectedItems());
  EXPECT_EQ(4, wnd->Item()->StackRecord.PageCount);

  // A document dropped onto the stack goes in front of its current page;
  // the stack keeps its title and place.
  Select({other});
  ASSERT_TRUE(DropStackOnThumbItem(Pane(), wnd->GetItemId()));
  const std::vector<ItemRecord> after = Stacks();
  ASSERT_EQ(1u, after.size());
  EXPECT_SJIS_EQ("本体", after[0].Title);
  EXPECT_EQ((std::vector<LONG>{other, d1, d2, d3, target}), Pages(after[0].ItemNo));
  EXPECT_AT(600, 200, Stored(after[0].ItemNo));
  ASSERT_EQ(1, View()->GetShownCount());
  EXPECT_EQ(5, View()->GetShownAt(0)->Item()->StackRecord.PageCount);
  EXPECT_EQ(1, shownCount);
}

TEST_F(StackViewTest, TitleFromADocumentAvoidsTheStackTitlesOfTheFolder) {
  AddStack("請求書", 2, 1, 700, 500, nullptr, "x");
  const LONG a = AddDoc("請求書", 100, 100);
  const LONG b = AddDoc("控え", 300, 100);
  Show();
  // Titled after the first document; the title is taken, so "(2)".
  Select({a, b});
  View()->CreateStack(0, true);
  // Again with the same title: "(2)" is taken now too.
  const LONG c = AddDoc("請求書", 100, 400);
  const LONG d = AddDoc("写し", 300, 400);
  Show();
  Select({c, d});
  View()->CreateStack(0, true);
  std::vector<std::string> titles;
  for (const ItemRecord& stack : Stacks()) titles.push_back(stack.Title);
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ((std::vector<std::string>{"請求書", "請求書(2)", "請求書(3)"}), titles);
}

// ---- taking pages out ----

TEST_F(StackViewTest, OnePageOutOfATwoPageStackSplitsIt) {
  for (bool autoArrange : {false, true}) {
    SCOPED_TRACE(autoArrange);
    std::vector<LONG> pages;
    const LONG stackNo = AddStack("二枚", 2, 2, 300, 200, &pages, autoArrange ? "auto" : "free");
    Show();
    Pane()->SetAutoSort(autoArrange);
    Operation(3, stackNo);
    EXPECT_TRUE(Row(stackNo).ItemNo == 0);
    for (LONG page : pages) {
      EXPECT_EQ(0, Row(page).MotherItemNo);
      EXPECT_EQ(root.FolderNo, Row(page).FolderNo);
    }
    ASSERT_NE(nullptr, WindowOf(pages[0]));
    ASSERT_NE(nullptr, WindowOf(pages[1]));
    // The page the stack showed is selected alone.
    EXPECT_EQ((std::vector<LONG>{pages[1]}), SelectedItems());
    if (!autoArrange) {
      // Page 1 takes the stack's place; page 2 lies 20 pixels down and right.
      EXPECT_AT(300, 200, WindowOf(pages[0])->GetPosition());
      EXPECT_AT(320, 220, WindowOf(pages[1])->GetPosition());
      EXPECT_AT(300, 200, Stored(pages[0]));
      EXPECT_AT(320, 220, Stored(pages[1]));
    } else {
      // One pixel right of page 1: it follows page 1 in row order.
      const int i0 = View()->FindItemIndex(IdOf(pages[0]));
      EXPECT_EQ(i0 + 1, View()->FindItemIndex(IdOf(pages[1])));
    }
    EXPECT_EQ(View()->GetShownCount(), shownCount);
    // Clean up for the next round.
    for (LONG page : pages) Db().DeleteItem(page);
    Pane()->SetAutoSort(false);
  }
}

TEST_F(StackViewTest, TheLastPageOutOfFiveLeavesFourShowingPageFour) {
  std::vector<LONG> pages;
  const LONG stackNo = AddStack("五枚", 5, 5, 300, 200, &pages);
  Show();
  Operation(3, stackNo);
  const ItemRecord stack = Row(stackNo);
  EXPECT_EQ(4, stack.PageCount);
  EXPECT_EQ(4, stack.PageNo);
  ThumbItem* item = DisplayedItems().FindById(DisplayedItems().FindIdByStackItemNo(stackNo));
  ASSERT_NE(nullptr, item);
  EXPECT_EQ(4, item->StackRecord.PageNo);
  EXPECT_EQ(4, item->StackRecord.PageCount);
  EXPECT_EQ(pages[3], item->ShownRecord.ItemNo);
  EXPECT_AT(300, 200, View()->FindItemWnd(item->Id)->GetPosition());
  // The page that came out: a document of the folder beside the stack.
  EXPECT_EQ(0, Row(pages[4]).MotherItemNo);
  ASSERT_NE(nullptr, WindowOf(pages[4]));
  EXPECT_EQ(0, WindowOf(pages[4])->Item()->ShownRecord.MotherItemNo);
  EXPECT_AT(320, 220, WindowOf(pages[4])->GetPosition());
  EXPECT_EQ((std::vector<LONG>{pages[4]}), SelectedItems());
  EXPECT_EQ((std::vector<LONG>{pages[0], pages[1], pages[2], pages[3]}), Pages(stackNo));

  // A middle page: the later pages close the gap, the stack shows the one
  // that followed it.
  ItemRecord middle = Row(stackNo);
  middle.PageNo = 2;
  ASSERT_TRUE(Db().UpdateItemFields(0x10, middle));
  Show();
  Operation(3, stackNo);
  EXPECT_EQ((std::vector<LONG>{pages[0], pages[2], pages[3]}), Pages(stackNo));
  item = DisplayedItems().FindById(DisplayedItems().FindIdByStackItemNo(stackNo));
  ASSERT_NE(nullptr, item);
  EXPECT_EQ(pages[2], item->ShownRecord.ItemNo);
  EXPECT_EQ(3, item->StackRecord.PageCount);
}

TEST_F(StackViewTest, DissolvingFourPagesCascadesThemAllSelected) {
  std::vector<LONG> pages;
  const LONG stackNo = AddStack("四枚", 4, 3, 200, 150, &pages);
  const LONG other = AddDoc("別", 700, 500);
  Show();
  WindowOf(other)->SetSelected(true);
  Operation(4, stackNo);
  EXPECT_EQ(0, Row(stackNo).ItemNo);
  ASSERT_EQ(5, View()->GetShownCount());
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(0, Row(pages[i]).MotherItemNo);
    ASSERT_NE(nullptr, WindowOf(pages[i]));
    EXPECT_AT(200 + 20 * i, 150 + 20 * i, WindowOf(pages[i])->GetPosition());
    EXPECT_AT(200 + 20 * i, 150 + 20 * i, Stored(pages[i]));
    EXPECT_TRUE(WindowOf(pages[i])->IsSelected());
  }
  EXPECT_FALSE(WindowOf(other)->IsSelected());
  EXPECT_EQ(5, shownCount);
}

// ---- page order ----

// Drags the selected rows of the page list above `row`, as the mouse would.
void DragSelectionTo(CDragListCtrl& list, long row) {
  wxRect r;
  list.GetItemRect(row, r);
  list.BeginRowDrag(wxPoint(10, r.y + 2));
  list.TrackRowDrag(wxPoint(10, r.y + 1));
  list.EndRowDrag();
}

// The page order dialog's answer: the last page dragged to the top and
// selected (the order 3, 1, 2).
void ScriptLastPageFirst() {
  ui::ScriptDialog(resources::dlg::IDD_PAGE_ORDER, [](CDialog& d) {
    CDragListCtrl& list = *static_cast<CDlgPageOrder&>(d).GetPageList();
    d.Show();
    RunFor(100);
    const long last = list.GetItemCount() - 1;
    for (long i = 0; i <= last; ++i) list.SetItemState(i, 0, wxLIST_STATE_SELECTED);
    list.SetItemState(last, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    DragSelectionTo(list, 0);
    return IDOK;
  });
}

TEST_F(StackViewTest, PageOrderThreeOneTwoRenumbersThePages) {
  std::vector<LONG> pages;
  const LONG stackNo = AddStack("並べ替え", 3, 1, 200, 150, &pages);
  Show();
  ScriptLastPageFirst();
  Operation(11, stackNo);
  EXPECT_EQ(0u, ui::PendingModalScripts());
  EXPECT_EQ((std::vector<LONG>{pages[2], pages[0], pages[1]}), Pages(stackNo));
  EXPECT_EQ(1, Row(pages[2]).PageNo);
  EXPECT_EQ(2, Row(pages[0]).PageNo);
  EXPECT_EQ(3, Row(pages[1]).PageNo);
  // The chosen page (the moved one, now first) is shown.
  ThumbItem* item = View()->GetShownAt(0)->Item();
  EXPECT_EQ(1, Row(stackNo).PageNo);
  EXPECT_EQ(1, item->StackRecord.PageNo);
  EXPECT_EQ(pages[2], item->ShownRecord.ItemNo);
  EXPECT_TRUE(View()->GetShownAt(0)->IsSelected());
  EXPECT_EQ(0, AppBusy);

  // Cancelled: nothing changes.
  ui::ScriptDialog(resources::dlg::IDD_PAGE_ORDER, {}, IDCANCEL);
  Operation(11, stackNo);
  EXPECT_EQ((std::vector<LONG>{pages[2], pages[0], pages[1]}), Pages(stackNo));
}

// ---- a database that refuses the change ----

TEST_F(StackViewTest, RefusedStackChangesAreReportedAndTheViewShowsTheDatabase) {
  std::vector<LONG> pages;
  const LONG stackNo = AddStack("固定", 3, 2, 200, 150, &pages);
  Show();
  const struct {
    int code;
    const char* name;
  } operations[] = {{3, "one page out"}, {4, "dissolve"}, {11, "reorder"}};
  for (const auto& op : operations) {
    SCOPED_TRACE(op.name);
    // Another connection holds the write lock: every change fails.
    CAdoConnection blocker;
    ASSERT_TRUE(blocker.Open(Db().GetMainDbPath().c_str(), GetDesktopDbPassword().c_str()));
    ASSERT_TRUE(blocker.BeginTrans());
    ASSERT_TRUE(blocker.Execute("UPDATE ItemMST SET Title = Title WHERE ItemNo = 0"));
    const DWORD timeout = Db().MainConnection()->GetBusyTimeout();
    Db().MainConnection()->SetBusyTimeout(50);
    ui::ClearModalRecords();
    if (op.code == 11) ScriptLastPageFirst();
    ui::ScriptMessageBox(IDOK);
    Operation(op.code, stackNo);
    Db().MainConnection()->SetBusyTimeout(timeout);
    blocker.RollbackTrans();
    blocker.Close();

    ASSERT_FALSE(ui::ModalRecords().empty());
    const std::string text = ui::ModalRecords().back().text;
    EXPECT_EQ(0u, text.find("スタックの変更に失敗しました。")) << platform::text::ToUtf8Lossy(text);
    EXPECT_GT(text.size(), std::string("スタックの変更に失敗しました。").size());
    EXPECT_EQ(pages, Pages(stackNo));
    EXPECT_EQ(2, Row(stackNo).PageNo);
    // The view shows the stack as stored: one window, page 2 of 3.
    ASSERT_EQ(1, View()->GetShownCount());
    ThumbItem* item = View()->GetShownAt(0)->Item();
    ASSERT_TRUE(item->IsStack);
    EXPECT_EQ(stackNo, item->StackRecord.ItemNo);
    EXPECT_EQ(3, item->StackRecord.PageCount);
    EXPECT_EQ(2, item->StackRecord.PageNo);
    EXPECT_EQ(pages[1], item->ShownRecord.ItemNo);
  }
}

// ---- a shared desktop ----

class SharedStackTest : public StackViewTest {
 protected:
  void SetUp() override {
    StackViewTest::SetUp();
    const std::string main = Db().GetMainDbPath();
    local = world.Win("data\\LocalDB\\Local001.mdb");
    fs::create_directories(world.Posix("data/LocalDB"));
    ASSERT_TRUE(Db().Close());
    ASSERT_TRUE(Db().OpenDesktopDb(local, main, true)) << Db().GetErrorText();
    ASSERT_TRUE(other.OpenDesktopDb(local, main, true));
    ASSERT_TRUE(other.RegisterConnectionAsForTesting("other@pc2"));
  }
  void TearDown() override {
    other.Close();
    StackViewTest::TearDown();
  }
  // The lock files in the desktop's settings folder.
  int LockFiles() {
    std::string posix;
    EXPECT_TRUE(platform::fs::ToPosixPath(TheFilingStore().GetDesktopSettingsFolder(), posix));
    int n = 0;
    for (const auto& entry : fs::directory_iterator(posix))
      if (entry.path().extension() == ".lock") ++n;
    return n;
  }
  std::string local;
  CDesktopDb other;
};

TEST_F(SharedStackTest, DropStopsOnLocksHeldElsewhereAndReleasesItsOwn) {
  const LONG a = AddDoc("a", 100, 100);
  const LONG b = AddDoc("b", 300, 100);
  const LONG target = AddDoc("t", 500, 100);
  std::string settings;
  ASSERT_TRUE(platform::fs::ToPosixPath(TheFilingStore().GetDesktopSettingsFolder(), settings));

  const struct {
    const char* name;
    std::function<void()> before, after;
    const char* message;
  } refusals[] = {
      {"folder lock of another user",
       [&] { app_test::MakeFile(settings + "/someone@pc3.lock", ""); },
       [&] { fs::remove(settings + "/someone@pc3.lock"); },
       "現在someone@pc3が作業中です。しばらくしてから再試行してください。"},
      {"a dragged document locked", [&] { ASSERT_TRUE(other.LockItem(b)); },
       [&] { other.UnlockAllItems(); }, "この文書はother@pc2が編集中です。"},
      {"the target locked", [&] { ASSERT_TRUE(other.LockItem(target)); },
       [&] { other.UnlockAllItems(); }, "この文書はother@pc2が編集中です。"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    Show();
    Select({a, b});
    r.before();
    ui::ClearModalRecords();
    ui::ScriptMessageBox(IDOK);
    ASSERT_TRUE(DropStackOnThumbItem(Pane(), IdOf(target)));
    r.after();
    ASSERT_EQ(1u, ui::ModalRecords().size());
    EXPECT_SJIS_EQ(r.message, ui::ModalRecords()[0].text);
    EXPECT_TRUE(Stacks().empty());
    EXPECT_EQ(3, View()->GetShownCount());
    // Nothing of this client stays locked.
    EXPECT_EQ(0, LockFiles());
    for (LONG no : {a, b, target}) EXPECT_TRUE(other.LockItem(no)) << no;
    other.UnlockAllItems();
  }

  // A dragged document another user deleted: reported, the folder shown
  // again without it.
  Show();
  Select({a, b});
  ASSERT_TRUE(other.DeleteItem(a));
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  ASSERT_TRUE(DropStackOnThumbItem(Pane(), IdOf(target)));
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("文書が存在していません。他のユーザーに消された可能性があります。",
                 ui::ModalRecords()[0].text);
  EXPECT_TRUE(Stacks().empty());
  EXPECT_EQ(0, LockFiles());
  EXPECT_EQ(2, View()->GetShownCount());
  EXPECT_EQ(nullptr, WindowOf(a));

  // Nothing in the way: stacked, and every lock released afterwards.
  Select({b});
  ui::ClearModalRecords();
  ASSERT_TRUE(DropStackOnThumbItem(Pane(), IdOf(target)));
  EXPECT_TRUE(ui::ModalRecords().empty());
  ASSERT_EQ(1u, Stacks().size());
  EXPECT_EQ((std::vector<LONG>{b, target}), Pages(Stacks()[0].ItemNo));
  EXPECT_EQ(0, LockFiles());
  for (LONG no : {b, target}) EXPECT_TRUE(other.LockItem(no)) << no;
}

// ---- single documents ----

TEST_F(StackViewTest, SingleDocumentsAreReadAgainAndRemoved) {
  const LONG a = AddDoc("a", 100, 100);
  const LONG b = AddDoc("b", 300, 100);
  Show();
  CThumbItemWnd* wnd = WindowOf(a);
  wnd->SetSelected(true);

  // Operation 38: the row read again, the window laid out anew.
  ItemRecord row = Row(a);
  row.Title = "改題";
  ASSERT_TRUE(Db().UpdateItemFields(1, row));
  Operation(38, a);
  EXPECT_SJIS_EQ("改題", wnd->Item()->ShownRecord.Title);

  // Operation 37: whether the document has text is asked again.
  ASSERT_TRUE(RunUntil([&] { return wnd->HasTextFlag() == 0; }));
  TextRecord text;
  text.ItemNo = a;
  text.TextData = "本文";
  ASSERT_TRUE(Db().WriteText(text));
  Operation(37, a);
  ASSERT_TRUE(RunUntil([&] { return wnd->HasTextFlag() == 1; }));

  // A new thumbnail: the row and the picture size read again; the window
  // keeps its place and its selection.
  ThumbRecord thumb;
  thumb.ItemNo = a;
  thumb.ThumbDateTime = Now();
  thumb.ThumbSizeX = 80;
  thumb.ThumbSizeY = 200;
  thumb.ThumbData = JpegThumb(80, 200, 0xCC0000);
  ASSERT_TRUE(TheFilingStore().ReplaceThumbnail(Db(), thumb));
  const POINT before = wnd->GetPosition();
  Pane()->RefreshItem(IdOf(a));
  EXPECT_EQ(80, wnd->Item()->ThumbWidth);
  EXPECT_EQ(200, wnd->Item()->ThumbHeight);
  EXPECT_TRUE(Same(before, wnd->GetPosition()));
  EXPECT_TRUE(wnd->IsSelected());

  // Removal reports an id without a window.
  const int ids[] = {IdOf(b), 9999};
  EXPECT_TRUE(View()->RemoveItemsChecked(ids, 2));
  EXPECT_EQ(1, View()->GetShownCount());
  EXPECT_EQ(0, IdOf(b));
  const int known[] = {IdOf(a)};
  EXPECT_FALSE(View()->RemoveItemsChecked(known, 1));
  EXPECT_EQ(0, View()->GetShownCount());
}

}  // namespace
