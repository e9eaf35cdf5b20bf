// Documents of other programs as the real quillary turns them into
// pictures: a word-processor document of a desktop gets its thumbnail and
// becomes page images through the virtual printer, whose window shows while
// the document is printed; the launcher's PDF-printer entry forwards it to
// the printer with that product's driver. Screenshots are kept in
// screenshots/vprinter.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../app/app_test_env.h"
#include "app/quillary_app.h"
#include "platform/ipc/ipc.h"
#include "platform/process/process.h"
#include "platform/ui/winuser.h"
#include "prefs/launch_settings.h"
#include "resources/quillary/command_ids.h"
#include "store/filing_store.h"
#include "tests/platform/print/cups_testing.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/test_tools.h"

// After the store, which brings its date type.
#include "e2e_desktop.h"
#include "e2e_rows.h"
#include "e2e_screen.h"
#include "e2e_testing.h"

namespace {

using quillary::testing::RunFor;
using quillary::testing::RunUntil;
namespace fs = std::filesystem;

// The program gives the office suite two minutes for one document, and the
// pictures of its pages are made after that: a document's wait is both,
// which a small machine that runs other tests meets even while the suite
// makes its first profile. The printer's window shows before the suite
// starts.
constexpr int kOfficeDocumentMs = 240000;
constexpr int kPrinterWindowMs = 60000;

class VirtualPrinterProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    QUILLARY_SKIP_WITHOUT_TOOL("soffice", "libreoffice-writer-nogui");
    QUILLARY_SKIP_WITHOUT_TOOL("pdftoppm", "poppler-utils");
    e2e::UseWorldAsHome(world);
    CProfile& profile = world.Profile();
    dbFile = world.Posix("docs/Filing/qx7.mdb");
    fs::create_directories(world.Posix("docs/Filing"));
    FolderRecord root;
    ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(world, &root));
    // A letter of two pages, filed without a thumbnail.
    std::ofstream(world.Posix("docs/Filing/letter.rtf"))
        << "{\\rtf1\\fs96 First page\\page Second page}";
    ItemRecord item;
    item.FolderNo = root.FolderNo;
    item.Title = "letter";
    item.Ext = "rtf";
    item.ItemType = 4;
    item.ItemDateTime = item.AccessDateTime = e2e::Now();
    ASSERT_TRUE(TheFilingStore().Db().AddDocumentRows(item, nullptr, nullptr))
        << TheFilingStore().Db().GetErrorText();
    letterNo = item.ItemNo;
    TheFilingStore().CloseDesktop(0);
    TheFilingStore().FreeDesktopRegistrations();
    e2e::OpenDesktopAtStart(profile, world.Win("docs\\Filing\\qx7.mdb"), 1200, 900);
  }
  void TearDown() override {
    if (started) e2e::CloseProgram(process, frame);
    CGuiTest::TearDown();
  }
  std::string Shot(const std::string& name) {
    e2e::CScreen screen("screenshots/vprinter");
    return screen.Save(name);
  }
  const e2e::Row* Find(const std::vector<e2e::Row>& rows, LONG itemNo) {
    for (const e2e::Row& r : rows)
      if (r.itemNo == itemNo) return &r;
    return nullptr;
  }

  app_test::CAppWorld world;
  std::string dbFile;
  LONG letterNo = 0;
  bool started = false;
  PROCESS_INFORMATION process{};
  HWND frame = nullptr;
};

TEST_F(VirtualPrinterProgramTest, AnOfficeDocumentGetsItsThumbnailAndBecomesPageImages) {
  ASSERT_TRUE(e2e::StartToFrame(process, started, frame)) << Shot("start_failed");
  Shot("before");

  // The document selected, its thumbnail made again: the virtual printer's
  // window shows while the letter is printed.
  PostMessage(frame, WM_COMMAND, resources::cmd::ID_EDIT_SELECT_ALL, 0);
  RunFor(500);
  PostMessage(frame, WM_COMMAND, resources::cmd::ID_UPDATE_THUMBNAILS, 0);
  const char* printing = "画像抽出中(letter.rtf)";
  HWND window = nullptr;
  RunUntil([&] { return (window = FindWindow(nullptr, printing)) != nullptr; }, kPrinterWindowMs);
  ASSERT_NE(nullptr, window) << Shot("no_printer_window");
  RunFor(800);
  Shot("thumbnail_printing");
  const e2e::Row* letter = nullptr;
  std::vector<e2e::Row> rows;
  RunUntil(
      [&] {
        rows = e2e::ReadRows(dbFile);
        letter = Find(rows, letterNo);
        return letter && letter->thumbX > 0;
      },
      kOfficeDocumentMs);
  ASSERT_TRUE(letter && letter->thumbX > 0) << Shot("no_thumbnail");
  RunFor(2000);
  Shot("thumbnail");

  // Converted to page images: two pages stacked under the letter's title.
  PostMessage(frame, WM_COMMAND, resources::cmd::ID_TO_IMAGES, 0);
  RunUntil([&] { return FindWindow(nullptr, printing) != nullptr; }, kPrinterWindowMs);
  RunFor(800);
  Shot("converting");
  std::vector<const e2e::Row*> pages;
  const e2e::Row* stack = nullptr;
  RunUntil(
      [&] {
        rows = e2e::ReadRows(dbFile);
        pages.clear();
        stack = nullptr;
        for (const e2e::Row& r : rows) {
          if (r.type == 1 && r.title == "letter") stack = &r;
          if (r.type == 5 && r.mother != 0) pages.push_back(&r);
        }
        return stack && pages.size() == 2;
      },
      kOfficeDocumentMs);
  RunFor(4000);
  const std::string shown = Shot("converted");
  ASSERT_NE(nullptr, stack) << "see " << shown;
  ASSERT_EQ(2u, pages.size());
  for (const e2e::Row* page : pages) EXPECT_EQ(stack->itemNo, page->mother);
  // The file keeps its text as UTF-8.
  EXPECT_EQ(reinterpret_cast<const char*>(u8"letter の1頁目"), pages[0]->title);
  EXPECT_EQ(reinterpret_cast<const char*>(u8"letter の2頁目"), pages[1]->title);
  // Nothing of the printer's is left in the temporary folders.
  for (const auto& e : fs::recursive_directory_iterator(world.Posix()))
    EXPECT_NE(".prn", e.path().extension().string()) << e.path();
}

// The launcher's pdfFactory entry in the real program: the letter goes to
// the printer that reports that product's driver, printed by the office
// suite.
TEST_F(VirtualPrinterProgramTest, TheLetterIsForwardedToThePdfPrintersQueue) {
  QUILLARY_SKIP_WITHOUT_TOOL("cupsd", "cups-daemon");
  e2e::CInput input;
  ASSERT_TRUE(input.Usable());
  printtest::CPrivateCups cups({{"office pdf", true, false, "pdfFactory 2"}});
  ASSERT_EQ(cups.Failure(), "");
  SaveLaunchEntries(world.Profile(), {{"pdfFactory", "", -13}});
  ASSERT_TRUE(e2e::StartToFrame(process, started, frame)) << Shot("start_failed");
  PostMessage(frame, WM_COMMAND, resources::cmd::ID_EDIT_SELECT_ALL, 0);
  RunFor(500);
  input.AltKey("t");
  Shot("tools_menu");
  input.Key("1", false, 1200);
  ASSERT_TRUE(cups.WaitForOutput("office pdf", 1, kOfficeDocumentMs / 1000))
      << "see " << Shot("not_printed");
  RunFor(2000);
  Shot("forwarded");
}

}  // namespace
