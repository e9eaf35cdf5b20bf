// A stand-in dedicated scanner driver: one page per read, its size from the
// area it was given, its behaviour from the environment (so each test picks
// it): QTEST_DRIVER_READ is the status of the read (0 page, 2 cancelled),
// QTEST_DRIVER_OPEN the status of the open. With QTEST_DRIVER_SANE naming
// a SANE device the page is that device's, read through the program's own
// scanner calls; otherwise it is made here. Every call is logged to the
// file named by QTEST_DRIVER_LOG.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/imaging/global_memory.h"
#include "platform/scan/dib.h"  // layout only: the blocks are the host's
#include "platform/scan/partwain.h"  // the host's scanner calls
#include "scanner/driver_api.h"

namespace {

int EnvInt(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : 0;
}

void Log(const char* text) {
  const char* file = std::getenv("QTEST_DRIVER_LOG");
  if (!file) return;
  if (FILE* f = std::fopen(file, "a")) {
    std::fprintf(f, "%s\n", text);
    std::fclose(f);
  }
}

int g_area[4];
int g_dpi;
int g_mode;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::uint16_t DriverOpen(std::uint16_t model, HWND) {
  char line[64];
  std::snprintf(line, sizeof line, "open %u", model);
  Log(line);
  return static_cast<std::uint16_t>(EnvInt("QTEST_DRIVER_OPEN"));
}

__attribute__((visibility("default"))) std::uint16_t DriverStart() {
  Log("start");
  return 0;
}

__attribute__((visibility("default"))) std::uint16_t DriverClose() {
  Log("close");
  return 0;
}

__attribute__((visibility("default"))) std::uint16_t DriverFeederState() { return 1; }

__attribute__((visibility("default"))) std::uint16_t DriverSetParameters(int level, int* area,
                                                                         std::uint16_t dpi,
                                                                         int mode) {
  std::memcpy(g_area, area, sizeof g_area);
  g_dpi = dpi;
  g_mode = mode;
  char line[96];
  std::snprintf(line, sizeof line, "set %d %d,%d,%d,%d %u %d", level, area[0], area[1], area[2],
                area[3], dpi, mode);
  Log(line);
  return 0;
}

__attribute__((visibility("default"))) std::uint16_t DriverRead(HWND, HGLOBAL* block, int flags,
                                                                int) {
  char line[32];
  std::snprintf(line, sizeof line, "read %d", flags);
  Log(line);
  int status = EnvInt("QTEST_DRIVER_READ");
  if (status != 0) return static_cast<std::uint16_t>(status);
  if (const char* device = std::getenv("QTEST_DRIVER_SANE")) {
    // The device's page of the area (pixels at the resolution given).
    namespace ps = platform::scan;
    if (ps::OpenTwain(nullptr, device) <= 0) return 9;
    ps::SetTwainDPI(g_dpi);
    ps::SetTwainColorType(g_mode == 0 ? TWAIN_BW : TWAIN_GREY);
    ps::SetTwainLayout(g_area[0] * 254 / g_dpi, g_area[1] * 254 / g_dpi,
                       g_area[2] * 254 / g_dpi, g_area[3] * 254 / g_dpi);
    const int read = ps::ReadTwain(nullptr, block, 0);
    ps::CloseTwain();
    return (read == TWAIN_READ_LAST || read == TWAIN_READ_MORE) && *block ? 0 : 9;
  }
  // No resolution in the page: the library fills it in.
  // The block comes from the host's memory calls, as a driver's would.
  const int w = g_area[2] - g_area[0], h = g_area[3] - g_area[1];
  const int bits = g_mode == 0 ? 1 : 8;
  const std::uint32_t entries = platform::scan::DibPaletteEntries(bits);
  const std::uint32_t image = platform::scan::DibStride(w, bits) * h;
  *block = GlobalAlloc(GHND, sizeof(BITMAPINFOHEADER) + entries * 4 + image);
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(*block));
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = w;
  header->biHeight = h;
  header->biPlanes = 1;
  header->biBitCount = static_cast<std::uint16_t>(bits);
  header->biClrUsed = entries;
  GlobalUnlock(*block);
  return 0;
}
}
