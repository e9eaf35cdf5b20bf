// The reader of last resort: the picture kinds the engine has no codec of its
// own for. Their size comes from the file's header wherever the kind has
// one, here, without decoding anything. Their pixels come from quillpict,
// a program of its own in the program folder (reader/reader.h): it opens
// GraphicsMagick (PICT, SGI, X bitmaps, pixmaps and window dumps, the PBM
// family, PhotoCD, Windows metafiles, WordPerfect graphics, DICOM, Group 3
// fax), ImageMagick (Photoshop files) or Ghostscript's library (EPS pages),
// so the program never loads any of them. CALS files are read here: a text
// header and Group 4 data the TIFF reader decodes. The same program writes
// EPS, Photoshop and PICT files; an EPS file's preview, a TIFF or a
// metafile, is written by the engine.
//
// Every such file is hostile input. The reader is started with exec through
// the platform's spawning (which makes this process not open to it), bounds
// and confines itself before it reads a byte (memory; processor time by
// kind and pixels; platform/confine), and is read through a pipe, every
// size it answers checked. A run that uses up its processor time is too
// slow, whatever the library made of the signal; one that stops using any
// is ended as too slow too; one that could not confine itself says so by
// its exit code and read nothing (kErrNotConfined). On the window's thread
// the wait runs on a helper thread while the window goes on answering
// (SetReaderWait), and a cancel of the load's progress ends the reader at
// once. What a file answered is kept for a while, so that asking a file's
// size again, or loading it after its size was asked, does not read it
// again; bytes read whole are remembered, and may take longer at a later
// read (AllowedSeconds).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/confine/confine.h"
#include "platform/imaging/codecs.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/imaging/reader/reader.h"
#include "platform/imaging/result.h"
#include "platform/imaging/tiff_mem.h"
#include "platform/process/spawn.h"
#include "platform/sys/sysapi.h"

namespace platform::imaging {
namespace {

struct ReaderWait {
  std::mutex lock;
  std::function<bool()> wait;
  std::thread::id thread;
};

ReaderWait& TheReaderWait() {
  static ReaderWait* wait = new ReaderWait;
  return *wait;
}

// How the reading program ended the last read of this thread that it ended
// for a reason of the reading (TakeReaderEnd).
thread_local int t_readerEnd = kOk;

}  // namespace

int TakeReaderEnd() {
  const int end = t_readerEnd;
  t_readerEnd = kOk;
  return end;
}

void SetReaderWait(std::function<bool()> wait) {
  ReaderWait& w = TheReaderWait();
  std::lock_guard<std::mutex> guard(w.lock);
  w.wait = std::move(wait);
  w.thread = std::this_thread::get_id();
}

namespace detail {
namespace {

namespace rd = platform::imaging::reader;
using rd::Answer;
using rd::PixelKind;

constexpr std::int64_t kOutsideMaxPixels = rd::kMaxPixels;
// EPS pages are rendered at this resolution, or lower when the page would
// have more pixels than the bound.
constexpr int kEpsDpi = 300;
// How often the window is let answer while a reader runs.
constexpr int kWaitSliceMs = 30;

std::int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// ---- the reader program ----

enum class RunEnd { Answered, TooSlow, Failed, Cancelled, NotStarted, NotConfined };

// A reader that has used no processor time for this long waits for what
// will not come: it is ended as too slow. One that keeps working may take
// its processor time, however busy the machine; the wall-clock time it may
// take in all is many times that, for a machine too busy to let it run.
constexpr std::int64_t kIdleMs = 20000;
constexpr std::int64_t kWallPerCpuSecondMs = 10000;
constexpr std::int64_t kWallExtraMs = 30000;

// A run's answer, collected off the window's thread.
struct RunState {
  pid_t pid = -1;
  int fd = -1;
  std::size_t limit = 0;
  int cpuSeconds = 0;
  std::atomic<bool> cancel{false};
  std::vector<std::uint8_t> out;
  RunEnd end = RunEnd::Failed;
};

// The processor time a process has used so far, in milliseconds; -1 when
// it cannot be told.
std::int64_t CpuMs(clockid_t clock) {
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return -1;
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// How a reader that was not ended here ended: an answer, its processor
// time used up (by SIGXCPU, by the kill a second later, or by a library's
// own handler of SIGXCPU, whatever exit code that gives), no confinement,
// or a failure.
RunEnd EndOf(int status, const rusage& usage, int cpuSeconds, bool answered) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && answered) return RunEnd::Answered;
  if (WIFEXITED(status) && WEXITSTATUS(status) == platform::confine::kExitNotConfined)
    return RunEnd::NotConfined;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) return RunEnd::TooSlow;
  const std::int64_t usedMs =
      (static_cast<std::int64_t>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000 +
      (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
  // The limit is checked at the scheduler's ticks.
  return usedMs + 50 >= static_cast<std::int64_t>(cpuSeconds) * 1000 ? RunEnd::TooSlow
                                                                     : RunEnd::Failed;
}

// Waits for the reader's end (`block`: for as long as it takes); false
// when it has not ended.
bool Reap(pid_t pid, bool block, int& status, rusage& usage) {
  for (;;) {
    const pid_t done = wait4(pid, &status, block ? 0 : WNOHANG, &usage);
    if (done == pid) return true;
    if (done < 0 && errno == EINTR) continue;
    return false;
  }
}

// Reads the answer until the reader closes its end, then takes its exit.
void Collect(RunState& run) {
  std::uint8_t buffer[65536];
  bool eof = false;
  run.end = RunEnd::Failed;
  clockid_t clock{};
  const bool clocked = clock_getcpuclockid(run.pid, &clock) == 0;
  const std::int64_t start = NowMs();
  const std::int64_t deadline = start + run.cpuSeconds * kWallPerCpuSecondMs + kWallExtraMs;
  std::int64_t lastCpu = -1, lastWork = start;
  // Whether the reader has stopped working or taken too long.
  auto stalled = [&] {
    const std::int64_t now = NowMs();
    if (now >= deadline) return true;
    const std::int64_t cpu = clocked ? CpuMs(clock) : -1;
    if (cpu < 0 || cpu != lastCpu) {
      lastCpu = cpu;
      lastWork = now;
    }
    return now - lastWork >= kIdleMs;
  };
  while (!eof) {
    if (run.cancel) {
      run.end = RunEnd::Cancelled;
      break;
    }
    if (stalled()) {
      run.end = RunEnd::TooSlow;
      break;
    }
    pollfd p{run.fd, POLLIN, 0};
    const int ready = poll(&p, 1, 50);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;
    const ssize_t n = read(run.fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) break;
    if (n == 0) {
      eof = true;
      break;
    }
    if (run.out.size() + static_cast<std::size_t>(n) > run.limit) break;
    run.out.insert(run.out.end(), buffer, buffer + n);
  }
  int status = 0;
  rusage usage{};
  if (eof) {
    // The reader has closed its answer and is ending.
    while (!run.cancel && !stalled()) {
      if (Reap(run.pid, false, status, usage)) {
        run.end = EndOf(status, usage, run.cpuSeconds, true);
        return;
      }
      struct timespec pause {
        0, 5 * 1000 * 1000
      };
      nanosleep(&pause, nullptr);
    }
    run.end = run.cancel ? RunEnd::Cancelled : RunEnd::TooSlow;
  }
  kill(run.pid, SIGKILL);
  // Ended by its processor time before it answered, or by itself before
  // the kill.
  if (Reap(run.pid, true, status, usage) && run.end == RunEnd::Failed)
    run.end = EndOf(status, usage, run.cpuSeconds, false);
}

// Waits for a run. On the thread that set the reader wait (the window's)
// the answer is collected on a helper thread while the wait is called, or,
// when the load reports its progress, the progress is (which lets the
// window answer too); either one's cancel ends the reader at once.
void Await(RunState& run, CProgress* progress) {
  ReaderWait& w = TheReaderWait();
  std::function<bool()> wait;
  {
    std::lock_guard<std::mutex> guard(w.lock);
    if (w.wait && w.thread == std::this_thread::get_id()) wait = w.wait;
  }
  if (!wait) {
    Collect(run);
    return;
  }
  const bool reports = progress && progress->Active();
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  std::thread collector([&] {
    Collect(run);
    std::lock_guard<std::mutex> guard(lock);
    done = true;
    ended.notify_all();
  });
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(lock);
      if (ended.wait_for(guard, std::chrono::milliseconds(kWaitSliceMs), [&] { return done; }))
        break;
    }
    const bool goOn = reports ? progress->Tick() : wait();
    if (!goOn) {
      run.cancel = true;
      break;
    }
  }
  collector.join();
}

// Runs the reader of the program folder with `arguments` (after the
// program's name), the bytes of `input` on its standard input, for at most
// `cpuSeconds` of processor time; its answer, at most `limit` bytes, in
// `out`.
RunEnd RunReader(const std::vector<std::string>& arguments, const std::uint8_t* input,
                 std::size_t inputSize, std::size_t limit, int cpuSeconds, CProgress* progress,
                 std::vector<std::uint8_t>& out) {
  const int memory = memfd_create("quillpict-input", MFD_CLOEXEC);
  if (memory < 0) return RunEnd::NotStarted;
  if (!rd::WriteAll(memory, input, inputSize) || lseek(memory, 0, SEEK_SET) != 0) {
    close(memory);
    return RunEnd::NotStarted;
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    close(memory);
    return RunEnd::NotStarted;
  }
  platform::process::CSpawnRequest request;
  request.program = platform::sys::ProgramFolderPosix() + "/" + rd::kProgramName;
  request.arguments = {rd::kProgramName};
  request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
  request.quiet = true;
  request.inputFd = memory;
  request.outputFd = pipeFds[1];
  request.reader = true;
  RunState run;
  const bool started = platform::process::Spawn(request, run.pid);
  close(pipeFds[1]);
  close(memory);
  if (!started) {
    close(pipeFds[0]);
    return RunEnd::NotStarted;
  }
  run.fd = pipeFds[0];
  run.limit = limit;
  run.cpuSeconds = cpuSeconds;
  Await(run, progress);
  close(run.fd);
  out = std::move(run.out);
  return run.end;
}

int ResultOf(RunEnd end) {
  switch (end) {
    case RunEnd::TooSlow:
      return kErrTooSlow;
    case RunEnd::Cancelled:
      return kErrCancelled;
    case RunEnd::NotStarted:
      return kErrFormatUnknown;
    case RunEnd::NotConfined:
      return kErrNotConfined;
    default:
      return kErrFileCorrupt;
  }
}

// ---- what files answered, kept for a while ----

// A fingerprint of a file's bytes.
std::uint64_t Fingerprint(Span s) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size;
  std::size_t i = 0;
  for (; i + 8 <= s.size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data + i, 8);
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  }
  for (; i < s.size; ++i) h = (h ^ s.data[i]) * 0x100000001B3ull;
  return h ^ (h >> 31);
}

struct Kept {
  std::uint64_t print = 0;
  std::size_t size = 0;
  std::int64_t when = 0;
  int infoResult = -1;  // -1: not asked
  FileInfo info;
  int loadResult = -1;  // a failure of a load; -1: none kept
  CImage image;         // a page read to learn its size
};

// Answers that depend on the machine's load (too slow) are kept for a
// minute; what the bytes alone decide, for as long as there is room.
constexpr std::int64_t kSlowKeptMs = 60000;
constexpr std::size_t kKeptFiles = 16;
// The files read whole that are remembered (see AllowedSeconds).
constexpr std::size_t kWholeFiles = 1024;

class CKeptAnswers {
 public:
  bool Info(Span s, FileInfo& info, int& result) {
    std::lock_guard<std::mutex> guard(m_lock);
    Kept* k = Find(s);
    if (!k || k->infoResult < 0) return false;
    info = k->info;
    result = k->infoResult;
    return true;
  }
  bool Load(Span s, CImage& image, int& result) {
    std::lock_guard<std::mutex> guard(m_lock);
    Kept* k = Find(s);
    if (!k) return false;
    if (k->loadResult >= 0) {
      result = k->loadResult;
      return true;
    }
    if (k->image.Empty()) return false;
    image = k->image;
    result = image.Empty() ? kErrNoMemory : kOk;
    return true;
  }
  void KeepInfo(Span s, const FileInfo& info, int result) {
    // A cancel is the user's; a reader that could not be confined says
    // nothing of the file.
    if (result == kErrCancelled || result == kErrNotConfined) return;
    std::lock_guard<std::mutex> guard(m_lock);
    Kept& k = Entry(s);
    k.info = info;
    k.infoResult = result;
  }
  // Whether the same bytes were read whole before in this run.
  bool ReadWhole(Span s) {
    const Whole whole{Fingerprint(s), s.size};
    std::lock_guard<std::mutex> guard(m_lock);
    return std::find(m_whole.begin(), m_whole.end(), whole) != m_whole.end();
  }
  void KeepReadWhole(Span s) {
    const Whole whole{Fingerprint(s), s.size};
    std::lock_guard<std::mutex> guard(m_lock);
    m_whole.remove(whole);
    m_whole.push_front(whole);
    if (m_whole.size() > kWholeFiles) m_whole.pop_back();
  }
  void KeepLoad(Span s, int result, const CImage* image) {
    if (result == kErrCancelled || result == kErrNoMemory || result == kErrNotConfined) return;
    std::lock_guard<std::mutex> guard(m_lock);
    Kept& k = Entry(s);
    if (result != kOk) {
      k.loadResult = result;
    } else if (image) {
      // One page is kept at a time: they can be large.
      for (Kept& other : m_kept) other.image = CImage();
      k.image = *image;
    }
  }

 private:
  Kept* Find(Span s) {
    const std::uint64_t print = Fingerprint(s);
    const std::int64_t now = NowMs();
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
      if (it->print != print || it->size != s.size) continue;
      const bool slow = it->infoResult == kErrTooSlow || it->loadResult == kErrTooSlow;
      if (slow && now - it->when > kSlowKeptMs) {
        m_kept.erase(it);
        return nullptr;
      }
      m_kept.splice(m_kept.begin(), m_kept, it);
      return &m_kept.front();
    }
    return nullptr;
  }
  Kept& Entry(Span s) {
    if (Kept* k = Find(s)) {
      k->when = NowMs();
      return *k;
    }
    if (m_kept.size() >= kKeptFiles) m_kept.pop_back();
    m_kept.emplace_front();
    Kept& k = m_kept.front();
    k.print = Fingerprint(s);
    k.size = s.size;
    k.when = NowMs();
    return k;
  }

  struct Whole {
    std::uint64_t print;
    std::size_t size;
    bool operator==(const Whole&) const = default;
  };

  std::mutex m_lock;
  std::list<Kept> m_kept;
  std::list<Whole> m_whole;  // the latest first
};

CKeptAnswers& TheKeptAnswers() {
  static CKeptAnswers* kept = new CKeptAnswers;
  return *kept;
}

// The processor time a read of the file `s` may take: what its kind needs
// for its pixels (`pixels`, kMaxPixels when unknown), whichever command
// reads it. The time one read takes varies by a tenth and more from one
// read to the next (six reads of one Ghostscript page on one machine took
// from 9.0 to 10.9 s of processor time), so a file that needs about its
// bound would be read one time and refused the next: bytes read whole once
// in this run may take, at later reads, what their kind may take at the
// pixel bound.
int AllowedSeconds(Span s, rd::Mode mode, rd::Kind kind, std::int64_t pixels) {
  return rd::CpuSeconds(mode, kind, TheKeptAnswers().ReadWhole(s) ? kOutsideMaxPixels : pixels);
}

// ---- headers ----

// Whether `n` bytes from `at` lie within the span.
bool Holds(Span s, std::size_t at, std::size_t n) { return at <= s.size && n <= s.size - at; }

std::string_view Text(Span s, std::size_t max) {
  return std::string_view(reinterpret_cast<const char*>(s.data), std::min(s.size, max));
}

// A decimal number at `at` (after blanks), at most 9 digits; false when
// there is none.
bool DecimalAt(std::string_view text, std::size_t& at, std::int64_t& value) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  std::size_t digits = 0;
  value = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && digits < 10) {
    value = value * 10 + (text[at++] - '0');
    ++digits;
  }
  return digits > 0 && digits < 10;
}

// A whitespace-separated number of a PNM header; false at the end.
bool PnmNumber(const std::uint8_t* data, std::size_t size, std::size_t& at, std::int64_t& value) {
  while (at < size) {
    if (data[at] == '#') {
      while (at < size && data[at] != '\n' && data[at] != '\r') ++at;
    } else if (std::isspace(data[at])) {
      ++at;
    } else {
      break;
    }
  }
  if (at >= size || !std::isdigit(data[at])) return false;
  value = 0;
  while (at < size && std::isdigit(data[at]) && value < (std::int64_t{1} << 40))
    value = value * 10 + (data[at++] - '0');
  return true;
}

// The PostScript part of an EPS file: the whole file, or the section a
// binary (DOS) EPS header points at.
bool PostScriptPart(Span s, const std::uint8_t*& begin, std::size_t& size) {
  if (s.size >= 30 && Le32(s.data) == 0xC6D3D0C5u) {
    const std::uint32_t offset = Le32(s.data + 4), length = Le32(s.data + 8);
    if (offset > s.size || length > s.size - offset || length == 0) return false;
    begin = s.data + offset;
    size = length;
    return true;
  }
  begin = s.data;
  size = s.size;
  return true;
}

// The bounding box in points from the "%%BoundingBox:" comment (the
// trailer's when the header defers to it); false when there is none.
bool BoundingBox(const std::uint8_t* ps, std::size_t size, double box[4]) {
  const std::string_view text(reinterpret_cast<const char*>(ps), size);
  constexpr std::string_view kKey = "%%BoundingBox:";
  std::size_t at = 0;
  while ((at = text.find(kKey, at)) != std::string_view::npos) {
    if (at != 0 && text[at - 1] != '\n' && text[at - 1] != '\r') {
      at += kKey.size();
      continue;
    }
    const std::size_t end = text.find_first_of("\r\n", at);
    std::string line(text.substr(at + kKey.size(), end == std::string_view::npos
                                                       ? std::string_view::npos
                                                       : end - at - kKey.size()));
    if (line.find("atend") == std::string::npos &&
        std::sscanf(line.c_str(), "%lf %lf %lf %lf", &box[0], &box[1], &box[2], &box[3]) == 4 &&
        box[2] > box[0] && box[3] > box[1] && box[2] - box[0] < 1e6 && box[3] - box[1] < 1e6) {
      return true;
    }
    at += kKey.size();
  }
  return false;
}

// The rendering resolution and pixel size of an EPS page.
int EpsGeometry(Span s, int& dpi, std::int64_t& width, std::int64_t& height) {
  const std::uint8_t* ps = nullptr;
  std::size_t size = 0;
  double box[4];
  if (!PostScriptPart(s, ps, size) || !BoundingBox(ps, size, box)) return kErrFileCorrupt;
  const double w = box[2] - box[0], h = box[3] - box[1];
  dpi = kEpsDpi;
  auto pixels = [&](double points) {
    return static_cast<std::int64_t>(std::ceil(points * dpi / 72.0));
  };
  while (dpi > 9 && pixels(w) * pixels(h) > kOutsideMaxPixels / 2) dpi /= 2;
  width = pixels(w);
  height = pixels(h);
  if (width * height > kOutsideMaxPixels / 2) return kErrImageTooLarge;
  return CheckDimensions(width, height);
}

// The DICOM data element (0028,eeee) of type US: its value, from the
// first one in the file (the picture's own; those of an icon come later).
bool DicomShort(Span s, std::uint16_t element, std::uint16_t& value) {
  const std::uint8_t tag[4] = {0x28, 0x00, static_cast<std::uint8_t>(element),
                               static_cast<std::uint8_t>(element >> 8)};
  const std::size_t end = std::min<std::size_t>(s.size, std::size_t{1} << 20);
  for (std::size_t at = 132; at + 10 <= end; ++at) {
    if (std::memcmp(s.data + at, tag, 4) != 0) continue;
    const std::uint8_t* p = s.data + at + 4;
    if (p[0] == 'U' && p[1] == 'S' && Le16(p + 2) == 2) {  // explicit VR
      value = Le16(p + 4);
      return true;
    }
    if (Le32(p) == 2) {  // implicit VR
      value = Le16(p + 4);
      return true;
    }
  }
  return false;
}

// The resolution of a Photoshop file, from its image resource 0x03ED
// (16.16 fixed point, per inch or per centimetre); left as it is when the
// file has none.
void PsdResolution(Span s, FileInfo& info) {
  if (!Holds(s, 26, 4)) return;
  std::size_t at = 26 + 4 + static_cast<std::size_t>(Be32(s.data + 26));  // colour mode data
  if (!Holds(s, at, 4)) return;
  const std::size_t end = std::min(s.size, at + 4 + static_cast<std::size_t>(Be32(s.data + at)));
  at += 4;
  while (at + 12 <= end && std::memcmp(s.data + at, "8BIM", 4) == 0) {
    const unsigned id = Be16(s.data + at + 4);
    std::size_t next =
        at + 6 + ((1 + static_cast<std::size_t>(s.data[at + 6]) + 1) & ~std::size_t{1});
    if (next + 4 > end) return;
    const std::size_t size = Be32(s.data + next);
    next += 4;
    if (size > end - next) return;
    if (id == 0x03ED && size >= 16) {
      const auto dpi = [&](std::size_t off) {
        double value = Be32(s.data + next + off) / 65536.0;
        if (Be16(s.data + next + off + 4) == 2) value *= 2.54;
        return value >= 1 && value <= 100000 ? static_cast<int>(value + 0.5) : 0;
      };
      if (const int x = dpi(0), y = dpi(8); x > 0 && y > 0) {
        info.xResolution = x;
        info.yResolution = y;
      }
      return;
    }
    at = next + ((size + 1) & ~std::size_t{1});
  }
}

// A CALS header record's text ("rpelcnt: 001728,002200"), from the 128-byte
// records before the picture.
bool CalsRecord(Span s, std::string_view key, std::string_view& value) {
  for (std::size_t at = 0; at + 128 <= std::min<std::size_t>(s.size, 2048); at += 128) {
    const std::string_view record(reinterpret_cast<const char*>(s.data + at), 128);
    if (record.substr(0, key.size()) == key) {
      value = record.substr(key.size());
      return true;
    }
  }
  return false;
}

// The first number and the one after a comma of a CALS record.
bool CalsPair(Span s, std::string_view key, std::int64_t& first, std::int64_t& second) {
  std::string_view value;
  if (!CalsRecord(s, key, value)) return false;
  std::size_t at = 0;
  if (!DecimalAt(value, at, first)) return false;
  if (at >= value.size() || value[at] != ',') return false;
  ++at;
  return DecimalAt(value, at, second);
}

constexpr std::size_t kCalsHeaderBytes = 2048;

// Whether raw Group 3 data starts here: an end-of-line code (eleven zero
// bits and a one) first, and more of them soon after, as each row has one.
bool LooksLikeFax(Span s) {
  if (s.size < 64 || s.data[0] != 0) return false;
  if ((s.data[1] & 0xF0) != 0x10 && s.data[1] != 0x01) return false;
  int zeros = 0, lines = 0;
  const std::size_t end = std::min<std::size_t>(s.size, 2048);
  for (std::size_t i = 0; i < end; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      if (((s.data[i] >> bit) & 1) == 0) {
        ++zeros;
      } else {
        if (zeros >= 11) ++lines;
        zeros = 0;
      }
    }
  }
  return lines >= 3;
}

std::int64_t Ceil72(std::int64_t units, std::int64_t perInch) {
  return (units * 72 + perInch - 1) / perInch;
}

// Where a PICT picture starts: behind the 512-byte header of a file, or at
// the start of a bare resource; its version opcode follows the size and
// the frame. -1 when there is none.
long PictBase(Span s) {
  for (const std::size_t base : {std::size_t{512}, std::size_t{0}}) {
    if (s.size < base + 14) continue;
    const std::uint8_t* v = s.data + base + 10;
    if ((v[0] == 0x11 && v[1] == 0x01) ||
        (v[0] == 0x00 && v[1] == 0x11 && v[2] == 0x02 && v[3] == 0xFF))
      return static_cast<long>(base);
  }
  return -1;
}

constexpr int kNeedsReader = -1;

// What the header holds: format, size, depth, resolution. kNeedsReader for
// the kinds whose header does not hold the size.
int HeaderInfo(Span s, Container c, FileInfo& info) {
  const std::uint8_t* p = s.data;
  std::int64_t w = 0, h = 0;
  info.bits = 24;
  info.xResolution = info.yResolution = 96;
  switch (c) {
    case Container::Pnm: {
      const int digit = p[1] - '0';
      std::size_t at = 2;
      std::int64_t maxval = 1;
      if (!PnmNumber(p, s.size, at, w) || !PnmNumber(p, s.size, at, h)) return kErrFileCorrupt;
      if (digit != 1 && digit != 4 && (!PnmNumber(p, s.size, at, maxval) || maxval < 1))
        return kErrFileCorrupt;
      info.bits = digit == 1 || digit == 4 ? 1 : digit == 2 || digit == 5 ? 8 : 24;
      info.greyscale = info.bits == 8;
      break;
    }
    case Container::Xbm: {
      const std::string_view text = Text(s, 1024);
      for (const auto& [key, value] :
           {std::pair<std::string_view, std::int64_t*>{"_width", &w}, {"_height", &h}}) {
        std::size_t at = text.find(key);
        if (at == std::string_view::npos || !DecimalAt(text, at += key.size(), *value))
          return kErrFileCorrupt;
      }
      info.bits = 1;
      break;
    }
    case Container::Xpm: {
      const std::string_view text = Text(s, 64 * 1024);
      const std::size_t brace = text.find('{');
      std::size_t at = brace == std::string_view::npos ? brace : text.find('"', brace);
      if (at == std::string_view::npos || !DecimalAt(text, ++at, w) || !DecimalAt(text, at, h))
        return kErrFileCorrupt;
      break;
    }
    case Container::Xwd: {
      w = Be32(p + 16);
      h = Be32(p + 20);
      const std::uint32_t visualClass = Be32(p + 44);
      if (visualClass <= 1) {  // static grey, grey scale
        info.bits = 8;
        info.greyscale = true;
      }
      break;
    }
    case Container::Sgi: {
      w = Be16(p + 6);
      h = Be16(p + 4) == 1 ? 1 : Be16(p + 8);
      const unsigned channels = Be16(p + 4) < 3 ? 1 : Be16(p + 10);
      if (channels <= 2) {
        info.bits = 8;
        info.greyscale = true;
      }
      break;
    }
    case Container::PhotoCd: {
      if (!Holds(s, 0x0E02, 1)) return kErrFileCorrupt;
      const bool turned = (p[0x0E02] & 1) != 0;
      w = turned ? 512 : 768;
      h = turned ? 768 : 512;
      break;
    }
    case Container::Wmf: {
      if (Le32(p) != 0x9AC6CDD7u) return kNeedsReader;
      const auto coordinate = [&](std::size_t at) {
        return static_cast<std::int64_t>(static_cast<std::int16_t>(Le16(p + at)));
      };
      const std::int64_t perInch = Le16(p + 14);
      if (perInch == 0) return kErrFileCorrupt;
      w = Ceil72(std::abs(coordinate(10) - coordinate(6)), perInch);
      h = Ceil72(std::abs(coordinate(12) - coordinate(8)), perInch);
      break;
    }
    case Container::Eps: {
      int dpi = 0;
      const int rc = EpsGeometry(s, dpi, w, h);
      if (rc != kOk) return rc;
      info.xResolution = info.yResolution = dpi;
      break;
    }
    case Container::Psd: {
      h = Be32(p + 14);
      w = Be32(p + 18);
      if (w <= 0 || h <= 0) return kErrFileCorrupt;
      if (w > 30000 || h > 30000) return kErrImageTooLarge;
      const unsigned mode = Be16(p + 24);
      info.bits = mode == 0 ? 1 : mode == 1 || mode == 8 ? 8 : 24;
      info.greyscale = info.bits == 8;
      PsdResolution(s, info);
      break;
    }
    case Container::Pict: {
      const std::size_t base = static_cast<std::size_t>(std::max(0L, PictBase(s)));
      const auto coordinate = [&](std::size_t at) {
        return static_cast<std::int64_t>(static_cast<std::int16_t>(Be16(p + base + at)));
      };
      w = coordinate(8) - coordinate(4);
      h = coordinate(6) - coordinate(2);
      break;
    }
    case Container::Dicom: {
      std::uint16_t rows = 0, columns = 0, samples = 1;
      if (!DicomShort(s, 0x0010, rows) || !DicomShort(s, 0x0011, columns)) return kErrFileCorrupt;
      DicomShort(s, 0x0002, samples);
      w = columns;
      h = rows;
      info.bits = samples == 1 ? 8 : 24;
      info.greyscale = samples == 1;
      break;
    }
    case Container::Cals: {
      std::int64_t dpi = 0;
      std::string_view value;
      if (!CalsPair(s, "rpelcnt:", w, h)) return kErrFileCorrupt;
      if (CalsRecord(s, "rdensty:", value)) {
        std::size_t at = 0;
        DecimalAt(value, at, dpi);
      }
      info.bits = 1;
      info.xResolution = info.yResolution = dpi > 0 && dpi <= 10000 ? static_cast<int>(dpi) : 200;
      break;
    }
    default:
      return kNeedsReader;
  }
  if (w <= 0 || h <= 0) return kErrFileCorrupt;
  if (w > rd::kMaxSide || h > rd::kMaxSide || w * h > kOutsideMaxPixels) return kErrImageTooLarge;
  const int rc = CheckDimensions(w, h);
  if (rc != kOk) return rc;
  info.width = static_cast<int>(w);
  info.height = static_cast<int>(h);
  return kOk;
}

// The kinds whose header size the reader must find again: the library is
// bounded to it and any other size is refused.
bool ExactHeaderSize(Container c) {
  return c == Container::Pnm || c == Container::Xbm || c == Container::Xpm || c == Container::Xwd ||
         c == Container::Sgi || c == Container::PhotoCd || c == Container::Psd ||
         c == Container::Dicom;
}

rd::Kind ReaderKindOf(Container c) {
  switch (c) {
    case Container::Pict:
      return rd::Kind::Pict;
    case Container::Sgi:
      return rd::Kind::Sgi;
    case Container::Xpm:
      return rd::Kind::Xpm;
    case Container::Xbm:
      return rd::Kind::Xbm;
    case Container::Xwd:
      return rd::Kind::Xwd;
    case Container::Pnm:
      return rd::Kind::Pnm;
    case Container::PhotoCd:
      return rd::Kind::PhotoCd;
    case Container::Wmf:
      return rd::Kind::Wmf;
    case Container::Wpg:
      return rd::Kind::Wpg;
    case Container::Dicom:
      return rd::Kind::Dicom;
    case Container::Fax:
      return rd::Kind::Fax;
    case Container::Psd:
      return rd::Kind::Psd;
    default:
      return rd::Kind::None;
  }
}

int FormatOf(Container c, Span s) {
  switch (c) {
    case Container::Pict:
      return kFormatPict;
    case Container::Sgi:
      return s.size > 2 && s.data[2] == 1 ? kFormatSgiRle : kFormatSgi;
    case Container::Xpm:
      return kFormatXpm;
    case Container::Xbm:
      return kFormatXbm;
    case Container::Xwd:
      return kFormatXwd;
    case Container::Pnm: {
      const int digit = s.data[1] - '0';  // 1..6: PBM, PGM, PPM in text, then in binary
      static constexpr int kCodes[] = {kFormatPbmAscii,  kFormatPgmAscii,  kFormatPpmAscii,
                                       kFormatPbmBinary, kFormatPgmBinary, kFormatPpmBinary};
      return kCodes[digit - 1];
    }
    case Container::PhotoCd:
      return kFormatPhotoCd;
    case Container::Wmf:
      return kFormatWmf;
    case Container::Eps:
      return kFormatEps;
    case Container::Psd:
      return kFormatPsd;
    case Container::Wpg:
      return kFormatWordPerfect;
    case Container::Dicom: {
      std::uint16_t samples = 1;
      DicomShort(s, 0x0002, samples);
      return samples == 1 ? kFormatDicomGrey : kFormatDicomColour;
    }
    case Container::Fax:
      return kFormatFaxG3;
    case Container::Cals:
      return kFormatCals;
    default:
      return kFormatNone;
  }
}

int BitsOf(PixelKind kind) {
  return kind == PixelKind::Bilevel ? 1 : kind == PixelKind::Grey ? 8 : 24;
}

// ---- reads through the reader ----

// The reader's answer: its header checked, the rows in `rgb`.
int ReaderRead(Span s, Container c, const FileInfo* header, CProgress* progress, Answer& answer,
               std::vector<std::uint8_t>& rgb) {
  const rd::Kind kind = ReaderKindOf(c);
  if (kind == rd::Kind::None) return kErrFormatUnknown;
  // The processor time follows the pixels the header gives, even where
  // the library may draw the picture a pixel larger or smaller.
  const std::int64_t headerPixels =
      header ? static_cast<std::int64_t>(header->width) * header->height : kOutsideMaxPixels;
  const int seconds = AllowedSeconds(s, rd::Mode::Read, kind, headerPixels);
  std::vector<std::string> arguments = {"read", rd::NameOf(kind), std::to_string(seconds)};
  std::int64_t pixels = kOutsideMaxPixels;
  if (header && ExactHeaderSize(c)) {
    arguments.push_back(std::to_string(header->width));
    arguments.push_back(std::to_string(header->height));
    pixels = headerPixels;
  }
  const std::size_t limit = sizeof(Answer) + static_cast<std::size_t>(pixels) * 3;
  std::vector<std::uint8_t> out;
  const RunEnd end = RunReader(arguments, s.data, s.size, limit, seconds, progress, out);
  if (end != RunEnd::Answered) return ResultOf(end);
  if (out.size() < sizeof answer) return kErrFileCorrupt;
  std::memcpy(&answer, out.data(), sizeof answer);
  if (answer.magic != rd::kAnswerMagic) return kErrFileCorrupt;
  if (answer.result != kOk) {
    const int result = static_cast<int>(answer.result);
    return result == kErrImageTooLarge || result == kErrNoMemory || result == kErrFormatUnknown
               ? result
               : kErrFileCorrupt;
  }
  const std::int64_t w = answer.width, h = answer.height;
  if (CheckDimensions(w, h) != kOk || w * h > pixels || answer.kind > 2) return kErrFileCorrupt;
  if (out.size() - sizeof answer != static_cast<std::size_t>(w * h * 3)) return kErrFileCorrupt;
  rgb.assign(out.begin() + sizeof answer, out.end());
  return kOk;
}

// An image of the reader's rows, of the depth their kind needs.
int ImageOfRows(const std::uint8_t* rgb, int w, int h, PixelKind kind, int xres, int yres,
                CImage& out) {
  CImage img;
  const int rc = CImage::Create(w, h, BitsOf(kind), img);
  if (rc != kOk) return rc;
  Pix* pix = img.GetPix();
  for (int y = 0; y < h; ++y) {
    std::uint32_t* row = RowWords(pix, y);
    const std::uint8_t* src = rgb + static_cast<std::size_t>(y) * w * 3;
    for (int x = 0; x < w; ++x) {
      switch (kind) {
        case PixelKind::Bilevel:  // palette: 0 black, 1 white
          SetRowIndex(row, x, 1, src[3 * x] ? 1 : 0);
          break;
        case PixelKind::Grey:
          SetRowIndex(row, x, 8, src[3 * x]);
          break;
        case PixelKind::Colour:
          row[x] = (static_cast<std::uint32_t>(src[3 * x]) << 24) |
                   (static_cast<std::uint32_t>(src[3 * x + 1]) << 16) |
                   (static_cast<std::uint32_t>(src[3 * x + 2]) << 8);
          break;
      }
    }
  }
  img.SetResolution(xres, yres);
  out = std::move(img);
  return kOk;
}

int ReaderDecode(Span s, Container c, const FileInfo* header, CProgress* progress, CImage& out) {
  Answer answer;
  std::vector<std::uint8_t> rgb;
  const int rc = ReaderRead(s, c, header, progress, answer, rgb);
  if (rc != kOk) return rc;
  return ImageOfRows(rgb.data(), static_cast<int>(answer.width), static_cast<int>(answer.height),
                     static_cast<PixelKind>(answer.kind),
                     answer.xres ? static_cast<int>(answer.xres) : 96,
                     answer.yres ? static_cast<int>(answer.yres) : 96, out);
}

// ---- EPS pages, rendered by Ghostscript in the reader ----

int EpsDecode(Span s, CProgress* progress, CImage& out) {
  int dpi = 0;
  std::int64_t width = 0, height = 0;
  int rc = EpsGeometry(s, dpi, width, height);
  if (rc != kOk) return rc;
  const std::uint8_t* ps = nullptr;
  std::size_t size = 0;
  PostScriptPart(s, ps, size);
  // Ghostscript rounds the page to whole pixels its own way: a pixel more
  // on each side is accepted.
  const std::int64_t maxW = width + 2, maxH = height + 2;
  std::vector<std::uint8_t> answer;
  const int seconds = AllowedSeconds(s, rd::Mode::Eps, rd::Kind::Eps, width * height);
  const RunEnd end =
      RunReader({"eps", std::to_string(dpi), std::to_string(seconds)}, ps, size,
                static_cast<std::size_t>(maxW * maxH * 3 + 256), seconds, progress, answer);
  if (end != RunEnd::Answered) return ResultOf(end);
  std::size_t at = 2;
  std::int64_t w = 0, h = 0, maxval = 0;
  if (answer.size() < 2 || answer[0] != 'P' || answer[1] != '6' ||
      !PnmNumber(answer.data(), answer.size(), at, w) ||
      !PnmNumber(answer.data(), answer.size(), at, h) ||
      !PnmNumber(answer.data(), answer.size(), at, maxval) || maxval != 255 ||
      at >= answer.size()) {
    return kErrFileCorrupt;
  }
  ++at;  // the single white-space character before the pixels
  if (w <= 0 || h <= 0 || w > maxW || h > maxH) return kErrFileCorrupt;
  if (static_cast<std::int64_t>(answer.size() - at) < w * h * 3) return kErrFileCorrupt;
  // A page drawn in greys only is a grey picture; any colour keeps it RGB.
  const std::uint8_t* rgb = answer.data() + at;
  return ImageOfRows(rgb, static_cast<int>(w), static_cast<int>(h),
                     rd::KindOfPixels(rgb, static_cast<std::size_t>(w * h), false), dpi, dpi, out);
}

// ---- CALS, read here ----

// The Group 4 data after the header, as the only strip of a TIFF the TIFF
// reader decodes.
int CalsDecode(Span s, const FileInfo& header, CProgress& progress, CImage& out) {
  if (s.size <= kCalsHeaderBytes) return kErrFileCorrupt;
  InstallTiffHandlers();
  std::vector<std::uint8_t> tiffBytes;
  TiffMemStream stream;
  TIFF* tif = OpenTiffMemoryWrite(stream, tiffBytes, "w");
  if (!tif) return kErrNoMemory;
  const auto width = static_cast<std::uint32_t>(header.width);
  const auto height = static_cast<std::uint32_t>(header.height);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(header.xResolution));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(header.yResolution));
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  const bool written =
      TIFFWriteRawStrip(tif, 0, const_cast<std::uint8_t*>(s.data + kCalsHeaderBytes),
                        static_cast<tmsize_t>(s.size - kCalsHeaderBytes)) >= 0;
  TIFFClose(tif);
  if (!written) return kErrFileCorrupt;
  CImage img;
  const int rc = TiffDecode(Span{tiffBytes.data(), tiffBytes.size()}, 1, progress, img);
  if (rc != kOk) return rc == kErrFormatUnknown ? kErrFileCorrupt : rc;
  out = std::move(img);
  return kOk;
}

// ---- writing, through the reader ----

// The picture's samples, row after row: one byte a pixel when it is grey
// and `greyAllowed`, else three (RGB). False when the picture has no pixels.
bool SamplesOf(const CImage& source, bool greyAllowed, std::vector<std::uint8_t>& samples,
               bool& grey) {
  CImage img = source;
  const int w = img.Width(), h = img.Height();
  grey = greyAllowed && img.Bits() <= 8 && img.IsGreyPalette();
  const int channels = grey ? 1 : 3;
  samples.assign(static_cast<std::size_t>(w) * h * channels, 0);
  Pix* pix = img.GetPix();
  if (!pix) return false;
  const std::vector<Colour>& palette = img.Palette();
  for (int y = 0; y < h; ++y) {
    std::uint8_t* out = samples.data() + static_cast<std::size_t>(y) * w * channels;
    if (img.Bits() > 8) {
      const std::uint32_t* row = RowWords(pix, y);
      for (int x = 0; x < w; ++x) {
        out[3 * x] = static_cast<std::uint8_t>(row[x] >> 24);
        out[3 * x + 1] = static_cast<std::uint8_t>(row[x] >> 16);
        out[3 * x + 2] = static_cast<std::uint8_t>(row[x] >> 8);
      }
      continue;
    }
    for (int x = 0; x < w; ++x) {
      const unsigned index = GetIndex(pix, x, y);
      const Colour colour = index < palette.size() ? palette[index] : 0;
      const std::uint8_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
      if (grey) {
        out[x] = r;
      } else {
        out[3 * x] = r;
        out[3 * x + 1] = g;
        out[3 * x + 2] = b;
      }
    }
  }
  return true;
}

}  // namespace

Container SniffOutside(Span s) {
  const std::uint8_t* p = s.data;
  const std::size_t n = s.size;
  if (n >= 512 && p[0] == 0x01 && p[1] == 0xDA && p[2] <= 1) return Container::Sgi;
  if (n >= 9 && std::memcmp(p, "/* XPM */", 9) == 0) return Container::Xpm;
  if (n >= 3 && p[0] == 'P' && p[1] >= '1' && p[1] <= '6' && std::isspace(p[2]))
    return Container::Pnm;
  if (n >= 22 && (Le32(p) == 0x9AC6CDD7u || ((p[0] == 1 || p[0] == 2) && p[1] == 0 && p[2] == 9 &&
                                             p[3] == 0 && (p[5] == 1 || p[5] == 3) && p[4] == 0)))
    return Container::Wmf;
  if (n >= 30 && Le32(p) == 0xC6D3D0C5u) return Container::Eps;
  if (n >= 26 && std::memcmp(p, "8BPS", 4) == 0 && Be16(p + 4) == 1) return Container::Psd;
  if (n >= 11 && std::memcmp(p, "%!PS-Adobe-", 11) == 0) {
    const std::string_view first(reinterpret_cast<const char*>(p), std::min<std::size_t>(n, 80));
    const std::size_t end = first.find_first_of("\r\n");
    if (first.substr(0, end).find("EPSF") != std::string_view::npos) return Container::Eps;
  }
  if (n >= 2048 + 7 && std::memcmp(p + 2048, "PCD_IPI", 7) == 0) return Container::PhotoCd;
  if (n >= 8 && std::memcmp(p, "#define ", 8) == 0) {
    const std::string_view head(reinterpret_cast<const char*>(p), std::min<std::size_t>(n, 256));
    const std::size_t end = head.find('\n');
    if (head.substr(0, end).find("_width") != std::string_view::npos) return Container::Xbm;
  }
  if (n >= 132 && std::memcmp(p + 128, "DICM", 4) == 0) return Container::Dicom;
  if (n >= 16 && p[0] == 0xFF && p[1] == 'W' && p[2] == 'P' && p[3] == 'C' && p[8] == 1 &&
      p[9] == 0x16)
    return Container::Wpg;
  if (n > kCalsHeaderBytes) {
    std::string_view value;
    std::int64_t w = 0, h = 0;
    const std::string_view head = Text(s, 16);
    if ((head.substr(0, 9) == "srcdocid:" || head.substr(0, 8) == "version:" ||
         head.substr(0, 6) == "rtype:") &&
        CalsPair(s, "rpelcnt:", w, h) && CalsRecord(s, "rtype:", value))
      return Container::Cals;
  }
  if (LooksLikeMsPaint(s)) return Container::MsPaint;
  if (n >= 100 && Be32(p) >= 100 && Be32(p) <= 4096 && Be32(p + 4) == 7 && Be32(p + 8) <= 2 &&
      Be32(p + 12) >= 1 && Be32(p + 12) <= 32)
    return Container::Xwd;
  // GEM images have no signature: a header of plausible words.
  if (LooksLikeGem(s)) return Container::Gem;
  if (PictBase(s) >= 0) return Container::Pict;
  if (LooksLikeMacPaint(s)) return Container::MacPaint;
  if (LooksLikeFax(s)) return Container::Fax;
  return Container::Unknown;
}

namespace {

// Notes a read that the reading ended for a reason of its own, whatever
// answered it (the reader, or what a file answered before).
int Noted(int result) {
  if (result == kErrTooSlow || result == kErrNotConfined) t_readerEnd = result;
  return result;
}

}  // namespace

int OutsideInfo(Span s, Container c, int page, FileInfo& info) {
  info = FileInfo();
  info.format = FormatOf(c, s);
  info.pageCount = 1;
  FileInfo header;
  int rc = HeaderInfo(s, c, header);
  if (rc == kOk) {
    header.format = info.format;
    header.pageCount = 1;
    info = header;
    return page > 1 ? kErrBadPage : kOk;
  }
  if (rc != kNeedsReader) return rc;
  // The kinds whose header does not hold the size are read whole to learn
  // it, once for the same bytes: the page is kept for the load that
  // follows.
  CKeptAnswers& kept = TheKeptAnswers();
  FileInfo found;
  if (!kept.Info(s, found, rc)) {
    found = info;
    CImage image;
    rc = ReaderDecode(s, c, nullptr, nullptr, image);
    kept.KeepLoad(s, rc, &image);
    if (rc == kOk) kept.KeepReadWhole(s);
    if (rc == kOk) {
      found.width = image.Width();
      found.height = image.Height();
      found.bits = image.Bits();
      found.greyscale = image.Bits() == 8;
      found.xResolution = image.XResolution();
      found.yResolution = image.YResolution();
    }
    kept.KeepInfo(s, found, rc);
  }
  if (rc != kOk) return Noted(rc);
  info = found;
  return page > 1 ? kErrBadPage : kOk;
}

int OutsideDecode(Span s, Container c, CProgress& progress, CImage& out) {
  FileInfo header;
  const int headerRc = HeaderInfo(s, c, header);
  if (headerRc != kOk && headerRc != kNeedsReader) return headerRc;
  const FileInfo* known = headerRc == kOk ? &header : nullptr;
  if (c == Container::Cals) return CalsDecode(s, header, progress, out);
  CKeptAnswers& kept = TheKeptAnswers();
  int rc = kOk;
  if (kept.Load(s, out, rc)) return Noted(rc);
  rc = c == Container::Eps ? EpsDecode(s, &progress, out)
                           : ReaderDecode(s, c, known, &progress, out);
  if (rc == kErrCancelled) progress.Cancel();
  kept.KeepLoad(s, rc, nullptr);
  if (rc == kOk) kept.KeepReadWhole(s);
  return Noted(rc);
}

int OutsideEncode(const CImage& img, int format, CProgress& progress,
                  std::vector<std::uint8_t>& out) {
  rd::Kind kind;
  switch (format) {
    case kFormatEps:
    case kFormatEpsTiff:
    case kFormatEpsWmf:
      kind = rd::Kind::Eps;
      break;
    case kFormatPsd:
      kind = rd::Kind::Psd;
      break;
    case kFormatPict:
      kind = rd::Kind::Pict;
      break;
    default:
      return kErrFormatNotWritable;
  }
  if (img.Empty()) return kErrNoImage;
  // Photoshop files hold at most 30,000 pixels a side, PICT frames 16-bit
  // coordinates.
  if ((format == kFormatPsd && (img.Width() > 30000 || img.Height() > 30000)) ||
      (format == kFormatPict && (img.Width() > 32767 || img.Height() > 32767)))
    return kErrImageTooLarge;
  // The preview first: it refuses what it cannot hold before the reader runs.
  std::vector<std::uint8_t> preview;
  int rc = kOk;
  if (format == kFormatEpsTiff) rc = TiffEncode(img, kFormatTiff, 0, progress, nullptr, preview);
  if (format == kFormatEpsWmf) rc = WmfEncode(img, progress, preview);
  if (rc != kOk) return rc;
  std::vector<std::uint8_t> samples;
  bool grey = false;
  // The library's PICT writer stores the palette of a grey picture wrong
  // (white as 1/255): it is given the colours.
  if (!SamplesOf(img, format != kFormatPict, samples, grey)) return kErrNoImage;
  const int seconds =
      rd::CpuSeconds(rd::Mode::Write, kind, static_cast<std::int64_t>(img.Width()) * img.Height());
  const std::vector<std::string> arguments = {
      "write",
      rd::NameOf(kind),
      std::to_string(seconds),
      std::to_string(img.Width()),
      std::to_string(img.Height()),
      grey ? "1" : "3",
      grey && img.Bits() == 1 ? "1" : "0",
      std::to_string(std::clamp(img.XResolution(), 0, 100000)),
      std::to_string(std::clamp(img.YResolution(), 0, 100000))};
  const std::size_t limit =
      static_cast<std::size_t>(img.Width()) * img.Height() * 8 + (std::size_t{1} << 20);
  std::vector<std::uint8_t> answer;
  const RunEnd end =
      RunReader(arguments, samples.data(), samples.size(), limit, seconds, nullptr, answer);
  if (end != RunEnd::Answered || answer.empty())
    return end == RunEnd::TooSlow       ? kErrTooSlow
           : end == RunEnd::NotConfined ? kErrNotConfined
                                        : kErrFileWrite;
  if (format != kFormatEpsTiff && format != kFormatEpsWmf) {
    out = std::move(answer);
    return kOk;
  }
  // The binary EPS header: where the PostScript, the metafile and the TIFF
  // lie, and no checksum.
  constexpr std::uint32_t kHeader = 30;
  if (answer.size() + preview.size() > 0xFFFFFFFFu - kHeader) return kErrImageTooLarge;
  const auto psLength = static_cast<std::uint32_t>(answer.size());
  const auto previewAt = kHeader + psLength,
             previewLength = static_cast<std::uint32_t>(preview.size());
  const bool tiff = format == kFormatEpsTiff;
  std::vector<std::uint8_t> file;
  PutLe32(file, 0xC6D3D0C5u);
  for (std::uint32_t v : {kHeader, psLength, tiff ? 0 : previewAt, tiff ? 0 : previewLength,
                          tiff ? previewAt : 0, tiff ? previewLength : 0})
    PutLe32(file, v);
  PutLe16(file, 0xFFFF);
  file.insert(file.end(), answer.begin(), answer.end());
  file.insert(file.end(), preview.begin(), preview.end());
  out = std::move(file);
  return kOk;
}

}  // namespace detail
}  // namespace platform::imaging
