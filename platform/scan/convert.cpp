// Page conversions, density presets in the settings file, and loading of
// driver modules.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fs/path_map.h"
#include "platform/imaging/global_memory.h"
#include "platform/registry/ini.h"
#include "platform/scan/dib.h"
#include "platform/scan/partwain.h"

namespace platform::scan {
namespace {

// Copies the block by its allocated size, so header, colour table and bits come along whatever the
// format. The page must be lockable; the caller owns the copy.
HGLOBAL CopyBlock(HGLOBAL page) {
  SIZE_T size = GlobalSize(page);
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!copy) return nullptr;
  std::memcpy(GlobalLock(copy), GlobalLock(page), size);
  GlobalUnlock(copy);
  GlobalUnlock(page);
  return copy;
}

// 8-bit grey copy of a 24-bit page; a copy of any other page.
HGLOBAL GreyOf(HGLOBAL page) {
  auto* in = static_cast<BITMAPINFOHEADER*>(GlobalLock(page));
  if (!in) return nullptr;
  // The lock is released first because CopyBlock takes its own.
  if (in->biBitCount != 24) {
    GlobalUnlock(page);
    return CopyBlock(page);
  }
  const int w = in->biWidth;
  const int h = in->biHeight < 0 ? -in->biHeight : in->biHeight;
  HGLOBAL out = NewDib(w, in->biHeight, 8, in->biXPelsPerMeter);
  if (out) {
    auto* o = static_cast<BITMAPINFOHEADER*>(GlobalLock(out));
    o->biYPelsPerMeter = in->biYPelsPerMeter;
    const std::uint8_t* src = DibBits(in);
    std::uint8_t* dst = DibBits(o);
    // Rows are padded separately in each format: at width 5 a row takes 16 bytes in 24-bit and 8
    // bytes in 8-bit.
    const std::uint32_t si = DibStride(w, 24), di = DibStride(w, 8);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = src + y * si + x * 3;
        // The weights for blue, green and red add up to 256, so the shift is the division and
        // white stays 255. Pure red gives 255 * 77 >> 8 = 76. NewDib's palette maps each index to
        // the same level, so the result is stored directly as the pixel.
        dst[y * di + x] = static_cast<std::uint8_t>((p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8);
      }
    GlobalUnlock(out);
  }
  GlobalUnlock(page);
  return out;
}

// The buffer must hold 512 bytes, the limit GetScannerIniPath writes up to. Fails until a settings
// path has been set.
bool SettingsFile(std::string& path) {
  char buffer[512] = {};
  if (!GetScannerIniPath(buffer)) return false;
  path = buffer;
  return true;
}

}  // namespace

int ChangeGrayToBlack(HGLOBAL* out, HGLOBAL grey, int dpi, int density, int) {
  return ConvertPageToBlackAndWhite(out, grey, dpi, density, 0, nullptr);
}

// The result is a new block for the caller to own; the source page is left as it was.
int ColourToGrey(int, HGLOBAL* out, HGLOBAL colour, int, int) {
  if (!out || !colour) return 0;
  *out = GreyOf(colour);
  return *out ? 1 : 0;
}

int ConvertPageToBlackAndWhite(HGLOBAL* out, HGLOBAL page, int, int parameter, int,
                               HGLOBAL* extra) {
  // Cleared before any check, so the caller finds no stale handle even when the call fails.
  if (extra) *extra = nullptr;
  if (!out || !page) return 0;
  *out = nullptr;
  auto* in = static_cast<BITMAPINFOHEADER*>(GlobalLock(page));
  if (!in) return 0;
  const int bits = in->biBitCount;
  // A page that is already black and white is copied as it is; the density has no effect on it.
  if (bits == 1) {
    GlobalUnlock(page);
    *out = CopyBlock(page);
    return *out ? 1 : 0;
  }
  const int w = in->biWidth;
  const int h = in->biHeight < 0 ? -in->biHeight : in->biHeight;
  const std::uint32_t colours = in->biClrUsed ? in->biClrUsed : DibPaletteEntries(bits);
  // Computed in 64 bits and compared with the block's real size, so a header that claims more rows
  // than were allocated is refused before a pixel is read.
  const std::uint64_t need = in->biSize + colours * 4ull + std::uint64_t{DibStride(w, bits)} * h;
  // An 8-bit page must bring all 256 colours, because pixel values index the table below without a
  // check of their own.
  if (w <= 0 || h <= 0 || (bits != 8 && bits != 24) || colours > 256 ||
      (bits == 8 && colours < 256) || GlobalSize(page) < need) {
    GlobalUnlock(page);
    return 0;
  }
  // The density moves the level at which grey turns black, as the device's
  // threshold would: -128 leaves every pixel white, 128 makes every one black.
  const int density = static_cast<std::int16_t>(parameter & 0xFFFF);
  // The low 16 bits count as signed: 0xFFD8 is -40, which puts the level at 88, so only greys 0 to
  // 87 turn black.
  const int level = 128 + std::clamp(density, -128, 128);
  HGLOBAL result = NewDib(w, in->biHeight, 1, in->biXPelsPerMeter);
  if (result) {
    auto* o = static_cast<BITMAPINFOHEADER*>(GlobalLock(result));
    o->biYPelsPerMeter = in->biYPelsPerMeter;
    const auto* palette = reinterpret_cast<const std::uint8_t*>(in) + in->biSize;
    const std::uint8_t* src = DibBits(in);
    std::uint8_t* dst = DibBits(o);
    const std::uint32_t si = DibStride(w, bits), di = DibStride(w, 1);
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* row = src + std::size_t{si} * y;
      std::uint8_t* bw = dst + std::size_t{di} * y;
      for (int x = 0; x < w; ++x) {
        // Table entries begin with blue, green and red like 24-bit pixels, so one formula serves
        // both.
        const std::uint8_t* bgr = bits == 24 ? row + x * 3 : palette + 4 * row[x];
        const int grey = (bgr[0] * 29 + bgr[1] * 150 + bgr[2] * 77) >> 8;
        // The new bitmap starts all white, so only black pixels are set. The leftmost pixel is the
        // high bit: x = 10 sets 0x20 in byte 1.
        if (grey < level) bw[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
    GlobalUnlock(result);
  }
  GlobalUnlock(page);
  *out = result;
  return result ? 1 : 0;
}

int ConvertPageToGrey(HGLOBAL* out, HGLOBAL page, int, int, int, HGLOBAL* extra) {
  if (extra) *extra = nullptr;
  if (!out || !page) return 0;
  *out = GreyOf(page);
  return *out ? 1 : 0;
}

// The document's edges: the smallest rectangle holding every dark pixel
// (grey level below 128), in pixels with rows counted from the bottom of
// the page (top above bottom); the whole page when nothing is dark.
int MakeImageEdge(HGLOBAL page, RECT* edges) {
  auto* in = page ? static_cast<BITMAPINFOHEADER*>(GlobalLock(page)) : nullptr;
  if (!in || !edges) {
    // `in` is non-null here when only `edges` was missing, and the lock must then be given back.
    if (in) GlobalUnlock(page);
    return 0;
  }
  const int w = in->biWidth, h = in->biHeight < 0 ? -in->biHeight : in->biHeight;
  const int bits = in->biBitCount;
  const SIZE_T need = in->biSize +
                      (in->biClrUsed ? in->biClrUsed : DibPaletteEntries(bits)) * 4ull +
                      static_cast<std::uint64_t>(DibStride(w, bits)) * h;
  if (w <= 0 || h <= 0 || (bits != 1 && bits != 8 && bits != 24) || GlobalSize(page) < need) {
    GlobalUnlock(page);
    return 0;
  }
  const auto* palette = reinterpret_cast<const std::uint8_t*>(in) + in->biSize;
  const std::uint8_t* data = DibBits(in);
  const std::uint32_t stride = DibStride(w, bits);
  auto level = [](const std::uint8_t* bgr) {
    return (bgr[2] * 299 + bgr[1] * 587 + bgr[0] * 114) / 1000;
  };
  // The bounds start inverted so that the first dark pixel replaces all four; `right` still at -1
  // afterwards means none was found.
  int left = w, right = -1, first = h, last = -1;  // rows from the top
  for (int y = 0; y < h; ++y) {
    // `y` counts from the top, but a positive height means the bottom row is stored first: with 10
    // rows, y = 0 reads stored row 9.
    const std::uint8_t* row =
        data + stride * static_cast<std::uint32_t>(in->biHeight < 0 ? y : h - 1 - y);
    for (int x = 0; x < w; ++x) {
      int v;
      // One-bit pixels also go through the colour table, so it decides which of the two indexes is
      // dark.
      if (bits == 24)
        v = level(row + x * 3);
      else
        v = level(palette + 4 * (bits == 8 ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1));
      if (v >= 128) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      first = std::min(first, y);
      last = std::max(last, y);
    }
  }
  GlobalUnlock(page);
  if (right < 0) left = 0, right = w - 1, first = 0, last = h - 1;
  // Right and bottom are exclusive. In a page of 100 rows, dark rows 10 to 19 from the top give
  // top 90 and bottom 80, a height of 10.
  edges->left = left;
  edges->right = right + 1;
  edges->top = h - first;
  edges->bottom = h - (last + 1);
  return 1;
}

HANDLE MakeDibToPalette(HGLOBAL) { return nullptr; }

// Presets as "density,contrast" under [NOUDO <settings name>] "PRESETn".
int ReadIniForTestStatNoudo(LPCSTR settingsName, TwainSourceInfo* info) {
  std::string file;
  if (!info || !SettingsFile(file)) return 0;
  std::string section = std::string("NOUDO ") + (settingsName ? settingsName : "");
  for (int n = 0; n < 10; ++n) {
    char key[16], value[64] = {};
    std::snprintf(key, sizeof key, "PRESET%d", n);
    GetPrivateProfileString(section.c_str(), key, "", value, sizeof value, file.c_str());
    int d = 0, c = 0;
    // Both numbers must be present. A missing key or a lone "12" takes the whole default pair,
    // never half of each.
    if (std::sscanf(value, "%d,%d", &d, &c) == 2) {
      info->presets[n][0] = d;
      info->presets[n][1] = c;
    } else {
      info->presets[n][0] = info->defaultPresets[n][0];
      info->presets[n][1] = info->defaultPresets[n][1];
    }
  }
  return 1;
}

// Writes the pairs in the form the reader expects. It stops at the first failure, so earlier
// presets may already be changed in the file.
int WriteIniForTestStatNoudo(LPCSTR settingsName, TwainSourceInfo* info) {
  std::string file;
  if (!info || !SettingsFile(file)) return 0;
  std::string section = std::string("NOUDO ") + (settingsName ? settingsName : "");
  for (int n = 0; n < 10; ++n) {
    char key[16], value[64];
    std::snprintf(key, sizeof key, "PRESET%d", n);
    std::snprintf(value, sizeof value, "%d,%d", info->presets[n][0], info->presets[n][1]);
    if (!WritePrivateProfileString(section.c_str(), key, value, file.c_str())) return 0;
  }
  return 1;
}

// Finds the loaded module that contains `address` and gives its folder as a Windows path.
bool ModuleFolderOf(const void* address, char* buffer, size_t size) {
  Dl_info info{};
  if (!buffer || size == 0 || !dladdr(address, &info) || !info.dli_fname) return false;
  char resolved[4096];
  // Resolving links yields an absolute path, so the search for the last "/" below cannot miss.
  if (!realpath(info.dli_fname, resolved)) return false;
  // The folder is cut from the POSIX name (at its last "/") before the
  // conversion, so no Shift-JIS name is ever split by hand.
  std::string windows;
  std::string folder(resolved);
  folder.resize(folder.rfind('/'));
  // A module directly under "/" leaves an empty folder name, which stands for the root.
  const bool root = folder.empty();
  if (!platform::fs::ToWindowsPath(root ? "/" : folder, windows)) return false;
  if (!root) windows += '\\';
  // Counts the terminating NUL. A buffer that is too small is left untouched rather than given a
  // cut path.
  if (windows.size() + 1 > size) return false;
  std::memcpy(buffer, windows.c_str(), windows.size() + 1);
  return true;
}

void* LoadModule(LPCSTR windowsPath) {
  std::string posix;
  if (!windowsPath || !platform::fs::ToPosixPath(windowsPath, posix)) return nullptr;
  // RTLD_NOW makes a module with unresolved functions fail here instead of at a later call;
  // RTLD_LOCAL keeps its symbols out of the lookups of other libraries.
  return dlopen(posix.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* ModuleSymbol(void* module, const char* name) {
  // A null handle must not reach dlsym, which may take it as a request to search the whole
  // program.
  return module ? dlsym(module, name) : nullptr;
}

// Addresses obtained through ModuleSymbol must not be used once the module is unloaded.
void FreeModule(void* module) {
  if (module) dlclose(module);
}

}  // namespace platform::scan
