// The search windows under the GUI harness: the search sheet's pages,
// checks, histories and the request it makes; the search over a chosen
// desktop with its result node and messages; the keyword dialog.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/combobox.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "output/classify_content.h"
#include "output/keyword_gather.h"
#include "output/ui/keyword_command.h"
#include "output/ui/keyword_dlg.h"
#include "output/ui/search_command.h"
#include "output/ui/search_resources.h"
#include "output/ui/search_sheet.h"
#include "platform/registry/profile.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "store/desktop_files.h"
#include "store/displayed_items.h"
#include "tests/dialogs/dialogs_testing.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/temp_folder.h"
#include "views/wrap_static.h"

namespace {

using namespace searchres;
using platform::ui::ScriptDialog;
using platform::ui::ScriptMessageBox;

class SearchSheetTest : public dlgtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    m_profile.SetRegistryKey("Veltrasoft");
    m_host.desktops = {{KIND_LOCAL_DESKTOP, 1, "書類"}, {KIND_LOCAL_DESKTOP, 2, "写真"}};
    m_host.currentDesktop = 0;
    m_host.rememberedKind = KIND_LOCAL_DESKTOP;
    m_host.rememberedNumber = 2;
    m_host.today = {2024, 3, 31};
  }
  // Runs the sheet with `action` and returns its result.
  // `boxes` message boxes are answered with OK on the way.
  INT_PTR Run(CDlgSearchPropertySheet& sheet, std::function<void(CDlgSearchPropertySheet&)> action,
              int boxes = 0) {
    ScriptDialog(IDD_SEARCH_SHEET, [action](CDialog& dialog) {
      action(dynamic_cast<CDlgSearchPropertySheet&>(dialog));
      return IDCANCEL;
    });
    for (int i = 0; i < boxes; ++i) ScriptMessageBox(IDOK);
    return sheet.DoModal();
  }
  CProfile m_profile{"Quillfile7"};
  SearchSheetHost m_host;
};

TEST_F(SearchSheetTest, WordsAreCheckedAndKeptInTheHistory) {
  CDlgSearchPropertySheet sheet(m_profile, m_host);
  sheet.m_pendingWords = "abc def";
  const INT_PTR result = Run(sheet, [](CDlgSearchPropertySheet& s) {
    EXPECT_SJIS_EQ("abc def", s.GetDlgItemText(IDC_SEARCH_WORDS));
    EXPECT_SJIS_EQ("100", s.GetDlgItemText(IDC_SEARCH_SIMILARITY));
    EXPECT_FALSE(s.GetDlgItem(IDC_SEARCH_WITHIN)->IsEnabled())
        << "the current desktop is not the remembered one";
    ScriptMessageBox(IDOK);
    s.PressButton(IDC_SEARCH_NEW);  // refused: a blank inside a word
    EXPECT_FALSE(s.IsDialogEnded());
    s.SetDlgItemText(IDC_SEARCH_WORDS, "東京, 地図");
    s.FillControl(IDC_SEARCH_AND, "1");
    s.FillControl(IDC_SEARCH_CASE, "1");
    s.PressButton(IDC_SEARCH_NEW);
  });
  ASSERT_EQ(IDOK, result);
  const std::vector<std::string> shown = dlgtest::ShownTexts();
  ASSERT_EQ(1u, shown.size());
  EXPECT_SJIS_EQ("検索文字列にスペースは使えません。\n入力し直してください。", shown[0]);
  SearchRequest request;
  SearchFolderChoice folders;
  LONG kind = -1, number = -1;
  sheet.FillRequest(request, folders, &kind, &number);
  EXPECT_EQ(SEARCH_SCOPE_NEW, request.SearchMode);
  EXPECT_EQ((std::vector<std::string>{"東京", "地図"}), request.Words);
  EXPECT_EQ(0x2E, request.ConditionFlags) << "all four targets, no file or date condition";
  EXPECT_EQ(3, request.MatchMode);
  EXPECT_EQ(1, request.AndSearch);
  EXPECT_EQ(0, request.CaseFolding);
  EXPECT_EQ(1, request.WidthFolding);
  EXPECT_EQ(0, kind) << "the file page was not shown: the run chooses the desktop";
  EXPECT_SJIS_EQ("東京, 地図", m_profile.GetProfileString("Browser", "SearchWordHistory0", ""));

  // The next opening lists the history.
  CDlgSearchPropertySheet again(m_profile, m_host);
  Run(again, [](CDlgSearchPropertySheet& s) {
    auto* combo = dynamic_cast<wxComboBox*>(s.GetDlgItem(IDC_SEARCH_WORDS));
    ASSERT_NE(nullptr, combo);
    ASSERT_EQ(1u, combo->GetCount());
    EXPECT_SJIS_EQ("東京, 地図", platform::ui::FromWx(combo->GetString(0)));
  });
}

TEST_F(SearchSheetTest, FileAndDatePagesMakeTheirConditions) {
  CDlgSearchPropertySheet sheet(m_profile, m_host);
  const INT_PTR result = Run(sheet, [](CDlgSearchPropertySheet& s) {
    ASSERT_TRUE(s.SelectPage(CDlgSearchPropertySheet::PAGE_FILE));
    EXPECT_TRUE(s.GetDlgItem(IDC_SEARCH_DESKTOP)->IsShown());
    EXPECT_FALSE(s.GetDlgItem(IDC_SEARCH_WORDS)->IsShown());
    EXPECT_FALSE(s.GetDlgItem(IDC_SEARCH_EXTENSIONS)->IsEnabled());
    s.FillControl(IDC_SEARCH_DESKTOP, "写真");
    EXPECT_TRUE(s.GetDlgItem(IDC_SEARCH_WITHIN)->IsEnabled()) << "the remembered desktop";
    s.FillControl(IDC_SEARCH_LISTED, "1");
    EXPECT_TRUE(s.GetDlgItem(IDC_SEARCH_EXTENSIONS)->IsEnabled());
    s.SetDlgItemText(IDC_SEARCH_EXTENSIONS, "abcdefghi");
    ScriptMessageBox(IDOK);
    EXPECT_FALSE(s.SelectPage(CDlgSearchPropertySheet::PAGE_DATE)) << "extension too long";
    s.SetDlgItemText(IDC_SEARCH_EXTENSIONS, "jpg,.png,*.tif");
    ASSERT_TRUE(s.SelectPage(CDlgSearchPropertySheet::PAGE_DATE));
    s.FillControl(IDC_SEARCH_DATE_ON, "1");
    s.FillControl(IDC_SEARCH_PERIOD, "過去１ヶ月");
    EXPECT_SJIS_EQ("2024", s.GetDlgItemText(IDC_SEARCH_START_Y));
    EXPECT_SJIS_EQ("2", s.GetDlgItemText(IDC_SEARCH_START_M));
    EXPECT_SJIS_EQ("29", s.GetDlgItemText(IDC_SEARCH_START_D));
    EXPECT_SJIS_EQ("31", s.GetDlgItemText(IDC_SEARCH_END_D));
    s.FillControl(IDC_SEARCH_RELATION, "よりも前に登録した。");
    EXPECT_SJIS_EQ("", s.GetDlgItemText(IDC_SEARCH_START_Y));
    EXPECT_SJIS_EQ("29", s.GetDlgItemText(IDC_SEARCH_END_D));
    s.FillControl(IDC_SEARCH_END_D, "30");  // 2024-02-30
    EXPECT_EQ(0, dynamic_cast<wxChoice*>(s.GetDlgItem(IDC_SEARCH_PERIOD))->GetSelection())
        << "typing sets the period back to the user's own";
    ScriptMessageBox(IDOK);
    s.PressButton(IDC_SEARCH_WITHIN);
    EXPECT_FALSE(s.IsDialogEnded());
    s.FillControl(IDC_SEARCH_END_D, "");
    s.PressButton(IDC_SEARCH_WITHIN);
  });
  ASSERT_EQ(IDOK, result);
  const std::vector<std::string> shown = dlgtest::ShownTexts();
  ASSERT_EQ(2u, shown.size());
  EXPECT_SJIS_EQ("拡張子が長すぎます。(半角8文字まで)\n入力し直してください。", shown[0]);
  EXPECT_SJIS_EQ("検索日付が不正です。\n入力し直してください", shown[1]);
  SearchRequest request;
  SearchFolderChoice folders;
  LONG kind = 0, number = 0;
  sheet.FillRequest(request, folders, &kind, &number);
  EXPECT_EQ(SEARCH_SCOPE_WITHIN_HITS, request.SearchMode);
  EXPECT_EQ(KIND_LOCAL_DESKTOP, kind);
  EXPECT_EQ(2, number);
  EXPECT_EQ((std::vector<std::string>{"jpg", "png", "tif"}), request.Extensions);
  EXPECT_EQ(0x2E | SEARCH_BY_EXTENSION | SEARCH_BY_ITEM_DATE, request.ConditionFlags);
  EXPECT_TRUE(folders.subfolders);
  SYSTEMTIME low{};
  low.wYear = 100;
  low.wMonth = 1;
  low.wDay = 1;
  EXPECT_DOUBLE_EQ(COleDateTime(low).m_dt, request.DateFrom.m_dt) << "no start day";
  EXPECT_GT(request.DateTo.m_dt, 2900000.0) << "no end day: 9999-12-31";
  EXPECT_SJIS_EQ("jpg,.png,*.tif",
                 m_profile.GetProfileString("Browser", "SearchExtentHistory0", ""));
}

TEST_F(SearchSheetTest, TheFolderColourIsShownByItsPicture) {
  CDlgSearchPropertySheet sheet(m_profile, m_host);
  Run(sheet, [](CDlgSearchPropertySheet& s) {
    ASSERT_TRUE(s.SelectPage(CDlgSearchPropertySheet::PAGE_FILE));
    auto* swatch = dynamic_cast<CImageStatic*>(s.GetDlgItem(IDC_SEARCH_SWATCH));
    ASSERT_NE(nullptr, swatch);
    EXPECT_EQ(9, swatch->GetImageCount());
    EXPECT_TRUE(swatch->IsShown());
    EXPECT_FALSE(swatch->IsEnabled()) << "no colour condition yet";
    s.FillControl(IDC_SEARCH_BY_COLOUR, "1");
    EXPECT_TRUE(swatch->IsEnabled());
    ScriptDialog(resources::dlg::IDD_FOLDER_COLOR, [](CDialog& d) {
      d.PressButton(resources::dlg::IDC_COLOR_FIRST + 3);
      return 0;
    });
    s.PressButton(IDC_SEARCH_COLOUR_BUTTON);
    EXPECT_EQ(3, swatch->GetImageIndex());
    s.PressButton(IDC_SEARCH_NEW);
  });
  SearchRequest request;
  SearchFolderChoice folders;
  LONG kind = 0, number = 0;
  sheet.FillRequest(request, folders, &kind, &number);
  EXPECT_TRUE(folders.byColour);
  EXPECT_EQ(3, folders.colourIndex);
}

TEST_F(SearchSheetTest, OnScreen) {
  CDlgSearchPropertySheet sheet(m_profile, m_host);
  Run(sheet, [](CDlgSearchPropertySheet& s) {
    dlgtest::Screenshot(&s, "search_sheet_words");
    EXPECT_TRUE(s.SelectPage(CDlgSearchPropertySheet::PAGE_FILE));
    EXPECT_TRUE(s.GetDlgItem(IDC_SEARCH_DESKTOP)->IsShown());
    EXPECT_FALSE(s.GetDlgItem(IDC_SEARCH_WORDS)->IsShown());
  });
}

// The toolkit's tab strip needs more height than the template's line for
// it: it gets that height, the pages' controls lie below it and the
// sheet's buttons stay inside the window.
TEST_F(SearchSheetTest, TheTabStripGetsTheHeightItNeedsAndThePagesLieBelowIt) {
  CDlgSearchPropertySheet sheet(m_profile, m_host);
  Run(sheet, [](CDlgSearchPropertySheet& s) {
    wxWindow* tabs = s.GetDlgItem(IDC_SEARCH_TABS);
    ASSERT_NE(nullptr, tabs);
    int least = 0, natural = 0;
    gtk_widget_get_preferred_height(static_cast<GtkWidget*>(tabs->GetHandle()), &least, &natural);
    EXPECT_GE(tabs->GetSize().y, least);
    const int below = tabs->GetRect().GetBottom();
    for (int id : {IDC_SEARCH_LABEL_WORDS, IDC_SEARCH_WORDS, IDC_SEARCH_LABEL_DESKTOP,
                   IDC_SEARCH_DESKTOP, IDC_SEARCH_DATE_ON})
      EXPECT_GT(s.GetDlgItem(id)->GetPosition().y, below) << id;
    for (int id : {IDC_SEARCH_NEW, IDC_SEARCH_WITHIN, 2})
      EXPECT_LE(s.GetDlgItem(id)->GetRect().GetBottom(), s.GetClientSize().y) << id;
  });
}

class SearchCommandTest : public dlgtest::DesktopTest {};

TEST_F(SearchCommandTest, TheChosenDesktopIsSearchedAndItsHitsShown) {
  const LONG memo = AddDocument("memo", "txt");
  MakeFile("memo.txt", "今日は東京の地図を買いました。");
  AddDocument("other", "txt");
  MakeFile("other.txt", "大阪の話");
  bool selected = false;
  SearchRequest request;
  request.SearchMode = SEARCH_SCOPE_NEW;
  request.ConditionFlags = 0x2E;
  request.Words = {"東京"};
  request.MatchMode = 3;
  const LONG found = SearchDesktop(request, SearchFolderChoice(), 0, 0, [&] { selected = true; });
  EXPECT_EQ(1, found);
  EXPECT_TRUE(selected);
  EXPECT_EQ(NODE_SEARCH_RESULTS, TheFilingStore().CurrentFolder().NodeKind);
  LONG hit = 0;
  ASSERT_TRUE(Db().IsHit(memo, &hit));
  EXPECT_NE(0, hit);

  // Nothing found: told, and the node shown before is current again.
  FolderRecord root = m_root;
  TheFilingStore().SelectFolder(&root, nullptr);
  ScriptMessageBox(IDOK);
  request.Words = {"名古屋"};
  EXPECT_EQ(0, SearchDesktop(request, SearchFolderChoice(), 0, 0, nullptr));
  const std::vector<std::string> shown = dlgtest::ShownTexts();
  ASSERT_EQ(1u, shown.size());
  EXPECT_SJIS_EQ("対象ファイルが見つかりません", shown[0]);
  EXPECT_EQ(m_root.FolderNo, TheFilingStore().CurrentFolder().FolderNo);
}

TEST_F(SearchCommandTest, ASecondDesktopIsSearchedWhenChosen) {
  AddDocument("here", "txt");
  MakeFile("here.txt", "奈良の寺を訪ねた。今日は天気が良くて、とても楽しい一日でした。");
  // A second local desktop with a document of the same word.
  const std::string second = std::filesystem::path(m_dir).parent_path().string() + "/second";
  std::filesystem::create_directories(second);
  const std::string program = std::getenv("QUILLARY_PROGRAM_DIR");
  CFilingStore& store = TheFilingStore();
  auto registration = std::make_unique<DesktopRegistration>();
  registration->Path = quillary::testing::ZPath(second) + "\\qx7.mdb";
  registration->LocalDBName = store.MakeLocalDbFileName();
  registration->Volume = "second";
  std::filesystem::copy_file(program + "/db/" + kLocalTemplateName,
                             std::filesystem::path(m_dir).parent_path().string() +
                                 "/data/LocalDB/" + registration->LocalDBName);
  const int index = store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(registration));
  ASSERT_EQ(1, index);
  ASSERT_TRUE(store.OpenDesktop(KIND_LOCAL_DESKTOP, 2, 0));
  FolderRecord root;
  root.Desktop = 1;
  root.NodeKind = KIND_LOCAL_DESKTOP;
  root.RegistrationNo = 2;
  ASSERT_EQ(0, store.FindFolderByPath(nullptr, root, false));
  ItemRecord there;
  there.Title = "there";
  there.Ext = "txt";
  there.ItemType = 2;
  there.FolderNo = root.FolderNo;
  ASSERT_TRUE(Db().AddItem(there));
  std::ofstream(second + "/there.txt", std::ios::binary)
      << "京都の庭を歩いた。今日は天気が良くて、とても楽しい一日でした。";
  // Back on the first desktop, the second is searched.
  ASSERT_TRUE(store.OpenDesktop(KIND_LOCAL_DESKTOP, 1, 0));
  store.SelectFolder(&m_root, nullptr);

  SearchRequest request;
  request.SearchMode = SEARCH_SCOPE_NEW;
  request.ConditionFlags = 0x2E;
  request.Words = {"京都"};
  request.MatchMode = 3;
  EXPECT_EQ(1, SearchDesktop(request, SearchFolderChoice(), KIND_LOCAL_DESKTOP, 2, nullptr));
  LONG kind = 0, number = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&kind, &number, &flag);
  EXPECT_EQ(2, number) << "the searched desktop stays current with its hits";
  LONG hit = 0;
  ASSERT_TRUE(Db().IsHit(there.ItemNo, &hit));
  EXPECT_NE(0, hit);
  EXPECT_EQ(1, Db().CountHits());
}

// The sheet names each desktop as the user knows it: a desktop named by its
// folder by the folder's own path, never the program's Windows form of it;
// a share's description as it stands.
TEST_F(SearchCommandTest, TheSheetNamesTheDesktopsAsTheUserKnowsThem) {
  const std::string folder = std::filesystem::path(m_dir).parent_path().string() + "/papers";
  std::filesystem::create_directories(folder);
  CFilingStore& store = TheFilingStore();
  for (const std::string& volume :
       {quillary::testing::ZPath(folder), std::string("'srv' の docs")}) {
    auto registration = std::make_unique<DesktopRegistration>();
    registration->Path = quillary::testing::ZPath(folder) + "\\qx7.mdb";
    registration->LocalDBName = store.MakeLocalDbFileName();
    registration->Volume = volume;
    store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(registration));
  }
  SearchSheetHost host = MakeSearchSheetHost();
  ASSERT_EQ(3u, host.desktops.size());
  EXPECT_EQ(0, host.currentDesktop);

  CProfile profile("Quillfile7");
  profile.SetRegistryKey("Veltrasoft");
  CDlgSearchPropertySheet sheet(profile, std::move(host));
  std::vector<std::string> shown;
  ScriptDialog(IDD_SEARCH_SHEET, [&shown](CDialog& dialog) {
    auto& s = dynamic_cast<CDlgSearchPropertySheet&>(dialog);
    EXPECT_TRUE(s.SelectPage(CDlgSearchPropertySheet::PAGE_FILE));
    if (auto* desktops = dynamic_cast<wxChoice*>(s.GetDlgItem(IDC_SEARCH_DESKTOP)))
      for (unsigned i = 0; i < desktops->GetCount(); ++i)
        shown.push_back(platform::ui::FromWx(desktops->GetString(i)));
    return IDCANCEL;
  });
  sheet.DoModal();
  ASSERT_EQ(3u, shown.size());
  EXPECT_SJIS_EQ(folder, shown[1]);
  EXPECT_SJIS_EQ("'srv' の docs", shown[2]);
}

TEST_F(SearchCommandTest, NoDesktopAtAll) {
  TheFilingStore().CloseDesktop(0);
  TheFilingStore().FreeDesktopRegistrations();
  ScriptMessageBox(IDOK);
  EXPECT_EQ(-1, SearchDesktop(SearchRequest(), SearchFolderChoice(), 0, 0, nullptr));
  ASSERT_EQ(1u, dlgtest::ShownTexts().size());
  EXPECT_SJIS_EQ("検索対象となるデスクトップがありません。", dlgtest::ShownTexts()[0]);
}

class KeywordDialogTest : public dlgtest::DialogTest {};

TEST_F(KeywordDialogTest, TicksButtonsAndTheQueryText) {
  CDlgKeywordSearch dialog;
  dialog.m_keywords = {"東京", "地図", "一", "二", "三", "四", "五", "六"};
  ScriptDialog(IDD_KEYWORD_SEARCH, [](CDialog& d) {
    auto& k = dynamic_cast<CDlgKeywordSearch&>(d);
    auto* list = dynamic_cast<wxCheckListBox*>(k.GetDlgItem(IDC_KEYWORD_LIST));
    EXPECT_NE(nullptr, list);
    if (!list) return IDCANCEL;
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(i < 5, list->IsChecked(i)) << i;
    k.PressButton(IDC_KEYWORD_NONE);
    EXPECT_FALSE(k.GetDlgItem(IDC_KEYWORD_SEARCH)->IsEnabled());
    EXPECT_FALSE(k.GetDlgItem(IDC_KEYWORD_WEB)->IsEnabled());
    k.FillControl(IDC_KEYWORD_EXTRA, "駅");
    EXPECT_TRUE(k.GetDlgItem(IDC_KEYWORD_SEARCH)->IsEnabled());
    list->Check(0, true);
    list->Check(1, true);
    EXPECT_SJIS_EQ("東京 地図 駅", k.QueryText());
    k.PressButton(IDC_KEYWORD_SEARCH);
    return IDCANCEL;
  });
  EXPECT_EQ(IDOK, dialog.DoModal());
  EXPECT_SJIS_EQ("東京 地図 駅", dialog.m_result);
  EXPECT_SJIS_EQ("東京,地図,駅", KeywordsToSearchWords(dialog.m_result));
}

TEST_F(KeywordDialogTest, AWrongEngineIsTold) {
  CDlgKeywordSearch dialog;
  dialog.m_keywords = {"東京"};
  dialog.m_engine = 4;
  ScriptDialog(IDD_KEYWORD_SEARCH, [](CDialog& d) {
    ScriptMessageBox(IDOK);
    d.PressButton(IDC_KEYWORD_WEB);
    EXPECT_FALSE(d.IsDialogEnded()) << "the dialog stays open";
    return IDOK;  // "閉じる"
  });
  dialog.DoModal();
  EXPECT_TRUE(dialog.m_result.empty());
  ASSERT_EQ(1u, dlgtest::ShownTexts().size());
  EXPECT_SJIS_EQ("Web検索は失敗しました", dlgtest::ShownTexts()[0]);
}

}  // namespace

namespace {

// The classification's questions answered without windows.
class CScriptedClassifyUi : public IClassifyUi {
 public:
  bool AskGroupCount(int proposal, int maximum, int* chosen) override {
    ++asked;
    proposed = proposal;
    limit = maximum;
    *chosen = answer;
    return answer > 0;
  }
  void StartProgress() override { ++progressShown; }
  void SetMessage(const std::string& text) override { messages.push_back(text); }
  void SetRange(int, int) override {}
  void SetPos(int) override {}
  void Step() override {}
  bool Cancelled() override { return false; }
  void EndProgress() override {}

  int answer = 3, asked = 0, proposed = 0, limit = 0, progressShown = 0;
  std::vector<std::string> messages;
};

class ClassifyContentTest : public dlgtest::DesktopTest {
 protected:
  LONG AddText(const std::string& title, const std::string& text) {
    ItemRecord item;
    item.Title = title;
    item.Ext = "txt";
    item.ItemType = 2;
    item.FolderNo = m_root.FolderNo;
    EXPECT_TRUE(Db().AddItem(item));
    MakeFile(title + ".txt", text);
    ThumbItem* shown = m_items.AddNew();
    shown->ShownRecord = item;
    return item.ItemNo;
  }
  CThumbItemArray m_items;
};

TEST_F(ClassifyContentTest, FilesAreReadGroupedSavedAndAppliedAgain) {
  const char* const texts[][3] = {
      {"野球の試合で投手が打者を三振に取った。球場の観客。",
       "投手と打者の野球の試合。球場で本塁打。", "球場の野球の試合、投手が交代し打者が本塁打。"},
      {"料理の材料に野菜と豚肉。鍋で煮込み醤油で味付け。", "野菜と豚肉の煮込み料理。鍋と醤油。",
       "鍋料理の野菜、豚肉、醤油の味付け。"},
      {"天気予報では台風が接近し気温が下がる。", "台風の接近で天気が崩れ気温も低い予報。",
       "明日の天気予報は雨、台風で気温が変わる。"}};
  std::map<LONG, int> topicOf;
  int n = 0;
  for (int t = 0; t < 3; ++t)
    for (const char* text : texts[t]) topicOf[AddText("doc" + std::to_string(n++), text)] = t;
  const LONG locked = AddText("locked", "野球の投手");
  ItemRecord lockedRow;
  lockedRow.ItemNo = locked;
  ASSERT_TRUE(Db().GetItem(lockedRow));
  lockedRow.ExtFlag = 1;
  ASSERT_TRUE(Db().UpdateItemFields(0x20, lockedRow));
  m_items.GetAt(m_items.GetSize() - 1)->ShownRecord.ExtFlag = 1;
  // The count dialog proposes from the stored texts: store them first as
  // a search or an import would.
  for (auto [itemNo, topic] : topicOf) {
    TextRecord row;
    row.ItemNo = itemNo;
    row.TextDateTime = 1.0;  // older than the files: extracted again
    row.TextData = "x";
    ASSERT_TRUE(Db().WriteText(row));
  }

  CFilingStore& store = TheFilingStore();
  CScriptedClassifyUi ui;
  ASSERT_EQ(CLASSIFY_OK, ClassifyByContent(m_root, false, store, m_items, ui));
  EXPECT_EQ(1, ui.asked);
  EXPECT_EQ(ProposedGroupCount(9), ui.proposed);
  EXPECT_EQ(8, ui.limit);
  ASSERT_EQ(3u, store.GroupNames().size());
  std::map<int, std::set<int>> topicsOfGroup;
  for (int i = 0; i < m_items.GetSize(); ++i) {
    const ThumbItem* item = m_items.GetAt(i);
    if (item->ShownRecord.ItemNo == locked) {
      EXPECT_EQ(-1, item->Group) << "an encrypted document has no text";
      continue;
    }
    ASSERT_GE(item->Group, 0);
    topicsOfGroup[item->Group].insert(topicOf[item->ShownRecord.ItemNo]);
  }
  for (const auto& [group, topics] : topicsOfGroup) EXPECT_EQ(1u, topics.size()) << group;
  TextRecord renewed;
  renewed.ItemNo = topicOf.begin()->first;
  LONG have = 0;
  ASSERT_TRUE(Db().ReadText(renewed, &have));
  EXPECT_NE("x", renewed.TextData) << "the stale text row was extracted again";
  TextRecord none;
  none.ItemNo = locked;
  ASSERT_TRUE(Db().ReadText(none, &have));
  EXPECT_EQ(0, have);

  // Shown again: the saved grouping, without the count dialog.
  const std::vector<std::string> headings = store.GroupNames();
  for (int i = 0; i < m_items.GetSize(); ++i) m_items.GetAt(i)->Group = -1;
  store.GroupNames().clear();
  store.GroupCounts().clear();
  ASSERT_EQ(CLASSIFY_OK, ClassifyByContent(m_root, false, store, m_items, ui));
  EXPECT_EQ(1, ui.asked);
  EXPECT_EQ(headings, store.GroupNames());
  EXPECT_EQ(1, ui.progressShown) << "nothing was analysed again";

  // Classified again: the count remembered in cc.ini is not used, the
  // dialog asks; cancelling it ends the classification.
  ui.answer = 0;
  EXPECT_EQ(CLASSIFY_CANCELLED, ClassifyByContent(m_root, true, store, m_items, ui));
  EXPECT_EQ(2, ui.asked);
  store.GroupNames().clear();
  store.GroupCounts().clear();
  store.GroupList2().clear();
  store.GroupList3().clear();
}

TEST_F(ClassifyContentTest, FewerThanThreeTextsAreTooFew) {
  AddText("a", "野球の投手");
  AddText("b", "料理の野菜");
  CScriptedClassifyUi ui;
  EXPECT_EQ(CLASSIFY_TOO_FEW, ClassifyByContent(m_root, true, TheFilingStore(), m_items, ui));
}

}  // namespace

namespace {

class KeywordGatherTest : public dlgtest::DesktopTest {
 protected:
  std::string StoredText(LONG itemNo, bool* found) {
    TextRecord row;
    row.ItemNo = itemNo;
    LONG have = 0;
    EXPECT_TRUE(Db().ReadText(row, &have));
    *found = have != 0;
    return row.TextData;
  }
};

TEST_F(KeywordGatherTest, PagesGetTextRowsAndEncryptedDocumentsGiveNothing) {
  const LONG stack = AddStack("束", {"p1.txt", "p2.txt"});
  MakeFile("p1.txt", "一頁目の東京");
  MakeFile("p2.txt", "二頁目の地図");
  const LONG single = AddDocument("single", "txt");
  MakeFile("single.txt", "単独の文書");
  const LONG locked = AddDocument("locked", "txt");
  MakeFile("locked.txt", "秘密");
  ItemRecord row;
  row.ItemNo = locked;
  ASSERT_TRUE(Db().GetItem(row));
  row.ExtFlag = 1;
  ASSERT_TRUE(Db().UpdateItemFields(0x20, row));

  CThumbItemArray items;
  ThumbItem* stackItem = items.AddNew();
  stackItem->IsStack = 1;
  stackItem->StackRecord.ItemNo = stack;
  ThumbItem* lockedItem = items.AddNew();
  lockedItem->ShownRecord = row;
  ThumbItem* singleItem = items.AddNew();
  singleItem->ShownRecord.ItemNo = single;
  ASSERT_TRUE(Db().GetItem(singleItem->ShownRecord));
  const std::string text =
      GatherSelectedDocumentText(TheFilingStore(), {stackItem, lockedItem, singleItem});
  EXPECT_SJIS_EQ("一頁目の東京二頁目の地図単独の文書", text);
  bool found = false;
  for (const char* title : {"p1", "p2"}) {
    LONG found1 = 0, pageNo = 0;
    ASSERT_TRUE(Db().FindItemByName(m_root.FolderNo, title, "txt", &found1, &pageNo));
    StoredText(pageNo, &found);
    EXPECT_TRUE(found) << title;
  }
  StoredText(locked, &found);
  EXPECT_FALSE(found) << "an encrypted document keeps its missing text row";

  // A stale row on a local desktop is extracted again.
  TextRecord stale;
  stale.ItemNo = single;
  stale.TextDateTime = 1.0;
  stale.TextData = "古い";
  ASSERT_TRUE(Db().WriteText(stale));
  EXPECT_SJIS_EQ("単独の文書", GatherSelectedDocumentText(TheFilingStore(), {singleItem}));
  EXPECT_SJIS_EQ("単独の文書", StoredText(single, &found));
}

}  // namespace
