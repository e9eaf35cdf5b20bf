// Folder moves killed at random moments: a child process carries a folder
// of 30 documents in sub-folders (with a stack and texts) into another
// desktop, then into a folder of that desktop and out again, and is killed
// (SIGKILL) somewhere on the way. After every round both desktops are
// opened again, which recovers what the child left, and the folder must be
// whole in exactly one place: its rows in one desktop, its directory where
// those rows say, every row with its file and every file with its row,
// nothing left under a staging name, no record left over.
//
// The rounds: QUILLARY_KILL_ROUNDS (default 30) kills.
//
// The same under link swaps: while the recovery runs, someone who can write
// the desktops keeps swapping their folders for links. Whatever the
// recovery cannot prove then, it must keep the record of; once the swaps
// end, the next open makes the folder whole. It runs only when
// QUILLARY_SWAP_ROUNDS gives its number of kills (it is a race, made to be
// run many rounds by hand).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "platform/text/cp932.h"
#include "store/desktop_db.h"
#include "store/folder_transfer.h"
#include "tests/store/filing_store_testing.h"
#include "tests/store/kill_testing.h"

namespace fstest {
namespace {

namespace fs = std::filesystem;
using platform::text::ToUtf8Lossy;

constexpr int kDocuments = 30;

int RoundsFrom(const char* variable, int fallback) {
  const char* text = std::getenv(variable);
  const int rounds = text ? std::atoi(text) : 0;
  return rounds > 0 ? rounds : fallback;
}

// Every file below a desktop folder (relative UTF-8 paths), but the
// database files and the settings folder; staging entries and links are
// counted.
void Files(const fs::path& root, std::set<std::string>& files, int& staging, int& links) {
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().filename().string();
    if (name.rfind(".~qx", 0) == 0 || name.rfind("..~qx", 0) == 0) ++staging;
    if (name == "_qx7setting") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) {
      ++links;
      continue;
    }
    if (!it->is_regular_file() || name.rfind("qx7", 0) == 0) continue;
    files.insert(fs::relative(it->path(), root).string());
  }
}

int Records(const fs::path& root) {
  int records = 0;
  if (!fs::exists(root / "_qx7setting")) return 0;
  for (const auto& entry : fs::directory_iterator(root / "_qx7setting"))
    if (entry.path().filename().string().rfind("intent-", 0) == 0) ++records;
  return records;
}

struct Place {
  std::string main, dir, posix;
};

// What an open of both desktops finds of the folder.
struct Findings {
  int places = 0;  // desktops whose rows hold the folder
  int documents = 0;
  int stacks = 0;
  int at = 0;  // the desktop of its rows, and whether they lie in "shelf"
  bool shelved = false;
  std::vector<std::string> faults;
};

// Opens both desktops (which recovers what records they hold) and checks
// that the folder is whole in exactly one place: its rows in one desktop,
// its directory where those rows say, every row with its file and every
// file with its row, nothing under a staging name, no link, no record.
Findings Inspect(const Place (&places)[2], const std::string& round) {
  Findings found;
  const auto fault = [&](const std::string& where, const std::string& what) {
    found.faults.push_back(where + ": " + what);
  };
  for (int i = 0; i < 2; ++i) {
    const std::string where = round + " in " + "ab"[i];
    CDesktopDb db;
    if (!db.OpenDesktopDb("", places[i].main, false)) {
      fault(where, "the desktop does not open");
      continue;
    }
    std::set<std::string> files;
    int staging = 0, links = 0;
    Files(places[i].posix, files, staging, links);
    if (staging) fault(where, "something is left under a staging name");
    if (links) fault(where, "a link is left in the desktop");
    if (Records(places[i].posix)) fault(where, "an intent record is left");
    std::vector<FolderRecord> folders;
    if (!db.OpenFolderCursor()) fault(where, "the folder rows cannot be read");
    for (;;) {
      FolderRecord row;
      LONG end = 0;
      if (!db.FetchFolder(row, &end) || end) break;
      folders.push_back(row);
    }
    db.CloseFolderCursor();
    for (const FolderRecord& folder : folders) {
      const std::string path = ToUtf8Lossy(folder.Path);
      if (path == "top" || path == "shelf/top" || path == "shelf\\top") {
        ++found.places;
        found.at = i;
        found.shelved = path != "top";
        if (!fs::is_directory(places[i].posix + "/" + (found.shelved ? "shelf/top" : "top")))
          fault(where, "the folder's rows without its directory");
      }
      std::vector<ItemRecord> items;
      if (!db.OpenFolderItems(folder.FolderNo)) fault(where, "the item rows cannot be read");
      for (;;) {
        ItemRecord item;
        LONG end = 0;
        if (!db.FetchItem(item, &end) || end) break;
        items.push_back(item);
      }
      db.CloseItemCursor();
      for (const ItemRecord& item : items) {
        if (item.ItemType == 1) {
          ++found.stacks;
          if (db.CountStackPages(item.ItemNo) != 3) fault(where, "a stack without its pages");
          continue;
        }
        ++found.documents;
        std::string file = path.empty() ? "" : path + "/";
        std::replace(file.begin(), file.end(), '\\', '/');
        file += ToUtf8Lossy(item.Title + "." + item.Ext);
        if (files.erase(file) != 1) fault(where, "a row without its file: " + file);
      }
    }
    for (const std::string& file : files) fault(where, "a file without a row: " + file);
    // No directory of the folder where no rows say it is.
    for (const char* dir : {"top", "shelf/top"}) {
      if (!fs::exists(places[i].posix + "/" + dir)) continue;
      bool named = false;
      for (const FolderRecord& folder : folders) {
        std::string path = ToUtf8Lossy(folder.Path);
        std::replace(path.begin(), path.end(), '\\', '/');
        named = named || path == dir;
      }
      if (!named) {
        const fs::path stray = places[i].posix + "/" + dir;
        const auto entries = std::distance(fs::recursive_directory_iterator(stray),
                                           fs::recursive_directory_iterator());
        fault(where, std::string("a directory without its rows: ") + dir + " (" +
                         std::to_string(entries) + " entries)");
      }
    }
    db.Close();
  }
  if (found.places != 1)
    fault(round, "the folder is in " + std::to_string(found.places) + " places");
  if (found.documents != kDocuments)
    fault(round, std::to_string(found.documents) + " documents have rows");
  if (found.stacks != 1) fault(round, std::to_string(found.stacks) + " stacks");
  return found;
}

class FolderMoveKillTest : public StoreTest {
 protected:
  // Two local desktops "a" and "b", each with a folder "shelf"; in A "top"
  // with two sub-folders, ten documents in each of the three, a stack of
  // three pages in "top\s1" and a text for every document.
  void MakeDesktops() {
    const LONG numberA = AddLocalDesktop("a");
    const LONG numberB = AddLocalDesktop("b");
    m_places[0] = {Win("a") + "\\qx7.mdb", Win("a") + "\\", Px("a")};
    m_places[1] = {Win("b") + "\\qx7.mdb", Win("b") + "\\", Px("b")};
    for (LONG number : {numberB, numberA}) {
      OpenWithRoot(KIND_LOCAL_DESKTOP, number);
      FolderRecord shelf;
      shelf.Path = "shelf";
      ASSERT_TRUE(Db().AddFolder(shelf));
      MakeDir(m_places[number == numberA ? 0 : 1].posix + "/shelf");
    }
    std::vector<LONG> stackPages;
    for (const char* path : {"top", "top\\s1", "top\\s2"}) {
      FolderRecord folder;
      folder.Path = path;
      ASSERT_TRUE(Db().AddFolder(folder));
      std::string posix = Px("a/") + path;
      std::replace(posix.begin(), posix.end(), '\\', '/');
      MakeDir(posix);
      for (int i = 0; i < kDocuments / 3; ++i) {
        const std::string name = "文書" + std::to_string(i) + ".txt";
        MakeFile(posix + "/" + ToUtf8Lossy(name), std::string(2000 + i * 300, 'a' + i));
        const LONG itemNo = AddItemRow(folder.FolderNo, name);
        TextRecord text;
        text.ItemNo = itemNo;
        text.TextData = "本文 " + name;
        ASSERT_TRUE(Db().WriteText(text));
        if (std::string(path) == "top\\s1" && i < 3) stackPages.push_back(itemNo);
      }
      if (std::string(path) == "top\\s1") {
        ItemRecord stack;
        stack.Title = "束";
        stack.ItemType = 1;
        stack.FolderNo = folder.FolderNo;
        stack.PageNo = 1;
        ASSERT_TRUE(Db().StackItems(stackPages.data(), 3, stack)) << Db().GetErrorText();
      }
    }
    Store().CloseDesktop(KIND_LOCAL_DESKTOP);
  }

  // The child's work: the folder from where it is (m_at, m_shelved) into
  // the other desktop, then into that desktop's "shelf".
  int MoveAround(const std::function<void()>& ready) {
    CDesktopDb dbs[2];
    for (int i = 0; i < 2; ++i) {
      if (!dbs[i].OpenDesktopDb("", m_places[i].main, false)) return 2;
    }
    ready();
    const int here = m_at;
    std::string path = m_shelved ? "shelf\\top" : "top";
    if (m_shelved) {
      if (MoveFolderWithinDesktop(dbs[here], m_places[here].dir + "shelf\\", path,
                                  m_places[here].dir, "") != FolderMoveResult::Done)
        return 3;
      path = "top";
    }
    const int there = 1 - here;
    if (MoveFolderToDesktop(dbs[here], m_places[here].dir, path, dbs[there], m_places[there].dir,
                            "") != FolderMoveResult::Done)
      return 4;
    if (MoveFolderWithinDesktop(dbs[there], m_places[there].dir, "top",
                                m_places[there].dir + "shelf\\", "shelf") != FolderMoveResult::Done)
      return 5;
    return 0;
  }

  // Inspects both desktops; each fault fails the test. Learns where the
  // folder is for the next round.
  bool Whole(const std::string& round) {
    const Findings found = Inspect(m_places, round);
    for (const std::string& fault : found.faults) ADD_FAILURE() << fault;
    if (found.places == 1) {
      m_at = found.at;
      m_shelved = found.shelved;
    }
    return found.faults.empty();
  }

  int RecordsLeft() const { return Records(m_places[0].posix) + Records(m_places[1].posix); }

  Place m_places[2];
  int m_at = 0;
  bool m_shelved = false;
};

TEST_F(FolderMoveKillTest, AFolderMovedBetweenDesktopsAndKilledIsWholeInOnePlace) {
  ASSERT_NO_FATAL_FAILURE(MakeDesktops());
  int bad = 0, inside = 0;
  const auto check = [&](const std::string& round) {
    if (RecordsLeft() > 0) ++inside;
    if (!Whole(round)) ++bad;
    return bad == 0;
  };
  const int kills = RoundsFrom("QUILLARY_KILL_ROUNDS", 30);
  const killtest::SweepCounts counts = killtest::KillSweep(
      20261216, kills, kills * 4, [&](const auto& ready) { return MoveAround(ready); }, check);
  std::printf("folder moves: %d kills (%d inside a move), %d runs finished, %d bad rounds\n",
              counts.killed, inside, counts.finished, bad);
  EXPECT_EQ(bad, 0);
}

// Someone who can write the desktops: swaps their folders (the settings
// folders too) for links to a folder outside, again and again, until
// stopped. A folder goes aside (beside itself, or into its desktop's
// folder), a link takes its place for a moment, then the link goes and the
// folder comes back to its place when that is free. A move (the recovery
// undoing or finishing one) may carry the folder that held it elsewhere
// meanwhile, with the link and an aside beside it: the folder then comes
// back to where its place went. A swap that cannot be put back at once is
// tried again while the swaps go on, and once more when they stop; a folder
// whose place is still taken then stays aside (the inspection finds it).
class CLinkSwapper {
 public:
  CLinkSwapper(std::vector<fs::path> desktops, fs::path outside, unsigned seed)
      : m_desktops(std::move(desktops)), m_outside(std::move(outside)), m_random(seed) {}
  ~CLinkSwapper() { Stop(); }

  void Start() {
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
  }
  // Stops, and puts back the swaps not yet put back.
  void Stop() {
    if (!m_thread.joinable()) return;
    m_stop = true;
    m_thread.join();
    PutBackUnsettled();
  }
  int Swaps() const { return m_swaps; }
  // Swaps put back where a move had carried their place.
  int Carried() const { return m_carried; }

 private:
  // A file or folder by its number, wherever it is renamed.
  struct Node {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Node& other) const {
      return inode != 0 && device == other.device && inode == other.inode;
    }
  };
  struct Swap {
    fs::path place, aside;  // where the folder was and where it went aside
    Node folder, parent;    // the folder, and the folder that held it
    Node link;              // the link put in its place (none: inode 0)
  };

  static Node NodeOf(const fs::path& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino};
  }

  // Where `node` is now: at `was`, or found in the desktops (links are not
  // followed); empty when it is nowhere there.
  fs::path Locate(const Node& node, const fs::path& was) const {
    if (NodeOf(was) == node) return was;
    for (const fs::path& desktop : m_desktops) {
      std::error_code error;
      for (auto it = fs::recursive_directory_iterator(desktop, error);
           !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (NodeOf(it->path()) == node) return it->path();
      }
    }
    return {};
  }

  // Takes the link away and puts the folder back in its place, where that
  // place is now; false when it cannot be done (yet).
  bool PutBack(const Swap& swap) {
    const fs::path parent = Locate(swap.parent, swap.place.parent_path());
    if (parent.empty()) return false;
    const fs::path place = parent / swap.place.filename();
    if (NodeOf(place) == swap.link) unlink(place.c_str());
    const fs::path folder = Locate(swap.folder, swap.aside);
    if (folder.empty()) return false;
    if (folder != place) {
      struct stat st {};
      if (lstat(place.c_str(), &st) == 0 || rename(folder.c_str(), place.c_str()) != 0) {
        rmdir(folder.c_str());  // an aside emptied meanwhile goes
        return false;
      }
    }
    if (place != swap.place) ++m_carried;
    return true;
  }

  void PutBackUnsettled() {
    std::vector<Swap> left;
    for (const Swap& swap : m_unsettled) {
      if (!PutBack(swap)) left.push_back(swap);
    }
    m_unsettled.swap(left);
  }

  void Run() {
    while (!m_stop) {
      PutBackUnsettled();
      std::vector<std::pair<fs::path, fs::path>> folders;  // a folder and its desktop
      for (const fs::path& desktop : m_desktops) {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(desktop, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
          const std::string name = it->path().filename().string();
          if (name == "_qx7setting") it.disable_recursion_pending();
          if (it->is_directory() && !it->is_symlink() && name.rfind("~aside", 0) != 0)
            folders.emplace_back(it->path(), desktop);
        }
      }
      if (folders.empty()) {
        Pause(200);
        continue;
      }
      const auto& [place, desktop] =
          folders[std::uniform_int_distribution<std::size_t>(0, folders.size() - 1)(m_random)];
      const std::string asideName = "~aside" + std::to_string(m_swaps);
      Swap swap;
      swap.place = place;
      swap.aside = (m_random() % 2 ? place.parent_path() : desktop) / asideName;
      swap.parent = NodeOf(place.parent_path());
      if (rename(swap.place.c_str(), swap.aside.c_str()) != 0) continue;
      ++m_swaps;
      swap.folder = NodeOf(swap.aside);
      if (symlink(m_outside.c_str(), swap.place.c_str()) == 0) swap.link = NodeOf(swap.place);
      Pause(HoldFor());
      if (!PutBack(swap)) m_unsettled.push_back(swap);
      Pause(HoldFor());
    }
  }

  // Microseconds: often a short moment, sometimes a longer one.
  unsigned HoldFor() { return m_random() % (m_random() % 2 ? 150 : 2000); }

  static void Pause(unsigned microseconds) {
    timespec pause{0, static_cast<long>(microseconds) * 1000};
    nanosleep(&pause, nullptr);
  }

  std::vector<fs::path> m_desktops;
  fs::path m_outside;
  std::mt19937 m_random;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  int m_swaps = 0;
  int m_carried = 0;
  std::vector<Swap> m_unsettled;
};

// The files of a folder with their contents.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::ostringstream content;
    if (it->is_regular_file()) content << std::ifstream(it->path(), std::ios::binary).rdbuf();
    files[fs::relative(it->path(), root).string()] = content.str();
  }
  return files;
}

// Each kill is followed by an open of both desktops while the swaps go on.
// A round ends consistent when, the swaps over, that open left the folder
// whole without a record, or left a record and the next open made the
// folder whole. Nothing outside the desktops is ever touched. A broken
// round is counted, and the desktops start again as they were made.
TEST_F(FolderMoveKillTest, UnderLinkSwapsTheRecoveryKeepsTheRecordOfWhatItCannotProve) {
  const int kills = RoundsFrom("QUILLARY_SWAP_ROUNDS", 0);
  if (kills == 0) GTEST_SKIP() << "a race, run by hand: QUILLARY_SWAP_ROUNDS=<kills>";
  ASSERT_NO_FATAL_FAILURE(MakeDesktops());
  MakeDir(Px("start"));
  for (const Place& place : m_places)
    fs::copy(place.posix, Px("start/") + fs::path(place.posix).filename().string(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // Outside: files and folders of the desktops' names.
  const fs::path outside = Px("outside");
  for (const char* dir : {"", "/s1", "/s2", "/top", "/top/s1"})
    for (int i = 0; i < 3; ++i)
      MakeFile(outside.string() + dir + "/" + ToUtf8Lossy("文書" + std::to_string(i) + ".txt"),
               "not the desktops'");
  const auto outsideBefore = Snapshot(outside);

  int inside = 0, kept = 0, wholeWithout = 0, brokenWithout = 0, brokenAfter = 0, carried = 0;
  unsigned seed = 20261217;
  const auto check = [&](const std::string& round) {
    const bool recovering = RecordsLeft() > 0;
    inside += recovering;
    {
      CLinkSwapper swapper({m_places[0].posix, m_places[1].posix}, outside, ++seed);
      swapper.Start();
      for (const Place& place : m_places) {
        CDesktopDb db;
        db.OpenDesktopDb("", place.main, false);
      }
      swapper.Stop();
      carried += swapper.Carried();
    }
    const bool keeps = RecordsLeft() > 0;
    kept += keeps;
    const Findings found = Inspect(m_places, round);
    if (found.places == 1) {
      m_at = found.at;
      m_shelved = found.shelved;
    }
    if (!found.faults.empty()) {
      ++(keeps ? brokenAfter : brokenWithout);
      for (const std::string& fault : found.faults)
        ADD_FAILURE() << (keeps ? "after a later open, " : "without a record, ") << fault;
    } else if (!keeps && recovering) {
      ++wholeWithout;
    }
    EXPECT_TRUE(Snapshot(outside) == outsideBefore) << round << ": the folder outside changed";
    if (!found.faults.empty()) {
      for (const Place& place : m_places) {
        fs::remove_all(place.posix);
        fs::copy(Px("start/") + fs::path(place.posix).filename().string(), place.posix,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      }
      m_at = 0;
      m_shelved = false;
    }
    return true;
  };
  const killtest::SweepCounts counts = killtest::KillSweep(
      20261217, kills, kills * 4, [&](const auto& ready) { return MoveAround(ready); }, check);
  std::printf(
      "folder moves under link swaps: %d kills, %d runs finished; %d opens had a record to "
      "recover: %d ended whole without a record, %d kept a record (the next open made %d of "
      "them whole); %d ended broken without a record; %d swaps were put back where a move had "
      "carried their place\n",
      counts.killed, counts.finished, inside, wholeWithout, kept, kept - brokenAfter, brokenWithout,
      carried);
  EXPECT_EQ(brokenWithout, 0);
  EXPECT_EQ(brokenAfter, 0);
}

}  // namespace
}  // namespace fstest
