// The file dialogs' name checks and the document property dialogs on a
// real desktop.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/choice.h>
#include <wx/filedlg.h>

#include <fstream>
#include <iterator>

#include "common/file_utils.h"
#include "dialogs/chooser_start.h"
#include "dialogs/date_fields.h"
#include "dialogs/dlg_export2.h"
#include "dialogs/dlg_multi_file_open.h"
#include "dialogs/format_choice.h"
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

// The export's name checks, of the name the file will have (a name typed
// without an extension takes the format's). The folder is a desktop's
// root: a file written there becomes a document, so its name is one a
// document's file may take.
TEST_F(FileDialogTest, ExportNameChecks) {
  MakeFile("exists.pdf");
  MakeFile("old.tif", "the user's 41 bytes");
  MakeFile("notes.tif.txt");
  const std::string dir = WinDir() + "\\";
  const char* const reserved = "このファイル名はこのフォルダでは使用できません。";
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
      {dir + "old", "入力されたファイル名はすでに存在します。\n入力し直して下さい。", ""},
      {dir + "qx7.mdb-wal", reserved, ""},
      {dir + "QX7THUMB.mdb-journal", reserved, ""},
      {dir + "qx7.mdb.compacting", reserved, ""},
      {dir + "qx7conv.mdb", reserved, ""},
      {dir + ".hidden", reserved, ""},
      {dir + "exists.pdf.txt", reserved, ""},
      {dir + "notes", reserved, ""},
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
  std::ifstream old(Px("old.tif"), std::ios::binary);
  EXPECT_EQ("the user's 41 bytes", std::string(std::istreambuf_iterator<char>(old), {}));
  // The root of a fixed drive is a folder that exists, and no desktop's:
  // the desktop's reserved names are only names there.
  CDlgExport2 root(false, nullptr, "", 0, nullptr);
  std::string top = "Z:\\qdialogs-never-there.tif";
  EXPECT_TRUE(root.CheckFileName(top));
  std::string hidden = "Z:\\.qdialogs-never-there";
  EXPECT_TRUE(root.CheckFileName(hidden));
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

// A format chosen in the export dialog gives the name in its name box that
// format's extension, for every format of its list and of the full list the
// hidden-settings gesture brings; "(同一形式)" gives the source's. A name
// without an extension gets one, a dot of a folder typed before the name is
// not one, and an empty name stays empty.
TEST_F(FileDialogTest, AFormatChosenGivesTheNameItsExtension) {
  // The extensions of the file kinds, and the formats of each.
  const struct {
    const char* ext;
    std::vector<int> formats;
  } kinds[] = {
      {"pcx", {1}},
      {"gif", {2}},
      {"tif", {3, 11, 17, 22, 24, 25, 27, 28, 29, 85, 86, 87, 88, 93, 94, 95}},
      {"tga", {4}},
      {"cmp", {5, 20, 26}},
      {"bmp", {6, 14, 74, 84}},
      {"jpg", {10, 21, 23}},
      {"wmf", {15}},
      {"eps", {16, 63, 64}},
      {"cal", {50}},
      {"mac", {51}},
      {"img", {52}},
      {"msp", {53}},
      {"wpg", {54}},
      {"ras", {55}},
      {"pct", {56}},
      {"fax", {66, 67, 68}},
      {"wfx", {69, 70}},
      {"ica", {71, 72, 73, 77, 78, 79}},
      {"png", {75}},
      {"psd", {76}},
      {"fpx", {80, 81, 82, 83}},
      {"exf", {96, 97, 98, 101}},
  };
  const auto extensionOf = [&](long format) -> std::string {
    if (format == 0) return "tif";  // the source's
    for (const auto& kind : kinds)
      for (int f : kind.formats)
        if (f == format) return kind.ext;
    ADD_FAILURE() << "format " << format << " has no extension here";
    return {};
  };
  CDlgExport2 dialog(false, nullptr, "a.tif", 0, nullptr);
  dialog.m_path = WinDir() + "\\a.tif";
  dialog.m_sourceExt = "tif";
  int checked = 0;
  platform::ui::ScriptToolkitDialog([&](wxDialog& d) {
    auto& files = dynamic_cast<wxFileDialog&>(d);
    struct Maker : wxFileDialog {
      using wxFileDialog::CreateExtraControl;
    };
    (files.*(&Maker::CreateExtraControl))();
    wxWindow* extra = files.GetExtraControl();
    auto* formats = extra ? dynamic_cast<wxChoice*>(extra->FindWindow(IDC_EXPORT_FORMAT)) : nullptr;
    EXPECT_NE(nullptr, formats);
    if (!formats) return static_cast<int>(wxID_CANCEL);
    files.Show();
    quillary::testing::RunFor(300);
    auto* names = GTK_FILE_CHOOSER(files.GetHandle());
    const auto name = [&] {
      gchar* text = gtk_file_chooser_get_current_name(names);
      const std::string value = text ? text : "";
      g_free(text);
      return value;
    };
    const auto choose = [&](int index) {
      formats->SetSelection(index);
      wxCommandEvent event(wxEVT_CHOICE, IDC_EXPORT_FORMAT);
      event.SetEventObject(formats);
      event.SetInt(index);
      formats->ProcessWindowEvent(event);
      return name();
    };
    const auto indexOf = [&](long format) {
      for (unsigned i = 0; i < formats->GetCount(); ++i)
        if (GetChoiceItemData(formats, static_cast<int>(i)) == format) return static_cast<int>(i);
      return -1;
    };
    EXPECT_EQ("a.tif", name());
    // The list, then the full list as the gesture fills it.
    for (const bool full : {false, true}) {
      if (full) {
        CChoiceFormatList list(formats);
        list.ResetContent();
        list.SetItemData(list.AddString("(同一形式)"), 0);
        FillFileFormatCombo(list);
      }
      for (unsigned i = 0; i < formats->GetCount(); ++i) {
        const long format = GetChoiceItemData(formats, static_cast<int>(i));
        EXPECT_EQ("a." + extensionOf(format), choose(static_cast<int>(i))) << "format " << format;
        ++checked;
      }
    }
    const struct {
      const char* typed;
      const char* named;
    } typed[] = {{"報告", "報告.fax"},
                 {"my.dir/報告", "my.dir/報告.fax"},
                 {"報告.2024.jpg", "報告.2024.fax"},
                 {"", ""}};
    // The name box holds UTF-8.
    const auto utf8 = [](const char* cp932) {
      return std::string(platform::ui::ToWx(cp932).utf8_str());
    };
    for (const auto& t : typed) {
      gtk_file_chooser_set_current_name(names, utf8(t.typed).c_str());
      EXPECT_EQ(utf8(t.named), choose(indexOf(68))) << utf8(t.typed);
    }
    files.Hide();
    return static_cast<int>(wxID_CANCEL);
  });
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
  // The list's six entries and the full list's sixty-two.
  EXPECT_EQ(6 + 62, checked);
}

}  // namespace
