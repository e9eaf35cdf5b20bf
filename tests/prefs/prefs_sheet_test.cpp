// The preferences sheet over a real frame: which pages it shows, values
// loaded from and saved to the settings and the profile, Cancel, the pages'
// checks, the display colours, and the reset of every folder's view.
#include <glib.h>
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/colordlg.h>
#include <wx/dirdlg.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "app/app_globals.h"
#include "common/system_utils.h"
#include "platform/fs/path_map.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/wx_text.h"
#include "prefs/ext_list.h"
#include "prefs/pages.h"
#include "prefs/pref_controls.h"
#include "prefs/pref_sheet.h"
#include "prefs/preferences_command.h"
#include "store/filing_store.h"
#include "tests/app/frame_testing.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"

using frame_test::FrameTest;
using platform::ui::ModalRecords;
using platform::ui::ScriptMessageBox;
using platform::ui::ScriptToolkitDialog;

namespace {

class PrefsTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    ClearRegisteredPreferencePages();
    SetHiddenSettingsEnabled(false);
    MakeFrame();
  }
  void TearDown() override {
    ClearRegisteredPreferencePages();
    SetHiddenSettingsEnabled(false);
    FrameTest::TearDown();
  }

  // Runs the command; `work` plays the user on the open sheet and answers
  // with the button that closes it.
  int Run(const PrefSheetContext& context, std::function<int(CPrefSheet&)> work) {
    ScriptToolkitDialog([work](wxDialog& dialog) {
      auto* sheet = dynamic_cast<CPrefSheet*>(&dialog);
      if (!sheet) return static_cast<int>(wxID_CANCEL);
      return work(*sheet);
    });
    return RunPreferencesCommand(*m_frame, context);
  }

  static CPrefPage* Open(CPrefSheet& sheet, const char* caption) {
    CPrefPage* page = sheet.FindPage(caption);
    EXPECT_TRUE(page) << caption;
    if (page) {
      EXPECT_TRUE(sheet.SelectPage(page)) << caption;
    }
    return page;
  }

  // OK as the button does: the sheet's answer when it closed, else none.
  static int Ok(CPrefSheet& sheet) { return sheet.PressOk() ? wxID_OK : wxID_CANCEL; }

  AppSettings Stored() {
    AppSettings stored;
    LoadSettings(World().Profile(), stored);
    return stored;
  }
};

std::vector<std::string> Captions(CPrefSheet& sheet) {
  std::vector<std::string> captions;
  for (CPrefPage* page : sheet.Pages()) captions.push_back(page->Caption());
  return captions;
}

}  // namespace

TEST_F(PrefsTest, PagesFollowTheHiddenKeysAndTheRegisteredConditions) {
  // A page made elsewhere, shown only with the first hidden key.
  class CExtraPage : public CPrefPage {
   public:
    explicit CExtraPage(wxWindow* parent) : CPrefPage(parent, "extra", "") {}
    void LoadValues(const AppSettings&) override {}
    void StoreValues(AppSettings&) override {}
  };
  RegisterPreferencePage(
      kPrefOrderPrintTimeout, [](wxWindow* p) { return new CExtraPage(p); },
      [](const PrefSheetContext& c) { return c.firstHiddenKey; });
  RegisterPreferencePage(kPrefOrderOcr, [](wxWindow* p) { return new CExtraPage(p); });

  const std::vector<std::string> base = {"ファイルのインポート",
                                         "スキャナからのインポート",
                                         "表示",
                                         "extra",
                                         "ビューワー",
                                         "フォルダ指定",
                                         "管理ファイル"};
  const struct {
    bool shift, ctrl;
    std::vector<std::string> tail;
  } cases[] = {
      {false, false, {}},
      {true, false, {"extra"}},
      {false, true, {"サムネイル", ""}},
      {true, true, {"extra", "サムネイル", ""}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> shown;
    PrefSheetContext context;
    context.firstHiddenKey = c.shift;
    context.secondHiddenKey = c.ctrl;
    EXPECT_EQ(IDCANCEL, Run(context, [&](CPrefSheet& sheet) -> int {
                shown = Captions(sheet);
                return wxID_CANCEL;
              }));
    std::vector<std::string> expected = base;
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(expected, shown) << c.shift << c.ctrl;
  }
}

TEST_F(PrefsTest, OkStoresEveryPagesValuesInTheFrameAndTheProfile) {
  using namespace prefs;
  PrefSheetContext context;
  context.secondHiddenKey = true;
  context.osKind = 10;
  const int before = m_frame->Settings().ViewerWebServer;
  EXPECT_EQ(IDOK, Run(context, [](CPrefSheet& sheet) -> int {
              CPrefPage* page = Open(sheet, "ファイルのインポート");
              SetChoice(page, 1083, 1);  // 150 DPI
              SetCheck(page, 1048, 0);
              page = Open(sheet, "スキャナからのインポート");
              // Full-width blanks around the title are not part of it.
              SetText(page, 10160, "\x81\x40スキャン文書 ");
              SetChoice(page, 10161, 2);
              page = Open(sheet, "表示");
              SetText(page, 10172, "10.5");
              SetChoice(page, 1026, 6);
              SetChoice(page, 1028, 2);
              page = Open(sheet, "ビューワー");
              SetRadio(page, {1024, 1025, 1026}, 2);
              page = Open(sheet, "フォルダ指定");
              SetCheck(page, 1127, 0);
              page = Open(sheet, "管理ファイル");
              SetChoice(page, 1047, 2);
              page = Open(sheet, "サムネイル");
              SetText(page, 1030, "DOC, .Rtf, \"x,y\"");
              page = sheet.Pages().back();  // the debug page
              EXPECT_TRUE(sheet.SelectPage(page));
              SetCheck(page, 572, 1);
              return Ok(sheet);
            }));
  const AppSettings& s = m_frame->Settings();
  for (const AppSettings& read : {s, Stored()}) {
    EXPECT_EQ(150, read.ImportBmpRes);
    EXPECT_EQ(0, read.ImportAutoRotate);
    EXPECT_SJIS_EQ("スキャン文書", read.ScanNameBase);
    EXPECT_EQ(2, read.ScanNameDate);
    EXPECT_EQ(105, read.ShowFontSize);
    EXPECT_EQ(7, read.ShowRightPaneDefault);
    EXPECT_EQ(12288, read.ShowRightPaneDefault2);
    EXPECT_EQ(2, read.ViewerSearchEngine);
    EXPECT_EQ(0, read.FolderFirstCheck);
    EXPECT_EQ(2, read.DBInterval);
    EXPECT_EQ(before, read.ViewerWebServer);
  }
  // The stored thumbnail list is lower-cased; loading always replaces it.
  EXPECT_EQ("*.doc|*.rtf|*.x,y|", s.ThumbExt);
  EXPECT_TRUE(IsHiddenSettingsEnabled());
  EXPECT_TRUE(m_shellCalls.empty());  // the web viewer was not touched
  EXPECT_FALSE(AppBusy);
}

TEST_F(PrefsTest, PagesNeverOpenedGiveTheirValuesBackUnchanged) {
  // Values no list of the page can show survive an OK.
  m_frame->Settings().ScanFormat1 = 9;
  m_frame->Settings().ShowRightPaneDefault2 = 77;
  m_frame->Settings().PrintFileExt = "*.TXT|";
  EXPECT_EQ(IDOK, Run({}, [](CPrefSheet& sheet) -> int { return Ok(sheet); }));
  EXPECT_EQ(9, m_frame->Settings().ScanFormat1);
  EXPECT_EQ(77, m_frame->Settings().ShowRightPaneDefault2);
  EXPECT_EQ("*.txt|", m_frame->Settings().PrintFileExt);
  EXPECT_EQ(9, Stored().ScanFormat1);
}

TEST_F(PrefsTest, CancelLeavesSettingsProfileAndColoursAsTheyWere) {
  const AppSettings before = m_frame->Settings();
  World().Profile().WriteProfileInt("Browser", "KankyoShowFontSize", 99);
  int liveGradient = 0;
  EXPECT_EQ(IDCANCEL, Run({}, [&](CPrefSheet& sheet) -> int {
              auto* show = dynamic_cast<CDlgKankyoShow*>(Open(sheet, "表示"));
              prefs::SetText(show, 10172, "8");
              show->ChooseScheme(1);  // shown in the frame at once
              liveGradient = m_frame->Settings().ShowGradient2;
              return wxID_CANCEL;
            }));
  EXPECT_EQ(0xD2875A, liveGradient);
  EXPECT_EQ(before.ShowGradient1, m_frame->Settings().ShowGradient1);
  EXPECT_EQ(before.ShowGradient2, m_frame->Settings().ShowGradient2);
  EXPECT_EQ(before.ShowFontSize, m_frame->Settings().ShowFontSize);
  EXPECT_EQ(99, World().Profile().GetProfileInt("Browser", "KankyoShowFontSize", 0));
}

TEST_F(PrefsTest, InvalidValuesKeepTheSheetOnTheirPage) {
  const std::string fullWidth51 = [] {
    std::string t;
    for (int i = 0; i < 51; ++i) t += "あ";
    return t;
  }();
  const struct {
    const char* page;
    int id;
    std::string value;
    const char* message;  // empty: accepted
  } cases[] = {
      {"表示", 10172, "10.5", ""},
      {"表示", 10172, "10.55", "フォントサイズは小数点以下１桁まで有効です。"},
      {"表示", 10172, "1.5", "2 から 12 までの数字を入力してください。"},
      {"表示", 10172, "12.5", "2 から 12 までの数字を入力してください。"},
      {"表示", 10172, "abc", "数字を入力してください。"},
      {"表示", 10173, "5", "10 から 2000 までの整数を入力してください。"},
      {"表示", 10173, "2000", ""},
      {"スキャナからのインポート", 10160, std::string(100, 'a'), ""},
      {"スキャナからのインポート", 10160, std::string(101, 'a'),
       "画像のタイトル名が長すぎます。\n半角１００文字以内にして下さい。"},
      {"スキャナからのインポート", 10160, fullWidth51,
       "画像のタイトル名が長すぎます。\n半角１００文字以内にして下さい。"},
      {"スキャナからのインポート", 10160, "a:b", "画像のタイトル名に  \"\\/:<>*?|  は使えません。"},
      // "表" ends in the byte 0x5C: not a backslash.
      {"スキャナからのインポート", 10160, "表", ""},
      {"サムネイル", 1030, "*.doc, *.a.b", "対象ファイルの拡張子が不正です。"},
      {"サムネイル", 1030, "", ""},
      {"サムネイル", 1032, "*.", "対象ファイルの拡張子が不正です。"},
  };
  for (const auto& c : cases) {
    platform::ui::ClearModalRecords();
    PrefSheetContext context;
    context.secondHiddenKey = true;
    bool accepted = false;
    Run(context, [&](CPrefSheet& sheet) -> int {
      if (*c.message) ScriptMessageBox(IDOK);
      CPrefPage* page = Open(sheet, c.page);
      // The edit's byte limit would cut a text too long; a check must
      // refuse what gets past it (a paste of a stored value).
      auto* edit = dynamic_cast<wxTextCtrl*>(page->FindWindow(c.id));
      if (!edit) {
        ADD_FAILURE() << c.id;
        return wxID_CANCEL;
      }
      edit->ChangeValue(platform::ui::ToWx(c.value));
      accepted = sheet.PressOk();
      if (!accepted) {
        EXPECT_EQ(page, sheet.CurrentPage());
      }
      return wxID_CANCEL;
    });
    EXPECT_EQ(*c.message == 0, accepted) << c.value;
    if (*c.message) {
      ASSERT_FALSE(ModalRecords().empty()) << c.value;
      EXPECT_SJIS_EQ(c.message, ModalRecords().front().text);
    }
  }
}

TEST_F(PrefsTest, ScanTitleMayBeEmptyOnlyWithADateTimeOrOcrName) {
  const struct {
    int date, time, ocr;
    bool accepted;
  } cases[] = {{0, 0, 0, false}, {1, 0, 0, true}, {0, 1, 0, true}, {0, 0, 1, true}};
  for (const auto& c : cases) {
    platform::ui::ClearModalRecords();
    bool accepted = false;
    Run({}, [&](CPrefSheet& sheet) -> int {
      if (!c.accepted) ScriptMessageBox(IDOK);
      CPrefPage* page = Open(sheet, "スキャナからのインポート");
      prefs::SetText(page, 10160, "  ");
      prefs::SetChoice(page, 10161, c.date);
      prefs::SetChoice(page, 10162, c.time);
      prefs::SetCheck(page, 1014, c.ocr);
      accepted = sheet.PressOk();
      return wxID_CANCEL;
    });
    EXPECT_EQ(c.accepted, accepted) << c.date << c.time << c.ocr;
  }
}

TEST_F(PrefsTest, FolderLimitAppearsOnlyWithTheHiddenGesture) {
  Run({}, [](CPrefSheet& sheet) -> int {
    auto* show = dynamic_cast<CDlgKankyoShow*>(Open(sheet, "表示"));
    EXPECT_FALSE(show->FindWindow(10173)->IsShown());
    // Right double-clicks as the toolkit reports them (the right button
    // down): the gesture needs Shift, Ctrl and the left button held.
    const auto doubleClick = [&](bool left, bool shift, bool ctrl) {
      wxMouseEvent event(wxEVT_RIGHT_DCLICK);
      event.m_rightDown = true;
      event.m_leftDown = left;
      event.SetShiftDown(shift);
      event.SetControlDown(ctrl);
      show->GetEventHandler()->ProcessEvent(event);
    };
    doubleClick(false, false, false);
    doubleClick(false, true, true);
    doubleClick(true, true, false);
    EXPECT_FALSE(show->FindWindow(10173)->IsShown());
    doubleClick(true, true, true);
    EXPECT_TRUE(show->FindWindow(10173)->IsShown());
    return wxID_CANCEL;
  });
}

TEST_F(PrefsTest, DefaultColoursRestoreWhiteButtonFaceAndTheDefaultScheme) {
  m_frame->Settings().ShowGradient1 = 0x123456;  // matches no scheme
  m_frame->Settings().ShowGradient2 = 0x654321;
  EXPECT_EQ(IDOK, Run({}, [&](CPrefSheet& sheet) -> int {
              auto* show = dynamic_cast<CDlgKankyoShow*>(Open(sheet, "表示"));
              EXPECT_EQ(4, prefs::GetChoice(show, 1097));  // shown, not applied
              EXPECT_EQ(0x123456, m_frame->Settings().ShowGradient1);
              show->RestoreDefaultColours();
              EXPECT_EQ(0xFFFFFF, m_frame->Settings().ShowBackColor);
              EXPECT_EQ(0xFFF7F7, m_frame->Settings().ShowGradient1);
              return Ok(sheet);
            }));
  EXPECT_EQ(static_cast<int>(GetSysColor(COLOR_BTNFACE)), Stored().ShowItemColor);
  EXPECT_EQ(0xBDA2A5, Stored().ShowGradient2);
}

TEST_F(PrefsTest, ResetOfAllFoldersTellsWhichDesktopsKeptTheirViews) {
  const LONG good = AddLocalDesktop("good");
  OpenFolder(good);
  CFilingStore& store = TheFilingStore();
  FolderRecord folder;
  folder.Path = "sub";
  folder.ExtFlag = 0x2003 | 0x30;  // own view and grouping, and a colour
  ASSERT_TRUE(store.Db().AddFolder(folder));
  // A desktop whose folder is gone cannot be opened.
  const LONG bad = AddLocalDesktop("bad");
  std::filesystem::remove_all(World().Posix("bad"));
  (void)bad;

  Run({}, [](CPrefSheet& sheet) -> int {
    ScriptMessageBox(IDOK);
    dynamic_cast<CDlgKankyoShow*>(Open(sheet, "表示"))->ResetAllFolders();
    return wxID_CANCEL;
  });
  // The box, then the sheet itself.
  ASSERT_EQ(2u, ModalRecords().size());
  EXPECT_EQ(platform::ui::ModalKind::MessageBox, ModalRecords()[0].kind);
  const std::string text = ModalRecords()[0].text;
  EXPECT_NE(std::string::npos, text.find(World().Win("bad"))) << text;
  EXPECT_EQ(std::string::npos, text.find(World().Win("good"))) << text;
  FolderRecord reread;
  reread.FolderNo = folder.FolderNo;
  ASSERT_TRUE(store.Db().GetFolder(reread));
  EXPECT_EQ(0x30, reread.ExtFlag);
}

TEST_F(PrefsTest, OnlyDisplayChangesShowTheCurrentFolderAgain) {
  struct CCounter : IStoreNotifyTarget {
    int shown = 0;
    void ShowFolder(FolderRecord, NodeLocation*, int, bool) override { ++shown; }
  } counter;
  TheFilingStore().SetNotifyTarget(&counter);
  int applied = 0;
  SetDisplayFontApplier([&](int size) { applied = size; });
  const struct {
    const char* what;
    std::function<void(CPrefPage*)> change;
    bool shown;
    int font;
  } cases[] = {
      {"nothing", [](CPrefPage*) {}, false, 0},
      {"background", [](CPrefPage* p) { dynamic_cast<CDlgKankyoShow*>(p)->ChooseScheme(3); }, false,
       0},
      {"extension",
       [](CPrefPage* p) {
         prefs::SetRadio(p, {10170, 10171}, 1);
       },
       true, 0},
      {"grouping", [](CPrefPage* p) { prefs::SetChoice(p, 1028, 1); }, true, 0},
      {"font", [](CPrefPage* p) { prefs::SetText(p, 10172, "9.5"); }, true, 95},
  };
  for (const auto& c : cases) {
    counter.shown = 0;
    applied = 0;
    EXPECT_EQ(IDOK, Run({}, [&](CPrefSheet& sheet) -> int {
                c.change(Open(sheet, "表示"));
                return Ok(sheet);
              }));
    EXPECT_EQ(c.shown, counter.shown > 0) << c.what;
    EXPECT_EQ(c.font, applied) << c.what;
  }
  SetDisplayFontApplier({});
  TheFilingStore().SetNotifyTarget(nullptr);
}

TEST_F(PrefsTest, ScanPageControlsFollowTheirSwitches) {
  Run({}, [](CPrefSheet& sheet) -> int {
    CPrefPage* page = Open(sheet, "スキャナからのインポート");
    auto click = [page](int id, int value) {
      prefs::SetCheck(page, id, value);
      wxCommandEvent event(wxEVT_CHECKBOX, id);
      event.SetEventObject(page->FindWindow(id));
      event.SetInt(value);
      page->FindWindow(id)->GetEventHandler()->ProcessEvent(event);
    };
    auto enabled = [page](int id) { return page->FindWindow(id)->IsEnabled(); };
    click(1093, 0);  // automatic OCR off: no language
    EXPECT_FALSE(enabled(1099));
    click(10170, 1);  // PDF on: OCR off-limits, PDF options open
    EXPECT_FALSE(enabled(1093));
    EXPECT_TRUE(enabled(1112));
    click(10170, 0);  // PDF off: the language buttons too, whatever OCR says
    EXPECT_TRUE(enabled(1099));
    EXPECT_FALSE(enabled(1101));
    click(1093, 0);
    EXPECT_FALSE(enabled(1099));
    click(1014, 1);  // title from OCR: no title fields
    EXPECT_FALSE(enabled(10160));
    EXPECT_FALSE(enabled(10161));
    return wxID_CANCEL;
  });
}

TEST_F(PrefsTest, FolderPageAcceptsOnlyFoldersOfTheRightDesktops) {
  const LONG local = AddLocalDesktop("local");
  (void)local;
  // A network desktop: registered as the store keeps it.
  std::filesystem::create_directories(World().Posix("net"));
  auto registration = std::make_unique<DesktopRegistration>();
  registration->Path = World().Win("net") + "\\qx7.mdb";
  ASSERT_GE(TheFilingStore().AddDesktopRegistration(KIND_NETWORK_DESKTOP, std::move(registration)),
            0);
  const std::string inLocal = World().Win("local") + "\\sub";
  const std::string inNet = World().Win("net") + "\\sub";
  std::string upper = inLocal;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(IsFolderInRegisteredDesktop(inLocal, false));
  EXPECT_TRUE(IsFolderInRegisteredDesktop(upper, false));
  EXPECT_TRUE(IsFolderInRegisteredDesktop(inNet, true));
  EXPECT_FALSE(IsFolderInRegisteredDesktop(inNet, false));
  EXPECT_FALSE(IsFolderInRegisteredDesktop(World().Win("other"), true));

  const struct {
    int firstMode;  // the start-up folder's radio button
    std::string first, import;
    const char* message;
  } cases[] = {
      {0, World().Win("other"), "", ""},  // the last folder: the edit is not looked at
      {1, World().Win("other"), "",
       "Quillaryのローカルデスクトップかネットワークデスクトップに登録されているフォルダを指定"
       "してください。"},
      {1, inNet, "", ""},
      {1, platform::fs::PathForUser(inNet), "", ""},  // as the user types it
      {1, inNet, inNet,
       "Quillaryのローカルデスクトップに登録されているフォルダを指定してください。"},
      {1, inNet, inLocal, ""},
  };
  for (const auto& c : cases) {
    platform::ui::ClearModalRecords();
    bool accepted = false;
    Run({}, [&](CPrefSheet& sheet) -> int {
      if (*c.message) ScriptMessageBox(IDOK);
      CPrefPage* page = Open(sheet, "フォルダ指定");
      prefs::SetCheck(page, 1127, 1);
      prefs::SetRadio(page, {1129, 1130}, c.firstMode);
      prefs::SetText(page, 1126, c.first);
      prefs::SetCheck(page, 1137, c.import.empty() ? 0 : 1);
      prefs::SetText(page, 1135, c.import);
      accepted = sheet.PressOk();
      return wxID_CANCEL;
    });
    EXPECT_EQ(*c.message == 0, accepted) << c.first << " " << c.import;
    if (*c.message) {
      EXPECT_SJIS_EQ(c.message, ModalRecords().front().text);
    }
  }
}

TEST_F(PrefsTest, HelpOpensTheReadmePageOnEveryPage) {
  Run({}, [&](CPrefSheet& sheet) -> int {
    for (const char* page : {"表示", "ビューワー"}) {
      Open(sheet, page);
      sheet.PressHelp();
    }
    return wxID_CANCEL;
  });
  for (const auto& record : ModalRecords())
    EXPECT_NE(platform::ui::ModalKind::MessageBox, record.kind) << record.text;
  ASSERT_EQ(2u, m_shellCalls.size());
  for (const auto& call : m_shellCalls)
    EXPECT_SJIS_EQ(World().ProgramFolder() + "readme.htm", call.file);
}

TEST_F(PrefsTest, EditsTakeNoMoreBytesThanTheirLimit) {
  const struct {
    const char* page;
    int id;
    const char* typed;  // one character, typed again and again
    size_t bytes;       // what the edit holds in the end
  } cases[] = {
      {"スキャナからのインポート", 10160, "あ", 100},
      {"スキャナからのインポート", 10160, "a", 100},
      {"表示", 10172, "1", 4},
      {"表示", 10173, "9", 4},
  };
  for (const auto& c : cases) {
    Run({}, [&](CPrefSheet& sheet) -> int {
      CPrefPage* page = Open(sheet, c.page);
      auto* edit = dynamic_cast<wxTextCtrl*>(page->FindWindow(c.id));
      edit->ChangeValue("");
      for (int i = 0; i < 120; ++i) {
        edit->SetInsertionPointEnd();
        edit->WriteText(platform::ui::ToWx(c.typed));
      }
      EXPECT_EQ(c.bytes, prefs::GetText(page, c.id).size()) << c.id << " " << c.typed;
      return wxID_CANCEL;
    });
  }
}

TEST_F(PrefsTest, ColourDialogOffersTheCustomColours) {
  m_frame->Settings().ShowBackColor = 0x102030;
  Run({}, [&](CPrefSheet& sheet) -> int {
    auto* show = dynamic_cast<CDlgKankyoShow*>(Open(sheet, "表示"));
    ScriptToolkitDialog([](wxDialog& dialog) {
      auto* colours = dynamic_cast<wxColourDialog*>(&dialog);
      if (!colours) return static_cast<int>(wxID_CANCEL);
      wxColourData& data = colours->GetColourData();
      EXPECT_EQ(wxColour(0x30, 0x20, 0x10), data.GetCustomColour(0));  // the background
      EXPECT_EQ(wxColour(0x86, 0x86, 0x86), data.GetCustomColour(1));
      EXPECT_EQ(wxColour(0xB6, 0xB6, 0xB6), data.GetCustomColour(7));
      EXPECT_EQ(wxColour(0xC6, 0xC6, 0xC6), data.GetCustomColour(9));
      return static_cast<int>(wxID_CANCEL);
    });
    show->ChooseColour(1094);
    // Cancel of the colour dialog changes nothing.
    EXPECT_EQ(0x102030, show->Colours().back);
    return wxID_CANCEL;
  });
}

TEST_F(PrefsTest, AChangedWebViewerSwitchStartsOrEndsTheServerHidden) {
  // A page made elsewhere that switches the server.
  class CSwitchPage : public CPrefPage {
   public:
    explicit CSwitchPage(wxWindow* parent) : CPrefPage(parent, "switch", "") {}
    void LoadValues(const AppSettings& s) override { m_value = s.ViewerWebServer ? 0 : 1; }
    void StoreValues(AppSettings& s) override { s.ViewerWebServer = m_value; }
    int m_value = 0;
  };
  RegisterPreferencePage(kPrefOrderPrint, [](wxWindow* p) { return new CSwitchPage(p); });
  for (int before : {1, 0}) {
    m_frame->Settings().ViewerWebServer = before;
    m_shellCalls.clear();
    EXPECT_EQ(IDOK, Run({}, [](CPrefSheet& sheet) -> int {
                Open(sheet, "switch");
                return Ok(sheet);
              }));
    ASSERT_EQ(1u, m_shellCalls.size());
    EXPECT_EQ(World().ProgramFolder() + "quillweb.exe", m_shellCalls[0].file);
    EXPECT_EQ(before ? "/terminate" : "", m_shellCalls[0].parameters);
    EXPECT_EQ(SW_HIDE, m_shellCalls[0].show);
    EXPECT_EQ(1 - before, Stored().ViewerWebServer);
  }
}

TEST_F(PrefsTest, BackupNowLeavesTheCurrentDesktopOpen) {
  OpenFolder(AddLocalDesktop("desk"));
  ASSERT_TRUE(TheFilingStore().Db().IsOpen());
  // A maintenance run was recorded before, so this one asks first.
  World().Profile().WriteProfileInt("Browser", "DBBackupTime", 1);
  Run({}, [](CPrefSheet& sheet) -> int {
    platform::ui::ScriptMessageBox(IDOK);
    dynamic_cast<CDlgKankyoDB*>(Open(sheet, "管理ファイル"))->BackupNow();
    return wxID_CANCEL;
  });
  EXPECT_TRUE(TheFilingStore().Db().IsOpen());
}

TEST_F(PrefsTest, QuickPropertySwitchTwiceLeavesThePaneAsItWas) {
  const int before = m_frame->SearchState().showQuickProperty;
  auto toggle = [this] {
    wxCommandEvent event(wxEVT_MENU, 32934);
    event.SetEventObject(m_frame);
    m_frame->ProcessWindowEvent(event);
  };
  toggle();
  EXPECT_EQ(before ? 0 : 1, m_frame->SearchState().showQuickProperty);
  toggle();
  EXPECT_EQ(before, m_frame->SearchState().showQuickProperty);
}

TEST_F(PrefsTest, BrowseButtonsFillTheirEditsWithWhatTheUserChose) {
  AddLocalDesktop("local");
  std::filesystem::create_directories(World().Posix("local/in"));
  std::filesystem::create_directories(World().Posix("outside"));
  auto chooseFolder = [](const std::string& posix) {
    ScriptToolkitDialog([posix](wxDialog& dialog) {
      auto* chooser = dynamic_cast<wxDirDialog*>(&dialog);
      if (!chooser) return static_cast<int>(wxID_CANCEL);
      chooser->wxDirDialogBase::SetPath(wxString::FromUTF8(posix));
      return static_cast<int>(wxID_OK);
    });
  };
  Run({}, [&](CPrefSheet& sheet) -> int {
    auto* folders = dynamic_cast<CDlgKankyoFolder*>(Open(sheet, "フォルダ指定"));
    chooseFolder(World().Posix("local/in"));
    folders->Browse(1136);
    // The field shows the folder as the user knows it.
    EXPECT_EQ(World().Posix("local/in"), prefs::GetText(folders, 1135));
    // A folder of no desktop is refused and leaves the edit alone.
    chooseFolder(World().Posix("outside"));
    ScriptMessageBox(IDOK);
    folders->Browse(1136);
    EXPECT_EQ(World().Posix("local/in"), prefs::GetText(folders, 1135));
    EXPECT_SJIS_EQ("Quillaryのローカルデスクトップに登録されているフォルダを指定してください。",
                   ModalRecords().back().text);
    prefs::SetCheck(folders, 1137, 1);
    return Ok(sheet);
  });
  // Stored in the program's form; shown again as the user's path.
  EXPECT_EQ(World().Win("local\\in"), m_frame->Settings().FolderImportPath);
  EXPECT_EQ(World().Win("local\\in"), Stored().FolderImportPath);
  Run({}, [&](CPrefSheet& sheet) -> int {
    CPrefPage* folders = Open(sheet, "フォルダ指定");
    EXPECT_EQ(World().Posix("local/in"), prefs::GetText(folders, 1135));
    return wxID_CANCEL;
  });

  // The thumbnail list is composed in the extension list dialog.
  PrefSheetContext context;
  context.secondHiddenKey = true;
  Run(context, [&](CPrefSheet& sheet) -> int {
    auto* thumbs = dynamic_cast<CDlgKankyoThumb*>(Open(sheet, "サムネイル"));
    prefs::SetText(thumbs, 1030, "*.doc");
    ScriptToolkitDialog([](wxDialog& dialog) {
      auto* list = dynamic_cast<CDlgExtensionList*>(&dialog);
      if (!list) return static_cast<int>(wxID_CANCEL);
      list->Offered()->SetSelection(0);  // テキスト
      list->Add();
      list->PressOk();
      return static_cast<int>(wxID_OK);
    });
    thumbs->BrowseExtensions(1031);
    EXPECT_EQ("*.doc, *.txt", prefs::GetText(thumbs, 1030));
    return wxID_CANCEL;
  });
}

namespace {

// The toolkit's faults (CRITICAL and WARNING lines of GTK and GDK) from
// the moment the first recorder was made; each recorder sees those that
// came while it lived.
class CToolkitFaults {
 public:
  CToolkitFaults() {
    static const bool installed = [] {
      g_log_set_writer_func(&CToolkitFaults::Write, nullptr, nullptr);
      return true;
    }();
    (void)installed;
    m_first = Lines().size();
  }
  std::string Text() const {
    std::string text;
    for (std::size_t i = m_first; i < Lines().size(); ++i) text += Lines()[i] + "\n";
    return text;
  }

 private:
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static GLogWriterOutput Write(GLogLevelFlags level, const GLogField* fields, gsize count,
                                gpointer data) {
    if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
      std::string domain, message;
      for (gsize i = 0; i < count; ++i) {
        const std::string key = fields[i].key;
        const char* value = static_cast<const char*>(fields[i].value);
        if (!value || fields[i].length > 0) continue;
        if (key == "GLIB_DOMAIN") domain = value;
        if (key == "MESSAGE") message = value;
      }
      if (domain == "Gtk" || domain == "Gdk") Lines().push_back(domain + ": " + message);
    }
    return g_log_writer_default(level, fields, count, data);
  }
  std::size_t m_first = 0;
};

}  // namespace

// Every page is laid out with the room its controls need: showing the
// sheet and each of its pages makes the toolkit report no fault.
TEST_F(PrefsTest, TheSheetAndEachPageShowWithoutToolkitFaults) {
  CToolkitFaults faults;
  PrefSheetContext context;
  context.firstHiddenKey = true;
  Run(context, [](CPrefSheet& sheet) -> int {
    sheet.Show();
    quillary::testing::RunFor(500);
    for (CPrefPage* page : sheet.Pages()) {
      sheet.SelectPage(page);
      quillary::testing::RunFor(200);
    }
    return wxID_CANCEL;
  });
  EXPECT_EQ("", faults.Text());
}
