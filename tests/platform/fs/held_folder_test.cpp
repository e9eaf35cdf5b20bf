// Folders held by their descriptors: nothing below them is reached through
// a link, a FIFO never blocks an open, a file is removed only when it is the
// one expected, a folder is emptied only while it stays what was proven, and
// renames never replace.
#include "platform/fs/held_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "fs_test_util.h"
#include "platform/fs/fileapi.h"
#include "platform/text/cp932.h"
#include "tests/platform/fs/step_hooks.h"

namespace {

namespace fs = std::filesystem;
using platform::fs::CHeldFolder;
using platform::fs::EntryKind;
using platform::fs::FileIdentity;
using quillary::testing::CTempDir;
using quillary::testing::PosixExists;
using quillary::testing::ReadPosixFile;
using quillary::testing::U8;
using quillary::testing::WritePosixFile;

// Gives each test a "desk" folder held by root and, next to it, an "outside" folder that the tests
// point links at. The text "private" in victim.txt is the marker: if an operation on desk went
// through a link, that file would be changed or gone.
class HeldFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.Px("desk/sub"));
    fs::create_directories(dir.Px("outside"));
    WritePosixFile(dir.Px("outside/victim.txt"), "private");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use root
    // without checking it again.
    ASSERT_TRUE(root.Open(dir.Win("desk")));
  }
  // Members are destroyed in reverse order, so root goes before dir removes the folder from disk;
  // keep dir declared first.
  CTempDir dir;
  CHeldFolder root;
};

TEST_F(HeldFolderTest, NoLinkIsFollowedOnTheWayOrAtTheEnd) {
  fs::create_directory_symlink(dir.Px("outside"), dir.Px("desk/linked"));
  fs::create_symlink(dir.Px("outside/victim.txt"), dir.Px("desk/sub/victim.txt"));
  ASSERT_EQ(0, mkfifo(dir.Px("desk/sub/pipe").c_str(), 0600));

  CHeldFolder below;
  // The link leads to a real folder, so an open that followed it would succeed. The refusal
  // therefore comes from the link itself.
  EXPECT_FALSE(below.OpenBelow(root, "linked"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(below.OpenBelow(root, "sub"));

  struct Case {
    const char* name;
    EntryKind kind;
  };
  for (const Case& c : {Case{"victim.txt", EntryKind::Link}, Case{"pipe", EntryKind::Other}}) {
    SCOPED_TRACE(c.name);
    // Starting from Missing, which neither case expects, proves that OpenFile reports the kind
    // even though it returns no handle.
    EntryKind kind = EntryKind::Missing;
    // A FIFO would block a plain open for reading until a writer came.
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              below.OpenFile(c.name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &kind));
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(below.Look(c.name), c.kind);
    // RemoveFile refuses links and FIFOs alike, so both are still in "sub" when RemoveTree has to
    // deal with them below.
    EXPECT_FALSE(below.RemoveFile(c.name));
  }
  EXPECT_EQ(ReadPosixFile(dir.Px("outside/victim.txt")), "private");

  // A tree removed with links inside loses the links, never their targets.
  fs::create_directory_symlink(dir.Px("outside"), dir.Px("desk/sub/deeper"));
  ASSERT_TRUE(root.RemoveTree("sub"));
  EXPECT_FALSE(PosixExists(dir.Px("desk/sub")));
  EXPECT_EQ(ReadPosixFile(dir.Px("outside/victim.txt")), "private");
  // A link where the tree should be is no tree.
  EXPECT_FALSE(root.RemoveTree("linked"));
  EXPECT_TRUE(PosixExists(dir.Px("outside/victim.txt")));
}

TEST_F(HeldFolderTest, AFileIsRemovedOnlyWhenItIsTheOneExpected) {
  WritePosixFile(dir.Px("desk/page.tif"), "mine");
  FileIdentity mine;
  ASSERT_EQ(root.Look("page.tif", &mine), EntryKind::File);
  FileIdentity text;
  // The identity must survive being written as text and parsed back, otherwise a stored one could
  // not be compared with a later Look.
  ASSERT_TRUE(FileIdentity::Parse(mine.Text(), text));
  EXPECT_EQ(text, mine);

  // Someone else's file under the same name.
  fs::remove(dir.Px("desk/page.tif"));
  // The new file may be given the inode number just freed, so the number alone need not tell the
  // two apart. The contents differ in length as well, 4 bytes against 14.
  WritePosixFile(dir.Px("desk/other.tif"), "theirs, longer");
  fs::rename(dir.Px("desk/other.tif"), dir.Px("desk/page.tif"));
  EXPECT_FALSE(root.RemoveFile("page.tif", &mine));
  EXPECT_TRUE(PosixExists(dir.Px("desk/page.tif")));
  FileIdentity theirs;
  ASSERT_EQ(root.Look("page.tif", &theirs), EntryKind::File);
  EXPECT_TRUE(root.RemoveFile("page.tif", &theirs));
  EXPECT_FALSE(PosixExists(dir.Px("desk/page.tif")));
  EXPECT_TRUE(root.RemoveFile("page.tif", &theirs)) << "a missing file counts as removed";

  // Parse must refuse malformed text instead of returning part of an identity. The list covers an
  // empty text, missing fields, an unknown first letter, three or five fields after "f", a digit
  // that is not hexadecimal, an empty field, an overlong number and a last field of 3b9aca00,
  // which is 1000000000.
  for (const char* bad : {"", "d", "d1.2", "x12", "f1.2.3", "f1.2.3.4.5", "fG.1.1.1", "f1..2.3",
                          "f11111111111111111.1.1.1", "f1.1.1.3b9aca00"}) {
    FileIdentity parsed;
    EXPECT_FALSE(FileIdentity::Parse(bad, parsed)) << bad;
  }
}

// A folder emptied where others may move its parts: "tree" holds a file, a
// link of its own and "inner" with a file; "model" holds the same folders.
// Emptying goes on through the folder held, wherever it is moved; it ends
// with false when a part is not what it was or what the model says it is,
// and the empty folder goes only while it is the one proven.
TEST_F(HeldFolderTest, AFolderIsEmptiedOnlyWhileItStaysWhatWasProven) {
  enum class Change { None, OtherFolder, InnerLinked, SwappedWhileEmptied, Missing };
  struct Case {
    const char* name;
    Change change;
    bool emptied;  // EmptyFolder's answer
    DWORD error;   // RemoveEmptyFolder's error; NO_ERROR: removed
  };
  // The two answers are independent. With the inner folder swapped, "tree" itself is still the
  // proven one, so its removal fails on what is left inside, not on its identity. With the swap
  // during emptying, EmptyFolder succeeds, yet the name then leads to a link and the removal is
  // denied.
  const Case cases[] = {
      {"unchanged", Change::None, true, NO_ERROR},
      {"another folder in its place", Change::OtherFolder, false, ERROR_ACCESS_DENIED},
      {"a folder inside swapped for a link", Change::InnerLinked, false, ERROR_DIR_NOT_EMPTY},
      {"swapped for a link while it is emptied", Change::SwappedWhileEmptied, true,
       ERROR_ACCESS_DENIED},
      {"gone", Change::Missing, false, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case rebuilds "desk" from nothing. The fixture's root still holds the folder deleted
    // here, which is why a new desk is opened below instead of using root.
    fs::remove_all(dir.Px("desk"));
    for (const char* folder : {"desk/tree/inner", "desk/model/inner"})
      fs::create_directories(dir.Px(folder));
    WritePosixFile(dir.Px("desk/tree/a.txt"), "a");
    WritePosixFile(dir.Px("desk/tree/inner/b.txt"), "b");
    fs::create_directory_symlink(dir.Px("outside"), dir.Px("desk/tree/ln"));
    fs::create_directory_symlink(dir.Px("outside"), dir.Px("desk/model/ln"));
    CHeldFolder desk, model;
    ASSERT_TRUE(desk.Open(dir.Win("desk")));
    ASSERT_TRUE(model.OpenBelow(desk, "model"));
    FileIdentity tree;
    // The identity is taken before the change, so it stands for the folder as it was proven,
    // whatever bears the name "tree" afterwards.
    ASSERT_EQ(desk.Look("tree", &tree), EntryKind::Folder);
    switch (c.change) {
      case Change::None:
        break;
      case Change::OtherFolder:
        fs::rename(dir.Px("desk/tree"), dir.Px("desk/aside"));
        // The replacement is empty, so a removal that checked just for emptiness would delete it.
        // The expected ERROR_ACCESS_DENIED shows that identity is compared too.
        fs::create_directories(dir.Px("desk/tree"));
        break;
      case Change::InnerLinked:
        fs::rename(dir.Px("desk/tree/inner"), dir.Px("desk/aside"));
        fs::create_directory_symlink(dir.Px("outside"), dir.Px("desk/tree/inner"));
        break;
      case Change::SwappedWhileEmptied:
        // The hook makes the swap in the middle of EmptyFolder, when it is about to unlink
        // something. Swapping before the call would test the check at the start instead.
        stephooks::BeforeUnlink([&](const char*) {
          fs::rename(dir.Px("desk/tree"), dir.Px("desk/aside"));
          fs::create_directory_symlink(dir.Px("outside"), dir.Px("desk/tree"));
          return true;
        });
        break;
      case Change::Missing:
        fs::rename(dir.Px("desk/tree"), dir.Px("desk/aside"));
        break;
    }
    EXPECT_EQ(desk.EmptyFolder("tree", tree, &model), c.emptied);
    // The hook has to go before RemoveEmptyFolder runs, or the swap could be made a second time
    // there or in a later case.
    stephooks::Clear();
    const bool removed = desk.RemoveEmptyFolder("tree", tree);
    EXPECT_EQ(removed, c.error == NO_ERROR);
    if (!removed) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    // symlink_status keeps exists from following the name, so it is the link left at "tree" that
    // is counted, not the folder it points to.
    EXPECT_EQ(fs::exists(fs::symlink_status(dir.Px("desk/tree"))),
              !removed && c.change != Change::Missing);
    // What was not proven is all there; the model and outside untouched.
    const std::map<Change, std::string> aside = {{Change::OtherFolder, "desk/aside/inner/b.txt"},
                                                 {Change::Missing, "desk/aside/inner/b.txt"},
                                                 {Change::InnerLinked, "desk/aside/b.txt"}};
    // When inner was swapped, "aside" is the old inner folder, so b.txt lies directly in it; in
    // the other two cases "aside" is the whole old tree. The remaining cases have no entry,
    // because there b.txt is meant to be deleted.
    if (aside.count(c.change)) {
      EXPECT_EQ(ReadPosixFile(dir.Px(aside.at(c.change))), "b");
    }
    // Here "aside" is the original tree under its new name. Being empty, it proves that the work
    // went on through the held folder and did not look the path up again.
    if (c.change == Change::SwappedWhileEmptied) {
      EXPECT_TRUE(fs::is_empty(dir.Px("desk/aside")));
    }
    EXPECT_TRUE(fs::is_directory(dir.Px("desk/model/inner")));
    EXPECT_TRUE(fs::is_symlink(dir.Px("desk/model/ln")));
    EXPECT_EQ(ReadPosixFile(dir.Px("outside/victim.txt")), "private");
  }
}

TEST_F(HeldFolderTest, RenamesAndMovesNeverReplace) {
  WritePosixFile(dir.Px("desk/a.txt"), "a");
  WritePosixFile(dir.Px("desk/sub/a.txt"), "kept");
  CHeldFolder sub;
  ASSERT_TRUE(sub.OpenBelow(root, "SUB")) << "found without regard to case";
  // Rename and MoveFile are both tried against the same existing target, and the content check
  // after them covers both. The source must also survive the refusals, since the later MoveFile
  // still needs it.
  EXPECT_FALSE(root.Rename("a.txt", sub, "a.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(root.MoveFile("a.txt", sub, "a.txt"));
  EXPECT_EQ(ReadPosixFile(dir.Px("desk/sub/a.txt")), "kept");
  FileIdentity before;
  root.Look("a.txt", &before);
  ASSERT_TRUE(root.MoveFile("a.txt", sub, "移した.txt"));
  FileIdentity after;
  ASSERT_EQ(sub.Look("移した.txt", &after), EntryKind::File);
  EXPECT_EQ(before, after) << "a rename keeps the file's identity";
  // A name must be a single component: dots would lead to the folder itself or its parent, and
  // either kind of slash would reach into another folder. These fail as invalid names, unlike a
  // missing file, which counts as removed.
  for (const char* bad : {"..", ".", "a/b", "a\\b", ""}) {
    EXPECT_FALSE(root.RemoveFile(bad)) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << bad;
  }
}

TEST_F(HeldFolderTest, ATreeIsCopiedWithItsLinksAsLinks) {
  fs::create_directories(dir.Px("desk/top/inner"));
  // The POSIX side takes this name as UTF-8 through U8, while the CHeldFolder calls below are
  // given it as a plain literal. Mixing up the two forms would look for a different name.
  WritePosixFile(dir.Px(U8(u8"desk/top/inner/写真.jpg")), "jpeg");
  fs::create_directory_symlink(dir.Px("outside"), dir.Px("desk/top/away"));
  ASSERT_EQ(0, mkfifo(dir.Px("desk/top/pipe").c_str(), 0600));
  CHeldFolder copy;
  ASSERT_TRUE(copy.MakeBelow(root, "copy"));
  // The copy reports success although the FIFO is left out, so a true result does not mean that
  // every entry was copied.
  ASSERT_TRUE(root.CopyTreeInto("top", copy));
  EXPECT_EQ(ReadPosixFile(dir.Px(U8(u8"desk/copy/inner/写真.jpg"))), "jpeg");
  EXPECT_TRUE(fs::is_symlink(dir.Px("desk/copy/away")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.Px("desk/copy/pipe"))));

  CHeldFolder inner, copied;
  ASSERT_TRUE(inner.OpenBelow(root, "top\\inner"));
  ASSERT_TRUE(copied.OpenBelow(root, "copy\\inner"));
  // A complete copy counts as a start of its source. Against "jpeg", "jp" passes, "jpx" fails at
  // its third byte, and "jpegs" fails because it is longer than the source.
  EXPECT_TRUE(copied.IsStartOf("写真.jpg", inner, "写真.jpg"));
  WritePosixFile(dir.Px("desk/copy/inner/half.jpg"), "jp");
  WritePosixFile(dir.Px("desk/copy/inner/other.jpg"), "jpx");
  WritePosixFile(dir.Px("desk/copy/inner/long.jpg"), "jpegs");
  EXPECT_TRUE(copied.IsStartOf("half.jpg", inner, "写真.jpg"));
  EXPECT_FALSE(copied.IsStartOf("other.jpg", inner, "写真.jpg"));
  EXPECT_FALSE(copied.IsStartOf("long.jpg", inner, "写真.jpg"));
}

TEST_F(HeldFolderTest, AFileOpenTakesPartInTheShareRules) {
  HANDLE held = root.OpenFile("record.qxi", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The holder writes and shares reading and deletion, but not writing. This second open asks for
  // write access, so it is refused.
  EXPECT_EQ(INVALID_HANDLE_VALUE, root.OpenFile("record.qxi", GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_DELETE, OPEN_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Existence is reported ahead of sharing: this request does not share the holder's write access
  // either, yet CREATE_NEW gives ERROR_FILE_EXISTS.
  EXPECT_EQ(INVALID_HANDLE_VALUE,
            root.OpenFile("record.qxi", GENERIC_READ, FILE_SHARE_READ, CREATE_NEW));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  // The program's own CreateFile sees the same holder.
  EXPECT_EQ(INVALID_HANDLE_VALUE,
            CreateFile(dir.Win("desk\\record.qxi").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  CloseHandle(held);
  // This is the same request that was refused above. It succeeds once the first handle is closed,
  // so the holder was the reason for the refusal and closing ends its claim.
  HANDLE again =
      root.OpenFile("record.qxi", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, OPEN_EXISTING);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

}  // namespace
