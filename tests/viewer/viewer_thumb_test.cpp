// The viewer's strip: titles edited in place (the file renamed with its
// row, or a stack's title), their refusals with the edit given back, the
// names no title change of the viewer gives a file, the orders of the list
// and the context menu.
#include <wx/button.h>
#include <wx/menu.h>

#include <fstream>
#include <vector>

#include "common/ole_date.h"
#include "platform/fs/fileapi.h"
#include "platform/ui/dialog.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/engine_names.h"
#include "tests/viewer/viewer_testing.h"
#include "views/thumb_title_edit.h"

namespace {

using viewer_testing::ViewerTest;
namespace ui = platform::ui;

class ViewerThumbTest : public ViewerTest {
 protected:
  // Types `text` into the open title edit and ends it as Enter does; the
  // message boxes it brings are answered OK.
  void Type(const std::string& text, bool refused = true) {
    CAutoSizeEdit* edit = viewer->GetThumbPane()->GetTitleEdit();
    ASSERT_NE(nullptr, edit);
    edit->ChangeValue(ui::ToWx(text));
    ui::ClearModalRecords();
    if (refused) ui::ScriptMessageBox(IDOK);
    edit->EndEdit(0);
    quillary::testing::RunFor(30);
  }
  bool Exists(const std::string& name) {
    // The folder's Windows form, with a CP932 name after it.
    std::string path = Win("x");
    path.pop_back();
    return GetFileAttributes((path + name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  std::string LastMessage() {
    return ui::ModalRecords().empty() ? std::string() : ui::ModalRecords().back().text;
  }
  std::string EditText() {
    CAutoSizeEdit* edit = viewer->GetThumbPane()->GetTitleEdit();
    return edit ? edit->GetSingleLineText() : std::string("(closed)");
  }
  std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    for (const auto& entry : viewer->GetThumbPane()->Entries())
      titles.push_back(entry->document.Title);
    return titles;
  }
  void SetDates(LONG itemNo, double issued, double referred) {
    ItemRecord item = Row(itemNo);
    item.ItemDateTime = COleDateTime(issued);
    item.AccessDateTime = COleDateTime(referred);
    ASSERT_TRUE(TheFilingStore().Db().UpdateItemFields(0x4 | 0x8, item));
  }
};

TEST_F(ViewerThumbTest, AnInPlaceTitleRenamesTheFileAndTheRefusalsGiveTheEditBack) {
  SetViewerStart(false);
  const LONG a = AddImage("a", "jpg", viewer_testing::img::kFormatJpeg, 24);
  AddImage("b", "jpg", viewer_testing::img::kFormatJpeg, 24);
  AddRow("ghost", "jpg", 5);  // a row whose file is gone
  ShowFolder();
  browser->OpenInViewer(a, "", false);
  CViewerThumbPane* thumbs = viewer->GetThumbPane();
  ASSERT_EQ(a, thumbs->CurrentEntry()->document.ItemNo);

  // 200 double-byte characters: the edit keeps 129 of them whole (258
  // bytes), which with the folder is longer than a path may be.
  std::string longTitle;
  for (int i = 0; i < 200; ++i) longTitle += "表";
  const std::string cut = longTitle.substr(0, 258);
  // 84 of them: short enough here, but 256 bytes with ".jpg" as the file
  // system stores the name.
  const std::string tooLongAName = longTitle.substr(0, 168);
  const struct {
    std::string typed;
    const char* message;
    std::string editAfter;  // what the reopened edit holds
  } refusals[] = {
      {"  ", "タイトルを入力してください。", "a"},
      {"a:b", "タイトルには \"\\/:<>*?| を含めないでください。", "a:b"},
      {"b", "このタイトルのファイルが既に存在しています。", "(closed)"},
      {"ghost", "このタイトルの文書が既に存在しています。", "(closed)"},
      {longTitle, "文書名が長すぎます。", "(closed)"},
      {tooLongAName, "文書名が長すぎます。", "(closed)"},
  };
  for (const auto& r : refusals) {
    thumbs->BeginTitleEdit();
    Type(r.typed);
    EXPECT_SJIS_EQ(r.message, LastMessage());
    EXPECT_SJIS_EQ(r.editAfter, EditText());
    if (CAutoSizeEdit* edit = thumbs->GetTitleEdit()) {
      edit->EndEdit(1);
      quillary::testing::RunFor(20);
    }
    EXPECT_EQ(nullptr, thumbs->GetTitleEdit());
    EXPECT_SJIS_EQ("a", Row(a).Title);
    EXPECT_TRUE(Exists(("a.jpg")));
  }
  EXPECT_EQ(258u, CAutoSizeEdit::SingleLine(longTitle).size());
  EXPECT_EQ(cut, CAutoSizeEdit::SingleLine(longTitle));

  // Accepted: the file and the row change together, and the viewer keeps
  // the renamed document open.
  thumbs->BeginTitleEdit();
  Type("  請求書 ", false);
  EXPECT_TRUE(ui::ModalRecords().empty()) << LastMessage();
  EXPECT_SJIS_EQ("請求書", Row(a).Title);
  EXPECT_TRUE(Exists(("請求書.jpg")));
  EXPECT_FALSE(Exists(("a.jpg")));
  EXPECT_SJIS_EQ("請求書", viewer->GetOpenDocument().Title);
  EXPECT_SJIS_EQ("請求書", thumbs->CurrentEntry()->document.Title);
  EXPECT_TRUE(viewer->IsDocumentFileHeld());

  // Shown with its extension, the text after the last full stop is the
  // new extension; a text without one is refused.
  thumbs->showExtension = [] { return true; };
  thumbs->BeginTitleEdit();
  EXPECT_SJIS_EQ("請求書.jpg", EditText());
  Type("nodot");
  EXPECT_SJIS_EQ("有効な拡張子を付けてください。", LastMessage());
  EXPECT_SJIS_EQ("請求書.jpg", EditText());
  Type("minutes.final.jpeg", false);
  EXPECT_SJIS_EQ("minutes.final", Row(a).Title);
  EXPECT_SJIS_EQ("jpeg", Row(a).Ext);
  EXPECT_TRUE(Exists(("minutes.final.jpeg")));
  browser->LeaveViewerMode();
}

// No title change of the viewer gives the shown document's file the name of
// one of the database engine's files beside the desktop's database, of the
// program's own or work files, a hidden name, or the name whose text's name
// another file has: not the strip's in-place edit (the title alone, or with the extension shown the
// whole name), nor a recognised title taken for the page. The title
// dialog's words, and the file, its bytes and its row as they were.
TEST_F(ViewerThumbTest, NoTitleTakesTheNameOfTheProgramsOrTheDatabaseEnginesFiles) {
  using resources::dlg::IDC_STACK_TITLE_EDIT;
  using resources::dlg::IDC_STACK_TITLE_TO_PAGE;
  using resources::dlg::IDD_STACK_TITLE;
  SetViewerStart(false);
  // Each document with the name it is offered and the words that refuse it.
  struct Offer {
    LONG doc;
    std::string whole;
    std::string refusal;
  };
  std::vector<Offer> documents;
  int n = 0;
  for (const std::string& name : quillary::testing::ReservedDocumentFileNames()) {
    const std::string whole = name;
    const LONG doc = AddImage("notes" + std::to_string(++n), whole.substr(whole.rfind('.') + 1),
                              viewer_testing::img::kFormatJpeg, 24);
    documents.push_back(
        {doc, whole, quillary::testing::TitleRefusalOf(whole.substr(0, whole.rfind('.')))});
  }
  // A file of the folder that would be taken for the text of report.jpg.
  std::ofstream(Posix("report.jpg.txt"), std::ios::binary) << "the user's";
  documents.push_back({AddImage("draft", "jpg", viewer_testing::img::kFormatJpeg, 24), "report.jpg",
                       quillary::testing::kAnotherFileAsTextRefusal});
  ShowFolder();
  enum class Change { kStrip, kStripWithExtension, kRecognised };
  for (const auto& [doc, whole, refusal] : documents) {
    const std::string title = whole.substr(0, whole.rfind('.'));
    const ItemRecord before = Row(doc);
    const std::string file = before.Title + "." + before.Ext;
    const std::string bytes = ReadFile(Posix(file));
    browser->OpenInViewer(doc, "", false);
    CViewerThumbPane* thumbs = viewer->GetThumbPane();
    ASSERT_EQ(doc, thumbs->CurrentEntry()->document.ItemNo);
    for (const Change change : {Change::kStrip, Change::kStripWithExtension, Change::kRecognised}) {
      SCOPED_TRACE(whole + " by change " + std::to_string(static_cast<int>(change)));
      thumbs->showExtension = [change] { return change == Change::kStripWithExtension; };
      if (change == Change::kRecognised) {
        ui::ClearModalRecords();
        ui::ScriptDialog(IDD_STACK_TITLE, [&](CDialog& dialog) {
          dialog.SetDlgItemText(IDC_STACK_TITLE_EDIT, title.c_str());
          dialog.PressButton(IDC_STACK_TITLE_TO_PAGE);
          return IDOK;
        });
        ui::ScriptMessageBox(IDOK);
        viewer->ChangeTitle("recognised");
      } else {
        thumbs->BeginTitleEdit();
        Type(change == Change::kStrip ? title : whole);
      }
      ASSERT_FALSE(ui::ModalRecords().empty());
      EXPECT_SJIS_EQ(refusal, LastMessage());
      EXPECT_SJIS_EQ("タイトル変更", ui::ModalRecords().back().caption);
      EXPECT_EQ(nullptr, thumbs->GetTitleEdit());
      EXPECT_EQ(file, Row(doc).Title + "." + Row(doc).Ext);
      EXPECT_EQ(bytes, ReadFile(Posix(file)));
      EXPECT_FALSE(Exists(title + "." + before.Ext));
    }
    browser->LeaveViewerMode();
  }
}

TEST_F(ViewerThumbTest, AStackTitleChangesItsRowAndAnotherStacksTitleIsRefused) {
  SetViewerStart(false);
  const LONG p1 = AddImage("p1", "jpg", viewer_testing::img::kFormatJpeg, 24);
  const LONG p2 = AddImage("p2", "jpg", viewer_testing::img::kFormatJpeg, 24);
  const LONG q1 = AddImage("q1", "jpg", viewer_testing::img::kFormatJpeg, 24);
  const LONG q2 = AddImage("q2", "jpg", viewer_testing::img::kFormatJpeg, 24);
  const LONG pile = AddStack("pile", {p1, p2});
  AddStack("other", {q1, q2});
  ShowFolder();
  browser->OpenInViewer(p1, "", false);
  CViewerThumbPane* thumbs = viewer->GetThumbPane();
  ASSERT_EQ(pile, thumbs->CurrentEntry()->document.ItemNo);

  thumbs->BeginStackTitleEdit();
  EXPECT_SJIS_EQ("pile", EditText());
  Type("other");
  EXPECT_SJIS_EQ("このタイトルの文書が既に存在しています。", LastMessage());
  EXPECT_SJIS_EQ("pile", Row(pile).Title);
  thumbs->BeginStackTitleEdit();
  Type("書類の束", false);
  EXPECT_TRUE(ui::ModalRecords().empty()) << LastMessage();
  EXPECT_SJIS_EQ("書類の束", Row(pile).Title);
  EXPECT_SJIS_EQ("書類の束", thumbs->CurrentEntry()->document.Title);
  EXPECT_SJIS_EQ("書類の束", viewer->GetOpenStack().Title);
  // The page's own title and file are not touched.
  EXPECT_SJIS_EQ("p1", Row(p1).Title);
  EXPECT_TRUE(Exists(("p1.jpg")));
  browser->LeaveViewerMode();
}

TEST_F(ViewerThumbTest, TheListFollowsTheChosenOrderAndKeepsItForTheNextTime) {
  SetViewerStart(false);
  const LONG c = AddImage("c", "jpg", viewer_testing::img::kFormatJpeg, 24);
  const LONG a = AddImage("a", "jpg", viewer_testing::img::kFormatJpeg, 24);
  const LONG b = AddImage("b", "jpg", viewer_testing::img::kFormatJpeg, 24);
  // Days since 1899-12-30: issued b < c < a, referred a < b < c.
  SetDates(a, 45000, 45100);
  SetDates(b, 44000, 45200);
  SetDates(c, 44500, 45300);
  ShowFolder();
  browser->OpenInViewer(a, "", false);
  CViewerThumbPane* thumbs = viewer->GetThumbPane();
  using Order = std::vector<std::string>;
  EXPECT_EQ((Order{"a", "b", "c"}), Titles());  // title order at first

  auto command = [&](int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    thumbs->GetEventHandler()->ProcessEvent(event);
  };
  const struct {
    int command;
    Order order;
    int code;
  } orders[] = {{ID_THUMB_SORT_ISSUE_DATE, {"b", "c", "a"}, 7},
                {ID_THUMB_SORT_REFERENCE_DATE, {"a", "b", "c"}, 11},
                {ID_THUMB_SORT_TITLE, {"a", "b", "c"}, 1},
                {ID_THUMB_SORT_ISSUE_DATE, {"b", "c", "a"}, 7}};
  for (const auto& o : orders) {
    command(o.command);
    EXPECT_EQ(o.order, Titles()) << o.command;
    EXPECT_EQ(o.code, CViewerThumbPane::GetSortCode());
    // Laid out again from the top, one under the other.
    int y = 0;
    for (const auto& entry : thumbs->Entries()) {
      EXPECT_EQ(y + 60, entry->image.y);
      y = entry->image.GetBottom() + 1;
    }
  }
  // The shown document stays current whatever the order.
  EXPECT_EQ(a, thumbs->CurrentEntry()->document.ItemNo);
  thumbs->SortEntries(1 | 0x1000);
  EXPECT_EQ((Order{"c", "b", "a"}), Titles());

  // The next viewer mode lists in the order chosen last.
  browser->LeaveViewerMode();
  browser->OpenInViewer(c, "", false);
  EXPECT_EQ((Order{"b", "c", "a"}), Titles());

  // The menu of the empty area offers the orders with the current one
  // checked; an entry's menu the title change.
  thumbs->Scroll(0, 0);
  std::unique_ptr<wxMenu> menu = thumbs->BuildContextMenu(wxPoint(80, 5000));
  ASSERT_TRUE(menu);
  EXPECT_EQ(3u, menu->GetMenuItemCount());
  EXPECT_TRUE(menu->IsChecked(ID_THUMB_SORT_ISSUE_DATE));
  EXPECT_FALSE(menu->IsChecked(ID_THUMB_SORT_TITLE));
  const wxRect first = thumbs->Entries().front()->image;
  menu = thumbs->BuildContextMenu(first.GetPosition() + wxPoint(5, 5));
  ASSERT_TRUE(menu);
  EXPECT_NE(nullptr, menu->FindItem(ID_THUMB_CHANGE_TITLE));
  EXPECT_EQ(nullptr, menu->FindItem(ID_THUMB_EXPAND_STACK));
  browser->LeaveViewerMode();
}

TEST_F(ViewerThumbTest, AnExpandedStackOffersNoOrdersAndItsEntryOffersTheExpansion) {
  SetViewerStart(false);
  const LONG p1 = AddImage("p1", "jpg", viewer_testing::img::kFormatJpeg, 24);
  const LONG p2 = AddImage("p2", "jpg", viewer_testing::img::kFormatJpeg, 24);
  AddStack("pile", {p1, p2});
  ShowFolder();
  browser->OpenInViewer(p1, "", false);
  CViewerThumbPane* thumbs = viewer->GetThumbPane();
  const wxRect stack = thumbs->Entries().front()->image;
  std::unique_ptr<wxMenu> menu = thumbs->BuildContextMenu(stack.GetPosition() + wxPoint(5, 5));
  ASSERT_TRUE(menu);
  EXPECT_NE(nullptr, menu->FindItem(ID_THUMB_EXPAND_STACK));
  wxCommandEvent expand(wxEVT_MENU, ID_THUMB_EXPAND_STACK);
  thumbs->GetEventHandler()->ProcessEvent(expand);
  ASSERT_TRUE(thumbs->m_expanded);
  EXPECT_EQ(2u, thumbs->Entries().size());
  EXPECT_FALSE(thumbs->BuildContextMenu(wxPoint(80, 5000)));
  // The way back to the folder is a button above the pages; the strip has
  // no other child, and none that is hidden (every scroll of the strip
  // would move it, which the toolkit refuses for a hidden one).
  const auto buttons = [&] {
    std::vector<wxButton*> found;
    for (wxWindow* child : thumbs->GetChildren())
      if (auto* button = dynamic_cast<wxButton*>(child)) found.push_back(button);
    return found;
  };
  ASSERT_EQ(1u, buttons().size());
  wxButton* back = buttons()[0];
  EXPECT_TRUE(back->IsShown());
  EXPECT_EQ(platform::ui::ToWx("フォルダの表示へ"), back->GetLabel());
  wxCommandEvent click(wxEVT_BUTTON, back->GetId());
  click.SetEventObject(back);
  back->GetEventHandler()->ProcessEvent(click);
  EXPECT_TRUE(quillary::testing::RunUntil([&] { return !thumbs->m_expanded; }, 5000));
  EXPECT_EQ(1u, thumbs->Entries().size());
  EXPECT_TRUE(buttons().empty());
  browser->LeaveViewerMode();
}

}  // namespace
