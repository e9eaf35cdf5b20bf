// The preferences and the search and pane state: defaults, the loading
// rules and the round trip through the profile.
#include "app/settings.h"

#include <gtest/gtest.h>

#include "app_test_env.h"
#include "common/system_utils.h"
#include "platform/ui/winuser.h"
#include "store/filing_store.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

class SettingsTest : public quillary::testing::CGuiTest {
 protected:
  void TearDown() override {
    // The hidden-settings switch lives outside the settings object and would carry over into the
    // next test, so it is turned off here.
    SetHiddenSettingsEnabled(false);
    CGuiTest::TearDown();
  }
  app_test::CAppWorld world;
  // This reference is taken from `world`, so `world` has to be declared before it: members are
  // initialised in the order of declaration.
  CProfile& profile = world.Profile();
  static int ButtonFace() { return static_cast<int>(GetSysColor(COLOR_BTNFACE)); }
};

TEST_F(SettingsTest, AnEmptyProfileGivesEveryDefault) {
  const auto& table = SettingsTable();
  EXPECT_EQ(91u, table.size());  // 90 preferences and the hidden-settings switch
  AppSettings settings;
  settings.OCRLanguage = 77;  // loading overwrites every member
  settings.ScanNameBase = "old";
  LoadSettings(profile, settings);
  for (const SettingDescriptor& d : table) {
    // The item colour is checked apart because its default is the current system colour, not the
    // number in the table. The thumbnail list is left out of the loop for a similar reason and
    // compared with its fixed value afterwards.
    if (d.intMember == &AppSettings::ShowItemColor) {
      EXPECT_EQ(ButtonFace(), settings.ShowItemColor);
    } else if (d.type == SettingType::Int) {
      EXPECT_EQ(d.intDefault, settings.*d.intMember) << d.name;
      EXPECT_EQ(d.intDefault, AppSettings().*d.intMember) << d.name;  // members start there too
    } else if (d.stringMember != &AppSettings::ThumbExt) {
      EXPECT_EQ(d.stringDefault, settings.*d.stringMember) << d.name;
    }
  }
  EXPECT_EQ(kThumbnailExtensions, settings.ThumbExt);
  EXPECT_EQ(2000, settings.ShowFolderMax2000);
  EXPECT_EQ(16775159, settings.ShowGradient1);
  EXPECT_FALSE(IsHiddenSettingsEnabled());
}

TEST_F(SettingsTest, EveryValueRoundTrips) {
  AppSettings saved;
  // The counter gives each setting its own offset, so two settings stored under each other's names
  // would be noticed.
  int next = 3;
  for (const SettingDescriptor& d : SettingsTable()) {
    if (d.type == SettingType::Int) {
      // Equal limits mean the setting has no range. With next at 3, a ranged setting gets its
      // minimum plus 3 and an unranged one gets -21. A range must be wide enough for its offset,
      // or loading would not return the saved value. Multiples of 7 also keep clear of -1, which
      // the item colour uses for "follow the system".
      saved.*d.intMember = d.minimum != d.maximum ? d.minimum + next : -next * 7;
    } else {
      // The text is lower case already, because extension lists are lower-cased on the way and
      // would otherwise come back different.
      saved.*d.stringMember = "*.x" + std::to_string(next) + "|*.ｐｄｆ|";
    }
    ++next;
  }
  // The loop above gave this member an arbitrary number too. The switch is stored as plain 1 when
  // on, so only 1 compares equal after loading.
  saved.HiddenSettings = 1;
  SetHiddenSettingsEnabled(true);
  SaveSettings(profile, saved);

  // Turned off again so that the final check proves loading switched it on, and not that it was
  // still on from before.
  SetHiddenSettingsEnabled(false);
  AppSettings loaded;
  LoadSettings(profile, loaded);
  for (const SettingDescriptor& d : SettingsTable()) {
    if (d.type == SettingType::Int) {
      EXPECT_EQ(saved.*d.intMember, loaded.*d.intMember) << d.name;
    } else if (d.stringMember != &AppSettings::ThumbExt) {
      EXPECT_SJIS_EQ(saved.*d.stringMember, loaded.*d.stringMember) << d.name;
    }
  }
  EXPECT_TRUE(IsHiddenSettingsEnabled());
  // The values are stored under their names, as other programs read them.
  EXPECT_EQ(saved.OCRMode, profile.GetProfileInt("Browser", "KankyoOCRMode", 0));
  EXPECT_EQ(1, profile.GetProfileInt("Browser", "ADABFACABC", 0));
}

// Both limits are valid values, from 10 to 2000. A number below the range is not raised to the
// nearest limit: 9 loads as 2000, not as 10.
TEST_F(SettingsTest, DocumentLimitOutsideItsRangeLoadsAsTheMaximum) {
  const std::pair<int, int> cases[] = {{5, 2000},    {9, 2000},    {10, 10},
                                       {11, 11},     {1999, 1999}, {2000, 2000},
                                       {2001, 2000}, {5000, 2000}, {-1, 2000}};
  for (const auto& [stored, loaded] : cases) {
    profile.WriteProfileInt("Browser", "KankyoShowFolderMax2000", stored);
    AppSettings settings;
    LoadSettings(profile, settings);
    EXPECT_EQ(loaded, settings.ShowFolderMax2000) << stored;
  }
}

TEST_F(SettingsTest, LoadingRules) {
  // Extension lists are lower-cased (double-byte letters stay), the stored
  // thumbnail list is never used, names match without case, a value of the
  // wrong type gives the default.
  profile.WriteProfileString("Browser", "KankyoPrintFileExt", "*.TXT|*.ＰＤＦ|*.Doc|");
  profile.WriteProfileString("Browser", "KankyoFinePrintFileExt", "*.RTF|");
  profile.WriteProfileString("Browser", "KankyoThumbExt", "*.abc|");
  profile.WriteProfileInt("Browser", "KankyoOCRmode", 3);
  profile.WriteProfileInt("Browser", "kankyofolderfirstmode", 1);
  // The number is stored as text here, so 600 is ignored and the default of 400 is expected below.
  profile.WriteProfileString("Browser", "KankyoImportBmpRes", "600");
  // A stored 5 counts as on, and saving later writes it back as 1.
  profile.WriteProfileInt("Browser", "ADABFACABC", 5);
  AppSettings settings;
  LoadSettings(profile, settings);
  EXPECT_SJIS_EQ("*.txt|*.ＰＤＦ|*.doc|", settings.PrintFileExt);
  EXPECT_EQ("*.rtf|", settings.FinePrintFileExt);
  EXPECT_EQ(kThumbnailExtensions, settings.ThumbExt);
  EXPECT_EQ(3, settings.OCRMode);
  EXPECT_EQ(1, settings.FolderFirstMode);
  EXPECT_EQ(400, settings.ImportBmpRes);
  EXPECT_TRUE(IsHiddenSettingsEnabled());

  // Saving lower-cases the members too and writes the fixed thumbnail list.
  settings.PdfFactoryFileExt = "*.PDF|";
  settings.ThumbExt = "*.abc|";
  SaveSettings(profile, settings);
  EXPECT_EQ("*.pdf|", settings.PdfFactoryFileExt);
  EXPECT_EQ("*.pdf|", profile.GetProfileString("Browser", "KankyoPdfFactoryFileExt"));
  EXPECT_EQ(1, profile.GetProfileInt("Browser", "ADABFACABC", 0));
  AppSettings again;
  LoadSettings(profile, again);
  EXPECT_EQ(kThumbnailExtensions, again.ThumbExt);
}

// Loading replaces the stored -1 with the real colour, so saving has to recognise an untouched
// value and write -1 again. Otherwise the first save would fix today's colour in the profile, and
// later changes of the system colour would be missed.
TEST_F(SettingsTest, ItemColourKeepsFollowingTheSystem) {
  AppSettings settings;
  LoadSettings(profile, settings);
  EXPECT_EQ(ButtonFace(), settings.ShowItemColor);
  // Saved unchanged it stays "the system's colour" ...
  SaveSettings(profile, settings);
  // The fallback of 0 differs from the expected -1, so a value that was never written would fail
  // here.
  EXPECT_EQ(-1, profile.GetProfileInt("Browser", "KankyoShowItemColor", 0));
  // ... a colour the user chose is kept as it is.
  settings.ShowItemColor = 0x123456;
  SaveSettings(profile, settings);
  EXPECT_EQ(0x123456, profile.GetProfileInt("Browser", "KankyoShowItemColor", 0));
  AppSettings chosen;
  LoadSettings(profile, chosen);
  EXPECT_EQ(0x123456, chosen.ShowItemColor);
  // Saving once more from a freshly loaded object shows that a chosen colour survives repeated
  // cycles and does not slip back to -1.
  SaveSettings(profile, chosen);
  EXPECT_EQ(0x123456, profile.GetProfileInt("Browser", "KankyoShowItemColor", 0));
}

TEST_F(SettingsTest, HistoryHolesCloseUpAndTheRestIsWrittenEmpty) {
  // Slots 0, 2 and 5 are filled with values that carry their slot number, so after loading, entry
  // 2 can be recognised as the former slot 5.
  for (int i : {0, 2, 5}) {
    char name[32];
    std::snprintf(name, sizeof name, "HistItemNo%02d", i);
    profile.WriteProfileInt("Browser", name, 100 + i);
    std::snprintf(name, sizeof name, "HistDBPath%02d", i);
    profile.WriteProfileString("Browser", name,
                               ("Z:\\d" + std::to_string(i) + "\\qx7.mdb").c_str());
    std::snprintf(name, sizeof name, "HistString%02d", i);
    profile.WriteProfileString("Browser", name, ("文書" + std::to_string(i)).c_str());
  }
  // The remembered desktop is stored beside the search state but is loaded into the store object,
  // which is why loading and saving both take it.
  profile.WriteProfileInt("Browser", "LastSearchDesktopType6", 0x112);
  profile.WriteProfileInt("Browser", "LastSearchDesktopNum", 3);
  profile.WriteProfileInt("Browser", "SizeQuickProperty", 200);

  CFilingStore store;
  SearchSettings state;
  LoadSearchSettings(profile, state, store);
  // Asserted because the lines below index the three entries.
  ASSERT_EQ(3u, state.history.size());
  EXPECT_EQ(100, state.history[0].itemNo);
  EXPECT_EQ(102, state.history[1].itemNo);
  EXPECT_EQ(105, state.history[2].itemNo);
  EXPECT_SJIS_EQ("文書5", state.history[2].text);
  EXPECT_EQ("Z:\\d2\\qx7.mdb", state.history[1].dbPath);
  EXPECT_EQ(200, state.sizeQuickProperty);
  EXPECT_EQ(1, state.showQuickProperty);
  // Starting from zero makes sure both numbers really come from the store.
  LONG kind = 0, number = 0;
  store.GetRememberedDesktop(&kind, &number);
  EXPECT_EQ(0x112, kind);
  EXPECT_EQ(3, number);

  SaveSearchSettings(profile, state, store);
  EXPECT_EQ(100, profile.GetProfileInt("Browser", "HistItemNo00", 0));
  EXPECT_EQ(102, profile.GetProfileInt("Browser", "HistItemNo01", 0));
  EXPECT_EQ(105, profile.GetProfileInt("Browser", "HistItemNo02", 0));
  EXPECT_SJIS_EQ("文書5", profile.GetProfileString("Browser", "HistString02"));
  // Saving must also overwrite the slots behind the last entry. Slot 5 still held 105, and left
  // alone it would return as a duplicate at the next load. The fallbacks 0 and "?" differ from
  // what is expected, so a slot that is merely absent fails too.
  for (int i = 3; i < kHistoryMax; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "HistItemNo%02d", i);
    EXPECT_EQ(-1, profile.GetProfileInt("Browser", name, 0)) << i;
    std::snprintf(name, sizeof name, "HistString%02d", i);
    EXPECT_EQ("", profile.GetProfileString("Browser", name, "?")) << i;
  }
  EXPECT_EQ(0x112, profile.GetProfileInt("Browser", "LastSearchDesktopType6", 0));
}

}  // namespace
