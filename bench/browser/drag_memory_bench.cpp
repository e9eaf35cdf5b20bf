// The memory a document drag keeps in the main program users run
// (build/bin/quillary, as it is), watched from outside over many drags. The
// program runs under a window manager with a private home on a registered
// desktop of three pictures with an empty folder "f1" beside them; the
// bench moves the pointer and presses its buttons and keys through the X
// server (XTest), as a hand does, and after each round asks the program's
// C library how many bytes of its heap are in use (a debugger attached for
// the moment of the question: malloc_stats, written to the program's error
// output). The toolkit's small blocks are taken from the C library's heap
// one by one (G_SLICE=always-malloc), so that each one kept is counted.
//
// Four kinds of rounds, each run alone, in this order:
//   clicks     the same presses, motions and releases as a drag, made too
//              short to begin one (what the window does without a drag);
//   cancelled  the picture dragged over f1's node, ended by Escape, and
//              again ended by the third button;
//   in-place   the picture dragged and let go on an empty place of the
//              view it was taken from (it takes that place there);
//   moved      the picture dragged onto f1's node (it moves there), f1
//              opened, the picture dragged back onto the desktop's node,
//              the desktop opened again.
// Each kind has 2 rounds first that are not counted (the toolkit's caches
// fill), then `rounds` counted; printed are the bytes in use after each
// round and, per kind, the growth a round and a drag (the slope of the
// counted rounds).
//
// Run under a display:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/bench_drag_memory [rounds] [drags] [kinds]
// (default 10 rounds of 4 drags of each kind; kinds a list such as
// "cancelled,moved" runs only those).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_desktop.h"
#include "bench/bench_program.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/registry/profile.h"
#include "platform/text/cp932.h"
#include "store/filing_store.h"
#include "tests/e2e/x_input.h"

namespace {

namespace img = platform::imaging;
namespace fs = std::filesystem;

constexpr const char* kFrameTitle = "Quillary v.7.0";

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s failed: %s\n", what,
               platform::text::ToUtf8Lossy(TheFilingStore().Db().GetErrorText()).c_str());
  std::exit(1);
}

void Sleep(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

struct Colour {
  int r, g, b;
};
constexpr Colour kRed = {220, 40, 40};

// A picture file of one colour in `directory` and its document rows in the
// folder `folderNo`, as the import writes them.
void AddPicture(CFilingStore& store, LONG folderNo, const std::string& directory,
                const char* title, Colour colour) {
  img::CImage picture;
  if (img::CImage::Create(400, 300, 24, picture) != 0 ||
      img::Fill(picture, static_cast<img::Colour>((colour.b << 16) | (colour.g << 8) | colour.r)) !=
          0 ||
      img::SaveFile(directory + "/" + title + ".png", picture, img::kFormatPng, 24, 0, 0) != 0)
    Fail("picture");
  img::Resize(picture, 160, 120, 2);
  std::vector<std::uint8_t> bytes;
  img::SaveMemory(picture, img::kFormatJpeg, 24, 80, bytes);
  ItemRecord item;
  item.FolderNo = folderNo;
  item.Title = title;
  item.Ext = "png";
  item.ItemType = 5;
  item.ItemDateTime = item.AccessDateTime = 45000.5;
  ThumbRecord thumb;
  thumb.ThumbDateTime = 45000.5;
  thumb.ThumbSizeX = 160;
  thumb.ThumbSizeY = 120;
  thumb.ThumbData.assign(bytes.begin(), bytes.end());
  if (!store.Db().AddDocumentRows(item, &thumb, nullptr)) Fail("document rows");
}

// The screen, read through the X server.
class CScreenRead {
 public:
  CScreenRead() : m_display(XOpenDisplay(nullptr)) {
    if (!m_display) {
      std::fprintf(stderr, "no display\n");
      std::exit(2);
    }
  }
  ~CScreenRead() { XCloseDisplay(m_display); }

  // The middle of the pixels of `colour` (within 12 of each part) in the
  // screen's rectangle, false when none is there.
  bool Find(Colour colour, int left, int top, int width, int height, int* x, int* y) {
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), left, top,
                              static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return false;
    long long sx = 0, sy = 0, n = 0;
    for (int j = 0; j < height; ++j) {
      for (int i = 0; i < width; ++i) {
        const unsigned long p = XGetPixel(image, i, j);
        const int r = static_cast<int>((p >> 16) & 0xff), g = static_cast<int>((p >> 8) & 0xff),
                  b = static_cast<int>(p & 0xff);
        if (std::abs(r - colour.r) <= 12 && std::abs(g - colour.g) <= 12 &&
            std::abs(b - colour.b) <= 12) {
          sx += i;
          sy += j;
          ++n;
        }
      }
    }
    XDestroyImage(image);
    if (n < 100) return false;
    *x = left + static_cast<int>(sx / n);
    *y = top + static_cast<int>(sy / n);
    return true;
  }

 private:
  Display* m_display;
};

// The program: its process, its window's client area and its error output,
// where the heap's figures are written.
class CProgram {
 public:
  CProgram(const std::string& program, const std::string& errors) : m_errors(errors) {
    m_pid = fork();
    if (m_pid == 0) {
      setpgid(0, 0);
      const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (file >= 0) dup2(file, 2);
      setenv("G_SLICE", "always-malloc", 1);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(m_pid, m_pid);
  }
  ~CProgram() {
    kill(-m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  pid_t Pid() const { return m_pid; }
  bool Running() const { return waitpid(m_pid, nullptr, WNOHANG) == 0; }

  // The bytes of the heap in use now: the C library's own figure, asked
  // with a debugger attached for the moment (the program is stopped while
  // it answers); -1 when it could not be read.
  long long HeapInUse() {
    const std::string command = "gdb -nx -batch -p " + std::to_string(m_pid) +
                                " -ex 'call (void) malloc_stats()' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return -1;
    // The last figures written: "Total (incl. mmap):" then its "in use
    // bytes" line.
    std::ifstream in(m_errors);
    long long inUse = -1;
    bool total = false;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Total (incl. mmap):", 0) == 0) {
        total = true;
      } else if (total && line.find("in use bytes") != std::string::npos) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) inUse = std::atoll(line.c_str() + equals + 1);
        total = false;
      }
    }
    return inUse;
  }

 private:
  pid_t m_pid;
  std::string m_errors;
};

pid_t StartManager() {
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(child, child);
  return child;
}

// The hand: pointer, buttons and keys on the program's window.
class CHand {
 public:
  explicit CHand(e2e::CXInput& x) : m_x(x) {}
  void Move(int x, int y, int settleMs = 40) {
    m_x.MoveTo(x, y);
    Sleep(settleMs);
  }
  void Button(int button, bool down, int settleMs = 150) {
    m_x.Button(button, down);
    Sleep(settleMs);
  }
  void Click(int x, int y) {
    Move(x, y, 200);
    Button(1, true, 100);
    Button(1, false, 600);
  }
  void Glide(int fromX, int fromY, int toX, int toY, int steps = 12) {
    for (int i = 1; i <= steps; ++i)
      Move(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    Sleep(300);
  }
  // The first button pressed at one place and the pointer carried to
  // another, the button still held.
  void PickUp(int fromX, int fromY, int toX, int toY) {
    Move(fromX, fromY, 200);
    Button(1, true, 200);
    Glide(fromX, fromY, toX, toY);
  }
  void Key(const char* name, int settleMs = 600) {
    m_x.Key(name);
    Sleep(settleMs);
  }

 private:
  e2e::CXInput& m_x;
};

double Slope(const std::vector<long long>& values) {
  const size_t n = values.size();
  if (n < 2) return 0;
  double mx = 0, my = 0;
  for (size_t i = 0; i < n; ++i) {
    mx += static_cast<double>(i);
    my += static_cast<double>(values[i]);
  }
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double sxy = 0, sxx = 0;
  for (size_t i = 0; i < n; ++i) {
    sxy += (static_cast<double>(i) - mx) * (static_cast<double>(values[i]) - my);
    sxx += (static_cast<double>(i) - mx) * (static_cast<double>(i) - mx);
  }
  return sxy / sxx;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
  const int drags = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
  const std::string only = argc > 3 ? std::string(",") + argv[3] + "," : std::string();
  if (std::system("gdb --version >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "gdb is needed to read the program's heap\n");
    return 2;
  }
  const std::string base = bench::MakeRunFolder(
      "quillary-drag-memory-bench", {"/home", "/data", "/config", "/run", "/desk", "/desk/f1"});
  if (base.empty()) return 2;
  bench::UsePrivateHome(base);
  setenv("XDG_CACHE_HOME", (base + "/home/.cache").c_str(), 1);

  // The desktop: three pictures in its own folder, and the empty folder f1.
  CProfile profile = bench::ProgramSettings();
  CFilingStore& store = TheFilingStore();
  const std::string desk = base + "/desk";
  const bench::LocalDesktop opened = bench::OpenNewLocalDesktop(store, desk);
  FolderRecord root;
  root.NodeKind = KIND_LOCAL_DESKTOP;
  root.RegistrationNo = opened.number;
  if (store.FindFolderByPath(nullptr, root, false) != 0) Fail("desktop folder row");
  FolderRecord f1;
  f1.Path = "f1";
  f1.NodeKind = KIND_LOCAL_FOLDER;
  f1.RegistrationNo = opened.number;
  if (store.FindFolderByPath(nullptr, f1, false) != 0) Fail("folder row");
  AddPicture(store, root.FolderNo, desk, "red", kRed);
  AddPicture(store, root.FolderNo, desk, "green", {40, 180, 60});
  AddPicture(store, root.FolderNo, desk, "blue", {40, 80, 220});
  store.CloseDesktop(0);
  bench::WriteLocalDesktop(profile, 0, opened.mainFile, opened.localDb, bench::Win(desk));
  profile.WriteProfileString("Browser", "CurrentDesktopType", "274");
  profile.WriteProfileString("Browser", "CurrentDesktopID", "1");
  profile.WriteProfileString("Browser", "CurrentDesktopPath", opened.mainFile.c_str());
  profile.WriteProfileInt("Browser", "KankyoViewerWebServer", 0);
  bench::SkipFirstRun(profile);
  profile.WriteProfileInt("Browser", "MainFrameLeft", 0);
  profile.WriteProfileInt("Browser", "MainFrameTop", 0);
  profile.WriteProfileInt("Browser", "MainFrameWidth", 1000);
  profile.WriteProfileInt("Browser", "MainFrameHeight", 760);
  profile.WriteProfileInt("Browser", "MainFrameMaximized", 0);

  e2e::CXInput x;
  if (!x.Usable()) {
    std::fprintf(stderr, "the display has no XTest extension\n");
    return 2;
  }
  const pid_t manager = StartManager();
  Sleep(800);
  const std::string programDir = fs::path(argv[0]).parent_path().string();
  const std::string errors = base + "/stderr.txt";
  auto program = std::make_unique<CProgram>(programDir + "/quillary", errors);
  int ox = 0, oy = 0;
  for (int i = 0; i < 600 && !x.ClientOrigin(kFrameTitle, &ox, &oy); ++i) Sleep(100);
  if (!x.ClientOrigin(kFrameTitle, &ox, &oy)) {
    std::fprintf(stderr, "the main window never showed\n");
    kill(-manager, SIGKILL);
    return 1;
  }
  Sleep(2500);  // the splash closes on its timer
  x.ClientOrigin(kFrameTitle, &ox, &oy);

  CHand hand(x);
  CScreenRead screen;
  // The tree's nodes: the desktop's, and its folder f1 one row below.
  const int treeX = ox + 97, deskY = oy + 225, f1Y = deskY + 23;
  // The document pane.
  const int paneLeft = ox + 236, paneTop = oy + 96, paneWidth = 754, paneHeight = 644;
  const auto findRed = [&](int* rx, int* ry) {
    for (int i = 0; i < 100; ++i) {
      if (screen.Find(kRed, paneLeft, paneTop, paneWidth, paneHeight, rx, ry)) return true;
      Sleep(100);
    }
    return false;
  };
  const auto showFolder = [&](int nodeY) {
    hand.Click(treeX, nodeY);
    Sleep(500);
  };
  showFolder(deskY);
  int rx = 0, ry = 0;
  if (!findRed(&rx, &ry)) {
    std::fprintf(stderr, "the pictures were never shown\n");
    kill(-manager, SIGKILL);
    return 1;
  }

  struct Kind {
    const char* name;
    std::function<bool()> drag;  // one drag; false when the picture is lost
  };
  const Kind kinds[] = {
      {"clicks",
       [&] {
         // Pressed, moved less than a drag's start, let go; the pointer
         // over f1's node and back, no button held.
         hand.Move(rx, ry, 200);
         hand.Button(1, true, 200);
         hand.Move(rx + 1, ry + 1, 300);
         hand.Button(1, false, 300);
         hand.Glide(rx, ry, treeX, f1Y);
         hand.Glide(treeX, f1Y, rx, ry);
         return true;
       }},
      {"cancelled",
       [&] {
         static int turn = 0;
         hand.PickUp(rx, ry, treeX, f1Y);
         if (turn++ % 2 == 0) {
           hand.Key("Escape");
         } else {
           hand.Button(3, true, 200);
           hand.Button(3, false, 600);
         }
         hand.Button(1, false, 800);
         return findRed(&rx, &ry);
       }},
      {"in-place",
       [&] {
         // Let go on an empty place of the view it was taken from,
         // below the pictures, the two places in turn.
         static int turn = 0;
         const int toX = paneLeft + (turn++ % 2 == 0 ? 500 : 200), toY = paneTop + 450;
         hand.PickUp(rx, ry, toX, toY);
         hand.Button(1, false, 1500);
         return findRed(&rx, &ry);
       }},
      {"moved",
       [&] {
         static int turn = 0;
         // Onto f1 and shown there, then back onto the desktop's node and
         // the desktop shown again: each a move.
         const bool there = turn++ % 2 == 0;
         hand.PickUp(rx, ry, treeX, there ? f1Y : deskY);
         hand.Button(1, false, 1500);
         showFolder(there ? f1Y : deskY);
         return findRed(&rx, &ry);
       }},
  };

  bench::PrintLoad("before");
  std::printf("%d counted rounds of %d drags of each kind, after 2 rounds not counted\n", rounds,
              drags);
  int failures = 0;
  for (const Kind& kind : kinds) {
    if (!only.empty() && only.find(std::string(",") + kind.name + ",") == std::string::npos)
      continue;
    std::vector<long long> counted;
    for (int round = -2; round < rounds; ++round) {
      for (int i = 0; i < drags; ++i) {
        if (!kind.drag()) {
          std::fprintf(stderr, "%s: the picture was lost from sight\n", kind.name);
          kill(-manager, SIGKILL);
          return 1;
        }
      }
      Sleep(1000);
      if (!program->Running()) {
        std::fprintf(stderr, "the program ended\n");
        kill(-manager, SIGKILL);
        return 1;
      }
      const long long inUse = program->HeapInUse();
      if (inUse < 0) {
        std::fprintf(stderr, "the heap could not be read\n");
        ++failures;
        continue;
      }
      std::printf("%-10s round %3d: %10lld bytes in use%s\n", kind.name, round + 1, inUse,
                  round < 0 ? " (not counted)" : "");
      std::fflush(stdout);
      if (round >= 0) counted.push_back(inUse);
    }
    const double perRound = Slope(counted);
    std::printf("%-10s: %+.1f kB a round, %+.2f kB a drag over %zu rounds (%+.1f kB first to last)\n",
                kind.name, perRound / 1024, perRound / 1024 / drags, counted.size(),
                counted.empty() ? 0.0 : (counted.back() - counted.front()) / 1024.0);
    std::fflush(stdout);
  }
  bench::PrintLoad("after");
  program.reset();
  kill(-manager, SIGKILL);
  waitpid(manager, nullptr, 0);
  std::error_code ignored;
  fs::remove_all(base, ignored);
  return failures ? 1 : 0;
}
