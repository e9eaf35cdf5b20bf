// The folder synchronisation registering a folder of pictures (thumbnails,
// positions, automatic recognition, a multi-page file expanded into a stack)
// while the disk fails under it. Each kind of failure is swept across the
// whole registration: the n-th space-taking write of the process (the disk
// full from there on, the n-th write cut short or not), or the n-th write,
// flush, read or journal deletion of the database engine, for n from 1 until
// a registration runs without meeting the failure. After every run the
// desktop is opened again as the next start of the program opens it, and
// must hold whole documents only, each exactly as a run without failures
// registers it, with every picture still on disk; a second registration
// without failures then completes the folder as if nothing had happened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/file_utils.h"
#include "docfiles/doc_import.h"
#include "docfiles/import_settings.h"
#include "output/ocr_session.h"
#include "platform/fs/fileapi.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/registry/profile.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "store/desktop_db.h"
#include "store/filing_store.h"
#include "tests/platform/db/fault_vfs.h"
#include "tests/platform/fs/write_faults.h"
#include "tests/platform/ocr/ocr_test_pages.h"
#include "tests/store/filing_store_testing.h"
#include "tests/support/private_environment.h"
#include "tests/support/no_disk_flush.h"

namespace fstest {
namespace {

namespace fs = std::filesystem;
namespace img = platform::imaging;

std::string ReadAll(const std::string& posix) {
  std::ifstream in(posix, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Digest(const void* data, size_t size) {
  // FNV-1a: enough to tell two pictures or texts apart.
  unsigned long long h = 1469598103934665603ULL;
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ULL;
  char out[40];
  std::snprintf(out, sizeof out, "%zu:%016llx", size, h);
  return out;
}

// A photo-like picture: bands of colour crossed by a square, each seed its own.
void WritePhoto(const std::string& posix, int seed) {
  img::CImage photo;
  img::CImage::Create(320, 240, 24, photo);
  for (int band = 0; band < 6; ++band) {
    img::CRegion region;
    region.SetRect(320, 240, 0, band * 40, 320, 40, 0);
    img::Fill(photo, static_cast<img::Colour>((0x203040u + 0x0F0703u * (band + seed)) & 0xFFFFFF),
              &region);
  }
  img::CRegion square;
  square.SetRect(320, 240, 30 * seed, 20 * seed, 60, 60, 0);
  img::Fill(photo, static_cast<img::Colour>(0xFFFFFF - 0x101010u * seed), &square);
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(0, img::SaveMemory(photo, img::kFormatJpeg, 24, 75, bytes));
  std::ofstream(posix, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// What a desktop holds, by name: one line for every document and stack of
// every folder with its thumbnail, text and position rows; lines for rows
// whose document is gone. Dates are left out (the text's is the time of
// the registration), and so is a position at the top left: a document
// without a position row is shown there and the listing writes it one.
std::vector<std::string> DesktopRows(const std::string& folder) {
  std::vector<std::string> lines;
  sqlite3* db = nullptr;
  const std::string main = folder + "/qx7.mdb";
  const std::string thumbs = folder + "/qx7thumb.mdb";
  if (sqlite3_open_v2(main.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return {"cannot open " + main};
  }
  sqlite3_exec(db, ("ATTACH '" + thumbs + "' AS t").c_str(), nullptr, nullptr, nullptr);
  auto each = [&](const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      lines.push_back(std::string("cannot read: ") + sqlite3_errmsg(db));
      return;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) row(stmt);
    if (rc != SQLITE_DONE) lines.push_back("read error " + std::to_string(rc));
    sqlite3_finalize(stmt);
  };
  auto text = [](sqlite3_stmt* stmt, int column) {
    const unsigned char* value = sqlite3_column_text(stmt, column);
    return platform::text::ToCp932Lossy(value ? reinterpret_cast<const char*>(value) : "");
  };
  auto blob = [](sqlite3_stmt* stmt, int column) {
    return Digest(sqlite3_column_blob(stmt, column),
                  static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
  };

  std::map<long long, std::string> names;
  std::map<long long, std::string> rows;
  std::map<long long, long long> mothers;
  each(
      "SELECT i.ItemNo, f.Path, i.MotherItemNo, i.ItemType, i.PageNo, i.Title, i.Ext, i.ExtFlag "
      "FROM ItemMST i LEFT JOIN FolderMST f ON f.FolderNo = i.FolderNo",
      [&](sqlite3_stmt* s) {
        const long long item = sqlite3_column_int64(s, 0);
        const bool stack = sqlite3_column_int(s, 3) == 1;
        names[item] = text(s, 1) + "\\" + text(s, 5) + (stack ? "[stack]" : "." + text(s, 6));
        mothers[item] = sqlite3_column_int64(s, 2);
        rows[item] = " type " + std::to_string(sqlite3_column_int(s, 3)) + " page " +
                     std::to_string(sqlite3_column_int(s, 4)) + " flag " +
                     std::to_string(sqlite3_column_int(s, 7));
      });
  auto add = [&](long long item, const std::string& what) {
    if (rows.count(item)) {
      rows[item] += " " + what;
    } else {
      lines.push_back("row of no document: " + what);
    }
  };
  for (const auto& [item, mother] : mothers) {
    if (mother == 0) continue;
    add(item, "in " + (names.count(mother) ? names[mother] : "a stack that is gone"));
    if (names.count(mother)) rows[mother] += " +page";
  }
  each("SELECT ItemNo, ThumbSizeX, ThumbSizeY, ThumbData FROM t.ThumbMST", [&](sqlite3_stmt* s) {
    add(sqlite3_column_int64(s, 0), "thumb " + std::to_string(sqlite3_column_int(s, 1)) + "x" +
                                        std::to_string(sqlite3_column_int(s, 2)) + " " +
                                        blob(s, 3));
  });
  each("SELECT ItemNo, TextData FROM TextMST",
       [&](sqlite3_stmt* s) { add(sqlite3_column_int64(s, 0), "text " + blob(s, 1)); });
  each("SELECT ItemNo, ThumbPosX, ThumbPosY FROM ThumbPos", [&](sqlite3_stmt* s) {
    const long long item = sqlite3_column_int64(s, 0);
    const int x = sqlite3_column_int(s, 1), y = sqlite3_column_int(s, 2);
    if (x != 0 || y != 0 || !rows.count(item))
      add(item, "pos " + std::to_string(x) + "," + std::to_string(y));
  });
  sqlite3_close(db);
  for (const auto& [item, row] : rows) lines.push_back(names[item] + row);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The files of a folder tree with their bytes and hidden mark, the database
// files and their journals left out.
std::vector<std::string> FolderFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("qx7", 0) == 0 && name.find(".mdb") != std::string::npos) continue;
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    const DWORD attributes = GetFileAttributes(WinPath(path).c_str());
    const std::string bytes = ReadAll(path);
    files.push_back(platform::text::ToCp932Lossy(fs::relative(entry.path(), folder).string()) +
                    " " + Digest(bytes.data(), bytes.size()) +
                    ((attributes & FILE_ATTRIBUTE_HIDDEN) ? " hidden" : ""));
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += platform::text::ToUtf8Lossy(line) + "\n";
  return out;
}

// A kind of failure swept across the registration.
struct FailureKind {
  const char* name;
  std::function<void(const std::string& root, int n)> arm;
  std::function<bool()> triggered;
};

std::vector<FailureKind> FailureKinds() {
  std::vector<FailureKind> kinds;
  kinds.push_back({"DiskFullFromWrite",
                   [](const std::string& root, int n) { writefaults::Arm(root, n, false); },
                   [] { return writefaults::Triggered(); }});
  kinds.push_back({"DiskFullWithinWrite",
                   [](const std::string& root, int n) { writefaults::Arm(root, n, true); },
                   [] { return writefaults::Triggered(); }});
  for (faultvfs::Kind kind : faultvfs::kAllKinds) {
    static const char* const kNames[] = {"DatabaseWrite", "DatabaseFlush", "DatabaseRead",
                                         "DatabaseJournalDeletion", "DatabaseDiskFull"};
    kinds.push_back({kNames[static_cast<int>(kind)],
                     [kind](const std::string&, int n) { faultvfs::Arm(kind, n); },
                     [] { return faultvfs::Triggered(); }});
  }
  return kinds;
}

void PrintTo(const FailureKind& kind, std::ostream* os) { *os << kind.name; }

// A desktop whose folder "photos" holds the pictures, its folder row made;
// the desktop is closed and its folder kept as "golden".
class RegistrationTest : public StoreTest {
 protected:
  void SetUp() override {
    faultvfs::Install();
    StoreTest::SetUp();
    InstallDocumentImport(Store());
    TheImportSettings() = ImportSettings{};
    TheImportSettings().ImportAutoOcr = 1;
    TheImportSettings().ImportAutoRotate = 0;
    TheImportSettings().ImportMultiPage = 0;
    m_session.m_language = 0;
    m_session.m_stringType = 0;
    m_session.Hooks().tmpFolder = [this] { return Store().GetTmpFolder(); };
    // The engine keeps its last parameters in the program's settings.
    m_profile.SetRegistryKey("Veltrasoft");
    m_session.Hooks().profile = [this] { return &m_profile; };
    ImportServices& services = TheImportServices();
    services.ocrImageFile = [this](const std::string& path, int page, int language, bool wantText,
                                   bool wantOrientation, std::string& text, int& angle) {
      m_session.SetOcrLanguage(language);
      return m_session.OcrImageFile(path, page, wantText ? &text : nullptr,
                                    wantOrientation ? &angle : nullptr);
    };
    services.endOcrEngine = [this] { m_session.EndOcrEngine(); };

    m_number = AddLocalDesktop("desk");
    OpenWithRoot(KIND_LOCAL_DESKTOP, m_number);
    // The pictures: two photos (read as they are), a scanned page whose
    // recognition first saves a work picture, a two-page scan that becomes
    // a stack of its pages.
    MakeDir(Px("desk/photos"));
    WritePhoto(Px("desk/photos/photo1.jpg"), 1);
    WritePhoto(Px("desk/photos/photo2.jpg"), 2);
    ASSERT_EQ(0, img::SaveFile(Px("desk/photos/見積.png"),
                               ocr_testing::HorizontalPage({"見積書の提出について"}, 900, 0, 8),
                               img::kFormatPng, 8, 0, 0));
    for (int page = 0; page < 2; ++page) {
      ASSERT_EQ(
          0, img::SaveFile(Px("desk/photos/pages.tif"),
                           ocr_testing::HorizontalPage({page ? "第二頁" : "第一頁"}, 600, 0, 1), 29,
                           1, 0, page > 0 ? 1 : 0));
    }
    // The folder's row exists before the registration, as a folder shown
    // in the tree has one.
    FolderRecord folder = Folder();
    ASSERT_EQ(0, Store().FindFolderByPath(nullptr, folder, false));
    Store().CloseDesktop(0);
    fs::copy(Px("desk"), Px("golden"), fs::copy_options::recursive);
  }

  void TearDown() override {
    writefaults::Disarm();
    faultvfs::Disarm();
    TheImportServices() = ImportServices{};
    InstallDocumentImport(TheFilingStore());
    StoreTest::TearDown();
  }

  FolderRecord Folder() const {
    FolderRecord folder = FolderOf("photos");
    folder.FolderNo = 0;
    return folder;
  }

  // The desktop as it was before the registration.
  void Restore() {
    fs::remove_all(Px("desk"));
    fs::copy(Px("golden"), Px("desk"), fs::copy_options::recursive);
  }

  // Registers the folder's files and ends the recognition engine, as the
  // program does once the registration's command is done; whether the walk
  // stopped.
  bool Register() {
    FolderRecord folder = Folder();
    const bool stopped = Store().SyncFolderWithDisk(nullptr, folder, 1);
    m_session.EndOcrEngine();
    return stopped;
  }

  bool Open() { return Store().OpenDesktop(KIND_LOCAL_DESKTOP, m_number, 0); }

  CProfile m_profile{"Quillfile7"};
  COcrSession m_session;
  LONG m_number = 0;
};

class RegistrationFaultTest : public RegistrationTest,
                              public ::testing::WithParamInterface<FailureKind> {};

TEST_P(RegistrationFaultTest, LeavesWholeDocumentsAndLosesNothing) {
  const FailureKind& kind = GetParam();
  const std::string desk = Px("desk");
  const std::vector<std::string> filesBefore = FolderFiles(desk);
  const std::vector<std::string> rowsBefore = DesktopRows(desk);

  // The registration without failures: every picture a document with its
  // thumbnail, position and recognised text; the scan of two pages a stack.
  ASSERT_TRUE(Open());
  ASSERT_FALSE(Register()) << platform::text::ToUtf8Lossy(Db().GetErrorText());
  Store().CloseDesktop(0);
  const std::vector<std::string> filesAfter = FolderFiles(desk);
  const std::vector<std::string> rowsAfter = DesktopRows(desk);
  ASSERT_EQ(rowsAfter.size(), rowsBefore.size() + 6) << Joined(rowsAfter);
  std::string all;
  for (const std::string& row : rowsAfter) {
    all += row + "\n";
    const std::string name = row.substr(0, row.find(' '));
    if (name == "photos\\pages[stack]") {
      EXPECT_NE(row.find("+page +page"), std::string::npos) << Joined({row});
    } else {
      EXPECT_NE(row.find("thumb "), std::string::npos) << Joined({row});
    }
  }
  EXPECT_NE(all.find("photos\\見積.png"), std::string::npos) << Joined(rowsAfter);
  EXPECT_EQ(all.find("row of no document"), std::string::npos) << Joined(rowsAfter);
  const std::set<std::string> wholeRows(rowsAfter.begin(), rowsAfter.end());

  int runs = 0, stopped = 0, partly = 0, shown = 0;
  std::set<std::string> messages;
  for (int n = 1;; ++n) {
    ASSERT_LT(n, 5000) << "the registration never completed";
    SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(n));
    Restore();
    ASSERT_TRUE(Open());
    // A message box of a failure is answered as its user would.
    platform::ui::EnableModalScripting([](const platform::ui::ModalRecord&, const std::string&) {});
    // The disk is the test program's folder: the desktop, the settings and
    // the temporary folder are on it.
    kind.arm(quillary::testing::PrivateTestRoot(), n);
    const bool stop = Register();
    const bool hit = kind.triggered();
    writefaults::Disarm();
    faultvfs::Disarm();
    for (const auto& record : platform::ui::ModalRecords()) messages.insert(record.text);
    shown += static_cast<int>(platform::ui::ModalRecords().size());
    platform::ui::EnableModalScripting(
        [](const platform::ui::ModalRecord& record, const std::string& why) {
          ADD_FAILURE() << "unexpected message box: " << platform::text::ToUtf8Lossy(record.text)
                        << " (" << why << ")";
        });
    Store().CloseDesktop(0);
    ++runs;
    stopped += stop ? 1 : 0;

    // The next start opens the desktop and finds whole documents only,
    // each as the run without failures left it, and every file.
    ASSERT_TRUE(Open()) << platform::text::ToUtf8Lossy(Db().GetErrorText());
    Store().CloseDesktop(0);
    const std::vector<std::string> rows = DesktopRows(desk);
    for (const std::string& row : rows) {
      EXPECT_TRUE(wholeRows.count(row))
          << "not a whole document: " << platform::text::ToUtf8Lossy(row);
    }
    const std::vector<std::string> files = FolderFiles(desk);
    EXPECT_TRUE(files == filesBefore || files == filesAfter) << "files:\n"
                                                             << Joined(files) << "before:\n"
                                                             << Joined(filesBefore);
    if (files == filesAfter && files != filesBefore) {
      // The stack's pages were written: the stack is there with them.
      EXPECT_NE(Joined(rows).find("pages[stack]"), std::string::npos) << Joined(rows);
    }
    if (rows != rowsAfter) ++partly;

    // Registering again without failures completes the folder.
    ASSERT_TRUE(Open());
    EXPECT_FALSE(Register()) << platform::text::ToUtf8Lossy(Db().GetErrorText());
    Store().CloseDesktop(0);
    EXPECT_EQ(Joined(DesktopRows(desk)), Joined(rowsAfter));
    EXPECT_EQ(FolderFiles(desk), filesAfter);
    if (HasFailure()) return;
    if (!hit) {
      EXPECT_FALSE(stop);
      break;
    }
  }
  std::printf("%s: %d runs, %d stopped, %d left documents out, %d message boxes\n", kind.name, runs,
              stopped, partly, shown);
  for (const std::string& message : messages)
    std::printf("  shown: %s\n", platform::text::ToUtf8Lossy(message).c_str());
  RecordProperty("runs", runs);
}

// The registration run by a process of its own (the program's static
// filing store) that ends at once when the full disk stops it, its desktop
// still open: the process ends with its own exit code, whatever the point
// of failure, and leaves whole documents.
using RegistrationExitTest = RegistrationTest;

// Runs the registration process with the disk full from the n-th write (0:
// never); its wait status, and whether the disk filled up.
int RunRegistrationProcess(const std::string& root, const DesktopRegistration& desktop, int n,
                           bool* full) {
  const std::string program = std::getenv("QUILLARY_PROGRAM_DIR");
  const std::string number = std::to_string(n);
  const std::string output = root + "/child.out";
  std::vector<std::string> args = {QUILLARY_REGISTRATION_CHILD, root,    desktop.Path,
                                   desktop.LocalDBName,         program, number};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (output + ".err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(0, spawned) << argv[0];
  if (spawned != 0) return -1;
  int status = 0;
  EXPECT_EQ(pid, waitpid(pid, &status, 0));
  *full = ReadAll(output).rfind("full", 0) == 0;
  return status;
}

// How a process ended, with what it told on its error output.
std::string Ending(int status, const std::string& root) {
  std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                        : "exit code " + std::to_string(WEXITSTATUS(status));
  return how + "\n" + ReadAll(root + "/child.out.err");
}

TEST_F(RegistrationExitTest, AProcessStoppedByTheFullDiskEndsWithItsOwnExitCode) {
  const DesktopRegistration* desktop = Store().GetDesktopRegistration(KIND_LOCAL_DESKTOP, m_number);
  ASSERT_NE(nullptr, desktop);
  const std::string desk = Px("desk");
  bool full = false;
  const int clean = RunRegistrationProcess(Root(), *desktop, 0, &full);
  ASSERT_TRUE(WIFEXITED(clean) && WEXITSTATUS(clean) == 0) << Ending(clean, Root());
  const std::vector<std::string> rowsAfter = DesktopRows(desk);
  ASSERT_EQ(rowsAfter.size(), 6u) << Joined(rowsAfter);
  const std::set<std::string> wholeRows(rowsAfter.begin(), rowsAfter.end());

  int runs = 0, stopped = 0;
  for (int n = 1;; ++n) {
    ASSERT_LT(n, 2000) << "the registration never completed";
    SCOPED_TRACE("full from write " + std::to_string(n));
    Restore();
    const int status = RunRegistrationProcess(Root(), *desktop, n, &full);
    ++runs;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ASSERT_TRUE(code == 0 || code == 1) << Ending(status, Root());
    stopped += code;
    ASSERT_TRUE(Open());
    Store().CloseDesktop(0);
    for (const std::string& row : DesktopRows(desk)) {
      EXPECT_TRUE(wholeRows.count(row))
          << "not a whole document: " << platform::text::ToUtf8Lossy(row);
    }
    if (HasFailure()) return;
    if (!full) {
      EXPECT_EQ(0, code);
      break;
    }
  }
  std::printf("%d runs, %d stopped by the full disk\n", runs, stopped);
}

INSTANTIATE_TEST_SUITE_P(Failures, RegistrationFaultTest, ::testing::ValuesIn(FailureKinds()),
                         [](const ::testing::TestParamInfo<FailureKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace fstest
