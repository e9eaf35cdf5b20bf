// The file dialogs' name checks and the document property dialogs on a
// real desktop.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/filedlg.h>

#include "common/file_utils.h"
#include "dialogs/chooser_start.h"
#include "dialogs/date_fields.h"
#include "dialogs/dlg_export2.h"
#include "dialogs/dlg_multi_file_open.h"
#include "dialogs/item_properties.h"
#include "platform/fs/path_map.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "tests/dialogs/dialogs_testing.h"

using namespace dlgtest;
using namespace resources::dlg;
using platform::ui::ScriptDialog;
using platform::ui::ScriptMessageBox;

namespace {

class FileDialogTest : public DesktopTest {};

TEST_F(FileDialogTest, ExportNameChecks) {
  MakeFile("exists.pdf");
  const std::string dir = WinDir() + "\\";
  struct Case {
    std::string path;
    const char* message;  // null: accepted
    std::string accepted;
  } cases[] = {
      {"", "ファイル名を入力して下さい。", ""},
      {"name.pdf", "ファイル名はフルパスで入力して下さい。", ""},
      {dir + "nofolder\\a.pdf", "入力されたパスが存在しません。\n入力し直して下さい。", ""},
      {dir, "ファイル名を入力して下さい。", ""},
      {dir + "Thumbs.db", "このファイル名は使用できません。", ""},
      {dir + "exists.pdf", "入力されたファイル名はすでに存在します。\n入力し直して下さい。", ""},
      {dir + "新しい文書", nullptr, dir + "新しい文書.tif"},
      {dir + "報告.pdf", nullptr, dir + "報告.pdf"},
  };
  for (const Case& c : cases) {
    platform::ui::ClearModalRecords();
    CDlgExport2 dialog(false, nullptr, "a.tif", 0, nullptr);
    dialog.m_format = 0;  // "(同一形式)": the source's extension
    dialog.m_sourceExt = "tif";
    std::string path = c.path;
    if (c.message) ScriptMessageBox(IDOK);
    const bool ok = dialog.CheckFileName(path);
    EXPECT_EQ(c.message == nullptr, ok) << c.path;
    if (c.message) {
      ASSERT_EQ(1u, ShownTexts().size());
      EXPECT_EQ(c.message, ShownTexts()[0]);
      EXPECT_EQ("エクスポート", platform::ui::ModalRecords()[0].caption);
    } else {
      EXPECT_EQ(c.accepted, path);
    }
  }
  // The root of a fixed drive is a folder that exists.
  CDlgExport2 root(false, nullptr, "", 0, nullptr);
  std::string top = "Z:\\qdialogs-never-there.tif";
  EXPECT_TRUE(root.CheckFileName(top));
}

// The system's choosers open at a folder: the command's own when it
// exists, else the documents; never on the recent files, where no folder
// can be chosen.
TEST_F(FileDialogTest, ChoosersOpenAtTheirFolderOrTheDocuments) {
  EXPECT_EQ(wxString::FromUTF8(Px("")), ChooserStartFolder(WinDir()));
  // Without a folder of the command's own: the documents, once there are.
  const std::string saved = StandardFolders().myDocuments;
  StandardFolders().myDocuments = WinDir() + "\\";
  EXPECT_EQ(wxString::FromUTF8(Px("") + "/"), ChooserStartFolder());
  EXPECT_EQ(wxString::FromUTF8(Px("") + "/"), ChooserStartFolder(WinDir() + "\\gone"));
  // Nor those: the home folder.
  StandardFolders().myDocuments.clear();
  EXPECT_EQ(wxString::FromUTF8(std::getenv("HOME")), ChooserStartFolder());
  StandardFolders().myDocuments = saved;
}

TEST_F(FileDialogTest, ImportCapacityCountsSelectedFiles) {
  const std::string dir = WinDir() + "\\";
  auto files = [&](int n) {
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i) paths.push_back(dir + "f" + std::to_string(i) + ".pdf");
    return paths;
  };
  CDlgImport import(true, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_EXPLORER, nullptr);
  import.m_capacity = 3;
  EXPECT_TRUE(import.CheckSelection(files(3)));
  EXPECT_TRUE(import.CheckSelection(files(1)));
  ScriptMessageBox(IDOK);
  EXPECT_FALSE(import.CheckSelection(files(4)));
  EXPECT_EQ(
      "インポートできるファイル数を超えています。\nこのフォルダにインポートできるファイル数は "
      "3件です。",
      ShownTexts().back());
  import.m_capacity = 0;
  EXPECT_TRUE(import.CheckSelection(files(1)));  // a single file is always taken

  // The dialog is the toolkit's, with the title and several-file choice.
  import.SetTitle("ファイルのインポート");
  platform::ui::ScriptToolkitDialog([](wxDialog& d) {
    auto& files = dynamic_cast<wxFileDialog&>(d);
    EXPECT_TRUE(files.HasFlag(wxFD_MULTIPLE));
    return static_cast<int>(wxID_CANCEL);
  });
  EXPECT_EQ(IDCANCEL, import.DoModal());
  EXPECT_EQ("ファイルのインポート", platform::ui::ModalRecords().back().caption);
}

// A displayed-item collection of one document.
class OneItem : public IDisplayedItems {
 public:
  explicit OneItem(DisplayedItemKeys keys) : m_keys(keys) {}
  void RemoveAll() override {}
  int GetSize() const override { return 1; }
  DisplayedItemKeys GetKeys(int) const override { return m_keys; }

 private:
  DisplayedItemKeys m_keys;
};

class PropertyTest : public DesktopTest {};

TEST_F(PropertyTest, SingleDocumentShowsUnknownForAMissingFileAndWritesBack) {
  const LONG present = AddDocument("見積書", "txt");
  MakeFile("見積書.txt", std::string(1536, 'x'));
  const LONG missing = AddDocument("消えた", "bmp", false);
  ItemRecord image;
  image.ItemNo = missing;
  Db().GetItem(image);
  image.ItemType = 5;
  Db().UpdateItemFields(0x2, image);

  DisplayedItemKeys keys;
  keys.id = 7;
  keys.shownItemNo = missing;
  TheFilingStore().SetDisplayedItems(std::make_unique<OneItem>(keys));
  ScriptDialog(IDD_ITEM_PROPERTY, [](CDialog& d) {
    EXPECT_EQ("不明", d.GetDlgItemText(IDC_PROP_FILE_SIZE));
    EXPECT_EQ("不明", d.GetDlgItemText(IDC_PROP_CREATED));
    EXPECT_EQ("不明", d.GetDlgItemText(IDC_PROP_MODIFIED));
    EXPECT_EQ("不明", d.GetDlgItemText(IDC_PROP_IMAGE_FORMAT));
    EXPECT_EQ("不明", d.GetDlgItemText(IDC_PROP_COLORS));
    return IDCANCEL;
  });
  ShowItemProperties(7);

  keys.shownItemNo = present;
  TheFilingStore().SetDisplayedItems(std::make_unique<OneItem>(keys));
  // Year 99 is refused, 100 accepted; the creator is cut at 50 bytes.
  ScriptDialog(IDD_ITEM_PROPERTY, [](CDialog& d) {
    EXPECT_EQ("2 KB", d.GetDlgItemText(IDC_PROP_FILE_SIZE));
    d.FillControl(IDC_PROP_CREATOR, "山田太郎山田太郎山田太郎山田太郎山田太郎山田太郎山田太郎");
    d.FillControl(IDC_PROP_COMMENT, "社外秘");
    d.FillControl(IDC_PROP_YEAR, "99");
    d.FillControl(IDC_PROP_MONTH, "2");
    d.FillControl(IDC_PROP_DAY, "28");
    ScriptMessageBox(IDOK);
    d.PressButton(IDOK);
    EXPECT_FALSE(d.IsDialogEnded());
    // The year box shows a four-digit year whole: its inner margins are
    // the narrow ones its size was chosen for, so the text has the box
    // (the toolkit's own margins would take a third of it).
    d.FillControl(IDC_PROP_YEAR, "2026");
    Screenshot(&d, "item_property_10280");
    auto* year = GTK_ENTRY(d.GetDlgItem(IDC_PROP_YEAR)->GetHandle());
    GdkRectangle area{};
    gtk_entry_get_text_area(year, &area);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(gtk_entry_get_layout(year), &width, &height);
    EXPECT_GE(area.width, width);
    EXPECT_GE(area.width + 8, gtk_widget_get_allocated_width(GTK_WIDGET(year)));
    d.FillControl(IDC_PROP_YEAR, "100");
    return IDOK;
  });
  ShowItemProperties(7);
  EXPECT_EQ("日付が無効です。\n入力し直して下さい。", ShownTexts().back());
  ItemRecord stored;
  stored.ItemNo = present;
  Db().GetItem(stored);
  EXPECT_EQ("山田太郎山田太郎山田太郎山田太郎山田太郎山田太郎山", stored.Creator);
  EXPECT_EQ("社外秘", stored.Comment) << Db().GetErrorText();
  int year = 0, month = 0, day = 0;
  GetDateParts(stored.ItemDateTime, year, month, day);
  EXPECT_EQ(100, year);
  EXPECT_EQ(28, day);
  TheFilingStore().SetDisplayedItems(nullptr);
}

TEST_F(PropertyTest, StackEditsOfSeveralPagesAreStored) {
  const LONG stack = AddStack("束", {"一.txt", "二.txt", "三.txt"});
  DisplayedItemKeys keys;
  keys.id = 3;
  keys.isStack = true;
  keys.stackItemNo = stack;
  TheFilingStore().SetDisplayedItems(std::make_unique<OneItem>(keys));
  ScriptDialog(IDD_MULTI_ITEM_PROPERTY, [](CDialog& d) {
    auto& props = static_cast<CDlgMultiItemProperty&>(d);
    props.SelectPage(2);
    d.FillControl(IDC_PROP_CREATOR, "二頁目の作成者");
    props.SelectPage(3);
    d.FillControl(IDC_PROP_COMMENT, "三頁目");
    d.FillControl(IDC_PROP_STACK_YEAR, "2026");
    d.FillControl(IDC_PROP_STACK_MONTH, "4");
    d.FillControl(IDC_PROP_STACK_DAY, "1");
    Screenshot(&d, "stack_property_10281");
    return IDOK;
  });
  ShowStackProperties(3);
  ItemRecord page2, page3;
  Db().GetStackPage(stack, 2, page2);
  Db().GetStackPage(stack, 3, page3);
  EXPECT_EQ("二頁目の作成者", page2.Creator);
  EXPECT_EQ("三頁目", page3.Comment);
  TheFilingStore().SetDisplayedItems(nullptr);
}

}  // namespace

namespace {

// The export runs the toolkit's save dialog with the suggested name; Cancel
// ends it without a path.
TEST_F(FileDialogTest, ExportRunCancelled) {
  CDlgExport2 cancelled(false, nullptr, "a.pdf", 0, nullptr);
  cancelled.m_path = WinDir() + "\\見積.pdf";
  platform::ui::ScriptToolkitDialog([](wxDialog& d) {
    auto& files = dynamic_cast<wxFileDialog&>(d);
    EXPECT_TRUE(files.HasFlag(wxFD_SAVE));
    EXPECT_EQ("見積.pdf", platform::ui::FromWx(files.GetFilename()));
    return static_cast<int>(wxID_CANCEL);
  });
  EXPECT_EQ(IDCANCEL, cancelled.DoModal());
  EXPECT_EQ(WinDir() + "\\見積.pdf", cancelled.m_path);
}

// The export's choices (format, colours, compression, skip) sit below the
// files in the save dialog at their full size, not squeezed to nothing.
TEST_F(FileDialogTest, ExportChoicesShowAtTheirSize) {
  CDlgExport2 dialog(false, nullptr, "a.jpg", 0, nullptr);
  dialog.m_path = WinDir() + "\\a.jpg";
  int shownHeight = -1, wantedHeight = 0, formatWidth = -1;
  wxString title;
  platform::ui::ScriptToolkitDialog([&](wxDialog& d) {
    auto& files = dynamic_cast<wxFileDialog&>(d);
    title = files.GetMessage();
    // The toolkit makes the area as it shows the dialog, after this hook.
    struct Maker : wxFileDialog {
      using wxFileDialog::CreateExtraControl;
    };
    (files.*(&Maker::CreateExtraControl))();
    wxWindow* extra = files.GetExtraControl();
    EXPECT_NE(nullptr, extra);
    if (!extra) return static_cast<int>(wxID_CANCEL);
    files.Show();
    quillary::testing::RunFor(500);
    wantedHeight = extra->GetMinSize().y;
    shownHeight = gtk_widget_get_allocated_height(extra->GetHandle());
    if (wxWindow* format = extra->FindWindow(IDC_EXPORT_FORMAT))
      formatWidth = gtk_widget_get_allocated_width(format->GetHandle());
    files.Hide();
    return static_cast<int>(wxID_CANCEL);
  });
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
  EXPECT_GT(wantedHeight, 40);
  EXPECT_GE(shownHeight, wantedHeight);
  EXPECT_GT(formatWidth, 40);
  // The dialog is titled as the system's save dialog, never left blank.
  EXPECT_EQ(title, platform::ui::ToWx("名前を付けて保存"));
}

}  // namespace
