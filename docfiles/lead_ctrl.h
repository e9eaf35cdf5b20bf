// CLead: the program's wrapper of the imaging control, one member per
// property and method of the control, and the loading and saving rules that
// every image file passes through (LoadImageFile, SaveImageFile and their
// in-memory forms). File names are Windows paths in CP932; global memory
// handles belong to whoever the comments name.
#pragma once

#include <wx/event.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <cstdint>
#include <memory>

#include "platform/imaging/control.h"
#include "platform/imaging/exif.h"
#include "platform/win/wintypes.h"

class CLeadView;

// Events a visible control sends to its parent window, carrying the
// control's id: the mouse (button 1 left, 2 right, 4 middle; shift bits 1
// Shift, 2 Ctrl, 4 Alt; x and y in the control's client pixels) and the
// progress of a long operation (a percentage).
class CLeadMouseEvent : public wxCommandEvent {
 public:
  CLeadMouseEvent(wxEventType type = wxEVT_NULL, int id = 0, short button = 0, short shift = 0,
                  float x = 0, float y = 0)
      : wxCommandEvent(type, id), m_button(button), m_shift(shift), m_x(x), m_y(y) {}
  wxEvent* Clone() const override { return new CLeadMouseEvent(*this); }
  short GetButton() const { return m_button; }
  short GetShift() const { return m_shift; }
  float GetX() const { return m_x; }
  float GetY() const { return m_y; }

 private:
  short m_button, m_shift;
  float m_x, m_y;
};

class CLeadProgressEvent : public wxCommandEvent {
 public:
  CLeadProgressEvent(wxEventType type = wxEVT_NULL, int id = 0, short percent = 0)
      : wxCommandEvent(type, id), m_percent(percent) {}
  wxEvent* Clone() const override { return new CLeadProgressEvent(*this); }
  short GetPercent() const { return m_percent; }

 private:
  short m_percent;
};

wxDECLARE_EVENT(EVT_LEAD_MOUSE_DOWN, CLeadMouseEvent);
wxDECLARE_EVENT(EVT_LEAD_MOUSE_MOVE, CLeadMouseEvent);
wxDECLARE_EVENT(EVT_LEAD_MOUSE_UP, CLeadMouseEvent);
wxDECLARE_EVENT(EVT_LEAD_DBLCLICK, CLeadMouseEvent);
wxDECLARE_EVENT(EVT_LEAD_PROGRESS, CLeadProgressEvent);

// Event-table entries of a parent: ON_LEAD_MOUSEDOWN(2000, CViewerImageWnd::OnMouseDown).
#define ON_LEAD_MOUSEDOWN(id, method) \
  wx__DECLARE_EVT1(EVT_LEAD_MOUSE_DOWN, id, (&::wxEventFunctionCast<CLeadMouseEvent>)(&method))
#define ON_LEAD_MOUSEMOVE(id, method) \
  wx__DECLARE_EVT1(EVT_LEAD_MOUSE_MOVE, id, (&::wxEventFunctionCast<CLeadMouseEvent>)(&method))
#define ON_LEAD_MOUSEUP(id, method) \
  wx__DECLARE_EVT1(EVT_LEAD_MOUSE_UP, id, (&::wxEventFunctionCast<CLeadMouseEvent>)(&method))
#define ON_LEAD_DBLCLICK(id, method) \
  wx__DECLARE_EVT1(EVT_LEAD_DBLCLICK, id, (&::wxEventFunctionCast<CLeadMouseEvent>)(&method))
#define ON_LEAD_PROGRESS(id, method) \
  wx__DECLARE_EVT1(EVT_LEAD_PROGRESS, id, (&::wxEventFunctionCast<CLeadProgressEvent>)(&method))

class CLead {
 public:
  CLead();
  virtual ~CLead();
  CLead(const CLead&) = delete;
  CLead& operator=(const CLead&) = delete;

  // Creates the control. With a parent window of this process the control
  // gets a window of its own (child id `id`, shown when `style` has
  // WS_VISIBLE, scroll bars for WS_HSCROLL / WS_VSCROLL); without a parent
  // it works windowless. FALSE when the parent names no live window.
  virtual BOOL Create(LPCSTR windowName, DWORD style, const RECT& rect, HWND parent, UINT id);
  BOOL IsCreated() const { return m_created; }
  UINT GetControlId() const { return m_id; }
  // The control's window, or null (windowless or destroyed).
  wxWindow* GetWindow() const;
  void DestroyWindow();

  // ---- properties ----
  void SetBackColor(std::int32_t colour) {
    m_backColor = colour;
    Repaint();
  }
  std::int32_t GetBackColor() const { return m_backColor; }
  std::int32_t GetBitmap() const;
  void SetBitmap(std::int32_t handle);
  void SetAutoRepaint(BOOL on) {
    m_autoRepaint = on != FALSE;
    Repaint();
  }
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
  void SetDisplayWidth(float width) {
    m_display.width = width;
    Repaint();
  }
  void SetDisplayHeight(float height) {
    m_display.height = height;
    Repaint();
  }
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
  void SetRegionMarking(short on) {
    m_regionMarking = on;
    Repaint();
  }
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
  // Call after changing the image through Engine() or a device context, so
  // that a visible control shows the change.
  void ImageChanged();
  std::uint64_t ImageVersion() const { return m_version; }

 protected:
  // The control's progress notification during a long load or save; false
  // stops the operation. The base sends EVT_LEAD_PROGRESS to the parent.
  virtual bool OnControlProgress(int percent);

  struct DisplayRect {
    float left = 0, top = 0, width = 0, height = 0;
  };
  DisplayRect m_display;
  DisplayRect m_clip;

 private:
  friend class CLeadView;
  short Changed(int result);
  void Repaint();

  platform::imaging::CImagingControl m_engine;
  bool m_created = false;
  UINT m_id = 0;
  wxWeakRef<wxWindow> m_view;
  std::uint64_t m_version = 0;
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
