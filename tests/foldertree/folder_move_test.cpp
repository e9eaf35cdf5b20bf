// Moving folders by drag, within a desktop and into another with all their
// rows, failures half-way, and documents and files dropped on the nodes.
#include <gtest/gtest.h>

#include <filesystem>

#include "docfiles/doc_clipboard.h"
#include "foldertree/tree_drop_target.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "tests/foldertree/folder_desk.h"
#include "tests/support/cp932_testing.h"

namespace tree_test {
namespace {

namespace ui = platform::ui;
namespace fs = std::filesystem;

// The middle of a node of the tree, where a drop lands on it.
POINT CentreOf(CFolderTree* tree, const wxTreeItemId& item) {
  // The last argument asks for the label's rectangle alone, without the indent, so the point hits
  // the text. A label at x 40 with width 20 gives x 50. The item has to be visible, with its
  // parents expanded, or the rectangle is of no use.
  wxRect rect;
  tree->GetBoundingRect(item, rect, true);
  return POINT{rect.x + rect.width / 2, rect.y + rect.height / 2};
}

// Moves by drag: within the desktop and into another desktop with every
// kind of row, and failures half-way that leave both desktops as they were.
class FolderMoveTest : public FolderCommandsTest {
 protected:
  // The base fixture runs first, since it takes number 1; "other" then becomes desktop 2, the
  // number Items(2) and RowsOf() rely on.
  void SetUp() override {
    FolderCommandsTest::SetUp();
    MakeFolder(Posix("other/in"));
    ASSERT_EQ(2, RegisterLocalDesktop(Win("other")));
    SaveDesktopRegistrations();
    CDesktopSession session;
    ASSERT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, 1));
    CDesktopDb* db = session.GetDb();
    // In a\x: the document with a thumbnail, a text and annotations; in a:
    // a stack of two pages.
    const LONG x = Row("a\\x").FolderNo;
    // The base fixture did not keep the document's number, so it is read back here. It is the only
    // item in the folder, so a single fetch is enough, and the cursor is closed before the writes
    // that follow.
    ItemRecord doc;
    doc.FolderNo = x;
    ASSERT_TRUE(db->OpenFolderItems(x));
    LONG end = 0;
    ASSERT_TRUE(db->FetchItem(doc, &end));
    db->CloseItemCursor();
    ThumbRecord thumb;
    thumb.ItemNo = doc.ItemNo;
    thumb.ThumbSizeX = 12;
    // Three bytes here, and two lines of annotations below, are what Items() later prints as
    // "thumb3" and "ann2".
    thumb.ThumbData = {1, 2, 3};
    ASSERT_TRUE(db->WriteThumbnail(thumb));
    TextRecord text;
    text.ItemNo = doc.ItemNo;
    text.TextData = "本文";
    ASSERT_TRUE(db->WriteText(text));
    AnnRecord annotations;
    annotations.ItemNo = doc.ItemNo;
    annotations.Lines = {"line 1", "line 2"};
    ASSERT_TRUE(db->WriteAnnotations(annotations));
    const LONG a = Row("a").FolderNo;
    LONG pages[2];
    // AddItem() fills in ItemNo, which is needed to stack the pages. Each page also gets its file
    // on disk, p0.jpg and p1.jpg, so that a move has both rows and files to carry.
    for (int i = 0; i < 2; ++i) {
      ItemRecord page;
      page.Title = "p" + std::to_string(i);
      page.Ext = "jpg";
      page.ItemType = 3;
      page.FolderNo = a;
      ASSERT_TRUE(db->AddItem(page));
      pages[i] = page.ItemNo;
      MakeFile(Posix("desk/a/p" + std::to_string(i) + ".jpg"));
    }
    ItemRecord stack;
    stack.Title = "束";
    stack.FolderNo = a;
    // Gives the stack a row of its own and makes it the mother of both pages; the stack itself has
    // no mother and no file.
    ASSERT_TRUE(db->StackItems(pages, 2, stack));
  }

  // "<path>: <title> [stack title] thumb text annotations" for every item
  // of a desktop below `prefix`.
  std::vector<std::string> Items(LONG number) {
    // An empty list is also the answer when the desktop can't be opened, so a test that expects no
    // items leans on other checks as well.
    std::vector<std::string> lines;
    CDesktopSession session;
    if (session.Open(KIND_LOCAL_DESKTOP, number) != 0) return lines;
    CDesktopDb* db = session.GetDb();
    // The folders are read to the end and their cursor closed before the items of any folder are
    // opened; the items are likewise collected before their thumbnails, texts and annotations are
    // read. No cursor is left open during another read on the same connection.
    std::vector<FolderRecord> folders;
    db->OpenFolderCursor();
    FolderRecord row;
    LONG end = 0;
    while (db->FetchFolder(row, &end) && !end) folders.push_back(row);
    db->CloseFolderCursor();
    for (const FolderRecord& folder : folders) {
      std::vector<ItemRecord> items;
      db->OpenFolderItems(folder.FolderNo);
      ItemRecord item;
      while (db->FetchItem(item, &end) && !end) items.push_back(item);
      db->CloseItemCursor();
      for (const ItemRecord& it : items) {
        std::string line = folder.Path + ": " + it.Title;
        // Nonzero for a page of a stack. The stack is printed by title, not by number, because its
        // number may differ after a move to another database while the link must still lead to the
        // same stack.
        if (it.MotherItemNo) {
          ItemRecord mother;
          mother.ItemNo = it.MotherItemNo;
          db->GetItem(mother);
          line += " in " + mother.Title;
        }
        ThumbRecord thumb;
        thumb.ItemNo = it.ItemNo;
        // The read succeeds even when there is no such row, so `found` has to be looked at too.
        // Annotations have no such flag: none shows as an empty list of lines.
        LONG found = 0;
        if (db->ReadThumbnail(thumb, &found) && found)
          line += " thumb" + std::to_string(thumb.ThumbData.size());
        TextRecord text;
        text.ItemNo = it.ItemNo;
        if (db->ReadText(text, &found) && found) line += " text:" + text.TextData;
        AnnRecord ann;
        ann.ItemNo = it.ItemNo;
        if (db->ReadAnnotations(ann) && !ann.Lines.empty())
          line += " ann" + std::to_string(ann.Lines.size());
        lines.push_back(line);
      }
    }
    // Row order depends on how the rows were written, so the lines are sorted to compare alike
    // before and after a move.
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // The rows of a table of a desktop's database, whatever document they
  // belong to.
  long long RowsOf(LONG number, const char* table) {
    // Returns -1 on failure, so that a desktop or table that can't be read is not taken for an
    // empty one. Counting the table itself also finds rows whose document is gone, which Items()
    // can't reach because it starts from the folders.
    CDesktopSession session;
    if (session.Open(KIND_LOCAL_DESKTOP, number) != 0) return -1;
    CAdoRecordset rs;
    const std::string sql = std::string("SELECT Count(*) FROM ") + table;
    if (!rs.Open(sql.c_str(), *session.GetDb()->MainConnection(), adOpenForwardOnly, adLockReadOnly,
                 adCmdText))
      return -1;
    return rs.GetField(0L).AsLong();
  }

  // What SetUp() leaves in desktop 1, in the byte order Items() sorts by: ':' comes before the
  // backslash, so the lines of a precede those of a\\x, and "p" comes before the first byte of
  // "束".
  std::vector<std::string> SourceItems() {
    return {"a: p0 in 束", "a: p1 in 束", "a: 束", "a\\x: doc thumb3 text:本文 ann2"};
  }

  // Walks only the direct children of the desktop root to find "other", then expands it, because
  // "in" is no node before that. The last search starts at that desktop, so a node of the same
  // text elsewhere can't be returned. It may be called repeatedly; a desktop already expanded
  // stays so.
  wxTreeItemId OtherIn() {
    wxTreeItemIdValue cookie;
    wxTreeItemId desktop = m_tree->GetFirstChild(Find("デスクトップ"), cookie);
    while (desktop.IsOk() && m_tree->GetNodeText(desktop) != "other")
      desktop = m_tree->GetNextChild(Find("デスクトップ"), cookie);
    m_tree->Expand(desktop);
    return Find("in", desktop);
  }
};

// Goes through a move that succeeds, two that are refused before anything changes, and one that
// fails in the database and has to be undone. Each part starts from the state the previous one
// left.
TEST_F(FolderMoveTest, WithinADesktopTheRowsKeepTheirNumbersAndFollowThePath) {
  MakeTree();
  // Documents refer to their folder by number, so an unchanged number means they follow the folder
  // without being rewritten.
  const LONG before = Row("a\\x").FolderNo;
  ui::ClearModalRecords();
  // The answer is queued before the call, since the question is asked inside MoveFolderNode() and
  // nobody is there to click.
  ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(CFolderTree::MOVE_DONE, m_tree->MoveFolderNode(Find("a"), Find("b")));
  // The question names the target by its path on this system.
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("「 a 」を「 " + *platform::text::ToCp932(Posix("desk/b/")) +
                     " 」に移動します。\nよろしいですか？",
                 ui::ModalRecords()[0].text);
  EXPECT_TRUE(Exists(Posix("desk/b/a/x/doc.txt")));
  EXPECT_FALSE(Exists(Posix("desk/a")));
  // Both rows got the new prefix: a became b\\a, and a\\x became b\\a\\x.
  EXPECT_EQ((std::vector<std::string>{"", "ab", "b", "b\\a", "b\\a\\x"}), FolderRows());
  EXPECT_EQ(before, Row("b\\a\\x").FolderNo);
  // A node "a" may be missing while b is collapsed, or stand below b; it must no longer stand
  // directly below desk.
  EXPECT_FALSE(Find("a").IsOk() && m_tree->GetItemParent(Find("a")) == Find("desk"));

  // Refusals: onto its own subfolder, onto a folder that has one of the name.
  m_tree->Expand(Find("b"));
  // Made on disk only, without a row, so the refusal below comes from the folder itself. The row
  // lists further down therefore never show ab\\a.
  MakeFolder(Posix("desk/ab/a"));
  struct Refusal {
    const char* dragged;
    wxTreeItemId target;
    const char* message;
  };
  // By now "a" is the node below b. The first case drags b onto its own child; the second drags
  // that child onto ab, where the folder just made is in the way. The targets are looked up once,
  // which works because refusals leave the tree alone.
  const Refusal refusals[] = {
      {"b", Find("a"), "b を移動できません。受け側のフォルダは送り側フォルダのサブフォルダです。"},
      {"a", Find("ab"), "このフォルダにはすでに 'a' フォルダが存在します。"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.dragged);
    ui::ClearModalRecords();
    ui::ScriptMessageBox(IDOK);
    EXPECT_EQ(CFolderTree::MOVE_REFUSED,
              m_tree->MoveFolderNode(Find(refusal.dragged), refusal.target));
    // A single box means the refusal came instead of the question, not after it.
    ASSERT_EQ(1u, ui::ModalRecords().size());
    EXPECT_SJIS_EQ(refusal.message, ui::ModalRecords()[0].text);
  }
  EXPECT_EQ((std::vector<std::string>{"", "ab", "b", "b\\a", "b\\a\\x"}), FolderRows());

  // The database refuses a row: the folder goes back where it was.
  RefuseRows("UPDATE", "NEW.Path = 'ab\\a\\x'");
  // The trigger matches only the new path of the subfolder, so the update of a itself to ab\\a is
  // let through and the failure comes from within the tree being moved.
  ui::ClearModalRecords();
  // Two answers are queued: one for the question, one for the message that reports the failure.
  ui::ScriptMessageBox(IDOK);
  ui::ScriptMessageBox(IDOK);
  // The folder left from the refusal case must go first, or the move would be refused before it
  // reached the database.
  fs::remove_all(Posix("desk/ab/a"));
  EXPECT_EQ(CFolderTree::MOVE_FAILED, m_tree->MoveFolderNode(Find("a"), Find("ab")));
  EXPECT_TRUE(Exists(Posix("desk/b/a/x/doc.txt")));
  EXPECT_FALSE(Exists(Posix("desk/ab/a")));
  // Same rows as before the attempt: no path with the prefix ab\\a is left over from a move done
  // by halves.
  EXPECT_EQ((std::vector<std::string>{"", "ab", "b", "b\\a", "b\\a\\x"}), FolderRows());
}

TEST_F(FolderMoveTest, IntoAnotherDesktopEveryRowIsCarried) {
  MakeTree();
  // Checks the starting point, so that a difference after the move can be put down to the move.
  ASSERT_EQ(SourceItems(), Items(1));
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(CFolderTree::MOVE_DONE, m_tree->MoveFolderNode(Find("a"), OtherIn()));
  EXPECT_TRUE(Exists(Posix("other/in/a/x/doc.txt")));
  EXPECT_TRUE(Exists(Posix("other/in/a/p1.jpg")));
  EXPECT_FALSE(Exists(Posix("desk/a")));
  // The rows of a and of its subfolder are both gone from the source, not just the top one.
  EXPECT_EQ((std::vector<std::string>{"", "ab", "b"}), FolderRows());
  EXPECT_EQ(std::vector<std::string>{}, Items(1));
  // The pages are still "in 束", which shows that their link to the stack was carried over: a link
  // to a number not valid in this database would not find the title.
  EXPECT_EQ((std::vector<std::string>{"in\\a: p0 in 束", "in\\a: p1 in 束", "in\\a: 束",
                                      "in\\a\\x: doc thumb3 text:本文 ann2"}),
            Items(2));
  // Nothing of the documents stays behind in the desktop they left.
  for (const char* table : {"TextMST", "AnnMST", "ThumbMST"}) EXPECT_EQ(0, RowsOf(1, table));
  // The collapsed target got its expand button; expanded, it lists the folder.
  EXPECT_TRUE(m_tree->ItemHasChildren(OtherIn()));
  // The move itself doesn't list the folder under a collapsed target; its node is looked up only
  // after expanding.
  m_tree->Expand(OtherIn());
  EXPECT_TRUE(Find("a", OtherIn()).IsOk());
}

// Documents dragged onto a folder of another desktop move there with their
// texts and annotations, a stack with those of its pages; the desktop they
// left keeps none of them, where any database tool and every backup would
// still read them.
TEST_F(FolderMoveTest, DocumentsMovedIntoAnotherDesktopLeaveNothingBehind) {
  MakeTree();
  {
    // This session lives only in the inner block and is closed before the drop works on the same
    // database.
    CDesktopSession session;
    ASSERT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, 1));
    CDesktopDb* db = session.GetDb();
    ASSERT_TRUE(db->OpenFolderItems(Row("a").FolderNo));
    std::vector<LONG> pages;
    ItemRecord item;
    LONG end = 0;
    // Both pages and the stack are items of the folder; only pages have a mother, so the stack is
    // left out and two numbers remain.
    while (db->FetchItem(item, &end) && !end)
      if (item.MotherItemNo != 0) pages.push_back(item.ItemNo);
    db->CloseItemCursor();
    ASSERT_EQ(2u, pages.size());
    for (LONG page : pages) {
      // SetUp() gives the pages no text or annotations. Adding them here lets the test see whether
      // a stack takes along the rows of its pages, not just its own.
      TextRecord text;
      text.ItemNo = page;
      text.TextData = "頁";
      ASSERT_TRUE(db->WriteText(text));
      AnnRecord annotations;
      annotations.ItemNo = page;
      annotations.Lines = {"line"};
      ASSERT_TRUE(db->WriteAnnotations(annotations));
    }
  }
  // The source is the current desktop during the drop and is closed again before the checks open
  // sessions of their own.
  ASSERT_TRUE(TheFilingStore().OpenDesktop(KIND_LOCAL_DESKTOP, 1, 0));
  // A clipboard entry names a document by desktop folder, folder path, title and extension rather
  // than by row number.
  DocumentClipboardEntry doc;
  doc.NodeKind = KIND_LOCAL_FOLDER;
  doc.DesktopFolder = Win("desk");
  doc.Path = "a\\x";
  doc.Title = "doc";
  doc.Ext = "txt";
  // Copies the desktop and node kind from the document; a stack is marked by its flag and has no
  // extension. Its pages are not listed, as they go with it.
  DocumentClipboardEntry stack = doc;
  stack.Path = "a";
  stack.Stack = true;
  stack.Title = "束";
  stack.Ext.clear();
  DroppedData data;
  data.documents = true;
  data.block = EncodeDocumentClipboardBlock({doc, stack});
  CFolderTreeDropTarget target(m_tree);
  // Taken after OtherIn() has expanded the desktop, so the label has a place on screen.
  const POINT at = CentreOf(m_tree, OtherIn());
  const int effect = target.DragEnter(0, DropOffer{true, false}, at);
  ASSERT_EQ(0x10, effect);
  // The effect DragEnter() answered is handed on, as a drag source would do it. Getting 0x10 back
  // tells that the documents were moved rather than copied.
  EXPECT_EQ(0x10, target.DropEx(effect, 1 | 0x10, at, data));
  TheFilingStore().CloseDesktop(0);

  // The documents land in "in" itself; the folders a and x they came from are not recreated. The
  // page rows bring the text and the one annotation line written above.
  EXPECT_EQ((std::vector<std::string>{"in: doc thumb3 text:本文 ann2", "in: p0 in 束 text:頁 ann1",
                                      "in: p1 in 束 text:頁 ann1", "in: 束"}),
            Items(2));
  EXPECT_EQ(std::vector<std::string>{}, Items(1));
  for (const char* table : {"TextMST", "AnnMST", "ThumbMST"}) EXPECT_EQ(0, RowsOf(1, table));
}

TEST_F(FolderMoveTest, AJapaneseFolderOfAThousandDocumentsMovesWhole) {
  // "資料\表" (a name whose second byte is 0x5C) with 1,000 documents.
  const std::string name = "資料";
  // The disk gets the name in UTF-8, while the database rows below take the same name in CP932.
  MakeFolder(Posix(Utf8("desk/" + name + "/表")));
  {
    CDesktopSession session;
    ASSERT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, 1));
    CDesktopDb* db = session.GetDb();
    FolderRecord folder;
    // The second byte of "表" is the code of the path separator, so code that splits or cuts this
    // path byte by byte would break the name in two.
    folder.Path = name + "\\表";
    ASSERT_EQ(0, TheFilingStore().FindFolderByPath(db, folder, false));
    FolderRecord top;
    top.Path = name;
    ASSERT_EQ(0, TheFilingStore().FindFolderByPath(db, top, false));
    // One transaction for the thousand inserts; otherwise SQLite would commit each of them
    // separately, which is much slower.
    ASSERT_NE(0, db->MainConnection()->BeginTrans());
    for (int i = 0; i < 1000; ++i) {
      ItemRecord item;
      item.Title = "文書" + std::to_string(i);
      item.Ext = "txt";
      item.ItemType = 3;
      item.FolderNo = folder.FolderNo;
      ASSERT_TRUE(db->AddItem(item));
    }
    ASSERT_TRUE(db->MainConnection()->CommitTrans());
  }
  // Built after the folders were made, so that expanding "desk" lists the new one.
  MakeTree();
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(CFolderTree::MOVE_DONE, m_tree->MoveFolderNode(Find(name), OtherIn()));
  EXPECT_TRUE(Exists(Posix(Utf8("other/in/" + name + "/表"))));
  EXPECT_FALSE(Exists(Posix(Utf8("desk/" + name))));
  const std::vector<std::string> carried = Items(2);
  EXPECT_EQ(1000u, carried.size());
  // Counts the lines that do not start with the new path, and expects none. Searching backwards
  // from position 0 can match only at the start, so "in\\資料\\表: 文書7" gives 0 and is not counted.
  EXPECT_EQ(0u, std::count_if(carried.begin(), carried.end(), [&](const std::string& line) {
              return line.rfind("in\\" + name + "\\表: 文書", 0) != 0;
            }));
  // The other folders of the source keep their items, so the move took nothing outside the dragged
  // folder.
  EXPECT_EQ(SourceItems(), Items(1));
}

TEST_F(FolderMoveTest, AFailureHalfWayLeavesBothDesktopsAsTheyWere) {
  MakeTree();
  // The other desktop refuses the document row, after the folders, the
  // stack and its pages were written.
  RefuseRows("INSERT", "NEW.Title = 'doc'", "ItemMST", "other/qx7.mdb");
  // One answer for the question and one for the failure message, whose text is checked as the
  // second record.
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(CFolderTree::MOVE_FAILED, m_tree->MoveFolderNode(Find("a"), OtherIn()));
  ASSERT_EQ(2u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("フォルダの移動に失敗しました。\n処理を中止します。", ui::ModalRecords()[1].text);
  // The files are back in the source as well, so the undo covers the disk and not just the
  // databases.
  EXPECT_TRUE(Exists(Posix("desk/a/x/doc.txt")));
  EXPECT_FALSE(Exists(Posix("other/in/a")));
  EXPECT_EQ((std::vector<std::string>{"", "a", "a\\x", "ab", "b"}), FolderRows());
  EXPECT_EQ(SourceItems(), Items(1));
  // The stack and pages already written to the target are gone again; a partial copy would show
  // here as lines starting with "in\\a".
  EXPECT_EQ(std::vector<std::string>{}, Items(2));
  // The node stays in the tree, in step with the folder that stayed on disk.
  EXPECT_TRUE(Find("a").IsOk());
}

// Documents and files dropped on the tree's nodes.
class TreeDropTest : public FolderCommandsTest {
 protected:
  POINT At(const wxTreeItemId& item) { return CentreOf(m_tree, item); }
};

TEST_F(TreeDropTest, TheEffectFollowsTheNodeTheDataAndTheKeys) {
  MakeTree();
  ASSERT_TRUE(TheFilingStore().OpenDesktop(KIND_LOCAL_DESKTOP, 1, 0));
  CFolderTreeDropTarget target(m_tree);
  // The first member offers documents, the second files, as the two names show.
  const DropOffer files{false, true};
  const DropOffer documents{true, false};
  struct Case {
    const char* node;
    DropOffer offer;
    DWORD keys;
    int effect;
  };
  // Files are copied (1), with Shift too. Documents are moved (0x10) unless Control asks for a
  // copy. A desktop node accepts a drop like a folder; the desktop root and the search results
  // answer 0.
  const Case cases[] = {
      {"b", files, 0, 1},
      {"b", files, TREE_DROP_KEY_SHIFT, 1},
      {"b", documents, 0, 0x10},
      {"b", documents, TREE_DROP_KEY_CONTROL, 1},
      {"desk", documents, TREE_DROP_KEY_SHIFT, 0x10},
      {"デスクトップ", files, 0, 0},
      {"検索結果", documents, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.node) + " " + std::to_string(c.keys));
    EXPECT_EQ(c.effect, target.DragEnter(c.keys, c.offer, At(Find(c.node))));
  }
  // Over empty space the selected node is highlighted and answers.
  m_tree->SelectItem(Find("ab"));
  // This point lies near the bottom of a 600 pixel high window, below the last node. The answer 1
  // is the one files get on the selected ab.
  EXPECT_EQ(1, target.DragOver(0, files, POINT{5, 590}));
  EXPECT_TRUE(m_tree->IsSelected(Find("ab")));
  target.DragLeave();
}

TEST_F(TreeDropTest, DroppedFilesAreImportedAndRefusalsAreTold) {
  MakeTree();
  ASSERT_TRUE(TheFilingStore().OpenDesktop(KIND_LOCAL_DESKTOP, 1, 0));
  // Lies outside the registered desktop, so it has no row until it is imported.
  MakeFile(Posix("src/new.txt"), "new");
  CFolderTreeDropTarget target(m_tree);
  DroppedData data;
  data.files = {Win("src\\new.txt")};

  struct Refusal {
    POINT at;
    const char* message;
  };
  // The points are computed once for all cases, as a refused drop leaves the nodes where they are.
  // The last one hits no node at all, and nothing usable is selected.
  const Refusal refusals[] = {
      {At(Find("デスクトップ")), "ローカルのルートにはインポートできません。"},
      {At(Find("検索結果")), "検索結果にはインポートできません。"},
      {POINT{5, 590}, "ここにはインポートできません。"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.message);
    ui::ClearModalRecords();
    ui::ScriptMessageBox(IDOK);
    target.DragEnter(0, DropOffer{false, true}, refusal.at);
    // Passes 1 whatever DragEnter() answered, so that the drop itself has to refuse and tell why.
    EXPECT_EQ(0, target.DropEx(1, 1, refusal.at, data));
    ASSERT_EQ(1u, ui::ModalRecords().size());
    EXPECT_SJIS_EQ(refusal.message, ui::ModalRecords()[0].text);
    EXPECT_SJIS_EQ("インポート", ui::ModalRecords()[0].caption);
  }

  // The right button asks; Cancel drops nothing.
  std::vector<DropMenuItem> offered;
  // Takes the place of the popup menu, records what would be shown and answers 0, which stands for
  // Cancel. It refers to the local `offered`, so it is taken out again right after the drop.
  SetDropMenuChooserForTesting([&](const std::vector<DropMenuItem>& items) {
    offered = items;
    return 0;
  });
  // DropEx() gets no key state, so the right button has to be known from this call.
  target.DragEnter(DROP_KEY_RBUTTON, DropOffer{false, true}, At(Find("b")));
  EXPECT_EQ(0, target.DropEx(1, 1, At(Find("b")), data));
  SetDropMenuChooserForTesting(nullptr);
  ASSERT_EQ(3u, offered.size());
  EXPECT_SJIS_EQ("ここにコピー(&C)", offered[0].text);
  EXPECT_FALSE(Exists(Posix("desk/b/new.txt")));

  // A plain drop copies the file into the node's folder with its row.
  target.DragEnter(0, DropOffer{false, true}, At(Find("b")));
  EXPECT_EQ(1, target.DropEx(1, 1, At(Find("b")), data));
  EXPECT_TRUE(Exists(Posix("desk/b/new.txt")));
  // The source file stays where it was: dropped files are copied, not moved.
  EXPECT_TRUE(Exists(Posix("src/new.txt")));
  CDesktopSession session;
  ASSERT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, 1));
  LONG count = 0;
  ASSERT_TRUE(session.GetDb()->CountFolderDocuments(Row("b").FolderNo, &count));
  // The folder b had no documents before, so the count of one is the new row.
  EXPECT_EQ(1, count);
}

TEST_F(TreeDropTest, DroppedDocumentsMoveIntoTheNodesFolder) {
  MakeTree();
  ASSERT_TRUE(TheFilingStore().OpenDesktop(KIND_LOCAL_DESKTOP, 1, 0));
  DocumentClipboardEntry entry;
  entry.NodeKind = KIND_LOCAL_FOLDER;
  entry.DesktopFolder = Win("desk");
  entry.Path = "a\\x";
  entry.Title = "doc";
  entry.Ext = "txt";
  DroppedData data;
  data.documents = true;
  // The block holds a single entry for the document the base fixture put into a\\x.
  data.block = EncodeDocumentClipboardBlock({entry});
  CFolderTreeDropTarget target(m_tree);
  const int effect = target.DragEnter(0, DropOffer{true, false}, At(Find("b")));
  ASSERT_EQ(0x10, effect);
  EXPECT_EQ(0x10, target.DropEx(effect, 1 | 0x10, At(Find("b")), data));
  // The file has to move along with the row; the counts below check the row on both sides.
  EXPECT_TRUE(Exists(Posix("desk/b/doc.txt")));
  EXPECT_FALSE(Exists(Posix("desk/a/x/doc.txt")));
  CDesktopSession session;
  ASSERT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, 1));
  LONG inB = 0, inX = 0;
  session.GetDb()->CountFolderDocuments(Row("b").FolderNo, &inB);
  session.GetDb()->CountFolderDocuments(Row("a\\x").FolderNo, &inX);
  EXPECT_EQ(1, inB);
  EXPECT_EQ(0, inX);
}

}  // namespace
}  // namespace tree_test
