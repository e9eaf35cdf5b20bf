// Input of the thumbnail-with-list view driven through its handlers: the
// selection rules of clicks with Ctrl and Shift in a real folder and among
// search results, the rubber band and its scrolling, the drag of the
// selection with the drop-target feedback, keys, the in-place title edit
// with its refusals and its Shift-JIS limit, and the menus' commands
// reaching their operations.
#include <wx/menu.h>

#include <set>

#include "browser/drop_target.h"
#include "browser/item_drag.h"
#include "browser/quick_prop_pane.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/command_ids.h"
#include "resources/quillary/dialog_ids.h"
#include "tests/support/cp932_testing.h"
#include "tests/views/thumb_list_testing.h"
#include "views/thumb_title_edit.h"

namespace {

using namespace resources::cmd;
using quillary::testing::RunFor;
using thumb_list_testing::Keys;
using thumb_list_testing::ThumbListViewTest;
namespace fs = std::filesystem;

class ThumbListInputTest : public ThumbListViewTest {
 protected:
  void TearDown() override {
    CThumbListView::SetMenuRunnerForTesting(nullptr);
    SetDocumentDragRunnerForTesting(nullptr);
    ThumbListViewTest::TearDown();
  }

  // Three documents shown in mode 6.
  void ShowThree() {
    a = AddDoc("見積");
    b = AddDoc("請求書");
    c = AddDoc("納品書");
    tree->Select(KIND_LOCAL_DESKTOP);
    RunFor(100);
    ASSERT_EQ(6, browser->GetDataPane()->GetViewMode());
    ASSERT_EQ(3, DisplayedItems().GetSize());
  }

  std::set<LONG> Selection() {
    std::set<LONG> out;
    for (LONG no : {a, b, c})
      if (IsSelected(no)) out.insert(no);
    return out;
  }

  void Key(wxEventType type, int code) {
    wxKeyEvent event(type);
    event.m_keyCode = code;
    View()->GetEventHandler()->ProcessEvent(event);
  }

  LONG a = 0, b = 0, c = 0;
};

TEST_F(ThumbListInputTest, ClicksSelectByTheRulesOfTheNode) {
  ASSERT_NO_FATAL_FAILURE(ShowThree());
  struct Case {
    const char* name;
    std::set<LONG> before;
    LONG on;
    int area;  // TLA_PICTURE or TLA_CAPTION
    Keys keys;
    bool search;
    std::set<LONG> afterDown, afterUp;
  };
  const Case cases[] = {
      {"plain click in a selection waits for the release",
       {1, 2},
       2,
       TLA_PICTURE,
       {},
       false,
       {1, 2},
       {2}},
      {"ctrl click deselects on release", {1, 2}, 1, TLA_PICTURE, {true}, false, {1, 2}, {2}},
      {"ctrl click adds", {1}, 2, TLA_PICTURE, {true}, false, {1, 2}, {1, 2}},
      {"shift click adds", {1}, 3, TLA_PICTURE, {false, true}, false, {1, 3}, {1, 3}},
      {"ctrl and shift together do nothing", {1}, 2, TLA_PICTURE, {true, true}, false, {1}, {1}},
      {"ctrl click among search results is a plain click",
       {1, 2},
       1,
       TLA_PICTURE,
       {true},
       true,
       {1, 2},
       {1}},
      {"a title click adds in a real folder", {1}, 2, TLA_CAPTION, {}, false, {1, 2}, {1, 2}},
      {"a title click among search results (a root category) adds",
       {1},
       2,
       TLA_CAPTION,
       {},
       true,
       {1, 2},
       {1, 2}},
      {"a click on the background clears", {1, 2}, 0, 0, {}, false, {}, {}},
  };
  const LONG numbers[] = {0, a, b, c};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    tree->Select(KIND_LOCAL_DESKTOP);
    RunFor(50);
    if (t.search) TheFilingStore().SelectSpecialNode(NODE_SEARCH_RESULTS);
    DisplayedItems().SelectAll(0);
    CThumbItemArray& items = DisplayedItems();
    for (LONG n : t.before) items.FindById(items.FindIdByItemNo(numbers[n]))->Selected = 1;
    wxPoint at(View()->GetClientSize().x - 5, 5);  // background, right of the columns
    if (t.on) {
      const ThumbListAreas areas = AreasOf(numbers[t.on]);
      at = Inside(t.area == TLA_CAPTION ? areas.caption : areas.picture);
    }
    std::set<LONG> down, up;
    Mouse(wxEVT_LEFT_DOWN, at, t.keys);
    for (int n = 1; n <= 3; ++n)
      if (IsSelected(numbers[n])) down.insert(n);
    Mouse(wxEVT_LEFT_UP, at, t.keys);
    for (int n = 1; n <= 3; ++n)
      if (IsSelected(numbers[n])) up.insert(n);
    EXPECT_EQ(t.afterDown, down);
    EXPECT_EQ(t.afterUp, up);
    EXPECT_EQ(0, View()->PressState());
  }
}

TEST_F(ThumbListInputTest, RubberBandSelectsWhatItMeetsAndScrollsPastTheEdge) {
  std::vector<LONG> docs;
  for (int i = 0; i < 30; ++i) docs.push_back(AddDoc("書類" + std::to_string(i)));
  tree->Select(KIND_LOCAL_DESKTOP);
  RunFor(100);
  CThumbListView* view = View();
  ASSERT_TRUE(view->IsShown());
  const wxSize client = view->GetClientSize();
  const int perRow = ThumbListPerRow(client.x);

  // A band over the first row's pictures selects both, not the next row.
  const ThumbListAreas first = AreasOf(docs[0]);
  Mouse(wxEVT_LEFT_DOWN, wxPoint(client.x - 5, 2));
  EXPECT_TRUE(view->IsBandActive());
  Mouse(wxEVT_MOTION, wxPoint(first.picture.left + 3, first.picture.bottom - 3),
        {false, false, true});
  EXPECT_FALSE(view->Frames().Frames().empty());
  Mouse(wxEVT_LEFT_UP, wxPoint(first.picture.left + 3, first.picture.bottom - 3));
  EXPECT_FALSE(view->IsBandActive());
  EXPECT_TRUE(view->Frames().Frames().empty());
  int ids[40];
  EXPECT_EQ(perRow, DisplayedItems().GetSelectedIds(ids, 40));
  EXPECT_TRUE(IsSelected(docs[0]));

  // Past the bottom edge: 30 pixels a move, and the band keeps its anchor.
  ASSERT_EQ(0, view->GetScrollY());
  Mouse(wxEVT_LEFT_DOWN, wxPoint(client.x - 5, 2));
  Mouse(wxEVT_MOTION, wxPoint(client.x - 8, client.y + 20), {false, false, true});
  EXPECT_EQ(30, view->GetScrollY());
  Mouse(wxEVT_MOTION, wxPoint(client.x - 8, client.y + 20), {false, false, true});
  EXPECT_EQ(60, view->GetScrollY());
  Mouse(wxEVT_LEFT_UP, wxPoint(client.x - 8, client.y + 20));
  EXPECT_EQ(0, DisplayedItems().GetSelectedIds(ids, 40));  // only background under the band

  // Among search results a background press only clears the selection.
  SelectRows({docs[3]});
  TheFilingStore().SelectSpecialNode(NODE_SEARCH_RESULTS);
  Mouse(wxEVT_LEFT_DOWN, wxPoint(client.x - 5, 2));
  EXPECT_FALSE(view->IsBandActive());
  EXPECT_EQ(0, DisplayedItems().GetSelectedIds(ids, 40));
  Mouse(wxEVT_LEFT_UP, wxPoint(client.x - 5, 2));
}

TEST_F(ThumbListInputTest, DragShowsFramesAndTheStackingTarget) {
  ASSERT_NO_FATAL_FAILURE(ShowThree());
  CThumbListView* view = View();
  SelectRows({a});
  const ThumbListAreas onA = AreasOf(a), onB = AreasOf(b);
  int code = -1;
  int targetDuring = 0;
  bool framesDuring = false;
  SetDocumentDragRunnerForTesting([&](wxWindow*, wxDataObject&, int) {
    // Over the dragged document itself: no target; over another: stacking.
    EXPECT_EQ(0, view->TrackDragOver(onA.picture.left + 20, onA.picture.top + 20));
    code = view->TrackDragOver(onB.picture.left + 20, onB.picture.top + 20);
    targetDuring = view->GetDropTargetId();
    framesDuring = !view->Frames().Frames().empty();
    view->EndDragOver();
    return 0;  // nothing dropped
  });
  const wxPoint press = Inside(onA.picture);
  Mouse(wxEVT_LEFT_DOWN, press);
  Mouse(wxEVT_MOTION, press + wxPoint(30, 0), {false, false, true});
  Mouse(wxEVT_LEFT_UP, press + wxPoint(30, 0));
  EXPECT_EQ(64, code);
  EXPECT_EQ(DisplayedItems().FindIdByItemNo(b), targetDuring);
  EXPECT_TRUE(framesDuring);
  EXPECT_EQ(0, view->GetDropTargetId());
  EXPECT_TRUE(view->Frames().Frames().empty());
  EXPECT_EQ(std::set<LONG>{a}, Selection());
  EXPECT_EQ(0, view->PressState());
}

TEST_F(ThumbListInputTest, DropOnAnotherDocumentStacksThemInTheDatabase) {
  ASSERT_NO_FATAL_FAILURE(ShowThree());
  CThumbListView* view = View();
  auto* target = dynamic_cast<CDataPaneDropTarget*>(view->GetDropTarget());
  ASSERT_NE(nullptr, target);
  SelectRows({a});
  const ThumbListAreas onA = AreasOf(a), onB = AreasOf(b);
  const POINT over{onB.picture.left + 20, onB.picture.top + 20};
  int code = -1, dropped = -1;
  SetDocumentDragRunnerForTesting([&](wxWindow*, wxDataObject&, int allowed) {
    code = target->DragEnter(0, DropOffer{true, false}, over);
    DroppedData data;
    data.documents = true;
    dropped = target->DropEx(DROP_STACK, allowed, over, data);
    return static_cast<int>(wxDragNone);
  });
  view->DragSelection(onA.picture.left + 10, onA.picture.top + 10);
  EXPECT_EQ(DROP_STACK, code);
  EXPECT_EQ(DROP_STACK, dropped);
  const LONG stackNo = Row(a).MotherItemNo;
  ASSERT_NE(0, stackNo);
  EXPECT_EQ(stackNo, Row(b).MotherItemNo);
  EXPECT_EQ(0, Row(c).MotherItemNo);
  EXPECT_SJIS_EQ("請求書", Row(stackNo).Title);  // the target's title
  EXPECT_EQ(2, DisplayedItems().GetSize());
  EXPECT_NE(0, DisplayedItems().FindIdByStackItemNo(stackNo));
}

TEST_F(ThumbListInputTest, KeysMoveTheSelectionOpenAndDelete) {
  ASSERT_NO_FATAL_FAILURE(ShowThree());
  // The arrows, Home and End move the selection, from the first document
  // when none is selected; a held key's repeats do not move it further.
  SelectRows({});
  const struct {
    int key;
    LONG selected;
  } strokes[] = {{WXK_DOWN, a}, {WXK_END, c}, {WXK_HOME, a}, {WXK_RIGHT, b}, {WXK_LEFT, a}};
  for (const auto& stroke : strokes) {
    SCOPED_TRACE(stroke.key);
    Key(wxEVT_KEY_DOWN, stroke.key);
    Key(wxEVT_KEY_DOWN, stroke.key);
    Key(wxEVT_KEY_UP, stroke.key);
    EXPECT_EQ(std::set<LONG>{stroke.selected}, Selection());
  }

  SelectRows({b, c});
  Key(wxEVT_KEY_DOWN, WXK_RETURN);
  Key(wxEVT_KEY_DOWN, WXK_RETURN);  // held: a repeat opens nothing more
  Key(wxEVT_KEY_UP, WXK_RETURN);
  ASSERT_EQ(1u, opened.size());
  EXPECT_EQ(b, opened[0]);

  // Delete takes the selection out of the folder.
  Key(wxEVT_KEY_DOWN, WXK_DELETE);
  Key(wxEVT_KEY_UP, WXK_DELETE);
  RunFor(200);
  ASSERT_EQ(1, DisplayedItems().GetSize());
  EXPECT_EQ(a, DisplayedItems().GetAt(0)->ShownRecord.ItemNo);
}

TEST_F(ThumbListInputTest, TitleEditRenamesRefusesAndKeepsWholeCharacters) {
  ASSERT_NO_FATAL_FAILURE(ShowThree());
  CThumbListView* view = View();
  SelectRows({a});
  // A click on the caption of a selected document opens the edit.
  const wxPoint caption = Inside(AreasOf(a).caption);
  Click(caption);
  CAutoSizeEdit* edit = view->TitleEdit();
  ASSERT_NE(nullptr, edit);
  EXPECT_SJIS_EQ("見積", platform::ui::FromWx(edit->GetValue()));
  auto finish = [&](const std::string& text) {
    CAutoSizeEdit* open = view->TitleEdit();
    ASSERT_NE(nullptr, open);
    open->ChangeValue(platform::ui::ToWx(text));
    open->EndEdit(0);
    RunFor(100);
  };

  // Trailing blanks go; the file and the row take the new title.
  platform::ui::ClearModalRecords();
  finish("御見積書  ");
  EXPECT_SJIS_EQ("御見積書", Row(a).Title);
  EXPECT_TRUE(
      fs::exists(world.Posix("docs/Filing/" + platform::text::ToUtf8Lossy("御見積書.jpg"))));
  EXPECT_TRUE(platform::ui::ModalRecords().empty());
  EXPECT_EQ(nullptr, view->TitleEdit());

  // The same text after trimming changes nothing and says nothing.
  view->BeginTitleEdit(DisplayedItems().FindIdByItemNo(a), 2);
  finish(" 御見積書");
  EXPECT_SJIS_EQ("御見積書", Row(a).Title);
  EXPECT_TRUE(platform::ui::ModalRecords().empty());

  // An empty title is refused with a message and the edit opens again.
  view->BeginTitleEdit(DisplayedItems().FindIdByItemNo(a), 2);
  platform::ui::ScriptMessageBox(IDOK);
  finish("   ");
  ASSERT_EQ(1u, platform::ui::ModalRecords().size());
  ASSERT_NE(nullptr, view->TitleEdit());
  EXPECT_EQ("", platform::ui::FromWx(view->TitleEdit()->GetValue()));
  EXPECT_SJIS_EQ("御見積書", Row(a).Title);

  // A title longer than the edit takes is cut before a whole character;
  // too long for a file name, it is refused and offered again as cut,
  // never ending in half a double-byte character.
  std::string wide;
  for (int i = 0; i < 130; ++i) wide += "あ";
  platform::ui::ClearModalRecords();
  platform::ui::ScriptMessageBox(IDOK);
  finish(wide);
  ASSERT_EQ(1u, platform::ui::ModalRecords().size());
  EXPECT_SJIS_EQ("タイトルが長すぎます。", platform::ui::ModalRecords()[0].text);
  EXPECT_SJIS_EQ("御見積書", Row(a).Title);
  ASSERT_NE(nullptr, view->TitleEdit());
  EXPECT_EQ(wide.substr(0, 258), platform::ui::FromWx(view->TitleEdit()->GetValue()));
  view->TitleEdit()->EndEdit(1);
  RunFor(100);
  EXPECT_EQ(nullptr, view->TitleEdit());
}

// The quick property pane shows the document under the pointer; the frame
// has it show a document again only for another id, yet a title edited in
// place appears there at once.
TEST_F(ThumbListInputTest, QuickPropertyPaneShowsTheTitleEditedInPlace) {
  ASSERT_NO_FATAL_FAILURE(ShowThree());
  auto* pane = dynamic_cast<CQuickPropertyPane*>(browser->GetQuickPropertyPane());
  ASSERT_NE(nullptr, pane);
  pane_testing::CQuickPropertyFrame quickFrame([pane](int id) { pane->ShowItem(id); });
  onQuickProperty = [&](int id) { quickFrame.Update(id); };
  auto title = [&] {
    for (const QuickPropertyLine& line : pane->Facts().left)
      if (line.label == "タイトル") return line.value;
    return std::string("(none)");
  };
  Mouse(wxEVT_MOTION, Inside(AreasOf(a).picture));
  EXPECT_SJIS_EQ("見積.jpg", title());

  View()->BeginTitleEdit(DisplayedItems().FindIdByItemNo(a), 2);
  ASSERT_NE(nullptr, View()->TitleEdit());
  View()->TitleEdit()->ChangeValue(platform::ui::ToWx("御見積書"));
  View()->TitleEdit()->EndEdit(0);
  RunFor(100);
  ASSERT_SJIS_EQ("御見積書", Row(a).Title);
  EXPECT_SJIS_EQ("御見積書.jpg", title());
  // The pointer still over the row changes nothing.
  Mouse(wxEVT_MOTION, Inside(AreasOf(a).picture));
  EXPECT_SJIS_EQ("御見積書.jpg", title());
  onQuickProperty = nullptr;
}

// The quick property pane follows the selection the keys move.
TEST_F(ThumbListInputTest, QuickPropertyPaneFollowsTheSelection) {
  ASSERT_NO_FATAL_FAILURE(ShowThree());
  std::vector<int> asked;
  onQuickProperty = [&](int id) { asked.push_back(id); };
  const struct {
    int key;
    LONG shown;
  } strokes[] = {{WXK_DOWN, a}, {WXK_END, c}, {WXK_HOME, a}, {WXK_RIGHT, b}};
  for (const auto& stroke : strokes) {
    SCOPED_TRACE(stroke.key);
    Key(wxEVT_KEY_DOWN, stroke.key);
    Key(wxEVT_KEY_UP, stroke.key);
    RunFor(50);
    ASSERT_EQ(std::set<LONG>{stroke.shown}, Selection());
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(DisplayedItems().FindIdByItemNo(stroke.shown), asked.back());
  }
  onQuickProperty = nullptr;
}

TEST_F(ThumbListInputTest, MenusFollowThePressAndTheirCommandsReachTheirOperations) {
  ASSERT_NO_FATAL_FAILURE(ShowThree());
  CThumbListView* view = View();
  int shown = 0;
  std::unique_ptr<wxMenu> copy;
  std::function<int(wxMenu&)> choose;
  CThumbListView::SetMenuRunnerForTesting([&](wxMenu& menu) {
    ++shown;
    return choose ? choose(menu) : 0;
  });
  auto rightClick = [&](wxPoint at, Keys keys = {}) {
    Mouse(wxEVT_RIGHT_DOWN, at, keys);
    Mouse(wxEVT_RIGHT_UP, at, keys);
    RunFor(100);
  };

  // A right click on a selected document's title takes it out, no menu.
  SelectRows({a, b});
  rightClick(Inside(AreasOf(a).caption));
  EXPECT_EQ(0, shown);
  EXPECT_EQ(std::set<LONG>{b}, Selection());

  // On a picture of a selection of two: title change and properties grey,
  // stacking open; the stacking takes the entered name.
  SelectRows({a, b});
  choose = [](wxMenu& menu) {
    EXPECT_FALSE(menu.IsEnabled(ID_ITEM_CHANGE_TITLE));
    EXPECT_FALSE(menu.IsEnabled(ID_ITEM_PROPERTIES));
    EXPECT_TRUE(menu.IsEnabled(ID_ITEM_STACK));
    return ID_ITEM_STACK;
  };
  platform::ui::ScriptDialog(resources::dlg::IDD_MESSAGE,
                             {{resources::dlg::IDC_MESSAGE_TEXT, "束"}});
  rightClick(Inside(AreasOf(b).picture));
  EXPECT_EQ(1, shown);
  const LONG stackNo = Row(a).MotherItemNo;
  ASSERT_NE(0, stackNo);
  EXPECT_SJIS_EQ("束", Row(stackNo).Title);

  // The stack's menu: dissolving it reaches the database.
  const int stackId = DisplayedItems().FindIdByStackItemNo(stackNo);
  ThumbListAreas stackAreas;
  ASSERT_TRUE(view->GetItemAreas(stackId, &stackAreas));
  choose = [](wxMenu& menu) {
    EXPECT_NE(nullptr, menu.FindItem(ID_STACK_UNSTACK_ALL));
    return ID_STACK_UNSTACK_ALL;
  };
  rightClick(Inside(stackAreas.picture));
  EXPECT_EQ(0, Row(a).MotherItemNo);
  EXPECT_EQ(0, Row(b).MotherItemNo);

  // One document: its title change opens the edit in place.
  DisplayedItems().SelectAll(0);
  choose = [](wxMenu& menu) {
    EXPECT_TRUE(menu.IsEnabled(ID_ITEM_CHANGE_TITLE));
    EXPECT_FALSE(menu.IsEnabled(ID_ITEM_STACK));
    return ID_ITEM_CHANGE_TITLE;
  };
  rightClick(Inside(AreasOf(c).picture));
  EXPECT_EQ(std::set<LONG>{c}, Selection());
  ASSERT_NE(nullptr, view->TitleEdit());
  view->TitleEdit()->EndEdit(1);
  RunFor(100);

  // The background menu clears the selection; select all and a view mode.
  choose = [](wxMenu& menu) {
    EXPECT_TRUE(menu.IsEnabled(ID_PANE_SELECT_ALL));
    EXPECT_FALSE(menu.IsEnabled(ID_ARRANGE_EVENLY));
    EXPECT_FALSE(menu.IsEnabled(ID_AUTO_ARRANGE));
    const wxMenuItem* mode = menu.FindItem(ID_VIEW_THUMB_LIST);
    EXPECT_TRUE(mode && mode->IsChecked());
    return ID_PANE_SELECT_ALL;
  };
  rightClick(wxPoint(view->GetClientSize().x - 5, 3));
  EXPECT_EQ((std::set<LONG>{a, b, c}), Selection());
  choose = [](wxMenu&) { return ID_VIEW_SMALL; };
  rightClick(wxPoint(view->GetClientSize().x - 5, 3));
  EXPECT_EQ(2, browser->GetDataPane()->GetViewMode());
}

}  // namespace
