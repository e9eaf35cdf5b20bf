// Start-up of the main program users run (build/bin/quillary, as it is)
// with a desktop of 500 documents restored at start, against the file
// manager pcmanfm showing the same 500 pictures, both under a window manager
// on the bench's display. Both are watched from outside with the same
// screen watch (the X server's damage reports): from each process's start
// to its first paint and to the last paint before the screen stays still
// for a second. The program's splash window (750 ms, or until a click) is
// told apart: "shown" is the last paint of anything but the splash and
// what its closing uncovers, "settled" the last paint of all. pcmanfm
// makes its thumbnails from the pictures at each start (it keeps none in
// its cache); the program shows the thumbnails it stored. The sides take turns in alternating
// order; printed are each run, the medians, the ratios and the load.
//
// Run under a display:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/bench_app_startup [rounds] [documents]
// (default 7 rounds, 500 documents).
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_desktop.h"
#include "bench/bench_program.h"
#include "common/file_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/registry/profile.h"
#include "platform/text/cp932.h"
#include "store/desktop_db.h"
#include "store/filing_store.h"
#include "tests/support/free_port.h"

namespace {

namespace img = platform::imaging;
namespace fs = std::filesystem;

long long NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s failed: %s\n", what,
               platform::text::ToUtf8Lossy(TheFilingStore().Db().GetErrorText()).c_str());
  std::exit(1);
}

// `count` documents in a folder of the desktop, each a 640 x 480 JPEG file
// in `directory` with a 160 x 120 thumbnail and a position stored, as a
// registration leaves them.
void Fill(LONG folderNo, int count, const std::string& directory) {
  CDesktopDb& db = TheFilingStore().Db();
  CAdoConnection& c = *db.MainConnection();
  c.BeginTrans();
  CAdoRecordset items, thumbs;
  items.Open("ItemMST", c, adOpenDynamic, adLockOptimistic, adCmdTable);
  thumbs.Open("ThumbMST", c, adOpenDynamic, adLockOptimistic, adCmdTable);
  ItemRecord item;
  item.ItemType = 5;
  item.Ext = "jpg";
  item.FolderNo = folderNo;
  img::CImage picture, scan;
  img::CImage::Create(160, 120, 24, picture);
  img::CImage::Create(640, 480, 24, scan);
  for (int i = 0; i < count; ++i) {
    char title[32];
    std::snprintf(title, sizeof title, "scan_%05d", i);
    item.Title = title;
    item.ItemDateTime = item.AccessDateTime = 39000.5 + i % 900;
    items.AddNew();
    WriteItemFields(item, items);
    items.Update();
    const LONG itemNo = items.GetField(0L).AsLong();
    const auto colour = static_cast<img::Colour>(0x101010 * (i % 15) + 0x203040);
    img::Fill(picture, colour);
    std::vector<std::uint8_t> bytes;
    img::SaveMemory(picture, img::kFormatJpeg, 24, 20, bytes);
    thumbs.AddNew();
    thumbs.SetField(0L, CDbValue::Integer(itemNo));
    thumbs.SetField(1L, CDbValue::Date(60000.5));
    thumbs.SetField(2L, CDbValue::Integer(160));
    thumbs.SetField(3L, CDbValue::Integer(120));
    thumbs.SetField(4L, CDbValue::Bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    thumbs.Update();
    const std::string sql =
        "INSERT INTO ThumbPos (ItemNo, ThumbIndex, ThumbPosX, ThumbPosY) VALUES (" +
        std::to_string(itemNo) + ", 0, 0, 0)";
    c.Execute(sql.c_str());
    img::Fill(scan, colour);
    std::vector<std::uint8_t> file;
    img::SaveMemory(scan, img::kFormatJpeg, 24, 75, file);
    std::ofstream(directory + "/" + title + ".jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
  }
  items.Close();
  thumbs.Close();
  if (!c.CommitTrans()) Fail("fill");
}

// The screen as the X server reports its changes, with the top-level
// windows that come and go (to tell the splash window apart).
class CScreen {
 public:
  struct Seen {
    double first = 0;    // ms from the start to the first paint
    double shown = 0;    // to the last paint of anything but the splash
    double settled = 0;  // to the last paint of all
    bool ok = false;
  };

  explicit CScreen(int splashWidth, int splashHeight)
      : m_splashWidth(splashWidth), m_splashHeight(splashHeight) {
    m_display = XOpenDisplay(nullptr);
    int error = 0;
    if (!m_display || !XDamageQueryExtension(m_display, &m_damageBase, &error)) return;
    m_damage = XDamageCreate(m_display, DefaultRootWindow(m_display), XDamageReportRawRectangles);
    XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
    XSync(m_display, False);
  }
  ~CScreen() {
    if (m_damage) XDamageDestroy(m_display, m_damage);
    if (m_display) XCloseDisplay(m_display);
  }
  bool Usable() const { return m_damage != 0; }

  void Drain() {
    XSync(m_display, False);
    while (XPending(m_display)) {
      XEvent event;
      XNextEvent(m_display, &event);
    }
  }

  // Watches the process `child` started at `start` until the screen has
  // been still for `quietMs`.
  Seen Watch(pid_t child, long long start, int quietMs, int giveUpMs) {
    struct Paint {
      long long at;
      XRectangle area;
    };
    std::vector<Paint> paints;
    // The splash: the top-level window that takes the picture's size (it is
    // mapped at 1 x 1 and sized afterwards) and goes away.
    XRectangle splashArea{};
    Window splashWindow = 0;
    long long splashGone = 0;
    const int fd = ConnectionNumber(m_display);
    bool settled = false;
    for (;;) {
      while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        const long long now = NowNs();
        if (event.type == ConfigureNotify && event.xconfigure.width == m_splashWidth &&
            event.xconfigure.height == m_splashHeight) {
          splashWindow = event.xconfigure.window;
          splashArea = {static_cast<short>(event.xconfigure.x),
                        static_cast<short>(event.xconfigure.y),
                        static_cast<unsigned short>(m_splashWidth),
                        static_cast<unsigned short>(m_splashHeight)};
        } else if ((event.type == UnmapNotify || event.type == DestroyNotify) && splashWindow &&
                   !splashGone &&
                   (event.type == UnmapNotify ? event.xunmap.window
                                              : event.xdestroywindow.window) == splashWindow) {
          splashGone = now;
        } else if (event.type == m_damageBase + XDamageNotify) {
          paints.push_back({now, reinterpret_cast<const XDamageNotifyEvent&>(event).area});
        }
      }
      const long long now = NowNs();
      const long long quietFrom = paints.empty() ? start : paints.back().at;
      if (!paints.empty() && now - quietFrom >= quietMs * 1000000LL) {
        settled = true;
        break;
      }
      int status = 0;
      if (now - start >= giveUpMs * 1000000LL || waitpid(child, &status, WNOHANG) == child) break;
      pollfd wait{fd, POLLIN, 0};
      poll(&wait, 1, 10);
    }
    Seen seen;
    seen.ok = settled;
    if (paints.empty()) return seen;
    seen.first = (paints.front().at - start) / 1e6;
    seen.settled = (paints.back().at - start) / 1e6;
    // The splash's own pictures (inside its area while it was there) and
    // the repaint of what it covered right after it went are its work.
    for (const Paint& paint : paints) {
      const bool inSplash =
          splashGone && Inside(paint.area, splashArea) && paint.at < splashGone + 300'000'000LL;
      if (m_trace)
        std::fprintf(stderr, "%7.1f %s%dx%d+%d+%d\n", (paint.at - start) / 1e6,
                     inSplash ? "splash " : "", paint.area.width, paint.area.height, paint.area.x,
                     paint.area.y);
      if (!inSplash) seen.shown = (paint.at - start) / 1e6;
    }
    if (m_trace && splashGone)
      std::fprintf(stderr, "splash gone %.1f %dx%d+%d+%d\n", (splashGone - start) / 1e6,
                   splashArea.width, splashArea.height, splashArea.x, splashArea.y);
    return seen;
  }

 private:
  static bool Inside(const XRectangle& a, const XRectangle& b) {
    return a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width &&
           a.y + a.height <= b.y + b.height;
  }

  Display* m_display = nullptr;
  Damage m_damage = 0;
  int m_damageBase = 0;
  bool m_trace = std::getenv("QUILLARY_BENCH_TRACE") != nullptr;
  int m_splashWidth, m_splashHeight;
};

// Starts a program in a process group of its own (it and what it starts end
// together).
pid_t Start(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  setpgid(child, child);
  return child;
}

void End(pid_t child) {
  kill(-child, SIGKILL);
  waitpid(child, nullptr, 0);
  // What else of the group is left goes with it; give it a moment.
  usleep(100000);
}

void PrintLoad(const char* when) {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("load %s: %.2f %.2f %.2f (%ld processors)\n", when, load[0], load[1], load[2],
              sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int documents = argc > 2 ? std::max(1, std::atoi(argv[2])) : 500;
  const std::string base = bench::MakeRunFolder(
      "quillary-startup-bench", {"/home", "/data", "/config", "/run", "/desk", "/desk/docs"});
  if (base.empty()) return 2;
  bench::UsePrivateHome(base);
  setenv("XDG_CACHE_HOME", (base + "/home/.cache").c_str(), 1);

  // The desktop registered as the program registers it, its folder "docs"
  // with the documents, restored at start.
  CProfile profile = bench::ProgramSettings();
  CFilingStore& store = TheFilingStore();
  const std::string desk = base + "/desk";
  const bench::LocalDesktop opened = bench::OpenNewLocalDesktop(store, desk);
  FolderRecord deskRoot;
  deskRoot.Desktop = 1;
  deskRoot.NodeKind = KIND_LOCAL_DESKTOP;
  deskRoot.RegistrationNo = opened.number;
  if (store.FindFolderByPath(nullptr, deskRoot, false) != 0) Fail("desktop folder row");
  FolderRecord docs;
  docs.Path = "docs";
  docs.NodeKind = KIND_LOCAL_FOLDER;
  docs.RegistrationNo = opened.number;
  if (store.FindFolderByPath(nullptr, docs, false) != 0) Fail("folder row");
  Fill(docs.FolderNo, documents, desk + "/docs");
  store.CloseDesktop(0);
  bench::WriteLocalDesktop(profile, 0, opened.mainFile, opened.localDb, bench::Win(desk));
  profile.WriteProfileString("Browser", "CurrentDesktopType", "274");
  profile.WriteProfileString("Browser", "CurrentDesktopID", "0");
  profile.WriteProfileString("Browser", "CurrentDesktopPath", bench::Win(desk + "/docs").c_str());
  bench::SkipFirstRun(profile);
  bench::PlaceMainFrame(profile);
  // The web viewer stays on, as it is by default, on a loopback port of its own.
  const double port = quillary::testing::FreeServerPort();
  profile.WriteProfileBinary("WebViewer", "port", reinterpret_cast<const BYTE*>(&port),
                             sizeof port);

  // pcmanfm in thumbnail view, the same window and thumbnail size.
  const std::string home = base + "/home";
  bench::ConfigurePcmanfm(home);

  // For profiling: the prepared home is kept and the programs are left to be
  // started by hand (HOME and the XDG folders as above).
  if (std::getenv("QUILLARY_BENCH_PREPARE_ONLY")) {
    std::printf("prepared in %s\n", base.c_str());
    return 0;
  }

  // The size of the program's splash picture, to tell its window apart.
  const std::string programDir = fs::path(argv[0]).parent_path().string();
  int splashWidth = 0, splashHeight = 0;
  {
    std::ifstream bmp(programDir + "/Splash.bmp", std::ios::binary);
    unsigned char header[26] = {};
    if (bmp.read(reinterpret_cast<char*>(header), sizeof header)) {
      std::memcpy(&splashWidth, header + 18, 4);
      std::memcpy(&splashHeight, header + 22, 4);
      splashHeight = std::abs(splashHeight);
    }
  }
  CScreen screen(splashWidth, splashHeight);
  if (!screen.Usable()) {
    std::fprintf(stderr, "the display has no damage extension\n");
    return 2;
  }
  // The window manager users have.
  const pid_t manager = Start({"openbox", "--sm-disable"}, {});
  usleep(800000);

  const std::vector<std::string> program = {programDir + "/quillary"};
  const std::vector<std::string> peer = {"pcmanfm", "--no-desktop", desk + "/docs"};
  auto run = [&](const std::vector<std::string>& command) {
    screen.Drain();
    const long long start = NowNs();
    const pid_t child = Start(command, {});
    const CScreen::Seen seen = screen.Watch(child, start, 1000, 60000);
    End(child);
    return seen;
  };
  // The first start of each builds its caches (fonts; pcmanfm's
  // thumbnails): shown, not counted.
  const CScreen::Seen warmProgram = run(program);
  const CScreen::Seen warmPeer = run(peer);
  std::printf(
      "start-up with %d documents shown: first runs (not counted): program %.0f ms, "
      "pcmanfm %.0f ms\n",
      documents, warmProgram.settled, warmPeer.settled);
  if (!warmProgram.ok || !warmPeer.ok) {
    std::fprintf(stderr, "a first run never settled (program %d, pcmanfm %d)\n", warmProgram.ok,
                 warmPeer.ok);
    End(manager);
    return 1;
  }

  PrintLoad("before");
  std::vector<double> firsts, shown, settled, peerFirsts, peerLasts, ratios;
  for (int round = 0; round < rounds; ++round) {
    CScreen::Seen ours, theirs;
    if (round % 2 == 0) {
      ours = run(program);
      theirs = run(peer);
    } else {
      theirs = run(peer);
      ours = run(program);
    }
    std::printf(
        "round %d: program first change %6.0f ms, shown %6.0f ms, settled %6.0f ms%s; pcmanfm "
        "first change %6.0f ms, settled %6.0f ms%s%s\n",
        round + 1, ours.first, ours.shown, ours.settled, ours.ok ? "" : " (never settled)",
        theirs.first, theirs.settled, theirs.ok ? "" : " (never settled)",
        round % 2 ? ", pcmanfm first" : "");
    if (!ours.ok || !theirs.ok) continue;
    firsts.push_back(ours.first);
    shown.push_back(ours.shown);
    settled.push_back(ours.settled);
    peerFirsts.push_back(theirs.first);
    peerLasts.push_back(theirs.settled);
    ratios.push_back(ours.shown / theirs.settled);
  }
  PrintLoad("after");
  End(manager);
  const double peerLast = Median(peerLasts);
  std::printf(
      "medians of %zu rounds, watched on the screen: program first change %.0f ms, desktop "
      "shown %.0f ms, screen settled %.0f ms (the splash's 750 ms included); pcmanfm first "
      "change %.0f ms, settled %.0f ms\n",
      shown.size(), Median(firsts), Median(shown), Median(settled), Median(peerFirsts), peerLast);
  const double firstRatio = Median(firsts) / Median(peerFirsts);
  const double shownRatio = Median(shown) / peerLast;
  std::printf(
      "ratio to pcmanfm: first change %.2f, settled (the desktop shown, the splash apart) %.2f "
      "(per round %.2f-%.2f), settled with the splash %.2f; goal 1.2 or less for the first "
      "change and the settled screen: %s\n",
      firstRatio, shownRatio, ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end()),
      ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end()),
      Median(settled) / peerLast, firstRatio <= 1.2 && shownRatio <= 1.2 ? "met" : "NOT MET");
  fs::remove_all(base);
  return 0;
}
