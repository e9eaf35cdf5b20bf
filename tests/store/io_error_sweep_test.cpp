// What the store's operations of several statements do when the disk fails
// under them: a file layer that fails the N-th write, flush, read or journal
// deletion (or leaves the disk full from the N-th write on) is armed before
// each operation, for N from 1 until the operation completes without
// meeting the failure. Every run must end in one of two states: the
// operation failed with an error code and the files hold what they held
// before, or it succeeded and they hold exactly what a run without failures
// leaves. Either way the desktop opens again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "store/desktop_db.h"
#include "tests/platform/db/fault_vfs.h"
#include "tests/store/store_testing.h"

namespace {

namespace fs = std::filesystem;

// Dump and CopyGolden both go by this list, so a file that is not named here is neither restored
// between runs nor compared after them.
const char* const kFiles[] = {"qx7.mdb", "qx7thumb.mdb"};

// The numbers of the rows of the fixture desktop.
struct Fixture {
  // Filled once by MakeFixture and only read by the operations. The index of stackPages is the
  // page number less one: stackPages[0] is page 1.
  LONG folderA = 0, folderB = 0;
  std::vector<LONG> docs;        // four documents of folder A
  LONG stack = 0;                // a stack of four pages in folder A
  std::vector<LONG> stackPages;  // its pages by page number
  LONG smallStack = 0;           // a stack of three pages in folder A
  std::vector<LONG> otherDocs;   // two documents of folder B
};

// The seed goes into the sizes, the date and the picture, so that rows swapped by mistake show up
// in a dump. Seed 10 gives 90 x 70 and 3370 bytes of value 10.
ThumbRecord Thumb(LONG item, int seed) {
  ThumbRecord thumb;
  thumb.ItemNo = item;
  thumb.ThumbDateTime = 39000.25 + seed;
  thumb.ThumbSizeX = 80 + seed;
  thumb.ThumbSizeY = 60 + seed;
  thumb.ThumbData.assign(3000 + seed * 37, static_cast<BYTE>(seed));
  return thumb;
}

// A document row with its thumbnail, position and text.
LONG AddDocument(CDesktopDb& db, LONG folder, const std::string& title, LONG mother, LONG page,
                 int seed) {
  // The checks in this helper are EXPECT and not ASSERT, because ASSERT can only be used in
  // functions that return void. After a failed call the helper therefore goes on and still returns
  // a number.
  ItemRecord item;
  item.FolderNo = folder;
  item.Title = title;
  item.Ext = "pdf";
  item.ItemType = 8;
  item.ItemDateTime = 39100.5 + seed;
  item.AccessDateTime = 39100.5 + seed;
  item.MotherItemNo = mother;
  item.PageNo = page;
  // AddItem has to come first: it puts the new row's number into item.ItemNo, which the thumbnail,
  // the position and the text below use as their key.
  EXPECT_TRUE(db.AddItem(item)) << db.GetErrorText();
  EXPECT_TRUE(db.WriteThumbnail(Thumb(item.ItemNo, seed))) << db.GetErrorText();
  ThumbPosRecord pos{item.ItemNo, seed, seed * 10, seed * 20};
  EXPECT_TRUE(db.WriteThumbPos(pos)) << db.GetErrorText();
  TextRecord text{item.ItemNo, COleDateTime(39200.5), "本文 " + title + std::string(500, 'x')};
  EXPECT_TRUE(db.WriteText(text)) << db.GetErrorText();
  return item.ItemNo;
}

// Adds the stack's own row first, since each page names it as its mother. The pages take the seeds
// after the stack's: the stack of seed 10 has pages of seeds 11 to 14, the one of seed 20 pages of
// 21 to 23, so no two rows of the fixture share a seed.
LONG AddStackRow(CDesktopDb& db, LONG folder, const std::string& title, int pages, int seed,
                 std::vector<LONG>* pageNos) {
  ItemRecord stack;
  stack.FolderNo = folder;
  stack.Title = title;
  stack.ItemType = 1;
  // Both fixture stacks have at least three pages, so page 2 exists in each of them.
  stack.PageNo = 2;
  stack.ItemDateTime = 39300.5;
  stack.AccessDateTime = 39300.5;
  EXPECT_TRUE(db.AddItem(stack)) << db.GetErrorText();
  EXPECT_TRUE(db.WriteThumbnail(Thumb(stack.ItemNo, seed))) << db.GetErrorText();
  for (int p = 1; p <= pages; ++p) {
    // Pages are added in rising page number, which gives the caller's list its order.
    LONG page = AddDocument(db, folder, title + "-" + std::to_string(p), stack.ItemNo, p, seed + p);
    if (pageNos) pageNos->push_back(page);
  }
  return stack.ItemNo;
}

// Every row of both files, as text, without the table of connected clients
// (each open writes its time there) and the links.
std::string Dump(const std::string& folder) {
  std::string out;
  for (const char* name : kFiles) {
    // The files are read with plain SQLite and not through CDesktopDb, so the comparison does not
    // rest on the code under test.
    sqlite3* db = nullptr;
    const std::string path = folder + "/" + name;
    // Without SQLITE_OPEN_CREATE a missing file is an error here; otherwise SQLite would make an
    // empty database and the dump would look like one without tables.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      // SQLite usually hands out a connection even when opening fails, and it has to be closed
      // too.
      sqlite3_close(db);
      return "cannot open " + path;
    }
    std::vector<std::string> tables;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1,
                       &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // The name is copied at once, since the pointer from SQLite is valid only until the next
      // step of the statement.
      tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    for (const std::string& table : tables) {
      // The link's path names the folder the file was opened in.
      if (table == "Connection" || table == "MSysLinks") continue;
      out += std::string(name) + "." + table + ":\n";
      // A fixed order by rowid makes two dumps of the same rows equal as text. The quotes allow
      // table names that are not plain identifiers.
      std::string sql = "SELECT * FROM \"" + table + "\" ORDER BY rowid";
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        // Errors go into the text instead of ending the dump, so a table that became unreadable
        // shows as a difference from the expected state.
        out += "  cannot read\n";
        continue;
      }
      int rc;
      // The last result is kept for after the loop, where it tells the end of the table from a
      // read that broke off.
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        out += " ";
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
          switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_NULL:
              out += " null";
              break;
            case SQLITE_BLOB:
              // A picture is reduced to its length and first byte, enough for the fixture's blobs,
              // which repeat one byte: seed 10 gives "blob3370:10". For an empty blob SQLite
              // returns a null pointer, so the length is tested before the byte is read.
              out += " blob" + std::to_string(sqlite3_column_bytes(stmt, i)) + ":" +
                     std::to_string(
                         sqlite3_column_bytes(stmt, i) > 0
                             ? static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i))[0]
                             : 0);
              break;
            default:
              // Numbers go through SQLite's own conversion to text. NULL has its own case above
              // because its text pointer would be null.
              out += " " + std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
          }
        }
        out += "\n";
      }
      if (rc != SQLITE_DONE) out += "  read error " + std::to_string(rc) + "\n";
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
  }
  return out;
}

// One entry of the sweep. The function is called again for every failure point, each time on a new
// copy of the fixture, so it must keep no state between calls.
struct Operation {
  const char* name;
  // Runs on an open desktop (or, with `closed`, a closed one); false when
  // the operation reports failure.
  std::function<bool(CDesktopDb&, const Fixture&, const std::string& mainPath)> run;
  // When set, the test passes a CDesktopDb that was never opened, and expects the rows after
  // success to equal those before.
  bool closed = false;
};

// An entry must succeed on the fixture and, unless it is marked closed, change at least one dumped
// row. The values the entries pass in are constants, because the result of each run is compared
// with that of an earlier one.
std::vector<Operation> Operations() {
  std::vector<Operation> ops;
  ops.push_back({"DeleteItem", [](CDesktopDb& db, const Fixture& f, const std::string&) {
                   return db.DeleteItem(f.docs[0]);
                 }});
  ops.push_back({"DeleteStack", [](CDesktopDb& db, const Fixture& f, const std::string&) {
                   return db.DeleteItem(f.stack);
                 }});
  ops.push_back({"DeleteFolder", [](CDesktopDb& db, const Fixture& f, const std::string&) {
                   return db.DeleteFolder(f.folderA);
                 }});
  ops.push_back({"AddDocumentRows", [](CDesktopDb& db, const Fixture& f, const std::string&) {
                   ItemRecord item;
                   item.FolderNo = f.folderB;
                   item.Title = "新しい文書";
                   item.Ext = "pdf";
                   item.ItemType = 8;
                   item.ItemDateTime = 39500.5;
                   item.AccessDateTime = 39500.5;
                   // Thumbnail and text are passed with item number 0, as the document has no
                   // number before its row is added.
                   ThumbRecord thumb = Thumb(0, 40);
                   TextRecord text{0, COleDateTime(39500.5), std::string(6000, 't')};
                   return db.AddDocumentRows(item, &thumb, &text);
                 }});
  ops.push_back({"StackItems", [](CDesktopDb& db, const Fixture& f, const std::string&) {
                   // A mixed selection: two single documents and a stack that brings three pages
                   // of its own.
                   const LONG items[] = {f.docs[1], f.docs[2], f.smallStack};
                   ItemRecord stack;
                   stack.FolderNo = f.folderA;
                   stack.Title = "束";
                   stack.ItemDateTime = 39600.5;
                   stack.AccessDateTime = 39600.5;
                   return db.StackItems(items, 3, stack);
                 }});
  ops.push_back({"InsertIntoStack", [](CDesktopDb& db, const Fixture& f, const std::string&) {
                   // Here the selection holds two stacks, of three and four pages, besides a
                   // single document.
                   const LONG items[] = {f.docs[3], f.smallStack, f.stack};
                   ItemRecord stack;
                   stack.FolderNo = f.folderA;
                   stack.Title = "挿入";
                   stack.ItemDateTime = 39600.5;
                   stack.AccessDateTime = 39600.5;
                   return db.InsertIntoStack(items, 3, stack);
                 }});
  ops.push_back({"ReorderStackPages", [](CDesktopDb& db, const Fixture& f, const std::string&) {
                   // A permutation of 1 to 4 in which no number stands at its own place, so every
                   // page has to move.
                   const LONG order[] = {3, 1, 4, 2};
                   return db.ReorderStackPages(f.stack, 4, order);
                 }});
  ops.push_back({"RemoveStackPage", [](CDesktopDb& db, const Fixture& f, const std::string&) {
                   LONG dissolved = 0;
                   return db.RemoveStackPage(f.stack, &dissolved);
                 }});
  ops.push_back({"RemoveStackPageItem", [](CDesktopDb& db, const Fixture& f, const std::string&) {
                   LONG dissolved = 0;
                   // This is page 1, while the stack's row has PageNo 2; the entry above names no
                   // page at all.
                   return db.RemoveStackPageItem(f.stack, f.stackPages[0], &dissolved);
                 }});
  ops.push_back({"DissolveStack", [](CDesktopDb& db, const Fixture& f, const std::string&) {
                   return db.DissolveStack(f.smallStack);
                 }});
  ops.push_back(
      {"MoveItemToFolder", [](CDesktopDb& db, const Fixture& f, const std::string&) {
         // Four strings for a stack of four pages.
         return db.MoveItemToFolder(f.stack, f.folderB, "moved", {"m1", "m2", "m3", "m4"});
       }});
  ops.push_back(
      {"CopyItemData", [](CDesktopDb& db, const Fixture& f, const std::string&) {
         LONG copy = 0;
         return db.CopyItemData(f.stack, f.folderB, "copied", {"c1", "c2", "c3", "c4"}, &copy);
       }});
  ops.push_back({"WriteAnnotations", [](CDesktopDb& db, const Fixture& f, const std::string&) {
                   AnnRecord annotations;
                   annotations.ItemNo = f.docs[1];
                   // Five lines of more than 900 characters, each filled with its own letter from
                   // a to e, so lost or exchanged lines would show in the dump.
                   for (int i = 0; i < 5; ++i)
                     annotations.Lines.push_back("0,1,2,3,4,face,9,400,0,0,0,128,0,0,0,0,1," +
                                                 std::string(900, 'a' + i));
                   return db.WriteAnnotations(annotations);
                 }});
  ops.push_back({"UpdateThumbPositions", [](CDesktopDb& db, const Fixture& f, const std::string&) {
                   std::vector<ThumbPosRecord> positions;
                   // The fixture's positions have x values of at most 30 for these documents. The
                   // new ones start above 500 and differ by item number, so each of the four rows
                   // changes.
                   for (LONG item : f.docs) positions.push_back({item, 0, 500 + item, 600 + item});
                   return db.UpdateThumbPositions(positions.data(),
                                                  static_cast<LONG>(positions.size()), false);
                 }});
  ops.push_back({"NarrowWorkSet", [](CDesktopDb& db, const Fixture& f, const std::string&) {
                   SearchCondition condition;
                   // The fixture holds hits for the four documents of folder A and for one of
                   // folder B, so a condition on folder A alone leaves one hit to drop.
                   condition.Folders = {static_cast<DWORD>(f.folderA)};
                   return db.NarrowWorkSet(condition);
                 }});
  ops.push_back({"CompactDesktopDb",
                 [](CDesktopDb& db, const Fixture&, const std::string& mainPath) {
                   return CompactDesktopDb(db, mainPath);
                 },
                 true});
  return ops;
}

// GoogleTest finds this function through the namespace of Operation and uses it to name the
// parameter in messages; without it the raw bytes of the struct would be printed.
void PrintTo(const Operation& op, std::ostream* os) { *os << op.name; }

class IoErrorSweepTest : public ::testing::TestWithParam<Operation> {
 protected:
  void SetUp() override {
    // The file layer goes in before the first desktop is opened, since SQLite chooses a
    // connection's VFS when it opens the file.
    faultvfs::Install();
    storetest::DeletePasswordSetting();
    MakeFixture();
  }
  // A failure still armed when a test ends would otherwise strike the next test's files.
  void TearDown() override { faultvfs::Disarm(); }

  // The fixture desktop in `m_golden`; each run starts from a copy of it.
  void MakeFixture() {
    // An ASSERT in this helper leaves only the helper, not the test that follows.
    CDesktopDb db;
    ASSERT_TRUE(db.OpenDesktopDb("", m_golden.Main(), false)) << db.GetErrorText();
    FolderRecord a, b;
    a.Path = "A";
    b.Path = "B";
    ASSERT_TRUE(db.AddFolder(a));
    ASSERT_TRUE(db.AddFolder(b));
    m_fixture.folderA = a.FolderNo;
    m_fixture.folderB = b.FolderNo;
    for (int i = 0; i < 4; ++i)
      m_fixture.docs.push_back(AddDocument(db, a.FolderNo, "doc" + std::to_string(i), 0, 0, i));
    m_fixture.stack = AddStackRow(db, a.FolderNo, "stack", 4, 10, &m_fixture.stackPages);
    m_fixture.smallStack = AddStackRow(db, a.FolderNo, "small", 3, 20, nullptr);
    for (int i = 0; i < 2; ++i)
      m_fixture.otherDocs.push_back(
          AddDocument(db, b.FolderNo, "other" + std::to_string(i), 0, 0, 30 + i));
    // Previous search results for the narrowing.
    for (LONG item : m_fixture.docs) ASSERT_TRUE(db.AddHit(item));
    ASSERT_TRUE(db.AddHit(m_fixture.otherDocs[0]));
    // The desktop must be closed before the test starts, because CopyGolden copies the files
    // themselves and not rows through a connection.
    ASSERT_TRUE(db.Close());
  }

  // Puts the run folder back to the fixture's state. Leftovers go first: SQLite would take a
  // journal from the previous run as belonging to the new copy and roll it back into it. Removing
  // a file that does not exist is no error for fs::remove.
  void CopyGolden(const storetest::TempFolder& to) {
    for (const char* name : kFiles) {
      for (const std::string suffix : {"-journal", ".bk", ".compacting"}) {
        fs::remove(to.Posix(std::string(name) + suffix));
      }
      storetest::CopyFile(m_golden.folder.Posix(name), to.Posix(name));
    }
  }

  // Written only by MakeFixture. The tests operate on copies, so this one stays the reference for
  // the state before.
  storetest::Desktop m_golden;
  Fixture m_fixture;
};

// A clean run first gives the expected result. Then, for each kind of failure, n rises until the
// failure is no longer reached. An operation that makes seven writes runs eight times for that
// kind: n from 1 to 7 meets the failure, n = 8 does not and ends the loop.
TEST_P(IoErrorSweepTest, FailsWithNothingChangedOrSucceedsWhole) {
  const Operation& op = GetParam();
  storetest::Desktop run;
  const std::string folder = run.folder.Posix();
  const std::string before = Dump(m_golden.folder.Posix());

  // The outcome without failures.
  CopyGolden(run.folder);
  std::string after;
  {
    CDesktopDb db;
    if (!op.closed) {
      ASSERT_TRUE(db.OpenDesktopDb("", run.Main(), false)) << db.GetErrorText();
    }
    ASSERT_TRUE(op.run(db, m_fixture, run.Main())) << db.GetErrorText();
    // Closing comes before the dump, so that the dump sees what the files hold once the connection
    // is gone.
    if (db.IsOpen()) db.Close();
    after = Dump(folder);
    // A compaction keeps every row; the others change some.
    if (op.closed) {
      ASSERT_EQ(after, before);
    } else {
      // Were the two states equal, the sweep could not tell a finished operation from one that was
      // undone.
      ASSERT_NE(after, before);
    }
  }

  int runs = 0;
  for (faultvfs::Kind kind : faultvfs::kAllKinds) {
    for (int n = 1;; ++n) {
      // Stops a sweep that would otherwise go on forever, for example if the failure were met at
      // every n.
      ASSERT_LT(n, 3000) << "the operation never completed";
      SCOPED_TRACE(std::string(op.name) + ", " + faultvfs::KindName(kind) + " " +
                   std::to_string(n));
      CopyGolden(run.folder);
      // These outlive the block below, because the connection has to be gone before the desktop is
      // opened again and compared.
      bool ok = false, hit = false;
      LONG code = 0;
      std::string text;
      {
        CDesktopDb db;
        if (!op.closed) {
          ASSERT_TRUE(db.OpenDesktopDb("", run.Main(), false)) << db.GetErrorText();
        }
        // Armed only after the desktop is open, so n counts the operation's own file accesses and
        // not those of opening.
        faultvfs::Arm(kind, n);
        ok = op.run(db, m_fixture, run.Main());
        // The order matters: the trigger is read before disarming, and the layer is disarmed
        // before Close, so that closing cannot meet the failure. The error is also taken before
        // Close, a further call on the same object.
        hit = faultvfs::Triggered();
        faultvfs::Disarm();
        code = db.GetErrorCode();
        text = db.GetErrorText();
        if (db.IsOpen()) db.Close();
      }
      ++runs;
      // The desktop opens, whatever happened.
      {
        CDesktopDb db;
        // This also comes before the dump on purpose: whatever opening repairs is part of the
        // state that is compared.
        ASSERT_TRUE(db.OpenDesktopDb("", run.Main(), false)) << db.GetErrorText();
        db.Close();
      }
      const std::string state = Dump(folder);
      // Success is judged by the rows alone, whether or not the failure was met. An operation may
      // get past a failed access as long as its result is whole.
      if (ok) {
        EXPECT_EQ(state, after) << "reported success, but the rows differ";
      } else {
        EXPECT_NE(code, 0) << "a failure without an error code: " << text;
        EXPECT_EQ(state, before) << "reported failure, but rows changed";
      }
      // The EXPECTs above do not leave the test. Stopping at the first bad run keeps one fault
      // from being reported again for each later n.
      if (HasFailure()) return;
      // The operation ended before its n-th access of this kind, so a larger n would change
      // nothing and the next kind follows. With no failure met, it has no reason to fail.
      if (!hit) {
        EXPECT_TRUE(ok) << text;
        break;
      }
    }
  }
  // The total over all kinds goes into GoogleTest's report, where a sweep that shrinks
  // unexpectedly can be noticed.
  RecordProperty("runs", runs);
  std::printf("%s: %d runs\n", op.name, runs);
}

INSTANTIATE_TEST_SUITE_P(Operations, IoErrorSweepTest, ::testing::ValuesIn(Operations()),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                           // GoogleTest makes this part of the test's name, so the names in
                           // Operations must be unique and consist of letters, digits and
                           // underscores.
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// A suite of its own that borrows the fixture desktop. Its tests are plain TEST_F tests without a
// parameter, so they must not call GetParam.
class StackReadErrorTest : public IoErrorSweepTest {};

// A stack operation whose first read fails reports the database's error,
// not that the stack is none.
TEST_F(StackReadErrorTest, ARemovalWhoseReadFailsPassesTheErrorOn) {
  storetest::Desktop run;
  CopyGolden(run.folder);
  CDesktopDb db;
  ASSERT_TRUE(db.OpenDesktopDb("", run.Main(), false)) << db.GetErrorText();
  // Starts at a value that is not expected, so the 0 checked at the end must have been written by
  // a call.
  LONG dissolved = -1;
  faultvfs::Arm(faultvfs::Kind::Read, 1);
  EXPECT_FALSE(db.RemoveStackPage(m_fixture.stack, &dissolved));
  faultvfs::Disarm();
  EXPECT_NE(db.GetErrorCode(), 0);
  // The text looked for says that the item is not a stack, which would be a wrong answer when the
  // row could not be read at all.
  EXPECT_EQ(db.GetErrorText().find("Stackではありません"), std::string::npos) << db.GetErrorText();

  // Armed anew for the second call, on the same connection: an earlier failed read must not keep
  // it from being used further.
  faultvfs::Arm(faultvfs::Kind::Read, 1);
  EXPECT_FALSE(db.RemoveStackPageItem(m_fixture.stack, m_fixture.stackPages[0], &dissolved));
  faultvfs::Disarm();
  EXPECT_NE(db.GetErrorCode(), 0);

  // Without the failure the same calls succeed.
  EXPECT_TRUE(db.RemoveStackPage(m_fixture.stack, &dissolved)) << db.GetErrorText();
  // One of four pages was removed and three remain, so the stack is not dissolved.
  EXPECT_EQ(dissolved, 0);
  db.Close();
}

}  // namespace
