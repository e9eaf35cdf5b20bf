// Sending documents by mail on a real desktop shown in a real data pane: a
// stand-in mail program, registered as the mailto: handler in a private XDG
// data folder, writes down the link xdg-email hands it, and the tests read
// the attachments back from it.
#include "browser/mail_send.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "../app/app_test_env.h"
#include "app/app_globals.h"
#include "browser/browser_wnd.h"
#include "browser/data_pane.h"
#include "dialogs/picture_read.h"
#include "docfiles/imaging_ctrl.h"
#include "platform/registry/profile.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "store/desktop_db.h"
#include "store/displayed_items.h"
#include "tests/browser/pane_testing.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"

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

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

class MailTest : public quillary::testing::CGuiTest {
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
    frame = new wxFrame(nullptr, wxID_ANY, "mail", wxPoint(0, 0), wxSize(900, 600));
    pane = new CDataShowPane;
    ASSERT_TRUE(pane->CreateViews(false, 120, "pane", 0, frame, wxID_ANY));
    frame->Show();
    RunFor(50);
    // No reduction question unless a test asks for one.
    SetFactorChoice(0);
  }

  void TearDown() override {
    DisplayedItems().RemoveAll();
    if (frame) frame->Destroy();
    RunFor(50);
    TheFilingStore().CloseDesktop(0);
    TheFilingStore().FreeDesktopRegistrations();
    CGuiTest::TearDown();
  }

  // The stand-in mail program and its registration as the mailto: handler.
  void InstallMailProgram() { app_test::InstallMailStandIn(world, Received()); }
  std::string Received() const { return world.Posix("received.txt"); }

  // The attachments of every message the stand-in received (UTF-8 POSIX
  // paths), one list per message.
  std::vector<std::vector<std::string>> Messages() const {
    // A mail program still starting when the hand-over wait ended writes
    // a little later.
    for (int i = 0; i < 300 && !fs::exists(Received()); ++i) RunFor(100);
    std::vector<std::vector<std::string>> messages;
    std::istringstream lines(Slurp(Received()));
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> files;
      const size_t query = line.find('?');
      std::string rest = query == std::string::npos ? "" : line.substr(query + 1);
      std::istringstream parts(rest);
      for (std::string part; std::getline(parts, part, '&');)
        if (part.rfind("attach=", 0) == 0) files.push_back(PercentDecode(part.substr(7)));
      messages.push_back(files);
    }
    return messages;
  }

  void SetFactorChoice(int choice) {
    BrowserProfile().WriteProfileInt("Browser", "AppRegMLImageSize", choice);
    BrowserProfile().WriteProfileInt("Browser", "AppRegMLImageSizeCheck", 0);
  }

  CDesktopDb& Db() { return TheFilingStore().Db(); }
  std::string Px(const std::string& name) const {
    return world.Posix("docs/Filing/") + platform::text::ToUtf8(name).value();
  }
  std::string Win(const std::string& name) const { return world.Win("docs\\Filing\\") + name; }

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
  LONG AddPicture(const std::string& title, const std::string& ext, int format, int w, int h,
                  int dpi, LONG type = 5) {
    CImagingCtrl& c = theImagingCtrl;
    EXPECT_EQ(0, c.CreateBitmap(static_cast<float>(w), static_cast<float>(h), 24));
    c.Fill(0x336699);
    c.SetXResolution(static_cast<short>(dpi));
    c.SetYResolution(static_cast<short>(dpi));
    EXPECT_EQ(
        0, c.SaveImageFile(Win(title + "." + ext).c_str(), static_cast<short>(format), 24, 0, 0));
    c.SetBitmap(0);
    return AddRow(title, ext, type);
  }
  LONG AddFile(const std::string& title, const std::string& ext, LONG type = 2, LONG extFlag = 0) {
    app_test::MakeFile(Px(title + "." + ext), "content of " + title);
    return AddRow(title, ext, type, extFlag);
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
  // The POSIX paths of the stored files of the selection, in the pane's
  // order of its selected documents.
  std::vector<std::string> SelectedFiles() {
    std::vector<int> ids(static_cast<size_t>(DisplayedItems().GetSize()) + 1);
    ids.resize(static_cast<size_t>(pane->GetSelectedIds(ids.data(), static_cast<int>(ids.size()))));
    std::vector<std::string> files;
    for (int id : ids) {
      const ItemRecord& doc = DisplayedItems().FindById(id)->ShownRecord;
      files.push_back(Px(doc.Title + "." + doc.Ext));
    }
    return files;
  }

  std::vector<std::string> Shown() { return quillary::testing::TakeMessageBoxTexts(); }

  struct FileFacts {
    int format = 0, width = 0, height = 0, dpi = 0;
  };
  static FileFacts FactsOf(const std::string& win) {
    FileFacts facts;
    if (theImagingCtrl.GetFileInfo(win.c_str(), 0, 0) == 0) {
      facts.format = theImagingCtrl.GetInfoFormat();
      facts.width = static_cast<int>(theImagingCtrl.GetInfoWidth());
      facts.height = static_cast<int>(theImagingCtrl.GetInfoHeight());
      facts.dpi = theImagingCtrl.GetInfoXResolution();
    }
    return facts;
  }

  app_test::CAppWorld world;
  app_test::CMailStandInEnvironment mailEnvironment{world};
  FolderRecord root;
  wxFrame* frame = nullptr;
  CDataShowPane* pane = nullptr;
};

// Two pictures and a PDF, Japanese names among them, arrive as one message
// with the three stored files in the order of the selection.
TEST_F(MailTest, SelectionArrivesAsOneMessageInOrder) {
  InstallMailProgram();
  const LONG a = AddPicture("写真", "jpg", kJpeg, 40, 30, 96);
  const LONG b = AddPicture("図面", "png", kPng, 20, 10, 72);
  const LONG c = AddFile("見積書", "pdf");
  ASSERT_NO_FATAL_FAILURE(ShowAndSelect({a, b, c}));
  SendSelectionByMail(*pane);
  EXPECT_EQ(std::vector<std::string>{}, Shown());
  const auto messages = Messages();
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ(3u, messages[0].size());
  EXPECT_EQ(SelectedFiles(), messages[0]);
  EXPECT_EQ(0, AppBusy);
}

// With the factor 0.5 a 2000 x 1000 picture of 200 dpi goes as a copy of
// 1000 x 500 at 100 dpi in its own format; the stored file is untouched. A
// page kept as ItemType 9, an encrypted picture and a non-image go as
// stored.
TEST_F(MailTest, ReducedPicturesAreCopiesInTheSameFormat) {
  InstallMailProgram();
  SetFactorChoice(1);
  const LONG image = AddPicture("スキャン", "jpg", kJpeg, 2000, 1000, 200);
  const LONG kept = AddPicture("原寸", "png", kPng, 64, 32, 200, 9);
  const LONG locked = AddFile("秘密", "jpg", 5, 1);
  const LONG text = AddFile("メモ", "txt");
  ASSERT_NO_FATAL_FAILURE(ShowAndSelect({image, kept, locked, text}));
  SendSelectionByMail(*pane);
  const auto messages = Messages();
  ASSERT_EQ(1u, messages.size());
  ASSERT_EQ(4u, messages[0].size());
  std::vector<std::string> sent = messages[0];
  const std::vector<std::string> stored = SelectedFiles();
  const auto big = std::find(stored.begin(), stored.end(), Px("スキャン.jpg")) - stored.begin();
  const std::string reduced = sent[static_cast<size_t>(big)];
  EXPECT_NE(Px("スキャン.jpg"), reduced);
  EXPECT_EQ(platform::text::ToUtf8("スキャン.jpg").value(), fs::path(reduced).filename().string());
  const FileFacts facts = FactsOf(quillary::testing::ZPath(reduced));
  EXPECT_EQ(kJpeg, facts.format);
  EXPECT_EQ(1000, facts.width);
  EXPECT_EQ(500, facts.height);
  EXPECT_EQ(100, facts.dpi);
  EXPECT_EQ(2000, FactsOf(Win("スキャン.jpg")).width);
  // Everything else goes as stored.
  sent[static_cast<size_t>(big)] = Px("スキャン.jpg");
  EXPECT_EQ(stored, sent);
}

// Copies of the same name do not overwrite each other: the second gets
// "その1" between title and extension.
TEST_F(MailTest, ReducedCopiesOfOneNameAreNumbered) {
  AddPicture("スキャン", "jpg", kJpeg, 40, 20, 100);
  const std::string folder = world.Win("out\\");
  fs::create_directories(world.Posix("out"));
  CPictureReadRun reads(nullptr);
  const std::string first =
      WriteReducedCopy(reads, Win("スキャン.jpg"), folder, "スキャン", "jpg", 0.5);
  const std::string second =
      WriteReducedCopy(reads, Win("スキャン.jpg"), folder, "スキャン", "jpg", 0.5);
  EXPECT_EQ(folder + "スキャン.jpg", first);
  EXPECT_EQ(folder + "スキャンその1.jpg", second);
  EXPECT_EQ(20, FactsOf(second).width);
  // A file that is no picture gives no copy, and leaves nothing behind.
  AddFile("壊れ", "jpg", 5);
  EXPECT_EQ("", WriteReducedCopy(reads, Win("壊れ.jpg"), folder, "壊れ", "jpg", 0.5));
  EXPECT_EQ(2, std::distance(fs::directory_iterator(world.Posix("out")), fs::directory_iterator()));
}

// A document whose file went missing is named with its path; the others
// are still sent. A stack contributes its pages in page order.
TEST_F(MailTest, MissingFilesAreToldAndStacksSendTheirPages) {
  InstallMailProgram();
  const LONG gone = AddFile("消えた", "txt");
  const LONG p1 = AddFile("一枚目", "txt");
  const LONG p2 = AddFile("二枚目", "txt");
  std::vector<LONG> pages{p1, p2};
  ItemRecord stack;
  stack.FolderNo = root.FolderNo;
  stack.Title = "束";
  stack.PageNo = 1;
  ASSERT_TRUE(Db().StackItems(pages.data(), 2, stack)) << Db().GetErrorText();
  ASSERT_TRUE(Db().ReorderStackPages(stack.ItemNo, 2, std::vector<LONG>{2, 1}.data()))
      << Db().GetErrorText();
  fs::remove(Px("消えた.txt"));
  ASSERT_NO_FATAL_FAILURE(ShowAndSelect({gone, stack.ItemNo}));
  ui::ScriptMessageBox(IDOK);
  SendSelectionByMail(*pane);
  // The path as the user knows it, not the program's own form.
  EXPECT_EQ(std::vector<std::string>{"ファイルが見つかりません。\n" +
                                     platform::text::ToCp932(Px("消えた.txt")).value()},
            Shown());
  const auto messages = Messages();
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ((std::vector<std::string>{Px("二枚目.txt"), Px("一枚目.txt")}), messages[0]);
}

// Without a mail program for mailto: links the user is told so and nothing
// is prepared or started.
TEST_F(MailTest, NoMailProgramIsTold) {
  const LONG a = AddPicture("写真", "jpg", kJpeg, 40, 30, 96);
  SetFactorChoice(1);
  ASSERT_NO_FATAL_FAILURE(ShowAndSelect({a}));
  ui::ScriptMessageBox(IDOK);
  SendSelectionByMail(*pane);
  ASSERT_FALSE(ui::ModalRecords().empty());
  EXPECT_SJIS_EQ("メールの送信", ui::ModalRecords().back().caption);
  EXPECT_EQ(static_cast<UINT>(MB_ICONWARNING), ui::ModalRecords().back().icon);
  EXPECT_EQ(
      std::vector<std::string>{
          "メールを送信するプログラムが設定されていません。\n"
          "デスクトップの設定で、既定のメールアプリケーションを選んでください。"},
      Shown());
  EXPECT_FALSE(fs::exists(Received()));
  ui::ScriptMessageBox(IDOK);
  SendFilesByMail({Win("写真.jpg")});
  EXPECT_EQ(1u, Shown().size());
  EXPECT_EQ(0, AppBusy);
}

// The size question: Cancel sends nothing; "50%" with "do not ask again"
// gives 0.5 now and from then on without a window.
TEST_F(MailTest, SizeQuestionIsRememberedWhenSwitchedOff) {
  InstallMailProgram();
  BrowserProfile().WriteProfileInt("Browser", "AppRegMLImageSizeCheck", 1);
  const LONG a = AddPicture("写真", "jpg", kJpeg, 40, 30, 96);
  ASSERT_NO_FATAL_FAILURE(ShowAndSelect({a}));
  ui::ScriptToolkitDialog([](wxDialog&) { return wxID_CANCEL; });
  SendSelectionByMail(*pane);
  EXPECT_FALSE(fs::exists(Received()));

  ui::ScriptToolkitDialog([](wxDialog& dialog) {
    static_cast<wxChoice*>(dialog.FindWindow(1051))->SetSelection(1);
    static_cast<wxCheckBox*>(dialog.FindWindow(1055))->SetValue(true);
    return wxID_OK;
  });
  double factor = 0;
  ASSERT_TRUE(AskMailImageFactor(&factor));
  EXPECT_EQ(0.5, factor);
  EXPECT_EQ(0u, ui::PendingModalScripts());
  factor = 0;
  ASSERT_TRUE(AskMailImageFactor(&factor));  // no window: none is scripted
  EXPECT_EQ(0.5, factor);
  SendSelectionByMail(*pane);
  const auto messages = Messages();
  ASSERT_EQ(1u, messages.size());
  ASSERT_EQ(1u, messages[0].size());
  EXPECT_EQ(20, FactsOf(quillary::testing::ZPath(messages[0][0])).width);
}

}  // namespace
