// The imaging control: one held image and the state around it (file
// information, palette tables, selection region, progress), with the
// control's operations and result codes. Paths are POSIX paths in UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/exif.h"
#include "platform/imaging/format.h"
#include "platform/imaging/image.h"
#include "platform/imaging/process.h"
#include "platform/win/wintypes.h"

namespace platform::imaging {

class CImagingControl {
 public:
  CImagingControl();
  ~CImagingControl();
  CImagingControl(const CImagingControl&) = delete;
  CImagingControl& operator=(const CImagingControl&) = delete;

  // The handle of the held image, 0 when there is none. Handles are unique
  // in the process while their image lives.
  std::int32_t GetBitmap() const { return m_handle; }
  // 0 frees the image; another control's handle (or a region bitmap's)
  // copies that image; this control's own handle changes nothing.
  int SetBitmap(std::int32_t handle);

  CImage& Image() { return m_image; }
  bool HasImage() const { return !m_image.Empty(); }
  // Replaces the held image (a new handle when there was none).
  void PutImage(CImage image);

  float ImageWidth() const { return static_cast<float>(m_image.Width()); }
  float ImageHeight() const { return static_cast<float>(m_image.Height()); }
  std::int16_t BitsPerPixel() const { return static_cast<std::int16_t>(m_image.Bits()); }
  std::int16_t IsGrayscale() const { return m_image.IsGreyscale() ? 1 : 0; }
  std::int16_t XResolution() const { return static_cast<std::int16_t>(m_image.XResolution()); }
  std::int16_t YResolution() const { return static_cast<std::int16_t>(m_image.YResolution()); }
  void SetXResolution(std::int16_t dpi);
  void SetYResolution(std::int16_t dpi);

  std::int32_t GetPaletteEntry(int index) const;
  void SetPaletteEntry(int index, std::int32_t colour);
  void SetRemapEntry(int index, int value);
  std::int32_t GetHistogramEntry(int index) const;
  void SetUserPaletteEntry(int index, std::int32_t colour);

  // File information, filled by GetFileInfo / GetFileInfoMemory.
  const FileInfo& Info() const { return m_info; }
  int GetFileInfo(const std::string& path, int page, int flags);
  int GetFileInfoMemory(const std::uint8_t* data, std::size_t size, int page);

  int Load(const std::string& path, int bits, int page, int pageCount);
  int LoadMemory(const std::uint8_t* data, std::size_t size, int bits, int page, int pageCount);
  int Save(const std::string& path, int format, int bits, int quality, int pageMode);
  int SaveMemory(std::vector<std::uint8_t>& out, int format, int bits, int quality);
  int SetDIB(const std::uint8_t* data, std::size_t size);
  int GetDIB(std::vector<std::uint8_t>& out);

  int Flip();
  int Mirror();
  int Invert();  // only the selection region when there is one
  int Grayscale(int bits);
  int ConvertToBinary(int mode, std::int32_t colour);
  int ConvertColorDepth(int bits, int paletteMode, int dither, int colours);
  int Rotate(std::int32_t hundredths, int flags, std::int32_t fill);
  int Resize(float width, float height, int flags);
  int Trim(float left, float top, float width, float height);
  int Fill(std::int32_t colour);  // only the selection region when there is one
  int CreateBitmap(float width, float height, int bits);
  int AdjustBrightness(int value);
  int AdjustContrast(int value);
  int AdjustSaturation(int value);
  int AdjustSharpness(int value);
  int ComputeHistogram(int channel);
  int RemapIntensity(int channel);

  // Selection region.
  int SetRectRegion(float left, float top, float width, float height, int combine);
  int FreeRegion();
  float RegionLeft() const;
  float RegionTop() const;
  float RegionWidth() const;
  float RegionHeight() const;
  // The region's pixels as an image of their own (0 without image or region).
  std::int32_t GetRegionBitmap();
  void SetRegionBitmap(std::int32_t handle) { m_regionBitmap = handle; }

  // A device context on the held image until ReleaseBitmapDC.
  HDC GetBitmapDC();
  int ReleaseBitmapDC();

  // Draws the image scaled into the rectangle of an image device context.
  int Render(HDC dc, float left, float top, float width, float height);

  int ReadFileTag(const std::string& path, int code, TagValue& out);

  // Progress of long loads and saves: `handler` hears 0..100 while progress
  // events are on and cancels by returning false.
  void SetProgressEvents(bool on) { m_progressOn = on; }
  bool ProgressEvents() const { return m_progressOn; }
  void SetProgressHandler(ProgressFn handler) { m_progress = std::move(handler); }

 private:
  const ProgressFn* Progress() const { return m_progressOn && m_progress ? &m_progress : nullptr; }
  void Assign(CImage image);
  void ReleaseHandle();

  CImage m_image;
  std::int32_t m_handle = 0;
  FileInfo m_info;
  std::array<std::uint8_t, 256> m_remap{};
  std::array<std::uint32_t, 256> m_histogram{};
  std::vector<Colour> m_userPalette;
  CRegion m_region;
  std::int32_t m_regionBitmap = 0;
  CImage m_regionImage;
  std::int32_t m_regionHandle = 0;
  HDC m_dc = nullptr;
  bool m_progressOn = false;
  ProgressFn m_progress;
};

// The image behind a handle of any control in the process, or null.
CImage* FindImageByHandle(std::int32_t handle);

}  // namespace platform::imaging
