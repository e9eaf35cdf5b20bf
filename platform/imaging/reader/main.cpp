// quillpict: the reader of the rarer picture kinds (interface in reader.h).
// It bounds itself before it reads a byte of the file, then reads the file
// from its standard input and answers on its standard output.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/confine/confine.h"
#include "platform/imaging/reader/ghostscript.h"
#include "platform/imaging/reader/magick.h"
#include "platform/imaging/reader/psd.h"
#include "platform/imaging/reader/reader.h"

namespace {

using namespace platform::imaging::reader;

// The largest file the reader takes.
constexpr std::size_t kMaxInputBytes = std::size_t{2} << 30;

// Memory, processor time, processes, environment, then the confinement:
// false when the reader must not go on.
bool BoundSelf(long seconds) {
  const rlimit memory{kAddressSpaceBytes, kAddressSpaceBytes};
  // SIGXCPU at the limit, and a kill a second later should it be caught.
  const rlimit cpu{static_cast<rlim_t>(seconds), static_cast<rlim_t>(seconds + 1)};
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_AS, &memory) != 0 || setrlimit(RLIMIT_CPU, &cpu) != 0 ||
      setrlimit(RLIMIT_NPROC, &none) != 0)
    return false;
  // Nothing the libraries would start can be found either.
  clearenv();
  platform::confine::ConfineOrEnd(kProgramName, platform::confine::ReaderRules());
  return true;
}

// Standard input, whole; false when it cannot be read or is too large.
bool ReadInput(std::vector<std::uint8_t>& out) {
  struct stat st;
  if (fstat(0, &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<std::uint64_t>(st.st_size) > kMaxInputBytes) return false;
    out.reserve(static_cast<std::size_t>(st.st_size));
  }
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (out.size() + static_cast<std::size_t>(n) > kMaxInputBytes) return false;
    out.insert(out.end(), buffer, buffer + n);
  }
}

bool Number(const char* text, long low, long high, long& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return *end == '\0' && value >= low && value <= high;
}

int Read(Kind kind, int argc, char** argv) {
  long width = 0, height = 0;
  if (argc == 6 && (!Number(argv[4], 1, kMaxSide, width) || !Number(argv[5], 1, kMaxSide, height) ||
                    width * height > kMaxPixels))
    return 2;
  std::vector<std::uint8_t> file;
  try {
    if (!ReadInput(file)) return 4;
  } catch (const std::bad_alloc&) {
    return 4;
  }
  if (kind == Kind::Psd) {
    if (width == 0) return 2;
    PsdDecode(file.data(), file.size(), width, height, 1);
  } else {
    MagickDecode(file.data(), file.size(), kind, width, height, 1);
  }
  return 0;
}

int Write(Kind kind, int argc, char** argv) {
  long width = 0, height = 0, channels = 0, bilevel = 0, xres = 0, yres = 0;
  if (argc != 10 || !Number(argv[4], 1, kMaxSide, width) || !Number(argv[5], 1, kMaxSide, height) ||
      !Number(argv[6], 1, 3, channels) || channels == 2 || !Number(argv[7], 0, 1, bilevel) ||
      !Number(argv[8], 0, 100000, xres) || !Number(argv[9], 0, 100000, yres) ||
      width * height > kMaxPixels)
    return 2;
  std::vector<std::uint8_t> samples;
  try {
    if (!ReadInput(samples)) return 4;
  } catch (const std::bad_alloc&) {
    return 4;
  }
  if (samples.size() != static_cast<std::size_t>(width * height * channels)) return 2;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  if (kind == Kind::Psd) {
    PsdEncode(samples.data(), w, h, static_cast<int>(channels), bilevel != 0,
              static_cast<int>(xres), static_cast<int>(yres), 1);
  } else if (kind == Kind::Eps || kind == Kind::Pict) {
    MagickEncode(kind, samples.data(), w, h, static_cast<int>(channels), static_cast<int>(xres),
                 static_cast<int>(yres), 1);
  } else {
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string verb = argv[1];
  Mode mode;
  Kind kind = Kind::None;
  long dpi = 0;
  if (verb == "read") {
    mode = Mode::Read;
    kind = KindNamed(argv[2]);
    if (kind == Kind::None || kind == Kind::Eps || (argc != 4 && argc != 6)) return 2;
  } else if (verb == "eps") {
    mode = Mode::Eps;
    kind = Kind::Eps;
    if (argc != 4 || !Number(argv[2], 1, 100000, dpi)) return 2;
  } else if (verb == "write") {
    mode = Mode::Write;
    kind = KindNamed(argv[2]);
  } else {
    return 2;
  }
  long seconds = 0;
  if (!Number(argv[3], 1, CpuSeconds(mode, kind, kMaxPixels), seconds)) return 2;
  // A program that ends leaves no reader of its own behind.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() == 1) return 5;
  if (!BoundSelf(seconds)) return 5;
  switch (mode) {
    case Mode::Eps:
      return GhostscriptRender(static_cast<int>(dpi));
    case Mode::Write:
      return Write(kind, argc, argv);
    default:
      return Read(kind, argc, argv);
  }
}
