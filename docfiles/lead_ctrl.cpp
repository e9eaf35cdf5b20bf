#include "docfiles/lead_ctrl.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/format.h"
#include "platform/imaging/global_memory.h"
#include "platform/imaging/result.h"

namespace {

using platform::imaging::kErrFileNotFound;
using platform::imaging::kErrNotSupported;
using platform::imaging::kOk;

std::atomic<int> g_importBmpResolution{400};

constexpr int kTiffFamily[] = {3, 17, 25, 27, 28, 29, 85, 86, 87, 88, 93, 94, 95, 96, 97};

bool IsTiffFamily(int format) {
  for (int code : kTiffFamily)
    if (code == format) return true;
  return false;
}

short Code(int result) { return static_cast<short>(result); }

// The POSIX path under a Windows path; false when it maps to nothing.
bool MapPath(LPCSTR fileName, std::string& posix) {
  if (!fileName || !*fileName) return false;
  return platform::fs::ToPosixPath(fileName, posix);
}

std::uint32_t ReadLe32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t ReadBe32(const BYTE* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
std::uint16_t ReadLe16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Directories visited before a walk counts as a loop.
constexpr int kMaxTiffDirectories = 4096;

// The shared walk of the TIFF walkers: finds `tag`, giving the entry's offset.
int FindTiffEntry(const BYTE* buffer, std::int32_t length, WORD tag, std::size_t& entry) {
  if (!buffer || length < 8) return -1;
  std::size_t len = static_cast<std::size_t>(length);
  if (buffer[0] == 0x4D && buffer[1] == 0x4D) return 4;
  if (buffer[0] != 0x49 || buffer[1] != 0x49 || ReadLe16(buffer + 2) != 42) return -2;
  std::size_t offset = ReadLe32(buffer + 4);
  for (int visited = 0; visited < kMaxTiffDirectories; ++visited) {
    if (offset > len || len - offset < 2) return -1;
    std::size_t count = ReadLe16(buffer + offset);
    if (count == 0) return -2;
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t start = offset + 2 + 12 * i;
      if (start > len || len - start < 12) return -1;
      if (ReadLe16(buffer + start) == tag) {
        entry = start;
        return 0;
      }
    }
    std::size_t next = offset + 2 + 12 * count;
    if (next > len || len - next < 4) return -1;
    offset = ReadLe32(buffer + next);
    if (offset == 0) return 3;
  }
  return -2;  // the directory chain loops
}

// A global block with the bytes of a vector; null on failure.
HGLOBAL BlockFrom(const std::vector<std::uint8_t>& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!h) return nullptr;
  if (!bytes.empty()) {
    void* p = GlobalLock(h);
    std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(h);
  }
  return h;
}

// The bytes of a block, at most `size` of them (all when size <= 0).
bool BlockBytes(HGLOBAL block, std::int32_t size, const std::uint8_t*& data, std::size_t& length) {
  SIZE_T have = GlobalSize(block);
  void* p = GlobalLock(block);
  if (!p) return false;
  GlobalUnlock(block);  // blocks never move; the pointer stays valid while the block lives
  data = static_cast<const std::uint8_t*>(p);
  length = size > 0 && static_cast<SIZE_T>(size) < have ? static_cast<std::size_t>(size) : have;
  return true;
}

// The resolution a BMP header carries: the horizontal pixels per metre of a
// 40-byte info header, as dots per inch, when it lies in 25..1200; else 0.
int BmpHeaderDpi(const std::uint8_t* data, std::size_t length) {
  if (length < 42 || ReadLe32(data + 14) != 40) return 0;
  std::uint32_t ppm = ReadLe32(data + 38);
  if (ppm == 0) return 0;
  int dpi = static_cast<int>(ppm * 0.0254000508 + 0.5);
  return dpi >= 25 && dpi <= 1200 ? dpi : 0;
}

}  // namespace

void SetImportBmpResolution(int dpi) { g_importBmpResolution = dpi; }
int GetImportBmpResolution() { return g_importBmpResolution; }

CLead::CLead() = default;
CLead::~CLead() = default;

BOOL CLead::Create(LPCSTR, DWORD, const RECT& rect, HWND parent, UINT id) {
  m_parent = parent;
  m_id = id;
  m_display = DisplayRect{0, 0, static_cast<float>(rect.right - rect.left),
                          static_cast<float>(rect.bottom - rect.top)};
  m_created = true;
  return TRUE;
}

// ---- properties ----

std::int32_t CLead::GetBitmap() const { return m_engine.GetBitmap(); }
void CLead::SetBitmap(std::int32_t handle) { m_engine.SetBitmap(handle); }
void CLead::SetProgressEvents(BOOL on) { m_engine.SetProgressEvents(on != FALSE); }
float CLead::GetImageWidth() const { return m_engine.ImageWidth(); }
float CLead::GetImageHeight() const { return m_engine.ImageHeight(); }
short CLead::GetBitsPerPixel() const { return m_engine.BitsPerPixel(); }
short CLead::GetXResolution() const { return m_engine.XResolution(); }
void CLead::SetXResolution(short dpi) { m_engine.SetXResolution(dpi); }
short CLead::GetYResolution() const { return m_engine.YResolution(); }
void CLead::SetYResolution(short dpi) { m_engine.SetYResolution(dpi); }
std::int32_t CLead::GetInfoPageCount() const { return m_engine.Info().pageCount; }
float CLead::GetInfoWidth() const { return static_cast<float>(m_engine.Info().width); }
float CLead::GetInfoHeight() const { return static_cast<float>(m_engine.Info().height); }
short CLead::GetInfoBits() const { return static_cast<short>(m_engine.Info().bits); }
short CLead::GetInfoFormat() const { return static_cast<short>(m_engine.Info().format); }
std::int32_t CLead::GetInfoFileSize() const {
  std::int64_t size = m_engine.Info().fileSize;
  return static_cast<std::int32_t>(size > INT32_MAX ? INT32_MAX : size);
}
short CLead::GetIsGrayscale() const { return m_engine.IsGrayscale(); }
float CLead::GetRegionLeft() const { return m_engine.RegionLeft(); }
float CLead::GetRegionTop() const { return m_engine.RegionTop(); }
float CLead::GetRegionWidth() const { return m_engine.RegionWidth(); }
float CLead::GetRegionHeight() const { return m_engine.RegionHeight(); }
std::int32_t CLead::GetRegionBitmap() { return m_engine.GetRegionBitmap(); }
void CLead::SetRegionBitmap(std::int32_t handle) { m_engine.SetRegionBitmap(handle); }
std::int32_t CLead::GetInfoXResolution() const { return m_engine.Info().xResolution; }
std::int32_t CLead::GetInfoYResolution() const { return m_engine.Info().yResolution; }
std::int32_t CLead::GetPaletteEntry(short index) const { return m_engine.GetPaletteEntry(index); }
void CLead::SetPaletteEntry(short index, std::int32_t colour) {
  m_engine.SetPaletteEntry(index, colour);
}
void CLead::SetRemapEntry(short index, short value) { m_engine.SetRemapEntry(index, value); }
std::int32_t CLead::GetHistogramEntry(short index) const {
  return m_engine.GetHistogramEntry(index);
}
void CLead::SetUserPaletteEntry(short index, std::int32_t colour) {
  m_engine.SetUserPaletteEntry(index, colour);
}

// ---- methods ----

short CLead::Flip() { return Code(m_engine.Flip()); }
short CLead::Grayscale(short bits) { return Code(m_engine.Grayscale(bits)); }
short CLead::AdjustBrightness(short value) { return Code(m_engine.AdjustBrightness(value)); }
short CLead::Invert() { return Code(m_engine.Invert()); }
short CLead::AdjustSharpness(short value) { return Code(m_engine.AdjustSharpness(value)); }
short CLead::AdjustSaturation(short value) { return Code(m_engine.AdjustSaturation(value)); }
short CLead::Mirror() { return Code(m_engine.Mirror()); }

short CLead::Save(LPCSTR fileName, short format, short bits, short quality, short pageMode) {
  std::string path;
  if (!MapPath(fileName, path)) return Code(kErrFileNotFound);
  return Code(m_engine.Save(path, format, bits, quality, pageMode));
}

short CLead::Rotate(std::int32_t hundredths, short flags, std::int32_t fill) {
  return Code(m_engine.Rotate(hundredths, flags, fill));
}
short CLead::Fill(std::int32_t colour) { return Code(m_engine.Fill(colour)); }
short CLead::CreateBitmap(float width, float height, short bits) {
  return Code(m_engine.CreateBitmap(width, height, bits));
}
short CLead::Render(HDC dc, float left, float top, float width, float height) {
  return Code(m_engine.Render(dc, left, top, width, height));
}
HDC CLead::GetBitmapDC() { return m_engine.GetBitmapDC(); }
short CLead::ReleaseBitmapDC() { return Code(m_engine.ReleaseBitmapDC()); }
short CLead::ConvertToBinary(short mode, std::int32_t colour) {
  return Code(m_engine.ConvertToBinary(mode, colour));
}
short CLead::Resize(float width, float height, short flags) {
  return Code(m_engine.Resize(width, height, flags));
}

// The clipboard belongs to the window framework, which offers no image
// clipboard yet: the copy is refused and the callers' failure paths run.
short CLead::CopyToClipboard(short) { return Code(kErrNotSupported); }

short CLead::Load(LPCSTR fileName, short bits, std::int32_t page, std::int32_t pageCount) {
  std::string path;
  if (!MapPath(fileName, path)) return Code(kErrFileNotFound);
  return Code(m_engine.Load(path, bits, page, pageCount));
}

short CLead::SetDIB(HGLOBAL dib) {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  if (!dib || !BlockBytes(dib, 0, data, length))
    return Code(platform::imaging::kErrInvalidParameter);
  return Code(m_engine.SetDIB(data, length));
}

HGLOBAL CLead::GetDIB() {
  std::vector<std::uint8_t> dib;
  if (m_engine.GetDIB(dib) != kOk) return nullptr;
  return BlockFrom(dib);
}

short CLead::RemapIntensity(short channel) { return Code(m_engine.RemapIntensity(channel)); }
short CLead::ComputeHistogram(short channel) { return Code(m_engine.ComputeHistogram(channel)); }
short CLead::ConvertColorDepth(short bits, short paletteMode, short dither, short colours) {
  return Code(m_engine.ConvertColorDepth(bits, paletteMode, dither, colours));
}

short CLead::SetDisplayRect(float left, float top, float width, float height) {
  m_display = DisplayRect{left, top, width, height};
  return 0;
}

short CLead::SetDisplayClipRect(float left, float top, float width, float height) {
  m_clip = DisplayRect{left, top, width, height};
  return 0;
}

short CLead::Trim(float left, float top, float width, float height) {
  return Code(m_engine.Trim(left, top, width, height));
}
short CLead::AdjustContrast(short value) { return Code(m_engine.AdjustContrast(value)); }

short CLead::GetFileInfo(LPCSTR fileName, std::int32_t page, std::int32_t flags) {
  std::string path;
  if (!MapPath(fileName, path)) return Code(kErrFileNotFound);
  return Code(m_engine.GetFileInfo(path, page, flags));
}

short CLead::SaveMemory(HGLOBAL* block, short format, short bits, short quality,
                        std::int32_t* size) {
  if (!block || !size) return Code(platform::imaging::kErrInvalidParameter);
  std::vector<std::uint8_t> bytes;
  int rc = m_engine.SaveMemory(bytes, format, bits, quality);
  if (rc != kOk) return Code(rc);
  HGLOBAL h = BlockFrom(bytes);
  if (!h) return Code(platform::imaging::kErrNoMemory);
  *block = h;
  *size = static_cast<std::int32_t>(bytes.size());
  return 0;
}

short CLead::LoadMemory(HGLOBAL block, short bits, std::int32_t page, std::int32_t pageCount,
                        std::int32_t size) {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  if (!block || !BlockBytes(block, size, data, length))
    return Code(platform::imaging::kErrInvalidParameter);
  return Code(m_engine.LoadMemory(data, length, bits, page, pageCount));
}

short CLead::GetFileInfoMemory(HGLOBAL block, std::int32_t page, std::int32_t size) {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  if (!block || !BlockBytes(block, size, data, length))
    return Code(platform::imaging::kErrInvalidParameter);
  return Code(m_engine.GetFileInfoMemory(data, length, page));
}

short CLead::FreeRegion() { return Code(m_engine.FreeRegion()); }
short CLead::SetRectRegion(float left, float top, float width, float height, short combine) {
  return Code(m_engine.SetRectRegion(left, top, width, height, combine));
}

platform::imaging::TagValue CLead::ReadFileTag(LPCSTR fileName, std::int32_t, short field) {
  platform::imaging::TagValue value;
  std::string path;
  if (MapPath(fileName, path)) m_engine.ReadFileTag(path, field, value);
  return value;
}

// ---- loading and saving rules ----

short CLead::LoadImageFile(LPCSTR fileName, short bits, std::int32_t page, std::int32_t pageCount) {
  try {
    if (!fileName || GetFileState(fileName) != 0) return -1;
    GetFileInfo(fileName, 0, 0);
    int format = GetInfoFormat(), fileBits = GetInfoBits();
    bool viaMemory = IsTiffFamily(format) || format == 6 || format == 84 ||
                     ((format == 1 || format == 55) && fileBits == 1);
    if (!viaMemory) return Load(fileName, bits, page, pageCount);

    HANDLE file = CreateFile(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    DWORD high = 0;
    DWORD length = GetFileSize(file, &high);
    if (length == INVALID_FILE_SIZE || high != 0 || length == 0 || length > 0x7FFFFFFF) {
      CloseHandle(file);
      return -1;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, length);
    if (!block) {
      CloseHandle(file);
      return -1;
    }
    void* p = GlobalLock(block);
    DWORD done = 0;
    BOOL ok = ReadFile(file, p, length, &done, nullptr) && done == length;
    GlobalUnlock(block);
    CloseHandle(file);
    if (!ok) {
      GlobalFree(block);
      return -1;
    }
    short result;
    try {
      result = LoadFromMemory(block, bits, page, pageCount, static_cast<std::int32_t>(length));
    } catch (...) {
      result = -1;
    }
    GlobalFree(block);
    return result;
  } catch (...) {
    return -1;
  }
}

short CLead::LoadFromMemory(HGLOBAL block, short bits, std::int32_t page, std::int32_t pageCount,
                            std::int32_t size) {
  if (!block) return -1;
  short rc = GetFileInfoMemory(block, page, size);
  if (rc != 0) return rc;
  int format = GetInfoFormat(), fileBits = GetInfoBits();
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  if (!BlockBytes(block, size, data, length)) return -1;

  short result = 0;
  if (format == 1 && fileBits == 1) {
    // 1-bit PCX: the first two header palette entries decide black and
    // white; anything but white-then-black becomes black-then-white, on a copy.
    rc = GetFileInfoMemory(block, 2, size);
    if (rc != 0) return rc;
    int pages = GetInfoPageCount();
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, length);
    if (!copy) return -1;
    auto* bytes = static_cast<BYTE*>(GlobalLock(copy));
    std::memcpy(bytes, data, length);
    // A DCX file keeps its pictures behind a page table, even when it holds one.
    bool dcx = length >= 4 && ReadLe32(bytes) == 987654321u;
    std::size_t paletteAt = 16;
    if (pages != 1 || dcx) {
      std::size_t tableAt = 4 * static_cast<std::size_t>(page < 1 ? 1 : page);
      if (tableAt + 4 > length) {
        GlobalUnlock(copy);
        GlobalFree(copy);
        return -1;
      }
      paletteAt = 16 + static_cast<std::size_t>(ReadLe32(bytes + tableAt));
    }
    if (paletteAt > length || length - paletteAt < 6) {
      GlobalUnlock(copy);
      GlobalFree(copy);
      return -1;
    }
    static const BYTE kWhiteBlack[6] = {0xFF, 0xFF, 0xFF, 0, 0, 0};
    static const BYTE kBlackWhite[6] = {0, 0, 0, 0xFF, 0xFF, 0xFF};
    if (std::memcmp(bytes + paletteAt, kWhiteBlack, 6) != 0)
      std::memcpy(bytes + paletteAt, kBlackWhite, 6);
    GlobalUnlock(copy);
    try {
      result = LoadMemory(copy, bits, page, pageCount, static_cast<std::int32_t>(length));
    } catch (...) {
      result = -1;
    }
    GlobalFree(copy);
  } else if (IsTiffFamily(format)) {
    DWORD orientation = 1;
    int walk = GetTiffTagValue(data, static_cast<std::int32_t>(length), 274, &orientation);
    if (walk < 0) return -1;
    if (walk > 0) orientation = 1;
    try {
      result = LoadMemory(block, bits, page, pageCount, size);
    } catch (...) {
      result = -1;
    }
    if (result == 0) {
      // Upright by the orientation, as TIFF defines it.
      switch (orientation) {
        case 2:
          Mirror();
          break;
        case 3:
          Mirror();
          Flip();
          break;
        case 4:
          Flip();
          break;
        case 5:
          Rotate(9000, 1, 0xFFFFFF);
          Mirror();
          break;
        case 6:
          Rotate(9000, 1, 0xFFFFFF);
          break;
        case 7:
          Rotate(9000, 1, 0xFFFFFF);
          Flip();
          break;
        case 8:
          Rotate(27000, 1, 0xFFFFFF);
          break;
        default:
          break;
      }
    }
  } else {
    try {
      result = LoadMemory(block, bits, page, pageCount, size);
    } catch (...) {
      result = -1;
    }
  }
  if (result != 0) return result;

  if (format == 6 || format == 84) {
    int dpi = BmpHeaderDpi(data, length);
    if (dpi == 0) dpi = GetImportBmpResolution();
    SetXResolution(static_cast<short>(dpi));
    SetYResolution(static_cast<short>(dpi));
  } else if (format == 55 && fileBits == 1 && length >= 32) {
    // A 1-bit Sun raster without a colour map is white where its bits are 0.
    if (ReadBe32(data + 12) == 1 && ReadBe32(data + 24) == 0 && ReadBe32(data + 28) == 0) Invert();
  }
  return 0;
}

short CLead::SaveImageFile(LPCSTR fileName, short format, short bits, short quality,
                           short pageMode) {
  if (format == 2) ConvertColorDepth(bits, 1, 0, 0);
  short rc = Save(fileName, format, bits, quality, pageMode);
  if (rc != 0) return rc;
  if (!IsTiffFamily(format)) return 0;
  WIN32_FILE_ATTRIBUTE_DATA status;
  if (!GetFileAttributesEx(fileName, GetFileExInfoStandard, &status)) return 1;
  // The saved file carries Orientation 1 when it has the tag near its start.
  HANDLE file = CreateFile(fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD want =
      status.nFileSizeHigh ? 1024 : (status.nFileSizeLow < 1024 ? status.nFileSizeLow : 1024);
  BYTE head[1024];
  DWORD got = 0;
  if (ReadFile(file, head, want, &got, nullptr) && got == want &&
      ResetTiffOrientation(head, static_cast<std::int32_t>(got)) == 0) {
    DWORD written = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0)
      WriteFile(file, head, got, &written, nullptr);
  }
  CloseHandle(file);
  return 0;
}

short CLead::SaveToMemory(HGLOBAL* block, short format, short bits, short quality,
                          std::int32_t* size) {
  if (format == 2) ConvertColorDepth(bits, 1, 0, 0);
  short rc = SaveMemory(block, format, bits, quality, size);
  if (rc != 0) return rc;
  if (IsTiffFamily(format)) {
    auto* bytes = static_cast<BYTE*>(GlobalLock(*block));
    if (bytes) ResetTiffOrientation(bytes, *size);
    GlobalUnlock(*block);
  }
  return 0;
}

short CLead::EqualizeResolution() {
  short x = GetXResolution(), y = GetYResolution();
  if (x == y) return 0;
  // Without a resolution on one side there is nothing to stretch by: the
  // missing one takes the other's value.
  if (x <= 0 || y <= 0) {
    short known = x > 0 ? x : y;
    if (known <= 0) return 0;
    SetXResolution(known);
    SetYResolution(known);
    return 0;
  }
  float width = GetImageWidth(), height = GetImageHeight();
  if (y < x) {
    SetYResolution(x);
    height = height * x / y;
  } else {
    SetXResolution(y);
    width = width * y / x;
  }
  return Resize(width, height, 0);
}

short CLead::GetNormalizedBits() const {
  short b = GetBitsPerPixel();
  if (b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32) return b;
  if (b < 4) return 4;
  if (b < 8) return 8;
  if (b <= 15) return 16;
  if (b < 24) return 24;
  return 32;
}

short CLead::GetNormalizedBits24() const {
  short b = GetBitsPerPixel();
  if (b == 1 || b == 4 || b == 8 || b == 24) return b;
  if (b <= 3) return 4;
  if (b < 8) return 8;
  return 24;
}

int CLead::ResetTiffOrientation(BYTE* buffer, std::int32_t length) {
  std::size_t entry = 0;
  int rc = FindTiffEntry(buffer, length, 274, entry);
  if (rc != 0) return rc;
  if (ReadLe16(buffer + entry + 2) != 3 || ReadLe32(buffer + entry + 4) != 1) return -2;
  buffer[entry + 8] = 1;
  buffer[entry + 9] = buffer[entry + 10] = buffer[entry + 11] = 0;
  return 0;
}

int CLead::GetTiffTagValue(const BYTE* buffer, std::int32_t length, WORD tag, DWORD* value) {
  std::size_t entry = 0;
  int rc = FindTiffEntry(buffer, length, tag, entry);
  if (rc != 0) return rc;
  if (value) *value = ReadLe32(buffer + entry + 8);
  return 0;
}
