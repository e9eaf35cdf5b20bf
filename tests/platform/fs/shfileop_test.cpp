/*
 * Runs SHFileOperation on a small real folder tree and checks both its result code and what is
 * left on disk, for copy, move, rename and delete. Operations are given Windows paths, while the
 * checks read the same places through their POSIX paths. Replace and delete questions are answered
 * by callbacks installed for the whole process, and a step hook changes the tree in the middle of
 * a delete. Within a test the steps build on the files left by the ones before, so their order
 * matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fs_test_util.h"
#include "platform/fs/delete_question.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/shell_ops.h"
#include "tests/platform/fs/step_hooks.h"

namespace {

using platform::fs::ReplaceAnswer;
using quillary::testing::CTempDir;
using quillary::testing::PosixExists;
using quillary::testing::ReadPosixFile;
using quillary::testing::WritePosixFile;

// Double-NUL-terminated list.
std::string List(std::initializer_list<std::string> items) {
  // Each name gets its own NUL and the list one more: List({"a", "b"}) holds a, NUL, b, NUL, NUL.
  // The added NULs are counted in the string's length, so copying the string keeps them.
  std::string s;
  for (const std::string& i : items) s += i + '\0';
  return s + '\0';
}

// Both lists are passed on as bare pointers, so they must come from List; temporaries made in the
// call live until it returns. An empty destination becomes a null pTo, which is how the deletes
// call it.
int DoOp(UINT func, const std::string& from, const std::string& to, FILEOP_FLAGS flags,
         BOOL* aborted = nullptr) {
  SHFILEOPSTRUCT op;
  op.wFunc = func;
  op.pFrom = from.c_str();
  op.pTo = to.empty() ? nullptr : to.c_str();
  op.fFlags = flags;
  int rc = SHFileOperation(&op);
  if (aborted) *aborted = op.fAnyOperationsAborted;
  return rc;
}

// Copying src into dst meets exactly one conflict, a.txt, while sub/b.txt has no counterpart yet.
// The different contents, "new" and "old", tell which file survived.
class ShellOps : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(dir.Px("src").c_str(), 0700);
    mkdir(dir.Px("src/sub").c_str(), 0700);
    WritePosixFile(dir.Px("src/a.txt"), "new a");
    WritePosixFile(dir.Px("src/sub/b.txt"), "new b");
    mkdir(dir.Px("dst").c_str(), 0700);
    mkdir(dir.Px("dst/src").c_str(), 0700);
    WritePosixFile(dir.Px("dst/src/a.txt"), "old a");
  }
  // The callbacks capture locals of the test by reference, so one left installed would reach into
  // dead variables during the next test.
  void TearDown() override {
    platform::fs::SetReplaceQuestion({});
    platform::fs::SetDeleteQuestion({});
  }
  CTempDir dir;
};

TEST_F(ShellOps, CopyAsksBeforeReplacing) {
  // Nobody to ask: existing files are kept, the rest is copied.
  EXPECT_EQ(DoOp(FO_COPY, List({dir.Win("src")}), List({dir.Win("dst")}), FOF_SILENT), 0);
  // A file kept for want of an answer is no failure: the call above still returns 0.
  EXPECT_EQ(ReadPosixFile(dir.Px("dst/src/a.txt")), "old a");
  EXPECT_EQ(ReadPosixFile(dir.Px("dst/src/sub/b.txt")), "new b");

  // The first copy already put sub/b.txt in place, so two files now conflict. A single recorded
  // question shows that Cancel ends the whole operation, and that a.txt is reached before the
  // sub-folder.
  std::vector<std::string> asked;
  platform::fs::SetReplaceQuestion([&](const std::string& target) {
    asked.push_back(target);
    return ReplaceAnswer::Cancel;
  });
  BOOL aborted = FALSE;
  EXPECT_EQ(DoOp(FO_COPY, List({dir.Win("src")}), List({dir.Win("dst")}), FOF_SILENT, &aborted),
            static_cast<int>(ERROR_CANCELLED));
  EXPECT_TRUE(aborted);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], dir.Win("dst\\src\\a.txt"));
  EXPECT_EQ(ReadPosixFile(dir.Px("dst/src/a.txt")), "old a");

  platform::fs::SetReplaceQuestion([](const std::string&) { return ReplaceAnswer::Replace; });
  EXPECT_EQ(DoOp(FO_COPY, List({dir.Win("src")}), List({dir.Win("dst")}), FOF_SILENT), 0);
  EXPECT_EQ(ReadPosixFile(dir.Px("dst/src/a.txt")), "new a");

  // FOF_NOCONFIRMATION replaces without asking.
  WritePosixFile(dir.Px("dst/src/a.txt"), "old again");
  // With no callback, as in the first copy that kept the old file, only the flag can explain the
  // replacement.
  platform::fs::SetReplaceQuestion({});
  EXPECT_EQ(DoOp(FO_COPY, List({dir.Win("src")}), List({dir.Win("dst")}),
                 FOF_SILENT | FOF_NOCONFIRMATION),
            0);
  EXPECT_EQ(ReadPosixFile(dir.Px("dst/src/a.txt")), "new a");
}

TEST_F(ShellOps, WildcardsMovesAndRenames) {
  // A wildcard source into a folder that does not exist yet.
  EXPECT_EQ(DoOp(FO_COPY, List({dir.Win("src\\*.*")}), List({dir.Win("made\\here")}),
                 FOF_SILENT | FOF_NOCONFIRMMKDIR),
            0);
  EXPECT_EQ(ReadPosixFile(dir.Px("made/here/a.txt")), "new a");
  // The pattern *.* also takes "sub", a name without a dot, and copies the folder with its
  // contents.
  EXPECT_EQ(ReadPosixFile(dir.Px("made/here/sub/b.txt")), "new b");

  EXPECT_EQ(DoOp(FO_MOVE, List({dir.Win("made\\here\\sub")}), List({dir.Win("dst")}), FOF_SILENT),
            0);
  // Since dst exists, the moved folder lands inside it as dst/sub; the rename below instead names
  // the full new path.
  EXPECT_FALSE(PosixExists(dir.Px("made/here/sub")));
  EXPECT_EQ(ReadPosixFile(dir.Px("dst/sub/b.txt")), "new b");

  EXPECT_EQ(DoOp(FO_RENAME, List({dir.Win("dst\\sub")}), List({dir.Win("dst\\renamed")}), 0), 0);
  EXPECT_TRUE(PosixExists(dir.Px("dst/renamed/b.txt")));
  // dst/src is there from SetUp: a rename onto an existing folder is refused, not merged.
  EXPECT_EQ(DoOp(FO_RENAME, List({dir.Win("dst\\renamed")}), List({dir.Win("dst\\src")}), 0),
            static_cast<int>(ERROR_ALREADY_EXISTS));
}

// A folder copied into its own subfolder or moved onto itself would meet
// its own output: refused, and the folder is left as it was.
TEST_F(ShellOps, AFolderNeverGoesIntoItself) {
  // The file checks would miss a refused move that had already taken away a folder without files;
  // this one shows it.
  mkdir(dir.Px("src/empty").c_str(), 0700);
  // A source lands under its own name in the target, so src into src would become src/src, and src
  // into its parent would be src itself. The cases share one tree, so each must leave it whole for
  // the next.
  const struct {
    UINT func;
    std::string to;
  } cases[] = {
      {FO_COPY, dir.Win("src\\sub")},
      {FO_COPY, dir.Win("src")},
      {FO_MOVE, dir.Win("src\\sub")},
      {FO_MOVE, dir.Windows()},  // into the folder that already holds it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DoOp(c.func, List({dir.Win("src")}), List({c.to}), FOF_SILENT | FOF_NOCONFIRMATION),
              static_cast<int>(ERROR_INVALID_PARAMETER))
        << c.func << " " << c.to;
    EXPECT_FALSE(PosixExists(dir.Px("src/sub/src"))) << c.func << " " << c.to;
    EXPECT_FALSE(PosixExists(dir.Px("src/src"))) << c.func << " " << c.to;
    EXPECT_TRUE(PosixExists(dir.Px("src/empty"))) << c.func << " " << c.to;
    EXPECT_EQ(ReadPosixFile(dir.Px("src/a.txt")), "new a") << c.func << " " << c.to;
    EXPECT_EQ(ReadPosixFile(dir.Px("src/sub/b.txt")), "new b") << c.func << " " << c.to;
  }
}

TEST_F(ShellOps, PermanentDeleteStaysInsideTheTree) {
  CTempDir outside;
  WritePosixFile(outside.Px("precious.txt"), "keep me");
  // The delete has to remove the link itself and not what it points to.
  ASSERT_EQ(symlink(outside.Posix().c_str(), dir.Px("src/sub/link").c_str()), 0);
  // A read-only file must not stop the delete either.
  ASSERT_EQ(chmod(dir.Px("src/a.txt").c_str(), 0444), 0);
  EXPECT_EQ(DoOp(FO_DELETE, List({dir.Win("src")}), "", FOF_SILENT | FOF_NOCONFIRMATION), 0);
  EXPECT_FALSE(PosixExists(dir.Px("src")));
  EXPECT_EQ(ReadPosixFile(outside.Px("precious.txt")), "keep me");

  EXPECT_EQ(DoOp(FO_DELETE, List({dir.Win("nothing")}), "", FOF_SILENT),
            static_cast<int>(ERROR_FILE_NOT_FOUND));
}

// Someone who can write the folder moves a sub-folder away and puts a link
// to another folder in its place while the delete empties it (at its first
// file, a chosen step): the files of the same names there stay.
TEST_F(ShellOps, PermanentDeleteNeverFollowsAFolderSwappedForALink) {
  CTempDir outside;
  // Whichever file is deleted first triggers the swap, so many are left that a delete going by
  // path would then look for through the link.
  const int kFiles = 20;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "/f" + std::to_string(i) + ".txt";
    WritePosixFile(dir.Px("src/sub") + name, "to go");
    WritePosixFile(outside.Posix() + name, "keep me");
  }
  const std::string sub = dir.Px("src/sub");
  bool swapped = false;
  stephooks::BeforeUnlink([&](const char* name) {
    std::string base = name;
    // Reduces a path to its last part; for a bare name rfind gives npos, and npos + 1 is 0, which
    // keeps it whole.
    base = base.substr(base.rfind('/') + 1);
    if (base.rfind("f", 0) != 0 || base.find(".txt") == std::string::npos) return false;
    // A folder held open stays the same folder after the rename, whereas its old path now leads
    // outside. This must happen once only: a second rename would try to put the link over the
    // moved folder and fail.
    EXPECT_EQ(rename(sub.c_str(), dir.Px("moved-away").c_str()), 0);
    EXPECT_EQ(symlink(outside.Posix().c_str(), sub.c_str()), 0);
    swapped = true;
    return true;
  });
  // The link goes as what it is, and the delete completes.
  EXPECT_EQ(DoOp(FO_DELETE, List({dir.Win("src")}), "", FOF_SILENT | FOF_NOCONFIRMATION), 0);
  stephooks::Clear();
  // Without the swap the checks below would pass and prove nothing.
  ASSERT_TRUE(swapped);
  EXPECT_FALSE(PosixExists(dir.Px("src")));
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(ReadPosixFile(outside.Posix() + "/f" + std::to_string(i) + ".txt"), "keep me") << i;
}

TEST_F(ShellOps, DeleteAsksUnlessToldNotTo) {
  struct Asked {
    std::vector<std::string> items;
    bool forGood = false;
  };
  std::vector<Asked> asked;
  bool answer = false;
  platform::fs::SetDeleteQuestion([&](const std::vector<std::string>& items, bool forGood) {
    asked.push_back({items, forGood});
    return answer;
  });
  const std::string both = List({dir.Win("src\\a.txt"), dir.Win("src\\sub")});
  // The agreed delete comes last because it uses up the files that the declined cases must find
  // untouched.
  const struct {
    const char* name;
    FILEOP_FLAGS flags;
    bool answer;
    bool askedForGood;  // what the question hears (when it is asked)
    bool deleted;
  } cases[] = {
      {"to the trash, declined", FOF_SILENT | FOF_ALLOWUNDO, false, false, false},
      {"for good, declined", FOF_SILENT, false, true, false},
      {"for good, agreed", FOF_SILENT, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asked.clear();
    answer = c.answer;
    BOOL aborted = FALSE;
    const int rc = DoOp(FO_DELETE, both, "", c.flags, &aborted);
    EXPECT_EQ(rc, c.deleted ? 0 : static_cast<int>(ERROR_CANCELLED));
    EXPECT_EQ(aborted, c.deleted ? FALSE : TRUE);
    // One question covers the whole list, not one for each item.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].items,
              (std::vector<std::string>{dir.Win("src\\a.txt"), dir.Win("src\\sub")}));
    EXPECT_EQ(asked[0].forGood, c.askedForGood);
    EXPECT_EQ(PosixExists(dir.Px("src/a.txt")), !c.deleted);
    EXPECT_EQ(PosixExists(dir.Px("src/sub/b.txt")), !c.deleted);
  }

  // The caller's FOF_NOCONFIRMATION deletes without a question.
  asked.clear();
  // The answer is still true from the last case, so the file's disappearance alone would not show
  // that nobody was asked; the empty record does.
  WritePosixFile(dir.Px("src/c.txt"), "c");
  EXPECT_EQ(DoOp(FO_DELETE, List({dir.Win("src\\c.txt")}), "", FOF_SILENT | FOF_NOCONFIRMATION), 0);
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(PosixExists(dir.Px("src/c.txt")));
}

}  // namespace
