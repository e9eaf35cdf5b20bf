// The folder commands on a real desktop: new folders and their free names,
// delete to the trash or for good, the refusals, colours of folders and
// desktops, a rename whose rows cannot be written, where imports go, and
// pruning the nodes of vanished folders, export, encryption and the
// properties.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "dialogs/dlg_folder_color.h"
#include "dialogs/dlg_yes_all_no.h"
#include "foldertree/dlg_folder_select.h"
#include "foldertree/folder_info.h"
#include "foldertree/node_pictures.h"
#include "platform/fs/shell_ops.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/resource.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "tests/foldertree/folder_desk.h"
#include "tests/support/cp932_testing.h"

namespace tree_test {
namespace {

namespace ui = platform::ui;
namespace fs = std::filesystem;

TEST_F(FolderCommandsTest, NewFoldersTakeTheFirstFreeName) {
  MakeTree();
  // A name free on disk is used even when a stale node has it.
  MakeFolder(Posix(Utf8("desk/新しいフォルダ")));
  m_tree->Collapse(Find("desk"));
  m_tree->Expand(Find("desk"));
  fs::remove(Posix(Utf8("desk/新しいフォルダ")));
  ASSERT_TRUE(Find("新しいフォルダ").IsOk());

  const std::vector<std::string> expected = {"新しいフォルダ", "新しいフォルダ (2)",
                                             "新しいフォルダ (3)"};
  for (const std::string& want : expected) {
    SCOPED_TRACE(want);
    m_tree->SelectItem(Find("desk"));
    std::string name = "新しいフォルダ";
    ASSERT_TRUE(m_tree->CreateNewFolder(&name));
    EXPECT_SJIS_EQ(want, name);
    EXPECT_TRUE(Exists(Posix(Utf8("desk/" + want))));
    EXPECT_TRUE(Find(want).IsOk());
  }
  // Under a folder that had no children yet, which now shows one.
  m_tree->SelectItem(Find("b"));
  std::string name = "予定表";
  ASSERT_TRUE(m_tree->CreateNewFolder(&name));
  EXPECT_TRUE(Exists(Posix(Utf8("desk/b/予定表"))));
  EXPECT_TRUE(m_tree->IsExpanded(Find("b")));
  EXPECT_TRUE(Find("予定表", Find("b")).IsOk());

  // Roots and the search node take no folder.
  for (const char* text : {"デスクトップ", "検索結果"}) {
    m_tree->SelectItem(Find(text));
    std::string refused = "x";
    EXPECT_FALSE(m_tree->CreateNewFolder(&refused)) << text;
  }
}

TEST_F(FolderCommandsTest, DeleteGoesToTheTrashOrForGoodAfterItsQuestions) {
  const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files/";
  struct Case {
    const char* name;
    bool forGood;
    std::vector<int> answers;
    int result;
    bool gone;
    bool inTrash;
  };
  const Case cases[] = {
      {"declined", false, {IDNO}, CFolderTree::DELETE_DECLINED, false, false},
      {"to the trash", false, {IDYES}, CFolderTree::DELETE_DONE, true, true},
      {"for good, second question declined",
       true,
       {IDYES, IDNO},
       CFolderTree::DELETE_DECLINED,
       false,
       false},
      {"for good", true, {IDYES, IDYES}, CFolderTree::DELETE_DONE, true, false},
  };
  MakeTree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(trash);
    // The data pane shows a folder inside the one deleted.
    FolderRecord shown = Row("a\\x");
    shown.NodeKind = KIND_LOCAL_FOLDER;
    shown.RegistrationNo = 1;
    TheFilingStore().OpenDesktop(KIND_LOCAL_DESKTOP, 1, 0);
    TheFilingStore().SelectFolder(&shown, nullptr);
    m_tree->Expand(Find("a"));
    m_tree->SelectItem(Find("x"));
    ui::ClearModalRecords();
    for (int answer : c.answers) ui::ScriptMessageBox(answer);
    EXPECT_EQ(c.result, m_tree->DeleteFolder(Find("a"), c.forGood));
    EXPECT_EQ(0u, ui::PendingModalScripts());
    ASSERT_EQ(c.answers.size(), ui::ModalRecords().size());
    EXPECT_SJIS_EQ("フォルダの削除", ui::ModalRecords()[0].caption);
    EXPECT_EQ(!c.gone, Exists(Posix("desk/a/x/doc.txt")));
    EXPECT_EQ(c.inTrash, Exists(trash + "a/x/doc.txt"));
    EXPECT_EQ(!c.gone, Find("a").IsOk());
    if (c.gone) {
      // The rows of a and below left; the sibling whose name extends it stayed.
      EXPECT_EQ((std::vector<std::string>{"", "ab", "b"}), FolderRows());
      EXPECT_EQ(0, TheFilingStore().CurrentFolder().NodeKind);
      EXPECT_TRUE(m_tree->GetSelection() == Find("desk"));
      MakeFolder(Posix("desk/a/x"));
      MakeFile(Posix("desk/a/x/doc.txt"));
      CDesktopSession session;
      ASSERT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, 1));
      for (const char* path : {"a", "a\\x"}) {
        FolderRecord again;
        again.Path = path;
        TheFilingStore().FindFolderByPath(session.GetDb(), again, false);
      }
      m_tree->Collapse(Find("desk"));
      m_tree->Expand(Find("desk"));
    } else {
      EXPECT_EQ((std::vector<std::string>{"", "a", "a\\x", "ab", "b"}), FolderRows());
    }
  }
}

TEST_F(FolderCommandsTest, DeleteRefusalsAndFoldersAlreadyGone) {
  // A desktop holding the program folder: that folder is never deleted.
  std::string whole = Win("");
  while (!whole.empty() && whole.back() == '\\') whole.pop_back();
  ASSERT_EQ(2, RegisterLocalDesktop(whole));
  SaveDesktopRegistrations();
  MakeTree();
  wxTreeItemIdValue cookie;
  wxTreeItemId desktop = m_tree->GetFirstChild(Find("デスクトップ"), cookie);
  while (desktop.IsOk() && (m_tree->GetNodeData(desktop) >> 16) != 2)
    desktop = m_tree->GetNextChild(Find("デスクトップ"), cookie);
  m_tree->Expand(desktop);
  const wxTreeItemId prog = Find("prog", desktop);
  ASSERT_TRUE(prog.IsOk());
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(CFolderTree::DELETE_STOPPED, m_tree->DeleteFolder(prog, false));
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("このフォルダは削除できません", ui::ModalRecords()[0].text);
  EXPECT_TRUE(Exists(Posix("prog/bin/db")));

  // A folder gone from disk goes from the tree and the rows without a question.
  fs::remove_all(Posix("desk/b"));
  ui::ClearModalRecords();
  EXPECT_EQ(CFolderTree::DELETE_DONE, m_tree->DeleteFolder(Find("b"), false));
  EXPECT_TRUE(ui::ModalRecords().empty());
  EXPECT_FALSE(Find("b").IsOk());
  EXPECT_EQ((std::vector<std::string>{"", "a", "a\\x", "ab"}), FolderRows());
}

TEST_F(FolderCommandsTest, ColoursGoToTheRowTheRegistrationAndThePicture) {
  MakeTree();
  auto image = [&](const char* text) { return m_tree->GetItemImage(Find(text)); };
  int normal = 0, selected = 0;

  // A folder: the colour bits of its row change, its other bits stay.
  FolderRecord a = Row("a");
  a.ExtFlag = 0x1003;
  {
    CDesktopSession session;
    ASSERT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, 1));
    ASSERT_TRUE(session.GetDb()->UpdateFolder(a));
  }
  EXPECT_EQ(3, m_tree->ChangeColour(Find("a"), [] { return 3; }));
  EXPECT_EQ(0x1033, Row("a").ExtFlag);
  ASSERT_TRUE(NodeImagesOf(3, 3, &normal, &selected));
  EXPECT_EQ(normal, image("a"));
  // Cancelled: nothing changes.
  EXPECT_EQ(-1, m_tree->ChangeColour(Find("a"), [] { return -1; }));
  EXPECT_EQ(0x1033, Row("a").ExtFlag);

  // A desktop: its root row, its registration and its profile value.
  EXPECT_EQ(5, m_tree->ChangeColour(Find("desk"), [] { return 5; }));
  EXPECT_EQ(0x50, Row("").ExtFlag & 0xF0);
  EXPECT_EQ(0x50, TheFilingStore().GetDesktopRegistration(KIND_LOCAL_DESKTOP, 1)->Color);
  EXPECT_EQ(0x50, Profile().GetProfileInt("Browser", "LocalDesktopColor0", 0));
  ASSERT_TRUE(NodeImagesOf(2, 5, &normal, &selected));
  EXPECT_EQ(normal, image("desk"));

  // Nodes of a grouping other than the folders are refused.
  m_tree->RebuildTree(0, false);
  m_tree->RebuildTree(0x70002, false);
  m_tree->Expand(Find("デスクトップ"));
  m_tree->Expand(Find("desk"));
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  bool asked = false;
  EXPECT_EQ(-1, m_tree->ChangeColour(Find("テキスト"), [&] { return asked = true, 1; }));
  EXPECT_FALSE(asked);
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("仮想フォルダの色指定はできません。", ui::ModalRecords()[0].text);
}

// The colour the user picks in the dialog is the colour the tree draws: red
// (7) is red, blue (8) blue, each folder picture filled with its button's
// colour.
TEST_F(FolderCommandsTest, TheTreeDrawsEachFolderInTheColourItsButtonShows) {
  const std::unique_ptr<wxImageList> pictures = MakeNodeImageList();
  for (int colour = 0; colour <= 8; ++colour) {
    SCOPED_TRACE(colour);
    int normal = 0, selected = 0;
    ASSERT_TRUE(NodeImagesOf(3, colour, &normal, &selected));
    const wxImage picture = pictures->GetBitmap(normal).ConvertToImage();
    const wxImage button =
        platform::ui::LoadBitmapResource(resources::dlg::IDB_FOLDER_COLOR_FIRST + colour)
            .ConvertToImage();
    ASSERT_TRUE(picture.IsOk() && button.IsOk());
    const int bx = button.GetWidth() / 2, by = button.GetHeight() / 2;
    // A point inside the folder's body.
    const int px = picture.GetWidth() / 2, py = picture.GetHeight() * 9 / 16;
    EXPECT_EQ(button.GetRed(bx, by), picture.GetRed(px, py));
    EXPECT_EQ(button.GetGreen(bx, by), picture.GetGreen(px, py));
    EXPECT_EQ(button.GetBlue(bx, by), picture.GetBlue(px, py));
  }
  const wxColour red = FolderColourOf(7), blue = FolderColourOf(8);
  EXPECT_TRUE(red.Red() > 180 && red.Green() < 80 && red.Blue() < 80);
  EXPECT_TRUE(blue.Blue() > 180 && blue.Red() < 80);
}

TEST_F(FolderCommandsTest, ARenameWhoseRowsCannotBeWrittenPutsTheFolderBack) {
  MakeTree();
  // The database refuses the row below the renamed folder, after the
  // folder's own row was written.
  RefuseRows("UPDATE", "NEW.Path = 'z\\x'");
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(CFolderTree::RENAME_STOPPED, m_tree->RenameFolder(Find("a"), "z"));
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("名前の変更に失敗しました。", ui::ModalRecords()[0].text);
  EXPECT_TRUE(Exists(Posix("desk/a/x/doc.txt")));
  EXPECT_FALSE(Exists(Posix("desk/z")));
  EXPECT_TRUE(Find("a").IsOk());
  EXPECT_EQ((std::vector<std::string>{"", "a", "a\\x", "ab", "b"}), FolderRows());
}

// No folder gets a name the tree and the desktop's walks skip, by a rename
// or as a new folder: it would vanish with its documents, and the next
// opening of the desktop drops the rows of some such names. A typed leading
// dot is cut as blanks are, so the folder stays listed.
TEST_F(FolderCommandsTest, NoFolderIsGivenANameTheTreeSkips) {
  MakeTree();
  for (const char* name : {"旧.mdb.work", "x_qX7setting", "X_QX7SETTING", " 旧.MDB.WORK. "}) {
    SCOPED_TRACE(name);
    ui::ClearModalRecords();
    ui::ScriptMessageBox(IDOK);
    EXPECT_EQ(CFolderTree::RENAME_REFUSED, m_tree->RenameFolder(Find("a"), name));
    ASSERT_EQ(1u, ui::ModalRecords().size());
    EXPECT_NE(std::string::npos, ui::ModalRecords()[0].text.find(
                                     "という名前のフォルダはデスクトップに表示されません"));
    EXPECT_TRUE(Exists(Posix("desk/a/x/doc.txt")));
    EXPECT_TRUE(Find("a").IsOk());
    EXPECT_EQ((std::vector<std::string>{"", "a", "a\\x", "ab", "b"}), FolderRows());
  }
  EXPECT_EQ(CFolderTree::RENAME_DONE, m_tree->RenameFolder(Find("b"), "..c"));
  EXPECT_TRUE(Exists(Posix("desk/c")));
  EXPECT_TRUE(Find("c").IsOk());

  for (const char* name : {".x", "y.mdb.work", "z_qx7setting"}) {
    SCOPED_TRACE(name);
    m_tree->SelectItem(Find("desk"));
    std::string chosen = name;
    ui::ScriptMessageBox(IDOK);
    EXPECT_FALSE(m_tree->CreateNewFolder(&chosen));
    EXPECT_FALSE(Exists(Posix(std::string("desk/") + name)));
  }
}

TEST_F(FolderCommandsTest, ImportsGoToAUsableFolder) {
  ASSERT_EQ(2, RegisterLocalDesktop(Win("desk\\b")));
  SaveDesktopRegistrations();
  MakeTree(true);
  CFilingStore& store = TheFilingStore();
  // A local folder that is current stays current.
  ASSERT_TRUE(store.OpenDesktop(KIND_LOCAL_DESKTOP, 1, 0));
  m_tree->SelectItem(Find("ab"));
  FolderRecord ab = Row("ab");
  ab.NodeKind = KIND_LOCAL_FOLDER;
  ab.RegistrationNo = 1;
  store.SelectFolder(&ab, nullptr);
  EXPECT_EQ(1, m_tree->SelectImportTarget(false));
  EXPECT_EQ("ab", store.CurrentFolder().Path);

  // The kinds mode: the tree goes back to the folders and the desktop's
  // root is selected.
  m_combo->SetSelection(1);
  m_tree->RebuildTree(m_combo->GetSelectedMode(), false);
  m_tree->Expand(Find("デスクトップ"));
  m_tree->Expand(Find("desk"));
  ASSERT_TRUE(Find("テキスト").IsOk());
  m_tree->SelectItem(Find("テキスト"));
  EXPECT_EQ(1, m_tree->SelectImportTarget(true));
  EXPECT_TRUE(m_combo->GetSelectedMode() & TREE_MODE_FOLDERS);
  EXPECT_EQ(TREE_MODE_FOLDERS, m_tree->GetTreeMode() & 0xFF);

  // Every local registration read-only: nothing for a local-only request.
  store.CloseDesktop(0);
  m_tree->SelectItem(Find("デスクトップ"));
  for (int n : {1, 2}) store.GetDesktopRegistration(KIND_LOCAL_DESKTOP, n)->ReadOnly = 1;
  EXPECT_EQ(0, m_tree->SelectImportTarget(true));
  // The first writable one is opened.
  store.GetDesktopRegistration(KIND_LOCAL_DESKTOP, 2)->ReadOnly = 0;
  EXPECT_EQ(1, m_tree->SelectImportTarget(false));
  LONG kind = 0, number = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&kind, &number, &flag);
  EXPECT_EQ(2, number);
}

TEST_F(FolderCommandsTest, AFolderPickedFromElsewhereIsShownAmongTheFolders) {
  MakeTree(true);
  FolderRecord ab = Row("ab");
  ab.NodeKind = KIND_LOCAL_FOLDER;
  ab.RegistrationNo = 1;
  // From every grouping, the folders mode included, the tree ends in the
  // folders with the folder's node selected.
  for (const int selection : {1, 0}) {
    SCOPED_TRACE(selection);
    m_combo->SetSelection(selection);
    m_tree->RebuildTree(m_combo->GetSelectedMode(), false);
    m_tree->SelectFolderNode(ab);
    EXPECT_TRUE(m_combo->GetSelectedMode() & TREE_MODE_FOLDERS);
    EXPECT_EQ(TREE_MODE_FOLDERS, m_tree->GetTreeMode() & 0xFF);
    ASSERT_TRUE(Find("ab").IsOk());
    EXPECT_EQ(Find("ab"), m_tree->GetSelection());
  }
}

TEST_F(FolderCommandsTest, ExportCopiesTheNamedFilesInTheFoldersShape) {
  MakeTree();
  MakeFolder(Posix("out"));
  MakeFile(Posix("desk/a/stray.txt"));  // no row names it
  {
    CDesktopSession session;
    ASSERT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, 1));
    ItemRecord ghost;  // a row without its file
    ghost.Title = "ghost";
    ghost.Ext = "pdf";
    ghost.ItemType = 3;
    ghost.FolderNo = Row("b").FolderNo;
    ASSERT_TRUE(session.GetDb()->AddItem(ghost));
  }
  EXPECT_EQ(CFolderTree::EXPORT_DONE, m_tree->ExportFolder(Find("a"), Win("out")));
  EXPECT_TRUE(Exists(Posix("out/a/x/doc.txt")));
  EXPECT_FALSE(Exists(Posix("out/a/stray.txt")));
  EXPECT_FALSE(Exists(Posix("out/ab")));

  // The whole desktop: a top directory named like it, empty folders too,
  // and nothing of the database.
  EXPECT_EQ(CFolderTree::EXPORT_DONE, m_tree->ExportFolder(Find("desk"), Win("out")));
  EXPECT_TRUE(Exists(Posix("out/desk/a/x/doc.txt")));
  EXPECT_TRUE(Exists(Posix("out/desk/ab")));
  EXPECT_TRUE(Exists(Posix("out/desk/b")));
  EXPECT_FALSE(Exists(Posix("out/desk/b/ghost.pdf")));
  EXPECT_FALSE(Exists(Posix("out/desk/qx7.mdb")));

  // Cancel stops before the next file.
  MakeFolder(Posix("out2"));
  EXPECT_EQ(CFolderTree::EXPORT_STOPPED,
            m_tree->ExportFolder(Find("a"), Win("out2"),
                                 [](int, int, const std::string&) { return false; }));
  EXPECT_FALSE(Exists(Posix("out2/a/x/doc.txt")));

  // Roots and the search node export nothing.
  for (const char* text : {"デスクトップ", "検索結果"})
    EXPECT_EQ(CFolderTree::EXPORT_STOPPED, m_tree->ExportFolder(Find(text), Win("out"))) << text;

  // Onto a file that exists the program asks, as the file operations of
  // the program ask: no keeps the older file, yes replaces it, Cancel
  // stops the export.
  platform::fs::SetReplaceQuestion(&AskReplaceFile);
  struct Answer {
    int button;
    int result;
    const char* kept;
  } answers[] = {{IDNO, CFolderTree::EXPORT_DONE, "older"},
                 {IDYES, CFolderTree::EXPORT_DONE, nullptr},
                 {IDCANCEL, CFolderTree::EXPORT_STOPPED, "older"}};
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.button);
    MakeFile(Posix("out/a/x/doc.txt"), "older");
    ui::ClearModalRecords();
    ui::ScriptDialog(resources::dlg::IDD_YES_ALL_NO, [&](CDialog& dialog) {
      dialog.PressButton(answer.button);
      return 0;
    });
    EXPECT_EQ(answer.result, m_tree->ExportFolder(Find("a"), Win("out")));
    ASSERT_EQ(1u, ui::ModalRecords().size());
    EXPECT_SJIS_EQ("ファイルの上書きの確認", ui::ModalRecords()[0].caption);
    const std::string now = ReadFile(Posix("out/a/x/doc.txt"));
    if (answer.kept)
      EXPECT_EQ(answer.kept, now);
    else
      EXPECT_EQ(ReadFile(Posix("desk/a/x/doc.txt")), now);
  }
  platform::fs::SetReplaceQuestion({});
}

TEST_F(FolderCommandsTest, EncryptionTakesTheCurrentFolderAndOnRequestThoseBelow) {
  MakeTree();
  CFilingStore& store = TheFilingStore();
  ASSERT_TRUE(store.OpenDesktop(KIND_LOCAL_DESKTOP, 1, 0));
  // One document in a, one in a\x (from the fixture), one in the sibling ab.
  for (const char* path : {"a", "ab"}) {
    const std::string name = std::string(path) == "a" ? "one" : "two";
    MakeFile(Posix(std::string("desk/") + path + "/" + name + ".txt"), "plain text");
    ItemRecord item;
    item.Title = name;
    item.Ext = "txt";
    item.ItemType = 3;
    item.FolderNo = Row(path).FolderNo;
    ASSERT_TRUE(store.Db().AddItem(item));
  }
  FolderRecord a = Row("a");
  a.NodeKind = KIND_LOCAL_FOLDER;
  a.RegistrationNo = 1;
  store.SelectFolder(&a, nullptr);
  auto encrypted = [&] {
    std::vector<std::string> titles;
    for (const char* path : {"a", "a\\x", "ab"}) {
      store.Db().OpenFolderItems(Row(path).FolderNo);
      ItemRecord item;
      LONG end = 0;
      while (store.Db().FetchItem(item, &end) && !end)
        if (item.ExtFlag & 1) titles.push_back(item.Title);
      store.Db().CloseItemCursor();
    }
    std::sort(titles.begin(), titles.end());
    return titles;
  };
  std::vector<std::string> told;
  auto progress = [&](int done, int total, const std::string& name) {
    told.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + name);
    return true;
  };

  // Without the subfolders: a's own document only.
  EXPECT_EQ(1, m_tree->EncryptCurrentFolder(true, "pw", false, progress));
  EXPECT_EQ((std::vector<std::string>{"one"}), encrypted());
  EXPECT_NE("plain text", ReadFile(Posix("desk/a/one.txt")));
  // With them: a\x too, never the sibling ab; the encrypted one is passed over.
  told.clear();
  EXPECT_EQ(1, m_tree->EncryptCurrentFolder(true, "pw", true, progress));
  EXPECT_EQ((std::vector<std::string>{"0/1 doc.txt"}), told);
  EXPECT_EQ((std::vector<std::string>{"doc", "one"}), encrypted());

  // A wrong password decrypts nothing; Cancel after the first document
  // stops there.
  EXPECT_EQ(0, m_tree->EncryptCurrentFolder(false, "other", true, progress));
  EXPECT_EQ(1, m_tree->EncryptCurrentFolder(
                   false, "pw", true, [](int done, int, const std::string&) { return done < 1; }));
  EXPECT_EQ(1u, encrypted().size());
  EXPECT_EQ(1, m_tree->EncryptCurrentFolder(false, "pw", true, progress));
  EXPECT_EQ(std::vector<std::string>{}, encrypted());
  EXPECT_EQ("plain text", ReadFile(Posix("desk/a/one.txt")));
}

TEST(FolderFigures, SizesAreGroupedAndScaled) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 バイト"},
      {1023, "1,023 バイト"},
      {1024, "1.00 KB (1,024 バイト)"},
      {1048576, "1.00 MB (1,048,576 バイト)"},
      {1234567, "1.18 MB (1,234,567 バイト)"},
      {5368709120ull, "5.00 GB (5,368,709,120 バイト)"},
  };
  for (const auto& [value, text] : cases) EXPECT_SJIS_EQ(text, FormatByteSize(value)) << value;
}

TEST(FolderFigures, TheBackupNoteAndButtonFollowTheCounts) {
  CFolderInfoCollector info;
  info.m_nodeKind = 274;
  info.m_fileCount = 64990;
  for (const auto& [subfolders, refused] : {std::pair{10, false}, std::pair{11, true}}) {
    info.m_subfolders = subfolders;
    const FolderPropertyTexts texts = MakeFolderPropertyTexts(info, 2);
    EXPECT_EQ(refused, texts.noteShown) << subfolders;
    EXPECT_EQ(!refused, texts.okEnabled) << subfolders;
  }
}

TEST_F(FolderCommandsTest, PropertiesCountTheDocumentsAndFoldersInScope) {
  MakeTree();
  MakeFile(Posix("desk/a/big.bin"), std::string(2000, 'z'));
  {
    CDesktopSession session;
    ASSERT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, 1));
    for (const char* title : {"big", "ghost"}) {  // ghost has no file
      ItemRecord item;
      item.Title = title;
      item.Ext = "bin";
      item.ItemType = 3;
      item.FolderNo = Row("a").FolderNo;
      ASSERT_TRUE(session.GetDb()->AddItem(item));
    }
  }
  // A folder: its documents and folders below, no management sizes.
  FolderPropertyTexts shown;
  std::string shownPlace;
  ui::ScriptToolkitDialog([&](wxDialog& dialog) {
    if (auto* properties = dynamic_cast<CDlgFolderProperty*>(&dialog)) shown = properties->Texts();
    if (wxWindow* place = dialog.FindWindow(1122))
      shownPlace = std::string(place->GetLabel().utf8_str());
    return wxID_CANCEL;
  });
  ASSERT_TRUE(m_tree->ShowProperties(Find("a")));
  EXPECT_SJIS_EQ("フォルダのプロパティ", shown.caption);
  EXPECT_SJIS_EQ("2個", shown.documents);
  EXPECT_SJIS_EQ("1個", shown.subfolders);
  EXPECT_SJIS_EQ("1.95 KB (2,001 バイト)", shown.fileSize);
  EXPECT_SJIS_EQ("―", shown.managementSize);
  // The place as the user knows it.
  EXPECT_SJIS_EQ(*platform::text::ToCp932(Posix("desk/a")), shown.location);
  EXPECT_EQ(Posix("desk/a"), shownPlace);

  // The whole desktop: every row but its own, and its database files.
  CFolderInfoCollector info;
  const DesktopRegistration registration =
      *TheFilingStore().GetDesktopRegistration(KIND_LOCAL_DESKTOP, 1);
  ASSERT_EQ(
      1, info.Collect(Win("desk"), KIND_LOCAL_DESKTOP, registration, 1, 274, Win("desk"), nullptr));
  EXPECT_EQ(4, info.m_subfolders);
  EXPECT_EQ(2, info.m_fileCount);
  EXPECT_EQ((std::vector<std::string>{"a\\big.bin", "a\\x\\doc.txt"}), info.m_files);
  EXPECT_GT(info.m_managementSize, 0u);
  const FolderPropertyTexts desktop = MakeFolderPropertyTexts(info, 0);
  EXPECT_SJIS_EQ("デスクトップのプロパティ", desktop.caption);
  EXPECT_NE("―", desktop.managementSize);
  // Cancelled half-way: nothing to show.
  CFolderInfoCollector cancelled;
  EXPECT_EQ(0, cancelled.Collect(Win("desk"), KIND_LOCAL_DESKTOP, registration, 1, 274, Win("desk"),
                                 [](int done, int, const std::string&) { return done < 1; }));
}

TEST_F(FolderCommandsTest, PruningRemovesVanishedFoldersAndKeepsWalking) {
  MakeTree();
  m_tree->Expand(Find("a"));
  m_tree->Expand(Find("x"));
  // An expanded folder and a later sibling both vanish.
  fs::remove_all(Posix("desk/a"));
  fs::remove_all(Posix("desk/b"));
  MakeFolder(Posix("desk/new"));
  EXPECT_EQ(0, m_tree->PruneMissingFolders());
  EXPECT_FALSE(Find("a").IsOk());
  EXPECT_FALSE(Find("b").IsOk());
  EXPECT_TRUE(Find("ab").IsOk());
  EXPECT_TRUE(Find("new").IsOk());
  // Only tree nodes go; the rows stay until the store prunes them.
  EXPECT_EQ((std::vector<std::string>{"", "a", "a\\x", "ab", "b", "new"}), FolderRows());
}

}  // namespace
}  // namespace tree_test

namespace tree_test {
namespace {

TEST_F(FolderCommandsTest, TheFolderSelectDialogListsExistingRegisteredFolders) {
  {
    // A row whose parent row is missing, and a row whose folder is gone.
    CDesktopSession session;
    ASSERT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, 1));
    MakeFolder(Posix("desk/z/q"));
    for (const char* path : {"z\\q", "gone"}) {
      FolderRecord row;
      row.Path = path;
      ASSERT_TRUE(session.GetDb()->AddFolder(row));
    }
  }
  m_frame = new wxFrame(nullptr, wxID_ANY, "owner");
  CDlgFolderSelect dialog(m_frame, KIND_LOCAL_DESKTOP, 1);
  ASSERT_TRUE(dialog.Load());
  wxTreeCtrl* tree = dialog.Tree();
  std::function<std::string(const wxTreeItemId&)> shape = [&](const wxTreeItemId& item) {
    std::string text = ui::FromWx(tree->GetItemText(item));
    wxTreeItemIdValue cookie;
    std::string inner;
    for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk();
         child = tree->GetNextChild(item, cookie))
      inner += (inner.empty() ? "" : " ") + shape(child);
    return inner.empty() ? text : text + "(" + inner + ")";
  };
  EXPECT_SJIS_EQ(Posix("desk") + "(a(x) ab b)", shape(tree->GetRootItem()));

  // OK on a folder gives its path; on the desktop node, nothing.
  wxTreeItemIdValue cookie;
  const wxTreeItemId a = tree->GetFirstChild(tree->GetRootItem(), cookie);
  tree->SelectItem(tree->GetFirstChild(a, cookie));
  dialog.Accept();
  EXPECT_EQ("\\a\\x", dialog.ResultPath());
  EXPECT_EQ(Row("a\\x").FolderNo, dialog.SelectedFolder());
  CDlgFolderSelect again(m_frame, KIND_LOCAL_DESKTOP, 1);
  ASSERT_TRUE(again.Load());
  again.Tree()->SelectItem(again.Tree()->GetRootItem());
  again.Accept();
  EXPECT_EQ("", again.ResultPath());

  // A desktop that is not registered cannot be opened.
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  CDlgFolderSelect missing(m_frame, KIND_LOCAL_DESKTOP, 5);
  EXPECT_EQ(wxID_CANCEL, missing.ShowModal());
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("データベースを開けませんでした。", ui::ModalRecords()[0].text);
}

}  // namespace
}  // namespace tree_test

namespace tree_test {
namespace {

TEST_F(FolderCommandsTest, AFolderAnotherUserWorksInBelowTheOneChangedIsRefused) {
  // This client of the desktop as a shared one, and another client, as
  // from another computer, holding the lock of a\x.
  CDesktopDb shared, peer;
  ASSERT_TRUE(shared.OpenDesktopDb(Win("data\\nolocal.mdb"), Win("desk\\qx7.mdb"), true));
  ASSERT_TRUE(peer.OpenDesktopDb(Win("data\\nolocal.mdb"), Win("desk\\qx7.mdb"), false));
  ASSERT_TRUE(peer.RegisterConnectionAsForTesting("peer@OTHERPC"));
  ASSERT_TRUE(peer.LockFolder(Row("a\\x").FolderNo));
  struct Case {
    const char* path;
    bool granted;
  };
  for (const Case& c : {Case{"a", false}, Case{"ab", true}, Case{"a\\x", false}, Case{"b", true}}) {
    SCOPED_TRACE(c.path);
    bool refused = false;
    EXPECT_EQ(c.granted, LockFolderAndBelow(&shared, c.path, &refused));
    EXPECT_EQ(!c.granted, refused);
    // A refusal leaves none of this client's locks behind.
    if (!c.granted) {
      EXPECT_TRUE(peer.LockFolder(Row("a").FolderNo));
    }
    peer.ReleaseAllLocks();
    ASSERT_TRUE(peer.LockFolder(Row("a\\x").FolderNo));
    shared.ReleaseAllLocks();
  }
  shared.Close();
  peer.Close();
}

}  // namespace
}  // namespace tree_test
