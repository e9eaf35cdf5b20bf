/*
 * Implements GDI-style drawing on held images. CreateImageDC wraps an image in a canvas and files
 * it in a registry under a made-up handle; the drawing calls look the handle up, take the selected
 * objects and colours from the entry and pass them to the canvas. ReleaseImageDC removes the entry
 * and commits the canvas to the image, so drawing may not be in the image before then. Fonts, pens
 * and brushes share one struct, whose address serves as the handle. One mutex guards the
 * registry's tables, not the drawing itself.
 */
#include "platform/imaging/image_dc.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/imaging/canvas.h"
#include "platform/imaging/result.h"
#include "platform/win/winerror.h"

namespace platform::imaging {
namespace {

constexpr int kScreenDpi = 96;

// One struct for all three kinds; kind tells which fields count: font for a font, penStyle and
// penWidth for a pen, hollow for a brush that fills nothing.
struct GdiObject {
  enum Kind { Font, Pen, Brush } kind;
  bool stock = false;
  LOGFONT font{};
  int penStyle = PS_SOLID;
  int penWidth = 1;
  COLORREF colour = 0;
  bool hollow = false;
};

// The image is held by pointer and must outlive the context. The pen, brush and font are borrowed,
// not owned, and are set by CreateImageDC before the handle is given out, so drawing code uses
// them without a null check.
struct ImageDc {
  explicit ImageDc(CImage& img) : image(&img), canvas(img) {}
  CImage* image;
  CImageCanvas canvas;
  GdiObject* font = nullptr;
  GdiObject* pen = nullptr;
  GdiObject* brush = nullptr;
  COLORREF text = 0x000000;
  COLORREF back = 0xFFFFFF;
  int bkMode = OPAQUE;
  POINT position;
};

struct Registry {
  std::mutex lock;
  std::unordered_map<HDC, std::unique_ptr<ImageDc>> dcs;
  std::unordered_set<GdiObject*> objects;
  // Handles are counted numbers, not addresses: 0x10000, then 0x10004 and so on. A released one is
  // not given out again, so a stale handle fails the lookup.
  std::uintptr_t nextDc = 0x10000;
};

// Never destroyed, for controls with static storage (see control.cpp).
Registry& Reg() {
  static Registry* r = new Registry;
  return *r;
}

// Built once under call_once, so threads may ask at the same time. The array index is the stock
// constant itself: 0 to 4 are the brushes from white to black. Takes no registry lock, which lets
// DeleteObject call it while holding that lock.
GdiObject* Stock(int index) {
  static GdiObject stock[9] = {};
  static std::once_flag once;
  std::call_once(once, [] {
    const COLORREF greys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    for (int i = 0; i <= 4; ++i)
      stock[i] = GdiObject{GdiObject::Brush, true, {}, 0, 0, greys[i], false};
    stock[NULL_BRUSH] = GdiObject{GdiObject::Brush, true, {}, 0, 0, 0, true};
    stock[WHITE_PEN] = GdiObject{GdiObject::Pen, true, {}, PS_SOLID, 1, 0xFFFFFF, false};
    stock[BLACK_PEN] = GdiObject{GdiObject::Pen, true, {}, PS_SOLID, 1, 0x000000, false};
    stock[NULL_PEN] = GdiObject{GdiObject::Pen, true, {}, PS_NULL, 1, 0, false};
  });
  return index >= 0 && index <= 8 ? &stock[index] : nullptr;
}

GdiObject* DefaultFont() {
  static GdiObject font = [] {
    GdiObject f{GdiObject::Font, true, {}, 0, 0, 0, false};
    // By the GDI convention a negative height is the character height without internal leading: 16
    // pixels, or 12 points at 96 dots per inch.
    f.font.lfHeight = -16;
    f.font.lfWeight = FW_NORMAL;
    return f;
  }();
  return &font;
}

// The lock covers the lookup only. The pointer returned stays good until ReleaseImageDC, so a
// context must not be released while another call is using it.
ImageDc* Find(HDC dc) {
  Registry& r = Reg();
  std::lock_guard guard(r.lock);
  auto it = r.dcs.find(dc);
  return it == r.dcs.end() ? nullptr : it->second.get();
}

// Compares the address with the known objects before anything reads through it, so an unknown
// handle yields null. Takes the registry lock, which is not recursive: not to be called with it
// held.
GdiObject* Object(HGDIOBJ h) {
  auto* obj = static_cast<GdiObject*>(h);
  if (!obj) return nullptr;
  for (int i = 0; i <= 8; ++i)
    if (obj == Stock(i)) return obj;
  if (obj == DefaultFont()) return obj;
  Registry& r = Reg();
  std::lock_guard guard(r.lock);
  return r.objects.count(obj) ? obj : nullptr;
}

HGDIOBJ NewObject(const GdiObject& o) {
  auto* obj = new GdiObject(o);
  Registry& r = Reg();
  std::lock_guard guard(r.lock);
  r.objects.insert(obj);
  return obj;
}

CanvasRect ToCanvas(const RECT& r) {
  return CanvasRect{static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                    static_cast<int>(r.bottom)};
}

}  // namespace

HDC CreateImageDC(CImage& img) {
  if (img.Empty()) return nullptr;
  auto dc = std::make_unique<ImageDc>(img);
  if (!dc->canvas.Ok()) return nullptr;
  dc->font = DefaultFont();
  dc->pen = Stock(BLACK_PEN);
  dc->brush = Stock(WHITE_BRUSH);
  Registry& r = Reg();
  std::lock_guard guard(r.lock);
  HDC handle = reinterpret_cast<HDC>(r.nextDc);
  r.nextDc += 4;
  r.dcs.emplace(handle, std::move(dc));
  return handle;
}

int ReleaseImageDC(HDC dc) {
  std::unique_ptr<ImageDc> owned;
  {
    // The entry leaves the table under the lock, but the commit runs after the lock is freed, so
    // writing pixels does not hold up other contexts. A second release of the handle finds nothing
    // and gets kErrInvalidParameter.
    Registry& r = Reg();
    std::lock_guard guard(r.lock);
    auto it = r.dcs.find(dc);
    if (it == r.dcs.end()) return kErrInvalidParameter;
    owned = std::move(it->second);
    r.dcs.erase(it);
  }
  return owned->canvas.Commit();
}

}  // namespace platform::imaging

using platform::imaging::Find;
using platform::imaging::GdiObject;
using platform::imaging::ImageDc;

HFONT CreateFontIndirect(const LOGFONT* font) {
  if (!font) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  GdiObject o{GdiObject::Font, false, *font, 0, 0, 0, false};
  o.font.lfFaceName[LF_FACESIZE - 1] = '\0';
  return static_cast<HFONT>(platform::imaging::NewObject(o));
}

HPEN CreatePen(int style, int width, COLORREF colour) {
  return static_cast<HPEN>(platform::imaging::NewObject(
      GdiObject{GdiObject::Pen, false, {}, style, width, colour & 0xFFFFFF, false}));
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  return static_cast<HBRUSH>(platform::imaging::NewObject(
      GdiObject{GdiObject::Brush, false, {}, 0, 0, colour & 0xFFFFFF, false}));
}

HGDIOBJ GetStockObject(int object) { return platform::imaging::Stock(object); }

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  ImageDc* d = Find(dc);
  GdiObject* o = platform::imaging::Object(object);
  if (!d || !o) return nullptr;
  // The kind picks the slot, and the former object is returned so that the caller can select it
  // back.
  GdiObject** slot =
      o->kind == GdiObject::Font ? &d->font : (o->kind == GdiObject::Pen ? &d->pen : &d->brush);
  GdiObject* previous = *slot;
  *slot = o;
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  auto* obj = static_cast<GdiObject*>(object);
  platform::imaging::Registry& r = platform::imaging::Reg();
  std::lock_guard guard(r.lock);
  // Stock objects and the default font are not in this set, so they are refused here and not
  // freed.
  if (!r.objects.erase(obj)) return FALSE;
  // An object still selected into a device context falls back to the default.
  for (auto& [h, dc] : r.dcs) {
    if (dc->font == obj) dc->font = platform::imaging::DefaultFont();
    if (dc->pen == obj) dc->pen = platform::imaging::Stock(BLACK_PEN);
    if (dc->brush == obj) dc->brush = platform::imaging::Stock(WHITE_BRUSH);
  }
  delete obj;
  return TRUE;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  ImageDc* d = Find(dc);
  if (!d) return CLR_INVALID;
  COLORREF old = d->text;
  // The mask keeps colours to 24 bits, so a returned old colour cannot equal CLR_INVALID.
  d->text = colour & 0xFFFFFF;
  return old;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
  ImageDc* d = Find(dc);
  if (!d) return CLR_INVALID;
  COLORREF old = d->back;
  d->back = colour & 0xFFFFFF;
  return old;
}

int SetBkMode(HDC dc, int mode) {
  ImageDc* d = Find(dc);
  // 0 is free to mean failure, as the modes are 1 and 2.
  if (!d || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int old = d->bkMode;
  d->bkMode = mode;
  return old;
}

int GetDeviceCaps(HDC dc, int index) {
  ImageDc* d = Find(dc);
  if (!d) return 0;
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
      return platform::imaging::kScreenDpi;
    case HORZRES:
      return d->image->Width();
    case VERTRES:
      return d->image->Height();
    case BITSPIXEL:
      return d->image->Bits();
    default:
      return 0;
  }
}

int DrawText(HDC dc, LPCSTR text, int length, RECT* rect, UINT format) {
  ImageDc* d = Find(dc);
  if (!d || !text || !rect) return 0;
  // A negative length means the text ends at its NUL.
  std::string_view s = length < 0 ? std::string_view(text)
                                  : std::string_view(text, static_cast<std::size_t>(length));
  platform::imaging::FontSpec spec;
  const LOGFONT& lf = d->font->font;
  spec.face = std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
  spec.height = lf.lfHeight;
  spec.weight = lf.lfWeight ? static_cast<int>(lf.lfWeight) : FW_NORMAL;
  spec.italic = lf.lfItalic != 0;
  spec.underline = lf.lfUnderline != 0;
  spec.strikeOut = lf.lfStrikeOut != 0;
  platform::imaging::CanvasRect r = platform::imaging::ToCanvas(*rect);
  int height = d->canvas.DrawText(s, r, format, spec, d->text, d->bkMode == OPAQUE, d->back);
  // Only the right and bottom edges of the measured rectangle go back to the caller; left and top
  // stay as given.
  if (format & DT_CALCRECT) {
    rect->right = r.right;
    rect->bottom = r.bottom;
  }
  return height;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  ImageDc* d = Find(dc);
  GdiObject* b = platform::imaging::Object(brush);
  if (!d || !rect || !b || b->kind != GdiObject::Brush) return 0;
  if (!b->hollow) d->canvas.FillRect(platform::imaging::ToCanvas(*rect), b->colour);
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  ImageDc* d = Find(dc);
  GdiObject* b = platform::imaging::Object(brush);
  if (!d || !rect || !b || b->kind != GdiObject::Brush) return 0;
  if (!b->hollow) d->canvas.FrameRect(platform::imaging::ToCanvas(*rect), b->colour, 1);
  return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  ImageDc* d = Find(dc);
  if (!d) return FALSE;
  // Filled first so that the frame lies on top. A pen width of 0 is drawn 1 pixel wide.
  if (!d->brush->hollow) d->canvas.FillRect({left, top, right, bottom}, d->brush->colour);
  if (d->pen->penStyle != PS_NULL)
    d->canvas.FrameRect({left, top, right, bottom}, d->pen->colour, std::max(1, d->pen->penWidth));
  return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  ImageDc* d = Find(dc);
  if (!d) return FALSE;
  if (previous) *previous = d->position;
  d->position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  ImageDc* d = Find(dc);
  if (!d) return FALSE;
  d->canvas.Line(d->position.x, d->position.y, x, y, d->pen->colour, d->pen->penWidth,
                 d->pen->penStyle);
  // The end becomes the next start, so successive calls draw a connected outline.
  d->position = POINT{x, y};
  return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
  ImageDc* d = Find(dc);
  if (!d) return CLR_INVALID;
  d->canvas.SetPixel(x, y, colour & 0xFFFFFF);
  return d->canvas.GetPixel(x, y);
}

COLORREF GetPixel(HDC dc, int x, int y) {
  ImageDc* d = Find(dc);
  return d ? d->canvas.GetPixel(x, y) : CLR_INVALID;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
  ImageDc* d = Find(dest);
  ImageDc* s = Find(src);
  if (!d || !s) return FALSE;
  // Only these four codes may reach the cast to RasterOp below.
  if (rop != SRCCOPY && rop != SRCAND && rop != SRCPAINT && rop != SRCINVERT) return FALSE;
  // The source's pending drawing counts.
  s->canvas.Commit();
  d->canvas.Blit(x, y, width, height, *s->image, sx, sy,
                 static_cast<platform::imaging::RasterOp>(rop));
  return TRUE;
}
