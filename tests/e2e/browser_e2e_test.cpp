// The main road of the program as a user walks it, with the real quillary
// started under the test display with a private home: a local folder of
// pictures, PDF files and texts registered as a desktop, the desktop's
// folder selected at start-up, its documents shown as thumbnails in the
// five sizes and in the two list modes. Screenshots of every step are kept
// in the test folder's "screenshots" folder.
#include <fcntl.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../app/app_test_env.h"
#include "app/quillary_app.h"
#include "common/file_utils.h"
#include "e2e_testing.h"
#include "x_input.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/ipc/ipc.h"
#include "platform/process/process.h"
#include "platform/sys/sysapi.h"
#include "store/filing_store.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/temp_folder.h"

namespace {

using e2e::Now;

namespace fs = std::filesystem;
namespace img = platform::imaging;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

using e2e::SaveScreen;

// A picture file of one colour with a darker band, and its thumbnail bytes.
void MakePicture(const std::string& posix, int format, int w, int h, img::Colour colour,
                 std::vector<BYTE>& thumb, int& tw, int& th) {
  img::CImage picture;
  ASSERT_EQ(0, img::CImage::Create(w, h, 24, picture));
  ASSERT_EQ(0, img::Fill(picture, colour));
  ASSERT_EQ(0, img::SaveFile(posix, picture, format, 24, format == img::kFormatJpeg ? 20 : 0, 0));
  tw = w >= h ? 160 : 160 * w / h;
  th = w >= h ? 160 * h / w : 160;
  ASSERT_EQ(0, img::Resize(picture, tw, th, 2));
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(0, img::SaveMemory(picture, img::kFormatJpeg, 24, 20, bytes));
  thumb.assign(bytes.begin(), bytes.end());
}

const char kPdf[] =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
    "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n"
    "trailer<</Root 1 0 R>>\n%%EOF\n";

class BrowserProgramTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    if (const std::string why = e2e::InstanceHeldElsewhere(); !why.empty()) GTEST_SKIP() << why;
    // A private home for the started program.
    e2e::UseWorldAsHome(world);
  }

  app_test::CAppWorld world;
};

// The title heading of the list in mode 7, on the screen (the frame at the
// screen's corner, its size from the profile).
constexpr struct {
  int x, y;
} kListTitleHeading = {270, 104};

TEST_F(BrowserProgramTest, SelectedDesktopShowsItsDocumentsInEveryViewMode) {
  // The folder: three pictures, two PDF files and two texts.
  const std::string folder = world.Posix("docs/Filing");
  fs::create_directories(folder);
  struct Doc {
    const char* title;
    const char* ext;
    LONG type;
  };
  const Doc docs[] = {{"red", "png", 5},    {"green", "jpg", 5},   {"blue", "png", 5},
                      {"report", "pdf", 8}, {"invoice", "pdf", 8}, {"memo", "txt", 2},
                      {"notes", "txt", 2}};
  const img::Colour colours[] = {0x2828DC, 0x3CB428, 0xDC5028};
  std::vector<std::vector<BYTE>> thumbs(3);
  int tw[3] = {0}, th[3] = {0};
  MakePicture(folder + "/red.png", img::kFormatPng, 400, 300, colours[0], thumbs[0], tw[0], th[0]);
  MakePicture(folder + "/green.jpg", img::kFormatJpeg, 300, 400, colours[1], thumbs[1], tw[1],
              th[1]);
  MakePicture(folder + "/blue.png", img::kFormatPng, 500, 500, colours[2], thumbs[2], tw[2], th[2]);
  for (const char* name : {"report.pdf", "invoice.pdf"})
    app_test::MakeFile(folder + "/" + name, kPdf);
  app_test::MakeFile(folder + "/memo.txt", "memo\r\n");
  app_test::MakeFile(folder + "/notes.txt", "notes\r\n");

  // Registered as a local desktop through the store, the documents written
  // as the import writes them.
  const std::string managementFile = world.Win("docs\\Filing\\qx7.mdb");
  CFilingStore& store = TheFilingStore();
  FolderRecord root;
  ASSERT_NO_FATAL_FAILURE(e2e::RegisterFilingDesktop(world, &root));
  for (size_t i = 0; i < std::size(docs); ++i) {
    ItemRecord item;
    item.FolderNo = root.FolderNo;
    item.Title = docs[i].title;
    item.Ext = docs[i].ext;
    item.ItemType = docs[i].type;
    item.ItemDateTime = item.AccessDateTime = Now();
    ThumbRecord thumb;
    if (i < 3) {
      thumb.ThumbDateTime = Now();
      thumb.ThumbSizeX = tw[i];
      thumb.ThumbSizeY = th[i];
      thumb.ThumbData = thumbs[i];
    }
    ASSERT_TRUE(store.Db().AddDocumentRows(item, i < 3 ? &thumb : nullptr, nullptr))
        << store.Db().GetErrorText();
  }
  store.CloseDesktop(0);
  store.FreeDesktopRegistrations();
  CProfile& profile = world.Profile();
  profile.WriteProfileString("Browser", "LocalDesktopPath0", managementFile.c_str());
  profile.WriteProfileString("Browser", "LocalDesktopLocalDBName0", "Local001.mdb");
  profile.WriteProfileString("Browser", "CurrentDesktopType", "274");
  profile.WriteProfileString("Browser", "CurrentDesktopPath", managementFile.c_str());
  profile.WriteProfileString("Browser", "CurrentDesktopID", "1");
  // The web viewer server is started by its own tests; started here it would
  // outlive this test's folders.
  profile.WriteProfileInt("Browser", "KankyoViewerWebServer", 0);
  profile.WriteProfileInt("Browser", "MainFrameWidth", 1200);
  profile.WriteProfileInt("Browser", "MainFrameHeight", 900);
  profile.WriteProfileInt("Browser", "MainFrameLeft", 0);
  profile.WriteProfileInt("Browser", "MainFrameTop", 0);

  // Start the program.
  ASSERT_NE(nullptr, std::getenv("QUILLARY_PROGRAM_DIR"));
  PROCESS_INFORMATION process;
  ASSERT_TRUE(e2e::StartProgramProcess("", &process));
  auto ended = [&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; };
  HWND frame = nullptr;
  ASSERT_TRUE(RunUntil(
      [&] {
        frame = FindRunningMainFrame();
        return frame || ended();
      },
      60000));
  ASSERT_NE(nullptr, frame) << "the program ended without its window";
  // The start-up restore selects the desktop; the status bar's count and
  // the pictures need a moment to be painted.
  RunFor(4000);
  std::vector<std::string> shots;
  shots.push_back(SaveScreen("browser_start"));
  const struct {
    int command;
    const char* name;
  } modes[] = {{32846, "browser_small"}, {32844, "browser_medium"},
               {32843, "browser_large"}, {32847, "browser_extra_large"},
               {32845, "browser_mixed"}, {32848, "browser_thumbnails_with_list"},
               {32842, "browser_list"},  {32845, "browser_back_to_mixed"}};
  for (const auto& mode : modes) {
    ASSERT_TRUE(PostMessage(frame, WM_COMMAND, static_cast<WPARAM>(mode.command), 0));
    RunFor(1500);
    ASSERT_FALSE(ended()) << "the program ended at " << mode.name;
    shots.push_back(SaveScreen(mode.name));
    if (mode.command == 32842) {
      // Two clicks on the title heading of the list: ascending, then
      // descending ("report" first).
      e2e::CXInput input;
      ASSERT_TRUE(input.Usable());
      for (int i = 0; i < 2; ++i) {
        input.MoveTo(kListTitleHeading.x, kListTitleHeading.y);
        input.Button(1, true);
        input.Button(1, false);
        RunFor(700);
      }
      shots.push_back(SaveScreen("browser_list_sorted_descending"));
    }
  }
  for (const std::string& shot : shots) EXPECT_FALSE(shot.empty());

  // The view mode the user chose last is the folder's own: it was written to
  // its row (mode 1, no grouping).
  ASSERT_TRUE(PostMessage(frame, WM_CLOSE, 0, 0));
  EXPECT_TRUE(RunUntil(ended, 20000));
  if (!ended()) TerminateProcess(process.hProcess, 9);
  WaitForSingleObject(process.hProcess, 5000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  {
    auto again = std::make_unique<DesktopRegistration>();
    again->Path = managementFile;
    again->LocalDBName = "Local001.mdb";
    store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(again));
    ASSERT_TRUE(store.OpenDesktop(KIND_LOCAL_DESKTOP, 1, 0));
    FolderRecord row;
    row.FolderNo = root.FolderNo;
    ASSERT_TRUE(store.Db().GetFolder(row));
    EXPECT_EQ(1, row.ExtFlag & 7);
    EXPECT_EQ(0x1000, row.ExtFlag & 0x7000);
    store.CloseDesktop(0);
    store.FreeDesktopRegistrations();
  }
  // The list's sort order and column widths were kept.
  EXPECT_EQ(2, profile.GetProfileInt("Browser", "LastSort", 0));
  EXPECT_EQ(150, profile.GetProfileInt("Browser", "ListPaneWidth0", 0));
}

}  // namespace
