// The scanner calls on SANE. Settings given before a page are applied to the
// device when the page starts, so that the order of the Set calls does not
// matter (SANE resets dependent options when the mode changes).
#include "platform/scan/partwain.h"

#include <sane/sane.h>
#include <sane/saneopts.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/imaging/global_memory.h"
#include "platform/registry/ini.h"
#include "platform/scan/dib.h"
#include "platform/sys/lazy_library.h"

// The scanner library, opened the first time a scanner is asked for.
namespace {

struct SaneApi {
  QUILLARY_LAZY_FUNCTION(sane_cancel);
  QUILLARY_LAZY_FUNCTION(sane_close);
  QUILLARY_LAZY_FUNCTION(sane_control_option);
  QUILLARY_LAZY_FUNCTION(sane_exit);
  QUILLARY_LAZY_FUNCTION(sane_get_devices);
  QUILLARY_LAZY_FUNCTION(sane_get_option_descriptor);
  QUILLARY_LAZY_FUNCTION(sane_get_parameters);
  QUILLARY_LAZY_FUNCTION(sane_init);
  QUILLARY_LAZY_FUNCTION(sane_open);
  QUILLARY_LAZY_FUNCTION(sane_read);
  QUILLARY_LAZY_FUNCTION(sane_start);
};

// Null when a library or one of its functions is missing.
const SaneApi* Sane() {
  static const SaneApi* const api = []() -> const SaneApi* {
    static platform::sys::CLazyLibrary sane(QUILLARY_SONAME_SANE);
    static SaneApi t;
    bool ok = true;
#define QUILLARY_BIND(library, f) ok = library.Bind(t.f, #f) && ok
    QUILLARY_BIND(sane, sane_cancel);
    QUILLARY_BIND(sane, sane_close);
    QUILLARY_BIND(sane, sane_control_option);
    QUILLARY_BIND(sane, sane_exit);
    QUILLARY_BIND(sane, sane_get_devices);
    QUILLARY_BIND(sane, sane_get_option_descriptor);
    QUILLARY_BIND(sane, sane_get_parameters);
    QUILLARY_BIND(sane, sane_init);
    QUILLARY_BIND(sane, sane_open);
    QUILLARY_BIND(sane, sane_read);
    QUILLARY_BIND(sane, sane_start);
#undef QUILLARY_BIND
    return ok ? &t : nullptr;
  }();
  return api;
}

}  // namespace

// The code below calls the library's functions by their own names.
#define sane_cancel Sane()->sane_cancel
#define sane_close Sane()->sane_close
#define sane_control_option Sane()->sane_control_option
#define sane_exit Sane()->sane_exit
#define sane_get_devices Sane()->sane_get_devices
#define sane_get_option_descriptor Sane()->sane_get_option_descriptor
#define sane_get_parameters Sane()->sane_get_parameters
#define sane_init Sane()->sane_init
#define sane_open Sane()->sane_open
#define sane_read Sane()->sane_read
#define sane_start Sane()->sane_start

namespace platform::scan {
namespace {

struct Session {
  bool initialised = false;
  SANE_Handle handle = nullptr;
  std::string source;
  bool running = false;  // a frame was started and not yet cancelled
  bool feeder = false;
  int dpi = 0;
  int colourType = 0;
  int layout[4] = {-1, -1, -1, -1};
  int brightness = INT32_MIN, contrast = INT32_MIN, threshold = INT32_MIN;
  int filter = -1, lightSource = -1;  // TWAIN colour codes; -1 none asked for
  bool autoBright = false;
  int lastStatus = 0;  // SANE status of the last read that failed
  ReadProgress progress;
  std::string iniPath;
  std::string defaultSource;
  std::string defaultReturned;
};

Session& S() {
  static Session session;
  return session;
}

constexpr const char* kSection = "PARTWAIN";
constexpr const char* kDefaultKey = "DEFAULT SOURCE";

bool Init() {
  Session& s = S();
  if (!s.initialised) {
    if (!Sane()) return false;
    // Backends read frames through a pipe from a thread or process of their
    // own; a cancel closes the pipe under a writer, whose write must then
    // fail instead of ending the program.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
      signal(SIGPIPE, SIG_IGN);
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) return false;
    s.initialised = true;
  }
  return true;
}

std::vector<std::string> DeviceNames() {
  std::vector<std::string> names;
  if (!Init()) return names;
  const SANE_Device** list = nullptr;
  if (sane_get_devices(&list, SANE_TRUE) != SANE_STATUS_GOOD || !list) return names;
  for (int i = 0; list[i]; ++i) names.emplace_back(list[i]->name);
  return names;
}

// Index of the named option, or -1.
int FindOption(SANE_Handle h, const char* name, const SANE_Option_Descriptor** out = nullptr) {
  SANE_Int count = 0;
  if (sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
    return -1;
  for (int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
    if (d && d->name && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap) &&
        SANE_OPTION_IS_SETTABLE(d->cap)) {
      if (out) *out = d;
      return i;
    }
  }
  return -1;
}

bool SetNumber(SANE_Handle h, const char* name, double value) {
  const SANE_Option_Descriptor* d = nullptr;
  int index = FindOption(h, name, &d);
  if (index < 0) return false;
  SANE_Word word;
  if (d->type == SANE_TYPE_FIXED) {
    word = SANE_FIX(value);
  } else if (d->type == SANE_TYPE_INT) {
    word = static_cast<SANE_Word>(value);
  } else {
    return false;
  }
  return sane_control_option(h, index, SANE_ACTION_SET_VALUE, &word, nullptr) == SANE_STATUS_GOOD;
}

// Sets a string option to the first offered value for which `accept` holds.
template <typename Accept>
bool SetChoice(SANE_Handle h, const char* name, Accept accept) {
  const SANE_Option_Descriptor* d = nullptr;
  int index = FindOption(h, name, &d);
  if (index < 0 || d->type != SANE_TYPE_STRING || d->constraint_type != SANE_CONSTRAINT_STRING_LIST)
    return false;
  for (const SANE_String_Const* v = d->constraint.string_list; *v; ++v) {
    if (!accept(std::string(*v))) continue;
    std::vector<char> buffer(std::max<size_t>(d->size, std::strlen(*v) + 1), 0);
    std::memcpy(buffer.data(), *v, std::strlen(*v));
    return sane_control_option(h, index, SANE_ACTION_SET_VALUE, buffer.data(), nullptr) ==
           SANE_STATUS_GOOD;
  }
  return false;
}

bool Contains(const std::string& text, const char* part) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(part) != std::string::npos;
}

bool IsFeederSource(const std::string& v) { return Contains(v, "feeder") || Contains(v, "adf"); }

// The options devices use for a colour dropped from black-and-white and grey
// scans, and for the colour of the lamp.
constexpr const char* kFilterOptions[] = {"color-filter", "dropout-color", "dropoutcolor",
                                          "color-dropout", "dropout"};
constexpr const char* kLightOptions[] = {"light-source", "light-color", "lamp-color"};
constexpr const char* kAutoBrightOptions[] = {"auto-brightness", "autobrightness"};

// The first of `names` the open source offers as a settable option.
int FirstOption(SANE_Handle h, const char* const* names, size_t count,
                const SANE_Option_Descriptor** out) {
  for (size_t i = 0; i < count; ++i) {
    const int index = FindOption(h, names[i], out);
    if (index >= 0) return index;
  }
  return -1;
}

// Sets the colour choice of the first option of `names` that offers one;
// false when none does.
bool SetColourChoice(SANE_Handle h, const char* const* names, size_t count, int twainColour) {
  const SANE_Option_Descriptor* d = nullptr;
  const int index = FirstOption(h, names, count, &d);
  if (index < 0 || d->type != SANE_TYPE_STRING || d->constraint_type != SANE_CONSTRAINT_STRING_LIST)
    return false;
  std::vector<std::string> offered;
  for (const SANE_String_Const* v = d->constraint.string_list; *v; ++v) offered.emplace_back(*v);
  const int at = ColourChoiceIndex(offered, twainColour);
  return at >= 0 && SetChoice(h, d->name, [&](const std::string& v) { return v == offered[at]; });
}

// The value of -128..128-like settings goes to the device's own range.
void SetRanged(SANE_Handle h, const char* name, int value) {
  if (value != INT32_MIN) SetNumber(h, name, value);
}

// Leaves the brightness to the device: its automatic value where the
// brightness can be left to it, else an automatic-brightness switch. False
// when the device offers neither.
bool SetAutomaticBrightness(SANE_Handle h, bool on) {
  const SANE_Option_Descriptor* d = nullptr;
  const int index = FindOption(h, SANE_NAME_BRIGHTNESS, &d);
  if (index >= 0 && (d->cap & SANE_CAP_AUTOMATIC)) {
    if (!on) return true;  // a value set for the page takes its place again
    return sane_control_option(h, index, SANE_ACTION_SET_AUTO, nullptr, nullptr) ==
           SANE_STATUS_GOOD;
  }
  const int toggle = FirstOption(h, kAutoBrightOptions, std::size(kAutoBrightOptions), &d);
  if (toggle < 0 || d->type != SANE_TYPE_BOOL) return false;
  SANE_Word value = on ? SANE_TRUE : SANE_FALSE;
  return sane_control_option(h, toggle, SANE_ACTION_SET_VALUE, &value, nullptr) == SANE_STATUS_GOOD;
}

// Sends the collected settings to the device before a page.
void ApplySettings(Session& s) {
  SANE_Handle h = s.handle;
  if (s.colourType == TWAIN_COLOUR) {
    SetChoice(h, SANE_NAME_SCAN_MODE, [](const std::string& v) { return Contains(v, "color"); });
    SetNumber(h, SANE_NAME_BIT_DEPTH, 8);
  } else if (s.colourType == TWAIN_GREY) {
    SetChoice(h, SANE_NAME_SCAN_MODE, [](const std::string& v) { return Contains(v, "gray"); });
    SetNumber(h, SANE_NAME_BIT_DEPTH, 8);
  } else if (s.colourType == TWAIN_BW) {
    if (!SetChoice(h, SANE_NAME_SCAN_MODE,
                   [](const std::string& v) { return Contains(v, "lineart"); })) {
      SetChoice(h, SANE_NAME_SCAN_MODE, [](const std::string& v) { return Contains(v, "gray"); });
      SetNumber(h, SANE_NAME_BIT_DEPTH, 1);
    }
  }
  SetChoice(h, SANE_NAME_SCAN_SOURCE, [&](const std::string& v) {
    return s.feeder ? IsFeederSource(v) : !IsFeederSource(v);
  });
  if (s.dpi > 0) SetNumber(h, SANE_NAME_SCAN_RESOLUTION, s.dpi);
  if (s.layout[2] > s.layout[0] && s.layout[3] > s.layout[1]) {
    SetNumber(h, SANE_NAME_SCAN_TL_X, s.layout[0] / 10.0);
    SetNumber(h, SANE_NAME_SCAN_TL_Y, s.layout[1] / 10.0);
    SetNumber(h, SANE_NAME_SCAN_BR_X, s.layout[2] / 10.0);
    SetNumber(h, SANE_NAME_SCAN_BR_Y, s.layout[3] / 10.0);
  }
  SetRanged(h, SANE_NAME_BRIGHTNESS, s.brightness);
  SetRanged(h, SANE_NAME_CONTRAST, s.contrast);
  SetRanged(h, SANE_NAME_THRESHOLD, s.threshold);
  if (s.filter >= 0) SetColourChoice(h, kFilterOptions, std::size(kFilterOptions), s.filter);
  if (s.lightSource >= 0)
    SetColourChoice(h, kLightOptions, std::size(kLightOptions), s.lightSource);
  if (s.autoBright) SetAutomaticBrightness(h, true);
}

int StatusToRead(SANE_Status status) {
  switch (status) {
    case SANE_STATUS_CANCELLED:
      return TWAIN_READ_CANCELLED;
    case SANE_STATUS_NO_DOCS:
      return TWAIN_READ_NO_PAPER;
    default:
      S().lastStatus = static_cast<int>(status);
      return TWAIN_READ_ERROR;
  }
}

// Copies one SANE line into a bitmap row.
void PutLine(const SANE_Parameters& p, const std::uint8_t* line, std::uint8_t* row) {
  const int w = p.pixels_per_line;
  if (p.depth == 1) {
    std::memcpy(row, line, (w + 7) / 8);  // SANE: 1 = black, our palette index 1 = black
    return;
  }
  const int samples = p.format == SANE_FRAME_RGB ? 3 : 1;
  if (p.depth == 8 && samples == 1) {
    std::memcpy(row, line, w);
    return;
  }
  if (p.depth == 8) {
    for (int x = 0; x < w; ++x) {
      row[x * 3] = line[x * 3 + 2];
      row[x * 3 + 1] = line[x * 3 + 1];
      row[x * 3 + 2] = line[x * 3];
    }
    return;
  }
  for (int x = 0; x < w; ++x) {
    for (int c = 0; c < samples; ++c) {
      std::uint8_t v;
      if (p.depth == 16) {
        std::uint16_t word;
        std::memcpy(&word, line + (x * samples + c) * 2, 2);
        v = static_cast<std::uint8_t>(word >> 8);
      } else {
        v = line[x * samples + c];
      }
      // Bitmaps keep colour in blue, green, red order.
      row[x * samples + (samples == 3 ? 2 - c : 0)] = v;
    }
  }
}

// Reads up to `bytes`; the count read (whole lines only matter to the
// caller). False with the status on anything but good data or the frame's
// end, which `ended` tells.
bool ReadUpTo(SANE_Handle h, std::uint8_t* buffer, int bytes, int* got, bool* ended,
              SANE_Status* status) {
  *got = 0;
  *ended = false;
  while (*got < bytes) {
    SANE_Int n = 0;
    *status = sane_read(h, buffer + *got, bytes - *got, &n);
    if (*status == SANE_STATUS_EOF) {
      *ended = true;
      return true;
    }
    if (*status != SANE_STATUS_GOOD) return false;
    *got += n;
  }
  return true;
}

// Ends a frame that could not be read; the read's result.
int Abandon(Session& s, SANE_Status status) {
  sane_cancel(s.handle);
  s.running = false;
  return StatusToRead(status);
}

// A page whose length the device knows only at its end may hold no more
// lines than this.
constexpr int kMaxUnknownLines = 60000;

// Reads one frame into a new packed bitmap. Rows of a frame of known length
// go straight into their place, so a page is held once; a frame whose
// length the device does not know (a hand-held or sheet-fed device) is
// gathered until its end.
int ReadPage(Session& s, HGLOBAL* page) {
  s.lastStatus = 0;
  SANE_Status status = sane_start(s.handle);
  if (status != SANE_STATUS_GOOD) return Abandon(s, status);
  s.running = true;
  SANE_Parameters p{};
  if (sane_get_parameters(s.handle, &p) != SANE_STATUS_GOOD || p.lines == 0 || p.lines < -1 ||
      p.pixels_per_line <= 0 || p.bytes_per_line <= 0 ||
      (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB) ||
      (p.depth != 1 && p.depth != 8 && p.depth != 16)) {
    return Abandon(s, SANE_STATUS_INVAL);
  }
  const int bits = p.depth == 1 ? 1 : (p.format == SANE_FRAME_RGB ? 24 : 8);
  int dpi = s.dpi;
  SANE_Word res = 0;
  const SANE_Option_Descriptor* d = nullptr;
  int index = FindOption(s.handle, SANE_NAME_SCAN_RESOLUTION, &d);
  if (index >= 0 && sane_control_option(s.handle, index, SANE_ACTION_GET_VALUE, &res, nullptr) ==
                        SANE_STATUS_GOOD)
    dpi = d->type == SANE_TYPE_FIXED ? static_cast<int>(SANE_UNFIX(res) + 0.5) : res;
  const std::uint32_t stride = DibStride(p.pixels_per_line, bits);
  // Lines are read in chunks of about 64 KB: SANE's reads are cheap only
  // in large pieces.
  const int chunkLines = std::max(1, 65536 / p.bytes_per_line);
  std::vector<std::uint8_t> chunk(static_cast<size_t>(p.bytes_per_line) * chunkLines);
  const bool known = p.lines > 0;
  HGLOBAL block = nullptr;
  std::uint8_t* bitsBase = nullptr;
  std::vector<std::uint8_t> gathered;  // rows top first, for a frame of unknown length
  if (known) {
    block = NewDib(p.pixels_per_line, p.lines, bits, dpi * 10000 / 254);
    if (!block) return Abandon(s, SANE_STATUS_NO_MEM);
    bitsBase = DibBits(static_cast<BITMAPINFOHEADER*>(GlobalLock(block)));
  }
  auto fail = [&](SANE_Status why) {
    if (block) {
      GlobalUnlock(block);
      GlobalFree(block);
    }
    return Abandon(s, why);
  };
  int lines = 0;
  bool ended = false;
  while (!ended && (!known || lines < p.lines)) {
    const int want = known ? std::min(chunkLines, p.lines - lines) : chunkLines;
    int got = 0;
    if (!ReadUpTo(s.handle, chunk.data(), p.bytes_per_line * want, &got, &ended, &status))
      return fail(status);
    const int whole = got / p.bytes_per_line;
    if (known && ended && lines + whole < p.lines) return fail(SANE_STATUS_IO_ERROR);
    if (!known && lines + whole > kMaxUnknownLines) return fail(SANE_STATUS_NO_MEM);
    for (int k = 0; k < whole; ++k) {
      const std::uint8_t* line = chunk.data() + static_cast<size_t>(k) * p.bytes_per_line;
      if (known) {
        PutLine(p, line, bitsBase + static_cast<size_t>(p.lines - 1 - (lines + k)) * stride);
      } else {
        gathered.resize(gathered.size() + stride);
        PutLine(p, line, gathered.data() + gathered.size() - stride);
      }
    }
    lines += whole;
    if (s.progress) s.progress(lines, known ? p.lines : -1);
  }
  if (!known) {
    if (lines == 0) return fail(SANE_STATUS_IO_ERROR);
    block = NewDib(p.pixels_per_line, lines, bits, dpi * 10000 / 254);
    if (!block) return fail(SANE_STATUS_NO_MEM);
    bitsBase = DibBits(static_cast<BITMAPINFOHEADER*>(GlobalLock(block)));
    for (int y = 0; y < lines; ++y)
      std::memcpy(bitsBase + static_cast<size_t>(lines - 1 - y) * stride,
                  gathered.data() + static_cast<size_t>(y) * stride, stride);
  }
  // The frame's end.
  if (!ended) {
    SANE_Int got = 0;
    std::uint8_t spare[64];
    do {
      status = sane_read(s.handle, spare, sizeof spare, &got);
    } while (status == SANE_STATUS_GOOD);
    if (status != SANE_STATUS_EOF) return fail(status);
  }
  GlobalUnlock(block);
  *page = block;
  if (!s.feeder) {
    sane_cancel(s.handle);
    s.running = false;
    return TWAIN_READ_LAST;
  }
  return TWAIN_READ_MORE;
}

std::string ReadIni(const char* section, const char* key) {
  Session& s = S();
  if (s.iniPath.empty()) return {};
  char buffer[256] = {};
  GetPrivateProfileString(section, key, "", buffer, sizeof buffer, s.iniPath.c_str());
  return buffer;
}

}  // namespace

int GetTwainSource(HWND, HGLOBAL* list) {
  if (list) *list = nullptr;
  std::vector<std::string> names = DeviceNames();
  if (names.empty() || !list) return static_cast<int>(names.size());
  size_t total = 1;
  for (const auto& n : names) total += n.size() + 1;
  HGLOBAL block = GlobalAlloc(GHND, total);
  if (!block) return 0;
  char* out = static_cast<char*>(GlobalLock(block));
  for (const auto& n : names) {
    std::memcpy(out, n.c_str(), n.size() + 1);
    out += n.size() + 1;
  }
  GlobalUnlock(block);
  *list = block;
  return static_cast<int>(names.size());
}

int IsRegisteredTwainSource(LPCSTR name) {
  if (!name || !*name) return 0;
  for (const auto& n : DeviceNames())
    if (n == name) return 1;
  return 0;
}

int TestTwain(HWND, LPCSTR source, TwainSourceInfo* info, int) {
  if (!source || !info || !Init()) return 0;
  Session& s = S();
  SANE_Handle h = s.handle;
  bool own = false;
  if (!h || s.source != source) {
    if (sane_open(source, &h) != SANE_STATUS_GOOD) return 0;
    own = true;
  }
  // Brightness, contrast and threshold ranges as the device gives them.
  auto range = [&](const char* name, std::int32_t out[3]) {
    const SANE_Option_Descriptor* d = nullptr;
    if (FindOption(h, name, &d) < 0 || d->constraint_type != SANE_CONSTRAINT_RANGE) return false;
    bool fixed = d->type == SANE_TYPE_FIXED;
    auto conv = [&](SANE_Word w) { return fixed ? static_cast<int>(SANE_UNFIX(w)) : w; };
    out[0] = conv(d->constraint.range->max);
    out[1] = conv(d->constraint.range->min);
    out[2] = std::max(1, conv(d->constraint.range->quant));
    return true;
  };
  // A setting the device lacks keeps a zero range (step 0), which the
  // library reads as "not settable".
  info->flagsB = 0;
  range(SANE_NAME_BRIGHTNESS, info->brightness);
  range(SANE_NAME_CONTRAST, info->contrast);
  range(SANE_NAME_THRESHOLD, info->threshold);
  if (FindOption(h, SANE_NAME_SCAN_SOURCE) < 0) info->flagsB |= 0x40;
  // The largest area: the ranges of the bottom-right corner.
  const SANE_Option_Descriptor* bx = nullptr;
  const SANE_Option_Descriptor* by = nullptr;
  if (FindOption(h, SANE_NAME_SCAN_BR_X, &bx) >= 0 &&
      FindOption(h, SANE_NAME_SCAN_BR_Y, &by) >= 0 &&
      bx->constraint_type == SANE_CONSTRAINT_RANGE &&
      by->constraint_type == SANE_CONSTRAINT_RANGE) {
    auto mm = [](const SANE_Option_Descriptor* d, SANE_Word w) {
      return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : static_cast<double>(w);
    };
    info->maxArea[0] = 0;
    info->maxArea[1] = 0;
    info->maxArea[2] = static_cast<int>(mm(bx, bx->constraint.range->max) * 10);
    info->maxArea[3] = static_cast<int>(mm(by, by->constraint.range->max) * 10);
  }
  std::snprintf(info->settingsName, sizeof info->settingsName, "%s", source);
  if (own) sane_close(h);
  return 1;
}

int OpenTwain(HWND, LPCSTR source) {
  if (!source || !*source || !Init()) return 0;
  CloseTwain();
  Session& s = S();
  if (sane_open(source, &s.handle) != SANE_STATUS_GOOD) {
    s.handle = nullptr;
    return 0;
  }
  s.source = source;
  s.feeder = false;
  s.dpi = 0;
  s.colourType = 0;
  std::fill(std::begin(s.layout), std::end(s.layout), -1);
  s.brightness = s.contrast = s.threshold = INT32_MIN;
  s.filter = s.lightSource = -1;
  s.autoBright = false;
  return 1;
}

int ReadTwain(HWND, HGLOBAL* page, int) {
  Session& s = S();
  if (page) *page = nullptr;
  if (!s.handle || !page) return TWAIN_READ_ERROR;
  if (!s.running) ApplySettings(s);
  return ReadPage(s, page);
}

int AbortTwain(int) {
  Session& s = S();
  if (s.handle && s.running) sane_cancel(s.handle);
  s.running = false;
  return 1;
}

int CloseTwain() {
  Session& s = S();
  if (!s.handle) return 0;
  AbortTwain(0);
  sane_close(s.handle);
  s.handle = nullptr;
  s.source.clear();
  return 1;
}

bool SetSourceOptionText(const char* name, const char* value) {
  Session& s = S();
  if (!s.handle || !name || !value) return false;
  return SetChoice(s.handle, name, [&](const std::string& v) { return v == value; });
}

void ShutdownScanner() {
  Session& s = S();
  CloseTwain();
  if (s.initialised) sane_exit();
  s.initialised = false;
}

int SetTwainLayout(int left, int top, int right, int bottom) {
  Session& s = S();
  s.layout[0] = left;
  s.layout[1] = top;
  s.layout[2] = right;
  s.layout[3] = bottom;
  return s.handle ? 1 : 0;
}
int SetTwainDPI(int dpi) {
  S().dpi = dpi;
  return S().handle && dpi > 0 ? 1 : 0;
}
int SetTwainBrightness(int value) {
  S().brightness = value;
  return S().handle ? 1 : 0;
}
int SetTwainContrast(int value) {
  S().contrast = value;
  return S().handle ? 1 : 0;
}
int SetTwainThreshold(int value) {
  S().threshold = value;
  return S().handle ? 1 : 0;
}
int SetTwainColorType(int type) {
  S().colourType = type;
  return S().handle ? 1 : 0;
}
int SetTwainADF(int on, int) {
  Session& s = S();
  if (!s.handle) return 0;
  if (!on) {
    s.feeder = false;
    return 0;
  }
  // In use only when the device offers a feeder.
  const SANE_Option_Descriptor* d = nullptr;
  bool offered = false;
  if (FindOption(s.handle, SANE_NAME_SCAN_SOURCE, &d) >= 0 &&
      d->constraint_type == SANE_CONSTRAINT_STRING_LIST)
    for (const SANE_String_Const* v = d->constraint.string_list; *v; ++v)
      offered = offered || IsFeederSource(*v);
  s.feeder = offered;
  return offered ? 1 : 0;
}
int SetBanColorType(int) { return 1; }

// The dropout filter, the lamp colour and the automatic brightness go to the
// device with the page's other settings; each answers 0 when the open
// source offers no such option (or no such colour), as a source without the
// capability does.
int SetFilter(int colour) {
  Session& s = S();
  if (!s.handle) return 0;
  const SANE_Option_Descriptor* d = nullptr;
  if (FirstOption(s.handle, kFilterOptions, std::size(kFilterOptions), &d) < 0 ||
      d->constraint_type != SANE_CONSTRAINT_STRING_LIST)
    return 0;
  std::vector<std::string> offered;
  for (const SANE_String_Const* v = d->constraint.string_list; *v; ++v) offered.emplace_back(*v);
  if (ColourChoiceIndex(offered, colour) < 0) return 0;
  s.filter = colour;
  return 1;
}

int SetLightSource(int colour) {
  Session& s = S();
  if (!s.handle) return 0;
  const SANE_Option_Descriptor* d = nullptr;
  if (FirstOption(s.handle, kLightOptions, std::size(kLightOptions), &d) < 0 ||
      d->constraint_type != SANE_CONSTRAINT_STRING_LIST)
    return 0;
  std::vector<std::string> offered;
  for (const SANE_String_Const* v = d->constraint.string_list; *v; ++v) offered.emplace_back(*v);
  if (ColourChoiceIndex(offered, colour) < 0) return 0;
  s.lightSource = colour;
  return 1;
}

int SetAutoBright(int on) {
  Session& s = S();
  if (!s.handle) return 0;
  const SANE_Option_Descriptor* d = nullptr;
  const int brightness = FindOption(s.handle, SANE_NAME_BRIGHTNESS, &d);
  const bool automatic = brightness >= 0 && (d->cap & SANE_CAP_AUTOMATIC);
  if (!automatic &&
      FirstOption(s.handle, kAutoBrightOptions, std::size(kAutoBrightOptions), &d) < 0)
    return 0;
  s.autoBright = on != 0;
  return 1;
}

int ColourChoiceIndex(const std::vector<std::string>& offered, int twainColour) {
  // TWAIN's colour codes of filters and lamps, and the words devices use.
  static const char* const kWords[][3] = {
      {"red", nullptr, nullptr},     {"green", nullptr, nullptr},  {"blue", nullptr, nullptr},
      {"none", "off", nullptr},      {"white", nullptr, nullptr},  {"cyan", nullptr, nullptr},
      {"magenta", nullptr, nullptr}, {"yellow", nullptr, nullptr}, {"black", nullptr, nullptr}};
  if (twainColour < 0 || twainColour >= static_cast<int>(std::size(kWords))) return -1;
  for (size_t i = 0; i < offered.size(); ++i)
    for (const char* word : kWords[twainColour])
      if (word && Contains(offered[i], word)) return static_cast<int>(i);
  return -1;
}

int ReadBoolSensor(const char* name) {
  Session& s = S();
  if (!s.handle || !name) return -1;
  SANE_Int count = 0;
  if (sane_control_option(s.handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
    return -1;
  for (int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(s.handle, i);
    if (!d || !d->name || std::strcmp(d->name, name) != 0) continue;
    if (d->type != SANE_TYPE_BOOL || !(d->cap & SANE_CAP_SOFT_DETECT) ||
        !SANE_OPTION_IS_ACTIVE(d->cap))
      return -1;
    SANE_Word value = SANE_FALSE;
    if (sane_control_option(s.handle, i, SANE_ACTION_GET_VALUE, &value, nullptr) !=
        SANE_STATUS_GOOD)
      return -1;
    return value ? 1 : 0;
  }
  return -1;
}

int LastReadStatus() { return S().lastStatus; }

void SetReadProgress(ReadProgress progress) { S().progress = std::move(progress); }

LPCSTR GetTwainDefSource() {
  Session& s = S();
  // Once the settings file is known it alone holds the choice.
  if (!s.iniPath.empty()) s.defaultSource = ReadIni(kSection, kDefaultKey);
  if (s.defaultSource.empty()) return nullptr;
  s.defaultReturned = s.defaultSource;
  return s.defaultReturned.c_str();
}

int SetTwainDefSource(LPCSTR name) {
  Session& s = S();
  s.defaultSource = name ? name : "";
  if (!s.iniPath.empty())
    WritePrivateProfileString(kSection, kDefaultKey, s.defaultSource.c_str(), s.iniPath.c_str());
  return 1;
}

int GetTwainDefSource2(LPSTR buffer) {
  if (!buffer) return 0;
  LPCSTR name = GetTwainDefSource();
  if (!name) return 0;
  std::snprintf(buffer, 56, "%s", name);
  return 1;
}

int GetMaxLayout(int* left, int* top, int* right, int* bottom) {
  Session& s = S();
  if (!s.handle) return 0;
  TwainSourceInfo info;
  if (!TestTwain(nullptr, s.source.c_str(), &info, 2)) return 0;
  if (left) *left = info.maxArea[0];
  if (top) *top = info.maxArea[1];
  if (right) *right = info.maxArea[2];
  if (bottom) *bottom = info.maxArea[3];
  return 1;
}

// Nonzero while the library holds a source open.
int LockedSourceOfPartwainDLL() { return S().handle ? 1 : 0; }
// The scan button of the open source: whether it can be read at all, and
// whether it is pressed now.
int CanPostHotButtonMessage() { return ReadBoolSensor(SANE_NAME_SCAN) >= 0 ? 1 : 0; }
int SetPartwainWorkTempDir(LPCSTR) { return 1; }
int IsComeFromScannerHotButton() { return ReadBoolSensor(SANE_NAME_SCAN) == 1 ? 1 : 0; }
int SetPartwainBusyStat(int) { return 1; }
int PrepareDriverRead(HWND) { return 1; }

int FeederHasPaper() {
  // SANE has no paper sensor call; a feeder that the device offers is taken
  // as loaded and an empty one reports itself when the page starts.
  Session& s = S();
  if (!s.handle) return 0;
  const SANE_Option_Descriptor* d = nullptr;
  if (FindOption(s.handle, SANE_NAME_SCAN_SOURCE, &d) < 0 ||
      d->constraint_type != SANE_CONSTRAINT_STRING_LIST)
    return 0;
  for (const SANE_String_Const* v = d->constraint.string_list; *v; ++v)
    if (IsFeederSource(*v)) return 1;
  return 0;
}

int SetScannerIniPath(LPCSTR path) {
  if (!path || !*path || std::strlen(path) >= 512) return 0;
  S().iniPath = path;
  return 1;
}

int GetScannerIniPath(LPSTR buffer) {
  if (!buffer || S().iniPath.empty()) return 0;
  std::snprintf(buffer, 512, "%s", S().iniPath.c_str());
  return 1;
}

}  // namespace platform::scan
