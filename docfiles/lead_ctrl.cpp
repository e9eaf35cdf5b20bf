/*
 * Puts an imaging engine behind a control with Windows-style calls. Methods turn Windows paths
 * into POSIX paths and global blocks into byte ranges, pass them to the engine, and after a
 * successful change raise a version number and repaint. The view window draws from a bitmap cached
 * under that version, passes mouse events to its parent and turns a dragged band into the
 * selection region. On top of this, the loading rules set TIFF pages upright and correct palettes
 * and resolutions, and the saving rules reset the TIFF orientation tag. The GetInfo methods answer
 * from the latest file query, so a query has to come first.
 */
#include "docfiles/lead_ctrl.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/window.h>

#include <algorithm>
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
#include "platform/ui/draw.h"
#include "platform/ui/window.h"

namespace {

using platform::imaging::kErrFileNotFound;
using platform::imaging::kErrNotSupported;
using platform::imaging::kOk;

// The fallback resolution for bitmaps whose header gives no usable one, shared by all controls. It
// is atomic so that one thread may set it while another loads.
std::atomic<int> g_importBmpResolution{400};

// Format codes handled as TIFF. The list decides three things: that a file is loaded through
// memory, that its orientation tag is applied, and that the tag is reset after saving.
constexpr int kTiffFamily[] = {3, 17, 25, 27, 28, 29, 85, 86, 87, 88, 93, 94, 95, 96, 97};

bool IsTiffFamily(int format) {
  for (int code : kTiffFamily)
    if (code == format) return true;
  return false;
}

// The engine reports int codes while the control's methods return short; every narrowing of a
// result goes through here.
short Code(int result) { return static_cast<short>(result); }

// The POSIX path under a Windows path; false when it maps to nothing.
bool MapPath(LPCSTR fileName, std::string& posix) {
  if (!fileName || !*fileName) return false;
  return platform::fs::ToPosixPath(fileName, posix);
}

// Put together byte by byte, so the pointer needs no alignment and the host's byte order does not
// matter: 2A 00 00 00 gives 42.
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
  // Result codes: 0 found, 3 no directory has the tag, 4 a big-endian file, which is not walked,
  // -1 data that ends too early, -2 a malformed structure. Callers depend on the sign: negative
  // means broken data, positive just means no value. `entry` is set only with 0.
  if (!buffer || length < 8) return -1;
  std::size_t len = static_cast<std::size_t>(length);
  if (buffer[0] == 0x4D && buffer[1] == 0x4D) return 4;
  if (buffer[0] != 0x49 || buffer[1] != 0x49 || ReadLe16(buffer + 2) != 42) return -2;
  std::size_t offset = ReadLe32(buffer + 4);
  for (int visited = 0; visited < kMaxTiffDirectories; ++visited) {
    // Checked by subtraction after the comparison, so a huge offset from the file cannot wrap
    // around and pass as in range.
    if (offset > len || len - offset < 2) return -1;
    std::size_t count = ReadLe16(buffer + offset);
    if (count == 0) return -2;
    for (std::size_t i = 0; i < count; ++i) {
      // A directory is a 2-byte count followed by 12-byte entries: with the directory at 8, entry
      // 2 starts at 8 + 2 + 24 = 34.
      std::size_t start = offset + 2 + 12 * i;
      if (start > len || len - start < 12) return -1;
      if (ReadLe16(buffer + start) == tag) {
        entry = start;
        return 0;
      }
    }
    // The link to the next directory follows the last entry: with 3 entries at offset 8, it is at
    // 46. A link of 0 ends the chain.
    std::size_t next = offset + 2 + 12 * count;
    if (next > len || len - next < 4) return -1;
    offset = ReadLe32(buffer + next);
    if (offset == 0) return 3;
  }
  return -2;  // the directory chain loops
}

// A global block with the bytes of a vector; null on failure.
HGLOBAL BlockFrom(const std::vector<std::uint8_t>& bytes) {
  // The new block belongs to the caller, who has to free it.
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
  // `data` points into the block itself, so it must not be used after the block is freed. A size
  // beyond the block is cut to the block: for 100 bytes, asking for 40 gives 40 and asking for 500
  // gives 100.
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
  // The info header starts at byte 14, after the file header, and its pixels per metre lie at
  // bytes 38 to 41, hence at least 42 bytes.
  if (length < 42 || ReadLe32(data + 14) != 40) return 0;
  std::uint32_t ppm = ReadLe32(data + 38);
  if (ppm == 0) return 0;
  // 0.0254 metres make an inch, and 0.5 rounds to the nearest: 11811 pixels per metre give 300. A
  // negative value in the file reads as a very large one and fails the range test.
  int dpi = static_cast<int>(ppm * 0.0254000508 + 0.5);
  return dpi >= 25 && dpi <= 1200 ? dpi : 0;
}

}  // namespace

wxDEFINE_EVENT(EVT_LEAD_MOUSE_DOWN, CLeadMouseEvent);
wxDEFINE_EVENT(EVT_LEAD_MOUSE_MOVE, CLeadMouseEvent);
wxDEFINE_EVENT(EVT_LEAD_MOUSE_UP, CLeadMouseEvent);
wxDEFINE_EVENT(EVT_LEAD_DBLCLICK, CLeadMouseEvent);
wxDEFINE_EVENT(EVT_LEAD_PROGRESS, CLeadProgressEvent);

// The window of a visible control: draws the image into the display
// rectangle (clipped by the clip rectangle, moved by its own scroll bars),
// reports the mouse to the parent and, while region marking is on, lets the
// user drag a rubber band that becomes the selection region.
class CLeadView : public wxWindow {
 public:
  // The view keeps a reference to its CLead and reads its state at each paint, so the control has
  // to outlive it; the control's destructor destroys the view for that reason.
  CLeadView(CLead& owner, wxWindow* parent, wxWindowID id, const wxRect& rect, long style)
      : wxWindow(parent, id, rect.GetPosition(), rect.GetSize(),
                 style | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
        m_owner(owner),
        m_band(this) {
    platform::ui::EnableDoubleBuffering(this);
  }

  void Update() {
    // Scroll bars come first because Target takes its offset from their positions. The background
    // is not erased, as OnPaint clears the whole area itself.
    UpdateScrollBars();
    Refresh(false);
  }

 private:
  wxSize DisplaySize() const {
    const CLead::DisplayRect& d = m_owner.m_display;
    // A display width or height of 0 or less stands for the image's own size, each side decided
    // separately.
    float w = d.width > 0 ? d.width : m_owner.GetImageWidth();
    float h = d.height > 0 ? d.height : m_owner.GetImageHeight();
    return wxSize(static_cast<int>(w), static_cast<int>(h));
  }

  // The display rectangle in client pixels, after scrolling.
  wxRect Target() const {
    const CLead::DisplayRect& d = m_owner.m_display;
    // Scroll positions are asked for only where the window was made with that bar; without one,
    // the offset is 0.
    int sx = HasFlag(wxHSCROLL) ? GetScrollPos(wxHORIZONTAL) : 0;
    int sy = HasFlag(wxVSCROLL) ? GetScrollPos(wxVERTICAL) : 0;
    return wxRect(wxPoint(static_cast<int>(d.left) - sx, static_cast<int>(d.top) - sy),
                  DisplaySize());
  }

  void UpdateScrollBars() {
    wxSize client = GetClientSize(), size = DisplaySize();
    const CLead::DisplayRect& d = m_owner.m_display;
    int totalW = static_cast<int>(d.left) + size.x, totalH = static_cast<int>(d.top) + size.y;
    // The old position is kept as far as the new size allows: content of 1000 in a client width of
    // 400 can scroll to 600 at most. A range of 0 is given when everything fits, so there is
    // nothing to scroll.
    if (HasFlag(wxHSCROLL))
      SetScrollbar(wxHORIZONTAL,
                   std::min(GetScrollPos(wxHORIZONTAL), std::max(0, totalW - client.x)), client.x,
                   totalW > client.x ? totalW : 0);
    if (HasFlag(wxVSCROLL))
      SetScrollbar(wxVERTICAL, std::min(GetScrollPos(wxVERTICAL), std::max(0, totalH - client.y)),
                   client.y, totalH > client.y ? totalH : 0);
  }

  // The picture at the display size, rebuilt when the image or the size changes.
  const wxBitmap* Picture(const wxSize& size) {
    if (size.x <= 0 || size.y <= 0 || m_owner.GetBitmap() == 0) return nullptr;
    // The bitmap is reused while both the image version and the size are unchanged, so scrolling
    // does not convert the pixels again. Code that changes the image has to raise m_version, or
    // the old picture stays on screen.
    if (m_cache.IsOk() && m_cacheVersion == m_owner.m_version && m_cacheSize == size)
      return &m_cache;
    platform::imaging::CImage& img = m_owner.m_engine.Image();
    int w = img.Width(), h = img.Height();
    wxImage rgb(w, h, false);
    unsigned char* out = rgb.GetData();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x, out += 3) {
        // The colour has red in its lowest byte, while wxImage wants red, green and blue in that
        // order.
        platform::imaging::Colour c = platform::imaging::PixelColour(img, x, y);
        out[0] = static_cast<unsigned char>(c & 0xFF);
        out[1] = static_cast<unsigned char>((c >> 8) & 0xFF);
        out[2] = static_cast<unsigned char>((c >> 16) & 0xFF);
      }
    // Shrinking in width averages the source pixels, which keeps thin lines from dropping out;
    // otherwise the normal quality is used.
    if (size.x != w || size.y != h)
      rgb.Rescale(size.x, size.y,
                  size.x < w ? wxIMAGE_QUALITY_BOX_AVERAGE : wxIMAGE_QUALITY_NORMAL);
    m_cache = wxBitmap(rgb);
    m_cacheSize = size;
    m_cacheVersion = m_owner.m_version;
    return &m_cache;
  }

  void OnPaint(wxPaintEvent&) {
    // Painted from back to front: background over the whole window, picture and region frame
    // inside the clip rectangle, then the rubber band. Buffered drawing keeps the cleared
    // background from flickering.
    wxAutoBufferedPaintDC dc(this);
    COLORREF back = static_cast<COLORREF>(m_owner.m_backColor);
    dc.SetBackground(wxBrush(wxColour(back & 0xFF, (back >> 8) & 0xFF, (back >> 16) & 0xFF)));
    dc.Clear();
    wxRect target = Target();
    const CLead::DisplayRect& clip = m_owner.m_clip;
    // A clip rectangle without width or height means no clipping.
    if (clip.width > 0 && clip.height > 0)
      dc.SetClippingRegion(static_cast<int>(clip.left), static_cast<int>(clip.top),
                           static_cast<int>(clip.width), static_cast<int>(clip.height));
    if (const wxBitmap* picture = Picture(target.GetSize()))
      dc.DrawBitmap(*picture, target.GetPosition());
    if (m_owner.m_regionMarking && m_owner.GetRegionWidth() > 0 && m_owner.GetImageWidth() > 0 &&
        m_owner.GetImageHeight() > 0) {
      // The selection region's outline as a dotted frame.
      float sx = target.width / m_owner.GetImageWidth();
      // Regions are kept in image pixels, so they are scaled to the display: an image 1000 wide
      // shown at 500 has a factor of 0.5, and a region starting at 200 is drawn 100 right of the
      // picture's edge.
      float sy = target.height / m_owner.GetImageHeight();
      wxRect r(target.x + static_cast<int>(m_owner.GetRegionLeft() * sx),
               target.y + static_cast<int>(m_owner.GetRegionTop() * sy),
               static_cast<int>(m_owner.GetRegionWidth() * sx),
               static_cast<int>(m_owner.GetRegionHeight() * sy));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
      dc.DrawRectangle(r);
    }
    // The clip is lifted first, so the band's frames can also be drawn outside the clip rectangle.
    dc.DestroyClippingRegion();
    m_band.PaintFrames(dc);
  }

  void OnSize(wxSizeEvent& event) {
    // A new client size changes how far the content can scroll, so the bars are set again before
    // the repaint.
    UpdateScrollBars();
    Refresh(false);
    event.Skip();
  }

  static short Shift(const wxMouseEvent& e) {
    // Modifier bits: 1 Shift, 2 Control, 4 Alt; Shift with Alt gives 5.
    return static_cast<short>((e.ShiftDown() ? 1 : 0) | (e.ControlDown() ? 2 : 0) |
                              (e.AltDown() ? 4 : 0));
  }

  void Send(wxEventType type, short button, const wxMouseEvent& e) {
    // Coordinates go out as client pixels, not image pixels; a receiver has to allow for the
    // display rectangle and the scrolling itself.
    CLeadMouseEvent event(type, GetId(), button, Shift(e), static_cast<float>(e.GetX()),
                          static_cast<float>(e.GetY()));
    event.SetEventObject(this);
    ProcessWindowEvent(event);  // command events travel up to the parent
  }

  // Client point to image pixel.
  wxPoint ToImage(const wxPoint& p) const {
    // Reverses the scaling of OnPaint: with the picture at x 10, shown 500 wide from 1000 pixels,
    // client x 110 becomes (110 - 10) * 1000 / 500 = 200. An empty target gives the point back
    // unchanged, which avoids dividing by zero.
    wxRect t = Target();
    if (t.width <= 0 || t.height <= 0) return p;
    return wxPoint(static_cast<int>((p.x - t.x) * m_owner.GetImageWidth() / t.width),
                   static_cast<int>((p.y - t.y) * m_owner.GetImageHeight() / t.height));
  }

  static RECT Band(const wxPoint& a, const wxPoint& b) {
    // Sorts the corners, so a drag up or to the left gives a proper rectangle too.
    return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  }

  static short ButtonOf(const wxMouseEvent& e) {
    // Codes are 1 left, 2 right, 4 middle. The released button no longer counts as down, so the up
    // events are tested by name; the IsDown tests serve moves with a button held. With several
    // buttons held, left wins over right and right over middle.
    if (e.LeftDown() || e.LeftUp() || e.LeftDClick() || e.LeftIsDown()) return 1;
    if (e.RightDown() || e.RightUp() || e.RightDClick() || e.RightIsDown()) return 2;
    if (e.MiddleDown() || e.MiddleUp() || e.MiddleDClick() || e.MiddleIsDown()) return 4;
    return 0;
  }

  void OnMouse(wxMouseEvent& e) {
    short button = ButtonOf(e);
    // A double click is sent as its own event and starts no band.
    if (e.ButtonDClick()) {
      Send(EVT_LEAD_DBLCLICK, button, e);
    } else if (e.ButtonDown()) {
      // A band starts only while region marking is on and there is an image. Capturing the mouse
      // keeps the drag coming in when the pointer leaves the window.
      if (e.LeftDown() && m_owner.m_regionMarking && m_owner.GetBitmap()) {
        m_banding = true;
        m_bandStart = m_bandEnd = e.GetPosition();
        if (!HasCapture()) CaptureMouse();
      }
      Send(EVT_LEAD_MOUSE_DOWN, button, e);
    } else if (e.ButtonUp()) {
      // The band is finished before the event goes out, so a parent handling the button-up already
      // finds the new selection region.
      if (m_banding && e.LeftUp()) EndBand(e.GetPosition());
      Send(EVT_LEAD_MOUSE_UP, button, e);
    } else if (e.Dragging() || e.Moving()) {
      if (m_banding) {
        // The old rectangle has to be worked out before m_bandEnd is overwritten, since MoveRect
        // needs both the previous frame and the new one.
        RECT from = Band(m_bandStart, m_bandEnd);
        m_bandEnd = e.GetPosition();
        RECT to = Band(m_bandStart, m_bandEnd);
        m_band.MoveRect(to, &from, 1);
      }
      Send(EVT_LEAD_MOUSE_MOVE, button, e);
    } else {
      e.Skip();
    }
  }

  // The band becomes the selection region, in image pixels.
  void EndBand(const wxPoint& end) {
    // Ends the drag in the order flag, capture, frame, so nothing of the band is left when the
    // region is set and the window repaints.
    m_banding = false;
    if (HasCapture()) ReleaseMouse();
    m_band.Clear();
    wxPoint a = ToImage(m_bandStart), b = ToImage(end);
    int w = std::abs(b.x - a.x), h = std::abs(b.y - a.y);
    // A click without a drag has no area and leaves the earlier region as it was. The same holds
    // for a drag that covers less than one image pixel in either direction.
    if (w > 0 && h > 0)
      m_owner.SetRectRegion(static_cast<float>(std::min(a.x, b.x)),
                            static_cast<float>(std::min(a.y, b.y)), static_cast<float>(w),
                            static_cast<float>(h), 0);
    Refresh(false);
  }

  // The capture is already gone here, so it is not released again; the drag is dropped without
  // setting a region.
  void OnCaptureLost(wxMouseCaptureLostEvent&) {
    m_banding = false;
    m_band.Clear();
  }

  void ScrollBy(int orient, int code, int thumb) {
    if (!HasFlag(orient == wxHORIZONTAL ? wxHSCROLL : wxVSCROLL)) return;
    int pos = GetScrollPos(orient), range = GetScrollRange(orient), page = GetScrollThumb(orient);
    // A line step is a tenth of the visible part, but at least 1, so a very small window still
    // scrolls.
    int line = std::max(1, page / 10);
    switch (code) {
      case SB_LINEUP:
        pos -= line;
        break;
      case SB_LINEDOWN:
        pos += line;
        break;
      case SB_PAGEUP:
        pos -= page;
        break;
      case SB_PAGEDOWN:
        pos += page;
        break;
      case SB_THUMBPOSITION:
      case SB_THUMBTRACK:
        pos = thumb;
        break;
      case SB_TOP:
        pos = 0;
        break;
      case SB_BOTTOM:
        pos = range;
        break;
      // Other codes, such as the end of scrolling, leave the position alone and cause no repaint.
      default:
        return;
    }
    // The last reachable position is range less page: with range 1000 and page 400, SB_BOTTOM asks
    // for 1000 and gets 600. When the page covers the range, the position is 0.
    pos = std::clamp(pos, 0, std::max(0, range - page));
    SetScrollPos(orient, pos);
    Refresh(false);
  }

  void OnScrollWin(wxScrollWinEvent& e) {
    wxEventType t = e.GetEventType();
    // Turns the toolkit's events into Windows scroll codes, so both sources share ScrollBy. What
    // is left at the end of the chain, the release of the thumb, becomes SB_THUMBPOSITION.
    int code = t == wxEVT_SCROLLWIN_LINEUP       ? SB_LINEUP
               : t == wxEVT_SCROLLWIN_LINEDOWN   ? SB_LINEDOWN
               : t == wxEVT_SCROLLWIN_PAGEUP     ? SB_PAGEUP
               : t == wxEVT_SCROLLWIN_PAGEDOWN   ? SB_PAGEDOWN
               : t == wxEVT_SCROLLWIN_TOP        ? SB_TOP
               : t == wxEVT_SCROLLWIN_BOTTOM     ? SB_BOTTOM
               : t == wxEVT_SCROLLWIN_THUMBTRACK ? SB_THUMBTRACK
                                                 : SB_THUMBPOSITION;
    ScrollBy(e.GetOrientation(), code, e.GetPosition());
  }

  LRESULT OnHScroll(WPARAM wParam, LPARAM) {
    // The low word holds the scroll code and the high word the thumb position as a signed 16-bit
    // number, so a position sent this way reaches 32767 at most.
    ScrollBy(wxHORIZONTAL, LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
    return 0;
  }
  LRESULT OnVScroll(WPARAM wParam, LPARAM) {
    ScrollBy(wxVERTICAL, LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
    return 0;
  }

  CLead& m_owner;
  platform::ui::CXorFrames m_band;
  // True from the left press that starts a band until its release or the loss of the capture.
  bool m_banding = false;
  // Both corners are client pixels; EndBand converts them to image pixels.
  wxPoint m_bandStart, m_bandEnd;
  wxBitmap m_cache;
  wxSize m_cacheSize;
  // Starts at the largest value, so it does not pass for the version of a real image before the
  // first picture is built.
  std::uint64_t m_cacheVersion = ~std::uint64_t{0};

  wxDECLARE_EVENT_TABLE();
};

// clang-format off
wxBEGIN_EVENT_TABLE(CLeadView, wxWindow)
  EVT_PAINT(CLeadView::OnPaint)
  EVT_SIZE(CLeadView::OnSize)
  EVT_MOUSE_EVENTS(CLeadView::OnMouse)
  EVT_MOUSE_CAPTURE_LOST(CLeadView::OnCaptureLost)
  EVT_SCROLLWIN(CLeadView::OnScrollWin)
  ON_MESSAGE(WM_HSCROLL, CLeadView::OnHScroll)
  ON_MESSAGE(WM_VSCROLL, CLeadView::OnVScroll)
wxEND_EVENT_TABLE()
    // clang-format on

    void SetImportBmpResolution(int dpi) {
  g_importBmpResolution = dpi;
}
int GetImportBmpResolution() { return g_importBmpResolution; }

CLead::CLead() {
  // The engine keeps a handler that holds this object's address, so the control must stay where it
  // was constructed.
  m_engine.SetProgressHandler([this](int percent) { return OnControlProgress(percent); });
}

CLead::~CLead() { DestroyWindow(); }

BOOL CLead::Create(LPCSTR, DWORD style, const RECT& rect, HWND parent, UINT id) {
  // Calling Create again replaces the earlier window, while the loaded image stays in the engine.
  DestroyWindow();
  m_id = id;
  m_created = false;
  // Without a parent no window is made, yet the call succeeds: the control then works on images
  // off screen. A parent handle that belongs to no window fails and leaves m_created false.
  if (parent) {
    wxWindow* parentWindow = platform::ui::FromHwnd(parent);
    if (!parentWindow) return FALSE;
    long wxStyle = ((style & WS_HSCROLL) ? wxHSCROLL : 0) | ((style & WS_VSCROLL) ? wxVSCROLL : 0) |
                   ((style & WS_CLIPCHILDREN) ? wxCLIP_CHILDREN : 0);
    auto* view = new CLeadView(
        *this, parentWindow, static_cast<wxWindowID>(id),
        wxRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top), wxStyle);
    view->Show((style & WS_VISIBLE) != 0);
    m_view = view;
  }
  m_created = true;
  return TRUE;
}

wxWindow* CLead::GetWindow() const { return m_view.get(); }

void CLead::DestroyWindow() {
  if (wxWindow* view = m_view.get()) {
    // Cleared before the window is destroyed, so anything called during the destruction finds no
    // view to paint or notify.
    m_view = nullptr;
    view->Destroy();
  }
}

void CLead::Repaint() {
  // Does nothing while automatic repainting is off or without a window. The version has been
  // raised by then, so a later paint still rebuilds the picture.
  if (m_autoRepaint)
    if (auto* view = static_cast<CLeadView*>(m_view.get())) view->Update();
}

void CLead::ImageChanged() {
  ++m_version;
  Repaint();
}

short CLead::Changed(int result) {
  // Only a success counts as a change; after an error the cached picture is kept. Methods that
  // leave the image alone, such as Save and GetFileInfo, return through Code instead.
  if (result == kOk) ImageChanged();
  return Code(result);
}

bool CLead::OnControlProgress(int percent) {
  // Sends the percentage as an event from the view, so a control without a window reports nothing.
  // The result is true whatever the event's handler does.
  if (wxWindow* view = m_view.get()) {
    CLeadProgressEvent event(EVT_LEAD_PROGRESS, view->GetId(), static_cast<short>(percent));
    event.SetEventObject(view);
    view->ProcessWindowEvent(event);
  }
  return true;
}

// ---- properties ----

std::int32_t CLead::GetBitmap() const { return m_engine.GetBitmap(); }
void CLead::SetBitmap(std::int32_t handle) { Changed(m_engine.SetBitmap(handle)); }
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
  // Sizes beyond 32 bits are capped, not wrapped: a file of 3 GB reports 2147483647 and never a
  // negative size.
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
  // A palette entry alters how existing pixels look without touching them, so the cached picture
  // has to be rebuilt here too.
  ImageChanged();
}
void CLead::SetRemapEntry(short index, short value) { m_engine.SetRemapEntry(index, value); }
std::int32_t CLead::GetHistogramEntry(short index) const {
  return m_engine.GetHistogramEntry(index);
}
void CLead::SetUserPaletteEntry(short index, std::int32_t colour) {
  m_engine.SetUserPaletteEntry(index, colour);
}

// ---- methods ----

short CLead::Flip() { return Changed(m_engine.Flip()); }
short CLead::Grayscale(short bits) { return Changed(m_engine.Grayscale(bits)); }
short CLead::AdjustBrightness(short value) { return Changed(m_engine.AdjustBrightness(value)); }
short CLead::Invert() { return Changed(m_engine.Invert()); }
short CLead::AdjustSharpness(short value) { return Changed(m_engine.AdjustSharpness(value)); }
short CLead::AdjustSaturation(short value) { return Changed(m_engine.AdjustSaturation(value)); }
short CLead::Mirror() { return Changed(m_engine.Mirror()); }

short CLead::Save(LPCSTR fileName, short format, short bits, short quality, short pageMode) {
  std::string path;
  // A null or empty name, or one that maps to no POSIX path, is answered as file not found before
  // the engine is called.
  if (!MapPath(fileName, path)) return Code(kErrFileNotFound);
  return Code(m_engine.Save(path, format, bits, quality, pageMode));
}

short CLead::Rotate(std::int32_t hundredths, short flags, std::int32_t fill) {
  return Changed(m_engine.Rotate(hundredths, flags, fill));
}
short CLead::Fill(std::int32_t colour) { return Changed(m_engine.Fill(colour)); }
short CLead::CreateBitmap(float width, float height, short bits) {
  return Changed(m_engine.CreateBitmap(width, height, bits));
}
short CLead::Render(HDC dc, float left, float top, float width, float height) {
  return Code(m_engine.Render(dc, left, top, width, height));
}
HDC CLead::GetBitmapDC() { return m_engine.GetBitmapDC(); }
// Drawing through the DC counts as a change only at its release, so the view shows it after this
// call and not while the DC is held.
short CLead::ReleaseBitmapDC() { return Changed(m_engine.ReleaseBitmapDC()); }
short CLead::ConvertToBinary(short mode, std::int32_t colour) {
  return Changed(m_engine.ConvertToBinary(mode, colour));
}
short CLead::Resize(float width, float height, short flags) {
  return Changed(m_engine.Resize(width, height, flags));
}

// Flag 1 empties the clipboard; any other flag puts the image on it as a
// bitmap. Without a toolkit (no display) the copy fails.
short CLead::CopyToClipboard(short flags) {
  // An image is required even for flag 1, which merely empties the clipboard.
  if (GetBitmap() == 0) return Code(platform::imaging::kErrNoImage);
  if (!wxTheClipboard || !wxTheClipboard->Open()) return Code(kErrNotSupported);
  bool ok = true;
  if (flags & 1) wxTheClipboard->Clear();
  // Any bit besides the lowest asks for a copy: 1 empties, 2 copies, 3 empties and then copies.
  if (flags & ~1) {
    platform::imaging::CImage& img = m_engine.Image();
    wxImage rgb(img.Width(), img.Height(), false);
    unsigned char* out = rgb.GetData();
    for (int y = 0; y < img.Height(); ++y)
      for (int x = 0; x < img.Width(); ++x, out += 3) {
        platform::imaging::Colour c = platform::imaging::PixelColour(img, x, y);
        out[0] = static_cast<unsigned char>(c & 0xFF);
        out[1] = static_cast<unsigned char>((c >> 8) & 0xFF);
        out[2] = static_cast<unsigned char>((c >> 16) & 0xFF);
      }
    // The clipboard takes over the data object, so it is not deleted here. A failure goes through
    // `ok` and not an early return, since the opened clipboard must be closed in every case.
    ok = rgb.IsOk() && wxTheClipboard->SetData(new wxBitmapDataObject(wxBitmap(rgb)));
  }
  wxTheClipboard->Close();
  return ok ? 0 : Code(kErrNotSupported);
}

short CLead::Load(LPCSTR fileName, short bits, std::int32_t page, std::int32_t pageCount) {
  std::string path;
  if (!MapPath(fileName, path)) return Code(kErrFileNotFound);
  return Changed(m_engine.Load(path, bits, page, pageCount));
}

short CLead::SetDIB(HGLOBAL dib) {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  if (!dib || !BlockBytes(dib, 0, data, length))
    return Code(platform::imaging::kErrInvalidParameter);
  return Changed(m_engine.SetDIB(data, length));
}

HGLOBAL CLead::GetDIB() {
  std::vector<std::uint8_t> dib;
  // Null when the engine has no DIB to give or memory runs out; otherwise the caller owns the
  // block.
  if (m_engine.GetDIB(dib) != kOk) return nullptr;
  return BlockFrom(dib);
}

short CLead::RemapIntensity(short channel) { return Changed(m_engine.RemapIntensity(channel)); }
short CLead::ComputeHistogram(short channel) { return Code(m_engine.ComputeHistogram(channel)); }
short CLead::ConvertColorDepth(short bits, short paletteMode, short dither, short colours) {
  return Changed(m_engine.ConvertColorDepth(bits, paletteMode, dither, colours));
}

short CLead::SetDisplayRect(float left, float top, float width, float height) {
  // Kept apart from the image: it changes where and how large the picture is drawn, not its
  // pixels, so m_version stays the same.
  m_display = DisplayRect{left, top, width, height};
  Repaint();
  return 0;
}

short CLead::SetDisplayClipRect(float left, float top, float width, float height) {
  m_clip = DisplayRect{left, top, width, height};
  Repaint();
  return 0;
}

short CLead::Trim(float left, float top, float width, float height) {
  return Changed(m_engine.Trim(left, top, width, height));
}
short CLead::AdjustContrast(short value) { return Changed(m_engine.AdjustContrast(value)); }

short CLead::GetFileInfo(LPCSTR fileName, std::int32_t page, std::int32_t flags) {
  std::string path;
  if (!MapPath(fileName, path)) return Code(kErrFileNotFound);
  return Code(m_engine.GetFileInfo(path, page, flags));
}

short CLead::SaveMemory(HGLOBAL* block, short format, short bits, short quality,
                        std::int32_t* size) {
  // `block` and `size` are written only on success, and the caller then frees the block. On an
  // error they keep their old contents.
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
  // A size of 0 or less means the whole block.
  if (!block || !BlockBytes(block, size, data, length))
    return Code(platform::imaging::kErrInvalidParameter);
  return Changed(m_engine.LoadMemory(data, length, bits, page, pageCount));
}

short CLead::GetFileInfoMemory(HGLOBAL block, std::int32_t page, std::int32_t size) {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  if (!block || !BlockBytes(block, size, data, length))
    return Code(platform::imaging::kErrInvalidParameter);
  return Code(m_engine.GetFileInfoMemory(data, length, page));
}

short CLead::FreeRegion() { return Changed(m_engine.FreeRegion()); }
short CLead::SetRectRegion(float left, float top, float width, float height, short combine) {
  return Changed(m_engine.SetRectRegion(left, top, width, height, combine));
}

platform::imaging::TagValue CLead::ReadFileTag(LPCSTR fileName, std::int32_t, short field) {
  platform::imaging::TagValue value;
  std::string path;
  // If the name cannot be mapped or the tag cannot be read, the caller gets whatever the value
  // holds then, with no separate error code.
  if (MapPath(fileName, path)) m_engine.ReadFileTag(path, field, value);
  return value;
}

// ---- loading and saving rules ----

short CLead::LoadImageFile(LPCSTR fileName, short bits, std::int32_t page, std::int32_t pageCount) {
  try {
    if (!fileName || GetFileState(fileName) != 0) return -1;
    GetFileInfo(fileName, 0, 0);
    int format = GetInfoFormat(), fileBits = GetInfoBits();
    // These formats need their raw bytes looked at as well: the orientation of a TIFF, the
    // resolution in a bitmap header, the palette of a 1-bit image. They go through LoadFromMemory,
    // the others straight to the engine.
    bool viaMemory = IsTiffFamily(format) || format == 6 || format == 84 ||
                     ((format == 1 || format == 55) && fileBits == 1);
    if (!viaMemory) return Load(fileName, bits, page, pageCount);

    HANDLE file = CreateFile(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    DWORD high = 0;
    DWORD length = GetFileSize(file, &high);
    // The size is later passed as a signed 32-bit number, so files over 0x7FFFFFFF bytes are
    // refused, as are empty ones.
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
    // A short read counts as failure, so a file cut off while being read is not decoded.
    BOOL ok = ReadFile(file, p, length, &done, nullptr) && done == length;
    GlobalUnlock(block);
    CloseHandle(file);
    if (!ok) {
      GlobalFree(block);
      return -1;
    }
    short result;
    // Caught here and not left to the outer handler, so the block is freed also when decoding
    // throws.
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
  // Kept in locals because the PCX branch queries the block again, which replaces the engine's
  // information, and the steps after loading still need these values.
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
    // The palette is corrected on a copy, so the caller's block keeps its bytes.
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, length);
    if (!copy) return -1;
    auto* bytes = static_cast<BYTE*>(GlobalLock(copy));
    std::memcpy(bytes, data, length);
    // A DCX file keeps its pictures behind a page table, even when it holds one.
    bool dcx = length >= 4 && ReadLe32(bytes) == 987654321u;
    std::size_t paletteAt = 16;
    if (pages != 1 || dcx) {
      // The table follows a 4-byte signature, one 4-byte offset a page: page 1 is at 4, page 3 at
      // 12. Pages below 1 count as the first.
      std::size_t tableAt = 4 * static_cast<std::size_t>(page < 1 ? 1 : page);
      if (tableAt + 4 > length) {
        GlobalUnlock(copy);
        GlobalFree(copy);
        return -1;
      }
      // The palette lies 16 bytes into a picture's header: for a picture at offset 100 it is at
      // 116.
      paletteAt = 16 + static_cast<std::size_t>(ReadLe32(bytes + tableAt));
    }
    // Two entries of three bytes each are compared and perhaps overwritten, so all 6 must lie
    // inside the block.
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
    // Broken directories refuse the file before any decoding. A positive result just means no
    // orientation could be read, and the picture is taken as upright.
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
          // Angles are in hundredths of a degree, so 9000 is 90 and 27000 is 270. Cases 5 and 7
          // need the turn before the mirroring or flipping; in the other order, the two would come
          // out exchanged.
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
  // The resolution and inversion below apply only to an image that was really loaded.
  if (result != 0) return result;

  if (format == 6 || format == 84) {
    int dpi = BmpHeaderDpi(data, length);
    // The header wins when it gives a plausible value, for instance 11811 pixels per metre as 300;
    // otherwise the import's setting is used for both directions.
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
  // For format 2 the conversion is done on the loaded image itself, so the control holds the
  // converted picture after saving too.
  if (format == 2) ConvertColorDepth(bits, 1, 0, 0);
  short rc = Save(fileName, format, bits, quality, pageMode);
  if (rc != 0) return rc;
  if (!IsTiffFamily(format)) return 0;
  WIN32_FILE_ATTRIBUTE_DATA status;
  if (!GetFileAttributesEx(fileName, GetFileExInfoStandard, &status)) return 1;
  // The saved file carries Orientation 1 when it has the tag near its start.
  HANDLE file = CreateFile(fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The picture is already on disk here, so not being able to reopen it for the tag does not count
  // as a failed save.
  if (file == INVALID_HANDLE_VALUE) return 0;
  // At most the first 1024 bytes are read. If the tag's directory lies further in, the search runs
  // out of data and the file stays as it was written.
  DWORD want =
      status.nFileSizeHigh ? 1024 : (status.nFileSizeLow < 1024 ? status.nFileSizeLow : 1024);
  BYTE head[1024];
  DWORD got = 0;
  if (ReadFile(file, head, want, &got, nullptr) && got == want &&
      ResetTiffOrientation(head, static_cast<std::int32_t>(got)) == 0) {
    DWORD written = 0;
    // Reading moved the file position, so it goes back to the start before the same number of
    // bytes is written over the old ones.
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
    // Here the search covers all the saved bytes, not just the first 1024. A picture without the
    // tag is left as it is and still counts as saved.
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
  // The side with the lower resolution is stretched and given the higher value, which keeps the
  // proportions on paper: 200 by 100 dpi with a height of 1000 becomes 200 by 200 with a height of
  // 2000.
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
  // Rounds a depth up to the next usual one: 2 gives 4, 5 gives 8, 12 gives 16, 18 gives 24.
  // Anything above 24 gives 32, and 0 gives 4.
  short b = GetBitsPerPixel();
  if (b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32) return b;
  if (b < 4) return 4;
  if (b < 8) return 8;
  if (b <= 15) return 16;
  if (b < 24) return 24;
  return 32;
}

short CLead::GetNormalizedBits24() const {
  // As GetNormalizedBits but without 16 and 32: every depth above 8 becomes 24.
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
  // Writes only when the entry is a single 16-bit value (type 3, count 1); with another layout,
  // the value field could hold something else, such as an offset.
  if (ReadLe16(buffer + entry + 2) != 3 || ReadLe32(buffer + entry + 4) != 1) return -2;
  // The value is stored low byte first, as the walk accepts only little-endian files, so 01 00 00
  // 00 is orientation 1.
  buffer[entry + 8] = 1;
  buffer[entry + 9] = buffer[entry + 10] = buffer[entry + 11] = 0;
  return 0;
}

int CLead::GetTiffTagValue(const BYTE* buffer, std::int32_t length, WORD tag, DWORD* value) {
  std::size_t entry = 0;
  int rc = FindTiffEntry(buffer, length, tag, entry);
  if (rc != 0) return rc;
  // Gives the entry's four value bytes as they stand: 06 00 00 00 is 6, but for data longer than
  // four bytes this is its offset in the file. `value` may be null to test just for presence, and
  // is left alone unless the result is 0.
  if (value) *value = ReadLe32(buffer + entry + 8);
  return 0;
}
