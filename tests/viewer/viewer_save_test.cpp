// What the viewer writes when a shown document is left: the information
// fields within their byte limits, the annotations, an edited page in its
// own format (encrypted again for an encrypted document), and a failed save
// that leaves the page file as it was.
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/private_work.h"
#include "dialogs/context_menu_edit.h"
#include "dialogs/edit_limits.h"
#include "dialogs/numeric_edit.h"
#include "platform/ui/dialog.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/without_file_rights.h"
#include "tests/viewer/viewer_testing.h"

namespace {

namespace ui = platform::ui;
using viewer_testing::ViewerTest;
namespace img = platform::imaging;

TEST_F(ViewerTest, InformationFieldsTakeNoMoreBytesThanTheirLimits) {
  SetViewerStart(false);
  const LONG id = AddImage("a", "jpg", img::kFormatJpeg, 24);
  ShowFolder();
  browser->OpenInViewer(id, "", false);
  CViewerInfoPane* info = viewer->GetInfoPane();
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "あ";
  const struct {
    wxTextCtrl* field;
    std::string typed;
    int limit;
  } cases[] = {
      {info->Creator(), wide, 50},  // 25 double-byte characters
      {info->Comment(), wide + wide, 250}, {info->Year(), "123456", 4},
      {info->Month(), "123", 2},           {info->Day(), "456", 2},
  };
  for (const auto& c : cases) {
    c.field->SetFocus();
    c.field->SelectAll();
    c.field->WriteText(ui::ToWx(c.typed));
    quillary::testing::RunFor(20);
    const std::string kept = CViewerInfoPane::FieldText(c.field);
    EXPECT_LE(SjisByteLength(kept), c.limit) << c.limit;
    EXPECT_FALSE(kept.empty()) << c.limit;
  }
  // The attached text has no limit of its own here.
  info->AttachedText()->SetFocus();
  info->AttachedText()->WriteText(ui::ToWx(wide + wide));
  EXPECT_EQ(800, SjisByteLength(CViewerInfoPane::FieldText(info->AttachedText())));
  browser->LeaveViewerMode();
}

TEST_F(ViewerTest, ChangedFieldsAndAnnotationsAreWrittenWhenTheDocumentIsLeft) {
  SetViewerStart(false);
  const LONG a = AddImage("a", "jpg", img::kFormatJpeg, 24);
  const LONG b = AddImage("b", "jpg", img::kFormatJpeg, 24);
  const std::string before = ReadFile(Posix("a.jpg"));
  ShowFolder();
  browser->OpenInViewer(a, "", false);
  CViewerInfoPane* info = viewer->GetInfoPane();
  const auto type = [](wxTextCtrl* field, const std::string& text) {
    field->ChangeValue(ui::ToWx(text));
    field->MarkDirty();
  };
  type(info->Creator(), "山田太郎");
  type(info->Comment(), "見積書");
  type(info->Year(), "2024");
  type(info->Month(), "2");
  type(info->Day(), "29");
  type(info->AttachedText(), "請求金額 10,000円\r\n  ");
  AnnotationItem note;
  note.Left = 10;
  note.Top = 20;
  note.Right = 110;
  note.Bottom = 60;
  note.Text = "確認済み";
  // What the canvas holds after the user deleted one annotation of two.
  CViewerImageWnd* canvas = viewer->GetCanvas();
  auto* kept = new CAnnotationWnd;
  kept->FromItem(note);
  auto* gone = new CAnnotationWnd;
  gone->FromItem(note);
  gone->m_deleted = true;
  canvas->DestroyAnnotationWindows();
  canvas->GetAnnotations() = {gone, kept};
  canvas->CreateAnnotationWindows();
  canvas->m_annotationsChanged = true;

  // Leaving a for b saves a without asking.
  viewer->GetThumbPane()->SelectEntry(1);
  ASSERT_EQ(b, viewer->GetOpenItemNo());
  const ItemRecord row = Row(a);
  EXPECT_SJIS_EQ("山田太郎", row.Creator);
  EXPECT_SJIS_EQ("見積書", row.Comment);
  SYSTEMTIME expected{};
  expected.wYear = 2024;
  expected.wMonth = 2;
  expected.wDay = 29;
  EXPECT_DOUBLE_EQ(COleDateTime(expected).m_dt, row.ItemDateTime.m_dt);
  TextRecord text;
  text.ItemNo = a;
  LONG found = 0;
  ASSERT_TRUE(TheFilingStore().Db().ReadText(text, &found));
  EXPECT_SJIS_EQ("請求金額 10,000円", text.TextData);
  AnnRecord annotations;
  annotations.ItemNo = a;
  ASSERT_TRUE(TheFilingStore().Db().ReadAnnotations(annotations));
  std::string line;
  FormatAnnotationLine(note, line);
  EXPECT_EQ(std::vector<std::string>{line}, annotations.Lines);
  // The page itself was not touched.
  EXPECT_EQ(before, ReadFile(Posix("a.jpg")));

  // Shown again: the fields and the annotation come back unmarked.
  viewer->GetThumbPane()->SelectEntry(0);
  EXPECT_SJIS_EQ("山田太郎", CViewerInfoPane::FieldText(info->Creator()));
  EXPECT_SJIS_EQ("29", CViewerInfoPane::FieldText(info->Day()));
  EXPECT_FALSE(info->Creator()->IsModified());
  ASSERT_EQ(1u, canvas->GetAnnotations().size());
  EXPECT_SJIS_EQ("確認済み", canvas->GetAnnotations()[0]->ToItem().Text);
  EXPECT_FALSE(canvas->m_annotationsChanged);

  // A day the month does not have is stored as no date at all, never as
  // the first day of the date numbers (1899/12/30); shown again, the
  // fields show an invalid date.
  type(info->Year(), "2026");
  type(info->Month(), "2");
  type(info->Day(), "30");
  viewer->GetThumbPane()->SelectEntry(1);
  ASSERT_EQ(b, viewer->GetOpenItemNo());
  EXPECT_EQ(COleDateTime::invalid, Row(a).ItemDateTime.GetStatus());
  viewer->GetThumbPane()->SelectEntry(0);
  EXPECT_EQ("-1", CViewerInfoPane::FieldText(info->Year()));
  browser->LeaveViewerMode();
}

TEST_F(ViewerTest, WithConfirmationOnNoLeavesTheDocumentAsItWas) {
  SetViewerStart(false);
  confirmSave = true;
  const LONG a = AddImage("a", "jpg", img::kFormatJpeg, 24);
  ShowFolder();
  browser->OpenInViewer(a, "", false);
  viewer->GetInfoPane()->Creator()->ChangeValue("x");
  viewer->GetInfoPane()->Creator()->MarkDirty();
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDNO);
  browser->LeaveViewerMode();
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("保存", ui::ModalRecords()[0].caption);
  EXPECT_TRUE(Row(a).Creator.empty());
}

TEST_F(ViewerTest, AnInvalidIssueDateShowsMinusOne) {
  SetViewerStart(false);
  const LONG a = AddImage("a", "jpg", img::kFormatJpeg, 24);
  ItemRecord row = Row(a);
  row.ItemDateTime.m_dt = 3000000.0;  // beyond the year 9999
  ASSERT_TRUE(TheFilingStore().Db().UpdateItemFields(4, row));
  ShowFolder();
  browser->OpenInViewer(a, "", false);
  EXPECT_EQ("-1", CViewerInfoPane::FieldText(viewer->GetInfoPane()->Year()));
  EXPECT_EQ("-1", CViewerInfoPane::FieldText(viewer->GetInfoPane()->Month()));
  browser->LeaveViewerMode();
}

TEST_F(ViewerTest, AnEditedPageIsSavedInItsOwnFormatWithANewThumbnail) {
  SetViewerStart(false);
  const LONG a = AddImage("fax", "tif", img::kFormatTiffG4, 1);
  ShowFolder();
  browser->OpenInViewer(a, "", false);
  CLead& control = viewer->GetCanvas()->GetImageCtrl();
  ASSERT_EQ(0, control.Invert());  // white to black
  viewer->GetCanvas()->m_imageModified = true;
  browser->LeaveViewerMode();

  img::FileInfo info;
  ASSERT_EQ(0, img::GetFileInfo(Posix("fax.tif"), 1, info));
  EXPECT_EQ(img::kFormatTiffG4, info.format);
  EXPECT_EQ(1, info.bits);
  EXPECT_EQ(1u, PixelAt(Posix("fax.tif"), 5, 5));  // black now
  EXPECT_FALSE(app_test::Exists(Posix("fax.tif.saving")));
}

TEST_F(ViewerTest, AFailedSaveSaysWhyAndLeavesThePageFileAsItWas) {
  SetViewerStart(false);
  const LONG a = AddImage("a", "jpg", img::kFormatJpeg, 24);
  const std::string before = ReadFile(Posix("a.jpg"));
  // A folder where the new page file would be written.
  viewer_testing::fs::create_directories(Posix("a.jpg.saving/x"));
  ShowFolder();
  browser->OpenInViewer(a, "", false);
  ASSERT_EQ(0, viewer->GetCanvas()->GetImageCtrl().Invert());
  viewer->GetCanvas()->m_imageModified = true;
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  browser->LeaveViewerMode();
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_EQ(0u, ui::ModalRecords()[0].text.find("画像を保存できませんでした。"))
      << platform::text::ToUtf8Lossy(ui::ModalRecords()[0].text);
  EXPECT_EQ(before, ReadFile(Posix("a.jpg")));
}

TEST_F(ViewerTest, AnEditedEncryptedPageIsEncryptedAgainInPlace) {
  SetViewerStart(false);
  const LONG a = AddEncryptedImage("secret", "pw");
  ShowFolder();
  browser->OpenInViewer(a, "pw", false);
  ASSERT_TRUE(viewer->GetCanvas()->HasImage());
  ASSERT_EQ(0, viewer->GetCanvas()->GetImageCtrl().Invert());
  viewer->GetCanvas()->m_imageModified = true;
  browser->LeaveViewerMode();

  // Still encrypted with the same password, now holding the edited page;
  // no plain copy and no half-made file remain.
  const std::string path = Win("secret.jpg");
  EXPECT_EQ(CLASSIFY_ENCRYPTED, ClassifyEncryptedFile(path.c_str()));
  EXPECT_EQ(PASSWORD_OK, CheckDocumentPassword(path.c_str(), "pw"));
  const std::string copy = world.Win("check.jpg");
  ASSERT_EQ(CRYPT_DONE, CryptDocumentFile(path.c_str(), copy.c_str(), "pw", true));
  EXPECT_GT((PixelAt(world.Posix("check.jpg"), 50, 50) >> 24) & 0xFF, 0x80u);  // green inverted
  EXPECT_EQ(0, WorkFiles());
  EXPECT_FALSE(app_test::Exists(Posix("secret.jpg.sealing")));
}

TEST_F(ViewerTest, TheWorkFolderIsPrivateAndALeftoverIsGoneAtTheNextStart) {
  const std::string folder = PrivateWorkFolder();
  ASSERT_FALSE(folder.empty());
  struct stat st;
  ASSERT_EQ(0, stat(world.Posix("data/tmp/private").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  // What a killed program left behind.
  app_test::MakeFile(world.Posix("data/tmp/private/v_decrypt.jpg"), "plain page");
  ClearPrivateWorkFolder();
  EXPECT_FALSE(app_test::Exists(world.Posix("data/tmp/private/v_decrypt.jpg")));
}

}  // namespace

namespace {

TEST_F(ViewerTest, ARecognisedTextRenamesTheDocumentOrItsStack) {
  SetViewerStart(false);
  const LONG a = AddImage("scan", "jpg", img::kFormatJpeg, 24);
  const LONG b = AddImage("taken", "jpg", img::kFormatJpeg, 24);
  const LONG stack = AddStack("pile", {a, b});
  ShowFolder();
  browser->OpenInViewer(a, "", false);
  using resources::dlg::IDC_STACK_TITLE_EDIT;
  using resources::dlg::IDC_STACK_TITLE_TO_PAGE;
  using resources::dlg::IDC_STACK_TITLE_TO_STACK;
  using resources::dlg::IDD_STACK_TITLE;
  // The dialog is offered the first line without blanks and forbidden
  // characters; the test records it and presses a button.
  std::string offered;
  const auto press = [&](int button, const std::string& typed = "") {
    ui::ScriptDialog(IDD_STACK_TITLE, [&, button, typed](CDialog& dialog) {
      offered = dialog.GetDlgItemText(IDC_STACK_TITLE_EDIT);
      if (!typed.empty()) dialog.SetDlgItemText(IDC_STACK_TITLE_EDIT, typed.c_str());
      dialog.PressButton(button);
      return IDOK;
    });
  };

  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  viewer->ChangeTitle("\r\nsecond line");
  EXPECT_SJIS_EQ("有効なOCR結果が得られませんでした。", ui::ModalRecords().back().text);

  press(IDC_STACK_TITLE_TO_PAGE);
  viewer->ChangeTitle("  請求書:2024/05  \r\nrest");
  EXPECT_SJIS_EQ("請求書202405", offered);
  EXPECT_SJIS_EQ("請求書202405", Row(a).Title);
  EXPECT_TRUE(app_test::Exists(
      world.Posix(platform::text::ToUtf8("docs/Filing/請求書202405.jpg").value())));
  EXPECT_FALSE(app_test::Exists(Posix("scan.jpg")));
  EXPECT_TRUE(viewer->IsDocumentFileHeld());

  // A title another file has already is refused (by the dialog itself);
  // the stack takes its own.
  ui::ScriptDialog(IDD_STACK_TITLE, [&](CDialog& dialog) {
    dialog.SetDlgItemText(IDC_STACK_TITLE_EDIT, "taken");
    dialog.PressButton(IDC_STACK_TITLE_TO_PAGE);
    return IDCANCEL;
  });
  ui::ScriptMessageBox(IDOK);
  viewer->ChangeTitle("x");
  EXPECT_SJIS_EQ("請求書202405", Row(a).Title);
  press(IDC_STACK_TITLE_TO_STACK, "月次");
  viewer->ChangeTitle("x");
  EXPECT_SJIS_EQ("月次", Row(stack).Title);
  browser->LeaveViewerMode();
}

// A recognised title the file or the row cannot take (the folder is not
// writable; the database refuses the row) changes neither: the file keeps
// its name, the row its title, and the user is told as the in-place title
// edit tells.
TEST_F(ViewerTest, ARecognisedTitleThatCannotBeWrittenChangesNothing) {
  SetViewerStart(false);
  const LONG a = AddImage("scan", "jpg", img::kFormatJpeg, 24);
  ShowFolder();
  browser->OpenInViewer(a, "", false);
  namespace fs = std::filesystem;
  const std::string folder = world.Posix("docs/Filing");
  const struct {
    const char* what;
    bool folderLocked;
  } cases[] = {{"folder not writable", true}, {"row refused", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sqlite3* raw = nullptr;
    if (!c.folderLocked) {
      ASSERT_EQ(SQLITE_OK, sqlite3_open((folder + "/qx7.mdb").c_str(), &raw));
      const std::string trigger =
          "CREATE TRIGGER keep_title BEFORE UPDATE ON ItemMST WHEN OLD.ItemNo = " +
          std::to_string(a) + " BEGIN SELECT RAISE(ABORT, 'refused'); END";
      ASSERT_EQ(SQLITE_OK, sqlite3_exec(raw, trigger.c_str(), nullptr, nullptr, nullptr));
    }
    ui::ScriptDialog(resources::dlg::IDD_STACK_TITLE, [](CDialog& dialog) {
      dialog.SetDlgItemText(resources::dlg::IDC_STACK_TITLE_EDIT, "新題");
      dialog.PressButton(resources::dlg::IDC_STACK_TITLE_TO_PAGE);
      return IDOK;
    });
    ui::ClearModalRecords();
    ui::ScriptMessageBox(IDOK);
    if (c.folderLocked) {
      fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
      {
        quillary::testing::CWithoutFileRights rights;
        EXPECT_TRUE(rights.Dropped());
        viewer->ChangeTitle("x");
      }
      fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    } else {
      viewer->ChangeTitle("x");
      sqlite3_exec(raw, "DROP TRIGGER keep_title", nullptr, nullptr, nullptr);
      sqlite3_close(raw);
    }
    ASSERT_FALSE(ui::ModalRecords().empty());
    EXPECT_SJIS_EQ("タイトルの変更に失敗しました。", ui::ModalRecords().back().text);
    EXPECT_SJIS_EQ("scan", Row(a).Title);
    EXPECT_TRUE(app_test::Exists(Posix("scan.jpg")));
    EXPECT_FALSE(
        app_test::Exists(world.Posix(platform::text::ToUtf8("docs/Filing/新題.jpg").value())));
    EXPECT_TRUE(viewer->IsDocumentFileHeld());
  }
  browser->LeaveViewerMode();
}

}  // namespace
