// A desktop with folders a, a\\x (one document), ab and b, and the folder
// tree over it, for the tests of the folder commands, moves and drops.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <wx/frame.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "app/desktop_registration.h"
#include "foldertree/desktop_registrations.h"
#include "foldertree/folder_tree.h"
#include "platform/text/cp932.h"
#include "store/desktop_session.h"
#include "store/filing_store.h"
#include "tests/foldertree/foldertree_world.h"
#include "views/tree_mode_combo.h"

namespace tree_test {

// The conversion result is dereferenced unchecked, so the argument must be valid CP932 text.
// Literals in these tests are CP932, while paths on disk need UTF-8.
inline std::string Utf8(const std::string& cp932) { return *platform::text::ToUtf8(cp932); }

// Binary mode keeps line ends as they are. A missing file reads as an empty string, just like an
// empty one.
inline std::string ReadFile(const std::string& posix) {
  std::ifstream in(posix, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FolderCommandsTest : public CTreeWorld {
 protected:
  void SetUp() override {
    CTreeWorld::SetUp();
    MakeFolder(Posix("desk/a/x"));
    MakeFolder(Posix("desk/ab"));
    MakeFolder(Posix("desk/b"));
    MakeFile(Posix("desk/a/x/doc.txt"));
    // The first registration gets number 1, which sessions in the tests pass as a literal.
    ASSERT_EQ(1, RegisterLocalDesktop(Win("desk")));
    SaveDesktopRegistrations();
    // Rows for every folder, and a document in a\x.
    CDesktopSession session;
    ASSERT_EQ(0, session.Open(KIND_LOCAL_DESKTOP, 1));
    // The empty path is the desktop's own root. With false as last argument the lookup adds a
    // missing row and fills in FolderNo, which the document below needs.
    for (const char* path : {"", "a", "a\\x", "ab", "b"}) {
      FolderRecord folder;
      folder.Path = path;
      ASSERT_EQ(0, TheFilingStore().FindFolderByPath(session.GetDb(), folder, false));
      if (folder.Path == "a\\x") {
        ItemRecord item;
        item.Title = "doc";
        item.Ext = "txt";
        item.ItemType = 3;
        item.FolderNo = folder.FolderNo;
        ASSERT_TRUE(session.GetDb()->AddItem(item));
      }
    }
  }
  // The tree and the combo are children of the frame and go with it. A test that never called
  // MakeTree() has no frame.
  void TearDown() override {
    if (m_frame) m_frame->Destroy();
    m_frame = nullptr;
    CTreeWorld::TearDown();
  }

  // Desktop nodes exist right after the rebuild, but folders such as a or ab become nodes only
  // when "desk" is expanded.
  void MakeTree(bool withCombo = false) {
    m_frame = new wxFrame(nullptr, wxID_ANY, "tree", wxDefaultPosition, wxSize(320, 600));
    if (withCombo) {
      m_combo = new CTreeModeCombo(m_frame, 2007);
      m_combo->FillModes();
    }
    m_tree = new CFolderTree(m_frame, 2002, [] {});
    m_frame->Show();
    m_tree->RebuildTree(0x70001, true);
    m_tree->Expand(Find("デスクトップ"));
    m_tree->Expand(Find("desk"));
  }

  // Searches depth first, a node before its children, and returns the first exact match among the
  // nodes inserted so far. An invalid `from` means the whole tree.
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

  // Sorted, so the root's empty path comes first. A desktop that can't be opened also gives an
  // empty list.
  std::vector<std::string> FolderRows() {
    CDesktopSession session;
    std::vector<std::string> paths;
    if (session.Open(KIND_LOCAL_DESKTOP, 1) != 0) return paths;
    CDesktopDb* db = session.GetDb();
    if (!db->OpenFolderCursor()) return paths;
    FolderRecord row;
    LONG end = 0;
    while (db->FetchFolder(row, &end) && !end) paths.push_back(row.Path);
    db->CloseFolderCursor();
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  // The lookup's result is dropped, so FolderNo means something only for a path that has a row.
  FolderRecord Row(const std::string& path) {
    CDesktopSession session;
    FolderRecord folder;
    folder.Path = path;
    if (session.Open(KIND_LOCAL_DESKTOP, 1) == 0)
      TheFilingStore().FindFolderByPath(session.GetDb(), folder, true);
    return folder;
  }

  // A trigger made by a connection of the test's own refuses the rows of
  // `table` (FolderMST unless given) that match `when`.
  void RefuseRows(const char* operation, const std::string& when,
                  const std::string& table = "FolderMST",
                  const std::string& file = "desk/qx7.mdb") {
    sqlite3* raw = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(Posix(file).c_str(), &raw));
    // The trigger is stored in the database file, so it also binds the connections of the code
    // under test. ABORT undoes only the refused statement; earlier ones stay until their
    // transaction is rolled back. The fixed name allows one trigger per database.
    const std::string trigger = std::string("CREATE TRIGGER refuse BEFORE ") + operation + " ON " +
                                table + " WHEN " + when +
                                " BEGIN SELECT RAISE(ABORT, 'refused'); END";
    char* error = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(raw, trigger.c_str(), nullptr, nullptr, &error))
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(raw);
  }

  wxFrame* m_frame = nullptr;
  CFolderTree* m_tree = nullptr;
  CTreeModeCombo* m_combo = nullptr;
};

}  // namespace tree_test
