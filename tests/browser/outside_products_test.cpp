// Handing the selection to the maker's outside products on a real desktop
// shown in a real data pane: stand-in programs registered in the test's
// private registry write down how they were started.
#include "browser/outside_products.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/frame.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "../app/app_test_env.h"
#include "app/app_globals.h"
#include "browser/data_pane.h"
#include "common/file_utils.h"
#include "common/system_utils.h"
#include "docfiles/imaging_ctrl.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "store/desktop_db.h"
#include "store/displayed_items.h"
#include "tests/browser/pane_testing.h"
#include "tests/platform/ui/gui_testing.h"

namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using pane_testing::Now;
using quillary::testing::RunFor;

constexpr int kJpeg = 10;
constexpr int kPng = 75;

std::string Slurp(const std::string& posix) {
  std::ifstream in(posix, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Utf8(const std::string& cp932) { return platform::text::ToUtf8(cp932).value(); }

class OutsideProductsTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    AppBusy = 0;
    fs::create_directories(world.Posix("docs/Filing"));
    ASSERT_NO_FATAL_FAILURE(pane_testing::OpenFilingDesktop(world));
    root.NodeKind = KIND_LOCAL_DESKTOP;
    root.RegistrationNo = 1;
    ASSERT_EQ(0, TheFilingStore().FindFolderByPath(nullptr, root, false));
    FolderRecord current = root;
    TheFilingStore().SelectFolder(&current, nullptr);
    frame = new wxFrame(nullptr, wxID_ANY, "outside", wxPoint(0, 0), wxSize(900, 600));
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

  // A stand-in program: each start appends its arguments, one a line,
  // and a line "--" to the log.
  void MakeStandIn(const std::string& posix) {
    fs::create_directories(fs::path(posix).parent_path());
    // One append for the whole start: starts running side by side never
    // mix their lines.
    std::ofstream(posix) << "#!/bin/sh\nt=$(mktemp)\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; "
                            "done > \"$t\"\necho -- >> \"$t\"\ncat \"$t\" >> '"
                         << Log() << "'\nrm -f \"$t\"\n";
    fs::permissions(posix, fs::perms::owner_all);
  }
  std::string Log() const { return world.Posix("started.txt"); }
  // The argument lists of the starts so far (waiting a little for a
  // program that is still starting).
  std::vector<std::vector<std::string>> Starts(size_t atLeast) {
    std::vector<std::vector<std::string>> starts;
    for (int i = 0; i < 100; ++i) {
      starts.clear();
      std::istringstream lines(Slurp(Log()));
      std::vector<std::string> current;
      for (std::string line; std::getline(lines, line);) {
        if (line == "--") {
          starts.push_back(current);
          current.clear();
        } else {
          current.push_back(line);
        }
      }
      if (starts.size() >= atLeast) break;
      RunFor(50);
    }
    return starts;
  }

  void InstallQuillformPro(int version) {
    const std::string folder = "qf dir " + std::to_string(version);
    MakeStandIn(world.Posix(folder + "/qfrmpro" + std::to_string(version) + ".exe"));
    const std::string inst = world.Win(folder + "\\");
    const std::string key =
        "SOFTWARE\\Veltrasoft\\Quillform Pro\\" + std::to_string(version) + ".0";
    ASSERT_EQ(0, WriteRegistryString(HKEY_LOCAL_MACHINE, key, "InstPath", inst.c_str(),
                                     static_cast<DWORD>(inst.size() + 1)));
  }

  CDesktopDb& Db() { return TheFilingStore().Db(); }
  std::string Win(const std::string& name) const { return world.Win("docs\\Filing\\") + name; }

  LONG AddRow(const std::string& title, const std::string& ext, LONG type) {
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
    EXPECT_TRUE(Db().AddDocumentRows(item, &thumb, nullptr)) << Db().GetErrorText();
    return item.ItemNo;
  }
  LONG AddPicture(const std::string& title, const std::string& ext, int format) {
    CImagingCtrl& c = theImagingCtrl;
    EXPECT_EQ(0, c.CreateBitmap(40.0f, 30.0f, 24));
    c.Fill(0x336699);
    EXPECT_EQ(
        0, c.SaveImageFile(Win(title + "." + ext).c_str(), static_cast<short>(format), 24, 0, 0));
    c.SetBitmap(0);
    return AddRow(title, ext, 5);
  }
  LONG AddPdf(const std::string& title) {
    std::string posix;
    EXPECT_TRUE(platform::fs::ToPosixPath(Win(title + ".pdf"), posix));
    std::ofstream(posix) << "%PDF-1.4\n";
    return AddRow(title, "pdf", 8);
  }
  // A stack of the documents, its current page `current`.
  LONG Stack(std::vector<LONG> pages, LONG current) {
    ItemRecord stack;
    stack.FolderNo = root.FolderNo;
    stack.Title = "束";
    stack.PageNo = current;
    EXPECT_TRUE(Db().StackItems(pages.data(), static_cast<LONG>(pages.size()), stack))
        << Db().GetErrorText();
    return stack.ItemNo;
  }
  void ShowAndSelect(const std::vector<LONG>& itemNos) {
    FolderRecord folder = root;
    pane->ShowFolder(folder, nullptr, 0, false);
    for (LONG itemNo : itemNos) {
      const int id = DisplayedItems().FindIdByItemNo(itemNo);
      ASSERT_GT(id, 0) << itemNo;
      DisplayedItems().FindById(id)->Selected = 1;
    }
  }
  std::vector<std::string> Shown() { return quillary::testing::TakeMessageBoxTexts(); }

  app_test::CAppWorld world;
  FolderRecord root;
  wxFrame* frame = nullptr;
  CDataShowPane* pane = nullptr;
};

TEST_F(OutsideProductsTest, MissingProductsAreTold) {
  const LONG a = AddPicture("写真", "jpg", kJpeg);
  ASSERT_NO_FATAL_FAILURE(ShowAndSelect({a}));
  const struct {
    std::function<void()> launch;
    const char* message;
  } cases[] = {
      {[&] { LaunchScriptora(*pane); }, "Scriptora を発見できませんでした。"},
      {[&] { LaunchCardwise(*pane); }, "Cardwise を発見できませんでした。"},
      {[&] { LaunchQuillform(*pane, QuillformEdition::Pro); },
       "Quillform PRO を発見できませんでした。"},
      {[&] { LaunchQuillform(*pane, QuillformEdition::Edit); },
       "Quillform 編集・校正用 を発見できませんでした。"},
      {[&] { LaunchQuillform(*pane, QuillformEdition::Form); },
       "Quillform フォーム入力用 を発見できませんでした。"},
  };
  for (const auto& c : cases) {
    ui::ScriptMessageBox(IDOK);
    c.launch();
    EXPECT_EQ(std::vector<std::string>{c.message}, Shown());
  }
  EXPECT_FALSE(fs::exists(Log()));
}

// Only the stack's current page goes, as one argument however its path is
// spelt; several files or none are refused.
TEST_F(OutsideProductsTest, QuillformGetsOneFileOfTheSelection) {
  ASSERT_NO_FATAL_FAILURE(InstallQuillformPro(6));
  ASSERT_NO_FATAL_FAILURE(InstallQuillformPro(8));
  const LONG p1 = AddPicture("頁 一", "jpg", kJpeg);
  const LONG p2 = AddPicture("頁 二", "png", kPng);
  const LONG p3 = AddPdf("頁 三");
  const LONG stack = Stack({p1, p2, p3}, 3);
  ASSERT_NO_FATAL_FAILURE(ShowAndSelect({stack}));
  LaunchQuillform(*pane, QuillformEdition::Pro);
  EXPECT_TRUE(Shown().empty());
  auto starts = Starts(1);
  ASSERT_EQ(1u, starts.size());
  EXPECT_EQ(std::vector<std::string>{Utf8(Win("頁 三.pdf"))}, starts[0]);

  const LONG other = AddPicture("別", "jpg", kJpeg);
  const LONG text = AddRow("メモ", "txt", 2);
  ASSERT_NO_FATAL_FAILURE(ShowAndSelect({stack, other}));
  ui::ScriptMessageBox(IDOK);
  LaunchQuillform(*pane, QuillformEdition::Pro);
  EXPECT_EQ(std::vector<std::string>{"複数の画像は渡せません。"}, Shown());
  DisplayedItems().RemoveAll();
  ASSERT_NO_FATAL_FAILURE(ShowAndSelect({text}));
  ui::ScriptMessageBox(IDOK);
  LaunchQuillform(*pane, QuillformEdition::Pro);
  EXPECT_EQ(std::vector<std::string>{"画像データが選択されていません。"}, Shown());
  EXPECT_EQ(1u, Starts(1).size());
}

// The pictures of the selection (a stack's image pages in page order)
// become BMP copies in the work folder, listed one a line in the name-list
// file the launcher is started with.
TEST_F(OutsideProductsTest, CardwiseGetsBmpCopiesThroughANameList) {
  MakeStandIn(world.Posix("prog/bin/pivotrun4"));
  const std::string appPath = "Z:\\pivot\\";
  ASSERT_EQ(0, WriteRegistryString(HKEY_CURRENT_USER, "Software\\Veltrasoft\\Pivotrun2", "AppPath",
                                   appPath.c_str(), static_cast<DWORD>(appPath.size() + 1)));
  const LONG a = AddPicture("名刺 一", "jpg", kJpeg);
  const LONG p1 = AddPicture("名刺 二", "bmp", 6);
  const LONG p2 = AddPdf("資料");
  const LONG stack = Stack({p1, p2}, 1);
  ASSERT_NO_FATAL_FAILURE(ShowAndSelect({a, stack}));
  LaunchCardwise(*pane);
  EXPECT_TRUE(Shown().empty());
  // Two launcher checks and the hand-over (the programs run side by side,
  // so their lines may come in any order).
  const auto starts = Starts(3);
  ASSERT_EQ(3u, starts.size());
  std::string handOver;
  int checks = 0;
  for (const auto& start : starts) {
    ASSERT_EQ(1u, start.size());
    if (start[0] == "/c")
      ++checks;
    else
      handOver = start[0];
  }
  EXPECT_EQ(2, checks);
  ASSERT_FALSE(handOver.empty());
  ASSERT_EQ('@', handOver[0]);
  std::string list;
  ASSERT_TRUE(platform::fs::ToPosixPath(platform::text::ToCp932(handOver.substr(1)).value(), list));
  EXPECT_EQ("CwiseFile.nam", fs::path(list).filename().string());
  const std::string folder = TheFilingStore().GetLongTempFolder() + "\\";
  // The list is plain text of the program's code page; a BMP keeps its name.
  EXPECT_EQ(folder + "名刺 一.BMP\r\n" + folder + "名刺 二.bmp\r\n", Slurp(list));
  platform::imaging::FileInfo info;
  std::string copy;
  ASSERT_TRUE(platform::fs::ToPosixPath(folder + "名刺 一.BMP", copy));
  ASSERT_EQ(0, platform::imaging::GetFileInfo(copy, 0, info));
  EXPECT_EQ(6, info.format);
  EXPECT_EQ(24, info.bits);
}

// The selection's pictures (a stack's image pages, its PDF left out) go
// to the registered word processor as one new document; without any office
// application the user is told.
TEST_F(OutsideProductsTest, PicturesGoToTheOfficeApplicationAsOneDocument) {
  MakeStandIn(world.Posix("office apps/writer"));
  const std::string server = "\"" + world.Win("office apps\\writer") + "\" /Automation";
  const std::string clsid = "{00000000-1111-2222-3333-444444444444}";
  ASSERT_EQ(0, WriteRegistryString(HKEY_CLASSES_ROOT, "Word.Application\\CLSID", "", clsid.c_str(),
                                   static_cast<DWORD>(clsid.size() + 1)));
  ASSERT_EQ(0, WriteRegistryString(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\LocalServer32", "",
                                   server.c_str(), static_cast<DWORD>(server.size() + 1)));
  const LONG p1 = AddPicture("写真 一", "jpg", kJpeg);
  const LONG p2 = AddPicture("写真 二", "png", kPng);
  const LONG p3 = AddPdf("資料");
  const LONG stack = Stack({p1, p2, p3}, 1);
  ASSERT_NO_FATAL_FAILURE(ShowAndSelect({stack}));
  TransferImagesToOffice(*pane, 1);
  EXPECT_TRUE(Shown().empty());
  const auto starts = Starts(1);
  ASSERT_EQ(1u, starts.size());
  ASSERT_EQ(1u, starts[0].size());
  const std::string document = starts[0][0];
  EXPECT_EQ(".odt", document.substr(document.size() - 4));
  // The package holds the two pictures and nothing of the PDF.
  const std::string bytes = Slurp(document);
  EXPECT_NE(std::string::npos, bytes.find("Pictures/1.jpg"));
  EXPECT_NE(std::string::npos, bytes.find("Pictures/2.png"));
  EXPECT_EQ(std::string::npos, bytes.find("Pictures/3."));

  // No spreadsheet registered and no office suite on the path.
  const char* path = std::getenv("PATH");
  const std::string savedPath = path ? path : "";
  setenv("PATH", world.Posix("empty").c_str(), 1);
  ui::ScriptMessageBox(IDOK);
  TransferImagesToOffice(*pane, 2);
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_EQ(std::vector<std::string>{"Excel を発見できませんでした。"}, Shown());
  EXPECT_EQ(1u, Starts(1).size());
}

TEST_F(OutsideProductsTest, NameListsAndCardDepths) {
  // A list already there is kept: the next free numbered name is used.
  const std::string folder = world.Win("lists\\");
  fs::create_directories(world.Posix("lists"));
  const std::string first =
      WriteNameListFile(folder, "ScripFile.nam", {"C:\\a 1.jpg", "C:\\表.png"});
  EXPECT_EQ(folder + "ScripFile.nam", first);
  const std::string second = WriteNameListFile(folder, "ScripFile.nam", {"C:\\b.jpg"});
  EXPECT_EQ(folder + "ScripFile2.nam", second);
  EXPECT_EQ("C:\\a 1.jpg\r\nC:\\表.png\r\n", Slurp(world.Posix("lists/ScripFile.nam")));
  EXPECT_EQ("C:\\b.jpg\r\n", Slurp(world.Posix("lists/ScripFile2.nam")));
  // A folder that does not exist: no list.
  EXPECT_EQ("", WriteNameListFile(world.Win("none\\"), "x.nam", {"C:\\b.jpg"}));

  const int depths[][2] = {{1, 1}, {2, 4},   {3, 4},   {4, 4},   {5, 8},   {7, 8},
                           {8, 8}, {16, 16}, {24, 24}, {32, 32}, {12, 24}, {0, 24}};
  for (const auto& d : depths) EXPECT_EQ(d[1], CardProductDepth(d[0])) << d[0];
}

}  // namespace
