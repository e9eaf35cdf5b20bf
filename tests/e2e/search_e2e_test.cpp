// The search as a user runs it in the real program: Ctrl+F opens the search
// sheet, a word is typed and Enter searches; the hits are read back from
// the desktop's hit table and the result node is on the screen
// (screenshots in screenshots/).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../app/app_test_env.h"
#include "app/quillary_app.h"
#include "e2e_testing.h"
#include "store/filing_store.h"
#include "tests/platform/ui/gui_testing.h"
#include "x_input.h"

namespace {

namespace fs = std::filesystem;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

// The real hits (ExtFlag 1) of every client's hit table ("_<client>h") of
// the desktop's file.
std::vector<LONG> ReadHits(const std::string& posixDb) {
  std::vector<LONG> hits;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(posixDb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return hits;
  }
  sqlite3_busy_timeout(db, 5000);
  std::vector<std::string> tables;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE "
                         "'\\_%h' ESCAPE '\\'",
                         -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW)
      tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
  }
  sqlite3_finalize(statement);
  for (const std::string& table : tables) {
    const std::string sql = "SELECT ItemNo FROM \"" + table + "\" WHERE ExtFlag = 1";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW)
        hits.push_back(static_cast<LONG>(sqlite3_column_int(statement, 0)));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  std::sort(hits.begin(), hits.end());
  return hits;
}

class SearchProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(m_input.Usable()) << "the display has no XTest extension";
    setenv("HOME", m_world.Posix().c_str(), 1);
    setenv("XDG_DATA_HOME", m_world.Posix("share").c_str(), 1);
    m_world.Profile().WriteProfileInt("Browser", "FirstRunUpdateCheck", 1);
    m_world.Profile().WriteProfileInt("Browser", "AsyncUpdateCheck", 0);
    m_folder = m_world.Posix("docs/Filing");
    fs::create_directories(m_folder);
    MakeDesktop();
    ASSERT_TRUE(e2e::StartProgramProcess("", &m_process));
    m_started = true;
    ASSERT_TRUE(RunUntil(
        [&] {
          m_frame = FindRunningMainFrame();
          return m_frame || WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0;
        },
        60000));
    ASSERT_NE(nullptr, m_frame) << "the program ended without its window";
    // The start-up restore and the splash.
    RunFor(4000);
  }
  void TearDown() override {
    if (m_started) e2e::CloseProgram(m_process, m_frame);
    CGuiTest::TearDown();
  }

  LONG AddText(const std::string& title, const std::string& text) {
    std::ofstream(m_folder + "/" + title + ".txt", std::ios::binary) << text;
    ItemRecord item;
    item.FolderNo = m_root;
    item.Title = title;
    item.Ext = "txt";
    item.ItemType = 2;
    item.ItemDateTime = item.AccessDateTime = e2e::Now();
    EXPECT_TRUE(TheFilingStore().Db().AddDocumentRows(item, nullptr, nullptr));
    return item.ItemNo;
  }

  void MakeDesktop() {
    const std::string managementFile = m_world.Win("docs\\Filing\\qx7.mdb");
    FolderRecord root;
    ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(m_world, &root));
    m_root = root.FolderNo;
    // The word in a file without a text row, in a title, and nowhere.
    m_hitInText = AddText("report", "The meeting in tokyo starts at ten.");
    m_hitInTitle = AddText("tokyo-guide", "A guide to the city.");
    AddText("osaka", "Nothing about the capital here.");
    CFilingStore& store = TheFilingStore();
    store.CloseDesktop(0);
    store.FreeDesktopRegistrations();
    CProfile& profile = m_world.Profile();
    profile.WriteProfileString("Browser", "LocalDesktopPath0", managementFile.c_str());
    profile.WriteProfileString("Browser", "LocalDesktopLocalDBName0", "Local001.mdb");
    profile.WriteProfileString("Browser", "CurrentDesktopType", "274");
    profile.WriteProfileString("Browser", "CurrentDesktopPath", managementFile.c_str());
    profile.WriteProfileString("Browser", "CurrentDesktopID", "1");
    profile.WriteProfileInt("Browser", "KankyoViewerWebServer", 0);
    profile.WriteProfileInt("Browser", "MainFrameWidth", 1200);
    profile.WriteProfileInt("Browser", "MainFrameHeight", 900);
    profile.WriteProfileInt("Browser", "MainFrameLeft", 0);
    profile.WriteProfileInt("Browser", "MainFrameTop", 0);
  }

  void Key(const std::string& name, bool control = false) {
    m_input.Key(name, control);
    RunFor(300);
  }

  app_test::CAppWorld m_world;
  e2e::CXInput m_input;
  std::string m_folder;
  LONG m_root = 0, m_hitInText = 0, m_hitInTitle = 0;
  bool m_started = false;
  PROCESS_INFORMATION m_process{};
  HWND m_frame = nullptr;
};

TEST_F(SearchProgramTest, CtrlFSearchesAWordAndShowsTheHits) {
  e2e::SaveScreen("search_start");
  Key("f", true);
  RunFor(1500);
  for (char c : std::string("tokyo")) Key(std::string(1, c));
  e2e::SaveScreen("search_sheet");
  Key("Return");
  const std::string db = m_folder + "/qx7.mdb";
  const std::vector<LONG> expected = {std::min(m_hitInText, m_hitInTitle),
                                      std::max(m_hitInText, m_hitInTitle)};
  EXPECT_TRUE(RunUntil([&] { return ReadHits(db) == expected; }, 20000))
      << "hits: " << ReadHits(db).size();
  RunFor(1500);
  EXPECT_FALSE(e2e::SaveScreen("search_result").empty());
  // The words went into the history of the sheet.
  EXPECT_EQ("tokyo", m_world.Profile().GetProfileString("Browser", "SearchWordHistory0", ""));
}

}  // namespace
