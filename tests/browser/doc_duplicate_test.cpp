// Duplicating documents and stacks, converting a document's image format and
// preparing images for OCR, on a real desktop with rows, files and
// thumbnails shown in a real data pane: copy names, the folder limit, where
// a copy is placed, a stack copied whole or not at all, the search-result
// node, the conversion keeping the file's name, the export of a stack into
// one multi-page file and the OCR depths and names.
#include "browser/doc_duplicate.h"

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../app/app_test_env.h"
#include "app/app_globals.h"
#include "browser/browser_wnd.h"
#include "browser/data_pane.h"
#include "browser/doc_convert.h"
#include "browser/doc_encrypt.h"
#include "browser/doc_operations.h"
#include "browser/item_export.h"
#include "dialogs/dlg_format_convert.h"
#include "dialogs/format_choice.h"
#include "docfiles/imaging_ctrl.h"
#include "platform/db/ado.h"
#include "platform/fs/path_map.h"
#include "platform/sys/sysapi.h"
#include "platform/text/cp932.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "store/db_password.h"
#include "store/desktop_db.h"
#include "store/displayed_items.h"
#include "tests/browser/pane_testing.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/sjis_names.h"

namespace {

using pane_testing::Now;

namespace fs = std::filesystem;
namespace ui = platform::ui;
using quillary::testing::RunFor;

std::string Slurp(const std::string& posix) {
  std::ifstream in(posix, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Saves a w x h picture of `bits` (white with a black band) to a Windows path.
void SavePicture(const std::string& win, int format, int bits, int w = 40, int h = 30) {
  CImagingCtrl& c = theImagingCtrl;
  ASSERT_EQ(0,
            c.CreateBitmap(static_cast<float>(w), static_cast<float>(h), static_cast<short>(bits)));
  c.Fill(0xFFFFFF);
  ASSERT_EQ(
      0, c.SaveImageFile(win.c_str(), static_cast<short>(format), static_cast<short>(bits), 0, 0));
  c.SetBitmap(0);
}

// The format, bits and page count of an image file.
struct FileFacts {
  int format = 0, bits = 0, pages = 0;
};
FileFacts FactsOf(const std::string& win) {
  FileFacts facts;
  if (theImagingCtrl.GetFileInfo(win.c_str(), 0, 0) == 0) {
    facts.format = theImagingCtrl.GetInfoFormat();
    facts.bits = theImagingCtrl.GetInfoBits();
    facts.pages = theImagingCtrl.GetInfoPageCount();
  }
  return facts;
}

class DuplicateTest : public quillary::testing::CGuiTest {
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

    frame = new wxFrame(nullptr, wxID_ANY, "duplicate", wxPoint(0, 0), wxSize(900, 600));
    pane = new CDataShowPane;
    ASSERT_TRUE(pane->CreateViews(false, 120, "pane", 0, frame, wxID_ANY));
    frame->Show();
    RunFor(50);
  }

  void TearDown() override {
    DisplayedItems().RemoveAll();
    if (frame) frame->Destroy();
    RunFor(50);
    TheFilingStore().CloseDesktop(0);
    TheFilingStore().FreeDesktopRegistrations();
    CGuiTest::TearDown();
  }

  CDesktopDb& Db() { return TheFilingStore().Db(); }
  // The POSIX and Windows paths of a file of the desktop's folder (the name
  // is CP932, as the literals are).
  std::string Px(const std::string& name) const {
    return world.Posix("docs/Filing/") + platform::text::ToUtf8(name).value();
  }
  std::string Win(const std::string& name) const { return world.Win("docs\\Filing\\") + name; }

  // A document of the desktop's root: its file, item, thumbnail and text
  // rows, and a position when x or y is given.
  LONG AddDoc(const std::string& title, const std::string& ext, LONG type = ITEM_TYPE_IMAGE,
              const std::string& content = "x", LONG x = 0, LONG y = 0) {
    ItemRecord item;
    item.FolderNo = root.FolderNo;
    item.Title = title;
    item.Ext = ext;
    item.ItemType = type;
    item.ItemDateTime = item.AccessDateTime = Now();
    ThumbRecord thumb;
    thumb.ThumbDateTime = Now();
    thumb.ThumbSizeX = 4;
    thumb.ThumbSizeY = 3;
    thumb.ThumbData = {1, 2, 3};
    TextRecord text;
    text.TextData = "text of " + title;
    EXPECT_TRUE(Db().AddDocumentRows(item, &thumb, &text)) << Db().GetErrorText();
    if (x || y) {
      EXPECT_TRUE(Db().WriteThumbPos(ThumbPosRecord{item.ItemNo, 0, x, y}));
    }
    app_test::MakeFile(Px(title + "." + ext), content);
    return item.ItemNo;
  }

  // A stack of `pages` documents "<prefix>1.txt" ...; its ItemNo.
  LONG AddStack(const std::string& title, const std::string& prefix, int pages) {
    std::vector<LONG> items;
    for (int i = 1; i <= pages; ++i)
      items.push_back(AddDoc(prefix + std::to_string(i), "txt", 2, "page " + std::to_string(i)));
    ItemRecord stack;
    stack.FolderNo = root.FolderNo;
    stack.Title = title;
    stack.PageNo = 1;
    EXPECT_TRUE(Db().StackItems(items.data(), pages, stack)) << Db().GetErrorText();
    return stack.ItemNo;
  }

  void Show() {
    FolderRecord folder = root;
    pane->ShowFolder(folder, nullptr, 0, false);
  }
  // The displayed item of a document or stack.
  int IdOf(LONG itemNo) { return DisplayedItems().FindIdByItemNo(itemNo); }

  // "Title.Ext" of every document row of the root (pages included), sorted.
  std::vector<std::string> Rows() {
    std::vector<std::string> names;
    EXPECT_TRUE(Db().OpenFolderDocuments(root.FolderNo));
    for (;;) {
      ItemRecord item;
      LONG end = 0;
      if (!Db().FetchItem(item, &end) || end) break;
      names.push_back(item.Title + "." + item.Ext);
    }
    Db().CloseItemCursor();
    std::sort(names.begin(), names.end());
    return names;
  }
  // The files of the desktop's folder (CP932 names), without the desktop's
  // own management files.
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(world.Posix("docs/Filing"))) {
      const std::string name = platform::text::ToCp932(entry.path().filename().string()).value();
      if (entry.is_regular_file() && name.find(".mdb") == std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  LONG FindRow(const std::string& title, const std::string& ext) {
    LONG found = 0, itemNo = 0;
    EXPECT_TRUE(Db().FindItemByName(root.FolderNo, title, ext, &found, &itemNo));
    return found ? itemNo : 0;
  }
  LONG FindStack(const std::string& title) {
    LONG found = 0, itemNo = 0;
    EXPECT_TRUE(Db().FindStackByTitle(root.FolderNo, title, &found, &itemNo));
    return found ? itemNo : 0;
  }
  ThumbPosRecord PosOf(LONG itemNo) {
    ThumbPosRecord pos{itemNo, 0, 0, 0};
    LONG found = 0;
    EXPECT_TRUE(Db().ReadThumbPos(pos, &found));
    EXPECT_TRUE(found) << itemNo;
    return pos;
  }
  // The texts of the message boxes shown since the last call.
  std::vector<std::string> Shown() { return quillary::testing::TakeMessageBoxTexts(); }

  app_test::CAppWorld world;
  FolderRecord root;
  wxFrame* frame = nullptr;
  CDataShowPane* pane = nullptr;
};

// A progress dialog that answers Cancel on its n-th question.
class CCancelAt : public IFileOpProgress {
 public:
  explicit CCancelAt(int n) : m_n(n) {}
  int IsCancelled() override { return ++m_asked == m_n ? 1 : 0; }
  void SetFileText(const std::string& line, const std::string& counter) override {
    lines.push_back(line + "|" + counter);
  }
  std::vector<std::string> lines;

 private:
  int m_n;
  int m_asked = 0;
};

// ---- documents ----

TEST_F(DuplicateTest, CopiesTakeTheFirstFreeNameWithTheirFileAndRows) {
  const LONG doc = AddDoc("報告", "jpg", ITEM_TYPE_IMAGE, "JPEGDATA");
  // A loose file already holds the first copy name, and another the name of
  // the second's text (it would be taken for that copy's text).
  app_test::MakeFile(Px("報告のコピー.jpg"), "other");
  app_test::MakeFile(Px("報告のコピーその2.jpg.txt"), "notes");
  Show();
  const int count = DisplayedItems().GetSize();

  EXPECT_FALSE(DuplicateDocument(*pane, nullptr, IdOf(doc), PLACE_BY_VIEW, true, true));
  EXPECT_FALSE(DuplicateDocument(*pane, nullptr, IdOf(doc), PLACE_BY_VIEW, true, true));
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(
      (std::vector<std::string>{"報告.jpg", "報告のコピーその3.jpg", "報告のコピーその4.jpg"}),
      Rows());
  EXPECT_EQ("other", Slurp(Px("報告のコピー.jpg")));
  EXPECT_EQ("notes", Slurp(Px("報告のコピーその2.jpg.txt")));
  for (const char* title : {"報告のコピーその3", "報告のコピーその4"}) {
    EXPECT_EQ("JPEGDATA", Slurp(Px(std::string(title) + ".jpg")));
    const LONG copy = FindRow(title, "jpg");
    ASSERT_NE(0, copy) << title;
    ThumbRecord thumb;
    thumb.ItemNo = copy;
    LONG found = 0;
    ASSERT_TRUE(Db().ReadThumbnail(thumb, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(std::vector<BYTE>({1, 2, 3}), thumb.ThumbData);
    TextRecord text;
    text.ItemNo = copy;
    ASSERT_TRUE(Db().ReadText(text, &found));
    EXPECT_SJIS_EQ("text of 報告", text.TextData.c_str());
    // Shown at once, under its own record.
    const int id = DisplayedItems().FindIdByShownItemNo(copy);
    ASSERT_GT(id, 0) << title;
    EXPECT_SJIS_EQ(title, DisplayedItems().FindById(id)->ShownRecord.Title);
  }
  EXPECT_EQ(count + 2, DisplayedItems().GetSize());
}

TEST_F(DuplicateTest, RefusalsCopyNothing) {
  // A title whose copy name is too long for a file name.
  const LONG longName = AddDoc(std::string(240, 'a'), "pdf", 8);
  // A row whose file has gone.
  const LONG gone = AddDoc("消えた", "pdf", 8);
  fs::remove(Px("消えた.pdf"));
  Show();
  const auto rows = Rows();
  struct Case {
    LONG itemNo;
    bool stops;
    const char* message;
  };
  for (const Case& c :
       {Case{longName, true, "複製するにはファイル名が長すぎます。"},
        Case{gone, false,
             "データ「 消えた.pdf 」を複製しようとしましたが、ファイルを発見できませんでした。"}}) {
    ui::ScriptMessageBox(IDOK);
    EXPECT_EQ(c.stops,
              DuplicateDocument(*pane, nullptr, IdOf(c.itemNo), PLACE_BY_VIEW, true, true));
    ASSERT_EQ(1u, ui::ModalRecords().size());
    EXPECT_SJIS_EQ(c.message, ui::ModalRecords()[0].text.c_str());
    EXPECT_SJIS_EQ("データの複製", ui::ModalRecords()[0].caption.c_str());
    ui::ClearModalRecords();
  }
  EXPECT_EQ(rows, Rows());

  // A read-only folder refuses with a warning.
  root.ReadOnly = -1;
  ASSERT_TRUE(Db().UpdateFolder(root));
  Show();
  ui::ScriptMessageBox(IDOK);
  EXPECT_TRUE(DuplicateDocument(*pane, nullptr, IdOf(gone), PLACE_BY_VIEW, true, true));
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("このメディアは書き込みできません。", ui::ModalRecords()[0].text.c_str());
  EXPECT_EQ(static_cast<UINT>(MB_ICONWARNING), ui::ModalRecords()[0].icon);
  EXPECT_EQ(rows, Rows());
}

TEST_F(DuplicateTest, TheFolderLimitComesFromTheProfileWithinItsRange) {
  struct Case {
    int stored;  // 0: no value
    int limit;
  };
  for (const Case& c : {Case{0, 2000}, Case{5, 2000}, Case{9, 2000}, Case{10, 10}, Case{500, 500},
                        Case{2000, 2000}, Case{2001, 2000}, Case{-1, 2000}}) {
    if (c.stored)
      world.Profile().WriteProfileInt("Browser", "KankyoShowFolderMax2000", c.stored);
    else
      world.Profile().WriteProfileString("Browser", "KankyoShowFolderMax2000", nullptr);
    EXPECT_EQ(c.limit, GetFolderDocumentLimit()) << c.stored;
  }

  // Limit 10: a stack of 3 pages and 5 documents make 8.
  world.Profile().WriteProfileInt("Browser", "KankyoShowFolderMax2000", 10);
  const LONG stack = AddStack("束", "p", 3);
  LONG doc = 0;
  for (int i = 0; i < 5; ++i) doc = AddDoc("d" + std::to_string(i), "txt", 2);
  Show();
  ui::ScriptMessageBox(IDOK);
  EXPECT_TRUE(DuplicateDocuments(*pane, nullptr, IdOf(stack), PLACE_BY_VIEW, true, true));
  EXPECT_FALSE(DuplicateDocument(*pane, nullptr, IdOf(doc), PLACE_BY_VIEW, true, true));
  EXPECT_FALSE(DuplicateDocument(*pane, nullptr, IdOf(doc), PLACE_BY_VIEW, true, true));
  ui::ScriptMessageBox(IDOK);
  EXPECT_TRUE(DuplicateDocument(*pane, nullptr, IdOf(doc), PLACE_BY_VIEW, true, true));
  const auto shown = Shown();
  ASSERT_EQ(2u, shown.size());
  EXPECT_SJIS_EQ("データの登録は、各フォルダ 10 件までです", shown[0].c_str());
  EXPECT_SJIS_EQ("データの登録は、各フォルダ 10 件までです", shown[1].c_str());
  EXPECT_EQ(10u, Rows().size());
  EXPECT_EQ(0, FindStack("束のコピー"));
}

TEST_F(DuplicateTest, CopiesArePlacedByTheViewsPositioning) {
  const LONG doc = AddDoc("配置", "txt", 2, "x", 100, 50);
  struct Case {
    bool autoSort;
    int viewMode;
    int category;
    int placement;
    LONG x, y;
  };
  const std::vector<Case> cases = {
      {false, VIEW_MIXED, CATEGORY_NONE, PLACE_DIAGONAL, 120, 70},
      {true, VIEW_MIXED, CATEGORY_NONE, PLACE_BESIDE, 101, 50},
      {false, VIEW_SMALL, CATEGORY_NONE, PLACE_BY_VIEW, 0, 0},
      {false, VIEW_MIXED, CATEGORY_EXTENSION, PLACE_BY_VIEW, 0, 0},
  };
  for (const Case& c : cases) {
    Show();
    pane->SetAutoSort(c.autoSort);
    pane->SetViewMode(c.viewMode, c.category, false);
    const int placement = GetDuplicatePlacement(*pane);
    EXPECT_EQ(c.placement, placement) << c.viewMode << " " << c.category;
    ASSERT_FALSE(DuplicateDocument(*pane, nullptr, IdOf(doc), placement, false, false));
    // The newest copy.
    LONG copy = 0;
    for (int n = 99; n >= 1 && !copy; --n)
      copy = FindRow(n == 1 ? "配置のコピー" : "配置のコピーその" + std::to_string(n), "txt");
    ASSERT_NE(0, copy);
    const ThumbPosRecord pos = PosOf(copy);
    EXPECT_EQ(c.x, pos.ThumbPosX) << c.viewMode << " " << c.category;
    EXPECT_EQ(c.y, pos.ThumbPosY) << c.viewMode << " " << c.category;
  }
  EXPECT_EQ(100, PosOf(doc).ThumbPosX);
}

TEST_F(DuplicateTest, TheSelectionGoesOnPastAMissingFileAndTheSearchNodeDoesNothing) {
  const LONG gone = AddDoc("a消えた", "txt", 2);
  const LONG kept = AddDoc("b残る", "txt", 2);
  const LONG stack = AddStack("束", "p", 2);
  fs::remove(Px("a消えた.txt"));
  Show();
  for (LONG itemNo : {gone, kept, stack}) DisplayedItems().FindById(IdOf(itemNo))->Selected = 1;
  ui::ScriptMessageBox(IDOK);
  ASSERT_TRUE(RunDocumentOperation(*pane, 10, 0));
  ASSERT_EQ(1u, ui::ModalRecords().size());
  ui::ClearModalRecords();
  EXPECT_NE(0, FindRow("b残るのコピー", "txt"));
  const LONG copy = FindStack("束のコピー");
  ASSERT_NE(0, copy);
  EXPECT_GT(IdOf(copy), 0);
  EXPECT_EQ("page 2", Slurp(Px("p2のコピー.txt")));

  // Code 9 on a stack copies its current page as a document of its own.
  ASSERT_TRUE(RunDocumentOperation(*pane, 9, IdOf(stack)));
  const LONG page = FindRow("p1のコピーその2", "txt");
  ASSERT_NE(0, page);
  ItemRecord row;
  row.ItemNo = page;
  ASSERT_TRUE(Db().GetItem(row));
  EXPECT_EQ(0, row.MotherItemNo);
  EXPECT_EQ(0, row.PageNo);

  // On the search-result node nothing happens, whatever is shown.
  const auto rows = Rows();
  const auto files = Files();
  TheFilingStore().SelectSpecialNode(NODE_SEARCH_RESULTS);
  ASSERT_EQ(NODE_SEARCH_RESULTS, TheFilingStore().CurrentFolder().NodeKind);
  ASSERT_TRUE(RunDocumentOperation(*pane, 8, 0));
  ASSERT_TRUE(RunDocumentOperation(*pane, 9, IdOf(kept)));
  EXPECT_TRUE(DuplicateDocument(*pane, nullptr, IdOf(kept), PLACE_BY_VIEW, true, true));
  EXPECT_TRUE(DuplicateDocuments(*pane, nullptr, IdOf(stack), PLACE_BY_VIEW, true, true));
  EXPECT_EQ(rows, Rows());
  EXPECT_EQ(files, Files());
  EXPECT_TRUE(Shown().empty());
}

// ---- stacks ----

TEST_F(DuplicateTest, AStackIsCopiedWholeWithPageNamesThatDoNotCollide) {
  const LONG stack = AddStack("束", "p", 3);
  // The first copy name of page 2 is taken by a loose file, and a stack of
  // the first copy title exists.
  app_test::MakeFile(Px("p2のコピー.txt"), "loose");
  ItemRecord other;
  other.FolderNo = root.FolderNo;
  other.Title = "束のコピー";
  {
    const LONG a = AddDoc("o1", "txt", 2), b = AddDoc("o2", "txt", 2);
    const LONG items[] = {a, b};
    ASSERT_TRUE(Db().StackItems(items, 2, other));
  }
  ASSERT_TRUE(Db().WriteThumbPos(ThumbPosRecord{stack, 0, 30, 40}));
  Show();
  CCancelAt progress(0);
  EXPECT_FALSE(DuplicateDocuments(*pane, &progress, IdOf(stack), PLACE_DIAGONAL, true, true));
  EXPECT_TRUE(Shown().empty());
  const LONG copy = FindStack("束のコピーその2");
  ASSERT_NE(0, copy);
  std::vector<std::string> pages;
  ASSERT_TRUE(Db().OpenStackPages(copy));
  for (;;) {
    ItemRecord page;
    LONG end = 0;
    if (!Db().FetchItem(page, &end) || end) break;
    pages.push_back(page.Title + "." + page.Ext + "#" + std::to_string(page.PageNo));
  }
  Db().CloseItemCursor();
  EXPECT_EQ(
      (std::vector<std::string>{"p1のコピー.txt#1", "p2のコピーその2.txt#2", "p3のコピー.txt#3"}),
      pages);
  EXPECT_EQ("page 2", Slurp(Px("p2のコピーその2.txt")));
  EXPECT_EQ("loose", Slurp(Px("p2のコピー.txt")));
  const ThumbPosRecord pos = PosOf(copy);
  EXPECT_EQ(50, pos.ThumbPosX);
  EXPECT_EQ(60, pos.ThumbPosY);
  const ThumbItem* shown = DisplayedItems().FindById(IdOf(copy));
  ASSERT_NE(nullptr, shown);
  EXPECT_TRUE(shown->IsStack);
  EXPECT_SJIS_EQ("p1のコピー", shown->ShownRecord.Title);
  EXPECT_NE(progress.lines.end(), std::find(progress.lines.begin(), progress.lines.end(),
                                            "データ「 束 」：全 3 ファイル中 2 ファイル目|p2.txt"));
}

TEST_F(DuplicateTest, AStackThatFailsHalfWayLeavesNoFilesAndNoRows) {
  const LONG stack = AddStack("束", "p", 3);
  Show();
  const auto rows = Rows();
  const auto files = Files();
  CDesktopDb& db = Db();

  // The second page's file is missing.
  fs::rename(Px("p2.txt"), Px("p2.bak"));
  ui::ScriptMessageBox(IDOK);
  EXPECT_TRUE(DuplicateDocuments(*pane, nullptr, IdOf(stack), PLACE_BY_VIEW, true, true));
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("ファイルが見つかりません。\nCFE:02", ui::ModalRecords()[0].text.c_str());
  ui::ClearModalRecords();
  fs::rename(Px("p2.bak"), Px("p2.txt"));
  EXPECT_EQ(rows, Rows());
  EXPECT_EQ(files, Files());

  // Cancel during the third page's copy (the questions: the start, then one
  // per page file).
  CCancelAt cancel(4);
  EXPECT_TRUE(DuplicateDocuments(*pane, &cancel, IdOf(stack), PLACE_BY_VIEW, true, true));
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(rows, Rows());
  EXPECT_EQ(files, Files());

  // The rows cannot be written: another connection holds the write lock.
  CAdoConnection blocker;
  ASSERT_TRUE(blocker.Open(db.GetMainDbPath().c_str(), GetDesktopDbPassword().c_str()));
  ASSERT_TRUE(blocker.BeginTrans());
  ASSERT_TRUE(blocker.Execute("UPDATE ItemMST SET Title = Title WHERE ItemNo = 0"));
  const DWORD timeout = db.MainConnection()->GetBusyTimeout();
  db.MainConnection()->SetBusyTimeout(50);
  ui::ScriptMessageBox(IDOK);
  EXPECT_TRUE(DuplicateDocuments(*pane, nullptr, IdOf(stack), PLACE_BY_VIEW, true, true));
  db.MainConnection()->SetBusyTimeout(timeout);
  blocker.RollbackTrans();
  blocker.Close();
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_EQ(0u, ui::ModalRecords()[0].text.rfind("エラーが発生しました。", 0));
  ui::ClearModalRecords();
  EXPECT_EQ(rows, Rows());
  EXPECT_EQ(files, Files());
  EXPECT_EQ(0, FindStack("束のコピー"));

  // Afterwards the same stack is copied whole.
  EXPECT_FALSE(DuplicateDocuments(*pane, nullptr, IdOf(stack), PLACE_BY_VIEW, true, true));
  EXPECT_NE(0, FindStack("束のコピー"));
  EXPECT_EQ(files.size() + 3, Files().size());
}

// ---- conversion ----

// Answers the conversion dialog with the format `format`.
void ChooseFormat(int format) {
  ui::ScriptDialog(resources::dlg::IDD_FORMAT_CONVERT, [format](CDialog& d) {
    auto* formats = dynamic_cast<wxChoice*>(d.GetDlgItem(resources::dlg::IDC_CONVERT_FORMAT));
    for (unsigned i = 0; formats && i < formats->GetCount(); ++i) {
      if (GetChoiceItemData(formats, static_cast<int>(i)) == format) {
        EXPECT_TRUE(
            d.FillControl(resources::dlg::IDC_CONVERT_FORMAT, ui::FromWx(formats->GetString(i))));
        break;
      }
    }
    return IDOK;
  });
}

TEST_F(DuplicateTest, ConversionKeepsTheNameAndTheRows) {
  const LONG tiff = AddDoc("図面", "tif");
  SavePicture(Win("図面.tif"), 3, 24);
  const LONG broken = AddDoc("壊れ", "png", ITEM_TYPE_IMAGE, "not a picture");
  Show();
  ItemRecord before;
  before.ItemNo = tiff;
  ASSERT_TRUE(Db().GetItem(before));
  const auto rows = Rows();

  int offered = -1;
  ui::ScriptDialog(resources::dlg::IDD_FORMAT_CONVERT, [&](CDialog& d) {
    offered = static_cast<int>(static_cast<CDlgFormatConvert&>(d).m_format);
    return IDCANCEL;
  });
  ASSERT_TRUE(RunDocumentOperation(*pane, 35, IdOf(tiff)));
  EXPECT_EQ(3, offered);
  EXPECT_EQ(3, FactsOf(Win("図面.tif")).format);

  ChooseFormat(10);
  ASSERT_TRUE(RunDocumentOperation(*pane, 35, IdOf(tiff)));
  EXPECT_EQ(10, FactsOf(Win("図面.tif")).format);
  EXPECT_FALSE(fs::exists(Px("図面.jpg")));
  ItemRecord after;
  after.ItemNo = tiff;
  ASSERT_TRUE(Db().GetItem(after));
  EXPECT_EQ(before.Title, after.Title);
  EXPECT_EQ("tif", after.Ext);
  EXPECT_EQ(rows, Rows());

  // A file that does not load is reported and left alone.
  ChooseFormat(6);
  ui::ScriptMessageBox(IDOK);
  ASSERT_TRUE(RunDocumentOperation(*pane, 35, IdOf(broken)));
  const auto shown = Shown();
  ASSERT_EQ(1u, shown.size());
  const std::string start = "エラーが発生しました。\nファイル「" +
                            platform::fs::PathForUser(Win("壊れ.png")) + "」は壊れています。";
  EXPECT_EQ(0u, shown[0].rfind(start, 0)) << platform::text::ToUtf8Lossy(shown[0]);
  EXPECT_EQ("not a picture", Slurp(Px("壊れ.png")));
}

TEST_F(DuplicateTest, AFileOfSeveralPagesIsConvertedWholeOrNotAtAll) {
  const LONG doc = AddDoc("二頁", "tif");
  SavePicture(Win("二頁.tif"), 3, 24);
  ASSERT_EQ(0, theImagingCtrl.CreateBitmap(40, 30, 24));
  ASSERT_EQ(0, theImagingCtrl.SaveImageFile(Win("二頁.tif").c_str(), 3, 24, 0, 1));
  theImagingCtrl.SetBitmap(0);
  ASSERT_EQ(2, FactsOf(Win("二頁.tif")).pages);
  Show();
  const std::string before = Slurp(Px("二頁.tif"));

  // A format of one page would keep only the first.
  ChooseFormat(10);
  ui::ScriptMessageBox(IDOK);
  ASSERT_TRUE(RunDocumentOperation(*pane, 35, IdOf(doc)));
  const auto shown = Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_SJIS_EQ(("ファイル「" + platform::fs::PathForUser(Win("二頁.tif")) +
                  "」は複数ページのため、この形式には変換できません。")
                     .c_str(),
                 shown[0].c_str());
  EXPECT_EQ(before, Slurp(Px("二頁.tif")));

  // Into another TIFF kind every page goes, and no work file stays.
  ChooseFormat(29);
  ASSERT_TRUE(RunDocumentOperation(*pane, 35, IdOf(doc)));
  EXPECT_TRUE(Shown().empty());
  const FileFacts facts = FactsOf(Win("二頁.tif"));
  EXPECT_EQ(29, facts.format);
  EXPECT_EQ(2, facts.pages);
  EXPECT_FALSE(fs::exists(Px("二頁.tif.tmp")));
}

// Presses Cancel of the progress of a picture's read once it is up, as a
// user would.
class CCancelPictureReads {
 public:
  CCancelPictureReads() {
    m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<CDialog*>(window);
        if (dialog && dialog->IsShown() &&
            ui::FromWx(dialog->GetTitle()) == "画像を読み込んでいます。") {
          PostMessage(ui::GetHwnd(dialog), WM_COMMAND, IDCANCEL, 0);
          pressed = true;
        }
      }
    });
    m_timer.Start(100);
  }
  bool pressed = false;

 private:
  wxTimer m_timer;
};

// An EPS page the reader never ends.
constexpr char kEndlessEps[] = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n{ } loop\n";

// A conversion whose read of the file is cancelled ends at once, says
// nothing and leaves the file as it was.
TEST_F(DuplicateTest, ACancelledReadEndsTheConversionWithTheFileAsItWas) {
  const LONG eps = AddDoc("無限", "eps", ITEM_TYPE_IMAGE, kEndlessEps);
  Show();
  const auto files = Files();
  CCancelPictureReads cancel;
  ChooseFormat(3);
  const DWORD start = GetTickCount();
  ASSERT_TRUE(RunDocumentOperation(*pane, 35, IdOf(eps)));
  EXPECT_TRUE(cancel.pressed);
  EXPECT_LT(GetTickCount() - start, 15000u);
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(kEndlessEps, Slurp(Px("無限.eps")));
  EXPECT_EQ(files, Files());
}

// ---- export ----

// An export of a stack into one file that is cancelled at a page's read
// ends there, says nothing and leaves no file of the pages before.
TEST_F(DuplicateTest, ACancelledReadEndsTheExportOfAStackWithoutItsFile) {
  const LONG first = AddDoc("頁1", "png");
  SavePicture(Win("頁1.png"), 75, 24);
  const LONG second = AddDoc("頁2", "eps", ITEM_TYPE_IMAGE, kEndlessEps);
  LONG pages[] = {first, second};
  ItemRecord stack;
  stack.FolderNo = root.FolderNo;
  stack.Title = "束";
  stack.PageNo = 1;
  ASSERT_TRUE(Db().StackItems(pages, 2, stack));
  Show();
  fs::create_directories(world.Posix("out"));
  std::string place;
  ExportContext context;
  context.store = &TheFilingStore();
  context.exportPlace = &place;
  int asked = 0;
  context.dialog = [&](ExportDialogRequest& request) {
    ++asked;
    request.choices->format = 3;
    request.choices->multiPage = 1;
    request.chosenPath = world.Win("out\\") + "束.tif";
    return 1;
  };
  CCancelPictureReads cancel;
  EXPECT_EQ(0, ExportDocuments(context, {DisplayedItems().FindById(IdOf(stack.ItemNo))}));
  EXPECT_TRUE(cancel.pressed);
  EXPECT_EQ(1, asked);
  EXPECT_TRUE(Shown().empty());
  EXPECT_TRUE(fs::is_empty(world.Posix("out")));
}

TEST_F(DuplicateTest, AStackExportedInAMultiPageFormatBecomesOneFile) {
  std::vector<LONG> items;
  for (int i = 1; i <= 3; ++i) {
    const std::string title = "頁" + std::to_string(i);
    items.push_back(AddDoc(title, "png"));
    SavePicture(Win(title + ".png"), 75, 24);
  }
  ItemRecord stack;
  stack.FolderNo = root.FolderNo;
  stack.Title = "束";
  stack.PageNo = 1;
  ASSERT_TRUE(Db().StackItems(items.data(), 3, stack));
  const LONG photo = AddDoc("写真", "png");
  SavePicture(Win("写真.png"), 75, 24);
  Show();

  fs::create_directories(world.Posix("out"));
  const std::string out = world.Win("out\\");
  std::vector<std::string> proposed;
  std::string place;
  ExportContext context;
  context.store = &TheFilingStore();
  context.exportPlace = &place;
  context.dialog = [&](ExportDialogRequest& request) {
    proposed.push_back(request.proposedPath.substr(request.proposedPath.rfind('\\') + 1));
    request.choices->format = 3;  // TIFF, asked once per stack
    request.chosenPath = out + proposed.back();
    if (request.chosenPath.size() > 4 &&
        request.chosenPath.substr(request.chosenPath.size() - 4) == ".png")
      request.chosenPath.replace(request.chosenPath.size() - 4, 4, ".tif");
    return 1;
  };
  std::vector<ThumbItem*> selected = {DisplayedItems().FindById(IdOf(stack.ItemNo)),
                                      DisplayedItems().FindById(IdOf(photo))};
  ASSERT_NE(nullptr, selected[0]);
  ASSERT_NE(nullptr, selected[1]);
  ExportDocuments(context, selected);
  // One dialog for the stack, one for the photo, which is proposed in the
  // kept format.
  ASSERT_EQ(2u, proposed.size());
  EXPECT_SJIS_EQ("頁1.png", proposed[0].c_str());
  EXPECT_SJIS_EQ("写真.tif", proposed[1].c_str());
  const FileFacts facts = FactsOf(out + "頁1.tif");
  EXPECT_EQ(3, facts.format);
  EXPECT_EQ(3, facts.pages);
  EXPECT_EQ(1, FactsOf(out + "写真.tif").pages);
  EXPECT_TRUE(Shown().empty());
}

// An export to a kind this system does not write, or of a picture too
// large for the kind, says so, naming the file as the user finds it and
// the bound the picture passed, and leaves no file; a kind it writes is
// written, up to its bound.
TEST_F(DuplicateTest, AnExportToAKindNotWrittenHereSaysWhy) {
  const LONG photo = AddDoc("写真", "png");
  SavePicture(Win("写真.png"), 75, 24);
  Show();
  fs::create_directories(world.Posix("out"));
  std::string place;
  ExportContext context;
  context.store = &TheFilingStore();
  context.exportPlace = &place;
  int format = 70;  // Winfax G4
  std::string target;
  context.dialog = [&](ExportDialogRequest& request) {
    request.choices->format = format;
    request.choices->depth = 1;
    request.chosenPath = target;
    return 1;
  };
  std::vector<ThumbItem*> selected = {DisplayedItems().FindById(IdOf(photo))};
  ASSERT_NE(nullptr, selected[0]);

  target = world.Win("out\\") + "写真.wfx";
  ui::ScriptMessageBox(IDOK);
  ExportDocuments(context, selected);
  const auto shown = Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_SJIS_EQ(("ファイル「" + platform::fs::PathForUser(target) +
                  "」を保存できませんでした。\n「Winfax G4圧縮」形式の画像は、"
                  "このシステムでは保存できません。")
                     .c_str(),
                 shown[0].c_str());
  EXPECT_EQ(0, FactsOf(target).format);  // no file

  format = 52;  // GEM
  target = world.Win("out\\") + "写真.img";
  ExportDocuments(context, selected);
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(52, FactsOf(target).format);

  // A raw Group 4 page of the widest fax width holds 27594 rows: a picture
  // of one row more is refused for its height, the tallest is written and
  // read back. The pictures are black: a white page is read back at the
  // narrowest fax width.
  format = 68;
  for (const int rows : {27595, 27594}) {
    SCOPED_TRACE(rows);
    const LONG page = AddDoc("頁" + std::to_string(rows), "tif");
    ASSERT_EQ(0, theImagingCtrl.CreateBitmap(4864, static_cast<float>(rows), 1));
    theImagingCtrl.Fill(0x000000);
    ASSERT_EQ(0, theImagingCtrl.SaveImageFile(Win("頁" + std::to_string(rows) + ".tif").c_str(),
                                              29, 1, 0, 0));
    theImagingCtrl.SetBitmap(0);
    Show();
    selected = {DisplayedItems().FindById(IdOf(page))};
    ASSERT_NE(nullptr, selected[0]);
    target = world.Win("out\\") + "頁" + std::to_string(rows) + ".fax";
    if (rows == 27595) ui::ScriptMessageBox(IDOK);
    ExportDocuments(context, selected);
    if (rows == 27595) {
      const auto refused = Shown();
      ASSERT_EQ(1u, refused.size());
      EXPECT_SJIS_EQ(("ファイル「" + platform::fs::PathForUser(target) +
                      "」を保存できませんでした。\n画像が大きすぎるため、「FAX G4圧縮」形式では"
                      "保存できません。この形式で保存できる画像の高さは、幅4864ピクセルの画像では"
                      "27594ピクセルまでです。")
                         .c_str(),
                     refused[0].c_str());
      EXPECT_EQ(0, FactsOf(target).format);
      continue;
    }
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(68, FactsOf(target).format);
    EXPECT_EQ(4864, static_cast<int>(theImagingCtrl.GetInfoWidth()));
    EXPECT_EQ(27594, static_cast<int>(theImagingCtrl.GetInfoHeight()));
  }
}

// A picture that does not load is not exported; the message names its file
// as the user knows it.
TEST_F(DuplicateTest, APictureThatDoesNotLoadIsNamedAndNotExported) {
  const LONG broken = AddDoc("壊れ", "png", ITEM_TYPE_IMAGE, "not a picture");
  Show();
  fs::create_directories(world.Posix("out"));
  std::string place;
  ExportContext context;
  context.store = &TheFilingStore();
  context.exportPlace = &place;
  context.dialog = [&](ExportDialogRequest& request) {
    request.choices->format = 3;
    request.chosenPath = world.Win("out\\broken.tif");
    return 1;
  };
  ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(0, ExportDocuments(context, {DisplayedItems().FindById(IdOf(broken))}));
  const auto shown = Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_SJIS_EQ("エラーが発生しました。\nファイル「" + platform::fs::PathForUser(Win("壊れ.png")) +
                     "」は壊れています。",
                 shown[0]);
  EXPECT_EQ(0, app_test::CountEntries(world.Posix("out")));
}

// Documents named with characters that end in the byte of "\" are exported
// into folders of such names, and each next one is proposed in the folder
// chosen before it.
TEST_F(DuplicateTest, NamesEndingInTheBackslashByteExportWhole) {
  std::vector<std::string> names;
  std::vector<ThumbItem*> selected;
  std::vector<LONG> items;
  for (const char* name : quillary::testing::kTrailBackslashNames) {
    names.push_back(name);
    items.push_back(AddDoc(name, "pdf", 8, std::string("pdf of ") + name));
  }
  Show();
  for (LONG item : items) selected.push_back(DisplayedItems().FindById(IdOf(item)));
  const auto folderOf = [&](const std::string& name) {
    return world.Win("out\\" + platform::text::ToUtf8(name).value());
  };
  // Each document goes into a folder of its own name.
  std::vector<std::string> proposed;
  std::string place;
  const auto dialog = [&](ExportDialogRequest& request) {
    const std::string& name = names[proposed.size()];
    proposed.push_back(request.proposedPath);
    fs::create_directories(world.Posix("out/" + platform::text::ToUtf8(name).value()));
    request.chosenPath = folderOf(name) + "\\" + name + ".pdf";
    return 1;
  };
  ExportContext context{.store = &TheFilingStore(), .exportPlace = &place, .dialog = dialog};
  EXPECT_EQ(static_cast<int>(names.size()), ExportDocuments(context, selected));
  ASSERT_EQ(names.size(), proposed.size());
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(platform::text::ToUtf8Lossy(names[i]));
    const std::string utf8 = platform::text::ToUtf8(names[i]).value();
    std::ifstream in(world.Posix("out/" + utf8 + "/" + utf8 + ".pdf"), std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_SJIS_EQ("pdf of " + names[i], content);
    if (i > 0) {
      EXPECT_SJIS_EQ(folderOf(names[i - 1]) + "\\" + names[i] + ".pdf", proposed[i]);
    }
  }
  EXPECT_TRUE(Shown().empty());
}

// ---- OCR preparation ----

TEST_F(DuplicateTest, ImagesArePreparedForOcrByTheirDepthAndColourChoice) {
  struct Case {
    const char* name;
    int bits;
    bool keepColour, allowColour;
    const char* target;
    int format, outBits;
  };
  const std::vector<Case> cases = {
      {"colour.png", 32, true, true, "colour.JPG", 10, 24},
      {"colour2.png", 32, false, false, "colour2.BMP", 6, 1},
      {"kept.png", 24, true, false, "kept.BMP", 6, 24},
      {"grey.bmp", 8, true, true, "grey.bmp", 6, 8},
  };
  const std::string ocrin = world.Win("data\\ocrin\\");
  for (const Case& c : cases) {
    SavePicture(Win(c.name), std::string(c.name).find(".bmp") != std::string::npos ? 6 : 75,
                c.bits);
    std::vector<std::string> paths = {Win(c.name)};
    std::vector<int> resolutions;
    PrepareOcrImages(theImagingCtrl, paths, &resolutions, c.keepColour, c.allowColour);
    ASSERT_EQ(1u, paths.size());
    EXPECT_EQ(ocrin + c.target, paths[0]) << c.name;
    const FileFacts facts = FactsOf(paths[0]);
    EXPECT_EQ(c.format, facts.format) << c.name;
    EXPECT_EQ(c.outBits, facts.bits) << c.name;
    ASSERT_EQ(1u, resolutions.size());
    EXPECT_GE(resolutions[0], 200) << c.name;
    EXPECT_LE(resolutions[0], 400) << c.name;
  }

  // A taken target gets the next free number; a file that cannot be loaded
  // keeps its path and resolution 0.
  app_test::MakeFile(Px("broken.png"), "not a picture");
  std::vector<std::string> paths = {Win("kept.png"), Win("broken.png")};
  std::vector<int> resolutions;
  PrepareOcrImages(theImagingCtrl, paths, &resolutions, true, false);
  EXPECT_EQ(ocrin + "kept2.BMP", paths[0]);
  EXPECT_EQ(Win("broken.png"), paths[1]);
  ASSERT_EQ(2u, resolutions.size());
  EXPECT_EQ(0, resolutions[1]);
  EXPECT_FALSE(fs::exists(world.Posix("data/ocrin/broken.BMP")));
}

}  // namespace
