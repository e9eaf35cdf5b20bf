// The browser window and its data pane on a real desktop: the layout and its
// settings, the view modes and their metrics, the documents each kind of
// tree node shows with its view mode and grouping, the display limit, the
// folder lock of shared desktops, the operation dispatcher and stale
// thumbnails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/clipbrd.h>
#include <wx/frame.h>

#include <filesystem>
#include <fstream>

#include "../app/app_test_env.h"
#include "app/app_globals.h"
#include "browser/browser_wnd.h"
#include "common/folder_lock.h"
#include "docfiles/doc_clipboard.h"
#include "docfiles/doc_import.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/modal_hook.h"
#include "prefs/folder_views_reset.h"
#include "store/desktop_files.h"
#include "tests/browser/pane_testing.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/without_file_rights.h"

namespace {

using pane_testing::JpegThumb;
using pane_testing::Now;

namespace fs = std::filesystem;
namespace ui = platform::ui;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

// A tree whose selection the test sets.
class CFakeTree : public wxWindow, public IFolderTree {
 public:
  CFakeTree(wxWindow* parent, int id, std::function<void()> changed)
      : wxWindow(parent, id), m_changed(std::move(changed)) {}
  wxWindow* Window() override { return this; }
  bool GetSelectedData(DWORD* data) override {
    if (!m_selected) return false;
    *data = m_data;
    return true;
  }
  bool GetSelectedInfo(TreeNodeInfo* info) override {
    if (!m_selected || (m_data & 0xFFFF & (NODE_LEVEL_ROOT | NODE_SEARCH))) return false;
    *info = m_info;
    return true;
  }
  std::string GetSelectedText() override { return m_text; }
  bool GetSelectedDate(TreeNodeDate* date) override {
    *date = m_date;
    return m_date.level != 0;
  }
  void Rebuild(int, bool) override {}
  void SelectDesktopNode(LONG, const std::string&, LONGLONG) override {}
  void SelectFolderNode(const FolderRecord&) override {}
  void RemoveVanishedNodes() override {}

  // Selects a node of desktop 1 and tells the browser.
  void Select(LONG kind, const std::string& relative = "", const std::string& text = "") {
    m_selected = true;
    m_data = (1u << 16) | static_cast<DWORD>(kind);
    m_info.nodeKind = kind;
    m_info.relativePath = relative;
    m_text = text;
    m_changed();
  }

  TreeNodeInfo m_info;
  TreeNodeDate m_date;

 private:
  std::function<void()> m_changed;
  bool m_selected = false;
  DWORD m_data = 0;
  std::string m_text;
};

CFakeTree* g_tree = nullptr;

class BrowserTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    AppBusy = 0;
    fs::create_directories(world.Posix("docs/Filing/sub"));
    ASSERT_NO_FATAL_FAILURE(pane_testing::OpenFilingDesktop(world));
    CFilingStore& store = TheFilingStore();
    root = FolderOf("");
    sub = FolderOf("sub");

    SetFolderTreeFactory([](wxWindow* parent, int id, std::function<void()> changed) {
      auto tree = std::make_unique<CFakeTree>(parent, id, std::move(changed));
      g_tree = tree.get();
      return std::unique_ptr<IFolderTree>(std::move(tree));
    });
    frame = new wxFrame(nullptr, wxID_ANY, "browser", wxPoint(0, 0), wxSize(1000, 700));
    BrowserHost host;
    host.autoRegister = [] { return false; };
    host.quickPropertyHeight = [this] { return quickHeight; };
    host.pane.showItemCount = [this](int count) { shownCount = count; };
    host.pane.runOperation = [this](int code, LPARAM argument) { RunOp(code, argument); };
    host.pane.renderThumbnail = [this](ThumbRecord& thumb, const ItemRecord& item,
                                       const std::string&) {
      rendered.push_back(item.ItemNo);
      thumb.ThumbData = JpegThumb(40, 30);
      thumb.ThumbSizeX = 40;
      thumb.ThumbSizeY = 30;
      thumb.ThumbDateTime = Now();
      return true;
    };
    browser = new CBrowserWnd;
    ASSERT_TRUE(browser->Create(frame, AFX_IDW_PANE_FIRST_ID, host));
    tree = g_tree;
    tree->m_info.desktopKind = KIND_LOCAL_DESKTOP;
    tree->m_info.desktopNumber = 1;
    tree->m_info.registration = *store.GetDesktopRegistration(KIND_LOCAL_DESKTOP, 1);
    frame->Show();
    RunFor(100);
  }

  void TearDown() override {
    pane_testing::CloseBrowserWorld(frame);
    CGuiTest::TearDown();
  }

  static constexpr int AFX_IDW_PANE_FIRST_ID = 59648;

  FolderRecord FolderOf(const std::string& path) {
    FolderRecord folder;
    folder.NodeKind = path.empty() ? KIND_LOCAL_DESKTOP : KIND_LOCAL_FOLDER;
    folder.RegistrationNo = 1;
    folder.Path = path;
    EXPECT_EQ(0, TheFilingStore().FindFolderByPath(nullptr, folder, false));
    return folder;
  }

  // A document row (with a thumbnail when asked) and its file.
  LONG AddDoc(const FolderRecord& folder, const std::string& title, const std::string& ext,
              LONG type, bool thumb = true, double thumbDate = 0) {
    ItemRecord item;
    item.FolderNo = folder.FolderNo;
    item.Title = title;
    item.Ext = ext;
    item.ItemType = type;
    item.ItemDateTime = item.AccessDateTime = Now();
    ThumbRecord record;
    record.ThumbDateTime = thumbDate ? COleDateTime(thumbDate) : Now();
    record.ThumbSizeX = 300;
    record.ThumbSizeY = 150;
    record.ThumbData = JpegThumb(300, 150);
    EXPECT_TRUE(TheFilingStore().Db().AddDocumentRows(item, thumb ? &record : nullptr, nullptr))
        << TheFilingStore().Db().GetErrorText();
    const std::string dir =
        folder.Path.empty() ? "docs/Filing/" : "docs/Filing/" + folder.Path + "/";
    app_test::MakeFile(world.Posix(dir + title + "." + ext), "x");
    return item.ItemNo;
  }

  std::vector<std::string> ShownTitles() {
    std::vector<std::string> titles;
    CThumbItemArray& items = DisplayedItems();
    for (int i = 0; i < items.GetSize(); ++i) {
      const ThumbItem* item = items.GetAt(i);
      titles.push_back(item->IsStack ? item->StackRecord.Title
                                     : item->ShownRecord.Title + "." + item->ShownRecord.Ext);
    }
    std::sort(titles.begin(), titles.end());
    return titles;
  }

  void Exec(const std::string& sql) {
    CAdoConnection* c = TheFilingStore().Db().MainConnection();
    ASSERT_TRUE(c->Execute(sql.c_str())) << sql;
  }

  void RunOp(int code, LPARAM argument) {
    log.push_back("start " + std::to_string(code) + ":" + std::to_string(argument));
    if (code == 44) RunFor(150);  // a long operation pumping messages
    log.push_back("end " + std::to_string(code));
  }

  app_test::CAppWorld world;
  FolderRecord root, sub;
  wxFrame* frame = nullptr;
  CBrowserWnd* browser = nullptr;
  CFakeTree* tree = nullptr;
  int quickHeight = 0;
  int shownCount = -1;
  std::vector<LONG> rendered;
  std::vector<std::string> log;
};

TEST_F(BrowserTest, LayoutFollowsTheSplitterAndItsSettings) {
  // No stored position (or 0) puts the splitter at 230.
  EXPECT_EQ(230, browser->GetSplitterPos());
  BrowserProfile().WriteProfileInt("Browser", "SeparatePos", 0);
  browser->LoadSplitterPos();
  EXPECT_EQ(230, browser->GetSplitterPos());

  frame->SetClientSize(1000, 700);
  RunFor(50);
  browser->RecalcLayout();
  const wxSize client = browser->GetClientSize();
  const wxRect pane = browser->GetDataPane()->GetRect();
  EXPECT_EQ(wxRect(234, 0, client.x - 234, client.y), pane);
  const wxRect tree = g_tree->GetRect();
  EXPECT_EQ(9, tree.x);
  EXPECT_EQ(230 - 5, tree.GetRight() + 1);

  // The quick property pane taller than the window allows: the data pane
  // keeps 100 pixels.
  quickHeight = client.y + 50;
  browser->RecalcLayout();
  EXPECT_EQ(100, browser->GetDataPane()->GetSize().y);
  EXPECT_EQ(100, browser->GetQuickPropertyPane()->GetPosition().y);
  quickHeight = 0;

  // A window narrower than 400 pixels puts the splitter at 200.
  frame->SetClientSize(350, 400);
  RunFor(50);
  browser->RecalcLayout();
  EXPECT_EQ(200, browser->GetSplitterPos());
  EXPECT_TRUE(browser->IsOnSplitter(197, 50));
  EXPECT_FALSE(browser->IsOnSplitter(205, 50));
  EXPECT_FALSE(browser->IsOnSplitter(200, 2));

  // The position and the auto-sort flag are written when the window goes.
  browser->GetDataPane()->SetAutoSort(true);
  frame->Destroy();
  frame = nullptr;
  RunFor(50);
  EXPECT_EQ(200, BrowserProfile().GetProfileInt("Browser", "SeparatePos", -1));
  EXPECT_EQ(1, BrowserProfile().GetProfileInt("Browser", "AutoSort", -1));
}

TEST_F(BrowserTest, ViewModesSwitchViewsAndAnswerTheirMetrics) {
  CDataShowPane* pane = browser->GetDataPane();
  struct Row {
    int mode, cellW, cellH, box, boxAlt, caption, titleBand;
    bool grid, mixed;
  };
  const Row rows[] = {
      {1, 222, 281, 210, 97, 22, 22, false, true}, {2, 100, 122, 97, 97, 22, 0, true, false},
      {3, 120, 142, 117, 117, 22, 0, true, false}, {4, 160, 182, 157, 157, 22, 0, true, false},
      {5, 240, 262, 237, 237, 22, 0, true, false}, {6, 340, 68, 64, 64, 20, 16, true, false},
      {7, 0, 0, 0, 0, 0, 0, false, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    pane->SetViewMode(r.mode, CATEGORY_NONE, false);
    EXPECT_EQ(r.cellW, pane->GetCellWidth());
    EXPECT_EQ(r.cellH, pane->GetCellHeight());
    EXPECT_EQ(r.box, pane->GetThumbBoxSize());
    EXPECT_EQ(r.boxAlt, pane->GetThumbBoxSizeAlt());
    EXPECT_EQ(r.caption, pane->GetCaptionHeight());
    EXPECT_EQ(r.titleBand, pane->GetTitleBandHeight());
    EXPECT_EQ(r.grid, pane->UsesGridLayout());
    EXPECT_EQ(r.mixed, pane->IsMixedMode());
    // Exactly the view of the mode is shown.
    EXPECT_EQ(r.mode <= 5, pane->ThumbView()->Window()->IsShown());
    EXPECT_EQ(r.mode == 6, pane->ThumbListView()->Window()->IsShown());
    EXPECT_EQ(r.mode == 7, pane->DocListView()->Window()->IsShown());
  }
  // Pictures are fitted into the box in modes 2 to 6 and keep their size in
  // mode 1.
  int w = 0, h = 0;
  pane->SetViewMode(3, CATEGORY_NONE, false);
  pane->FitThumbSize(300, 150, &w, &h);
  EXPECT_EQ(wxSize(117, 59), wxSize(w, h));
  pane->FitThumbSize(150, 300, &w, &h);
  EXPECT_EQ(wxSize(59, 117), wxSize(w, h));
  pane->SetViewMode(1, CATEGORY_NONE, false);
  pane->FitThumbSize(300, 150, &w, &h);
  EXPECT_EQ(wxSize(300, 150), wxSize(w, h));
  // A decoded thumbnail has the fitted size.
  pane->SetViewMode(3, CATEGORY_NONE, false);
  ThumbItem item;
  ThumbRecord record;
  record.ThumbSizeX = 300;
  record.ThumbSizeY = 150;
  record.ThumbData = JpegThumb(300, 150);
  pane->DecodeThumbnail(&item, record, 0);
  EXPECT_EQ(117, item.Picture.GetWidth());
  EXPECT_EQ(59, item.Picture.GetHeight());
  // Bytes that are no picture leave it as it was.
  record.ThumbData = {1, 2, 3};
  pane->DecodeThumbnail(&item, record, 0);
  EXPECT_EQ(117, item.Picture.GetWidth());

  // A change of the category alone empties the groups and every document's
  // group.
  TheFilingStore().GroupNames() = {"A"};
  TheFilingStore().GroupCounts() = {1};
  ThumbItem* shown = DisplayedItems().AddNew();
  shown->Group = 0;
  pane->SetViewMode(3, CATEGORY_KIND, false);
  EXPECT_TRUE(TheFilingStore().GroupNames().empty());
  EXPECT_EQ(-1, shown->Group);
  DisplayedItems().RemoveAll();
}

TEST_F(BrowserTest, EachKindOfNodeShowsItsDocumentsInItsModeAndGrouping) {
  AddDoc(root, "a", "jpg", 5);
  AddDoc(root, "b", "JPG", 5);
  const LONG p1 = AddDoc(root, "c", "pdf", 8);
  const LONG p2 = AddDoc(root, "d", "pdf", 8);
  AddDoc(root, "e", "txt", 2, false);
  AddDoc(sub, "f", "png", 5);
  AddDoc(sub, "g", "doc", 4);
  ItemRecord stack;
  stack.FolderNo = root.FolderNo;
  stack.Title = "pile";
  stack.ItemDateTime = stack.AccessDateTime = Now();
  stack.PageNo = 1;
  const LONG pages[] = {p1, p2};
  ASSERT_TRUE(TheFilingStore().Db().StackItems(pages, 2, stack));
  // The sub-folder remembers list-with-thumbnails grouped by extension.
  sub.ExtFlag = 6 | CATEGORY_EXTENSION;
  ASSERT_TRUE(TheFilingStore().Db().UpdateFolder(sub));
  CDataShowPane* pane = browser->GetDataPane();

  // The desktop's own folder: default mode and no grouping.
  tree->Select(KIND_LOCAL_DESKTOP);
  EXPECT_EQ((std::vector<std::string>{"a.jpg", "b.JPG", "e.txt", "pile"}), ShownTitles());
  EXPECT_EQ(1, pane->GetViewMode());
  EXPECT_EQ(CATEGORY_NONE, pane->GetCategoryMode());
  EXPECT_EQ(4, shownCount);
  // Documents without a position row got one at (0, 0).
  EXPECT_EQ(0, AppBusy);

  // The sub-folder in its stored mode and grouping.
  tree->Select(KIND_LOCAL_FOLDER, "sub");
  EXPECT_EQ((std::vector<std::string>{"f.png", "g.doc"}), ShownTitles());
  EXPECT_EQ(6, pane->GetViewMode());
  EXPECT_EQ(CATEGORY_EXTENSION, pane->GetCategoryMode());
  EXPECT_EQ((std::vector<std::string>{"DOC", "PNG"}), TheFilingStore().GroupNames());

  // Grouping by extension of the desktop: jpg and JPG fall together, the
  // stack comes first.
  tree->Select(KIND_LOCAL_DESKTOP);
  pane->OnDisplayCommand(ID_CATEGORY_EXTENSION);
  EXPECT_EQ((std::vector<std::string>{"スタック", "JPG", "TXT"}), TheFilingStore().GroupNames());
  EXPECT_EQ((std::vector<DWORD>{1, 2, 1}), TheFilingStore().GroupCounts());
  // By kind, in the kinds' order.
  pane->OnDisplayCommand(ID_CATEGORY_KIND);
  EXPECT_EQ((std::vector<std::string>{"スタック", "テキスト", "画像"}),
            TheFilingStore().GroupNames());
  // The choice is the folder's: stored in its row, used the next time.
  FolderRecord row;
  row.FolderNo = root.FolderNo;
  ASSERT_TRUE(TheFilingStore().Db().GetFolder(row));
  EXPECT_EQ(CATEGORY_KIND, row.ExtFlag & 0x7000);
  // The list mode always stores no grouping.
  pane->OnDisplayCommand(ID_VIEW_LIST);
  EXPECT_EQ(7, pane->GetViewMode());
  ASSERT_TRUE(TheFilingStore().Db().GetFolder(row));
  EXPECT_EQ(7 | CATEGORY_NONE, row.ExtFlag & 0x7007);
  EXPECT_TRUE(pane->DocListView()->Window()->IsShown());

  // A kind node: the images of the whole desktop, in the default mode.
  tree->Select(NODE_LEVEL_FOLDER | NODE_PLACE_LOCAL | 512, "", "画像");
  EXPECT_EQ((std::vector<std::string>{"a.jpg", "b.JPG", "f.png"}), ShownTitles());
  EXPECT_EQ(1, pane->GetViewMode());
  // An extension node.
  tree->Select(NODE_LEVEL_FOLDER | NODE_PLACE_LOCAL | 1024, "", "doc");
  EXPECT_EQ((std::vector<std::string>{"g.doc"}), ShownTitles());
  // A kind node of an unknown name selects nothing.
  tree->Select(NODE_LEVEL_FOLDER | NODE_PLACE_LOCAL | 512, "", "ふしぎ");
  EXPECT_TRUE(ShownTitles().empty());
  // A root shows nothing and closes the desktop.
  tree->Select(0x111);
  EXPECT_TRUE(ShownTitles().empty());
  EXPECT_FALSE(TheFilingStore().Db().IsOpen());
}

// A desktop whose folder this user may not write takes no view into its
// rows: the view chosen is the folder's while the program runs, and the rows
// keep what they held.
TEST_F(BrowserTest, AViewTheRowCannotTakeIsKeptWhileTheProgramRuns) {
  AddDoc(root, "a", "jpg", 5);
  AddDoc(sub, "f", "png", 5);
  CDataShowPane* pane = browser->GetDataPane();
  const auto storedView = [](const FolderRecord& folder) {
    FolderRecord row;
    row.FolderNo = folder.FolderNo;
    EXPECT_TRUE(TheFilingStore().Db().GetFolder(row));
    return row.ExtFlag & kFolderViewBits;
  };
  const struct {
    LONG kind;
    const char* path;
    int command;
    int mode;
    int category;  // a grouping chosen after the mode (0 none)
  } cases[] = {{KIND_LOCAL_DESKTOP, "", ID_VIEW_THUMB_LIST, 6, CATEGORY_EXTENSION},
               {KIND_LOCAL_FOLDER, "sub", ID_VIEW_LIST, 7, 0}};
  const std::string desktop = world.Posix("docs/Filing");
  ASSERT_EQ(0, chmod(desktop.c_str(), 0555));
  {
    const quillary::testing::CWithoutFileRights user;
    ASSERT_TRUE(user.Dropped()) << "the rights that override file permissions stay";
    ui::ClearModalRecords();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.mode);
      tree->Select(c.kind, c.path);
      pane->OnDisplayCommand(c.command);
      if (c.category) pane->OnDisplayCommand(ID_CATEGORY_EXTENSION);
    }
    // Each folder shown again, after the other, in its chosen view.
    for (int round = 0; round < 2; ++round) {
      for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        tree->Select(c.kind, c.path);
        EXPECT_EQ(c.mode, pane->GetViewMode());
        EXPECT_EQ(c.category ? c.category : CATEGORY_NONE, pane->GetCategoryMode());
      }
    }
    EXPECT_EQ(0, storedView(root));
    EXPECT_EQ(0, storedView(sub));
    EXPECT_TRUE(ui::ModalRecords().empty());

    // Resetting every folder's view resets these too.
    EXPECT_TRUE(ResetAllFolderViews(TheFilingStore()).notReset.empty());
    tree->Select(KIND_LOCAL_FOLDER, "sub");
    EXPECT_EQ(1, pane->GetViewMode());
    tree->Select(KIND_LOCAL_DESKTOP);
    pane->OnDisplayCommand(ID_VIEW_LIST);
  }
  ASSERT_EQ(0, chmod(desktop.c_str(), 0755));

  // Once the rows can be written a view chosen is stored, and the folders
  // show what their rows hold.
  tree->Select(KIND_LOCAL_FOLDER, "sub");
  tree->Select(KIND_LOCAL_DESKTOP);
  EXPECT_EQ(7, pane->GetViewMode());
  pane->OnDisplayCommand(ID_VIEW_SMALL);
  EXPECT_EQ(2 | CATEGORY_NONE, storedView(root));
  tree->Select(KIND_LOCAL_FOLDER, "sub");
  tree->Select(KIND_LOCAL_DESKTOP);
  EXPECT_EQ(2, pane->GetViewMode());
}

TEST_F(BrowserTest, ConditionNodesShowAtMost4000Documents) {
  AddDoc(root, "seed", "jpg", 5, false);
  // 4096 rows by doubling, then down to 4001.
  for (int i = 0; i < 12; ++i)
    Exec(
        "INSERT INTO ItemMST(FolderNo, MotherItemNo, ItemType, PageNo, Title, Ext, ItemDateTime, "
        "AccessDateTime, ExtFlag) SELECT FolderNo, MotherItemNo, ItemType, PageNo, Title, Ext, "
        "ItemDateTime, AccessDateTime, ExtFlag FROM ItemMST");
  Exec("DELETE FROM ItemMST WHERE ItemNo > 4001");
  // With their positions, as documents the views have placed.
  Exec(
      "INSERT INTO ThumbPos(ItemNo, ThumbIndex, ThumbPosX, ThumbPosY) SELECT ItemNo, 0 AS "
      "ThumbIndex, 0 AS ThumbPosX, 0 AS ThumbPosY FROM ItemMST");
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  tree->Select(NODE_LEVEL_FOLDER | NODE_PLACE_LOCAL | 1024, "", "jpg");
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("条件に当てはまる文書が多すぎて表示できません。", ui::ModalRecords()[0].text);
  EXPECT_SJIS_EQ("フォルダ表示", ui::ModalRecords()[0].caption);
  EXPECT_EQ(0, DisplayedItems().GetSize());
  EXPECT_EQ(0, shownCount);

  Exec("DELETE FROM ItemMST WHERE ItemNo = 4001");
  tree->Select(NODE_LEVEL_FOLDER | NODE_PLACE_LOCAL | 1024, "", "JPG");
  EXPECT_EQ(4000, DisplayedItems().GetSize());
  EXPECT_EQ(4000, shownCount);
  // A real folder has no limit.
  AddDoc(root, "more", "png", 5, false);
  tree->Select(KIND_LOCAL_DESKTOP);
  EXPECT_EQ(4001, DisplayedItems().GetSize());

  // Search results: 4001 hits are refused, 4000 shown.
  CDesktopDb& db = TheFilingStore().Db();
  ASSERT_TRUE(db.ClearHits());
  Exec("INSERT INTO [" + db.GetHitTableName() + "] SELECT ItemNo, 1 AS ExtFlag FROM ItemMST");
  ASSERT_EQ(4001, db.CountHits());
  TheFilingStore().SetRememberedDesktop(KIND_LOCAL_DESKTOP, 1);
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  tree->Select(NODE_SEARCH_RESULTS);
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("検索結果が多すぎて表示できません。", ui::ModalRecords()[0].text);
  EXPECT_EQ(0, DisplayedItems().GetSize());
  Exec("DELETE FROM [" + db.GetHitTableName() + "] WHERE ItemNo = 5");
  tree->Select(KIND_LOCAL_DESKTOP);
  tree->Select(NODE_SEARCH_RESULTS);
  EXPECT_EQ(4000, DisplayedItems().GetSize());
  EXPECT_EQ(1u, ui::ModalRecords().size());
}

TEST_F(BrowserTest, AnotherUsersFolderLockRefusesTheNodeOnASharedDesktop) {
  AddDoc(root, "a", "jpg", 5);
  CFilingStore& store = TheFilingStore();
  // A local desktop makes no lock file.
  tree->Select(KIND_LOCAL_DESKTOP);
  EXPECT_EQ(1, DisplayedItems().GetSize());
  const std::string settings = store.GetDesktopSettingsFolder();
  ASSERT_FALSE(settings.empty());
  std::string posixSettings;
  ASSERT_TRUE(platform::fs::ToPosixPath(settings, posixSettings));
  auto lockFiles = [&] {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(posixSettings))
      if (entry.path().extension() == ".lock") ++n;
    return n;
  };
  EXPECT_EQ(0, lockFiles());

  // The same desktop as a shared one, with another user at work.
  CDesktopDb& db = store.Db();
  const std::string main = db.GetMainDbPath();
  const std::string local = world.Win("data\\LocalDB\\Local001.mdb");
  fs::create_directories(world.Posix("data/LocalDB"));
  ASSERT_TRUE(db.Close());
  ASSERT_TRUE(db.OpenDesktopDb(local, main, true)) << db.GetErrorText();
  app_test::MakeFile(posixSettings + "/other@pc2.lock", "");
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  tree->Select(KIND_LOCAL_FOLDER, "sub");
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("現在other@pc2が作業中です。しばらくしてから再試行してください。",
                 ui::ModalRecords()[0].text);
  // Nothing shown instead; no lock of ours left behind.
  EXPECT_EQ(1, DisplayedItems().GetSize());
  EXPECT_EQ(1, lockFiles());

  // Once the other user is done, the node shows and our lock is gone again.
  fs::remove(posixSettings + "/other@pc2.lock");
  tree->Select(KIND_LOCAL_DESKTOP);
  EXPECT_EQ(1, DisplayedItems().GetSize());
  EXPECT_EQ(0, lockFiles());
}

TEST_F(BrowserTest, OperationsPostedInABurstRunOneAtATimeInOrder) {
  AddDoc(root, "a", "jpg", 5);
  tree->Select(KIND_LOCAL_DESKTOP);
  CDataShowPane* pane = browser->GetDataPane();
  const HWND hwnd = ui::GetHwnd(pane);
  // The first one pumps messages while it works; the others wait.
  // (Operations the browser carries out itself, such as OCR 5, export 6,
  // duplication 8, keyword search 42 and page images 43, never reach the
  // host.)
  for (int code : {44, 36, 17, 18, 13}) PostMessage(hwnd, WM_DATAPANE_OP, code, code * 100);
  ASSERT_TRUE(RunUntil([&] { return log.size() == 10; }, 5000));
  EXPECT_EQ((std::vector<std::string>{"start 44:4400", "end 44", "start 36:3600", "end 36",
                                      "start 17:1700", "end 17", "start 18:1800", "end 18",
                                      "start 13:1300", "end 13"}),
            log);
  // Select all runs in the pane itself.
  PostMessage(hwnd, WM_DATAPANE_OP, 2, 0);
  ASSERT_TRUE(RunUntil([&] { return pane->GetFirstSelectedId() != 0; }, 2000));
}

TEST_F(BrowserTest, SharedDesktopOperationsLockTheSelectionFirst) {
  const LONG a = AddDoc(root, "a", "jpg", 5);
  AddDoc(root, "b", "jpg", 5);
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  const std::string main = db.GetMainDbPath();
  const std::string local = world.Win("data\\LocalDB\\Local001.mdb");
  fs::create_directories(world.Posix("data/LocalDB"));
  ASSERT_TRUE(db.Close());
  ASSERT_TRUE(db.OpenDesktopDb(local, main, true));
  tree->Select(KIND_LOCAL_DESKTOP);
  CDataShowPane* pane = browser->GetDataPane();
  ASSERT_EQ(2, DisplayedItems().GetSize());

  // Nothing selected: an operation with checks does nothing, silently.
  // (36 is a code no part of the browser takes, so it reaches the host.)
  EXPECT_EQ(0, pane->OnDataPaneOp(36, 0));
  EXPECT_TRUE(log.empty());
  // Select all needs no selection and runs.
  EXPECT_EQ(1, pane->OnDataPaneOp(2, 0));

  // Another computer edits document a.
  CDesktopDb other;
  ASSERT_TRUE(other.OpenDesktopDb(local, main, true));
  ASSERT_TRUE(other.RegisterConnectionAsForTesting("other@pc2"));
  ASSERT_TRUE(other.LockItem(a));
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(0, pane->OnDataPaneOp(36, 0));
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("この文書はother@pc2が編集中です。", ui::ModalRecords()[0].text);
  EXPECT_TRUE(log.empty());

  // OCR writes the documents' texts, so it takes their locks too.
  ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(0, pane->OnDataPaneOp(5, 0));
  EXPECT_TRUE(log.empty());

  // Released: the operation runs with the locks held, which go afterwards.
  ASSERT_TRUE(other.UnlockAllItems());
  EXPECT_EQ(1, pane->OnDataPaneOp(36, 0));
  EXPECT_EQ((std::vector<std::string>{"start 36:0", "end 36"}), log);
  EXPECT_TRUE(other.LockItem(a));
  other.UnlockAllItems();
  other.Close();

  // A document another user deleted: the folder is shown again without it.
  Exec("DELETE FROM ItemMST WHERE ItemNo = " + std::to_string(a));
  pane->SelectAll();
  ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(-1, pane->OnDataPaneOp(10, 0));
  EXPECT_SJIS_EQ("文書が存在していません。他のユーザーに消された可能性があります。",
                 ui::ModalRecords().back().text);
  EXPECT_EQ(1, DisplayedItems().GetSize());
}

TEST_F(BrowserTest, StaleWebPageThumbnailIsRenderedAgainAndWrittenBack) {
  // Both thumbnails were made long before their files were written.
  const LONG page = AddDoc(root, "page", "htm", 3, true, 36000.0);
  const LONG picture = AddDoc(root, "pic", "jpg", 5, true, 36000.0);
  const LONG fresh = AddDoc(root, "fresh", "html", 3, true, 80000.0);
  tree->Select(KIND_LOCAL_DESKTOP);
  EXPECT_EQ((std::vector<LONG>{page}), rendered);
  ThumbRecord thumb;
  thumb.ItemNo = page;
  LONG found = 0;
  ASSERT_TRUE(TheFilingStore().Db().ReadThumbnail(thumb, &found));
  EXPECT_EQ(40, thumb.ThumbSizeX);
  EXPECT_GT(thumb.ThumbDateTime.m_dt, 40000.0);
  thumb.ItemNo = picture;
  ASSERT_TRUE(TheFilingStore().Db().ReadThumbnail(thumb, &found));
  EXPECT_EQ(300, thumb.ThumbSizeX);
  (void)fresh;
  // Shown again: now nothing is stale.
  rendered.clear();
  tree->Select(KIND_LOCAL_DESKTOP);
  EXPECT_TRUE(rendered.empty());
}

TEST_F(BrowserTest, StaleThumbnailsAreMadeByTheStoresMakerWithoutAHostRenderer) {
  // A picture whose file was written long after its thumbnail was made.
  const LONG picture = AddDoc(root, "pic", "jpg", 5, true, 36000.0);
  {
    namespace img = platform::imaging;
    img::CImage image;
    ASSERT_EQ(0, img::CImage::Create(64, 48, 24, image));
    ASSERT_EQ(0, img::Fill(image, 0x2828DC));
    ASSERT_EQ(
        0, img::SaveFile(world.Posix("docs/Filing/pic.jpg"), image, img::kFormatJpeg, 24, 80, 0));
  }
  // A browser whose host renders nothing itself, as the program's does.
  frame->Destroy();
  RunFor(50);
  frame = new wxFrame(nullptr, wxID_ANY, "browser", wxPoint(0, 0), wxSize(1000, 700));
  BrowserHost host;
  host.autoRegister = [] { return false; };
  browser = new CBrowserWnd;
  ASSERT_TRUE(browser->Create(frame, AFX_IDW_PANE_FIRST_ID, host));
  tree = g_tree;
  tree->m_info.desktopKind = KIND_LOCAL_DESKTOP;
  tree->m_info.desktopNumber = 1;
  tree->m_info.registration = *TheFilingStore().GetDesktopRegistration(KIND_LOCAL_DESKTOP, 1);
  frame->Show();
  RunFor(100);
  tree->Select(KIND_LOCAL_DESKTOP);
  CDataShowPane* pane = browser->GetDataPane();
  ItemRecord item;
  item.ItemNo = picture;
  ASSERT_TRUE(TheFilingStore().Db().GetItem(item));
  const std::string file = world.Win("docs\\Filing\\pic.jpg");
  // Without the store's thumbnail maker the pane makes nothing of its own.
  ThumbRecord none;
  EXPECT_FALSE(pane->RenderThumbnail(none, item, file));
  // With it (the program installs the import's) a picture gets what the
  // import gives it, display size included, and a text its page.
  CFilingStore& store = TheFilingStore();
  FilingStoreHooks hooks = store.Hooks();
  hooks.renderThumbnail = [](ThumbRecord& thumb, const ItemRecord& doc, const std::string& path) {
    return RenderFileImage(3, thumb, doc, &path);
  };
  store.SetHooks(hooks);
  ThumbRecord imported;
  ASSERT_TRUE(RenderFileImage(2, imported, item, &file));
  ThumbRecord fresh;
  ASSERT_TRUE(pane->RenderThumbnail(fresh, item, file));
  EXPECT_EQ(imported.ThumbSizeX, fresh.ThumbSizeX);
  EXPECT_EQ(imported.ThumbSizeY, fresh.ThumbSizeY);
  EXPECT_TRUE(imported.ThumbData == fresh.ThumbData);
  ItemRecord text = item;
  text.ItemType = 2;
  ThumbRecord page;
  ASSERT_TRUE(pane->RenderThumbnail(page, text, file));
  EXPECT_EQ(103, page.ThumbSizeX);
  EXPECT_EQ(146, page.ThumbSizeY);
  // "Update all thumbnails" writes the stale picture's new thumbnail back.
  wxCommandEvent update(wxEVT_MENU, ID_UPDATE_ALL_THUMBNAILS);
  update.SetEventObject(browser);
  browser->ProcessWindowEvent(update);
  ThumbRecord thumb;
  thumb.ItemNo = picture;
  LONG found = 0;
  ASSERT_TRUE(RunUntil(
      [&] {
        return TheFilingStore().Db().ReadThumbnail(thumb, &found) &&
               thumb.ThumbSizeX == imported.ThumbSizeX;
      },
      5000));
  EXPECT_EQ(imported.ThumbSizeY, thumb.ThumbSizeY);
  EXPECT_GT(thumb.ThumbDateTime.m_dt, 40000.0);
  hooks.renderThumbnail = nullptr;
  store.SetHooks(hooks);
}

TEST_F(BrowserTest, CopyAndPasteCommandsCarryDocumentsBetweenFolders) {
  AddDoc(root, "a", "txt", 2, false);
  tree->Select(KIND_LOCAL_DESKTOP);
  CDataShowPane* pane = browser->GetDataPane();
  PostMessage(ui::GetHwnd(pane), WM_DATAPANE_OP, 2, 0);
  ASSERT_TRUE(RunUntil([&] { return pane->GetFirstSelectedId() != 0; }, 2000));
  {
    wxClipboardLocker lock(wxTheClipboard);
    wxTheClipboard->Clear();
  }
  // The commands the frame's Ctrl+C and Ctrl+V keys give.
  auto command = [&](int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(browser);
    browser->ProcessWindowEvent(event);
  };
  command(ID_COPY_DOCUMENTS);
  ASSERT_TRUE(RunUntil([] { return GetPasteClipboardKind() == PASTE_DOCUMENTS; }, 3000));
  tree->Select(KIND_LOCAL_FOLDER, "sub");
  command(ID_PASTE_DOCUMENTS);
  LONG found = 0, itemNo = 0;
  ASSERT_TRUE(RunUntil(
      [&] {
        return TheFilingStore().Db().FindItemByName(sub.FolderNo, "a", "txt", &found, &itemNo) &&
               found;
      },
      5000));
  EXPECT_TRUE(fs::exists(world.Posix("docs/Filing/sub/a.txt")));
  EXPECT_TRUE(fs::exists(world.Posix("docs/Filing/a.txt")));
}

TEST(ThumbnailExtensionTest, ListIsComparedWithoutCase) {
  const std::string list = ".jpg|.png|.tif|";
  EXPECT_TRUE(CBrowserWnd::IsThumbnailExtension(list, "JPG"));
  EXPECT_TRUE(CBrowserWnd::IsThumbnailExtension(list, "png"));
  EXPECT_TRUE(CBrowserWnd::IsThumbnailExtension(".JPG|", "jpg"));
  EXPECT_FALSE(CBrowserWnd::IsThumbnailExtension(list, "tiff"));
  EXPECT_FALSE(CBrowserWnd::IsThumbnailExtension(list, "pg"));
}

COleDateTime At(int y, int m, int d, int hh, int mm, int ss) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(hh);
  st.wMinute = static_cast<WORD>(mm);
  st.wSecond = static_cast<WORD>(ss);
  return COleDateTime(st);
}

TEST(DateNodeTest, NodesSelectTheirWholeYearMonthOrDay) {
  struct Case {
    TreeNodeDate date;
    COleDateTime from, to;
  };
  const Case cases[] = {
      {{1, 2003, 0, 0}, At(2003, 1, 1, 0, 0, 0), At(2003, 12, 31, 23, 59, 59)},
      {{2, 2001, 2, 0}, At(2001, 2, 1, 0, 0, 0), At(2001, 2, 28, 23, 59, 59)},
      {{2, 2000, 2, 0}, At(2000, 2, 1, 0, 0, 0), At(2000, 2, 29, 23, 59, 59)},
      {{2, 2004, 4, 0}, At(2004, 4, 1, 0, 0, 0), At(2004, 4, 30, 23, 59, 59)},
      {{3, 2004, 4, 7}, At(2004, 4, 7, 0, 0, 0), At(2004, 4, 7, 23, 59, 59)},
  };
  for (const Case& c : cases) {
    NodeLocation condition;
    ASSERT_TRUE(DateConditionOf(c.date, 5, &condition));
    EXPECT_EQ(5, condition.ConditionKind);
    EXPECT_DOUBLE_EQ(c.from.m_dt, condition.DateFrom.m_dt);
    EXPECT_DOUBLE_EQ(c.to.m_dt, condition.DateTo.m_dt);
  }
  NodeLocation condition;
  EXPECT_FALSE(DateConditionOf({4, 2001, 2, 0}, 4, &condition));
  EXPECT_FALSE(DateConditionOf({0, 2001, 2, 0}, 4, &condition));
}

}  // namespace
