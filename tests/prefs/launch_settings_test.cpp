// Launch-application entries: slots, "AppReg.dat", codes, the lookup of a
// bare program name in a private PATH and XDG data folder, and the dialog's
// refusals.
#include "prefs/launch_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>

#include <filesystem>
#include <fstream>

#include "platform/fs/path_map.h"
#include "platform/ui/modal_hook.h"
#include "prefs/pref_controls.h"
#include "tests/app/app_test_env.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

void WriteProgram(const std::string& posix) {
  std::filesystem::create_directories(std::filesystem::path(posix).parent_path());
  std::ofstream(posix) << "#!/bin/sh\n";
  chmod(posix.c_str(), 0755);
}

std::string Win(const std::string& posix) {
  std::string win;
  EXPECT_TRUE(platform::fs::ToWindowsPath(posix, win)) << posix;
  return win;
}

class LaunchTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    m_world = std::make_unique<app_test::CAppWorld>();
    m_oldPath = getenv("PATH") ? getenv("PATH") : "";
    m_oldData = getenv("XDG_DATA_DIRS") ? getenv("XDG_DATA_DIRS") : "";
    setenv("PATH", m_world->Posix("bin").c_str(), 1);
    setenv("XDG_DATA_DIRS", m_world->Posix("share").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", m_oldPath.c_str(), 1);
    setenv("XDG_DATA_DIRS", m_oldData.c_str(), 1);
    m_world.reset();
    CGuiTest::TearDown();
  }
  std::unique_ptr<app_test::CAppWorld> m_world;
  std::string m_oldPath, m_oldData;
};

}  // namespace

TEST(LaunchEntries, CodesAndAppRegLines) {
  const struct {
    int start, conversion, code;
  } codes[] = {{1, 2, 0x404}, {0, 0, 0x102}, {2, 3, 0x808}, {1, -1, 0x100}};
  for (const auto& c : codes) {
    EXPECT_EQ(c.code, BuildLaunchCode(c.start, c.conversion));
    if (c.conversion < 0) continue;
    int start = -1, conversion = -1;
    SplitLaunchCode(c.code, &start, &conversion);
    EXPECT_EQ(c.start, start);
    EXPECT_EQ(c.conversion, conversion);
  }
  const std::vector<LaunchEntry> registered = {{"PRINT", "", -1}};
  const auto offers =
      ParseAppRegData("印刷,,-1\r\nメール,,-3\r\nWord,,-9021\r\nlast,,-4", {{"印刷", "", -1}});
  ASSERT_EQ(2u, offers.size());  // the registered one and the last line are left out
  EXPECT_SJIS_EQ("メール", offers[0].menu);
  EXPECT_EQ(-9021, offers[1].code);
  EXPECT_EQ(1u, ParseAppRegData("print,,-1\r\n\r\nx,,1\r\n", {}).size());
  EXPECT_EQ(1u, ParseAppRegData("a,,1\r\nno comma\r\nb,,2\r\n", {}).size());
  EXPECT_TRUE(ParseAppRegData("Print,,-1\r", registered).empty());
}

TEST_F(LaunchTest, BareNamesAreFoundInPathAndApplicationEntriesOnly) {
  WriteProgram(m_world->Posix("bin/viewer"));
  WriteProgram(m_world->Posix("opt/tool/tool-bin"));
  std::filesystem::create_directories(m_world->Posix("share/applications"));
  std::ofstream(m_world->Posix("share/applications/tool.desktop"))
      << "[Desktop Entry]\nName=Tool\nExec=" << m_world->Posix("opt/tool/tool-bin") << " %F\n";
  // A program elsewhere on the disk is not searched for.
  WriteProgram(m_world->Posix("elsewhere/hidden"));
  const struct {
    const char* name;
    std::string found;  // empty: not found
  } cases[] = {
      {"viewer", Win(m_world->Posix("bin/viewer"))},
      {"viewer.exe", Win(m_world->Posix("bin/viewer"))},
      {"tool", Win(m_world->Posix("opt/tool/tool-bin"))},
      {"hidden", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string path = c.name;
    EXPECT_EQ(!c.found.empty(), FindProgramFile(path)) << c.name;
    if (!c.found.empty()) {
      EXPECT_EQ(c.found, path) << c.name;
    }
  }
  // A path with a folder is taken only when it exists.
  std::string full = Win(m_world->Posix("elsewhere/hidden"));
  EXPECT_TRUE(FindProgramFile(full));
  std::string missing = Win(m_world->Posix("elsewhere")) + "\\nothing";
  EXPECT_FALSE(FindProgramFile(missing));
  // An application entry chosen by its path stands for its program.
  std::string entry = Win(m_world->Posix("share/applications/tool.desktop"));
  EXPECT_TRUE(FindProgramFile(entry));
  EXPECT_EQ(Win(m_world->Posix("opt/tool/tool-bin")), entry);
}

TEST_F(LaunchTest, DialogStoresFoundProgramsAndRefusesWhatItCannot) {
  WriteProgram(m_world->Posix("bin/viewer"));
  CProfile& profile = m_world->Profile();
  {
    std::vector<LaunchEntry> entries;
    for (int i = 0; i < 13; ++i) entries.push_back({"entry" + std::to_string(i), "", -1});
    SaveLaunchEntries(profile, entries);
  }
  CDlgAppRegister dialog(nullptr, profile, "メール,,-3\r\n");
  platform::ui::ScriptMessageBox(IDOK);
  dialog.SetFields("nosuch", "Missing", 1, 2);
  EXPECT_FALSE(dialog.Add());
  EXPECT_SJIS_EQ("ファイルが見つかりません。\nnosuch", platform::ui::ModalRecords().back().text);

  dialog.SetFields("viewer", "Viewer", 1, 2);
  ASSERT_TRUE(dialog.Add());
  EXPECT_EQ(Win(m_world->Posix("bin/viewer")), dialog.Entries().back().path);
  EXPECT_EQ(0x404, dialog.Entries().back().code);

  // The fifteenth entry is refused.
  platform::ui::ScriptMessageBox(IDOK);
  dialog.Offered()->SetSelection(0);
  EXPECT_FALSE(dialog.Add());
  EXPECT_SJIS_EQ("登録可能数を超えます。\n登録をキャンセルします。",
                 platform::ui::ModalRecords().back().text);
  dialog.PressOk();
  const auto stored = LoadLaunchEntries(profile);
  ASSERT_EQ(14u, stored.size());
  EXPECT_EQ("Viewer", stored.back().menu);
  EXPECT_EQ(0x404, stored.back().code);
}

// The program field shows the program's path as the system names it and
// takes such a path back; a missing one is named the same way.
TEST_F(LaunchTest, TheProgramFieldSpeaksTheSystemsPaths) {
  WriteProgram(m_world->Posix("bin/viewer"));
  CProfile& profile = m_world->Profile();
  SaveLaunchEntries(profile, {});
  CDlgAppRegister dialog(nullptr, profile, "");
  dialog.SetFields(Win(m_world->Posix("bin/viewer")), "Viewer", 1, 2);
  EXPECT_EQ(m_world->Posix("bin/viewer"), prefs::GetText(&dialog, 10033));
  ASSERT_TRUE(dialog.Add());
  EXPECT_EQ(Win(m_world->Posix("bin/viewer")), dialog.Entries().back().path);

  dialog.SetFields("", "Gone", 1, 2);
  prefs::SetText(&dialog, 10033, m_world->Posix("bin/gone"));
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_FALSE(dialog.Add());
  EXPECT_SJIS_EQ("ファイルが見つかりません。\n" + m_world->Posix("bin/gone"),
                 platform::ui::ModalRecords().back().text);
}

TEST_F(LaunchTest, BuiltInTargetsMoveFromTheOfferAndKeepTheirImageOptions) {
  CProfile& profile = m_world->Profile();
  SaveLaunchEntries(profile, {});
  CDlgAppRegister dialog(nullptr, profile, "PDF,,-5\r\nScriptora,,-9001\r\n");
  ASSERT_EQ(2u, dialog.Offered()->GetCount());
  // A sibling product that is not there is refused with its message.
  dialog.Offered()->SetSelection(1);
  wxCommandEvent select(wxEVT_LISTBOX, 10043);
  select.SetInt(1);
  dialog.Offered()->GetEventHandler()->ProcessEvent(select);
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_FALSE(dialog.Add());
  EXPECT_SJIS_EQ("Scriptora を発見できませんでした。", platform::ui::ModalRecords().back().text);
  // The PDF target is taken without a test and leaves the offer.
  dialog.Offered()->SetSelection(0);
  select.SetInt(0);
  dialog.Offered()->GetEventHandler()->ProcessEvent(select);
  EXPECT_TRUE(dialog.FindWindow(1072)->IsShown());
  ASSERT_TRUE(dialog.Add());
  EXPECT_EQ(1u, dialog.Offered()->GetCount());
  EXPECT_EQ(-5, dialog.Entries().back().code);
  // "更新" writes its image options at once; the dialog is then cancelled.
  dynamic_cast<wxChoice*>(dialog.FindWindow(1072))->SetSelection(2);
  ASSERT_TRUE(dialog.UpdateEntry());
  EXPECT_EQ(2, profile.GetProfileInt("Browser", "AppRegPDFImageSize", 0));
  EXPECT_TRUE(LoadLaunchEntries(profile).empty());
  // Deleting it does not bring it back to the offer.
  platform::ui::ScriptMessageBox(IDOK);
  dialog.Delete();
  EXPECT_TRUE(dialog.Entries().empty());
  EXPECT_EQ(1u, dialog.Offered()->GetCount());
}

// The toolkit's file dialog needs the system's data folders: no private
// XDG data folder here.
class LaunchDialogTest : public quillary::testing::CGuiTest {
 protected:
  app_test::CAppWorld m_world;
};

TEST_F(LaunchDialogTest, TheFileDialogOffersProgramsAndApplicationEntries) {
  CDlgAppRegister dialog(nullptr, m_world.Profile(), "");
  wxString wildcard, start;
  platform::ui::ScriptToolkitDialog([&](wxDialog& shown) {
    if (auto* files = dynamic_cast<wxFileDialog*>(&shown)) {
      wildcard = files->GetWildcard();
      start = files->GetDirectory();
    }
    return static_cast<int>(wxID_CANCEL);
  });
  wxCommandEvent press(wxEVT_BUTTON, 10044);
  dialog.GetEventHandler()->ProcessEvent(press);
  const std::string filter(wildcard.utf8_str());
  EXPECT_EQ(std::string::npos, filter.find(".exe")) << filter;
  EXPECT_NE(std::string::npos, filter.find("*.desktop")) << filter;
  // At the root of the program folder's drive, as the system names it.
  EXPECT_EQ("/", std::string(start.utf8_str()));
}
