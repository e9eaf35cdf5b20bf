// Requests handed over by a second process: each lands in its queue and is
// worked once, in the queue's order, when the program is idle; a busy
// program works them when its operation ends. Import descriptions naming
// files outside the import folder are refused with nothing read or deleted
// there, and a page link ends as one ".mht" document.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/app_globals.h"
#include "app/import_requests.h"
#include "app/quillary_app.h"
#include "platform/fs/path_map.h"
#include "platform/ipc/ipc.h"
#include "platform/ipc/sync.h"
#include "platform/process/process.h"
#include "platform/registry/ini.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/window.h"
#include "store/filing_store.h"
#include "tests/app/frame_testing.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/engine_names.h"
#include "tests/support/pipe_watch.h"
#include "tests/support/sjis_names.h"
#include "tests/support/without_file_rights.h"

namespace frame_test {
namespace {

using platform::ui::ModalRecords;
using quillary::testing::RunUntil;

// Runs the sender as its own process while this one keeps answering.
int SendFromOtherProcess(const std::string& message, const std::string& text) {
  std::string line = platform::process::QuoteArgument(std::string(getenv("QUILLARY_PROGRAM_DIR")) +
                                                      "/../tests/request_sender") +
                     " " + message + " " + platform::process::QuoteArgument(text);
  STARTUPINFO startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &info)) {
    return -1;
  }
  RunUntil([&] { return WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0; }, 15000);
  DWORD code = 99;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  return static_cast<int>(code);
}

class RequestQueueTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    m_saved = TheRequestWorkers();
  }
  void TearDown() override {
    TheRequestWorkers() = m_saved;
    TheRequestQueues().Clear();
    AppBusy = FALSE;
    RequestPendingFlag = FALSE;
    FrameTest::TearDown();
  }
  // Workers that only record what they were handed.
  void RecordWork() {
    RequestWorkers& w = TheRequestWorkers();
    w.selectDestination = [](CMainFrame&, bool) { return true; };
    w.importIni = [this](CMainFrame&) {
      m_log.push_back("ini:" + TakeFirst(TheRequestQueues().importIni));
      return true;
    };
    w.commandLine = [this](CMainFrame&) {
      m_log.push_back("cmd:" + TakeFirst(TheRequestQueues().commandLine));
      return true;
    };
    w.url = [this](CMainFrame&) {
      m_log.push_back("url:" + TakeFirst(TheRequestQueues().url));
      return true;
    };
    w.hotScan = [this](CMainFrame&) {
      m_log.push_back("hotscan");
      return true;
    };
    w.scannerButton = [this](CMainFrame&) {
      m_log.push_back("button");
      return true;
    };
  }
  // The frame on the folder of a new desktop "desk", with the page saver in
  // the program folder.
  void OpenDeskWithPageSaver() {
    std::filesystem::create_symlink(std::string(getenv("QUILLARY_PROGRAM_DIR")) + "/webgrab",
                                    World().Posix("prog/bin/webgrab"));
    MakeFrame();
    OpenFolder(AddLocalDesktop("desk"));
  }
  void TagFrame() {
    SetProp(platform::ui::GetHwnd(m_frame), kInstanceWindowProperty, reinterpret_cast<HANDLE>(1));
  }

  RequestWorkers m_saved;
  std::vector<std::string> m_log;
};

TEST_F(RequestQueueTest, RequestsFromAnotherProcessWaitWhileBusyThenRunInOrderOnce) {
  MakeFrame();
  TagFrame();
  RecordWork();
  AppBusy = TRUE;
  EXPECT_EQ(0, SendFromOtherProcess("QLRYURLIMPORTMESSAGE", "/Url http://127.0.0.1/a.html"));
  EXPECT_EQ(0, SendFromOtherProcess("QLRYGLP70IMPORTMESSAGE", "/Import a.ini"));
  EXPECT_EQ(0, SendFromOtherProcess("QLRYGLP70IMPORTMESSAGE", "/Import \"b c.ini\""));
  EXPECT_EQ(0, SendFromOtherProcess("QLRYCOMMANDLINEIMPORTMESSAGE", "Z:\\docs\\x.pdf"));
  // Nothing converts here: the frame answers failure and queues nothing, and
  // the sending program is told so.
  EXPECT_EQ(1, SendFromOtherProcess("QLRYZM2CONVERTMESSAGE", "/ZM2.Import Z:\\old.mdb"));
  EXPECT_EQ(0, SendMessage(platform::ui::GetHwnd(m_frame), QLRYZM2CONVERTMESSAGE, 0, 0));
  RunUntil([] { return false; }, 300);
  EXPECT_TRUE(m_log.empty());
  EXPECT_EQ(2u, TheRequestQueues().importIni.size());
  EXPECT_TRUE(TheRequestQueues().convert.empty());

  // The long operation ends.
  AppBusy = FALSE;
  m_frame->ProcessImportQueue();
  EXPECT_EQ((std::vector<std::string>{"ini:/Import a.ini", "ini:/Import \"b c.ini\"",
                                      "cmd:Z:\\docs\\x.pdf", "url:/Url http://127.0.0.1/a.html"}),
            m_log);
  EXPECT_TRUE(TheRequestQueues().Empty());
  EXPECT_FALSE(AppBusy);
  EXPECT_FALSE(RequestPendingFlag);

  // Idle: the request runs by itself, once.
  m_log.clear();
  EXPECT_EQ(0, SendFromOtherProcess("QLRYURLIMPORTMESSAGE", "/Url http://127.0.0.1/b.png"));
  EXPECT_TRUE(RunUntil([this] { return !m_log.empty(); }, 5000));
  RunUntil([] { return false; }, 200);
  EXPECT_EQ((std::vector<std::string>{"url:/Url http://127.0.0.1/b.png"}), m_log);
  EXPECT_TRUE(ModalRecords().empty());
}

TEST_F(RequestQueueTest, WithoutADestinationEveryWaitingRequestIsDropped) {
  MakeFrame();
  RecordWork();
  TheRequestWorkers().selectDestination = [](CMainFrame&, bool) { return false; };
  TheRequestWorkers().url = m_saved.url;
  TheRequestQueues().url.push_back("/Url http://127.0.0.1/a.png");
  TheRequestQueues().commandLine.push_back("Z:\\a.pdf");
  TheRequestQueues().scannerButton = 1;
  platform::ui::ScriptMessageBox(IDOK);
  m_frame->ProcessImportQueue();
  ASSERT_EQ(1u, ModalRecords().size());
  EXPECT_SJIS_EQ("書き込み可能なデスクトップが存在しません。", ModalRecords()[0].text);
  EXPECT_SJIS_EQ("インポート", ModalRecords()[0].caption);
  EXPECT_TRUE(TheRequestQueues().Empty());
  EXPECT_FALSE(AppBusy);
}

TEST_F(RequestQueueTest, HostileDescriptionsTouchNothingOutsideTheImportFolder) {
  MakeFrame();
  const LONG number = AddLocalDesktop("desk");
  OpenFolder(number);
  namespace fs = std::filesystem;
  const std::string import = World().Posix("data/import");
  fs::create_directories(import);
  app_test::MakeFile(World().Posix("data/victim.tif"), "keep");
  app_test::MakeFile(World().Posix("data/secret.ini"), "[Command]\r\nImportObjCount=1\r\n");
  const std::string ini = World().Win("data\\import\\evil.ini");
  WritePrivateProfileString("Command", "ImportObjCount", "1", ini.c_str());
  WritePrivateProfileString("ImportObj1", "ItemCount", "1", ini.c_str());
  WritePrivateProfileString("ImportObj1", "ItemTitle1", "..\\victim", ini.c_str());
  WritePrivateProfileString("ImportObj1", "ItemExt1", "tif", ini.c_str());

  // A description outside the import folder is not read.
  TheRequestQueues().importIni.push_back("/Import ..\\secret.ini");
  platform::ui::ScriptMessageBox(IDOK);
  ImportFromIni(*m_frame);
  ASSERT_EQ(1u, ModalRecords().size());
  EXPECT_SJIS_EQ("インポート情報がありません。", ModalRecords()[0].text);
  EXPECT_TRUE(fs::exists(World().Posix("data/secret.ini")));

  // Item names leading out of it end the import before anything is made.
  const int entriesBefore = app_test::CountEntries(World().Posix("desk"));
  platform::ui::ClearModalRecords();
  TheRequestQueues().importIni.push_back("/Import evil.ini");
  platform::ui::ScriptMessageBox(IDOK);
  ImportFromIni(*m_frame);
  ASSERT_EQ(1u, ModalRecords().size());
  EXPECT_SJIS_EQ("処理中に予期しないエラーが発生しました。", ModalRecords()[0].text);
  EXPECT_TRUE(fs::exists(World().Posix("data/victim.tif")));
  EXPECT_EQ(entriesBefore, app_test::CountEntries(World().Posix("desk")));
  // The import folder is emptied after every description.
  EXPECT_EQ(0, app_test::CountEntries(import));
  EXPECT_TRUE(TheRequestQueues().Empty());
}

TEST_F(RequestQueueTest, ADescriptionLargerThanTheFolderLimitFillsSeveralNewFolders) {
  namespace fs = std::filesystem;
  MakeFrame();
  const LONG number = AddLocalDesktop("desk");
  OpenFolder(number);
  m_frame->Settings().ShowFolderMax2000 = 2;
  fs::create_directories(World().Posix("data/import"));
  const std::string ini = World().Win("data\\import\\list.ini");
  WritePrivateProfileString("Command", "ImportObjCount", "1", ini.c_str());
  WritePrivateProfileString("Command", "ImportItemTotal", "3", ini.c_str());
  WritePrivateProfileString("ImportObj1", "ItemCount", "3", ini.c_str());
  WritePrivateProfileString("ImportObj1", "StackTitle", "scans", ini.c_str());
  for (const char* title : {"p1", "p2", "p3"}) {
    app_test::MakeFile(World().Posix("data/import/") + title + ".txt",
                       std::string("text ") + title);
  }
  for (int m = 1; m <= 3; ++m) {
    const std::string key = std::to_string(m);
    WritePrivateProfileString("ImportObj1", ("ItemTitle" + key).c_str(), ("p" + key).c_str(),
                              ini.c_str());
    WritePrivateProfileString("ImportObj1", ("ItemExt" + key).c_str(), "txt", ini.c_str());
  }
  TheRequestQueues().importIni.push_back("/Import list.ini");
  m_browser->m_log.clear();
  ImportFromIni(*m_frame);
  EXPECT_TRUE(ModalRecords().empty());
  const std::string first = World().Posix("desk/") +
                            reinterpret_cast<const char*>(u8"他のアプリケーションからのインポート");
  EXPECT_TRUE(fs::is_directory(first));
  EXPECT_TRUE(fs::is_directory(first + "2"));
  auto files = [](const std::string& folder) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
    return n;
  };
  // Two documents, then the remaining one (the folder limit is 2).
  EXPECT_EQ(2, files(first));
  EXPECT_EQ(1, files(first + "2"));
  // The rows belong to the new folders; the tree was built again in its
  // own mode (mode 0 alone leaves it empty) before each was selected.
  CFilingStore& store = TheFilingStore();
  for (const auto& [name, count] :
       {std::pair<std::string, LONG>{"他のアプリケーションからのインポート", 2},
        {"他のアプリケーションからのインポート2", 1}}) {
    FolderRecord made;
    made.Path = name;
    made.NodeKind = KIND_LOCAL_FOLDER;
    made.RegistrationNo = number;
    ASSERT_EQ(0, store.FindFolderByPath(nullptr, made, true)) << name;
    LONG documents = 0;
    ASSERT_TRUE(store.Db().CountFolderDocuments(made.FolderNo, &documents));
    EXPECT_EQ(count, documents) << name;
  }
  int rebuiltInMode = 0;
  for (const std::string& entry : m_browser->m_log) rebuiltInMode += entry == "rebuild:458753:1";
  EXPECT_EQ(2, rebuiltInMode);
  EXPECT_EQ(0, app_test::CountEntries(World().Posix("data/import")));
}

TEST_F(RequestQueueTest, CommandLinePathsInsideADesktopAreRegisteredInPlace) {
  namespace fs = std::filesystem;
  MakeFrame();
  const LONG number = AddLocalDesktop("desk");
  fs::create_directories(World().Posix("desk/sub"));
  fs::create_directories(World().Posix("outside"));
  app_test::MakeFile(World().Posix("desk/sub/in.txt"), "inside");
  app_test::MakeFile(World().Posix("outside/out.txt"), "outside");
  OpenFolder(number);
  const int rootEntries = app_test::CountEntries(World().Posix("desk"));

  // A path that does not exist, a file this user may not read, a folder,
  // a pipe, a socket or a link to a pipe under a file's name, inside the
  // desktop or outside, refuses the whole request: the message names it and
  // says why, and its opening never waits.
  fs::create_directories(World().Posix("outside/sub"));
  fs::create_directories(World().Posix("outside/folder.txt"));
  app_test::MakeFile(World().Posix("desk/sub/closed.txt"), "closed");
  ASSERT_EQ(0, chmod(World().Posix("desk/sub/closed.txt").c_str(), 0));
  const std::vector<std::string> pipes = {World().Posix("desk/sub/report.txt"),
                                          World().Posix("outside/report.txt")};
  for (const std::string& pipe : pipes) ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  fs::create_symlink(pipes[0], World().Posix("outside/sub/link.txt"));
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = World().Posix("desk/sub/sock.txt");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
  const char* const unreadable = "このファイルは読み込めません。";
  const struct {
    const char* path;
    const char* reason;
  } refused[] = {{"outside\\gone.txt", "このファイルは存在しません。"},
                 {"desk\\sub\\closed.txt", unreadable},
                 {"outside\\folder.txt", unreadable},
                 {"desk\\sub\\report.txt", unreadable},
                 {"outside\\report.txt", unreadable},
                 {"outside\\sub\\link.txt", unreadable},
                 {"desk\\sub\\sock.txt", unreadable}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.path);
    platform::ui::ClearModalRecords();
    platform::ui::ScriptMessageBox(IDOK);
    TheRequestQueues().commandLine.push_back("\"" + World().Win("outside\\out.txt") + "\" \"" +
                                             World().Win(r.path) + "\"");
    quillary::testing::CPipeWatch watch(pipes);
    {
      // As a user without the rights that override file permissions.
      const quillary::testing::CWithoutFileRights user;
      ASSERT_TRUE(user.Dropped());
      ImportCommandLine(*m_frame);
    }
    EXPECT_FALSE(watch.Stop()) << "the hand-over waited in a pipe's opening";
    ASSERT_EQ(1u, ModalRecords().size());
    EXPECT_SJIS_EQ(std::string("インポート中にエラーが発生しました。\n処理を中止します。\n") +
                       r.reason + "\n" + platform::fs::PathForUser(World().Win(r.path)),
                   ModalRecords()[0].text);
    EXPECT_EQ(rootEntries, app_test::CountEntries(World().Posix("desk")));
  }
  fs::remove(World().Posix("desk/sub/closed.txt"));
  close(listener);
  fs::remove(socketPath);
  fs::remove(pipes[0]);

  // The file inside the desktop stays where it is and becomes a document of
  // its folder.
  platform::ui::ClearModalRecords();
  TheRequestQueues().commandLine.push_back(World().Win("desk\\sub\\in.txt"));
  ImportCommandLine(*m_frame);
  EXPECT_TRUE(ModalRecords().empty());
  EXPECT_EQ(rootEntries, app_test::CountEntries(World().Posix("desk")));
  EXPECT_EQ(1, app_test::CountEntries(World().Posix("desk/sub")));
  const FolderRecord current = TheFilingStore().CurrentFolder();
  EXPECT_EQ("sub", current.Path);
  LONG count = 0;
  ASSERT_TRUE(TheFilingStore().Db().CountFolderDocuments(current.FolderNo, &count));
  EXPECT_EQ(1, count);
}

// A file of a desktop's folder handed again (by a later hand-over, twice
// in one, or by its name in other letters, which names the same file) is
// not filed again: its one document is selected once the queue has shown
// the folder again.
TEST_F(RequestQueueTest, AFileHandedAgainKeepsItsOneDocumentAndIsSelected) {
  MakeFrame();
  const LONG number = AddLocalDesktop("desk");
  app_test::MakeFile(World().Posix("desk/letter.txt"), "letter");
  const FolderRecord root = OpenFolder(number);
  const int entries = app_test::CountEntries(World().Posix("desk"));
  const std::string path = World().Win("desk\\letter.txt");
  const std::string handOvers[] = {path, path, "\"" + path + "\" \"" + path + "\"",
                                   World().Win("desk\\LETTER.TXT")};
  CDesktopDb& db = TheFilingStore().Db();
  LONG letter = 0;
  for (size_t i = 0; i < std::size(handOvers); ++i) {
    SCOPED_TRACE(handOvers[i]);
    m_browser->m_log.clear();
    TheRequestQueues().commandLine.push_back(handOvers[i]);
    RunImportQueue(*m_frame);
    EXPECT_TRUE(ModalRecords().empty());
    LONG count = 0;
    ASSERT_TRUE(db.CountFolderDocuments(root.FolderNo, &count));
    EXPECT_EQ(1, count);
    // The folder is shown first (its node selected), the document after.
    const std::vector<std::string>& log = m_browser->m_log;
    if (i == 0) {
      LONG found = 0;
      ASSERT_TRUE(db.FindItemByName(root.FolderNo, "letter", "txt", &found, &letter));
      ASSERT_NE(0, letter);
      EXPECT_EQ(log.end(), std::find_if(log.begin(), log.end(), [](const std::string& entry) {
                  return entry.rfind("select-document:", 0) == 0;
                }));
    } else {
      ASSERT_FALSE(log.empty());
      EXPECT_EQ("select-document:" + std::to_string(letter), log.back());
      EXPECT_EQ(1, std::count(log.begin(), log.end(), log.back()));
    }
  }
  EXPECT_EQ(entries, app_test::CountEntries(World().Posix("desk")));
}

// The folder shown again once the requests are worked keeps the documents
// the user selected meanwhile (a click before that redraw is not undone: a
// Delete that follows asks about the document clicked); a file handed again
// is shown selected instead; without a selection the folder is shown as
// always.
TEST_F(RequestQueueTest, TheFolderShownAgainKeepsTheUsersSelection) {
  MakeFrame();
  const LONG number = AddLocalDesktop("desk");
  app_test::MakeFile(World().Posix("desk/notes.txt"), "notes");
  app_test::MakeFile(World().Posix("desk/new.txt"), "new");
  app_test::MakeFile(World().Posix("in.txt"), "in");
  const FolderRecord root = OpenFolder(number);
  CDesktopDb& db = TheFilingStore().Db();
  const std::vector<std::string>& log = m_browser->m_log;
  // The last selection the browser was asked for, empty when none.
  const auto hand = [&](const std::string& path, const std::vector<LONG>& selected) {
    m_browser->m_log.clear();
    m_browser->m_selectedDocuments = selected;
    TheRequestQueues().commandLine.push_back(World().Win(path));
    RunImportQueue(*m_frame);
    EXPECT_TRUE(ModalRecords().empty());
    const auto last = std::find_if(log.rbegin(), log.rend(), [](const std::string& entry) {
      return entry.rfind("select-document", 0) == 0;
    });
    return last == log.rend() ? std::string() : *last;
  };
  const auto numberOf = [&](const char* title) {
    LONG found = 0, itemNo = 0;
    EXPECT_TRUE(db.FindItemByName(root.FolderNo, title, "txt", &found, &itemNo)) << title;
    return itemNo;
  };
  EXPECT_EQ("", hand("desk\\notes.txt", {}));
  const LONG notes = numberOf("notes");
  ASSERT_NE(0, notes);
  EXPECT_EQ("select-documents: " + std::to_string(notes), hand("desk\\new.txt", {notes}));
  EXPECT_EQ("select-documents: " + std::to_string(notes), hand("in.txt", {notes}));
  const LONG fresh = numberOf("new");
  EXPECT_EQ("select-document:" + std::to_string(fresh), hand("desk\\new.txt", {notes}));
}

// A file lying beside the desktop's database under the name of one of the
// database engine's or the program's work files there, or that is the text
// of another file of its folder, is filed as the import files such a file:
// a copy under a free name, the file itself left as it is (it may be the
// engine's or the program's own). The copies' documents stay at the
// desktop's next opening. In a folder of the desktop an engine's name is
// the user's file's own. A file of a hidden name is refused.
TEST_F(RequestQueueTest, AFileUnderTheNameOfADatabaseEngineFileIsFiledAsACopy) {
  namespace fs = std::filesystem;
  using platform::text::ToUtf8Lossy;
  MakeFrame();
  const LONG number = AddLocalDesktop("desk");
  fs::create_directories(World().Posix("desk/sub"));
  const auto bytes = [](const std::string& posix) {
    std::ifstream in(posix, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // The desktop's files are made at its first opening, before the user's
  // files lie beside them.
  FolderRecord root = OpenFolder(number);
  std::vector<std::string> names(
      std::begin(quillary::testing::kDesktopEngineFileNamesInOtherLetters),
      std::end(quillary::testing::kDesktopEngineFileNamesInOtherLetters));
  for (const char* name : {"qx7.mdb.compacting", "QX7THUMB.MDB.bk.new", "qx7conv.mdb",
                           "qx7.mdb.damaged-journal", "請求書.abc.txt"})
    names.push_back(name);
  for (const std::string& name : names)
    app_test::MakeFile(World().Posix("desk/" + ToUtf8Lossy(name)), name);
  app_test::MakeFile(World().Posix(ToUtf8Lossy("desk/請求書.abc")), "invoice");
  app_test::MakeFile(World().Posix("desk/sub/QX7.MDB-WAL"), "sub");
  app_test::MakeFile(World().Posix("desk/.memo.txt"), "hidden");
  CFilingStore& store = TheFilingStore();
  const auto filed = [&](const FolderRecord& folder, const std::string& name) {
    const size_t dot = name.rfind('.');
    LONG found = 0, itemNo = 0;
    store.Db().FindItemByName(folder.FolderNo, name.substr(0, dot), name.substr(dot + 1), &found,
                              &itemNo);
    return found != 0;
  };
  std::vector<std::string> copies;
  for (const std::string& whole : names) {
    SCOPED_TRACE(ToUtf8Lossy(whole));
    const size_t dot = whole.rfind('.');
    const std::string copy = whole.substr(0, dot) + "その2" + whole.substr(dot);
    TheRequestQueues().commandLine.push_back(World().Win("desk\\" + ToUtf8Lossy(whole)));
    RunImportQueue(*m_frame);
    EXPECT_TRUE(ModalRecords().empty());
    EXPECT_EQ(whole, bytes(World().Posix("desk/" + ToUtf8Lossy(whole))));
    EXPECT_EQ(whole, bytes(World().Posix("desk/" + ToUtf8Lossy(copy))));
    EXPECT_FALSE(filed(root, whole));
    EXPECT_TRUE(filed(root, copy));
    copies.push_back(copy);
  }
  TheRequestQueues().commandLine.push_back(World().Win("desk\\sub\\QX7.MDB-WAL"));
  RunImportQueue(*m_frame);
  EXPECT_TRUE(filed(OpenFolder(number, "sub"), "QX7.MDB-WAL"));
  root = OpenFolder(number);
  platform::ui::ClearModalRecords();
  platform::ui::ScriptMessageBox(IDOK);
  TheRequestQueues().commandLine.push_back(World().Win("desk\\.memo.txt"));
  RunImportQueue(*m_frame);
  EXPECT_EQ(1u, ModalRecords().size());
  EXPECT_FALSE(filed(root, ".memo.txt"));
  EXPECT_EQ("hidden", bytes(World().Posix("desk/.memo.txt")));

  // The next opening lists the root's files again.
  store.CloseDesktop(0);
  root = OpenFolder(number);
  EXPECT_FALSE(store.SyncFolderWithDisk(nullptr, root, 1));
  LONG count = 0;
  ASSERT_TRUE(store.Db().CountFolderDocuments(root.FolderNo, &count));
  EXPECT_EQ(static_cast<LONG>(copies.size()), count);
  for (const std::string& copy : copies) EXPECT_TRUE(filed(root, copy)) << ToUtf8Lossy(copy);
  for (const std::string& name : names)
    EXPECT_EQ(name, bytes(World().Posix("desk/" + ToUtf8Lossy(name))));
}

TEST_F(RequestQueueTest, AnArgumentNamingAnExistingFileIsAPath) {
  namespace fs = std::filesystem;
  MakeFrame();
  const LONG number = AddLocalDesktop("desk");
  const FolderRecord root = OpenFolder(number);
  const std::string japanese = reinterpret_cast<const char*>(u8"請求書");
  fs::create_directories(World().Posix("in/") + japanese);
  for (const char* name : {"plain.txt", "j1.txt", "j2.txt"}) {
    const std::string leaf = name[0] == 'j' ? japanese + "/" + japanese + (name + 1) : name;
    app_test::MakeFile(World().Posix("in/") + leaf, "text");
  }
  const auto cp932 = [](const std::string& utf8) {
    return platform::text::ToCp932(utf8).value_or(std::string());
  };
  // A Linux path (its "/" is no switch), one with Japanese names, and a
  // drive path with them; quoted as a later start quotes its arguments.
  const struct {
    std::string entry;
    const char* title;
  } cases[] = {
      {cp932(World().Posix("in/plain.txt")), "plain"},
      {cp932(World().Posix("in/") + japanese + "/" + japanese + "1.txt"), "請求書1"},
      {"\"" + World().Win("in/" + japanese + "/" + japanese + "2.txt") + "\"", "請求書2"},
  };
  CFilingStore& store = TheFilingStore();
  for (const auto& c : cases) {
    platform::ui::ClearModalRecords();
    TheRequestQueues().commandLine.push_back(c.entry);
    ImportCommandLine(*m_frame);
    EXPECT_TRUE(ModalRecords().empty()) << c.title;
    LONG found = 0, itemNo = 0;
    ASSERT_TRUE(store.Db().FindItemByName(root.FolderNo, c.title, "txt", &found, &itemNo));
    EXPECT_NE(0, itemNo) << c.title;
  }
}

// A first argument that names nothing is refused with its reason and its
// name, as every other argument is, unless it is a switch ("/" and one
// name): a full path begins with "/" as a switch does. After a switch,
// known or not, the path is judged alone. Nothing is filed when one path is
// refused.
TEST_F(RequestQueueTest, AFirstArgumentNamingNothingIsRefusedUnlessItIsASwitch) {
  MakeFrame();
  const LONG number = AddLocalDesktop("desk");
  const FolderRecord root = OpenFolder(number);
  app_test::MakeFile(World().Posix("in.txt"), "text");
  const std::string gone = World().Posix("gone.txt");
  const std::string present = World().Posix("in.txt");
  const struct {
    std::string entry;
    std::string shown;  // the path the refusal names
  } cases[] = {
      {gone, gone},
      {"\"" + gone + "\" \"" + present + "\"", gone},
      {"/web \"" + gone + "\"", gone},
      {"/xyz \"" + gone + "\"", gone},
      {"/memo \"" + gone + "\"", gone},
      {"/current \"" + gone + "\"", gone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    platform::ui::ClearModalRecords();
    platform::ui::ScriptMessageBox(IDOK);
    TheRequestQueues().commandLine.push_back(c.entry);
    ImportCommandLine(*m_frame);
    ASSERT_EQ(1u, ModalRecords().size());
    EXPECT_SJIS_EQ(
        "インポート中にエラーが発生しました。\n処理を中止します。\n"
        "このファイルは存在しません。\n" +
            c.shown,
        ModalRecords()[0].text);
    EXPECT_SJIS_EQ("インポート", ModalRecords()[0].caption);
  }
  LONG count = 0;
  ASSERT_TRUE(TheFilingStore().Db().CountFolderDocuments(root.FolderNo, &count));
  EXPECT_EQ(0, count);
}

// A switch the program does not know ("/" and one name that names nothing;
// switches are compared with their case) is passed over without a word:
// it changes nothing, and the files after it are filed in the current
// folder, where "/web" would have taken them to the web pages' folder. Alone
// it leaves nothing to file.
TEST_F(RequestQueueTest, AnUnknownSwitchIsPassedOverAndItsFilesGoToTheCurrentFolder) {
  namespace fs = std::filesystem;
  MakeFrame();
  const LONG number = AddLocalDesktop("desk");
  fs::create_directories(World().Posix("desk/web"));
  const FolderRecord root = OpenFolder(number);
  m_frame->Settings().FolderWebCheck = 1;
  m_frame->Settings().FolderWebPath = World().Win("desk\\web");
  // Taken to the import folder, were the first argument a path.
  m_frame->Settings().FolderImportCheck = 1;
  m_frame->Settings().FolderImportPath = World().Win("desk\\web");
  CFilingStore& store = TheFilingStore();
  const auto filedIn = [&](const FolderRecord& folder, const char* title) {
    LONG found = 0, itemNo = 0;
    return store.Db().FindItemByName(folder.FolderNo, title, "txt", &found, &itemNo) && itemNo != 0;
  };
  const struct {
    const char* entry;
    const char* title;  // the file filed, none for nullptr
  } cases[] = {
      {"/xyz", nullptr},
      {"/Web", nullptr},
      {"/xyz \"%s\"", "x"},
      {"/Web \"%s\"", "w"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    OpenFolder(number);
    std::string entry = c.entry;
    if (c.title) {
      const std::string name = std::string("in/") + c.title + ".txt";
      app_test::MakeFile(World().Posix(name), c.title);
      entry.replace(entry.find("%s"), 2, World().Win(name));
    }
    platform::ui::ClearModalRecords();
    TheRequestQueues().commandLine.push_back(entry);
    ImportCommandLine(*m_frame);
    EXPECT_TRUE(ModalRecords().empty());
    EXPECT_EQ(root.FolderNo, store.CurrentFolder().FolderNo);
    if (c.title) {
      EXPECT_TRUE(filedIn(root, c.title));
      EXPECT_TRUE(fs::exists(World().Posix(std::string("desk/") + c.title + ".txt")));
    }
  }
  LONG count = 0;
  ASSERT_TRUE(store.Db().CountFolderDocuments(root.FolderNo, &count));
  EXPECT_EQ(2, count);

  // "/web" itself takes them to the web pages' folder.
  app_test::MakeFile(World().Posix("in/k.txt"), "k");
  TheRequestQueues().commandLine.push_back("/web \"" + World().Win("in\\k.txt") + "\"");
  ImportCommandLine(*m_frame);
  EXPECT_TRUE(ModalRecords().empty());
  EXPECT_TRUE(filedIn(OpenFolder(number, "web"), "k"));
}

// A later start in another folder hands over a relative name as the file
// of its own folder: the running program files that file, not one of the
// same name in its own working folder, and refuses a missing one naming
// its full path in the later start's folder.
TEST_F(RequestQueueTest, ARelativeNameHandedOverIsTheFileOfTheLaterStartsFolder) {
  namespace fs = std::filesystem;
  MakeFrame();
  const LONG number = AddLocalDesktop("desk");
  const FolderRecord root = OpenFolder(number);
  app_test::MakeFile(World().Posix("program/rel.txt"), "the program's own");
  app_test::MakeFile(World().Posix("program/gone.txt"), "the program's own");
  app_test::MakeFile(World().Posix("terminal/rel.txt"), "the later start's");
  char saved[4096];
  ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
  // The line the later start hands over, made in its folder.
  const auto handed = [&](const std::string& line) {
    EXPECT_EQ(0, chdir(World().Posix("terminal").c_str()));
    const std::string full = CommandLineForRunningInstance(line);
    EXPECT_EQ(0, chdir(World().Posix("program").c_str()));
    return full;
  };
  TheRequestQueues().commandLine.push_back(handed("rel.txt"));
  ImportCommandLine(*m_frame);
  EXPECT_TRUE(ModalRecords().empty());
  std::ifstream filed(World().Posix("desk/rel.txt"), std::ios::binary);
  EXPECT_EQ("the later start's",
            std::string(std::istreambuf_iterator<char>(filed), std::istreambuf_iterator<char>()));

  platform::ui::ClearModalRecords();
  platform::ui::ScriptMessageBox(IDOK);
  TheRequestQueues().commandLine.push_back(handed("./gone.txt"));
  ImportCommandLine(*m_frame);
  ASSERT_EQ(1u, ModalRecords().size());
  EXPECT_SJIS_EQ(
      "インポート中にエラーが発生しました。\n処理を中止します。\n"
      "このファイルは存在しません。\n" +
          World().Posix("terminal/gone.txt"),
      ModalRecords()[0].text);
  ASSERT_EQ(0, chdir(saved));
  LONG count = 0;
  ASSERT_TRUE(TheFilingStore().Db().CountFolderDocuments(root.FolderNo, &count));
  EXPECT_EQ(1, count);
}

TEST_F(RequestQueueTest, TheImportCommandRefusesAFullFolderAndEndsQuietlyWhenCancelled) {
  MakeFrame();
  const LONG number = AddLocalDesktop("desk");
  OpenFolder(number);
  // Cancelled file dialog: no message, the program is idle again.
  platform::ui::ScriptToolkitDialog([](wxDialog&) { return wxID_CANCEL; });
  RunImportCommand(*m_frame);
  EXPECT_EQ(1u, ModalRecords().size());
  EXPECT_EQ(platform::ui::ModalKind::ToolkitDialog, ModalRecords()[0].kind);
  EXPECT_FALSE(AppBusy);

  // One document and a limit of one: refused before the dialog.
  app_test::MakeFile(World().Posix("one.txt"), "one");
  TheRequestQueues().commandLine.push_back(World().Win("one.txt"));
  ImportCommandLine(*m_frame);
  platform::ui::ClearModalRecords();
  m_frame->Settings().ShowFolderMax2000 = 1;
  platform::ui::ScriptMessageBox(IDOK);
  RunImportCommand(*m_frame);
  ASSERT_EQ(1u, ModalRecords().size());
  EXPECT_SJIS_EQ("このフォルダは登録上限(1件)を超えました。\n追加登録できません。",
                 ModalRecords()[0].text);
  EXPECT_SJIS_EQ("インポート", ModalRecords()[0].caption);
  EXPECT_FALSE(AppBusy);
}

TEST_F(RequestQueueTest, APageLinkEndsAsOneMhtDocument) {
  namespace fs = std::filesystem;
  httplib::Server server;
  server.Get("/site/page.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body><p>hello</p><img src=\"p.gif\"></body></html>", "text/html");
  });
  server.Get("/site/p.gif", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("GIF89a\x01\x00\x01\x00", "image/gif");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  OpenDeskWithPageSaver();
  TheRequestQueues().url.push_back("/Url http://127.0.0.1:" + std::to_string(port) +
                                   "/site/page.html");
  ImportUrl(*m_frame);
  server.stop();
  thread.join();
  EXPECT_TRUE(ModalRecords().empty());
  EXPECT_TRUE(fs::exists(World().Posix("desk/page.mht")));
  LONG count = 0;
  ASSERT_TRUE(TheFilingStore().Db().CountFolderDocuments(TheFilingStore().CurrentFolder().FolderNo,
                                                         &count));
  EXPECT_EQ(1, count);
}

// A link is a picture by the text after its last "/": "p.jpg?x=1" is a
// page. A picture's link answered with a page stores the page, by its kind.
TEST_F(RequestQueueTest, LinksAreJudgedByTheirLastPartAndStoredByWhatArrived) {
  namespace fs = std::filesystem;
  httplib::Server server;
  server.Get("/site/p.jpg", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body><p>not a picture</p></body></html>", "text/html");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  OpenDeskWithPageSaver();
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/site/p.jpg";
  TheRequestQueues().url.push_back("/Url " + base);
  ImportUrl(*m_frame);
  EXPECT_TRUE(ModalRecords().empty());
  EXPECT_TRUE(fs::exists(World().Posix("desk/p.mht")));
  EXPECT_FALSE(fs::exists(World().Posix("desk/p.jpg")));

  TheRequestQueues().url.push_back("/Url " + base + "?x=1");
  ImportUrl(*m_frame);
  server.stop();
  thread.join();
  EXPECT_TRUE(ModalRecords().empty());
  int pages = 0;
  for (const auto& entry : fs::directory_iterator(World().Posix("desk"))) {
    EXPECT_NE(".jpg", entry.path().extension()) << entry.path();
    pages += entry.path().extension() == ".mht";
  }
  EXPECT_EQ(2, pages);
  LONG count = 0;
  ASSERT_TRUE(TheFilingStore().Db().CountFolderDocuments(TheFilingStore().CurrentFolder().FolderNo,
                                                         &count));
  EXPECT_EQ(2, count);
}

// Files handed over whose names (and folders) hold characters ending in the
// byte of "\" become documents under their whole names.
TEST_F(RequestQueueTest, HandedOverNamesEndingInTheBackslashByteStayWhole) {
  namespace fs = std::filesystem;
  MakeFrame();
  const LONG number = AddLocalDesktop("desk");
  OpenFolder(number);
  std::string entry;
  std::vector<std::string> names;
  for (const char* name : quillary::testing::kTrailBackslashNames) {
    names.push_back(platform::text::ToUtf8(name).value());
    fs::create_directories(World().Posix("outside/" + names.back()));
    const std::string file = "outside/" + names.back() + "/" + names.back() + ".txt";
    app_test::MakeFile(World().Posix(file), "x");
    entry += "\"" + World().Win(file) + "\" ";
  }
  TheRequestQueues().commandLine.push_back(entry);
  ImportCommandLine(*m_frame);
  EXPECT_TRUE(ModalRecords().empty());
  for (const std::string& name : names) {
    EXPECT_TRUE(fs::exists(World().Posix("desk/" + name + ".txt"))) << name;
  }
  LONG count = 0;
  ASSERT_TRUE(TheFilingStore().Db().CountFolderDocuments(TheFilingStore().CurrentFolder().FolderNo,
                                                         &count));
  EXPECT_EQ(static_cast<LONG>(names.size()), count);
}

TEST_F(RequestQueueTest, ALinkThatNeverAnswersFailsWithinTheWait) {
  httplib::Server server;
  std::atomic<bool> stop{false};
  server.Get("/a.png", [&](const httplib::Request&, httplib::Response& res) {
    for (int i = 0; i < 200 && !stop; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    res.set_content("late", "image/png");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  MakeFrame();
  const LONG number = AddLocalDesktop("desk");
  OpenFolder(number);
  SetLinkWaitForTesting(500);
  TheRequestQueues().url.push_back("/Url http://127.0.0.1:" + std::to_string(port) + "/a.png");
  platform::ui::ScriptMessageBox(IDOK);
  ImportUrl(*m_frame);
  SetLinkWaitForTesting(30000);
  stop = true;
  server.stop();
  thread.join();
  ASSERT_EQ(1u, ModalRecords().size());
  EXPECT_SJIS_EQ("指定されたURL先のページの保存に失敗しました。", ModalRecords()[0].text);
  EXPECT_EQ(static_cast<UINT>(MB_ICONEXCLAMATION), ModalRecords()[0].icon);
}

}  // namespace
}  // namespace frame_test
