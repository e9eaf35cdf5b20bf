// The document list of view mode 7 in the browser's data pane on a real
// desktop: its columns, sorting by each column with Japanese titles, the
// widths kept in the profile, the blended icons of selected rows, the
// in-place title edit with its refusals; and the list's text rules alone.
#include <gtest/gtest.h>
#include <wx/aui/auibar.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/popupwin.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "../app/app_test_env.h"
#include "app/app_globals.h"
#include "browser/browser_wnd.h"
#include "browser/drop_target.h"
#include "browser/item_drag.h"
#include "browser/launch_bar_drop.h"
#include "browser/list_pane_view.h"
#include "browser/list_view_menu.h"
#include "browser/list_view_rules.h"
#include "browser/quick_prop_facts.h"
#include "browser/quick_prop_pane.h"
#include "browser/thumb_pane_view.h"
#include "common/file_utils.h"
#include "dialogs/dlg_page_order.h"
#include "platform/registry/profile.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "store/displayed_items.h"
#include "tests/browser/pane_testing.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/engine_names.h"
#include "views/drag_list_ctrl.h"

namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using pane_testing::CFakeTree;
using pane_testing::JpegThumb;
using pane_testing::Now;
using quillary::testing::RunFor;

// ---- the rules, without windows ----

TEST(ListViewRules, ShortenedTextKeepsDoubleByteCharactersWhole) {
  // Every byte 5 pixels wide: "..." takes 15.
  const std::function<int(std::string_view)> measure = [](std::string_view t) {
    return static_cast<int>(t.size()) * 5;
  };
  const struct {
    std::string text;
    int room;
    std::string expected;
  } cases[] = {
      {"abc", 100, "abc"},
      {"請求書の控え", 100, "請求書の控え"},  // 60 < 100
      {"請求書の控え", 60, "請求書の..."},  // not narrower than the room: cut
      {"請求書の控え", 44, "請求..."},      // 5 bytes would fit, half of 書
      {"a請求書", 40, "a請求書"},
      {"a請求書", 35, "a請..."},
      {"表示", 5, "表..."},  // one character is the least kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    EXPECT_SJIS_EQ(c.expected, ShortenListText(c.text, c.room, measure));
  }
}

TEST(ListViewRules, SortSettingsAndDates) {
  const struct {
    int setting, column, next;
  } clicks[] = {
      {1, 0, 2},  {2, 0, 1},  {1, 3, 7},   {8, 3, 7},   {7, 4, 11}, {12, 4, 11},
      {9, 0, 1},  {10, 0, 1}, {0, 2, 5},   {5, 2, 6},   {4, 1, 3},  {3, -1, 3},
      {6, 5, 6},
  };
  for (const auto& c : clicks) {
    SCOPED_TRACE(testing::Message() << c.setting << " " << c.column);
    EXPECT_EQ(c.next, NextListSortSetting(c.setting, c.column));
  }
  // Values only the thumbnail views set sort by title ascending.
  for (int setting : {0, 9, 10, 13, 40}) {
    EXPECT_EQ(0, ListSortOrderOf(setting).column);
    EXPECT_FALSE(ListSortOrderOf(setting).descending);
  }
  EXPECT_EQ("1899/12/30", ListDateText(COleDateTime(0.0)));
  COleDateTime invalid(45000.0);
  invalid.SetStatus(COleDateTime::invalid);
  EXPECT_EQ("-001/-1/-1", ListDateText(invalid));
  EXPECT_EQ("2023/03/15", ListDateText(COleDateTime(45000.5)));
}

TEST(ListViewRules, EditTextsStripAndRestoreTheExtension) {
  std::string start;
  EXPECT_TRUE(ListEditStartText("report.pdf", false, true, &start));
  EXPECT_EQ("report", start);
  EXPECT_TRUE(ListEditStartText("a.b", true, true, &start));  // a stack: whole
  EXPECT_EQ("a.b", start);
  EXPECT_FALSE(ListEditStartText("noext", false, true, &start));
  // The trail byte of 表 is 0x5C, never a separator; a point after it is.
  EXPECT_TRUE(ListEditStartText("表.txt", false, true, &start));
  EXPECT_SJIS_EQ("表", start);

  std::string oldText, newText;
  EXPECT_TRUE(ListEditEndTexts("report.pdf", "summary", false, true, "pdf", &oldText, &newText));
  EXPECT_EQ("report.pdf", oldText);
  EXPECT_EQ("summary.pdf", newText);
  EXPECT_FALSE(ListEditEndTexts("report.pdf", "  report ", false, true, "pdf", &oldText, &newText));
  EXPECT_TRUE(ListEditEndTexts("stack", "new.name", true, true, "", &oldText, &newText));
  EXPECT_EQ("new.name", newText);
}

class ListMenuTest : public quillary::testing::CGuiTest {};

TEST_F(ListMenuTest, MenusGreyWhatCannotApply) {
  // The menus come from the program's resources.
  ListMenuState folder;
  folder.nodeKind = NODE_LEVEL_FOLDER | NODE_PLACE_LOCAL | NODE_GROUP_FOLDERS;
  folder.selectedCount = 2;
  folder.plain = true;
  std::unique_ptr<wxMenu> stack(BuildListItemMenu(true, folder, {"表計算", "A&B"}));
  ASSERT_NE(nullptr, stack);
  for (int id : {32791, 32793, 32790, 32789, 32953, 32899}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(stack->IsEnabled(id));
  }
  for (int id : {32785, 32786, 32883, 32776}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(stack->IsEnabled(id));
  }
  // The launch entries replace the placeholder, numbered unless named with &.
  wxMenu* launch = stack->FindItemByPosition(7)->GetSubMenu();
  ASSERT_NE(nullptr, launch);
  EXPECT_EQ(2u, launch->GetMenuItemCount());
  EXPECT_SJIS_EQ("表計算(&1)", ui::FromWx(launch->GetLabel(2200)));
  EXPECT_SJIS_EQ("A&B", ui::FromWx(launch->GetLabel(2201)));

  // A read-only search result with one encrypted document selected.
  ListMenuState search;
  search.nodeKind = NODE_SEARCH_RESULTS;
  search.readOnly = true;
  search.selectedCount = 1;
  search.encrypted = true;
  std::unique_ptr<wxMenu> doc(BuildListItemMenu(false, search, {}));
  ASSERT_NE(nullptr, doc);
  EXPECT_FALSE(doc->IsEnabled(32785));
  EXPECT_FALSE(doc->IsEnabled(32792));
  EXPECT_FALSE(doc->IsEnabled(32787));
  EXPECT_FALSE(doc->IsEnabled(32883));
  EXPECT_TRUE(doc->IsEnabled(32899));
  EXPECT_TRUE(doc->IsEnabled(32869));
  EXPECT_EQ(32869, doc->FindItemByPosition(5)->GetId());
  EXPECT_FALSE(doc->FindItemByPosition(8)->IsEnabled());  // no launch entries

  // The empty space: the sort setting checks its item; 9 checks none.
  ListMenuState space;
  space.nodeKind = folder.nodeKind;
  space.rowCount = 3;
  space.sortSetting = 8;
  std::unique_ptr<wxMenu> view(BuildListViewMenu(space));
  ASSERT_NE(nullptr, view);
  EXPECT_TRUE(view->IsChecked(32796));
  EXPECT_TRUE(view->IsChecked(ID_VIEW_LIST));
  EXPECT_FALSE(view->IsEnabled(32777));  // nothing to paste
  space.sortSetting = 9;
  space.rowCount = 1;
  view.reset(BuildListViewMenu(space));
  for (int id : {32795, 32796, 32912}) {
    EXPECT_FALSE(view->IsChecked(id));
    EXPECT_FALSE(view->IsEnabled(id));
  }
}

// ---- the list in the pane ----

CFakeTree* g_tree = nullptr;

class ListViewTest : public quillary::testing::CGuiTest {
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
    InstallFactories();
    OpenBrowser();
  }

  void InstallFactories() {
    ThumbPaneSettings settings;
    settings.showExtension = [this] { return showExtension; };
    settings.sortKey = [this] { return sortSetting; };
    settings.setSortKey = [this](int v) { sortSetting = v; };
    InstallThumbPaneView(settings);
    SetFolderTreeFactory([](wxWindow* parent, int id, std::function<void()> changed) {
      auto tree = std::make_unique<CFakeTree>(parent, id, std::move(changed));
      g_tree = tree.get();
      return std::unique_ptr<IFolderTree>(std::move(tree));
    });
  }

  void OpenBrowser() {
    frame = new wxFrame(nullptr, wxID_ANY, "list", wxPoint(0, 0), wxSize(1000, 700));
    BrowserHost host;
    host.autoRegister = [] { return false; };
    host.pane.defaultViewMode = [] { return 7; };
    host.pane.updateQuickProperty = [this](LONG id) {
      if (onQuickProperty) onQuickProperty(id);
    };
    host.pane.showQuickPropertyAgain = [this](LONG id) {
      if (onQuickPropertyAgain) onQuickPropertyAgain(id);
    };
    browser = new CBrowserWnd;
    ASSERT_TRUE(browser->Create(frame, 59648, host));
    tree = g_tree;
    tree->m_info.desktopKind = KIND_LOCAL_DESKTOP;
    tree->m_info.desktopNumber = 1;
    tree->m_info.registration = *TheFilingStore().GetDesktopRegistration(KIND_LOCAL_DESKTOP, 1);
    frame->Show();
    RunFor(100);
  }

  void TearDown() override {
    // The pane goes with the browser: nothing is shown in it any more.
    onQuickProperty = nullptr;
    onQuickPropertyAgain = nullptr;
    pane_testing::CloseBrowserWorld(frame);
    CGuiTest::TearDown();
  }

  LONG AddDoc(const std::string& title, const std::string& ext, double issued, double accessed,
              LONG type = 5) {
    ItemRecord item;
    item.FolderNo = root.FolderNo;
    item.Title = title;
    item.Ext = ext;
    item.ItemType = type;
    item.ItemDateTime = COleDateTime(issued);
    item.AccessDateTime = COleDateTime(accessed);
    ThumbRecord record;
    record.ThumbDateTime = Now();
    record.ThumbSizeX = 32;
    record.ThumbSizeY = 32;
    record.ThumbData = JpegThumb(32, 32, 0x3366CC);
    EXPECT_TRUE(TheFilingStore().Db().AddDocumentRows(item, &record, nullptr));
    app_test::MakeFile(world.Posix("docs/Filing/" + platform::text::ToUtf8Lossy(title + "." + ext)),
                       "x");
    return item.ItemNo;
  }

  CDataShowPane* Pane() { return browser->GetDataPane(); }
  wxListCtrl* List() { return DocListControl(Pane()); }

  std::vector<std::string> Column(int col) {
    std::vector<std::string> texts;
    for (long row = 0; row < List()->GetItemCount(); ++row)
      texts.push_back(ui::FromWx(List()->GetItemText(row, col)));
    return texts;
  }

  ItemRecord Row(LONG itemNo) {
    ItemRecord item;
    item.ItemNo = itemNo;
    TheFilingStore().Db().GetItem(item);
    return item;
  }

  app_test::CAppWorld world;
  FolderRecord root;
  wxFrame* frame = nullptr;
  CBrowserWnd* browser = nullptr;
  CFakeTree* tree = nullptr;
  bool showExtension = false;
  int sortSetting = 1;
  // What the main frame does with the quick property requests, when set.
  std::function<void(LONG id)> onQuickProperty;
  std::function<void(LONG id)> onQuickPropertyAgain;

  // The quick property pane, driven as the main frame drives it from now
  // on.
  CQuickPropertyPane* DriveQuickPane() {
    auto* pane = dynamic_cast<CQuickPropertyPane*>(browser->GetQuickPropertyPane());
    if (!pane) return nullptr;
    m_quickFrame =
        std::make_unique<pane_testing::CQuickPropertyFrame>([pane](int id) { pane->ShowItem(id); });
    onQuickProperty = [this](LONG id) { m_quickFrame->Update(id); };
    onQuickPropertyAgain = [this](LONG id) { m_quickFrame->Again(id); };
    return pane;
  }
  // The title the pane shows ("(none)" without one).
  static std::string ShownTitle(const CQuickPropertyPane& pane) {
    for (const QuickPropertyLine& line : pane.Facts().left)
      if (line.label == "タイトル") return line.value;
    return std::string("(none)");
  }

 private:
  std::unique_ptr<pane_testing::CQuickPropertyFrame> m_quickFrame;
};

TEST_F(ListViewTest, ColumnsSortAndWidthsKept) {
  AddDoc("書類10", "pdf", 45000, 45003);
  AddDoc("書類2", "jpg", 45002, 45001);
  AddDoc("見積", "doc", 45001, 45002);
  tree->Select(KIND_LOCAL_DESKTOP);
  ASSERT_EQ(VIEW_LIST, Pane()->GetViewMode());
  ASSERT_NE(nullptr, List());
  ASSERT_EQ(3, List()->GetItemCount());
  ASSERT_EQ(5, List()->GetColumnCount());

  // Made without widths of the user's, every heading and date shows whole.
  for (int col = 0; col < 5; ++col) {
    wxListItem heading;
    heading.SetMask(wxLIST_MASK_TEXT);
    List()->GetColumn(col, heading);
    EXPECT_GE(List()->GetColumnWidth(col), List()->GetTextExtent(heading.GetText()).x + 16) << col;
  }
  for (int col : {3, 4})
    for (const std::string& date : Column(col)) EXPECT_EQ(10u, date.size()) << date;

  // Wide enough columns show the whole texts.
  for (int col : {0, 3, 4}) List()->SetColumnWidth(col, 160);
  tree->Select(KIND_LOCAL_DESKTOP);
  // Natural order of the titles: 2 before 10.
  EXPECT_EQ((std::vector<std::string>{"見積", "書類2", "書類10"}), Column(0));
  // The same heading again reverses it.
  wxListEvent click(wxEVT_LIST_COL_CLICK, List()->GetId());
  click.m_col = 0;
  List()->GetEventHandler()->ProcessEvent(click);
  EXPECT_EQ(2, sortSetting);
  EXPECT_EQ((std::vector<std::string>{"書類10", "書類2", "見積"}), Column(0));
  // Another heading sorts ascending: issue dates, then reference dates.
  click.m_col = 3;
  List()->GetEventHandler()->ProcessEvent(click);
  EXPECT_EQ(7, sortSetting);
  EXPECT_EQ((std::vector<std::string>{"2023/03/15", "2023/03/16", "2023/03/17"}), Column(3));
  EXPECT_EQ((std::vector<std::string>{"書類10", "見積", "書類2"}), Column(0));
  click.m_col = 4;
  List()->GetEventHandler()->ProcessEvent(click);
  EXPECT_EQ(11, sortSetting);
  EXPECT_EQ((std::vector<std::string>{"書類2", "見積", "書類10"}), Column(0));
  // A new display of the folder keeps the order.
  tree->Select(KIND_LOCAL_DESKTOP);
  EXPECT_EQ((std::vector<std::string>{"書類2", "見積", "書類10"}), Column(0));

  // A selected row shows the blended form of its icon.
  Pane()->SelectItem(DisplayedItems().FindIdByItemNo(Row(0).ItemNo), true);
  List()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  RunFor(50);
  wxListItem info;
  info.SetId(0);
  info.SetMask(wxLIST_MASK_IMAGE);
  List()->GetItem(info);
  EXPECT_EQ(4 + 16, info.GetImage());  // a picture, blended
  info.SetId(1);
  List()->GetItem(info);
  EXPECT_EQ(4, info.GetImage());
  frame->Refresh();
  frame->Update();
  RunFor(200);
  std::printf("screenshot %s\n", quillary::testing::SaveScreenshot(frame, "list_view").c_str());

  // Widths are written when the list goes and read when it is made again.
  List()->SetColumnWidth(0, 222);
  List()->SetColumnWidth(3, 99);
  pane_testing::CloseBrowserWorld(frame);
  frame = nullptr;
  ASSERT_NO_FATAL_FAILURE(pane_testing::OpenFilingDesktop(world));
  InstallFactories();
  OpenBrowser();
  EXPECT_EQ(222, List()->GetColumnWidth(0));
  EXPECT_EQ(99, List()->GetColumnWidth(3));
  EXPECT_EQ(99, List()->GetColumnWidth(4));
}

// The image beside the pointer while the list's selection is dragged: a
// row's own picture for one row, the outlines of every row for several;
// it follows the pointer over the list, hides when the pointer leaves and
// is gone when the drag ends.
TEST_F(ListViewTest, DragImagesFollowTheDragOverTheList) {
  const LONG first = AddDoc("甲", "pdf", 45000, 45000);
  const LONG second = AddDoc("乙", "pdf", 45000, 45000);
  tree->Select(KIND_LOCAL_DESKTOP);
  RunFor(50);
  wxListCtrl* list = List();
  ASSERT_EQ(2, list->GetItemCount());
  auto popups = [&] {
    std::vector<wxWindow*> shown;
    for (wxWindow* child : list->GetChildren())
      if (dynamic_cast<wxPopupWindow*>(child) && child->IsShown() && !child->IsBeingDeleted())
        shown.push_back(child);
    return shown;
  };
  auto target = [&] {
    return dynamic_cast<CDataPaneDropTarget*>(list->GetDropTarget());
  };
  ASSERT_NE(nullptr, target());
  ASSERT_NE(nullptr, target()->OwnView());
  wxRect rowRect;
  list->GetItemRect(0, rowRect);
  const int columnWidth = list->GetColumnWidth(0);
  for (const int rows : {1, 2}) {
    SCOPED_TRACE(rows);
    for (long row = 0; row < 2; ++row)
      list->SetItemState(row, row < rows ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    wxSize during;
    wxPoint at, moved;
    bool hidden = false;
    SetDocumentDragRunnerForTesting([&](wxWindow*, wxDataObject&, int) {
      std::vector<wxWindow*> shown = popups();
      EXPECT_EQ(1u, shown.size());
      if (shown.size() != 1) return 0;
      during = shown[0]->GetClientSize();
      at = shown[0]->GetPosition();
      target()->OwnView()->TrackDragOver(rowRect.x + 40, rowRect.y + 30);
      moved = shown[0]->GetPosition();
      target()->OwnView()->EndDragOver();
      hidden = !shown[0]->IsShown();
      return 0;
    });
    wxListEvent begin(wxEVT_LIST_BEGIN_DRAG, list->GetId());
    begin.SetEventObject(list);
    begin.m_pointDrag = wxPoint(rowRect.x + 10, rowRect.y + 5);
    list->GetEventHandler()->ProcessEvent(begin);
    SetDocumentDragRunnerForTesting(nullptr);
    RunFor(50);
    EXPECT_TRUE(popups().empty());
    EXPECT_TRUE(hidden);
    EXPECT_NE(at, moved);
    EXPECT_GT(during.x, 8);
    if (rows == 1) {
      EXPECT_LE(during.x, columnWidth);
      EXPECT_LE(during.y, rowRect.height + 1);
    } else {
      EXPECT_GE(during.y, 2 * rowRect.height - 2);
    }
  }
  (void)first;
  (void)second;
}

TEST_F(ListViewTest, TitleEditRenamesAndReportsRefusals) {
  showExtension = true;
  const LONG doc = AddDoc("報告", "pdf", 45000, 45000);
  AddDoc("既存", "pdf", 45000, 45000);
  tree->Select(KIND_LOCAL_DESKTOP);
  ASSERT_EQ(2, List()->GetItemCount());
  const int id = DisplayedItems().FindIdByItemNo(doc);

  auto edit = [&](const std::string& text) {
    ASSERT_TRUE(RunDocListOperation(Pane(), 12, id));
    RunFor(50);
    wxTextCtrl* field = List()->GetEditControl();
    ASSERT_NE(nullptr, field);
    field->SetValue(ui::ToWx(text));
    List()->EndEditLabel(false);
    RunFor(100);
  };

  // The field offers the title alone; the extension stays.
  ASSERT_TRUE(RunDocListOperation(Pane(), 12, id));
  RunFor(50);
  ASSERT_NE(nullptr, List()->GetEditControl());
  EXPECT_SJIS_EQ("報告", ui::FromWx(List()->GetEditControl()->GetValue()));
  List()->EndEditLabel(true);
  RunFor(50);

  edit("要約");
  EXPECT_SJIS_EQ("要約", Row(doc).Title);
  EXPECT_TRUE(fs::exists(world.Posix("docs/Filing/" + platform::text::ToUtf8Lossy("要約.pdf"))));
  // The row shows the new title (the list is virtual: rows are found by
  // their texts, not by item data).
  const std::vector<std::string> titles = Column(0);
  EXPECT_NE(titles.end(), std::find(titles.begin(), titles.end(), "要約.pdf"));
  EXPECT_EQ(titles.end(), std::find(titles.begin(), titles.end(), "報告.pdf"));

  // Blanks around the same title change nothing and ask nothing.
  ui::ClearModalRecords();
  edit("  要約 ");
  EXPECT_TRUE(ui::ModalRecords().empty());

  // The title of another document: the message, and the edit opens again.
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  edit("既存");
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("フォルダ内に同名のタイトル「 既存.pdf 」が存在します。\n別のタイトルを指定してください。",
                 ui::ModalRecords()[0].text);
  EXPECT_SJIS_EQ("タイトルの変更", ui::ModalRecords()[0].caption);
  RunFor(100);
  ASSERT_NE(nullptr, List()->GetEditControl());
  List()->EndEditLabel(true);  // Esc leaves the old title
  RunFor(50);
  EXPECT_SJIS_EQ("要約", Row(doc).Title);
}

// The title edit that 編集 > タイトルの変更 opens never gives a document's
// file the name of one of the database engine's files beside the
// desktop's database, of the program's own or work files, or a hidden
// name, extensions shown or not: the title dialog's words,
// the edit opened again, and the file, its bytes and its row as they were.
TEST_F(ListViewTest, NoTitleTakesTheNameOfTheProgramsOrTheDatabaseEnginesFiles) {
  struct Case {
    LONG doc;
    std::string typed;
  };
  std::vector<Case> cases;
  int n = 0;
  for (const std::string& name : quillary::testing::ReservedDocumentFileNames()) {
    const std::string whole = name;
    const size_t dot = whole.rfind('.');
    const LONG doc = AddDoc("notes" + std::to_string(++n), whole.substr(dot + 1), 45000, 45000, 8);
    cases.push_back({doc, whole.substr(0, dot)});
  }
  const auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  for (const bool withExtension : {false, true}) {
    showExtension = withExtension;
    tree->Select(KIND_LOCAL_DESKTOP);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.typed + (withExtension ? " with the extension shown" : ""));
      const ItemRecord before = Row(c.doc);
      const std::string file = before.Title + "." + before.Ext;
      ASSERT_TRUE(RunDocListOperation(Pane(), 12, DisplayedItems().FindIdByItemNo(c.doc)));
      RunFor(50);
      ASSERT_NE(nullptr, List()->GetEditControl());
      List()->GetEditControl()->SetValue(ui::ToWx(c.typed));
      ui::ClearModalRecords();
      ui::ScriptMessageBox(IDOK);
      List()->EndEditLabel(false);
      RunFor(100);
      ASSERT_EQ(1u, ui::ModalRecords().size());
      EXPECT_SJIS_EQ(quillary::testing::TitleRefusalOf(c.typed), ui::ModalRecords()[0].text);
      EXPECT_SJIS_EQ("タイトルの変更", ui::ModalRecords()[0].caption);
      ASSERT_NE(nullptr, List()->GetEditControl());
      List()->EndEditLabel(true);
      RunFor(50);
      EXPECT_EQ(file, Row(c.doc).Title + "." + Row(c.doc).Ext);
      EXPECT_EQ("x", bytes(world.Posix("docs/Filing/" + file)));
      EXPECT_FALSE(app_test::Exists(world.Posix("docs/Filing/" + c.typed + "." + before.Ext)));
    }
  }
}

// The quick property pane shows the row under the pointer; the frame has
// it show a document again only for another id, yet a title edited in
// place appears there at once.
TEST_F(ListViewTest, QuickPropertyPaneShowsTheTitleEditedInPlace) {
  showExtension = true;
  const LONG doc = AddDoc("報告", "pdf", 45000, 45000);
  tree->Select(KIND_LOCAL_DESKTOP);
  ASSERT_EQ(1, List()->GetItemCount());
  CQuickPropertyPane* pane = DriveQuickPane();
  ASSERT_NE(nullptr, pane);
  auto title = [pane] { return ShownTitle(*pane); };
  const int id = DisplayedItems().FindIdByItemNo(doc);
  Pane()->RefreshQuickProperty(id);  // what the pointer over the row asks
  EXPECT_SJIS_EQ("報告.pdf", title());

  ASSERT_TRUE(RunDocListOperation(Pane(), 12, id));
  RunFor(50);
  ASSERT_NE(nullptr, List()->GetEditControl());
  List()->GetEditControl()->SetValue(ui::ToWx("要約"));
  List()->EndEditLabel(false);
  RunFor(100);
  ASSERT_SJIS_EQ("要約", Row(doc).Title);
  EXPECT_SJIS_EQ("要約.pdf", title());
  Pane()->RefreshQuickProperty(id);
  EXPECT_SJIS_EQ("要約.pdf", title());
}

// The quick property pane follows the selection however it changes: a
// right click on another row while a title edit is open takes the new title
// and selects the row clicked, whose menu opens; a key moves the selection;
// another folder shown takes it away.
TEST_F(ListViewTest, QuickPropertyPaneFollowsTheSelection) {
  showExtension = true;
  const LONG a = AddDoc("報告", "pdf", 45000, 45000);
  const LONG b = AddDoc("見積", "pdf", 45000, 45000);
  tree->Select(KIND_LOCAL_DESKTOP);
  ASSERT_EQ(2, List()->GetItemCount());
  CQuickPropertyPane* pane = DriveQuickPane();
  ASSERT_NE(nullptr, pane);
  auto title = [pane] { return ShownTitle(*pane); };
  // The middle of the row that shows `text` (column 0).
  auto rowOf = [&](const std::string& text) {
    for (long row = 0; row < List()->GetItemCount(); ++row)
      if (ui::FromWx(List()->GetItemText(row, 0)).rfind(text, 0) == 0) return row;
    return -1L;
  };
  auto middle = [&](long row) {
    wxRect rect;
    List()->GetItemRect(row, rect);
    return wxPoint(rect.x + 40, rect.y + rect.height / 2);
  };
  quillary::testing::MouseMoveTo(List(), middle(rowOf("報告")));
  RunFor(50);
  EXPECT_SJIS_EQ("報告.pdf", title());

  ASSERT_TRUE(RunDocListOperation(Pane(), 12, DisplayedItems().FindIdByItemNo(a)));
  RunFor(50);
  ASSERT_NE(nullptr, List()->GetEditControl());
  List()->GetEditControl()->SetValue(ui::ToWx("要約"));
  // The row menu is closed with Escape once it is open.
  quillary::testing::CEscapeLater close(800);
  quillary::testing::MouseMoveTo(List(), middle(rowOf("見積")));
  wxUIActionSimulator simulator;
  simulator.MouseClick(wxMOUSE_BTN_RIGHT);
  ASSERT_TRUE(quillary::testing::RunUntil([&] { return close.Pressed(); }, 5000));
  RunFor(200);
  EXPECT_SJIS_EQ("要約", Row(a).Title);
  EXPECT_EQ(DisplayedItems().FindIdByItemNo(b), Pane()->GetFirstSelectedId());
  EXPECT_SJIS_EQ("見積.pdf", title());

  // A key: the renamed document is selected and shown.
  List()->SetFocus();
  RunFor(50);
  simulator.Char(rowOf("見積") == 0 ? WXK_DOWN : WXK_UP);
  RunFor(200);
  EXPECT_EQ(DisplayedItems().FindIdByItemNo(a), Pane()->GetFirstSelectedId());
  EXPECT_SJIS_EQ("要約.pdf", title());

  // Another folder shown (one without documents, as a new folder is): no
  // document is selected, and none is shown.
  fs::create_directories(world.Posix("docs/Filing/empty"));
  tree->Select(KIND_LOCAL_FOLDER, "empty");
  RunFor(200);
  ASSERT_EQ(0, List()->GetItemCount());
  EXPECT_FALSE(pane->Facts().shown) << title();
}

TEST_F(ListViewTest, PageOrderRenumbersTheStackAndShowsTheChosenPage) {
  std::vector<LONG> pages;
  for (const char* title : {"一", "二", "三"}) pages.push_back(AddDoc(title, "jpg", 45000, 45000));
  ItemRecord stack;
  stack.FolderNo = root.FolderNo;
  stack.Title = "束";
  ASSERT_TRUE(TheFilingStore().Db().StackItems(pages.data(), 3, stack));
  stack.PageNo = 1;
  ASSERT_TRUE(TheFilingStore().Db().UpdateItemFields(0x10, stack));
  tree->Select(KIND_LOCAL_DESKTOP);
  ASSERT_EQ(1, List()->GetItemCount());
  EXPECT_SJIS_EQ("一", ui::FromWx(List()->GetItemText(0, 1)));
  EXPECT_EQ("3", ui::FromWx(List()->GetItemText(0, 2)));
  const int id = DisplayedItems().FindIdByItemNo(stack.ItemNo);

  // The last page dragged to the top and chosen.
  ui::ScriptDialog(resources::dlg::IDD_PAGE_ORDER, [](CDialog& d) {
    CDragListCtrl& list = *static_cast<CDlgPageOrder&>(d).GetPageList();
    d.Show();
    RunFor(100);
    const long last = list.GetItemCount() - 1;
    for (long i = 0; i <= last; ++i) list.SetItemState(i, 0, wxLIST_STATE_SELECTED);
    list.SetItemState(last, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    wxRect r;
    list.GetItemRect(0, r);
    list.BeginRowDrag(wxPoint(10, r.y + 2));
    list.TrackRowDrag(wxPoint(10, r.y + 1));
    list.EndRowDrag();
    return IDOK;
  });
  ASSERT_TRUE(RunDocListOperation(Pane(), 11, id));
  EXPECT_EQ(0u, ui::PendingModalScripts());
  EXPECT_EQ(1, Row(pages[2]).PageNo);
  EXPECT_EQ(2, Row(pages[0]).PageNo);
  EXPECT_EQ(3, Row(pages[1]).PageNo);
  EXPECT_EQ(1, Row(stack.ItemNo).PageNo);
  EXPECT_SJIS_EQ("三", ui::FromWx(List()->GetItemText(0, 1)));
  EXPECT_EQ("3", ui::FromWx(List()->GetItemText(0, 2)));
  EXPECT_EQ(0, AppBusy);

  // Cancelled: nothing changes.
  ui::ScriptDialog(resources::dlg::IDD_PAGE_ORDER, {}, IDCANCEL);
  ASSERT_TRUE(RunDocListOperation(Pane(), 11, id));
  EXPECT_EQ(1, Row(pages[2]).PageNo);
  EXPECT_SJIS_EQ("三", ui::FromWx(List()->GetItemText(0, 1)));
}

// ---- the quick property pane ----

TEST(QuickPropertyRules, SizesDatesAndEdgeLimits) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } sizes[] = {{0, "0 KB"},       {1024, "1 KB"},           {1536, "2 KB"},
               {1025, "2 KB"},    {999ull * 1024, "999 KB"}, {1000ull * 1024, "1,000 KB"},
               {1234567ull * 1024, "1,234,567 KB"}};
  for (const auto& c : sizes) EXPECT_EQ(c.text, KilobyteText(c.bytes));
  // 2023-03-15 was a Wednesday; day 0 a Saturday.
  EXPECT_SJIS_EQ("2023年03月15日(水)", JapaneseDateText(COleDateTime(45000.75), true));
  EXPECT_SJIS_EQ("1899年12月30日(土)", JapaneseDateText(COleDateTime(0.0), true));
  EXPECT_SJIS_EQ("2023年03月15日", JapaneseDateText(COleDateTime(45000.0), false));
  COleDateTime invalid;
  invalid.SetStatus(COleDateTime::invalid);
  EXPECT_EQ("", JapaneseDateText(invalid, true));
  // A 120-pixel pane in a 600-pixel browser: the edge stays between 100
  // pixels from the browser's top and 100 pixels of pane.
  EXPECT_EQ(20, ClampQuickPropertyEdge(50, 120, 600));
  EXPECT_EQ(-380, ClampQuickPropertyEdge(-500, 120, 600));
  EXPECT_EQ(-100, ClampQuickPropertyEdge(-100, 120, 600));
}

TEST_F(ListViewTest, QuickPropertyFactsOfAPictureAWebShortcutAShortcutAndAMissingFile) {
  const LONG picture = AddDoc("写真", "jpg", 45000, 45000);
  {
    const std::vector<BYTE> jpeg = JpegThumb(64, 48);
    std::ofstream out(world.Posix("docs/Filing/" + platform::text::ToUtf8Lossy("写真.jpg")),
                      std::ios::binary);
    out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  }
  auto addTyped = [&](const std::string& title, const std::string& ext, LONG type,
                      const std::string& content) {
    const LONG no = AddDoc(title, ext, 45000, 45000, type);
    app_test::MakeFile(
        world.Posix("docs/Filing/" + platform::text::ToUtf8Lossy(title + "." + ext)), content);
    return no;
  };
  const LONG web = addTyped("サイト", "url", 11,
                            "[InternetShortcut]\r\nURL=http://127.0.0.1/ページ\r\n");
  const LONG bare = addTyped("空", "url", 11, "[InternetShortcut]\r\n");
  const LONG link = addTyped("link", "lnk", 10, "");
  app_test::MakeFile(world.Posix("docs/target.txt"), "t");
  fs::remove(world.Posix("docs/Filing/link.lnk"));
  ASSERT_EQ(S_OK, SetShortcutTarget(world.Win("docs\\Filing\\link.lnk"),
                                    world.Win("docs\\target.txt")));
  const LONG gone = AddDoc("消えた", "txt", 45000, 45000);
  fs::remove(world.Posix("docs/Filing/" + platform::text::ToUtf8Lossy("消えた.txt")));
  tree->Select(KIND_LOCAL_DESKTOP);

  auto facts = [&](LONG itemNo) {
    return BuildQuickPropertyFacts(TheFilingStore(),
                                   DisplayedItems().FindById(DisplayedItems().FindIdByItemNo(itemNo)));
  };
  auto value = [](const std::vector<QuickPropertyLine>& lines, const std::string& label) {
    for (const QuickPropertyLine& line : lines)
      if (line.label == label) return line.value;
    return std::string("(none)");
  };

  QuickPropertyFacts f = facts(picture);
  ASSERT_TRUE(f.shown);
  EXPECT_TRUE(f.split);
  EXPECT_SJIS_EQ("写真.jpg", value(f.left, "タイトル"));
  EXPECT_SJIS_EQ("2023年03月15日", value(f.left, "正式発行日"));
  EXPECT_SJIS_EQ("幅 64 ピクセル x 高さ 48 ピクセル", value(f.left, "画像サイズ"));
  EXPECT_NE("(none)", value(f.left, "更新日時"));

  f = facts(web);
  EXPECT_FALSE(f.split);
  EXPECT_FALSE(f.hasContent);
  EXPECT_SJIS_EQ("http://127.0.0.1/ページ", value(f.left, "URL"));
  EXPECT_EQ("1 KB", value(f.left, "ファイルサイズ"));
  EXPECT_EQ("(none)", value(facts(bare).left, "URL"));

  f = facts(link);
  EXPECT_FALSE(f.split);
  EXPECT_SJIS_EQ(world.Win("docs\\target.txt"), value(f.left, "リンク先"));

  // A missing file ends the facts after the record's own lines.
  f = facts(gone);
  ASSERT_TRUE(f.shown);
  EXPECT_EQ(4u, f.left.size());
  EXPECT_FALSE(f.hasContent);

  // The pane keeps what it shows for its repaints; id 0 empties it.
  auto* pane = dynamic_cast<CQuickPropertyPane*>(browser->GetQuickPropertyPane());
  ASSERT_NE(nullptr, pane);
  pane->ShowItem(DisplayedItems().FindIdByItemNo(web));
  pane->Refresh();
  RunFor(50);
  EXPECT_TRUE(pane->Facts().shown);
  pane->ShowItem(0);
  EXPECT_FALSE(pane->Facts().shown);
}

}  // namespace

// ---- the text refresh on a shared desktop ----

namespace {

class SharedQuickPropertyTest : public ListViewTest {
 protected:
  void SetUp() override {
    ListViewTest::SetUp();
    CDesktopDb& db = TheFilingStore().Db();
    const std::string main = db.GetMainDbPath();
    const std::string local = world.Win("data\\LocalDB\\Local001.mdb");
    fs::create_directories(world.Posix("data/LocalDB"));
    ASSERT_TRUE(db.Close());
    ASSERT_TRUE(db.OpenDesktopDb(local, main, true)) << db.GetErrorText();
    ASSERT_TRUE(other.OpenDesktopDb(local, main, true));
    ASSERT_TRUE(other.RegisterConnectionAsForTesting("other@pc2"));
  }
  void TearDown() override {
    other.Close();
    ListViewTest::TearDown();
  }
  bool StoredText(LONG itemNo, std::string* text) {
    TextRecord row;
    row.ItemNo = itemNo;
    LONG found = 0;
    EXPECT_TRUE(TheFilingStore().Db().ReadText(row, &found));
    *text = row.TextData;
    return found != 0;
  }
  CDesktopDb other;
};

TEST_F(SharedQuickPropertyTest, ExtractedTextIsStoredOnlyUnderTheDocumentsLock) {
  const LONG doc = AddDoc("notes", "txt", 45000, 45000, 2);
  app_test::MakeFile(world.Posix("docs/Filing/notes.txt"), "first line\r\n\r\nsecond");
  tree->Select(KIND_LOCAL_DESKTOP);
  const ThumbItem* item = DisplayedItems().FindById(DisplayedItems().FindIdByItemNo(doc));
  ASSERT_NE(nullptr, item);
  std::string stored;

  // Another user edits it: the text is shown, nothing is stored.
  ASSERT_TRUE(other.LockItem(doc));
  QuickPropertyFacts f = BuildQuickPropertyFacts(TheFilingStore(), item);
  ASSERT_TRUE(f.hasContent);
  EXPECT_EQ("first linesecond", f.content);
  EXPECT_FALSE(StoredText(doc, &stored));
  ASSERT_TRUE(other.UnlockItem(doc));

  // Free: stored under the lock, which is released afterwards.
  f = BuildQuickPropertyFacts(TheFilingStore(), item);
  EXPECT_TRUE(f.hasContent);
  ASSERT_TRUE(StoredText(doc, &stored));
  EXPECT_NE(std::string::npos, stored.find("second"));
  std::string holder;
  ASSERT_TRUE(TheFilingStore().Db().GetLockHolderName(doc, holder));
  EXPECT_EQ("", holder);
}

}  // namespace

// ---- the launch bar's drop target ----

namespace {

class LaunchBarDropTest : public quillary::testing::CGuiTest {};

TEST_F(LaunchBarDropTest, DocumentsOverAButtonAreHandedToItsApplication) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "bar", wxPoint(0, 0), wxSize(400, 100));
  auto* bar = new wxAuiToolBar(frame, wxID_ANY);
  wxBitmap icon(24, 24);
  bar->AddTool(10701, wxString(), icon);
  bar->AddSeparator();
  bar->AddTool(10702, wxString(), icon);
  bar->Realize();
  frame->Show();
  RunFor(100);
  std::vector<int> launched;
  CLaunchBarDropTarget target(bar, [&](int index) { launched.push_back(index); });
  const wxRect first = bar->GetToolRect(10701);
  const wxRect second = bar->GetToolRect(10702);
  const wxPoint between((first.GetRight() + second.GetLeft()) / 2, first.y + first.height / 2);

  // Files of other programs: no effect and no frame.
  EXPECT_EQ(wxDragNone, target.Track(false, second.GetPosition() + wxPoint(2, 2)));
  EXPECT_EQ(-1, target.Highlighted());
  // Documents over the second button: framed, copied.
  EXPECT_EQ(wxDragCopy, target.Track(true, second.GetPosition() + wxPoint(2, 2)));
  EXPECT_EQ(1, target.Highlighted());
  EXPECT_TRUE(bar->GetToolSticky(10702));
  // Between the buttons: nothing, and a drop there does nothing.
  EXPECT_EQ(wxDragNone, target.Track(true, between));
  EXPECT_EQ(-1, target.Highlighted());
  EXPECT_FALSE(bar->GetToolSticky(10702));
  EXPECT_FALSE(target.Drop(between));
  EXPECT_TRUE(launched.empty());
  // A drop on the first button launches entry 0 and removes the frame,
  // although the toolkit says the drag left the bar just before it drops.
  target.Track(true, first.GetPosition() + wxPoint(2, 2));
  target.Leave();
  EXPECT_TRUE(target.Drop(first.GetPosition() + wxPoint(2, 2)));
  EXPECT_EQ(std::vector<int>{0}, launched);
  EXPECT_EQ(-1, target.Highlighted());
  // Leaving removes the frame too.
  target.Track(true, first.GetPosition() + wxPoint(2, 2));
  target.Leave();
  EXPECT_FALSE(bar->GetToolSticky(10701));
  frame->Destroy();
  RunFor(50);
}

}  // namespace
