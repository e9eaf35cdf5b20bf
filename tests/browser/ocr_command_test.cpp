// OCR of the selected documents from the browser window, on a real desktop
// shown in a real data pane: which images a selection gives, the engine
// limit, the OCR dialog's results stored as the documents' texts with the
// question before a text is replaced.
#include "browser/ocr_command.h"

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/frame.h>

#include <filesystem>

#include "../app/app_test_env.h"
#include "app/app_globals.h"
#include "browser/data_pane.h"
#include "platform/imaging/io.h"
#include "platform/text/cp932.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modal_hook.h"
#include "resources/quillary/ocr_ids.h"
#include "store/desktop_db.h"
#include "store/displayed_items.h"
#include "tests/browser/pane_testing.h"
#include "tests/platform/ocr/ocr_test_pages.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using pane_testing::Now;
using quillary::testing::RunFor;

class OcrCommandTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    AppBusy = 0;
    fs::create_directories(world.Posix("docs/Filing"));
    ASSERT_NO_FATAL_FAILURE(pane_testing::OpenFilingDesktop(world));
    root.NodeKind = KIND_LOCAL_DESKTOP;
    root.RegistrationNo = 1;
    ASSERT_EQ(0, TheFilingStore().FindFolderByPath(nullptr, root, false));
    frame = new wxFrame(nullptr, wxID_ANY, "ocr", wxPoint(0, 0), wxSize(900, 600));
    pane = new CDataShowPane;
    ASSERT_TRUE(pane->CreateViews(false, 120, "pane", 0, frame, wxID_ANY));
    frame->Show();
    RunFor(50);
  }
  void TearDown() override {
    DisplayedItems().RemoveAll();
    pane_testing::CloseBrowserWorld(frame);
    CGuiTest::TearDown();
  }

  CDesktopDb& Db() { return TheFilingStore().Db(); }
  std::string Px(const std::string& name) const {
    return world.Posix("docs/Filing/") + platform::text::ToUtf8(name).value();
  }

  // An image document whose page shows `line` (or, for other types, a file
  // of no interest); `text` becomes its stored text.
  LONG AddDoc(const std::string& title, const std::string& ext, LONG type, const std::string& line,
              const std::string& text = "") {
    ItemRecord item;
    item.FolderNo = root.FolderNo;
    item.Title = title;
    item.Ext = ext;
    item.ItemType = type;
    item.ItemDateTime = item.AccessDateTime = Now();
    TextRecord row;
    row.TextData = text;
    EXPECT_TRUE(Db().AddDocumentRows(item, nullptr, &row)) << Db().GetErrorText();
    if (type == 5)
      EXPECT_EQ(0, platform::imaging::SaveFile(
                       Px(title + "." + ext), ocr_testing::HorizontalPage({line}, 900, 0, 8),
                       ext == "png" ? platform::imaging::kFormatPng : 6, 8, 0, 0));
    else
      app_test::MakeFile(Px(title + "." + ext), "x");
    return item.ItemNo;
  }
  LONG AddStack(const std::string& title, const std::vector<LONG>& pages) {
    ItemRecord stack;
    stack.FolderNo = root.FolderNo;
    stack.Title = title;
    stack.PageNo = 1;
    std::vector<LONG> items = pages;
    EXPECT_TRUE(Db().StackItems(items.data(), static_cast<int>(items.size()), stack));
    return stack.ItemNo;
  }
  void ShowAndSelect(const std::vector<LONG>& itemNos) {
    FolderRecord folder = root;
    pane->ShowFolder(folder, nullptr, 0, false);
    for (LONG itemNo : itemNos) {
      ThumbItem* item = DisplayedItems().FindById(DisplayedItems().FindIdByItemNo(itemNo));
      ASSERT_NE(nullptr, item) << itemNo;
      item->Selected = 1;
    }
  }
  std::string TextOf(LONG itemNo) {
    TextRecord text;
    text.ItemNo = itemNo;
    LONG found = 0;
    EXPECT_TRUE(Db().ReadText(text, &found));
    return found ? text.TextData : std::string();
  }
  std::vector<std::string> Shown() { return quillary::testing::TakeMessageBoxTexts(); }

  app_test::CAppWorld world;
  FolderRecord root;
  wxFrame* frame = nullptr;
  CDataShowPane* pane = nullptr;
};

TEST_F(OcrCommandTest, EngineKindAndLimit) {
  const struct {
    int program;
    double scriptora, glyphra;
    int kind, limit, programAfter;
  } cases[] = {
      {-1, 0, 10, 2, 2000, 2}, {-1, 8, 10, 1, 100, 1}, {-1, 7, 9.5, 0, 50, -1},
      {1, 7, 0, 0, 50, 1},     {2, 0, 10, 2, 2000, 2}, {5, 8, 10, 0, 50, 5},
  };
  for (const auto& c : cases) {
    int program = c.program;
    const int kind = ChooseOcrRunEngine(program, c.scriptora, c.glyphra);
    EXPECT_EQ(c.kind, kind) << c.program;
    EXPECT_EQ(c.limit, OcrRunLimit(kind));
    EXPECT_EQ(c.programAfter, program);
  }
}

TEST_F(OcrCommandTest, TheSelectedImagesAreRecognisedAndStored) {
  const LONG fresh = AddDoc("invoice", "bmp", 5, "請求書番号 4711");
  // A PNG is read from a BMP copy, but shown by its own name.
  const LONG texted = AddDoc("letter", "png", 5, "拝啓 お元気ですか", "old text");
  const LONG page1 = AddDoc("pageA", "bmp", 5, "第一頁の内容");
  const LONG page2 = AddDoc("pageB", "pdf", 8, "");
  const LONG stack = AddStack("bundle", {page1, page2});
  ShowAndSelect({fresh, texted, stack});
  ui::ClearModalRecords();

  // The OCR dialog gets the three images, the one with a text as read
  // already; all are recognised (that one again, asked first) and written.
  std::vector<std::string> listed;
  ui::ScriptDialog(resources::ocr::IDD_OCR, [&](CDialog& d) {
    auto* pages = dynamic_cast<wxChoice*>(d.GetDlgItem(resources::ocr::IDC_OCR_PAGE));
    for (unsigned i = 0; pages && i < pages->GetCount(); ++i)
      listed.push_back(platform::text::ToCp932Lossy(pages->GetString(i).utf8_string()));
    ui::ScriptMessageBox(IDYES);
    // The document that has a text is asked about, and kept.
    ui::ScriptMessageBox(IDCANCEL);
    d.PressButton(resources::ocr::IDC_OCR_RECOGNIZE_ALL);
    return IDOK;
  });
  RunOcr(*pane);

  EXPECT_LT(ocr_testing::CharacterErrorRate("請求書番号4711", TextOf(fresh)), 0.2) << TextOf(fresh);
  EXPECT_LT(ocr_testing::CharacterErrorRate("第一頁の内容", TextOf(page1)), 0.2) << TextOf(page1);
  EXPECT_EQ("old text", TextOf(texted));
  const auto shown = Shown();
  ASSERT_EQ(2u, shown.size());
  EXPECT_SJIS_EQ(shown[0], "すでに認識結果が存在します。\n上書きしますか。");
  EXPECT_SJIS_EQ(shown[1],
                 "すでに 文書「 letter.png 」にはテキストデータが存在します。\n"
                 "上書きしてもよろしいですか？");
  EXPECT_EQ(listed, (std::vector<std::string>{"<未処理> invoice.bmp", "<処理済> letter.png",
                                              "<未処理> pageA.bmp"}));
  // The work folder is empty again and the program is no longer busy.
  EXPECT_TRUE(fs::is_empty(world.Posix("data/ocrin")));
  EXPECT_EQ(0, AppBusy);
}

TEST_F(OcrCommandTest, NothingToRecogniseOrTooMuch) {
  const LONG memo = AddDoc("memo", "txt", 2, "");
  std::vector<LONG> many;
  for (int i = 0; i < 51; ++i) many.push_back(AddDoc("img" + std::to_string(i), "bmp", 5, "x"));

  ShowAndSelect({memo});
  ui::ScriptMessageBox(IDOK);
  RunOcr(*pane);
  auto shown = Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_SJIS_EQ(shown[0], "画像データが選択されていません。");

  ShowAndSelect(many);
  ui::ScriptMessageBox(IDOK);
  RunOcr(*pane);
  shown = Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_SJIS_EQ(shown[0], "一度には 50画像までしかOCRできません。");
  // No dialog ran and nothing was prepared.
  for (const auto& record : ui::ModalRecords())
    EXPECT_NE(resources::ocr::IDD_OCR, record.templateId);
  EXPECT_TRUE(fs::is_empty(world.Posix("data/ocrin")));
}

TEST_F(OcrCommandTest, ACancelledDialogStoresNothing) {
  const LONG doc = AddDoc("scan", "bmp", 5, "取消された認識");
  ShowAndSelect({doc});
  ui::ScriptDialog(resources::ocr::IDD_OCR, [&](CDialog& d) {
    d.PressButton(resources::ocr::IDC_OCR_RECOGNIZE_ALL);
    return IDCANCEL;
  });
  RunOcr(*pane);
  EXPECT_EQ("", TextOf(doc));
}

}  // namespace
