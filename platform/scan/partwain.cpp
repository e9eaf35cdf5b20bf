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

// The value of -128..128-like settings goes to the device's own range.
void SetRanged(SANE_Handle h, const char* name, int value) {
  if (value != INT32_MIN) SetNumber(h, name, value);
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
}

int StatusToRead(SANE_Status status) {
  switch (status) {
    case SANE_STATUS_CANCELLED:
      return TWAIN_READ_CANCELLED;
    case SANE_STATUS_NO_DOCS:
      return TWAIN_READ_NO_PAPER;
    default:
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

bool ReadExactly(SANE_Handle h, std::uint8_t* buffer, int bytes, SANE_Status* status) {
  int have = 0;
  while (have < bytes) {
    SANE_Int got = 0;
    *status = sane_read(h, buffer + have, bytes - have, &got);
    if (*status != SANE_STATUS_GOOD) return false;
    have += got;
  }
  return true;
}

// Reads one frame into a new packed bitmap; rows known in advance are put
// straight into their place, so a page is held once.
int ReadPage(Session& s, HGLOBAL* page) {
  SANE_Status status = sane_start(s.handle);
  if (status != SANE_STATUS_GOOD) {
    sane_cancel(s.handle);
    s.running = false;
    return StatusToRead(status);
  }
  s.running = true;
  SANE_Parameters p{};
  if (sane_get_parameters(s.handle, &p) != SANE_STATUS_GOOD || p.lines <= 0 ||
      p.pixels_per_line <= 0 || (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB)) {
    sane_cancel(s.handle);
    s.running = false;
    return TWAIN_READ_ERROR;
  }
  const int bits = p.depth == 1 ? 1 : (p.format == SANE_FRAME_RGB ? 24 : 8);
  int dpi = s.dpi;
  SANE_Word res = 0;
  const SANE_Option_Descriptor* d = nullptr;
  int index = FindOption(s.handle, SANE_NAME_SCAN_RESOLUTION, &d);
  if (index >= 0 && sane_control_option(s.handle, index, SANE_ACTION_GET_VALUE, &res, nullptr) ==
                        SANE_STATUS_GOOD)
    dpi = d->type == SANE_TYPE_FIXED ? static_cast<int>(SANE_UNFIX(res) + 0.5) : res;
  HGLOBAL block = NewDib(p.pixels_per_line, p.lines, bits, dpi * 10000 / 254);
  if (!block) {
    sane_cancel(s.handle);
    s.running = false;
    return TWAIN_READ_ERROR;
  }
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
  std::uint8_t* bitsBase = DibBits(header);
  const std::uint32_t stride = DibStride(p.pixels_per_line, bits);
  // Lines are read in chunks of about 64 KB: SANE's reads are cheap only
  // in large pieces.
  const int chunkLines = std::max(1, 65536 / p.bytes_per_line);
  std::vector<std::uint8_t> chunk(static_cast<size_t>(p.bytes_per_line) * chunkLines);
  for (int y = 0; y < p.lines; y += chunkLines) {
    const int n = std::min(chunkLines, p.lines - y);
    if (!ReadExactly(s.handle, chunk.data(), p.bytes_per_line * n, &status)) {
      GlobalUnlock(block);
      GlobalFree(block);
      sane_cancel(s.handle);
      s.running = false;
      return StatusToRead(status);
    }
    for (int k = 0; k < n; ++k)
      PutLine(p, chunk.data() + static_cast<size_t>(k) * p.bytes_per_line,
              bitsBase + static_cast<size_t>(p.lines - 1 - (y + k)) * stride);
  }
  // The frame's end.
  SANE_Int got = 0;
  std::uint8_t spare[64];
  do {
    status = sane_read(s.handle, spare, sizeof spare, &got);
  } while (status == SANE_STATUS_GOOD);
  GlobalUnlock(block);
  if (status != SANE_STATUS_EOF) {
    GlobalFree(block);
    sane_cancel(s.handle);
    s.running = false;
    return StatusToRead(status);
  }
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
int SetFilter(int) { return 0; }
int SetLightSource(int) { return 0; }
int SetAutoBright(int) { return 0; }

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

int LockedSourceOfPartwainDLL() { return 0; }
int CanPostHotButtonMessage() { return 0; }
int SetPartwainWorkTempDir(LPCSTR) { return 1; }
int IsComeFromScannerHotButton() { return 0; }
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
