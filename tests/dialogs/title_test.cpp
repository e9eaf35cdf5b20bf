// Title dialogs on a real desktop: page renames with swapped names, batch
// numbering rules, read-only pages, duplicate names.
#include <gtest/gtest.h>
#include <wx/listctrl.h>

#include <filesystem>

#include "dialogs/dlg_batch_title.h"
#include "dialogs/dlg_stack_title.h"
#include "dialogs/dlg_title_change.h"
#include "dialogs/dlg_title_too_long.h"
#include "platform/fs/fileapi.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "tests/dialogs/dialogs_testing.h"
#include "tests/support/engine_names.h"
#include "tests/support/without_file_rights.h"

using namespace dlgtest;
using namespace resources::dlg;
using platform::ui::ScriptDialog;
using platform::ui::ScriptMessageBox;

namespace {

class TitleTest : public DesktopTest {
 protected:
  bool FileExists(const std::string& name) { return std::filesystem::exists(Px(name)); }
};

TEST_F(TitleTest, SwappedPageNamesEndWithTheirWantedNames) {
  const LONG stack = AddStack("請求書", {"表紙.pdf", "本文.pdf", "付録.pdf"});
  CDlgTitleChange dialog;
  dialog.m_stackNo = stack;
  dialog.m_directory = WinDir();
  ScriptDialog(IDD_TITLE_CHANGE, [](CDialog& d) {
    auto& titles = static_cast<CDlgTitleChange&>(d);
    EXPECT_EQ("表紙", U8(titles.GetRowText(0)));
    // The user frees a name before another row takes it.
    EXPECT_TRUE(titles.EndLabelEdit(0, "仮", false));
    EXPECT_TRUE(titles.EndLabelEdit(1, "表紙", false));
    EXPECT_TRUE(titles.EndLabelEdit(0, "  本文 ", false));
    EXPECT_EQ("本文", titles.GetRowText(0));
    Screenshot(&d, "title_change_10520");
    return IDOK;
  });
  ASSERT_EQ(IDOK, dialog.DoModal());
  EXPECT_EQ((std::vector<std::string>{"本文.pdf", "表紙.pdf", "付録.pdf"}), PageTitles(stack));
  EXPECT_TRUE(FileExists("本文.pdf"));
  EXPECT_TRUE(FileExists("表紙.pdf"));
  EXPECT_FALSE(FileExists("本文その2.pdf"));
}

TEST_F(TitleTest, RefusedPageNamesLeaveTheRow) {
  const LONG stack = AddStack("見積", {"Alpha.txt", "beta.txt"});
  MakeFile("ro.txt");
  CDlgTitleChange dialog;
  dialog.m_stackNo = stack;
  dialog.m_directory = WinDir();
  ScriptDialog(IDD_TITLE_CHANGE, [](CDialog& d) {
    auto& titles = static_cast<CDlgTitleChange&>(d);
    struct Case {
      const char* name;
      const char* message;
    } cases[] = {{"BETA", "同名のタイトルが存在します。"},
                 {"  ", "頁名を入力してください。"},
                 {"a/b", "\"\\/:<>*?|の文字はタイトルには使用できません。"},
                 {"ro", "同名のタイトルが存在します。"}};
    for (const Case& c : cases) {
      platform::ui::ClearModalRecords();
      ScriptMessageBox(IDOK);
      EXPECT_FALSE(titles.EndLabelEdit(0, c.name, false)) << c.name;
      EXPECT_EQ(1u, ShownTexts().size());
      if (ShownTexts().size() != 1) continue;
      EXPECT_EQ(c.message, ShownTexts()[0]);
      EXPECT_EQ("タイトル変更", U8(platform::ui::ModalRecords()[0].caption));
      EXPECT_EQ("Alpha", titles.GetRowText(0));
    }
    EXPECT_FALSE(titles.EndLabelEdit(0, "x", true));  // cancelled edit
    return IDCANCEL;
  });
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
  EXPECT_EQ((std::vector<std::string>{"Alpha.txt", "beta.txt"}), PageTitles(stack));
}

// A page never takes the name of one of the database engine's or the
// program's work files beside the desktop's database, a hidden name, the
// name of another file's text, nor a name whose text's name another file
// has: typed, it is refused (a hidden name with words of its own); wanted
// by another row's change, it gets the next free one. A batch base that
// would hide every page is refused.
TEST_F(TitleTest, APageNeverTakesTheNameOfTheDatabaseEnginesFiles) {
  const LONG stack =
      AddStack("記録", {"log.mdb-wal", "qx8.mdb-wal", "p.compacting", "q.txt", "r.pdf", "s.mdb"});
  MakeFile("請求書.pdf");
  MakeFile("報告.pdf.txt");
  CDlgTitleChange dialog;
  dialog.m_stackNo = stack;
  dialog.m_directory = WinDir();
  ScriptDialog(IDD_TITLE_CHANGE, [](CDialog& d) {
    auto& titles = static_cast<CDlgTitleChange&>(d);
    const struct {
      int row;
      const char* typed;
      const char* refusal;
    } cases[] = {
        {0, "QX7", "同名のタイトルが存在します。"},
        {2, "qx7.mdb", "同名のタイトルが存在します。"},
        {2, "QX7THUMB.MDB", "同名のタイトルが存在します。"},
        {3, ".q", "「.」で始まるタイトルは使用できません。"},
        {3, "請求書.pdf", quillary::testing::kTextOfAnotherFileRefusal},
        {4, "報告", quillary::testing::kAnotherFileAsTextRefusal},
        {5, "qx7conv", "同名のタイトルが存在します。"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.typed);
      const std::string before = titles.GetRowText(c.row);
      platform::ui::ClearModalRecords();
      ScriptMessageBox(IDOK);
      EXPECT_FALSE(titles.EndLabelEdit(c.row, c.typed, false));
      EXPECT_EQ(std::vector<std::string>{c.refusal}, ShownTexts());
      EXPECT_EQ(before, titles.GetRowText(c.row));
    }
    EXPECT_TRUE(titles.EndLabelEdit(1, "x", false));
    // A batch base beginning with a "." is refused, and the rows stay.
    ScriptDialog(IDD_BATCH_TITLE, [&](CDialog& batch) {
      batch.FillControl(IDC_TITLE_EDIT, ".hidden");
      platform::ui::ClearModalRecords();
      ScriptMessageBox(IDOK);
      batch.PressButton(IDOK);
      EXPECT_EQ(std::vector<std::string>{"「.」で始まるタイトルは使用できません。"}, ShownTexts());
      return IDCANCEL;
    });
    titles.RenameAll();
    EXPECT_EQ("p", titles.GetRowText(2));
    return IDOK;
  });
  ASSERT_EQ(IDOK, dialog.DoModal());
  EXPECT_EQ((std::vector<std::string>{"log.mdb-wal", "x.mdb-wal", "p.compacting", "q.txt", "r.pdf",
                                      "s.mdb"}),
            PageTitles(stack));
  EXPECT_TRUE(FileExists("x.mdb-wal"));
  EXPECT_FALSE(FileExists("qx7.mdb-wal"));
}

// The pages' files and rows take their new names together or not at all.
// A file that cannot take its name (the folder is not writable; a name the
// file system refuses as too long, as a batch rename may give) leaves every
// file and row and the stack's title as they were; the user is told as the
// in-place title edit tells, and the dialog stays open. A name typed that
// long is refused at once.
TEST_F(TitleTest, PagesThatCannotAllBeRenamedKeepTheirNames) {
  // 84 full-width characters: 168 bytes here, but 252 (with ".txt" 256) as
  // the file system stores the name.
  std::string tooLong;
  for (int i = 0; i < 84; ++i) tooLong += "書";
  const struct {
    const char* what;
    const char* stack;
    std::vector<std::string> pages;
    bool folderLocked;
    std::string second;
  } cases[] = {
      {"folder not writable", "束1", {"p1.txt", "p2.txt"}, true, "page2"},
      {"second name too long", "束2", {"q1.txt", "q2.txt"}, false, tooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LONG stack = AddStack(c.stack, c.pages);
    CDlgTitleChange dialog;
    dialog.m_stackNo = stack;
    dialog.m_directory = WinDir();
    platform::ui::ClearModalRecords();
    ScriptDialog(IDD_TITLE_CHANGE, [&](CDialog& d) {
      auto& titles = static_cast<CDlgTitleChange&>(d);
      d.SetDlgItemText(IDC_TITLE_EDIT, "新しい題");
      EXPECT_TRUE(titles.EndLabelEdit(0, "page1", false));
      // The row as a batch rename fills it.
      titles.GetPageList()->SetItemText(1, platform::ui::ToWx(c.second));
      ScriptMessageBox(IDOK);
      if (c.folderLocked) {
        namespace fs = std::filesystem;
        fs::permissions(m_dir, fs::perms::owner_write, fs::perm_options::remove);
        {
          quillary::testing::CWithoutFileRights rights;
          EXPECT_TRUE(rights.Dropped());
          d.PressButton(IDOK);
        }
        fs::permissions(m_dir, fs::perms::owner_write, fs::perm_options::add);
      } else {
        d.PressButton(IDOK);
      }
      EXPECT_FALSE(d.IsDialogEnded());
      return IDCANCEL;
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_EQ(std::vector<std::string>{"タイトルの変更に失敗しました。"}, ShownTexts());
    EXPECT_EQ(c.pages, PageTitles(stack));
    for (const std::string& page : c.pages) EXPECT_TRUE(FileExists(page)) << page;
    EXPECT_FALSE(FileExists("page1.txt"));
    ItemRecord row;
    row.ItemNo = stack;
    ASSERT_TRUE(Db().GetItem(row));
    EXPECT_EQ(c.stack, row.Title);
  }

  // Typed, such a name is refused by the bound of a file's name, which the
  // count of bytes here would let through.
  ASSERT_LE(WinDir().size() + tooLong.size(), 250u);
  const LONG stack = AddStack("束3", {"r1.txt", "r2.txt"});
  CDlgTitleChange dialog;
  dialog.m_stackNo = stack;
  dialog.m_directory = WinDir();
  platform::ui::ClearModalRecords();
  ScriptDialog(IDD_TITLE_CHANGE, [&](CDialog& d) {
    ScriptMessageBox(IDOK);
    EXPECT_FALSE(static_cast<CDlgTitleChange&>(d).EndLabelEdit(0, tooLong, false));
    return IDCANCEL;
  });
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
  EXPECT_EQ(std::vector<std::string>{"頁名が長すぎます。"}, ShownTexts());
}

TEST_F(TitleTest, BatchNumberingByRule) {
  std::vector<std::string> pages;
  for (int i = 1; i <= 12; ++i) pages.push_back("p" + std::to_string(i) + ".txt");
  const LONG stack = AddStack("束", pages);
  struct Case {
    int rule;
    const char* first;
    const char* last;
  } cases[] = {{0, "報告の1頁目", "報告の12頁目"},
               {1, "報告の 1頁目", "報告の12頁目"},
               {2, "報告の01頁目", "報告の12頁目"}};
  for (const Case& c : cases) {
    CDlgTitleChange dialog;
    dialog.m_stackNo = stack;
    dialog.m_directory = WinDir();
    ScriptDialog(IDD_TITLE_CHANGE, [&](CDialog& d) {
      ScriptDialog(IDD_BATCH_TITLE, [&](CDialog& batch) {
        batch.FillControl(IDC_TITLE_EDIT, "  報告");
        batch.FillControl(IDC_BATCH_RULE_FIRST + c.rule, "1");
        if (c.rule == 1) {
          Screenshot(&batch, "batch_title_10080");
        }
        return IDOK;
      });
      static_cast<CDlgTitleChange&>(d).RenameAll();
      auto& titles = static_cast<CDlgTitleChange&>(d);
      EXPECT_EQ(c.first, U8(titles.GetRowText(0))) << c.rule;
      EXPECT_EQ(c.last, U8(titles.GetRowText(11))) << c.rule;
      EXPECT_EQ("報告", U8(d.GetDlgItemText(IDC_TITLE_EDIT)));
      return IDCANCEL;  // nothing changes before OK
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
  }
  EXPECT_EQ("p1.txt", PageTitles(stack)[0]);
}

TEST_F(TitleTest, BatchSkipsReadOnlyPages) {
  const LONG stack = AddStack("束", {"a.txt", "b.txt"});
  const std::string ro = WinDir() + "\\b.txt";
  ASSERT_TRUE(SetFileAttributes(ro.c_str(), FILE_ATTRIBUTE_READONLY));
  CDlgTitleChange dialog;
  dialog.m_stackNo = stack;
  dialog.m_directory = WinDir();
  ScriptDialog(IDD_TITLE_CHANGE, [&](CDialog& d) {
    ScriptDialog(IDD_BATCH_TITLE, {{IDC_TITLE_EDIT, "新"}});
    ScriptMessageBox(IDOK);
    static_cast<CDlgTitleChange&>(d).RenameAll();
    EXPECT_EQ("b", static_cast<CDlgTitleChange&>(d).GetRowText(1));
    return IDOK;
  });
  ASSERT_EQ(IDOK, dialog.DoModal());
  EXPECT_EQ("書き込み禁止により、\n変更できない頁がありました。", ShownTexts().back());
  EXPECT_EQ((std::vector<std::string>{"新の1頁目.txt", "b.txt"}), PageTitles(stack));
  SetFileAttributes(ro.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(TitleTest, StackTitleRefusals) {
  const LONG stack = AddStack("山", {"one.txt", "two.txt"});
  AddStack("川", {"three.txt", "four.txt"});
  ItemRecord page;
  Db().GetStackPage(stack, 1, page);
  struct Case {
    int button;
    const char* text;
    const char* message;
  } cases[] = {{IDC_STACK_TITLE_TO_PAGE, "one", "同名の文書ファイルが存在します。"},
               {IDC_STACK_TITLE_TO_PAGE, "two", "同名の文書ファイルが存在します。"},
               {IDC_STACK_TITLE_TO_STACK, "川", "同名のスタックが存在しています。"},
               {IDC_STACK_TITLE_TO_STACK, "a|b", "\"\\/:<>*?|の文字はタイトルには使用できません。"},
               {IDC_STACK_TITLE_TO_PAGE, "新しい頁", nullptr},
               {IDC_STACK_TITLE_TO_STACK, "山", nullptr}};
  for (const Case& c : cases) {
    platform::ui::ClearModalRecords();
    CDlgStackTitle dialog;
    dialog.m_pathPrefix = WinDir() + "\\";
    dialog.m_title = page.Title;
    dialog.m_item = &page;
    ScriptDialog(IDD_STACK_TITLE, [&](CDialog& d) {
      d.FillControl(IDC_STACK_TITLE_EDIT, c.text);
      if (c.message) ScriptMessageBox(IDOK);
      d.PressButton(c.button);
      return IDCANCEL;
    });
    const INT_PTR result = dialog.DoModal();
    if (c.message) {
      EXPECT_EQ(IDCANCEL, result) << c.text;
      ASSERT_EQ(1u, ShownTexts().size());
      EXPECT_EQ(c.message, ShownTexts()[0]);
    } else {
      EXPECT_EQ(IDOK, result) << c.text;
      EXPECT_EQ(c.text, dialog.m_title);
      EXPECT_EQ(c.button == IDC_STACK_TITLE_TO_STACK ? 1 : 0, dialog.m_appliedTo);
    }
  }
}

TEST_F(TitleTest, BatchTitleAndTooLongRefusals) {
  CDlgBatchTitle batch;
  batch.m_maxLength = 10;
  ScriptDialog(IDD_BATCH_TITLE, [](CDialog& d) {
    d.FillControl(IDC_TITLE_EDIT, "  漢字 ");
    return IDOK;
  });
  ASSERT_EQ(IDOK, batch.DoModal());
  EXPECT_EQ("漢字 ", batch.m_baseTitle);  // leading blanks go, trailing stay

  CDlgBatchTitle tooLong;
  tooLong.m_maxLength = 4;
  ScriptDialog(IDD_BATCH_TITLE, [](CDialog& d) {
    d.FillControl(IDC_TITLE_EDIT, "漢字です");
    ScriptMessageBox(IDOK);
    d.PressButton(IDOK);
    return IDCANCEL;
  });
  EXPECT_EQ(IDCANCEL, tooLong.DoModal());
  EXPECT_EQ("タイトルが長すぎます。", ShownTexts().back());

  CDlgTitleTooLong shorter;
  shorter.m_maxLength = 6;
  shorter.m_title = "とても長い題名";
  ScriptDialog(IDD_TITLE_TOO_LONG, [](CDialog& d) {
    EXPECT_EQ("とても", d.GetDlgItemText(IDC_TOO_LONG_EDIT));
    d.FillControl(IDC_TOO_LONG_EDIT, "a?b");
    ScriptMessageBox(IDOK);
    d.PressButton(IDOK);
    d.FillControl(IDC_TOO_LONG_EDIT, "短い題名");
    return IDOK;
  });
  ASSERT_EQ(IDOK, shorter.DoModal());
  EXPECT_EQ("タイトルには \"\\/:<>*?| を含めないでください。", ShownTexts().back());
  EXPECT_EQ("短い題", shorter.m_title);  // six bytes
}

}  // namespace
