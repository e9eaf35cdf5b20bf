// The data pane's own document operations on a real desktop shown in the
// browser window: deleting to the trash (with companions, stacks, a file
// that cannot go), the empty-selection message, search results where
// select all and the stack operations do nothing, the stack title dialog,
// the jump to a document's folder, the debug numbers, the thumbnail update
// (rendered again, or a picture chosen for a sound) and the selection
// counts with their printable tests.
#include "browser/doc_pane_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wx/frame.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "../app/app_test_env.h"
#include "app/app_globals.h"
#include "app/settings.h"
#include "browser/browser_wnd.h"
#include "dialogs/delete_question.h"
#include "dialogs/dlg_title_change.h"
#include "dialogs/item_properties.h"
#include "docfiles/doc_import.h"
#include "docfiles/import_settings.h"
#include "docfiles/lead_ctrl.h"
#include "output/pdf_document.h"
#include "output/pdf_page_model.h"
#include "platform/fs/delete_question.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/registry/profile.h"
#include "platform/sys/sysapi.h"
#include "platform/text/cp932.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modal_hook.h"
#include "resources/quillary/dialog_ids.h"
#include "tests/browser/pane_testing.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/sjis_names.h"

namespace {

using pane_testing::Now;

namespace fs = std::filesystem;
namespace ui = platform::ui;
using quillary::testing::RunUntil;

// A tree that selects what the browser asks of it and tells the browser.
class CFakeTree : public pane_testing::CFakeTree {
 public:
  using pane_testing::CFakeTree::CFakeTree;
  // Fills *info only when something is selected and the low 16 bits of m_data carry neither the
  // root level bit nor the search bit. Otherwise it returns false and leaves *info untouched, so
  // callers must test the result before reading it.
  bool GetSelectedInfo(TreeNodeInfo* info) override {
    if (!m_data || (m_data & 0xFFFF & (NODE_LEVEL_ROOT | NODE_SEARCH))) return false;
    *info = m_info;
    return true;
  }
  // Notes the request first, so a test can compare the folder that was asked for, then selects it
  // like a user's click. An empty path stands for the desktop itself, the same rule FolderOf uses.
  void SelectFolderNode(const FolderRecord& folder) override {
    asked.push_back(folder);
    Select(folder.Path.empty() ? KIND_LOCAL_DESKTOP : KIND_LOCAL_FOLDER, folder.Path);
  }
  std::vector<FolderRecord> asked;
};

// The tree made last by the factory that SetUp installs. The factory gives the tree away to the
// browser, so this pointer owns nothing and is good only while that browser window lives.
CFakeTree* g_tree = nullptr;

// A picture of one colour in a file format's bytes.
std::string Picture(int w, int h, std::uint32_t colour, int format) {
  namespace img = platform::imaging;
  img::CImage picture;
  img::CImage::Create(w, h, 24, picture);
  img::Fill(picture, colour);
  std::vector<std::uint8_t> bytes;
  img::SaveMemory(picture, format, 24, format == img::kFormatJpeg ? 20 : 0, bytes);
  // Built from a pair of iterators, because image bytes hold zeros and a string made from a plain
  // char pointer would end at the first one.
  return {bytes.begin(), bytes.end()};
}

// Sets or clears the immutable attribute, which keeps a file where it is
// whoever tries to move it; false where the file system or the user's
// rights do not allow it.
// 0, or the error that kept the flag from changing.
int SetImmutable(const std::string& posix, bool on) {
  // Reading rights are enough to open the file here; it is the ioctl that sets the flag which
  // needs the privilege.
  const int fd = open(posix.c_str(), O_RDONLY);
  if (fd < 0) return errno;
  int flags = 0;
  int error = 0;
  // The present flags are read first so that only the immutable bit changes and the file keeps its
  // other attributes. Each errno is copied at once, since the close() below could overwrite it.
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    error = errno;
  } else {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = errno;
  }
  close(fd);
  return error;
}

// Each test gets an open desktop with the folders root and sub, a browser window on it and a fake
// tree to steer it. Tests add rows and files with AddDoc and AddStack, select a tree node so the
// pane loads them, mark documents with Select and run an operation with Op. They then compare the
// disk, the database and the displayed items, which can disagree when an operation stops halfway.
// Documents must be added before the node is selected, or the pane has not loaded them.
class DocPaneOpsTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    AppBusy = 0;
    // A file left in the trash under the same name would let a check for a trashed file pass
    // although nothing was moved there.
    fs::remove_all(Trash());
    fs::create_directories(world.Posix("docs/Filing/sub"));
    // A fatal failure inside the helper only returns from the helper; the macro makes it end SetUp
    // as well. The directory for sub is made before this and its record is looked up after it.
    ASSERT_NO_FATAL_FAILURE(pane_testing::OpenFilingDesktop(world));
    CFilingStore& store = TheFilingStore();
    root = FolderOf("");
    sub = FolderOf("sub");
    // Kept before a test replaces any hook, so that TearDown can put back exactly these.
    savedHooks = store.Hooks();

    // Has to be in place before the browser is created below, as g_tree is read straight after
    // that to reach the tree.
    SetFolderTreeFactory([](wxWindow* parent, int id, std::function<void()> changed) {
      auto tree = std::make_unique<CFakeTree>(parent, id, std::move(changed));
      // The plain pointer is taken before the move in the next line, after which the local tree is
      // empty.
      g_tree = tree.get();
      return std::unique_ptr<IFolderTree>(std::move(tree));
    });
    frame = new wxFrame(nullptr, wxID_ANY, "browser", wxPoint(0, 0), wxSize(1000, 700));
    BrowserHost host;
    host.autoRegister = [] { return false; };
    // Records what the pane does not handle itself. Tests read passedOn to tell an operation done
    // by the pane (no entry) from one handed on (its code and argument).
    host.pane.runOperation = [this](int code, LPARAM argument) {
      passedOn.push_back({code, static_cast<int>(argument)});
    };
    // Stands in for the program's import queue. It lowers AppBusy itself, so a busy flag of 0
    // after an operation says something only together with the count in queueRuns.
    host.pane.processImportQueue = [this] {
      ++queueRuns;
      AppBusy = 0;
    };
    browser = new CBrowserWnd;
    ASSERT_TRUE(browser->Create(frame, wxID_ANY, host));
    pane = browser->GetDataPane();
    tree = g_tree;
    // The fake tree answers GetSelectedInfo from this record, so it must describe desktop 1 before
    // the first node is selected. The registration is copied, so a later change to the store's own
    // one does not reach it.
    tree->m_info.desktopKind = KIND_LOCAL_DESKTOP;
    tree->m_info.desktopNumber = 1;
    tree->m_info.registration = *store.GetDesktopRegistration(KIND_LOCAL_DESKTOP, 1);
    frame->Show();
    quillary::testing::RunFor(50);
  }

  void TearDown() override {
    // Comes first, because an immutable file can be neither moved nor removed, not even by the
    // cleanup of the test's folder. The list is walked here and not in the test, so it also
    // happens after a failed assertion.
    for (const std::string& path : immutable) SetImmutable(path, false);
    if (frame) frame->Destroy();
    // wxWidgets puts off the destruction of a top-level window until the event loop is idle.
    // Running the loop lets the browser go before the factory, the hooks and the open desktop it
    // works with are taken away.
    quillary::testing::RunFor(50);
    SetFolderTreeFactory(nullptr);
    TheFilingStore().SetHooks(savedHooks);
    TheFilingStore().CloseDesktop(0);
    TheFilingStore().FreeDesktopRegistrations();
    // A global setting that the chosen picture test fills; emptied so that the next test does not
    // inherit it.
    TheImportSettings().ThumbExt.clear();
    CGuiTest::TearDown();
  }

  // The folder where the desktop's trash keeps the files themselves. XDG_DATA_HOME must be set,
  // since a string cannot be made from a null pointer.
  static std::string Trash() { return std::string(getenv("XDG_DATA_HOME")) + "/Trash/files/"; }

  // The lookup completes the record from its path, including the FolderNo that AddDoc and AddStack
  // file under. A failed lookup is reported but does not stop the test.
  FolderRecord FolderOf(const std::string& path) {
    FolderRecord folder;
    folder.NodeKind = path.empty() ? KIND_LOCAL_DESKTOP : KIND_LOCAL_FOLDER;
    folder.RegistrationNo = 1;
    folder.Path = path;
    EXPECT_EQ(0, TheFilingStore().FindFolderByPath(nullptr, folder, false));
    return folder;
  }

  // Titles and folder paths are held in code page 932, while the disk wants UTF-8, so the joined
  // path is converted as a whole. A page "p1.pdf" in sub becomes docs/Filing/sub/p1.pdf below the
  // test's world. Text that cannot be converted makes value() throw.
  std::string PosixOf(const FolderRecord& folder, const std::string& name) {
    return world.Posix(platform::text::ToUtf8(folder.Path.empty()
                                                  ? "docs/Filing/" + name
                                                  : "docs/Filing/" + folder.Path + "/" + name)
                           .value());
  }

  // A document row with a thumbnail, and its file.
  LONG AddDoc(const FolderRecord& folder, const std::string& title, const std::string& ext,
              LONG type, const std::string& content = "x", LONG extFlag = 0) {
    ItemRecord item;
    item.FolderNo = folder.FolderNo;
    item.Title = title;
    item.Ext = ext;
    item.ItemType = type;
    item.ExtFlag = extFlag;
    item.ItemDateTime = item.AccessDateTime = Now();
    ThumbRecord thumb;
    thumb.ThumbDateTime = Now();
    thumb.ThumbSizeX = 30;
    thumb.ThumbSizeY = 20;
    // Every document starts with this same 30 x 20 picture, whatever its file holds. A rendered
    // thumbnail is therefore easy to tell from the first one, and the first one of any document
    // serves for comparing them all.
    const std::string bytes = Picture(30, 20, 0x3366CC, platform::imaging::kFormatJpeg);
    thumb.ThumbData.assign(bytes.begin(), bytes.end());
    // The rows are written straight to the database, without an import, which lets a test give a
    // file any type and content. The call also fills in item.ItemNo, which is returned below and
    // by which tests name the document.
    EXPECT_TRUE(TheFilingStore().Db().AddDocumentRows(item, &thumb, nullptr))
        << TheFilingStore().Db().GetErrorText();
    app_test::MakeFile(PosixOf(folder, title + "." + ext), content);
    return item.ItemNo;
  }

  // Joins documents that already have rows, in the order given, with the first as the current
  // page. From then on the pane shows the stack as one item in place of its pages.
  LONG AddStack(const FolderRecord& folder, const std::string& title, std::vector<LONG> pages) {
    ItemRecord stack;
    stack.FolderNo = folder.FolderNo;
    stack.Title = title;
    stack.ItemDateTime = stack.AccessDateTime = Now();
    stack.PageNo = 1;
    EXPECT_TRUE(
        TheFilingStore().Db().StackItems(pages.data(), static_cast<LONG>(pages.size()), stack));
    return stack.ItemNo;
  }

  // A missing row is no failure: the read succeeds and ItemNo comes back as 0. Tests use that to
  // check that a document is gone, while a real database error still fails the expectation.
  ItemRecord Row(LONG itemNo) {
    ItemRecord item;
    item.ItemNo = itemNo;
    EXPECT_TRUE(TheFilingStore().Db().GetItem(item));
    return item;
  }
  // Like Row, this succeeds when there is nothing to read; *found becomes 1 with a thumbnail and 0
  // without one.
  ThumbRecord Thumb(LONG itemNo, LONG* found) {
    ThumbRecord thumb;
    thumb.ItemNo = itemNo;
    EXPECT_TRUE(TheFilingStore().Db().ReadThumbnail(thumb, found));
    return thumb;
  }

  // Turns a database number into the id the pane's operations take. It is 0 when the document is
  // not on show, which is how tests see that it left the view.
  int IdOf(LONG itemNo) { return DisplayedItems().FindIdByItemNo(itemNo); }
  // Sets the marks directly in the displayed items, replacing the former selection; an empty list
  // clears it. The ASSERT inside needs a void function and ends only this helper, so a test goes
  // on after it with fewer items marked.
  void Select(std::vector<LONG> itemNos) {
    CThumbItemArray& items = DisplayedItems();
    for (int i = 0; i < items.GetSize(); ++i) items.GetAt(i)->Selected = 0;
    for (LONG itemNo : itemNos) {
      ThumbItem* item = items.FindById(IdOf(itemNo));
      ASSERT_NE(nullptr, item) << itemNo;
      item->Selected = 1;
    }
  }
  // Sorted, so that a comparison does not depend on the order in which the pane arranges its
  // items.
  std::vector<LONG> Shown() {
    std::vector<LONG> out;
    CThumbItemArray& items = DisplayedItems();
    for (int i = 0; i < items.GetSize(); ++i) out.push_back(items.GetAt(i)->OwnRecord().ItemNo);
    std::sort(out.begin(), out.end());
    return out;
  }
  // Keeps the order of the display, unlike Shown.
  std::vector<LONG> Selected() {
    std::vector<LONG> out;
    CThumbItemArray& items = DisplayedItems();
    for (int i = 0; i < items.GetSize(); ++i)
      if (items.GetAt(i)->Selected) out.push_back(items.GetAt(i)->OwnRecord().ItemNo);
    return out;
  }
  // Runs the operation before returning. Tests that need the way through the message queue post
  // WM_DATAPANE_OP instead and then wait.
  void Op(int code, LPARAM argument = 0) { pane->OnDataPaneOp(code, argument); }

  app_test::CAppWorld world;
  FolderRecord root, sub;
  FilingStoreHooks savedHooks;
  wxFrame* frame = nullptr;
  CBrowserWnd* browser = nullptr;
  CDataShowPane* pane = nullptr;
  CFakeTree* tree = nullptr;
  // The operation code and argument of each call handed on, in order. SetUp does not clear it by
  // hand, since the fixture is made anew for each test; tests clear it between their steps.
  std::vector<std::pair<int, int>> passedOn;
  int queueRuns = 0;
  // A path belongs in here as soon as its flag is set, before anything that could leave the test.
  std::vector<std::string> immutable;
};

// ---- delete ----

TEST_F(DocPaneOpsTest, DeleteSendsFilesCompanionsAndStackPagesToTheTrash) {
  const LONG a = AddDoc(root, "a", "jpg", 5);
  app_test::MakeFile(PosixOf(root, "a.jpg.txt"), "companion");
  const LONG b = AddDoc(root, "b", "txt", 2);
  const LONG p1 = AddDoc(root, "p1", "pdf", 8);
  const LONG p2 = AddDoc(root, "p2", "pdf", 8);
  // A page inside a stack can have a companion too. It is found by adding ".txt" to the whole file
  // name, p2.pdf giving p2.pdf.txt.
  app_test::MakeFile(PosixOf(root, "p2.pdf.txt"), "page text");
  const LONG stack = AddStack(root, "pile", {p1, p2});
  const LONG keep = AddDoc(root, "keep", "jpg", 5);
  app_test::MakeFile(PosixOf(root, "keep.jpg.txt"), "stays");
  CDesktopDb& db = TheFilingStore().Db();
  // The document that stays gets a text and annotations as well, so a delete that clears too much
  // shows up just like one that clears too little.
  for (LONG item : {a, b, p1, p2, keep}) {
    TextRecord text;
    text.ItemNo = item;
    text.TextData = "本文";
    ASSERT_TRUE(db.WriteText(text));
    AnnRecord notes;
    notes.ItemNo = item;
    notes.Lines = {"注釈"};
    ASSERT_TRUE(db.WriteAnnotations(notes));
  }
  // Grouped by extension, so the groups are counted again afterwards.
  root.ExtFlag = 3 | CATEGORY_EXTENSION;
  // Stored before the node is selected, because the pane takes the grouping from the folder's row
  // when it opens the folder. The category check below makes sure that this took effect.
  ASSERT_TRUE(TheFilingStore().Db().UpdateFolder(root));
  tree->Select(KIND_LOCAL_DESKTOP);
  ASSERT_EQ(CATEGORY_EXTENSION, pane->GetCategoryMode());
  // The four are a, b, the pile and keep; p1 and p2 are inside the pile and do not count on their
  // own.
  ASSERT_EQ(4u, Shown().size());

  Select({a, b, stack});
  Op(1);

  for (const char* name : {"a.jpg", "a.jpg.txt", "b.txt", "p1.pdf", "p2.pdf", "p2.pdf.txt"}) {
    EXPECT_FALSE(fs::exists(PosixOf(root, name))) << name;
    EXPECT_TRUE(fs::exists(Trash() + name)) << name;
  }
  EXPECT_TRUE(fs::exists(PosixOf(root, "keep.jpg")));
  EXPECT_TRUE(fs::exists(PosixOf(root, "keep.jpg.txt")));
  // Nothing of the deleted documents stays in the database: their texts
  // and annotations go with their rows and thumbnails.
  for (LONG item : {a, b, p1, p2, stack, keep}) {
    // One rule serves for the whole loop: a thumbnail, a text and an annotation line for keep, and
    // none for the five others. The stack's own row is among them, so it must vanish along with
    // its pages.
    const LONG expected = item == keep ? 1 : 0;
    EXPECT_EQ(item == keep ? keep : 0, Row(item).ItemNo) << item;
    LONG found = 1;
    Thumb(item, &found);
    EXPECT_EQ(expected, found) << item;
    TextRecord text;
    text.ItemNo = item;
    ASSERT_TRUE(db.ReadText(text, &found));
    EXPECT_EQ(expected, found) << item;
    AnnRecord notes;
    notes.ItemNo = item;
    ASSERT_TRUE(db.ReadAnnotations(notes));
    EXPECT_EQ(static_cast<size_t>(expected), notes.Lines.size()) << item;
  }
  EXPECT_EQ((std::vector<LONG>{keep}), Shown());
  // Only the group of the document left holds anything now.
  const auto& names = TheFilingStore().GroupNames();
  const auto& counts = TheFilingStore().GroupCounts();
  // The two lists run in parallel, so their sizes are compared before one index is used for both.
  // Groups that became empty stay in the list with a count of 0; JPG holds 1, for keep.jpg.
  ASSERT_EQ(names.size(), counts.size());
  for (size_t g = 0; g < names.size(); ++g)
    EXPECT_EQ(names[g] == "JPG" ? 1u : 0u, counts[g]) << names[g];
}

// The text beside a deleted document's file goes with it, but a document of
// its own under that name (filed before names were kept apart) stays, with
// its row.
TEST_F(DocPaneOpsTest, DeleteLeavesADocumentUnderTheNameOfItsText) {
  for (const bool permanent : {false, true}) {
    SCOPED_TRACE(permanent ? "permanent" : "to the trash");
    // Both rounds share one desktop and one trash, so the prefix keeps the names of the second
    // round from meeting those of the first.
    const std::string tag = permanent ? "p" : "t";
    const LONG doc = AddDoc(root, tag + "memo", "pdf", 8);
    // The title "tmemo.pdf" with the extension "txt" makes the file tmemo.pdf.txt, which is
    // exactly the name the companion of tmemo.pdf would have. Only the row in the database tells
    // the two apart.
    const LONG text = AddDoc(root, tag + "memo.pdf", "txt", 2);
    tree->Select(KIND_LOCAL_DESKTOP);
    Select({doc});
    std::vector<int> ids = {IdOf(doc)};
    // Called directly because the pane's operation 1 has no argument for deleting for good; the
    // last parameter chooses between that and the trash.
    DeleteDocuments(*pane, ids, permanent);
    EXPECT_EQ(0, Row(doc).ItemNo);
    EXPECT_FALSE(fs::exists(PosixOf(root, tag + "memo.pdf")));
    EXPECT_TRUE(fs::exists(PosixOf(root, tag + "memo.pdf.txt")));
    EXPECT_FALSE(fs::exists(Trash() + tag + "memo.pdf.txt"));
    EXPECT_EQ(text, Row(text).ItemNo);
  }
}

TEST_F(DocPaneOpsTest, AFileThatCannotGoKeepsItsDocumentWhileTheOthersAreDeleted) {
  for (const bool permanent : {false, true}) {
    SCOPED_TRACE(permanent ? "permanent" : "to the trash");
    const std::string tag = permanent ? "p" : "t";
    // The stuck document comes first: the others must not wait behind it.
    const LONG stuck = AddDoc(root, tag + "stuck", "jpg", 5);
    const LONG free1 = AddDoc(root, tag + "free1", "jpg", 5);
    const LONG free2 = AddDoc(root, tag + "free2", "pdf", 8);
    const std::string stuckPath = PosixOf(root, tag + "stuck.jpg");
    // Setting the flag needs a privilege and a file system that knows it. Where either is lacking
    // the test is skipped with the reason, since without the flag the file would simply be
    // deleted.
    if (const int error = SetImmutable(stuckPath, true)) {
      if (error == EPERM) {
        GTEST_SKIP() << "making a file immutable needs root; this test runs as uid " << geteuid();
      }
      GTEST_SKIP() << "the test's folder is on a file system without immutable files: "
                   << std::strerror(error);
    }
    immutable.push_back(stuckPath);
    tree->Select(KIND_LOCAL_DESKTOP);

    Select({stuck, free1, free2});
    std::vector<int> ids = {IdOf(stuck), IdOf(free1), IdOf(free2)};
    DeleteDocuments(*pane, ids, permanent);

    EXPECT_TRUE(fs::exists(stuckPath));
    EXPECT_EQ(stuck, Row(stuck).ItemNo);
    LONG found = 0;
    EXPECT_FALSE(Thumb(stuck, &found).ThumbData.empty());
    EXPECT_EQ(1, found);
    // Still on show: row, thumbnail, file and displayed item must agree for the document that
    // could not go.
    EXPECT_NE(0, IdOf(stuck));
    for (LONG gone : {free1, free2}) {
      EXPECT_EQ(0, Row(gone).ItemNo);
      EXPECT_EQ(0, IdOf(gone));
    }
    for (const std::string& name : {tag + "free1.jpg", tag + "free2.pdf"}) {
      EXPECT_FALSE(fs::exists(PosixOf(root, name))) << name;
      // Files deleted for good must not turn up in the trash, so the expected answer flips with
      // the round.
      EXPECT_EQ(!permanent, fs::exists(Trash() + name)) << name;
    }
  }
}

TEST_F(DocPaneOpsTest, ARowThatCannotBeDeletedIsReportedAndStaysShown) {
  const LONG refused = AddDoc(root, "refused", "jpg", 5);
  const LONG other = AddDoc(root, "other", "jpg", 5);
  tree->Select(KIND_LOCAL_DESKTOP);
  // The database refuses to delete one row (a trigger made by a connection
  // of the test's own).
  sqlite3* raw = nullptr;
  // The trigger becomes part of the database file, so it also binds the program's own connection
  // to the same desktop. It aborts the delete of one ItemNo and lets others through.
  ASSERT_EQ(SQLITE_OK, sqlite3_open(world.Posix("docs/Filing/qx7.mdb").c_str(), &raw));
  const std::string trigger =
      "CREATE TRIGGER keep_row BEFORE DELETE ON ItemMST WHEN OLD.ItemNo = " +
      std::to_string(refused) + " BEGIN SELECT RAISE(ABORT, 'refused'); END";
  char* error = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(raw, trigger.c_str(), nullptr, nullptr, &error))
      << (error ? error : "");
  sqlite3_free(error);
  // Closed before the delete runs, so that this second connection holds no lock which could make
  // other statements fail too.
  sqlite3_close(raw);
  Select({refused, other});
  ui::ClearModalRecords();
  // One answer for one box: a row that fails is reported once, and the other document is deleted
  // without a word.
  ui::ScriptMessageBox(IDOK);
  Op(1);
  ASSERT_EQ(1u, ui::ModalRecords().size());
  // rfind with position 0 gives 0 only when the text begins with the phrase. The rest of the
  // message is left open, as it may carry details of the error.
  EXPECT_EQ(0u, ui::ModalRecords()[0].text.rfind("エラーが発生しました。\n処理を中止します。", 0));
  EXPECT_SJIS_EQ("データの削除", ui::ModalRecords()[0].caption);
  // Its file went, its row is still there and so is the document on show,
  // as the row says; the other document is gone altogether.
  EXPECT_FALSE(fs::exists(PosixOf(root, "refused.jpg")));
  EXPECT_EQ(refused, Row(refused).ItemNo);
  EXPECT_NE(0, IdOf(refused));
  EXPECT_EQ(0, Row(other).ItemNo);
  EXPECT_EQ(0, IdOf(other));
}

TEST_F(DocPaneOpsTest, DeletingWithNothingSelectedTellsTheUser) {
  const LONG a = AddDoc(root, "a", "jpg", 5);
  tree->Select(KIND_LOCAL_DESKTOP);
  Select({});
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  Op(1);
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("データが選択されていません。", ui::ModalRecords()[0].text);
  EXPECT_SJIS_EQ("データの削除", ui::ModalRecords()[0].caption);
  EXPECT_EQ(a, Row(a).ItemNo);
  EXPECT_TRUE(fs::exists(PosixOf(root, "a.jpg")));
}

TEST_F(DocPaneOpsTest, DeletingAsksFirstWithTheNameOrTheCount) {
  // The question is a global callback of the file layer, set here to the program's own and emptied
  // again at the end so that later tests are not asked.
  platform::fs::SetDeleteQuestion(&AskDeleteFiles);
  const LONG a = AddDoc(root, "a", "jpg", 5);
  app_test::MakeFile(PosixOf(root, "a.jpg.txt"), "companion");
  const LONG b = AddDoc(root, "b", "pdf", 8);
  tree->Select(KIND_LOCAL_DESKTOP);

  // Declined: every file and row stays.
  Select({a, b});
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDNO);
  Op(1);
  ASSERT_EQ(1u, ui::ModalRecords().size());
  // The count is of files, not of documents: a.jpg, its companion a.jpg.txt and b.pdf make 3
  // although two documents are selected.
  EXPECT_SJIS_EQ("これらの 3 個の項目をごみ箱に移動しますか？", ui::ModalRecords()[0].text);
  // The type also carries icon and default button bits; the mask leaves the set of buttons alone.
  EXPECT_EQ(static_cast<UINT>(MB_YESNO), ui::ModalRecords()[0].type & MB_TYPEMASK);
  for (const char* name : {"a.jpg", "a.jpg.txt", "b.pdf"})
    EXPECT_TRUE(fs::exists(PosixOf(root, name))) << name;
  EXPECT_EQ(a, Row(a).ItemNo);
  EXPECT_EQ(b, Row(b).ItemNo);
  EXPECT_NE(0, IdOf(a));

  // Agreed: one document, named in the question.
  Select({b});
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDYES);
  Op(1);
  ASSERT_EQ(1u, ui::ModalRecords().size());
  // b has no companion, so a single file goes and the question can name it.
  EXPECT_SJIS_EQ("'b.pdf' をごみ箱に移動しますか？", ui::ModalRecords()[0].text);
  EXPECT_FALSE(fs::exists(PosixOf(root, "b.pdf")));
  EXPECT_TRUE(fs::exists(Trash() + "b.pdf"));
  EXPECT_EQ(0, Row(b).ItemNo);
  EXPECT_EQ(a, Row(a).ItemNo);

  // Deleting for good (the scan's replaced image) asks nothing.
  ui::ClearModalRecords();
  std::vector<int> ids = {IdOf(a)};
  DeleteDocuments(*pane, ids, true);
  EXPECT_TRUE(ui::ModalRecords().empty());
  EXPECT_FALSE(fs::exists(PosixOf(root, "a.jpg")));
  EXPECT_EQ(0, Row(a).ItemNo);
  platform::fs::SetDeleteQuestion({});
}

// ---- search results ----

TEST_F(DocPaneOpsTest, SelectAllAndTheStackOperationsDoNothingOnSearchResults) {
  const LONG a = AddDoc(root, "a", "jpg", 5);
  const LONG p1 = AddDoc(root, "p1", "pdf", 8);
  const LONG p2 = AddDoc(root, "p2", "pdf", 8);
  AddStack(root, "pile", {p1, p2});
  CDesktopDb& db = TheFilingStore().Db();
  ASSERT_TRUE(db.ClearHits());
  // Fills the hit table with every row instead of running a search. Stacks and their pages get in
  // as well, so the same documents can be tried in the folder and in the results.
  ASSERT_TRUE(db.MainConnection()->Execute(
      ("INSERT INTO [" + db.GetHitTableName() + "] SELECT ItemNo, 1 AS ExtFlag FROM ItemMST")
          .c_str()));
  TheFilingStore().SetRememberedDesktop(KIND_LOCAL_DESKTOP, 1);

  struct Case {
    LONG node;
    bool search;
  };
  for (const Case& c : {Case{KIND_LOCAL_DESKTOP, false}, Case{NODE_SEARCH_RESULTS, true}}) {
    SCOPED_TRACE(c.search ? "search results" : "folder");
    tree->Select(c.node);
    ASSERT_NE(0, IdOf(a));
    Select({});
    passedOn.clear();
    Op(2);
    // In the folder the marks must cover everything shown, here a and the pile. On search results
    // select all leaves the empty selection as it was.
    EXPECT_EQ(c.search ? 0u : Shown().size(), Selected().size());
    const int id = IdOf(a);
    Select({a});
    Op(3, id);
    Op(4, id);
    // Off search results the stack operations go on to the views.
    const std::vector<std::pair<int, int>> expected = {{3, id}, {4, id}};
    // decltype(expected){} is an empty list of the same type: on search results the pane neither
    // carries out operations 3 and 4 nor hands them on.
    EXPECT_EQ(c.search ? decltype(expected){} : expected, passedOn);
    tree->Select(KIND_LOCAL_DESKTOP);
  }
}

// ---- title change ----

TEST_F(DocPaneOpsTest, TitleChangeOfAStackUsesItsDialogAndShowsTheNewTitle) {
  const LONG doc = AddDoc(root, "doc", "jpg", 5);
  const LONG p1 = AddDoc(root, "p1", "pdf", 8);
  const LONG p2 = AddDoc(root, "p2", "pdf", 8);
  const LONG stack = AddStack(root, "pile", {p1, p2});
  tree->Select(KIND_LOCAL_DESKTOP);
  queueRuns = 0;

  // The script runs while RenameFirstSelected waits in its modal dialog, which is the one moment
  // when the raised busy flag can be observed.
  ui::ScriptDialog(resources::dlg::IDD_TITLE_CHANGE, [&](CDialog& dialog) {
    EXPECT_EQ(1, AppBusy);  // the busy flag holds off requests meanwhile
    dialog.SetDlgItemText(resources::dlg::IDC_TITLE_EDIT, "束の新しい名前");
    return IDOK;
  });
  Select({stack});
  RenameFirstSelected(*pane);
  EXPECT_SJIS_EQ("束の新しい名前", Row(stack).Title);
  ThumbItem* shown = DisplayedItems().FindById(IdOf(stack));
  ASSERT_NE(nullptr, shown);
  // For a stack the displayed item has two records: StackRecord is the stack's own and takes the
  // new title, ShownRecord is the page on show and must still be p1.
  EXPECT_SJIS_EQ("束の新しい名前", shown->StackRecord.Title);
  EXPECT_EQ(p1, shown->ShownRecord.ItemNo);
  EXPECT_EQ(2, shown->StackRecord.PageCount);
  EXPECT_EQ(0, AppBusy);
  // The import queue gets its run as soon as the dialog is done, so requests held off meanwhile
  // are not left waiting.
  EXPECT_EQ(1, queueRuns);
  EXPECT_TRUE(passedOn.empty());

  // Cancelled: nothing changes, the queue still runs.
  ui::ScriptDialog(resources::dlg::IDD_TITLE_CHANGE, [](CDialog& dialog) {
    dialog.SetDlgItemText(resources::dlg::IDC_TITLE_EDIT, "別の名前");
    return IDCANCEL;
  });
  Op(12, IdOf(stack));
  EXPECT_SJIS_EQ("束の新しい名前", Row(stack).Title);
  EXPECT_EQ(2, queueRuns);

  // A document is edited in place by its view: the operation goes on.
  Op(12, IdOf(doc));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{12, IdOf(doc)}}), passedOn);

  // A read-only desktop refuses both, with a warning.
  TheFilingStore().GetDesktopRegistration(KIND_LOCAL_DESKTOP, 1)->ReadOnly = 1;
  passedOn.clear();
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  ui::ScriptMessageBox(IDOK);
  Op(12, IdOf(stack));
  Op(12, IdOf(doc));
  ASSERT_EQ(2u, ui::ModalRecords().size());
  for (const ui::ModalRecord& record : ui::ModalRecords()) {
    EXPECT_SJIS_EQ("このメディアは書き込みできません。", record.text);
    EXPECT_SJIS_EQ("タイトルの変更", record.caption);
    EXPECT_EQ(static_cast<UINT>(MB_ICONEXCLAMATION), record.icon);
  }
  EXPECT_TRUE(passedOn.empty());
  // Still 2, from the two dialogs: the refusal comes before a dialog opens, and handing on the
  // operation for a single document did not run the queue either.
  EXPECT_EQ(2, queueRuns);
}

// A stack's new title renames its page files in their own folder, also when
// the folder's name and the pages' names end in the byte of "\".
TEST_F(DocPaneOpsTest, StackTitleChangesRenamePagesInFoldersNamedWithTheBackslashByte) {
  for (const char* name : quillary::testing::kTrailBackslashNames) {
    const std::string n = name;
    SCOPED_TRACE(platform::text::ToUtf8Lossy(n));
    fs::create_directories(PosixOf(root, n));
    const FolderRecord folder = FolderOf(n);
    const LONG p1 = AddDoc(folder, n + "1", "pdf", 8);
    const LONG p2 = AddDoc(folder, n + "2", "pdf", 8);
    const LONG stack = AddStack(folder, n, {p1, p2});
    tree->Select(KIND_LOCAL_FOLDER, n);
    ui::ScriptDialog(resources::dlg::IDD_TITLE_CHANGE, [&](CDialog& dialog) {
      // The cast holds because the script is bound to the title dialog's own id. Row 0 is the
      // first page, so this edits p1 alone and leaves p2 to show that its file is not renamed.
      auto& titles = static_cast<CDlgTitleChange&>(dialog);
      EXPECT_TRUE(titles.EndLabelEdit(0, n + "表紙", false));
      return IDOK;
    });
    Select({stack});
    RenameFirstSelected(*pane);
    EXPECT_SJIS_EQ(n + "表紙", Row(p1).Title);
    EXPECT_TRUE(fs::exists(PosixOf(folder, n + "表紙.pdf")));
    EXPECT_FALSE(fs::exists(PosixOf(folder, n + "1.pdf")));
    EXPECT_TRUE(fs::exists(PosixOf(folder, n + "2.pdf")));
  }
}

TEST(DocPaneTitleErrors, ResultCodesGiveTheirMessages) {
  // The title holds "%s" to show that it goes into the message as plain text and is not taken for
  // a format.
  EXPECT_SJIS_EQ(
      "フォルダ内に同名のタイトル「 a%sb 」が存在します。\n別のタイトルを指定してください。",
      ShowTitleError(6, "a%sb"));
  EXPECT_SJIS_EQ("タイトルには \"\\/:<>*?| を含めないでください。", ShowTitleError(2, "x"));
  EXPECT_SJIS_EQ(
      "フォルダ内に同名のファイル「 x.pdf 」が存在します。\n別のタイトルを指定してください。",
      ShowTitleError(12, "x.pdf"));
  EXPECT_SJIS_EQ("このデータのファイルは存在しません。\nタイトルを変更できません。",
                 ShowTitleError(-3, "x"));
  // A code without a message of its own falls back to this fixed word.
  EXPECT_EQ("error", ShowTitleError(13, "x"));
}

// ---- the document's folder, debug detail ----

TEST_F(DocPaneOpsTest, FolderJumpFromSearchResultsShowsTheFolderAndSelectsTheDocument) {
  // Filed before the target so that sub holds two documents; selecting the whole folder would not
  // pass for selecting the target.
  AddDoc(sub, "first", "jpg", 5);
  const LONG target = AddDoc(sub, "target", "pdf", 8);
  AddDoc(root, "other", "jpg", 5);
  CDesktopDb& db = TheFilingStore().Db();
  ASSERT_TRUE(db.ClearHits());
  ASSERT_TRUE(db.MainConnection()->Execute(
      ("INSERT INTO [" + db.GetHitTableName() + "] SELECT ItemNo, 1 AS ExtFlag FROM ItemMST")
          .c_str()));
  TheFilingStore().SetRememberedDesktop(KIND_LOCAL_DESKTOP, 1);
  tree->Select(NODE_SEARCH_RESULTS);
  ASSERT_EQ(3u, Shown().size());

  Op(25, IdOf(target));
  // Exactly one request reached the tree: the pane does not change folders by itself but asks the
  // tree, whose selection then loads the folder.
  ASSERT_EQ(1u, tree->asked.size());
  EXPECT_SJIS_EQ("sub", tree->asked[0].Path);
  EXPECT_EQ(sub.FolderNo, tree->asked[0].FolderNo);
  EXPECT_EQ(sub.FolderNo, TheFilingStore().CurrentFolder().FolderNo);
  EXPECT_EQ(2u, Shown().size());
  // The selection comes with the posted operation that follows.
  ASSERT_TRUE(RunUntil([&] { return Selected() == std::vector<LONG>{target}; }));
}

TEST_F(DocPaneOpsTest, DebugDetailShowsTheDocumentsNumbers) {
  const LONG p1 = AddDoc(sub, "p1", "pdf", 8);
  // A different type from p1, so the "8" expected below can only come from the current page.
  const LONG p2 = AddDoc(sub, "p2", "wav", 7);
  const LONG stack = AddStack(sub, "pile", {p1, p2});
  tree->Select(KIND_LOCAL_FOLDER, "sub");
  std::vector<std::string> texts;
  // The controls are read while the dialog is open, as they are gone once the operation returns;
  // the comparison waits until then.
  ui::ScriptDialog(resources::dlg::IDD_DEBUG_DETAIL, [&](CDialog& dialog) {
    texts = {dialog.GetDlgItemText(resources::dlg::IDC_DEBUG_ITEMNO),
             dialog.GetDlgItemText(resources::dlg::IDC_DEBUG_ITEMTYPE),
             dialog.GetDlgItemText(resources::dlg::IDC_DEBUG_FOLDERNO)};
    return IDOK;
  });
  // A stack shows the numbers of its current page.
  Op(29, IdOf(stack));
  EXPECT_EQ((std::vector<std::string>{std::to_string(p1), "8", std::to_string(sub.FolderNo)}),
            texts);
}

// ---- registration information ----

TEST_F(DocPaneOpsTest, PropertiesOfADocumentAndOfAStackAreShownAndStored) {
  namespace dlg = resources::dlg;
  // 1536 bytes are one and a half KB, which the dialog must show as "2 KB" and not cut down to 1.
  const LONG doc = AddDoc(sub, "estimate", "txt", 2, std::string(1536, 'x'));
  const LONG p1 = AddDoc(sub, "p1", "pdf", 8);
  const LONG p2 = AddDoc(sub, "p2", "pdf", 8);
  const LONG stack = AddStack(sub, "pile", {p1, p2});
  tree->Select(KIND_LOCAL_FOLDER, "sub");
  const HWND paneHwnd = ui::GetHwnd(pane);

  // The item menu posts operation 7 with the document's id.
  std::string fileName, fileSize;
  ui::ScriptDialog(dlg::IDD_ITEM_PROPERTY, [&](CDialog& d) {
    fileName = d.GetDlgItemText(dlg::IDC_PROP_FILE_NAME);
    fileSize = d.GetDlgItemText(dlg::IDC_PROP_FILE_SIZE);
    d.FillControl(dlg::IDC_PROP_CREATOR, "山田");
    d.FillControl(dlg::IDC_PROP_COMMENT, "社外秘");
    return IDOK;
  });
  // Taken before posting, because earlier events may already have run the queue. Waiting for one
  // more run as well as for the used script makes sure that the operation has finished and not
  // just its dialog.
  const int runsBefore = queueRuns;
  PostMessage(paneHwnd, WM_DATAPANE_OP, 7, IdOf(doc));
  ASSERT_TRUE(RunUntil([&] { return ui::PendingModalScripts() == 0 && queueRuns > runsBefore; }));
  // The file as the user knows it: its path on this system.
  EXPECT_SJIS_EQ(*platform::text::ToCp932(world.Posix("docs/Filing/sub/estimate.txt")), fileName);
  EXPECT_EQ("2 KB", fileSize);
  EXPECT_SJIS_EQ("山田", Row(doc).Creator);
  EXPECT_SJIS_EQ("社外秘", Row(doc).Comment);
  EXPECT_EQ(0, AppBusy);

  // A stack shows its pages one by one.
  ui::ScriptDialog(dlg::IDD_MULTI_ITEM_PROPERTY, [](CDialog& d) {
    // Pages count from 1 here, so this turns to p2. The comment typed afterwards must reach that
    // page alone, which the empty comment of p1 confirms.
    static_cast<CDlgMultiItemProperty&>(d).SelectPage(2);
    d.FillControl(dlg::IDC_PROP_COMMENT, "二頁目");
    return IDOK;
  });
  PostMessage(paneHwnd, WM_DATAPANE_OP, 7, IdOf(stack));
  ASSERT_TRUE(RunUntil([&] { return ui::PendingModalScripts() == 0; }));
  // The script counts as used while the dialog is still closing, so the row itself is awaited
  // before p1 is compared.
  ASSERT_TRUE(RunUntil([&] { return Row(p2).Comment == "二頁目"; }));
  EXPECT_EQ("", Row(p1).Comment);
  // Nothing was left to another part of the program.
  for (const auto& [code, argument] : passedOn) EXPECT_NE(7, code);
}

// ---- thumbnails ----

TEST_F(DocPaneOpsTest, UpdatingThumbnailsRendersChangedImagesAgain) {
  namespace img = platform::imaging;
  const LONG wide = AddDoc(root, "wide", "png", 5, Picture(200, 100, 0xFF0000, img::kFormatPng));
  const LONG tall = AddDoc(root, "tall", "png", 5, Picture(60, 120, 0x00FF00, img::kFormatPng));
  const LONG untouched =
      AddDoc(root, "other", "png", 5, Picture(80, 80, 0x0000FF, img::kFormatPng));
  const LONG page1 = AddDoc(root, "page1", "png", 5, Picture(200, 50, 0xFF00FF, img::kFormatPng));
  const LONG page2 = AddDoc(root, "page2", "png", 5, Picture(50, 200, 0x00FFFF, img::kFormatPng));
  const LONG stack = AddStack(root, "pile", {page1, page2});
  tree->Select(KIND_LOCAL_DESKTOP);
  LONG found = 0;
  const ThumbRecord before = Thumb(wide, &found);
  const ThumbRecord otherBefore = Thumb(untouched, &found);

  // Two documents and a stack's two pages: all rendered from their files.
  Select({wide, tall, stack});
  // The argument names one document, but the operation works on the whole selection: wide, tall
  // and both pages of the pile.
  Op(34, IdOf(wide));
  for (LONG itemNo : {page1, page2}) {
    const ThumbRecord after = Thumb(itemNo, &found);
    // Comparing with the first thumbnail of wide is enough for the pages too, since AddDoc gives
    // the same picture to all.
    EXPECT_NE(before.ThumbData, after.ThumbData) << itemNo;
    // page1 is 200 x 50 and must come out wider than high; page2 is 50 x 200 and must not.
    EXPECT_EQ(itemNo == page1, after.ThumbSizeX > after.ThumbSizeY) << itemNo;
  }
  for (LONG itemNo : {wide, tall}) {
    const ThumbRecord after = Thumb(itemNo, &found);
    EXPECT_NE(before.ThumbData, after.ThumbData) << itemNo;
    // The new picture has the file's proportions (the stored one was 30 x 20).
    if (itemNo == wide)
      EXPECT_GT(after.ThumbSizeX, after.ThumbSizeY);
    else
      EXPECT_LT(after.ThumbSizeX, after.ThumbSizeY);
  }
  EXPECT_EQ(otherBefore.ThumbData, Thumb(untouched, &found).ThumbData);

  // A file that is no picture leaves its thumbnail as it was.
  app_test::MakeFile(PosixOf(root, "wide.png"), "not a picture");
  const ThumbRecord kept = Thumb(wide, &found);
  Select({wide});
  Op(34, IdOf(wide));
  EXPECT_EQ(kept.ThumbData, Thumb(wide, &found).ThumbData);

  // Nothing selected: nothing happens.
  app_test::MakeFile(PosixOf(root, "tall.png"), Picture(300, 20, 0x00FF00, img::kFormatPng));
  Select({});
  const ThumbRecord tallKept = Thumb(tall, &found);
  Op(34, IdOf(tall));
  EXPECT_EQ(tallKept.ThumbData, Thumb(tall, &found).ThumbData);
}

TEST_F(DocPaneOpsTest, ASoundOrUnknownDocumentGetsAChosenPicture) {
  namespace img = platform::imaging;
  const LONG wav = AddDoc(root, "voice", "wav", 7, "RIFF");
  // Type 0 and an extension outside ThumbExt, so there is nothing to render and a picture must be
  // chosen. The next document has type 0 too, but its "doc" is in the list.
  const LONG unknown = AddDoc(root, "data", "xyz", 0);
  const LONG listed = AddDoc(root, "old", "doc", 0);
  TheImportSettings().ThumbExt = "*.doc|*.pdf|";
  app_test::MakeFile(world.Posix("pick.png"), Picture(90, 30, 0xFFFF00, img::kFormatPng));
  std::vector<std::string> titles;
  bool choose = true;
  // Starts from the saved hooks so that the ones not replaced keep working. The first lambda holds
  // references to locals of this test, which is why TearDown must restore the old hooks.
  FilingStoreHooks hooks = savedHooks;
  hooks.chooseImageFile = [&](const std::string& title, const std::string&, std::string& path) {
    titles.push_back(title);
    // The path is filled in even when the answer is no, so the cancelled round proves that the
    // return value decides and not the path.
    path = world.Win("pick.png");
    return choose;
  };
  // The program's maker of a chosen picture's thumbnail, without its dialog.
  hooks.thumbnailOfPicture = [](const std::string& path, ThumbRecord& thumb) {
    // LoadImageFile reports success as 0; the thumbnail is made only after that.
    CLead control;
    return control.LoadImageFile(path.c_str(), 0, 1, 1) == 0 && MakeChosenThumbnail(control, thumb);
  };
  TheFilingStore().SetHooks(hooks);
  tree->Select(KIND_LOCAL_DESKTOP);
  LONG found = 0;

  for (LONG itemNo : {wav, unknown}) {
    titles.clear();
    Select({itemNo});
    // Cancelled: the thumbnail stays.
    choose = false;
    const ThumbRecord before = Thumb(itemNo, &found);
    Op(34, IdOf(itemNo));
    EXPECT_EQ(before.ThumbData, Thumb(itemNo, &found).ThumbData);
    // Chosen: the picture becomes the thumbnail.
    choose = true;
    Op(34, IdOf(itemNo));
    const ThumbRecord after = Thumb(itemNo, &found);
    EXPECT_NE(before.ThumbData, after.ThumbData);
    // 90 x 30: the shorter side 103 would make the longer one 309.
    EXPECT_EQ(210, after.ThumbSizeX);
    // The ratio of 3 to 1 is kept while the longer side is held at 210: 210 x 30 / 90 = 70.
    EXPECT_EQ(70, after.ThumbSizeY);
    // One title from the cancelled round and one from the accepted one, so the user was asked
    // exactly once each time.
    ASSERT_EQ(2u, titles.size());
    EXPECT_SJIS_EQ("画像ファイルの選択", titles[1]);
  }
  // A document of no known kind whose extension gets a page picture is
  // rendered instead: nobody is asked.
  titles.clear();
  Select({listed});
  Op(34, IdOf(listed));
  EXPECT_TRUE(titles.empty());
}

// ---- selection counts ----

TEST_F(DocPaneOpsTest, CountSelectedByKindPrintabilityAndStops) {
  const LONG image = AddDoc(root, "image", "jpg", 5);
  const LONG image2 = AddDoc(root, "image2", "png", 5);
  // An encrypted document with an image's extension; it must count by its type and not by "jpg".
  const LONG secret = AddDoc(root, "secret", "jpg", 9, "x", 1);
  const LONG pdf = AddDoc(root, "paper", "pdf", 8);
  const LONG sound = AddDoc(root, "s1", "wav", 7);
  // The upper case extension checks that the list entry "*.pdf" matches whatever the case. As the
  // second page it also makes the pile printable although the sound on show is not.
  const LONG page2 = AddDoc(root, "s2", "PDF", 8);
  const LONG stack = AddStack(root, "pile", {sound, page2});
  const LONG text = AddDoc(root, "note", "txt", 2);
  CProfile& profile = BrowserProfile();
  // Three sets of settings, each with a different result: the printer takes listed pdf files but
  // no images, the first pdf printer takes images and ignores its list, the second takes images
  // and txt files.
  profile.WriteProfileInt(kBrowserSection, "KankyoPrintImage", 0);
  profile.WriteProfileInt(kBrowserSection, "KankyoPrintUserSelect", 1);
  profile.WriteProfileString(kBrowserSection, "KankyoPrintFileExt", "*.pdf|");
  profile.WriteProfileInt(kBrowserSection, "KankyoPdfFactoryImage", 1);
  profile.WriteProfileInt(kBrowserSection, "KankyoPdfFactoryUserSelect", 0);
  profile.WriteProfileInt(kBrowserSection, "KankyoFinePrintImage", 1);
  profile.WriteProfileInt(kBrowserSection, "KankyoFinePrintUserSelect", 1);
  profile.WriteProfileString(kBrowserSection, "KankyoFinePrintFileExt", "*.txt|");
  tree->Select(KIND_LOCAL_DESKTOP);

  struct Case {
    const char* what;
    std::vector<LONG> selected;
    int mask;
    int count;
  };
  // The low four bits of a mask are the count to stop at and are 0 here, meaning no limit; the
  // twelve bits above choose the kinds.
  const int every = 0xFFF0;
  const std::vector<Case> cases = {
      {"one image, stop at one", {image}, 0x80 | 1, 1},
      {"no image selected", {pdf, text}, 0x80 | 1, 0},
      {"two images, stop at one", {image, image2}, 0x80 | 1, 1},
      {"two images", {image, image2}, 0x80, 2},
      {"an encrypted image is no image", {secret}, 0x80, 0},
      {"an encrypted image is encrypted", {secret}, 0x1000 | 1, 1},
      {"a stack is of its shown page's kind", {stack}, 0x200, 1},
      {"every kind", {image, secret, pdf, stack, text}, every, 5},
      {"every kind, stop at two", {image, secret, pdf, stack, text}, every | 2, 2},
      {"printer: listed pdf and the stack through page 2",
       {image, pdf, stack, text},
       every | SELECT_PRINTABLE,
       2},
      {"first pdf printer: images only",
       {image, pdf, stack, text},
       every | SELECT_PDF_FACTORY_PRINTABLE,
       1},
      {"second pdf printer: images and texts",
       {image, pdf, stack, text},
       every | SELECT_FINE_PRINT_PRINTABLE,
       2},
      {"two tests together",
       {image, pdf, stack, text},
       every | SELECT_PRINTABLE | SELECT_FINE_PRINT_PRINTABLE,
       0},
  };
  // The tests in a mask must all hold for one item. The printer accepts paper and the pile, the
  // second pdf printer image and note; no item is in both, hence the 0 of the last case.
  for (const Case& c : cases) {
    Select(c.selected);
    EXPECT_EQ(c.count, CountSelected(*pane, c.mask)) << c.what;
  }

  const ThumbItem& pile = *DisplayedItems().FindById(IdOf(stack));
  EXPECT_TRUE(IsItemPrintable(pile));
  EXPECT_FALSE(IsItemPdfFactoryPrintable(pile));
  EXPECT_FALSE(IsItemFinePrintPrintable(pile));
  // Without the page that passes, the stack does not.
  profile.WriteProfileString(kBrowserSection, "KankyoPrintFileExt", "*.doc|");
  // The setting was changed after the earlier calls and counts at once, so the test reads the
  // profile anew and keeps no old answer.
  EXPECT_FALSE(IsItemPrintable(pile));
}

// ---- conversion to page images ----

// A PDF file of `pages` pages of 200 x 100 pixels at 100 dpi.
std::string PdfOfPages(const std::string& work, int pages) {
  CPdfDocument document;
  const std::string bmp = work + "/page.bmp";
  for (int p = 0; p < pages; ++p) {
    // The factor gives each page its own colour: 0x112233, 0x224466, 0x336699.
    app_test::MakeFile(bmp, Picture(200, 100, 0x112233 * (p + 1), platform::imaging::kFormatBmp));
    CPdfPageModel model;
    model.SetPageSize(200, 100, 100);
    // The document classes take Windows paths, while the test's files are written and read back
    // under their POSIX names.
    std::string windows;
    EXPECT_TRUE(platform::fs::ToWindowsPath(bmp, windows));
    model.AddPageImage(windows.c_str(), 70);
    document.AddPage(model);
  }
  std::string pdf;
  EXPECT_TRUE(platform::fs::ToWindowsPath(work + "/doc.pdf", pdf));
  document.Save(pdf.c_str());
  std::ifstream in(work + "/doc.pdf", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(DocPaneOpsTest, PdfDocumentsBecomeImageDocumentsOrAStackOfThem) {
  const std::string scratch = world.Posix("scratch");
  fs::create_directories(scratch);
  const LONG three = AddDoc(sub, "報告", "pdf", 8, PdfOfPages(scratch, 3));
  const LONG one = AddDoc(sub, "単票", "pdf", 8, PdfOfPages(scratch, 1));
  const LONG broken = AddDoc(sub, "壊れ", "pdf", 8, "not a pdf");
  tree->Select(KIND_LOCAL_FOLDER, "sub");

  // The document is named by its id alone; the test selects nothing for this operation.
  Op(43, IdOf(three));
  LONG found = 0, stackNo = 0;
  // Several pages become a stack that takes over the title of the PDF, and its pages are image
  // documents numbered from 1.
  ASSERT_TRUE(TheFilingStore().Db().FindStackByTitle(sub.FolderNo, "報告", &found, &stackNo));
  ASSERT_NE(0, stackNo);
  EXPECT_EQ(3, TheFilingStore().Db().CountStackPages(stackNo));
  for (int p = 1; p <= 3; ++p) {
    ItemRecord page;
    ASSERT_TRUE(TheFilingStore().Db().GetStackPage(stackNo, p, page));
    EXPECT_EQ("報告 の" + std::to_string(p) + "頁目", page.Title);
    EXPECT_EQ(5, page.ItemType);
  }
  // The view shows the new stack at once, with the documents it had.
  EXPECT_NE(0, IdOf(stackNo));
  EXPECT_NE(0, IdOf(one));

  Op(43, IdOf(one));
  // One image document, stored by the import's rules for a colour page.
  LONG itemNo = 0;
  // A single page makes no stack: the image is filed next to the PDF under the same title, which
  // works because the extension differs.
  ASSERT_TRUE(TheFilingStore().Db().FindItemByName(sub.FolderNo, "単票", "jpg", &found, &itemNo));
  EXPECT_NE(0, itemNo);
  EXPECT_NE(0, IdOf(itemNo));

  // The answer for the message that the unreadable file brings up; the two conversions before had
  // to do without one.
  ui::ScriptMessageBox(IDOK);
  Op(43, IdOf(broken));
  // The work folder is left empty whatever came of the conversion.
  std::string tmp;
  ASSERT_TRUE(platform::fs::ToPosixPath(TheFilingStore().GetTmpFolder(), tmp));
  EXPECT_TRUE(!fs::exists(tmp) || fs::is_empty(tmp));
}

}  // namespace
