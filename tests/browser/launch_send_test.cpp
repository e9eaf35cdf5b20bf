// Handing the selection of a real data pane to launch entries: a stand-in
// application (a small script) writes down the arguments and working folder
// of every start, and the tests read them back.
#include "browser/launch_send.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../app/app_test_env.h"
#include "app/app_globals.h"
#include "browser/data_pane.h"
#include "common/node_kinds.h"
#include "common/system_utils.h"
#include "docfiles/imaging_ctrl.h"
#include "output/ocr_session.h"
#include "platform/fs/path_map.h"
#include "platform/process/process.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "store/desktop_db.h"
#include "store/displayed_items.h"
#include "tests/browser/pane_testing.h"
#include "tests/platform/ocr/ocr_test_pages.h"
#include "tests/platform/ui/gui_testing.h"

namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using pane_testing::Now;
using quillary::testing::RunFor;

constexpr int kJpeg = 10;
constexpr int kPng = 75;
constexpr int kBmp = 6;

std::string Slurp(const std::string& posix) {
  std::ifstream in(posix, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string U8(const std::string& cp932) { return platform::text::ToUtf8(cp932).value(); }

// One start of the stand-in: its arguments and working folder.
struct Call {
  std::vector<std::string> arguments;
  std::string folder;
  bool operator<(const Call& o) const { return arguments < o.arguments; }
};

class LaunchTest : public quillary::testing::CGuiTest {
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
    frame = new wxFrame(nullptr, wxID_ANY, "launch", wxPoint(0, 0), wxSize(900, 600));
    pane = new CDataShowPane;
    ASSERT_TRUE(pane->CreateViews(false, 120, "pane", 0, frame, wxID_ANY));
    frame->Show();
    RunFor(50);
    // The stand-in application, in a folder whose name has a blank.
    fs::create_directories(world.Posix("apps/stand in"));
    fs::create_directories(world.Posix("calls"));
    const std::string script = world.Posix("apps/stand in/viewer");
    std::ofstream(script) << "#!/bin/sh\nout='" << world.Posix("calls")
                          << "'/call.$$\n"
                             "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.tmp\"\n"
                             "pwd > \"$out.pwd\"\nmv \"$out.tmp\" \"$out\"\n";
    fs::permissions(script, fs::perms::owner_all);
    program = world.Win("apps\\stand in\\viewer");
  }

  void TearDown() override {
    DisplayedItems().RemoveAll();
    if (frame) frame->Destroy();
    RunFor(50);
    TheFilingStore().CloseDesktop(0);
    TheFilingStore().FreeDesktopRegistrations();
    CGuiTest::TearDown();
  }

  // The starts recorded so far, once `count` of them have arrived (sorted
  // by their arguments: separate starts run side by side).
  std::vector<Call> Calls(size_t count) {
    for (int i = 0; i < 300 && Done().size() < count; ++i) RunFor(20);
    RunFor(100);  // nothing more arrives
    std::vector<Call> calls;
    for (const std::string& file : Done()) {
      Call call;
      std::string data = Slurp(file);
      for (size_t start = 0; start < data.size();) {
        const size_t end = data.find('\0', start);
        call.arguments.push_back(data.substr(start, end - start));
        start = end + 1;
      }
      call.folder = Slurp(file + ".pwd");
      if (!call.folder.empty() && call.folder.back() == '\n') call.folder.pop_back();
      calls.push_back(call);
      fs::remove(file);
      fs::remove(file + ".pwd");
    }
    std::sort(calls.begin(), calls.end());
    return calls;
  }
  std::vector<std::string> Done() const {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(world.Posix("calls"))) {
      const std::string name = e.path().filename().string();
      if (name.find('.', 5) == std::string::npos) files.push_back(e.path().string());
    }
    return files;
  }

  CDesktopDb& Db() { return TheFilingStore().Db(); }
  std::string Px(const std::string& name) const { return world.Posix("docs/Filing/") + U8(name); }
  std::string Win(const std::string& name) const { return world.Win("docs\\Filing\\") + name; }
  // The POSIX path of a work file.
  std::string Tmp(const std::string& name) {
    std::string posix;
    EXPECT_TRUE(platform::fs::ToPosixPath(TheFilingStore().GetTmpFolder(), posix));
    return posix + "/" + U8(name);
  }

  LONG AddRow(const std::string& title, const std::string& ext, LONG type, LONG extFlag = 0) {
    ItemRecord item;
    item.FolderNo = root.FolderNo;
    item.Title = title;
    item.Ext = ext;
    item.ItemType = type;
    item.ExtFlag = extFlag;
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
  LONG AddFile(const std::string& title, const std::string& ext, LONG type = 2, LONG extFlag = 0) {
    app_test::MakeFile(Px(title + "." + ext), "content of " + title);
    return AddRow(title, ext, type, extFlag);
  }
  void StoreText(LONG itemNo, const std::string& text) {
    TextRecord record;
    record.ItemNo = itemNo;
    record.TextDateTime = Now();
    record.TextData = text;
    ASSERT_TRUE(Db().WriteText(record));
  }
  LONG Stack(std::vector<LONG> pages, const std::string& title) {
    ItemRecord stack;
    stack.FolderNo = root.FolderNo;
    stack.Title = title;
    stack.PageNo = 1;
    EXPECT_TRUE(Db().StackItems(pages.data(), static_cast<int>(pages.size()), stack))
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
  // The message boxes shown since the last call: caption and text.
  std::vector<std::pair<std::string, std::string>> Shown() {
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& record : ui::ModalRecords())
      if (record.kind == ui::ModalKind::MessageBox) texts.emplace_back(record.caption, record.text);
    ui::ClearModalRecords();
    return texts;
  }
  void Send(int code) {
    SendSelectionToApplication(*pane, LaunchTarget{"stand-in", program, code});
  }

  app_test::CAppWorld world;
  FolderRecord root;
  wxFrame* frame = nullptr;
  CDataShowPane* pane = nullptr;
  std::string program;
};

// Documents of every kind, Japanese names and names with blanks and quote
// marks among them, arrive in the order of the selection, one argument
// each, a stack as its pages; the program runs in its own folder. With the
// code 0x4 every document starts the program once.
TEST_F(LaunchTest, DocumentsArriveAsOneArgumentEach) {
  const LONG pdf = AddFile("見積書", "pdf", 8);
  const LONG photo = AddPicture("写真 1", "jpg", kJpeg);
  const LONG quoted = AddFile("it's \x81\x67ok\x81\x68 memo", "txt");
  const LONG p1 = AddFile("一枚目", "txt");
  const LONG p2 = AddFile("二枚目", "txt");
  const LONG stack = Stack({p1, p2}, "束");
  ASSERT_NO_FATAL_FAILURE(ShowAndSelect({pdf, photo, quoted, stack}));
  std::vector<int> ids(8);
  ids.resize(static_cast<size_t>(pane->GetSelectedIds(ids.data(), 8)));
  std::vector<std::string> expected;
  for (int id : ids) {
    const ThumbItem* item = DisplayedItems().FindById(id);
    if (item->IsStack) {
      expected.push_back(Px("一枚目.txt"));
      expected.push_back(Px("二枚目.txt"));
    } else {
      expected.push_back(Px(item->ShownRecord.Title + "." + item->ShownRecord.Ext));
    }
  }
  Send(LAUNCH_IMAGE_FILE);
  EXPECT_TRUE(Shown().empty());
  std::vector<Call> calls = Calls(1);
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(expected, calls[0].arguments);
  EXPECT_EQ(world.Posix("apps/stand in"), calls[0].folder);

  Send(LAUNCH_IMAGE_FILE | LAUNCH_EACH);
  calls = Calls(5);
  ASSERT_EQ(5u, calls.size());
  std::vector<std::string> each;
  for (const Call& call : calls) {
    ASSERT_EQ(1u, call.arguments.size());
    each.push_back(call.arguments[0]);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, each);
}

// A file whose folder holds blanks, quote marks and what a shell would
// read is one argument, as it is: nothing splits, unquotes or expands it.
// (A Windows path cannot hold a double quote.)
TEST_F(LaunchTest, PathWithBlanksAndQuotesIsOneArgument) {
  const std::string folder = world.Posix("odd 'quoted' $HOME ; `ls` & dir");
  fs::create_directories(folder);
  app_test::MakeFile(folder + "/a  b.txt", "x");
  HANDLE process = platform::process::StartProgramWithFiles(
      program, {quillary::testing::ZPath(folder + "/a  b.txt"), ""}, "");
  ASSERT_NE(nullptr, process);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 10000));
  CloseHandle(process);
  const std::vector<Call> calls = Calls(1);
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ((std::vector<std::string>{folder + "/a  b.txt", ""}), calls[0].arguments);
  // A program that does not exist is not started.
  EXPECT_EQ(nullptr, platform::process::StartProgramWithFiles(world.Win("none"), {}, ""));
}

// Pictures as BMP copies of their own depth or of one bit, numbered when
// two titles meet, and as text files of their stored text; a picture that
// cannot be read is told and passes an empty argument.
TEST_F(LaunchTest, PicturesPassAsBmpCopiesOrTexts) {
  const LONG a = AddPicture("見積", "jpg", kJpeg);
  const LONG b = AddPicture("見積", "png", kPng);
  ASSERT_NO_FATAL_FAILURE(ShowAndSelect({a, b}));
  for (int code : {LAUNCH_IMAGE_BMP, LAUNCH_IMAGE_BMP1}) {
    Send(code);
    const std::vector<Call> calls = Calls(1);
    ASSERT_EQ(1u, calls.size());
    ASSERT_EQ(2u, calls[0].arguments.size());
    std::vector<std::string> names = calls[0].arguments;
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{Tmp("見積.bmp"), Tmp("見積2.bmp")}), names);
    for (const std::string& name : names) {
      ASSERT_EQ(0, theImagingCtrl.GetFileInfo(quillary::testing::ZPath(name).c_str(), 0, 0));
      EXPECT_EQ(kBmp, theImagingCtrl.GetInfoFormat());
      EXPECT_EQ(code == LAUNCH_IMAGE_BMP ? 24 : 1, theImagingCtrl.GetInfoBits());
    }
  }

  StoreText(a, "御見積金額 12,000円");
  StoreText(b, "second");
  DisplayedItems().FindById(DisplayedItems().FindIdByItemNo(b))->Selected = 0;
  Send(LAUNCH_IMAGE_TEXT);
  std::vector<Call> calls = Calls(1);
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(std::vector<std::string>{Tmp("見積.txt")}, calls[0].arguments);
  EXPECT_EQ("御見積金額 12,000円", Slurp(Tmp("見積.txt")));

  const LONG broken = AddFile("壊れ", "jpg", 5);
  ASSERT_NO_FATAL_FAILURE(ShowAndSelect({broken}));
  DisplayedItems().FindById(DisplayedItems().FindIdByItemNo(a))->Selected = 0;
  ui::ScriptMessageBox(IDOK);
  Send(LAUNCH_IMAGE_BMP);
  const auto shown = Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ("エラーが発生しました。\nファイル「" + platform::fs::PathForUser(Win("壊れ.jpg")) +
                "」は壊れています。",
            shown[0].second);
  calls = Calls(1);
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(std::vector<std::string>{""}, calls[0].arguments);
}

// A picture without a stored text is recognised now; the text is stored
// with the document and handed over as a text file.
TEST_F(LaunchTest, PictureWithoutTextIsRecognisedAndStored) {
  const std::vector<std::string> lines = {"請求書を受け取りました", "合計金額 12500円"};
  const platform::imaging::CImage page = ocr_testing::HorizontalPage(lines, 1200, 0, 1);
  ASSERT_EQ(0, platform::imaging::SaveFile(Px("請求書.bmp"), page, kBmp, 1, 0, 0));
  const LONG scan = AddRow("請求書", "bmp", 5);
  ASSERT_NO_FATAL_FAILURE(ShowAndSelect({scan}));
  Send(LAUNCH_IMAGE_TEXT);
  const std::vector<Call> calls = Calls(1);
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(std::vector<std::string>{Tmp("請求書.txt")}, calls[0].arguments);
  const std::string text = Slurp(Tmp("請求書.txt"));
  EXPECT_LT(ocr_testing::CharacterErrorRate(lines[0] + lines[1], text), 0.2) << text;
  TextRecord stored;
  stored.ItemNo = scan;
  LONG found = 0;
  ASSERT_TRUE(Db().ReadText(stored, &found));
  EXPECT_TRUE(found);
  EXPECT_EQ(text, stored.TextData);
  EXPECT_FALSE(TheOcrSession().Started());
}

// When the text file cannot be made (here its name is too long for the
// file system) the command stops with a message: no name of a file that
// does not exist is handed on.
TEST_F(LaunchTest, TextFileThatCannotBeMadeStopsTheCommand) {
  const std::string title(252, 'a');
  const LONG picture = AddFile(title, "jp", 5);
  StoreText(picture, "text");
  ASSERT_NO_FATAL_FAILURE(ShowAndSelect({picture}));
  ui::ScriptMessageBox(IDOK);
  Send(LAUNCH_IMAGE_TEXT);
  const auto shown = Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_NE(std::string::npos, shown[0].second.find("を作成できませんでした。"));
  EXPECT_TRUE(Calls(0).empty());
}

// The refusals before anything starts, and the entry that starts its
// program alone.
TEST_F(LaunchTest, RefusalsAndProgramsStartedAlone) {
  const LONG plain = AddFile("メモ", "txt");
  const LONG second = AddFile("メモ2", "txt");
  const LONG locked = AddFile("秘密", "txt", 2, 1);
  const LONG p1 = AddFile("頁1", "txt");
  const LONG p2 = AddFile("頁2", "txt", 2, 1);
  const LONG stack = Stack({p1, p2}, "束");
  struct Case {
    std::vector<LONG> selection;
    int code;
    std::string message;  // empty: the program starts
    size_t arguments;
  };
  const std::string encrypted = "暗号化されたファイルは他のアプリケーションに渡せません。";
  const Case cases[] = {
      {{}, LAUNCH_IMAGE_FILE, "データを選択してください", 0},
      {{plain, locked}, LAUNCH_IMAGE_FILE, encrypted, 0},
      {{stack}, LAUNCH_IMAGE_FILE, encrypted, 0},  // an encrypted page
      {{plain, second},
       LAUNCH_ONE_ONLY,
       "このアプリケーションは複数のファイルに対応していません",
       0},
      {{plain}, LAUNCH_ONE_ONLY, "", 1},
      {{}, LAUNCH_ALONE, "", 0},
      {{plain, second}, LAUNCH_ALONE, "", 0},
      {{locked}, LAUNCH_ALONE, encrypted, 0},
      {{}, -2, "データを選択してください。", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_NO_FATAL_FAILURE(ShowAndSelect(c.selection));
    if (!c.message.empty()) ui::ScriptMessageBox(IDOK);
    Send(c.code);
    const auto shown = Shown();
    if (c.message.empty()) {
      EXPECT_TRUE(shown.empty());
      const std::vector<Call> calls = Calls(1);
      ASSERT_EQ(1u, calls.size());
      EXPECT_EQ(c.arguments, calls[0].arguments.size());
    } else {
      ASSERT_EQ(1u, shown.size());
      EXPECT_EQ("アプリケーションの起動", shown[0].first);
      EXPECT_EQ(c.message, shown[0].second);
      EXPECT_TRUE(Calls(0).empty());
    }
    for (int i = 0; i < DisplayedItems().GetSize(); ++i) DisplayedItems().GetAt(i)->Selected = 0;
  }
}

// The built-in targets check the selection first: encrypted pictures do
// not count as pictures; PDF creation refuses a node that is no real
// folder; a missing product or office application is named.
TEST_F(LaunchTest, BuiltInTargetsCheckTheSelection) {
  const LONG locked = AddFile("秘密", "jpg", 5, 1);
  const LONG picture = AddPicture("写真", "jpg", kJpeg);
  struct Case {
    LONG selected;
    int code;
    std::string caption, message;  // empty: nothing shown
  };
  const Case cases[] = {
      {picture, -2, "", ""},
      {picture, -9003, "", ""},
      {locked, -9003, "Glyphra Hand", "画像がありません。"},
      {locked, -4, "OCR", "画像がありません。"},
      {locked, -11, "画像をMS Wordに転送", "画像がありません。"},
      {picture, -9001, "Scriptora", "Scriptora を発見できませんでした。"},
      {picture, -9021, "アプリケーションの起動", "Word を発見できませんでした。"},
      {picture, -9023, "アプリケーションの起動", "一太郎 を発見できませんでした。"},
      // The PDF printers' forwarding: no such print queue here.
      {picture, -13, "アプリケーションの起動", "pdfFactory を発見できませんでした。"},
      {picture, -14, "アプリケーションの起動", "FinePrint を発見できませんでした。"},
  };
  // The print service asked is a private one that does not run.
  setenv("CUPS_SERVER", world.Posix("no-print-service.sock").c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_NO_FATAL_FAILURE(ShowAndSelect({c.selected}));
    if (!c.message.empty()) ui::ScriptMessageBox(IDOK);
    RunBuiltInTarget(*pane, c.code);
    const auto shown = Shown();
    if (c.message.empty()) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(1u, shown.size());
      EXPECT_EQ(c.caption, shown[0].first);
      EXPECT_EQ(c.message, shown[0].second);
    }
    for (int i = 0; i < DisplayedItems().GetSize(); ++i) DisplayedItems().GetAt(i)->Selected = 0;
  }
  // PDF creation in a category node: refused before the selection counts.
  FolderRecord category = root;
  category.NodeKind = KIND_LOCAL_DESKTOP & ~NODE_GROUP_FOLDERS;
  TheFilingStore().SelectFolder(&category, nullptr);
  ui::ScriptMessageBox(IDOK);
  RunBuiltInTarget(*pane, -5);
  const auto shown = Shown();
  unsetenv("CUPS_SERVER");
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ("仮想フォルダではPDFファイルを作成できません。", shown[0].second);
}

// The office applications: found through their registered servers; Excel
// starts once per document, 一太郎 once with all; a picture goes as the
// text file of its stored text.
TEST_F(LaunchTest, OfficeApplicationsGetFilesAndTexts) {
  const auto registerServer = [&](const char* progId, const std::string& clsid) {
    const std::string server = "\"" + program + "\" /Automation";
    ASSERT_EQ(ERROR_SUCCESS, WriteRegistryString(HKEY_CLASSES_ROOT, std::string(progId) + "\\CLSID",
                                                 "", clsid.c_str(), clsid.size() + 1));
    ASSERT_EQ(ERROR_SUCCESS,
              WriteRegistryString(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\LocalServer32", "",
                                  server.c_str(), server.size() + 1));
  };
  registerServer("Excel.Application", "{00024500-0000-0000-C000-000000000046}");
  registerServer("JXW.Application", "{11111111-2222-3333-4444-555555555555}");
  const LONG sheet = AddFile("集計", "xls", 4);
  const LONG memo = AddFile("議事録", "txt");
  const LONG scan = AddPicture("伝票", "jpg", kJpeg);
  StoreText(scan, "伝票番号 42");
  ASSERT_NO_FATAL_FAILURE(ShowAndSelect({sheet, memo, scan}));
  const std::vector<std::string> files = {Px("集計.xls"), Px("議事録.txt"), Tmp("伝票.txt")};

  SendSelectionToOffice(*pane, 2);
  std::vector<Call> calls = Calls(3);
  ASSERT_EQ(3u, calls.size());
  std::vector<std::string> each;
  for (const Call& call : calls) {
    ASSERT_EQ(1u, call.arguments.size());
    each.push_back(call.arguments[0]);
  }
  std::vector<std::string> sorted = files;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, each);
  EXPECT_EQ("伝票番号 42", Slurp(Tmp("伝票.txt")));

  SendSelectionToOffice(*pane, 3);
  calls = Calls(1);
  ASSERT_EQ(1u, calls.size());
  std::vector<std::string> together = calls[0].arguments;
  std::sort(together.begin(), together.end());
  EXPECT_EQ(sorted, together);
}

TEST(LaunchNames, WorkingFoldersAndWorkFileTitles) {
  EXPECT_EQ("C:\\", ProgramWorkingFolder("C:\\app.exe"));
  EXPECT_EQ("D:\\tools", ProgramWorkingFolder("D:\\tools\\app.exe"));
  EXPECT_EQ("", ProgramWorkingFolder("app.exe"));
  // "表" ends in the byte of "\": it is no folder separator.
  EXPECT_EQ("Z:\\表", ProgramWorkingFolder("Z:\\表\\ソフト.exe"));
  EXPECT_EQ("a_b_c_d", WorkFileTitle("a/b:c\\d"));
  EXPECT_EQ("表示", WorkFileTitle("表示"));
  EXPECT_EQ("無題", WorkFileTitle(".."));
  EXPECT_EQ("無題", WorkFileTitle(""));
}

}  // namespace
