// Test support of the web viewer: desktops made by the store in temporary
// folders and registered in a private profile, pictures for thumbnails,
// and a private configuration for the test process. Texts given here are
// UTF-8; the support converts them to the program's CP932.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace webtest {

// Points the registry and data folders at a private folder for this
// process (once) and clears the web viewer's and the desktops' keys.
void UsePrivateHome();
const std::string& PrivateHomeRoot();

struct DocSpec {
  std::string Title;  // UTF-8
  std::string Ext;
  std::string Comment;
  std::string Creator;
  std::string Text;  // extracted text (TextMST)
  long ExtFlag = 0;  // bit 0: encrypted
  double AccessDate = 45000.5;
  double ItemDate = 45000.25;
  std::string Thumb;  // thumbnail bytes ("" = none)
  long ThumbX = 0, ThumbY = 0;
  std::string FileBytes = "document";  // the document file's content
  bool WriteFile = true;
};

class TestDesktop {
 public:
  // A desktop folder "<name>" in a new temporary folder.
  explicit TestDesktop(const std::string& name = "desk");
  // ... or in the temporary folder of another desktop (the list of
  // desktops is in the order of their paths).
  TestDesktop(const std::string& name, const TestDesktop& besides);
  ~TestDesktop();
  std::string Posix(const std::string& relative = "") const;
  // The main database file as the profile names it (Windows path, CP932).
  std::string MainWin() const;
  long RootFolder() const { return m_rootFolder; }
  // A sub-folder (created on disk) with its FolderMST row.
  long AddFolder(const std::string& relative, bool withRow = true, bool onDisk = true);
  long AddDoc(long folderNo, const DocSpec& spec, const std::string& folderRelative = "");
  // `count` documents `spec(0)` ... `spec(count - 1)` in one transaction
  // (a large desktop in moments); their item numbers.
  std::vector<long> AddDocs(long folderNo, int count, const std::function<DocSpec(int)>& spec,
                            const std::string& folderRelative = "");
  // The main program makes a document's thumbnail again (its picture and
  // its size in the row).
  void ChangeThumb(long itemNo, const std::string& thumb, long sizeX = 0, long sizeY = 0);
  // A stack with its pages (each a jpg document), current page `current`.
  long AddStack(long folderNo, const std::string& title, const std::vector<DocSpec>& pages,
                long current, const std::string& folderRelative = "");
  void Close();

 private:
  struct Impl;
  Impl* m_impl;
  quillary::testing::CTempFolder m_temp{"qwebtest"};
  std::string m_root;  // the temporary folder that holds the desktop
  std::string m_name;
  long m_rootFolder = 0;
};

// Registers the desktops' main files as LocalDesktopPath0, 1, ... (and
// removes the values after them).
void RegisterDesktops(const std::vector<std::string>& mainPathsCp932);

// Web viewer settings in the registry section "WebViewer" (what the
// settings window stores): the password as its hash, or a raw value.
void SetWebPassword(const std::string& utf8Password);
void SetWebDownload(bool allowed);
// The port the web viewer listens on, as the settings window stores it.
void SetWebPort(int port);
void ClearWebSettings();

// A raw connection to 127.0.0.1:`port`, for clients no library would be:
// from the loopback address `from` when one is given, and when `block` is
// false a non-blocking socket whose connection may still be under way; -1
// when it could not be made.
int ConnectToLoopback(int port, const std::string& from = std::string(), bool block = true);

// Small pictures made by the imaging layer.
std::string MakeJpeg(int width, int height);
std::string MakePng(int width, int height);

// CP932 <-> UTF-8 for test texts.
std::string Sjis(const std::string& utf8);
std::string Utf8(const std::string& cp932);

// The program folder of the build (where "Files" lies), Windows path.
std::string ProgramFolderWin();

// This thread, and the threads and processes it starts from now on (a
// program started then sizes itself by that processor), on one processor
// of those it may run on, beside `busy` processes that keep that processor
// busy, as on a small machine that builds beside the program; until the
// object goes.
class COneBusyProcessor {
 public:
  explicit COneBusyProcessor(int busy);
  ~COneBusyProcessor();
  COneBusyProcessor(const COneBusyProcessor&) = delete;
  COneBusyProcessor& operator=(const COneBusyProcessor&) = delete;
  // False when the thread could not be kept to one processor or a busy
  // process could not be started.
  bool Ready() const { return m_pinned && m_failed == 0; }

 private:
  cpu_set_t m_before;
  bool m_pinned = false;
  int m_failed = 0;
  std::vector<pid_t> m_busy;
};

}  // namespace webtest
