/*
 * Builds the surroundings a web viewer test runs in: a private home and registry, desktops with
 * real database files, stored settings, pictures, raw sockets and a crowded processor.
 * UsePrivateHome comes first, since the functions that register desktops or store settings write
 * to whatever profile is current. A TestDesktop then copies the template databases, adds rows
 * through one open CDesktopDb and writes the matching files; its MainWin path goes to
 * RegisterDesktops, which makes the desktop known to the viewer. Failures inside these helpers are
 * mostly reported as test expectations, so a helper usually carries on after one.
 */
#include "tests/webviewer/web_testing.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/db/ado.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/registry/registry.h"
#include "platform/text/cp932.h"
#include "store/desktop_db.h"
#include "webviewer/web_settings.h"
#include "webviewer/web_util.h"

namespace webtest {

namespace {
// Null until the first UsePrivateHome and again after RemovePrivateHome. A pointer, so that the
// folder is made on demand and removed by the exit handler.
quillary::testing::CTempFolder* g_home = nullptr;

// The private home goes with the test process, with everything the server,
// the programs and a browser left in it.
void RemovePrivateHome() {
  delete g_home;
  g_home = nullptr;
}
}  // namespace

std::string Sjis(const std::string& utf8) { return platform::text::ToCp932(utf8).value(); }
std::string Utf8(const std::string& cp932) { return platform::text::ToUtf8Lossy(cp932); }

void UsePrivateHome() {
  // The folder and the environment are set up once per process, but the keys below are deleted at
  // every call, so each test that calls this starts without settings or desktops.
  if (!g_home) {
    g_home = new quillary::testing::CTempFolder("qwebhome");
    std::atexit(RemovePrivateHome);
    // A home of its own too: a browser started by a test downloads into
    // "~/Downloads", and programs keep caches under "~".
    std::filesystem::create_directories(g_home->Posix("home"));
    std::filesystem::create_directories(g_home->Posix("tmp"));
    setenv("HOME", g_home->Posix("home").c_str(), 1);
    setenv("XDG_CACHE_HOME", g_home->Posix("home/.cache").c_str(), 1);
    setenv("XDG_DATA_HOME", g_home->Posix("data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", g_home->Posix().c_str(), 1);
    setenv("TMPDIR", g_home->Posix("tmp").c_str(), 1);
    quillary::testing::UsePrivateConfig(g_home->Posix());
  }
  RegDeleteTree(HKEY_CURRENT_USER, "Software\\Veltrasoft\\Quillfile7\\WebViewer");
  RegDeleteTree(HKEY_CURRENT_USER, "Software\\Veltrasoft\\Quillfile7\\Browser");
}

const std::string& PrivateHomeRoot() {
  // The reference stays valid between calls, but the text behind it is written anew each time; it
  // is empty while there is no private home.
  static std::string root;
  root = g_home ? g_home->Posix() : std::string();
  return root;
}

struct TestDesktop::Impl {
  CDesktopDb db;
};

// Passes itself as the desktop to lie beside. This works because m_temp is declared before m_root,
// so the folder already exists when the other constructor asks it for its path.
TestDesktop::TestDesktop(const std::string& name) : TestDesktop(name, *this) {}

// Makes the desktop folder from the three templates, opens it and adds the root folder's row. With
// another desktop given, the files lie in that one's temporary folder, so that desktop has to
// outlive this one, and the two names must differ: copy_file throws when the target exists.
TestDesktop::TestDesktop(const std::string& name, const TestDesktop& besides)
    : m_impl(new Impl), m_root(besides.m_temp.Posix()), m_name(name) {
  namespace fs = std::filesystem;
  const std::string templates = std::string(QUILLARY_TEMPLATE_DIR);
  fs::create_directories(Posix("LocalDB"));
  fs::copy_file(templates + "/qx7.mdb", Posix("qx7.mdb"));
  fs::copy_file(templates + "/qx7thumb.mdb", Posix("qx7thumb.mdb"));
  fs::copy_file(templates + "/qx7local.mdb", Posix("LocalDB/Local001.mdb"));
  const std::string local = quillary::testing::ZPath(Posix("LocalDB/Local001.mdb"));
  EXPECT_TRUE(m_impl->db.OpenDesktopDb(local, MainWin(), false)) << m_impl->db.GetErrorText();
  FolderRecord root;
  root.Path = "";
  root.Desktop = -1;
  EXPECT_TRUE(m_impl->db.AddFolder(root));
  // AddFolder fills in the number of the new row, so it can be read only after the call.
  m_rootFolder = root.FolderNo;
}

// The database is closed in the body, before the members go, so its files are no longer open when
// m_temp is destroyed.
TestDesktop::~TestDesktop() {
  Close();
  delete m_impl;
}

// For a desktop "desk", "LocalDB" gives "<root>/desk/LocalDB" and "" gives "<root>/desk" with no
// slash at the end.
std::string TestDesktop::Posix(const std::string& relative) const {
  return m_root + "/" + (relative.empty() ? m_name : m_name + "/" + relative);
}

std::string TestDesktop::MainWin() const { return quillary::testing::ZPath(Posix("qx7.mdb")); }

// The row and the directory can be made separately, to test a folder known to only one side.
// Without a row the result is 0.
long TestDesktop::AddFolder(const std::string& relative, bool withRow, bool onDisk) {
  if (onDisk) std::filesystem::create_directories(Posix(relative));
  if (!withRow) return 0;
  FolderRecord folder;
  std::string path = Sjis(relative);
  // Replacing single bytes after the conversion splits no character, since a CP932 trail byte is
  // 0x40 or higher and "/" is 0x2F. "a/b" becomes "a\b".
  for (auto& c : path) {
    if (c == '/') c = '\\';
  }
  folder.Path = path;
  EXPECT_TRUE(m_impl->db.AddFolder(folder));
  return folder.FolderNo;
}

// Adds the item row first, because AddItem supplies the number that the thumbnail and text rows
// refer to. The caller has to pass a folderNo and a folderRelative that belong together; nothing
// here compares them.
long TestDesktop::AddDoc(long folderNo, const DocSpec& spec, const std::string& folderRelative) {
  ItemRecord item;
  item.Title = Sjis(spec.Title);
  item.Ext = Sjis(spec.Ext);
  item.ItemType = 2;
  item.FolderNo = folderNo;
  item.ExtFlag = spec.ExtFlag;
  item.Comment = Sjis(spec.Comment);
  item.Creator = Sjis(spec.Creator);
  item.AccessDateTime = COleDateTime(spec.AccessDate);
  item.ItemDateTime = COleDateTime(spec.ItemDate);
  EXPECT_TRUE(m_impl->db.AddItem(item)) << m_impl->db.GetErrorText();
  if (!spec.Thumb.empty()) {
    ThumbRecord thumb;
    thumb.ItemNo = item.ItemNo;
    thumb.ThumbSizeX = spec.ThumbX;
    thumb.ThumbSizeY = spec.ThumbY;
    thumb.ThumbDateTime = COleDateTime(45000.0);
    thumb.ThumbData.assign(spec.Thumb.begin(), spec.Thumb.end());
    EXPECT_TRUE(m_impl->db.WriteThumbnail(thumb)) << m_impl->db.GetErrorText();
  }
  if (!spec.Text.empty()) {
    TextRecord text;
    text.ItemNo = item.ItemNo;
    text.TextData = Sjis(spec.Text);
    EXPECT_TRUE(m_impl->db.WriteText(text));
  }
  if (spec.WriteFile) {
    std::string name = spec.Title;
    // The extension is lowered for the file name only: Title "Report" with Ext "PDF" gives the
    // file "Report.pdf", while the row keeps "PDF". An empty Ext adds no dot.
    if (!spec.Ext.empty()) name += "." + platform::text::ToUtf8Lossy(LowerAscii(Sjis(spec.Ext)));
    const std::string folder = folderRelative.empty() ? Posix() : Posix(folderRelative);
    quillary::testing::WriteBytes(
        folder + "/" + name,
        std::vector<unsigned char>(spec.FileBytes.begin(), spec.FileBytes.end()));
  }
  return item.ItemNo;
}

std::vector<long> TestDesktop::AddDocs(long folderNo, int count,
                                       const std::function<DocSpec(int)>& spec,
                                       const std::string& folderRelative) {
  std::vector<long> items;
  CAdoConnection* c = m_impl->db.MainConnection();
  EXPECT_GT(c->BeginTrans(), 0);
  // Calls spec in rising order, so the returned numbers stand in the order of the indexes. The
  // document files are written at once, not at the commit.
  for (int i = 0; i < count; ++i) items.push_back(AddDoc(folderNo, spec(i), folderRelative));
  EXPECT_TRUE(c->CommitTrans());
  return items;
}

void TestDesktop::ChangeThumb(long itemNo, const std::string& thumb, long sizeX, long sizeY) {
  ThumbRecord record;
  record.ItemNo = itemNo;
  record.ThumbSizeX = sizeX;
  record.ThumbSizeY = sizeY;
  record.ThumbData.assign(thumb.begin(), thumb.end());
  EXPECT_TRUE(m_impl->db.UpdateThumbnail(record, 2 | 8)) << m_impl->db.GetErrorText();
}

// The stack's row is added first, as the pages need its number. Each page starts as an ordinary
// document and is then tied to the stack by an UPDATE, numbered from 1 in the order given.
// `current` is stored unchecked, and the result is the stack's number, not a page's.
long TestDesktop::AddStack(long folderNo, const std::string& title,
                           const std::vector<DocSpec>& pages, long current,
                           const std::string& folderRelative) {
  ItemRecord stack;
  stack.Title = Sjis(title);
  stack.ItemType = 1;
  stack.FolderNo = folderNo;
  stack.PageNo = current;
  stack.AccessDateTime = COleDateTime(45000.5);
  stack.ItemDateTime = COleDateTime(45000.25);
  EXPECT_TRUE(m_impl->db.AddItem(stack));
  long pageNo = 1;
  for (const auto& spec : pages) {
    const long item = AddDoc(folderNo, spec, folderRelative);
    CAdoConnection* c = m_impl->db.MainConnection();
    const std::string sql = "UPDATE ItemMST SET MotherItemNo=" + std::to_string(stack.ItemNo) +
                            ", PageNo=" + std::to_string(pageNo++) +
                            " WHERE ItemNo=" + std::to_string(item);
    EXPECT_TRUE(c->Execute(sql.c_str()));
  }
  return stack.ItemNo;
}

void TestDesktop::Close() {
  // The check lets a test close the desktop early; the destructor calls this again.
  if (m_impl->db.IsOpen()) m_impl->db.Close();
}

void RegisterDesktops(const std::vector<std::string>& mainPaths) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Veltrasoft\\Quillfile7\\Browser", 0, nullptr,
                     REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  // Runs four names past the list to remove values left by a longer one. With two paths, 0 and 1
  // are written and 2 to 5 deleted; an empty list deletes 0 to 3.
  for (size_t i = 0; i < mainPaths.size() + 4; ++i) {
    const std::string name = "LocalDesktopPath" + std::to_string(i);
    if (i < mainPaths.size()) {
      RegSetValueEx(key, name.c_str(), 0, REG_SZ,
                    reinterpret_cast<const BYTE*>(mainPaths[i].c_str()),
                    static_cast<DWORD>(mainPaths[i].size() + 1));
    } else {
      RegDeleteValue(key, name.c_str());
    }
  }
  RegCloseKey(key);
}

namespace {
// Creates the key when it is absent, so a setter works right after the settings were cleared. The
// caller closes it.
HKEY OpenWebKey() {
  HKEY key = nullptr;
  RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Veltrasoft\\Quillfile7\\WebViewer", 0, nullptr,
                 REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  return key;
}
}  // namespace

void SetWebPassword(const std::string& utf8Password) {
  HKEY key = OpenWebKey();
  // The hash is taken over the CP932 bytes, so a password outside ASCII has to be converted before
  // it is hashed.
  const std::string hash = HashWebPassword(Sjis(utf8Password));
  RegSetValueEx(key, "password", 0, REG_SZ, reinterpret_cast<const BYTE*>(hash.c_str()),
                static_cast<DWORD>(hash.size() + 1));
  RegCloseKey(key);
}

void SetWebDownload(bool allowed) {
  HKEY key = OpenWebKey();
  const DWORD v = allowed ? 1 : 0;
  RegSetValueEx(key, "EnableDownload", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
  RegCloseKey(key);
}

void SetWebPort(int port) {
  HKEY key = OpenWebKey();
  // The port is kept as an 8-byte double in a REG_BINARY value; a text or DWORD would not be in
  // the form the settings are saved in.
  const double value = port;
  RegSetValueEx(key, "port", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&value), 8);
  RegCloseKey(key);
}

void ClearWebSettings() {
  RegDeleteTree(HKEY_CURRENT_USER, "Software\\Veltrasoft\\Quillfile7\\WebViewer");
}

namespace {
std::string MakePicture(int width, int height, int format) {
  platform::imaging::CImage image;
  platform::imaging::CImage::Create(width, height, 24, image);
  // A light colour that differs with the size, so screenshots show pictures.
  platform::imaging::Fill(image, 0x00C08040u + static_cast<unsigned>((width * 7 + height) % 64));
  std::vector<std::uint8_t> out;
  platform::imaging::SaveMemory(image, format, 24, 50, out);
  return std::string(out.begin(), out.end());
}
}  // namespace

std::string MakeJpeg(int width, int height) {
  return MakePicture(width, height, platform::imaging::kFormatJpeg);
}
std::string MakePng(int width, int height) {
  return MakePicture(width, height, platform::imaging::kFormatPng);
}

// The caller owns the returned socket and closes it. SOCK_CLOEXEC keeps it out of programs the
// test starts, which could otherwise hold the connection open after that close.
int ConnectToLoopback(int port, const std::string& from, bool block) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (block ? 0 : SOCK_NONBLOCK), 0);
  if (!from.empty()) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    // sin_port stays 0, so only the address is fixed and the system chooses a free port.
    if (bind(s, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      close(s);
      return -1;
    }
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  // A non-blocking connect normally reports EINPROGRESS, which counts as success here; the caller
  // has yet to wait for the outcome. On a blocking socket any error ends in -1.
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 &&
      (block || errno != EINPROGRESS)) {
    close(s);
    return -1;
  }
  return s;
}

std::string ProgramFolderWin() {
  // Without the variable the current directory is taken. The closing backslash lets callers append
  // a name directly.
  const char* dir = getenv("QUILLARY_PROGRAM_DIR");
  return quillary::testing::ZPath(std::string(dir ? dir : ".")) + "\\";
}

// Saves the current processor mask, pins the thread, then forks. The order matters: children
// inherit the mask, so the busy processes land on the same processor without further calls.
COneBusyProcessor::COneBusyProcessor(int busy) {
  sched_getaffinity(0, sizeof m_before, &m_before);
  int last = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    // Keeps the highest processor allowed: a mask of 0, 2 and 3 gives 3. If none is found,
    // m_pinned stays false and so does Ready.
    if (CPU_ISSET(cpu, &m_before)) last = cpu;
  }
  if (last < 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(last, &one);
  m_pinned = sched_setaffinity(0, sizeof one, &one) == 0;
  const pid_t parent = getpid();
  for (int i = 0; m_pinned && i < busy; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Gone with the process that started it, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // The parent may have ended before prctl took effect, and then no signal would come; a
      // changed parent id shows that. _exit skips the exit handlers, since RemovePrivateHome in
      // the child would delete the home the tests use.
      if (getppid() != parent) _exit(0);
      // volatile keeps the compiler from dropping a loop without visible effect.
      volatile unsigned long spin = 0;
      for (;;) spin = spin + 1;
    }
    if (pid > 0) {
      m_busy.push_back(pid);
    } else {
      ++m_failed;
    }
  }
}

COneBusyProcessor::~COneBusyProcessor() {
  // All are killed before the first wait, so none keeps the processor busy while another is
  // awaited. waitpid then collects them, leaving no zombies, and the old mask is put back only if
  // it was changed.
  for (const pid_t pid : m_busy) kill(pid, SIGKILL);
  for (const pid_t pid : m_busy) waitpid(pid, nullptr, 0);
  if (m_pinned) sched_setaffinity(0, sizeof m_before, &m_before);
}

}  // namespace webtest
