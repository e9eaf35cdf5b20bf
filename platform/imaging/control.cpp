/*
 * Keeps one current picture for a control and hands the work on it to the imaging functions,
 * adding argument conversion, a region and stored tables. A picture from a file, memory, a DIB,
 * another handle or a blank one is first built in a local image and reaches Assign only on
 * success, so a failed load leaves the current one in place. Assign also keeps the device context
 * and the handle in step with the picture. Handles are numbers in one shared table, through which
 * one control can copy another's picture.
 */
#include "platform/imaging/control.h"

#include <cmath>
#include <mutex>
#include <unordered_map>

#include "platform/imaging/canvas.h"
#include "platform/imaging/image_dc.h"
#include "platform/imaging/io.h"
#include "platform/imaging/result.h"

namespace platform::imaging {
namespace {

// Maps handle numbers to images the table does not own, so whoever registers an image must drop
// its handle before the image dies. The lock covers both the map and the counter.
struct HandleTable {
  std::mutex lock;
  std::unordered_map<std::int32_t, CImage*> images;
  // Numbering starts above 0, which stands for "no handle".
  std::int32_t next = 0x100;
};

// Never destroyed: controls with static storage release their handles
// during static destruction, in any order.
HandleTable& Handles() {
  static HandleTable* table = new HandleTable;
  return *table;
}

std::int32_t NewHandle(CImage* img) {
  HandleTable& t = Handles();
  std::lock_guard guard(t.lock);
  std::int32_t h = t.next;
  // After 0x7FFFFFF0 the count restarts at 0x100, so a handle stays positive and never becomes 0.
  t.next = t.next >= 0x7FFFFFF0 ? 0x100 : t.next + 1;
  t.images[h] = img;
  return h;
}

void DropHandle(std::int32_t h) {
  if (!h) return;
  HandleTable& t = Handles();
  std::lock_guard guard(t.lock);
  t.images.erase(h);
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, where a plain cast would give 2 and
// -2.
int Whole(float v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// Null for 0 and for a number no longer in the table. The pointer stays the registering control's
// and is good only while that control keeps the image.
CImage* FindImageByHandle(std::int32_t handle) {
  HandleTable& t = Handles();
  std::lock_guard guard(t.lock);
  auto it = t.images.find(handle);
  return it == t.images.end() ? nullptr : it->second;
}

CImagingControl::CImagingControl() {
  // Starts as the identity, entry 200 holding 200, so each level maps to itself until
  // SetRemapEntry changes it.
  for (int i = 0; i < 256; ++i) m_remap[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  m_userPalette.assign(256, 0);
}

CImagingControl::~CImagingControl() {
  // This body runs before the members are destroyed, so the device context and both handles go
  // while the images behind them still exist.
  if (m_dc) ReleaseImageDC(m_dc);
  ReleaseHandle();
  DropHandle(m_regionHandle);
}

void CImagingControl::ReleaseHandle() {
  DropHandle(m_handle);
  m_handle = 0;
}

void CImagingControl::Assign(CImage image) {
  // The context was made from the old picture and must go before that is replaced. A context
  // handed out earlier by GetBitmapDC ends here.
  if (m_dc) {
    ReleaseImageDC(m_dc);
    m_dc = nullptr;
  }
  m_image = std::move(image);
  // The handle points at the member, not at one particular picture, so its number survives the
  // change from one picture to the next. Only an empty image gives it up.
  if (m_image.Empty()) {
    ReleaseHandle();
  } else if (!m_handle) {
    m_handle = NewHandle(&m_image);
  }
  // A region belongs to the image it was drawn on.
  if (m_region.Mask() && m_image.Empty()) m_region.Clear();
}

void CImagingControl::PutImage(CImage image) { Assign(std::move(image)); }

int CImagingControl::SetBitmap(std::int32_t handle) {
  if (handle == 0) {
    Assign(CImage());
    m_region.Clear();
    return kOk;
  }
  // Our own handle would copy the picture onto itself; leaving early also keeps the region and the
  // device context.
  if (handle == m_handle) return kOk;
  CImage* source = FindImageByHandle(handle);
  if (!source) return kErrInvalidParameter;
  CImage copy = *source;
  // An empty copy of a source that is not empty means the copy failed. Testing before Assign keeps
  // the current picture.
  if (copy.Empty() && !source->Empty()) return kErrNoMemory;
  Assign(std::move(copy));
  m_region.Clear();
  return kOk;
}

void CImagingControl::SetXResolution(std::int16_t dpi) {
  m_image.SetResolution(dpi, m_image.YResolution());
}

void CImagingControl::SetYResolution(std::int16_t dpi) {
  m_image.SetResolution(m_image.XResolution(), dpi);
}

std::int32_t CImagingControl::GetPaletteEntry(int index) const {
  const std::vector<Colour>& p = m_image.Palette();
  return index >= 0 && static_cast<std::size_t>(index) < p.size()
             ? static_cast<std::int32_t>(p[static_cast<std::size_t>(index)])
             : 0;
}

void CImagingControl::SetPaletteEntry(int index, std::int32_t colour) {
  m_image.SetPaletteEntry(index, static_cast<Colour>(colour));
}

void CImagingControl::SetRemapEntry(int index, int value) {
  if (index < 0 || index > 255) return;
  // Clamped before narrowing: 300 is stored as 255, where the cast alone would wrap it to 44.
  m_remap[static_cast<std::size_t>(index)] =
      static_cast<std::uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

std::int32_t CImagingControl::GetHistogramEntry(int index) const {
  return index >= 0 && index <= 255
             ? static_cast<std::int32_t>(m_histogram[static_cast<std::size_t>(index)])
             : 0;
}

void CImagingControl::SetUserPaletteEntry(int index, std::int32_t colour) {
  if (index < 0 || index > 255) return;
  // Drops the top byte and keeps the three colour bytes: 0xFF123456 becomes 0x123456.
  m_userPalette[static_cast<std::size_t>(index)] = static_cast<Colour>(colour) & 0xFFFFFF;
}

int CImagingControl::GetFileInfo(const std::string& path, int page, int) {
  FileInfo info;
  int rc = platform::imaging::GetFileInfo(path, page, info);
  // A failure resets the stored details, so those of an earlier file are not taken for this one's.
  m_info = rc == kOk ? info : FileInfo{};
  return rc;
}

int CImagingControl::GetFileInfoMemory(const std::uint8_t* data, std::size_t size, int page) {
  FileInfo info;
  int rc = GetMemoryInfo(data, size, page, info);
  m_info = rc == kOk ? info : FileInfo{};
  return rc;
}

int CImagingControl::Load(const std::string& path, int bits, int page, int) {
  CImage img;
  int rc = LoadFile(path, bits, page, img, Progress());
  if (rc == kOk) Assign(std::move(img));
  return rc;
}

int CImagingControl::LoadMemory(const std::uint8_t* data, std::size_t size, int bits, int page,
                                int) {
  CImage img;
  int rc = platform::imaging::LoadMemory(data, size, bits, page, img, Progress());
  if (rc == kOk) Assign(std::move(img));
  return rc;
}

int CImagingControl::Save(const std::string& path, int format, int bits, int quality,
                          int pageMode) {
  if (!HasImage()) return kErrNoImage;
  return SaveFile(path, m_image, format, bits, quality, pageMode, Progress());
}

int CImagingControl::SaveMemory(std::vector<std::uint8_t>& out, int format, int bits, int quality) {
  if (!HasImage()) return kErrNoImage;
  return platform::imaging::SaveMemory(m_image, format, bits, quality, out, Progress());
}

int CImagingControl::SetDIB(const std::uint8_t* data, std::size_t size) {
  CImage img;
  int rc = FromPackedDib(data, size, img);
  if (rc == kOk) Assign(std::move(img));
  return rc;
}

int CImagingControl::GetDIB(std::vector<std::uint8_t>& out) {
  if (!HasImage()) return kErrNoImage;
  return ToPackedDib(m_image, out);
}

int CImagingControl::Flip() { return platform::imaging::Flip(m_image); }
int CImagingControl::Mirror() { return platform::imaging::Mirror(m_image); }

int CImagingControl::Invert() {
  if (!m_region.Empty()) return InvertRegion(m_image, m_region);
  return platform::imaging::Invert(m_image);
}

int CImagingControl::Grayscale(int bits) {
  // 0 is accepted as another way to ask for 8.
  if (bits != 8 && bits != 0) return kErrBadBits;
  return ToGreyscale(m_image);
}

int CImagingControl::ConvertToBinary(int, std::int32_t) { return ToBinary(m_image, 128); }

int CImagingControl::ConvertColorDepth(int bits, int paletteMode, int, int) {
  return ConvertDepth(m_image, bits, paletteMode,
                      paletteMode == kPaletteUser ? &m_userPalette : nullptr);
}

int CImagingControl::Rotate(std::int32_t hundredths, int flags, std::int32_t fill) {
  int rc =
      platform::imaging::Rotate(m_image, hundredths, flags, static_cast<Colour>(fill) & 0xFFFFFF);
  // The region was set for the old width and height. After a failure it stays.
  if (rc == kOk) m_region.Clear();
  return rc;
}

int CImagingControl::Resize(float width, float height, int flags) {
  int rc = platform::imaging::Resize(m_image, Whole(width), Whole(height), flags);
  if (rc == kOk) m_region.Clear();
  return rc;
}

int CImagingControl::Trim(float left, float top, float width, float height) {
  int rc = platform::imaging::Trim(m_image, Whole(left), Whole(top), Whole(width), Whole(height));
  if (rc == kOk) m_region.Clear();
  return rc;
}

int CImagingControl::Fill(std::int32_t colour) {
  // An empty region goes in as null, so Fill is not handed one that selects nothing.
  return platform::imaging::Fill(m_image, static_cast<Colour>(colour) & 0xFFFFFF,
                                 m_region.Empty() ? nullptr : &m_region);
}

int CImagingControl::CreateBitmap(float width, float height, int bits) {
  CImage img;
  int rc = CImage::Create(Whole(width), Whole(height), bits == 0 ? 8 : bits, img);
  if (rc != kOk) return rc;
  // The resolution comes from the picture about to be replaced, so it must be read before Assign;
  // without one it is 96.
  img.SetResolution(m_image.Empty() ? 96 : m_image.XResolution(),
                    m_image.Empty() ? 96 : m_image.YResolution());
  Assign(std::move(img));
  m_region.Clear();
  return kOk;
}

int CImagingControl::AdjustBrightness(int value) {
  return platform::imaging::AdjustBrightness(m_image, value);
}
int CImagingControl::AdjustContrast(int value) {
  return platform::imaging::AdjustContrast(m_image, value);
}
int CImagingControl::AdjustSaturation(int value) {
  return platform::imaging::AdjustSaturation(m_image, value);
}
int CImagingControl::AdjustSharpness(int value) {
  return platform::imaging::AdjustSharpness(m_image, value);
}

int CImagingControl::ComputeHistogram(int channel) {
  // The counts stay in m_histogram for GetHistogramEntry and do not follow later changes to the
  // picture until this runs again.
  return platform::imaging::ComputeHistogram(m_image, channel, m_histogram);
}

int CImagingControl::RemapIntensity(int channel) {
  return platform::imaging::RemapIntensity(m_image, channel, m_remap);
}

int CImagingControl::SetRectRegion(float left, float top, float width, float height, int combine) {
  if (!HasImage()) return kErrNoImage;
  return m_region.SetRect(m_image.Width(), m_image.Height(), Whole(left), Whole(top), Whole(width),
                          Whole(height), combine);
}

int CImagingControl::FreeRegion() {
  m_region.Clear();
  return kOk;
}

float CImagingControl::RegionLeft() const {
  int l, t, w, h;
  // The locals are unset and may be read only when Bounds answers true. 0 can also be the true
  // left edge; the width tells the cases apart.
  return m_region.Bounds(l, t, w, h) ? static_cast<float>(l) : 0.0f;
}
float CImagingControl::RegionTop() const {
  int l, t, w, h;
  return m_region.Bounds(l, t, w, h) ? static_cast<float>(t) : 0.0f;
}
float CImagingControl::RegionWidth() const {
  int l, t, w, h;
  return m_region.Bounds(l, t, w, h) ? static_cast<float>(w) : 0.0f;
}
float CImagingControl::RegionHeight() const {
  int l, t, w, h;
  return m_region.Bounds(l, t, w, h) ? static_cast<float>(h) : 0.0f;
}

std::int32_t CImagingControl::GetRegionBitmap() {
  int l, t, w, h;
  if (!HasImage()) return 0;
  if (!m_region.Bounds(l, t, w, h)) return m_regionBitmap;
  // The pixels under the region's bounding box, as an image others can copy.
  CImage cut = m_image;
  // Trims a copy, so the control's own picture keeps its size; an empty copy means it could not be
  // made.
  if (cut.Empty() || platform::imaging::Trim(cut, l, t, w, h) != kOk) return 0;
  m_regionImage = std::move(cut);
  // Registered once, as the handle points at the member. A later call puts a new cut behind the
  // same number, so a caller who needs the earlier one must copy it first.
  if (!m_regionHandle) m_regionHandle = NewHandle(&m_regionImage);
  return m_regionHandle;
}

HDC CImagingControl::GetBitmapDC() {
  if (!HasImage()) return nullptr;
  // Made on first request, then the same context is returned until ReleaseBitmapDC or Assign lets
  // it go.
  if (!m_dc) m_dc = CreateImageDC(m_image);
  return m_dc;
}

int CImagingControl::ReleaseBitmapDC() {
  if (!m_dc) return kErrInvalidParameter;
  int rc = ReleaseImageDC(m_dc);
  m_dc = nullptr;
  return rc;
}

int CImagingControl::Render(HDC dc, float left, float top, float width, float height) {
  if (!HasImage()) return kErrNoImage;
  int w = Whole(width), h = Whole(height);
  // Tested after rounding, so a width of 0.4 becomes 0 and is refused.
  if (w <= 0 || h <= 0) return kErrInvalidParameter;
  CImage scaled = m_image;
  if (scaled.Empty()) return kErrNoMemory;
  // BitBlt copies pixel for pixel without scaling, so the copy must first be brought to the target
  // size.
  int rc = platform::imaging::Resize(scaled, w, h, 2);
  if (rc != kOk) return rc;
  HDC source = CreateImageDC(scaled);
  if (!source) return kErrNoMemory;
  BOOL ok = BitBlt(dc, Whole(left), Whole(top), w, h, source, 0, 0, SRCCOPY);
  // Released whether or not the blit worked, and while `scaled`, from which it was made, still
  // exists.
  ReleaseImageDC(source);
  return ok ? kOk : kErrNotSupported;
}

int CImagingControl::ReadFileTag(const std::string& path, int code, TagValue& out) {
  return ReadExifTagFromFile(path, code, out);
}

}  // namespace platform::imaging
