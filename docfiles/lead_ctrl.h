// CLead: the program's wrapper of the imaging control, one member per
// property and method of the control, and the loading and saving rules that
// every image file passes through (LoadImageFile, SaveImageFile and their
// in-memory forms). File names are Windows paths in CP932; global memory
// handles belong to whoever the comments name.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/imaging/control.h"
#include "platform/imaging/exif.h"
#include "platform/win/wintypes.h"

class CLead {
 public:
  CLead();
  virtual ~CLead();
  CLead(const CLead&) = delete;
  CLead& operator=(const CLead&) = delete;

  // Makes the control usable; `parent` and `id` are kept for the window that
  // shows it. Returns TRUE on success.
  virtual BOOL Create(LPCSTR windowName, DWORD style, const RECT& rect, HWND parent, UINT id);
  BOOL IsCreated() const { return m_created; }
  HWND GetParentHwnd() const { return m_parent; }
  UINT GetControlId() const { return m_id; }

  // ---- properties ----
  void SetBackColor(std::int32_t colour) { m_backColor = colour; }
  std::int32_t GetBackColor() const { return m_backColor; }
  std::int32_t GetBitmap() const;
  void SetBitmap(std::int32_t handle);
  void SetAutoRepaint(BOOL on) { m_autoRepaint = on != FALSE; }
  BOOL GetAutoRepaint() const { return m_autoRepaint; }
  void SetViewOption4(BOOL on) { m_viewOption4 = on != FALSE; }
  void SetViewOption5(BOOL on) { m_viewOption5 = on != FALSE; }
  void SetProgressEvents(BOOL on);
  float GetImageWidth() const;
  float GetImageHeight() const;
  short GetBitsPerPixel() const;
  void SetFlag20(BOOL on) { m_flag20 = on != FALSE; }
  float GetDisplayLeft() const { return m_display.left; }
  float GetDisplayTop() const { return m_display.top; }
  float GetDisplayWidth() const { return m_display.width; }
  float GetDisplayHeight() const { return m_display.height; }
  void SetDisplayWidth(float width) { m_display.width = width; }
  void SetDisplayHeight(float height) { m_display.height = height; }
  float GetBitmapWidth() const { return GetImageWidth(); }
  float GetBitmapHeight() const { return GetImageHeight(); }
  short GetXResolution() const;
  void SetXResolution(short dpi);
  short GetYResolution() const;
  void SetYResolution(short dpi);
  std::int32_t GetInfoPageCount() const;
  float GetInfoWidth() const;
  float GetInfoHeight() const;
  short GetInfoBits() const;
  short GetInfoFormat() const;
  std::int32_t GetInfoFileSize() const;
  short GetIsGrayscale() const;
  float GetRegionLeft() const;
  float GetRegionTop() const;
  float GetRegionWidth() const;
  float GetRegionHeight() const;
  void SetRegionMarking(short on) { m_regionMarking = on; }
  short GetRegionMarking() const { return m_regionMarking; }
  void SetRegionMarkingStyle(short style) { m_regionMarkingStyle = style; }
  std::int32_t GetRegionBitmap();
  void SetRegionBitmap(std::int32_t handle);
  std::int32_t GetInfoXResolution() const;
  std::int32_t GetInfoYResolution() const;
  std::int32_t GetPaletteEntry(short index) const;
  void SetPaletteEntry(short index, std::int32_t colour);
  void SetRemapEntry(short index, short value);
  std::int32_t GetHistogramEntry(short index) const;
  void SetUserPaletteEntry(short index, std::int32_t colour);

  // ---- methods (0 = success) ----
  short Flip();
  short Grayscale(short bits);
  short AdjustBrightness(short value);
  short Invert();
  short AdjustSharpness(short value);
  short AdjustSaturation(short value);
  short Mirror();
  short Save(LPCSTR fileName, short format, short bits, short quality, short pageMode);
  short Rotate(std::int32_t hundredths, short flags, std::int32_t fill);
  short Fill(std::int32_t colour);
  short CreateBitmap(float width, float height, short bits);
  short Render(HDC dc, float left, float top, float width, float height);
  HDC GetBitmapDC();
  short ReleaseBitmapDC();
  short ConvertToBinary(short mode, std::int32_t colour);
  short Resize(float width, float height, short flags);
  short CopyToClipboard(short flags);
  short Load(LPCSTR fileName, short bits, std::int32_t page, std::int32_t pageCount);
  // The block stays the caller's.
  short SetDIB(HGLOBAL dib);
  // A new block owned by the caller, or null.
  HGLOBAL GetDIB();
  short RemapIntensity(short channel);
  short ComputeHistogram(short channel);
  short ConvertColorDepth(short bits, short paletteMode, short dither, short colours);
  short SetDisplayRect(float left, float top, float width, float height);
  short SetDisplayClipRect(float left, float top, float width, float height);
  short Trim(float left, float top, float width, float height);
  short AdjustContrast(short value);
  short GetFileInfo(LPCSTR fileName, std::int32_t page, std::int32_t flags);
  // On success `*block` is a new block owned by the caller and `*size` its length.
  short SaveMemory(HGLOBAL* block, short format, short bits, short quality, std::int32_t* size);
  short LoadMemory(HGLOBAL block, short bits, std::int32_t page, std::int32_t pageCount,
                   std::int32_t size);
  short GetFileInfoMemory(HGLOBAL block, std::int32_t page, std::int32_t size);
  short FreeRegion();
  short SetRectRegion(float left, float top, float width, float height, short combine);
  // One photo tag of an image file; Empty when the file has no such field.
  platform::imaging::TagValue ReadFileTag(LPCSTR fileName, std::int32_t reserved, short field);

  // ---- loading and saving rules ----
  short LoadImageFile(LPCSTR fileName, short bits, std::int32_t page, std::int32_t pageCount);
  short LoadFromMemory(HGLOBAL block, short bits, std::int32_t page, std::int32_t pageCount,
                       std::int32_t size);
  short SaveImageFile(LPCSTR fileName, short format, short bits, short quality, short pageMode);
  short SaveToMemory(HGLOBAL* block, short format, short bits, short quality, std::int32_t* size);
  short EqualizeResolution();
  short GetNormalizedBits() const;
  short GetNormalizedBits24() const;
  // TIFF walkers over a little-endian TIFF in memory: 0 found, 3 not found,
  // 4 big-endian file, -1 the walk would leave the buffer, -2 not a TIFF or a
  // bad entry.
  static int ResetTiffOrientation(BYTE* buffer, std::int32_t length);
  static int GetTiffTagValue(const BYTE* buffer, std::int32_t length, WORD tag, DWORD* value);

  platform::imaging::CImagingControl& Engine() { return m_engine; }

 protected:
  struct DisplayRect {
    float left = 0, top = 0, width = 0, height = 0;
  };
  DisplayRect m_display;
  DisplayRect m_clip;

 private:
  platform::imaging::CImagingControl m_engine;
  bool m_created = false;
  HWND m_parent = nullptr;
  UINT m_id = 0;
  std::int32_t m_backColor = 0xFFFFFF;
  bool m_autoRepaint = true;
  bool m_viewOption4 = false;
  bool m_viewOption5 = false;
  bool m_flag20 = false;
  short m_regionMarking = 0;
  short m_regionMarkingStyle = 0;
};

// The dots per inch that a BMP without a usable resolution is given on
// loading (the import preference, 400 until the main frame sets it).
void SetImportBmpResolution(int dpi);
int GetImportBmpResolution();
