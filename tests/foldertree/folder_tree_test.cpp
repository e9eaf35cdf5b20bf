// The folder tree on a fixed desktop: the nodes of each tree mode, the
// expansion of folders, extensions, creators and dates, the context menu
// and Delete key by node kind, removing a registration, and the tree-mode
// combo box.
#include "foldertree/folder_tree.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <algorithm>
#include <cstdio>

#include "app/desktop_registration.h"
#include "common/file_utils.h"
#include "foldertree/desktop_registrations.h"
#include "platform/ui/modal_hook.h"
#include "store/filing_store.h"
#include "tests/foldertree/foldertree_world.h"
#include "tests/support/cp932_testing.h"
#include "views/tree_mode_combo.h"

namespace tree_test {
namespace {

namespace ui = platform::ui;

// Value initialisation zeroes the fields not set here. The fixed hour makes equal dates equal
// values, so two documents of one day belong under one day node.
COleDateTime Day(int y, int m, int d) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  st.wHour = 10;
  return COleDateTime(st);
}

class FolderTreeTest : public CTreeWorld {
 protected:
  // The documents exist only as rows, without files, because the extension, creator and date nodes
  // are read from the database. The tree is created but not built; each test picks its own mode.
  void SetUp() override {
    CTreeWorld::SetUp();
    // The fixed desktop: folders a, b and b\c, and four documents.
    MakeFolder(Posix("desk/a"));
    MakeFolder(Posix("desk/b/c"));
    ASSERT_EQ(1, RegisterLocalDesktop(Win("desk")));
    SaveDesktopRegistrations();
    CDesktopSession session;
    ASSERT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, 1));
    // The path is left empty, which names the root of the desktop. All four documents are put
    // there.
    FolderRecord root;
    ASSERT_EQ(0, TheFilingStore().FindFolderByPath(session.GetDb(), root, false));
    struct Doc {
      const char* title;
      const char* ext;
      const char* creator;
      COleDateTime issued;
      COleDateTime referred;
    };
    // The values overlap on purpose: "PDF" and "pdf" differ only in case, two documents share 2
    // January 2024, there are two creators, and the years issued (2023, 2024) differ from the
    // years referred to (2022, 2023), so it shows which date a mode groups by.
    const Doc docs[] = {{"見積", "PDF", "山田", Day(2024, 1, 20), Day(2022, 12, 31)},
                        {"memo", "txt", "Suzuki", Day(2024, 1, 2), Day(2022, 12, 31)},
                        {"old", "pdf", "山田", Day(2023, 5, 10), Day(2023, 2, 1)},
                        {"plan", "txt", "Suzuki", Day(2024, 1, 2), Day(2023, 2, 1)}};
    for (const Doc& doc : docs) {
      ItemRecord item;
      item.Title = doc.title;
      item.Ext = doc.ext;
      item.ItemType = 3;
      item.Creator = doc.creator;
      item.ItemDateTime = doc.issued;
      item.AccessDateTime = doc.referred;
      item.FolderNo = root.FolderNo;
      ASSERT_TRUE(session.GetDb()->AddItem(item));
    }
    m_frame = new wxFrame(nullptr, wxID_ANY, "tree", wxDefaultPosition, wxSize(320, 600));
    m_tree = new CFolderTree(m_frame, 2002, [this] { ++m_selChanges; });
    m_frame->Show();
  }
  // The frame takes the tree with it, and goes before the base fixture clears away what the tree
  // works on.
  void TearDown() override {
    if (m_frame) m_frame->Destroy();
    m_frame = nullptr;
    CTreeWorld::TearDown();
  }

  // Every node as "<indent><text> <data in hex>".
  std::vector<std::string> Dump() {
    std::vector<std::string> lines;
    // A std::function, because a lambda can call itself only through a name it captures.
    std::function<void(const wxTreeItemId&, int)> walk = [&](const wxTreeItemId& parent,
                                                             int depth) {
      wxTreeItemIdValue cookie;
      for (wxTreeItemId item = m_tree->GetFirstChild(parent, cookie); item.IsOk();
           item = m_tree->GetNextChild(parent, cookie)) {
        char data[16];
        // Eight hex digits, a space and the end mark take ten bytes, so the buffer is large
        // enough. The "+" below tells that a node has an expand button, even when its children are
        // not inserted yet. So a desktop one level down reads "  desk 10112 +".
        std::snprintf(data, sizeof(data), " %X", static_cast<unsigned>(m_tree->GetNodeData(item)));
        lines.push_back(std::string(depth * 2, ' ') + m_tree->GetNodeText(item) + data +
                        (m_tree->ItemHasChildren(item) ? " +" : ""));
        walk(item, depth + 1);
      }
    };
    // The hidden root is only the starting point and has no line of its own.
    walk(m_tree->GetRootItem(), 0);
    return lines;
  }
  // Lines first to last (excluded) of the dump.
  std::vector<std::string> Slice(size_t first, size_t last) {
    const std::vector<std::string> dump = Dump();
    // When the dump is too short it is returned whole, so the failing comparison prints the tree
    // instead of reading past the end.
    if (last > dump.size()) return dump;
    return std::vector<std::string>(dump.begin() + first, dump.begin() + last);
  }
  // Depth first and first match wins, so with two groupings a text such as "デスクトップ" finds the node
  // under the first one. Children that were never expanded can't be found.
  wxTreeItemId Find(const std::string& text, wxTreeItemId from = wxTreeItemId()) {
    if (!from.IsOk()) from = m_tree->GetRootItem();
    wxTreeItemIdValue cookie;
    for (wxTreeItemId item = m_tree->GetFirstChild(from, cookie); item.IsOk();
         item = m_tree->GetNextChild(from, cookie)) {
      if (m_tree->GetNodeText(item) == text) return item;
      const wxTreeItemId inner = Find(text, item);
      if (inner.IsOk()) return inner;
    }
    return wxTreeItemId();
  }
  // A failed assertion leaves only this helper; the test goes on and its later checks fail too.
  void ExpandNode(const std::string& text) {
    const wxTreeItemId item = Find(text);
    ASSERT_TRUE(item.IsOk()) << text;
    m_tree->Expand(item);
  }

  wxFrame* m_frame = nullptr;
  CFolderTree* m_tree = nullptr;
  int m_selChanges = 0;
};

TEST_F(FolderTreeTest, EachModeShowsItsRootsAndTheDesktop) {
  struct Mode {
    DWORD mode;
    std::vector<std::string> lines;
  };
  // The data combine the desktop's number, the grouping and the node kind. For mode 0x70002 the
  // low digits 2 are shifted up to 0x200: the root adds 0x11 and gives 0x211, and desktop 1 adds
  // 0x10012 and gives 0x10212. The bits 0x70000 bring the memo, favourites and search nodes, which
  // are missing in mode 0x00003. Its two low bits give two sets of roots instead.
  const std::vector<Mode> modes = {
      {0x70001,
       {"メモ 10182", "お気に入り 20182", "デスクトップ 111 +", "  desk 10112 +",
        "ネットワーク 121", "リムーバブル 141", "検索結果 8001"}},
      {0x70002,
       {"メモ 10182", "お気に入り 20182", "デスクトップ 211 +", "  desk 10212 +",
        "ネットワーク 221", "リムーバブル 241", "検索結果 8001"}},
      {0x70004,
       {"メモ 10182", "お気に入り 20182", "デスクトップ 411 +", "  desk 10412 +",
        "ネットワーク 421", "リムーバブル 441", "検索結果 8001"}},
      {0x70010,
       {"メモ 10182", "お気に入り 20182", "デスクトップ 1011 +", "  desk 11012 +",
        "ネットワーク 1021", "リムーバブル 1041", "検索結果 8001"}},
      {0x70020,
       {"メモ 10182", "お気に入り 20182", "デスクトップ 2011 +", "  desk 12012 +",
        "ネットワーク 2021", "リムーバブル 2041", "検索結果 8001"}},
      // Two groupings and nothing else.
      {0x00003,
       {"デスクトップ 111 +", "  desk 10112 +", "ネットワーク 121", "リムーバブル 141",
        "デスクトップ 211 +", "  desk 10212 +", "ネットワーク 221", "リムーバブル 241"}},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.mode);
    // True forces the rebuild, so each case starts from a fresh tree.
    ASSERT_EQ(0, m_tree->RebuildTree(m.mode, true));
    for (const wxTreeItemId& root : {Find("デスクトップ")}) m_tree->Expand(root);
    EXPECT_EQ(m.lines, Dump());
  }
  // The same mode again changes nothing, not even after nodes were removed.
  m_tree->Delete(Find("ネットワーク"));
  // The last mode left eight lines and one was deleted. A rebuild would bring it back, so seven
  // lines show that the call did nothing.
  ASSERT_EQ(0, m_tree->RebuildTree(0x00003, false));
  EXPECT_EQ(7u, Dump().size());
}

TEST_F(FolderTreeTest, ExpansionReadsFoldersKindsExtensionsCreatorsAndDates) {
  m_tree->RebuildTree(0x70001, true);
  ExpandNode("デスクトップ");
  ExpandNode("desk");
  ExpandNode("b");
  // The folder b has a button because of c; a has no subfolder and gets none. Folder nodes end in
  // 14 where the desktop ends in 12.
  EXPECT_EQ(
      (std::vector<std::string>{"メモ 10182", "お気に入り 20182", "デスクトップ 111 +",
                                "  desk 10112 +", "    a 10114", "    b 10114 +", "      c 10114",
                                "ネットワーク 121", "リムーバブル 141", "検索結果 8001"}),
      Dump());
  // Folders get their rows.
  CDesktopSession session;
  ASSERT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, 1));
  FolderRecord folder;
  folder.Path = "b\\c";
  // The row of b\\c was not made in SetUp(); expanding b added it.
  EXPECT_EQ(0, TheFilingStore().FindFolderByPath(session.GetDb(), folder, true));
  session.Close();
  // Collapsing drops the children and keeps the button; a folder made
  // meanwhile shows at the next expansion.
  m_tree->Collapse(Find("desk"));
  // Lets the event loop run, so that work still pending after the collapse is done before the
  // check.
  quillary::testing::RunFor(50);
  EXPECT_FALSE(Find("a").IsOk());
  EXPECT_TRUE(m_tree->ItemHasChildren(Find("desk")));
  // Made on disk only. It shows up because each expansion reads the folders anew instead of
  // reusing an earlier list.
  MakeFolder(Posix("desk/0new"));
  ExpandNode("desk");
  EXPECT_TRUE(Find("0new").IsOk());

  // Without force a different mode still rebuilds the tree; only an unchanged mode is skipped.
  m_tree->RebuildTree(0x70002, false);
  ExpandNode("デスクトップ");
  ExpandNode("desk");
  std::vector<std::string> kinds;
  for (const std::string& text : DocumentKindNodeTexts()) kinds.push_back("    " + text + " 10214");
  EXPECT_EQ(kinds, Slice(4, 14));

  // Looks "desk" up at each call, because a rebuild replaces the nodes and makes older ids
  // useless. Only direct children are taken.
  auto childrenOfDesk = [&] {
    std::vector<std::string> texts;
    const wxTreeItemId desk = Find("desk");
    wxTreeItemIdValue cookie;
    for (wxTreeItemId item = m_tree->GetFirstChild(desk, cookie); item.IsOk();
         item = m_tree->GetNextChild(desk, cookie))
      texts.push_back(m_tree->GetNodeText(item));
    return texts;
  };
  m_tree->RebuildTree(0x70004, false);
  ExpandNode("デスクトップ");
  ExpandNode("desk");
  std::vector<std::string> extensions = childrenOfDesk();
  std::sort(extensions.begin(), extensions.end());
  // Four documents give two nodes: "PDF" and "pdf" fall together in lower case.
  EXPECT_EQ((std::vector<std::string>{"pdf", "txt"}), extensions);

  m_tree->RebuildTree(TREE_MODE_CREATORS, false);
  ExpandNode("デスクトップ");
  ExpandNode("desk");
  std::vector<std::string> creators = childrenOfDesk();
  std::sort(creators.begin(), creators.end());
  EXPECT_EQ((std::vector<std::string>{"Suzuki", "山田"}), creators);

  m_tree->RebuildTree(0x70010, false);
  ExpandNode("デスクトップ");
  ExpandNode("desk");
  // Years, months and days are separate levels, and each is read only when its parent is expanded.
  ExpandNode("2024年");
  ExpandNode("1月");
  EXPECT_EQ(
      (std::vector<std::string>{"  desk 11012 +", "    2023年 11014 +", "    2024年 11014 +",
                                "      1月 11014 +", "        2日 11014", "        20日 11014"}),
      Slice(3, 9));
  m_tree->SelectItem(Find("20日"));
  TreeNodeDate date;
  ASSERT_TRUE(m_tree->GetSelectedDate(&date));
  // Level 3 is a day, so year, month and day are all filled in.
  EXPECT_EQ(3, date.level);
  EXPECT_EQ(2024, date.year);
  EXPECT_EQ(1, date.month);
  EXPECT_EQ(20, date.day);

  m_tree->RebuildTree(0x70020, false);
  ExpandNode("デスクトップ");
  ExpandNode("desk");
  // The same documents now fall into 2022 and 2023, since this mode groups by the date last
  // referred to and not by the date issued.
  EXPECT_EQ((std::vector<std::string>{"2022年", "2023年"}), childrenOfDesk());
}

TEST_F(FolderTreeTest, NodeInformationAndLookups) {
  m_tree->RebuildTree(0x70001, true);
  ExpandNode("デスクトップ");
  ExpandNode("desk");
  ExpandNode("b");
  FolderNodeInfo info;
  ASSERT_EQ(0, m_tree->GetNodeInfo(Find("c"), &info));
  const std::string folder = Win("desk");
  // The first two characters are the drive and its colon; the rest of the desktop's path goes into
  // folderText, and the node's own path is kept apart from both.
  EXPECT_SJIS_EQ(folder.substr(0, 2), info.rootText);
  EXPECT_SJIS_EQ(folder.substr(2), info.folderText);
  EXPECT_SJIS_EQ("b\\c", info.relativePath);
  EXPECT_EQ(KIND_LOCAL_DESKTOP, info.desktopKind);
  // The answer 2 means a node that belongs to no desktop, such as a root or the search results.
  EXPECT_EQ(2, m_tree->GetNodeInfo(Find("デスクトップ"), &info));
  EXPECT_EQ(2, m_tree->GetNodeInfo(Find("検索結果"), &info));

  // Same mode without force, so the tree stays as it was, with b expanded.
  m_tree->RebuildTree(0x70001, false);
  // The answer 0 means found, and the node gets selected, as the next check shows. A path outside
  // the registered desktops gives 1.
  EXPECT_EQ(0, m_tree->FindLocalDesktopNode(Win("desk\\b\\c")));
  EXPECT_SJIS_EQ("c", m_tree->GetSelectedText());
  EXPECT_EQ(1, m_tree->FindLocalDesktopNode(Win("elsewhere")));
  // The kind grouping has the desktop node under its own root.
  m_tree->RebuildTree(0x70002, false);
  // The empty path asks for the desktop node itself.
  EXPECT_EQ(0, m_tree->FindDesktopNode(KIND_LOCAL_DESKTOP, 1, ""));
  DWORD data = 0;
  ASSERT_TRUE(m_tree->GetSelectedData(&data));
  // Desktop 1 in grouping 2, hence 0x10212; in the folder grouping it would be 0x10112.
  EXPECT_EQ(0x10212u, data);
}

TEST_F(FolderTreeTest, ContextMenuAndDeleteKeyByNodeKind) {
  m_tree->RebuildTree(0x70001, true);
  ExpandNode("デスクトップ");
  ExpandNode("desk");
  // Writes each entry as its command number, with "-" when disabled, so one string covers the
  // order, presence and state of the entries. `select` makes the node current first, as for a
  // click on it.
  auto menu = [&](const std::string& text, bool select) {
    const wxTreeItemId node = Find(text);
    if (select) m_tree->SelectItem(node);
    std::string line;
    for (const TreeMenuItem& item : m_tree->BuildContextMenu(node))
      line += std::to_string(item.id) + (item.enabled ? "" : "-") + " ";
    return line;
  };
  // Roots offer the registration commands and nothing else but restore.
  EXPECT_EQ("32774 32779- 32864- 32908- 32909- 32906- 32907 32910- 32921- 32904- ",
            menu("デスクトップ", false));
  EXPECT_EQ("32881 32779- 32864- 32908- 32909- 32906- 32907 32910- 32921- 32904- ",
            menu("ネットワーク", false));
  EXPECT_EQ("32778 32779 32864 32908 32909 32906 32907 32910 32921 32904 ", menu("desk", true));
  // A folder has one entry more than a desktop, 32867, while 32906 and 32910 are disabled for it.
  EXPECT_EQ("32778 32779 32864 32867 32908 32909 32906- 32907 32910- 32921 32904 ",
            menu("a", true));
  // Entries are taken by position: the second one is 32779, the last 32904, as in the list for
  // desk above.
  std::vector<TreeMenuItem> items = m_tree->BuildContextMenu(Find("desk"));
  EXPECT_SJIS_EQ("ローカル登録情報の削除(&D)", items[1].text);
  EXPECT_SJIS_EQ("デスクトップのプロパティ(&P)...", items.back().text);
  // A virtual node: all folder commands off.
  m_tree->RebuildTree(0x70002, false);
  ExpandNode("デスクトップ");
  ExpandNode("desk");
  EXPECT_EQ("32778- 32779- 32864- 32908- 32909- 32906- 32907 32910- 32921- 32904- ",
            menu("画像", true));

  struct Key {
    const char* node;
    const char* message;
  };
  // The kind node of the last case exists because the tree is still in mode 0x70002 with desk
  // expanded.
  for (const Key& key : {Key{"検索結果", "検索結果は削除できません。"},
                         Key{"デスクトップ", "ローカルは削除できません。"},
                         Key{"ネットワーク", "ネットワークは削除できません。"},
                         Key{"リムーバブル", "リムーバブルは削除できません。"},
                         Key{"画像", "仮想フォルダは削除できません。"}}) {
    SCOPED_TRACE(key.node);
    // Cleared for each case, so that the first record is the message of this key press.
    ui::ClearModalRecords();
    ui::ScriptMessageBox(IDOK);
    m_tree->HandleDeleteKey(Find(key.node));
    ASSERT_EQ(1u, ui::ModalRecords().size());
    EXPECT_SJIS_EQ(key.message, ui::ModalRecords()[0].text);
    EXPECT_SJIS_EQ("フォルダの削除", ui::ModalRecords()[0].caption);
  }
}

TEST_F(FolderTreeTest, RemovingARegistrationRemovesItsNodesAndLocalDatabase) {
  MakeFolder(Posix("second"));
  MakeFolder(Posix("third"));
  ASSERT_EQ(2, RegisterLocalDesktop(Win("second")));
  ASSERT_EQ(3, RegisterLocalDesktop(Win("third")));
  SaveDesktopRegistrations();
  m_tree->RebuildTree(0x70001, true);
  ExpandNode("デスクトップ");
  // Taken before the removal, because number 2 will belong to the third desktop afterwards and
  // lead to another database.
  const std::string localDb =
      Posix("data/LocalDB/") +
      TheFilingStore().GetDesktopRegistration(KIND_LOCAL_DESKTOP, 2)->LocalDBName;
  ASSERT_TRUE(Exists(localDb));
  // The third desktop is current; removing the second makes it number 2.
  ASSERT_TRUE(TheFilingStore().OpenDesktop(KIND_LOCAL_DESKTOP, 3, 0));

  ui::ScriptMessageBox(IDNO);  // asked first: nothing happens on No
  m_tree->RemoveDesktopRegistration(Find("second"), KIND_LOCAL_DESKTOP, 2);
  EXPECT_TRUE(Find("second").IsOk());
  ui::ScriptMessageBox(IDYES);
  m_tree->RemoveDesktopRegistration(Find("second"), KIND_LOCAL_DESKTOP, 2);
  // The records are not cleared between the two calls, so the question of the second one is the
  // last record.
  EXPECT_SJIS_EQ(
      "ローカルデスクトップの登録情報を削除します。\n（フォルダとファイルは削除されません。）\nよろ"
      "しいですか？",
      ui::ModalRecords().back().text);
  EXPECT_FALSE(Find("second").IsOk());
  EXPECT_FALSE(Exists(localDb));
  // Only the registration and the local database go; the user's folder stays on disk.
  EXPECT_TRUE(Exists(Posix("second")));
  // The node carried 0x30112 before. Its number has to follow the registration, or later commands
  // on it would reach the wrong desktop.
  EXPECT_EQ(0x20112u, m_tree->GetNodeData(Find("third")));
  LONG kind = 0, number = 0;
  BYTE flag = 0;
  TheFilingStore().GetCurrentDesktop(&kind, &number, &flag);
  // The current desktop is still the third one, now under its new number.
  EXPECT_EQ(2, number);
  // The profile counts from 0, so desktop 2 is entry 1.
  EXPECT_SJIS_EQ(Win("third\\qx7.mdb"),
                 Profile().GetProfileString("Browser", "LocalDesktopPath1", ""));
  // A missing entry would return the default "x"; the empty answer shows that the entry is still
  // there, but blanked.
  EXPECT_SJIS_EQ("", Profile().GetProfileString("Browser", "LocalDesktopPath2", "x"));

  // Removing the current desktop closes it and selects the root; removing
  // the last one takes the root's button away.
  ui::ScriptMessageBox(IDYES);
  m_tree->RemoveDesktopRegistration(Find("third"), KIND_LOCAL_DESKTOP, 2);
  TheFilingStore().GetCurrentDesktop(&kind, &number, &flag);
  // Number 0 means that no desktop is current.
  EXPECT_EQ(0, number);
  EXPECT_SJIS_EQ("デスクトップ", m_tree->GetSelectedText());
  ui::ScriptMessageBox(IDYES);
  m_tree->RemoveDesktopRegistration(Find("desk"), KIND_LOCAL_DESKTOP, 1);
  EXPECT_FALSE(m_tree->ItemHasChildren(Find("デスクトップ")));
  EXPECT_EQ(0, TheFilingStore().GetDesktopCount(KIND_LOCAL_DESKTOP));
}

TEST_F(FolderTreeTest, NewDesktopNodesGoUnderEveryRootOfTheirPlaceInOrder) {
  // Built before "abc" is registered, so its nodes can only come from AddDesktopNode().
  m_tree->RebuildTree(0x00003, true);
  MakeFolder(Posix("abc"));
  ASSERT_EQ(2, RegisterLocalDesktop(Win("abc")));
  // False means a node was inserted; true, as at the end, means no root took one.
  EXPECT_FALSE(m_tree->AddDesktopNode(KIND_LOCAL_DESKTOP, 2));
  // Sorted by the registrations' Volume: ".../abc" before ".../desk".
  EXPECT_EQ((std::vector<std::string>{"デスクトップ 111 +", "  abc 20112", "  desk 10112 +",
                                      "ネットワーク 121", "リムーバブル 141", "デスクトップ 211 +",
                                      "  abc 20212 +", "  desk 10212 +", "ネットワーク 221",
                                      "リムーバブル 241"}),
            Dump());
  EXPECT_SJIS_EQ("abc", m_tree->GetSelectedText());
  // No root of the place: nothing is inserted.
  m_tree->RebuildTree(0x40000, false);
  EXPECT_TRUE(m_tree->AddDesktopNode(KIND_LOCAL_DESKTOP, 2));
}

TEST_F(FolderTreeTest, RemovableDesktopsTakeTheirLabelsAndPicturesAgain) {
  const std::string main = Win("data\\RemovableDB\\0000-0001.mdb");
  MakeFolder(Posix("data/RemovableDB"));
  ASSERT_EQ(0, CreateDesktopDatabases(main, "Local050.mdb"));
  // The store takes ownership of the registration, so later changes are made through
  // GetDesktopRegistration().
  auto registration = std::make_unique<DesktopRegistration>();
  registration->Path = main;
  registration->LocalDBName = "Local050.mdb";
  registration->MediaID = 1;
  registration->Volume = "OLD";
  registration->ReadOnly = 1;
  ASSERT_EQ(
      0, TheFilingStore().AddDesktopRegistration(KIND_REMOVABLE_DESKTOP, std::move(registration)));
  m_tree->RebuildTree(0x70001, false);
  // Desktop nodes are inserted by the rebuild itself, so the root needs no expanding first.
  const wxTreeItemId node = Find("OLD");
  ASSERT_TRUE(node.IsOk());
  EXPECT_EQ(129, m_tree->GetItemImage(node));  // read-only medium, default colour
  // Changes only the registration; the node keeps its old text and picture until the two refresh
  // calls.
  TheFilingStore().GetDesktopRegistration(KIND_REMOVABLE_DESKTOP, 1)->Volume = "NEW";
  TheFilingStore().GetDesktopRegistration(KIND_REMOVABLE_DESKTOP, 1)->ReadOnly = 0;
  m_tree->RefreshDesktopLabels();
  m_tree->RefreshRemovableIcons();
  // The id from before the refresh is still valid, which shows that the node was updated in place.
  // Picture 111 is the writable counterpart of 129.
  EXPECT_SJIS_EQ("NEW", m_tree->GetNodeText(node));
  EXPECT_EQ(111, m_tree->GetItemImage(node));
}

TEST_F(FolderTreeTest, TheModeComboRebuildsAndSelectsTheCurrentDesktop) {
  m_tree->RebuildTree(0x70001, true);
  auto* combo = new CTreeModeCombo(m_frame, 2007);
  int rebuilds = 0;
  // Starts as the kind of a folder node, so the desktop lookup applies.
  LONG currentKind = 0x114;
  // The combo knows the tree only through these three calls: rebuild for a mode, select a
  // desktop's node, and tell which desktop is current.
  combo->SetHost({[&](DWORD mode) {
                    ++rebuilds;
                    m_tree->RebuildTree(mode, false);
                  },
                  [&](LONG kind, LONG number) { m_tree->FindDesktopNode(kind, number, ""); },
                  [&](LONG* kind, LONG* number) {
                    *kind = currentKind;
                    *number = 1;
                  }});
  combo->FillModes();
  EXPECT_EQ(5u, combo->GetCount());
  EXPECT_EQ(0x70001u, combo->GetSelectedMode());
  // Filling the list selects the first mode without a rebuild, since the tree is already in that
  // mode.
  EXPECT_EQ(0, rebuilds);
  combo->SetSelection(1);
  // Setting the selection from code sends no event in wx, so the handler is called by hand.
  combo->OnSelChange();
  EXPECT_EQ(0x70002u, m_tree->GetTreeMode());
  DWORD data = 0;
  ASSERT_TRUE(m_tree->GetSelectedData(&data));
  // The rebuild dropped the old selection; the node of desktop 1 in the new grouping was looked up
  // and selected afterwards.
  EXPECT_EQ(0x10212u, data);
  // A search node current: rebuilt, nothing looked up.
  currentKind = 0x8001;
  combo->SetSelection(2);
  combo->OnSelChange();
  EXPECT_EQ(0x70004u, m_tree->GetTreeMode());
  // With no lookup after the rebuild, nothing is selected.
  EXPECT_FALSE(m_tree->GetSelection().IsOk());
}

}  // namespace
}  // namespace tree_test
