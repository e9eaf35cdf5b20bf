/*
 * Shows a scanned page with scan areas on top and lets the mouse zoom, pan, draw and resize.
 * TakePicture keeps the page as an image for display and as packed bytes for KeepPrescan; Rebuild
 * derives the shown copy from image, zoom and mode. Areas are held in document units, and
 * LayoutAreas gives them the current zoom and offset, so it has to follow a change of either. The
 * last entry of m_areas lies on top and is the one being dragged; an area's number is independent
 * of that order. Hooks are called after the window's own state has changed.
 */
#include "scanner/scan_preview_wnd.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstring>

#include "common/sjis_scan.h"
#include "platform/fs/fileapi.h"
#include "platform/imaging/global_memory.h"
#include "platform/scan/dib.h"
#include "platform/scan/partwain.h"
#include "scanner/scan_preview.h"
#include "scanner/scan_state.h"

namespace scanner {

namespace {

wxImage Greyed(const wxImage& in) { return in.ConvertToGreyscale(); }

// Only the first channel is read, so the input must already be grey. With threshold 0 the level is
// 128: a value of 127 turns black, 128 turns white.
wxImage Binarised(const wxImage& grey, int threshold) {
  wxImage out = grey.Copy();
  unsigned char* p = out.GetData();
  const int level = 128 + threshold;
  for (size_t i = 0, n = static_cast<size_t>(out.GetWidth()) * out.GetHeight(); i < n; ++i) {
    const unsigned char v = p[i * 3] < level ? 0 : 255;
    p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = v;
  }
  return out;
}

// The bytes of a packed bitmap of 1, 8 or 24 bits whose header, colours
// and rows all lie within `size`; 0 for anything else.
size_t PackedDibBytes(const unsigned char* data, size_t size) {
  BITMAPINFOHEADER h;
  if (size < sizeof h) return 0;
  // The header is copied out because the data need not be aligned: in a prescan file it starts
  // after 14 bytes.
  std::memcpy(&h, data, sizeof h);
  const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const int bits = h.biBitCount;
  if (h.biSize < sizeof h || h.biSize > size || h.biWidth <= 0 || h.biWidth > 60000 ||
      height <= 0 || height > 60000 || (bits != 1 && bits != 8 && bits != 24) ||
      h.biCompression != 0)
    return 0;
  // A colour count of 0 in the header stands for the default palette of the bit depth.
  const std::uint32_t colours = h.biClrUsed ? h.biClrUsed : platform::scan::DibPaletteEntries(bits);
  // Every index the rows can hold has its colour.
  if (colours > 256 || colours < platform::scan::DibPaletteEntries(bits)) return 0;
  // Summed in 64 bits, since 60000 x 60000 pixels of 24 bits need about 10.8 thousand million
  // bytes. A wrapped 32-bit sum could come out smaller than `size` and be accepted.
  const std::uint64_t bytes =
      h.biSize + colours * 4ull +
      static_cast<std::uint64_t>(platform::scan::DibStride(h.biWidth, bits)) *
          static_cast<std::uint64_t>(height);
  return bytes <= size ? static_cast<size_t>(bytes) : 0;
}

constexpr size_t kFileHeaderBytes = 14;

}  // namespace

CScanPreviewWnd::CScanPreviewWnd(wxWindow* parent, int id, PreviewHooks hooks)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize,
               wxBORDER_SUNKEN | wxHSCROLL | wxVSCROLL),
      m_hooks(std::move(hooks)),
      m_scrollTimer(this) {
  // OnPaint covers the whole window, so wx must not erase the background first;
  // wxAutoBufferedPaintDC also requires this style.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CScanPreviewWnd::OnPaint, this);
  for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION, wxEVT_RIGHT_DOWN})
    Bind(type, &CScanPreviewWnd::OnMouse, this);
  Bind(wxEVT_SCROLLWIN_TOP, &CScanPreviewWnd::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_BOTTOM, &CScanPreviewWnd::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_LINEUP, &CScanPreviewWnd::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_LINEDOWN, &CScanPreviewWnd::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_PAGEUP, &CScanPreviewWnd::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_PAGEDOWN, &CScanPreviewWnd::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_THUMBTRACK, &CScanPreviewWnd::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &CScanPreviewWnd::OnScroll, this);
  // The client size limits how far the offset may go, so the offset is clamped before the scroll
  // bars and areas take it over. Skip lets wx do its own size handling as well.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    ClampOffset();
    UpdateScrollBars();
    LayoutAreas();
    Refresh();
    e.Skip();
  });
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { AutoScroll(); });
  // The empty handler ends the event here, so a right click, which zooms out or drops a pan, does
  // not reach a parent's context menu.
  Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
  const std::string ini = ScannerIniPath();
  // Without a settings path m_prescanPath stays empty, and LoadPrescan and KeepPrescan then do
  // nothing.
  if (!ini.empty()) m_prescanPath = common::FolderOfPath(ini) + "\\Prescan.prv";
}

CScanPreviewWnd::~CScanPreviewWnd() { m_scrollTimer.Stop(); }

// A second capture would need a second release, while OnLeftUp releases once; hence the HasCapture
// test.
void CScanPreviewWnd::CaptureIfShown() {
  if (IsShownOnScreen() && !HasCapture()) CaptureMouse();
}

void CScanPreviewWnd::SetDocumentSize(int width, int height) {
  m_docW = width;
  m_docH = height;
  Rebuild();
}

// The zoom is a divisor: a document 2100 units wide is 350 pixels wide at 6 and 2100 at 1. A value
// outside 1 to 6 keeps the old zoom but still rebuilds.
void CScanPreviewWnd::SetZoom(int d) {
  if (d >= 1 && d <= 6) m_zoom = d;
  Rebuild();
}

void CScanPreviewWnd::SetDisplayMode(int mode) {
  m_mode = mode;
  Rebuild();
}

// A tool change is refused during a drag because m_drag is read by tool: 1 pans the picture under
// the move tool and drags an area under the area tool.
bool CScanPreviewWnd::SetTool(int tool) {
  if (m_drag > 0) return false;
  m_tool = tool;
  m_drag = 0;
  return true;
}

void CScanPreviewWnd::SetLocked(bool on) {
  m_locked = on;
  Refresh();
}

void CScanPreviewWnd::ShowNumbers(bool on) {
  m_numbers = on;
  Refresh();
}

void CScanPreviewWnd::SetPicture(HGLOBAL dib) {
  wxBusyCursor wait;
  TakePicture(dib);
}

// Copies all it needs, so the caller keeps ownership of the handle and may free it afterwards. If
// the image is valid but its bytes fail the size check, the page is shown while m_sourceDib stays
// empty.
void CScanPreviewWnd::TakePicture(HGLOBAL dib) {
  m_source = DibToImage(dib);
  m_sourceDib.clear();
  const auto* data = static_cast<const unsigned char*>(GlobalLock(dib));
  if (data && m_source.IsOk()) {
    const size_t bytes = PackedDibBytes(data, GlobalSize(dib));
    m_sourceDib.assign(data, data + bytes);
  }
  GlobalUnlock(dib);
  // This has to come before Rebuild, which fits the automatic area only when there is an area to
  // fit.
  CreatePendingAutoArea();
  Rebuild();
}

void CScanPreviewWnd::LoadPrescan() {
  if (m_prescanPath.empty()) return;
  HANDLE file = CreateFile(m_prescanPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const DWORD size = GetFileSize(file, nullptr);
  std::vector<unsigned char> bytes;
  // Empty, oversized (256 MB or more) and partly read files all end with `bytes` empty and are
  // turned away by the header test below.
  if (size != INVALID_FILE_SIZE && size > kFileHeaderBytes && size < (256u << 20)) {
    bytes.resize(size);
    DWORD got = 0;
    if (!ReadFile(file, bytes.data(), size, &got, nullptr) || got != size) bytes.clear();
  }
  CloseHandle(file);
  // A file that is not a picture of ours leaves the window as it is.
  if (bytes.size() <= kFileHeaderBytes || bytes[0] != 'B' || bytes[1] != 'M') return;
  const size_t dibBytes =
      PackedDibBytes(bytes.data() + kFileHeaderBytes, bytes.size() - kFileHeaderBytes);
  if (dibBytes == 0) return;
  // Only the bytes the bitmap accounts for are copied; anything after them in the file is dropped.
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE, dibBytes);
  void* to = dib ? GlobalLock(dib) : nullptr;
  if (!to) {
    if (dib) GlobalFree(dib);
    return;
  }
  std::memcpy(to, bytes.data() + kFileHeaderBytes, dibBytes);
  GlobalUnlock(dib);
  TakePicture(dib);
  GlobalFree(dib);
}

// With `keep` false an existing file is left alone. With `keep` true the file follows the window:
// no picture, or no packed bytes for it, deletes the file.
void CScanPreviewWnd::KeepPrescan(bool keep) {
  if (!keep || m_prescanPath.empty()) return;
  if (!m_source.IsOk() || m_sourceDib.empty()) {
    DeleteFile(m_prescanPath.c_str());
    return;
  }
  // A bitmap file: its header, then the packed bitmap as scanned.
  BITMAPINFOHEADER h;
  std::memcpy(&h, m_sourceDib.data(), sizeof h);
  const std::uint32_t colours =
      h.biClrUsed ? h.biClrUsed : platform::scan::DibPaletteEntries(h.biBitCount);
  const std::uint32_t total = static_cast<std::uint32_t>(kFileHeaderBytes + m_sourceDib.size());
  // The offset tells where the pixel rows start: a 40-byte header with 2 colours gives 14 + 40 + 8
  // = 62.
  const std::uint32_t offset =
      static_cast<std::uint32_t>(kFileHeaderBytes) + h.biSize + colours * 4;
  unsigned char head[kFileHeaderBytes] = {'B', 'M'};
  // Both numbers are stored lowest byte first, the size at byte 2 and the offset at byte 10.
  for (int i = 0; i < 4; ++i) {
    head[2 + i] = static_cast<unsigned char>(total >> (8 * i));
    head[10 + i] = static_cast<unsigned char>(offset >> (8 * i));
  }
  HANDLE file = CreateFile(m_prescanPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD put = 0, put2 = 0;
  const bool ok =
      WriteFile(file, head, sizeof head, &put, nullptr) &&
      WriteFile(file, m_sourceDib.data(), static_cast<DWORD>(m_sourceDib.size()), &put2, nullptr) &&
      put == sizeof head && put2 == m_sourceDib.size();
  CloseHandle(file);
  // Half a file is no picture: none is kept rather than a broken one.
  if (!ok) DeleteFile(m_prescanPath.c_str());
}

// Turning the mode off keeps the area where it was fitted and only makes it an ordinary one.
// Turning it on has three cases: with a picture the area is fitted at once, without one the
// topmost area is marked, and with neither the request waits in m_autoPending until TakePicture
// brings a picture.
void CScanPreviewWnd::SetAutoArea(bool on) {
  if (!on) {
    if (m_autoMode && !m_areas.empty()) {
      m_areas.back().automatic = false;
      Refresh();
    }
    m_autoMode = m_autoPending = m_addedAsAuto = false;
    return;
  }
  m_autoMode = true;
  if (m_source.IsOk()) {
    m_autoPending = true;
    CreatePendingAutoArea();
    Rebuild();
  } else if (!m_areas.empty()) {
    m_areas.back().automatic = true;
    Refresh();
  } else {
    m_autoPending = true;
  }
}

// Consumes the request once a picture is there. An existing topmost area is taken over instead of
// adding another. The caller must run Rebuild afterwards, which does the fitting.
void CScanPreviewWnd::CreatePendingAutoArea() {
  if (!m_autoPending || !m_source.IsOk()) return;
  m_autoPending = false;
  if (m_areas.empty()) {
    // The 10 x 10 rectangle is a placeholder until the fit. Passing false keeps m_addedAsAuto
    // clear, so the mouse is free again when the mode ends; the area itself is marked below.
    AddArea(0, 0, 10, 10, false);
    if (m_hooks.added) m_hooks.added(0, 0, 10, 10, "自動");
  }
  m_areas.back().automatic = true;
}

// Needs a picture and at least one area, which Rebuild checks first. Since it runs from Rebuild, a
// `changed` hook that led back to Rebuild would recurse.
void CScanPreviewWnd::FitAutoArea() {
  const int pw = m_source.GetWidth(), ph = m_source.GetHeight();
  // The edges are looked for in a black-and-white copy of the picture.
  HGLOBAL bw = platform::scan::NewDib(pw, ph, 1, 0);
  auto* h = bw ? static_cast<BITMAPINFOHEADER*>(GlobalLock(bw)) : nullptr;
  if (!h) {
    if (bw) GlobalFree(bw);
    return;
  }
  std::uint8_t* bits = platform::scan::DibBits(h);
  const std::uint32_t stride = platform::scan::DibStride(pw, 1);
  const unsigned char* rgb = m_source.GetData();
  for (int y = 0; y < ph; ++y) {
    std::uint8_t* row = bits + stride * static_cast<std::uint32_t>(ph - 1 - y);
    for (int x = 0; x < pw; ++x) {
      const unsigned char* p = rgb + (static_cast<size_t>(y) * pw + x) * 3;
      // The weights give the brightness in thousandths: 200, 100, 50 makes 124200 / 1000 = 124,
      // below 128, so its bit is set as dark. The rows are filled from the bottom to match the
      // bitmap's layout.
      if ((p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000 < 128) row[x / 8] |= 0x80 >> (x % 8);
    }
  }
  GlobalUnlock(bw);
  RECT e{};
  const int found = platform::scan::MakeImageEdge(bw, &e);
  GlobalFree(bw);
  // When no edge is found the area keeps its last rectangle and the hook stays silent.
  if (!found) return;
  // Rows of the edges count from the bottom of the picture.
  DocRect r{static_cast<int>(static_cast<long long>(m_docW) * e.left / pw),
            static_cast<int>(static_cast<long long>(m_docH) * (ph - e.top) / ph),
            static_cast<int>(static_cast<long long>(m_docW) * e.right / pw),
            static_cast<int>(static_cast<long long>(m_docH) * (ph - e.bottom) / ph)};
  // Counting the rows from the other end can exchange top and bottom. In a picture 1000 rows high
  // and a document of 2970 units, edge row 900 becomes 2970 * 100 / 1000 = 297 from the top.
  r.Normalise();
  CScanAreaRect& a = m_areas.back();
  a.rect = r;
  a.automatic = true;
  a.Layout();
  if (m_hooks.changed) m_hooks.changed(a.number, r.left, r.top, r.Width(), r.Height(), "自動");
}

// The areas stay; only the picture, its packed bytes and the zoom go. The shown size of zero
// removes the scroll bars.
void CScanPreviewWnd::ClearPicture() {
  if (!m_source.IsOk()) return;
  m_source = wxImage();
  m_sourceDib.clear();
  m_display = wxImage();
  m_zoom = 6;
  m_displayed = wxSize();
  UpdateScrollBars();
  LayoutAreas();
  Refresh();
}

// The one place where a change of document size, zoom, mode or picture takes effect. It starts
// again from m_source each time, so scaling losses do not add up.
void CScanPreviewWnd::Rebuild() {
  m_displayed = wxSize(m_docW / m_zoom, m_docH / m_zoom);
  m_display = wxImage();
  if (m_source.IsOk() && m_displayed.x > 0 && m_displayed.y > 0) {
    // The picture always fills the document, whatever its own pixel size.
    wxImage shown = m_mode == 2 ? m_source : Greyed(m_source);
    // Mode 0 is black and white, 2 is colour, and other values show grey. The conversion precedes
    // the scaling, and this scaling quality only repeats or drops pixels, so no greys come back.
    if (m_mode == 0) shown = Binarised(shown, 0);
    m_display = shown.Scale(m_displayed.x, m_displayed.y, wxIMAGE_QUALITY_NORMAL);
    if (m_autoMode && !m_areas.empty()) FitAutoArea();
  }
  // Showing or hiding a scroll bar changes the client size. The bars are therefore set first, the
  // offset is clamped against the resulting size, and the second call passes the corrected
  // position to the bars.
  UpdateScrollBars();
  ClampOffset();
  UpdateScrollBars();
  LayoutAreas();
  Refresh();
}

// The offset is the picture's top left corner in window pixels, so it is zero or negative. With
// 500 pixels shown in a 400-pixel window, -300 would leave a gap at the right and becomes -100.
void CScanPreviewWnd::ClampOffset() {
  const wxSize client = GetClientSize();
  if (m_offset.x > 0) m_offset.x = 0;
  if (m_offset.y > 0) m_offset.y = 0;
  if (m_offset.x + m_displayed.x < client.x) m_offset.x = client.x - m_displayed.x;
  if (m_offset.y + m_displayed.y < client.y) m_offset.y = client.y - m_displayed.y;
  // A picture smaller than the window is not scrolled at all.
  if (m_displayed.x <= client.x) m_offset.x = 0;
  if (m_displayed.y <= client.y) m_offset.y = 0;
}

void CScanPreviewWnd::UpdateScrollBars() {
  const wxSize client = GetClientSize();
  // The bar position is the offset with its sign turned. A range of 0 takes the bar away when the
  // whole width fits.
  if (client.x < m_displayed.x)
    SetScrollbar(wxHORIZONTAL, -m_offset.x, client.x, m_displayed.x);
  else
    SetScrollbar(wxHORIZONTAL, 0, 0, 0);
  if (client.y < m_displayed.y)
    SetScrollbar(wxVERTICAL, -m_offset.y, client.y, m_displayed.y);
  else
    SetScrollbar(wxVERTICAL, 0, 0, 0);
}

// Areas cache the zoom and offset they are drawn and hit with; without this call they would stay
// behind when the picture moves.
void CScanPreviewWnd::LayoutAreas() {
  for (auto* list : {&m_areas, &m_references})
    for (CScanAreaRect& a : *list) a.SetView(m_zoom, m_offset, m_docW, m_docH);
}

void CScanPreviewWnd::OnScroll(wxScrollWinEvent& event) {
  const bool horizontal = event.GetOrientation() == wxHORIZONTAL;
  const wxSize client = GetClientSize();
  const int page = horizontal ? client.x : client.y;
  const int size = horizontal ? m_displayed.x : m_displayed.y;
  int& offset = horizontal ? m_offset.x : m_offset.y;
  const wxEventType t = event.GetEventType();
  if (t == wxEVT_SCROLLWIN_LINEUP) offset += page / 16;
  else if (t == wxEVT_SCROLLWIN_LINEDOWN) offset -= page / 16;
  else if (t == wxEVT_SCROLLWIN_PAGEUP) offset += page;
  else if (t == wxEVT_SCROLLWIN_PAGEDOWN) offset -= page;
  else if (t == wxEVT_SCROLLWIN_TOP) offset = horizontal ? offset : 0;
  else if (t == wxEVT_SCROLLWIN_BOTTOM) offset = page - size;
  else offset = -event.GetPosition();
  // Limits the offset for both cases: page 400 and size 1000 allow -600 to 0, and a picture
  // smaller than the page gives a positive lower limit that the outer min turns into 0.
  offset = std::min(0, std::max(offset, page - size));
  UpdateScrollBars();
  LayoutAreas();
  Refresh();
}

// One step is a twentieth of the window: at a width of 400, dx = 1 shifts the picture 20 pixels to
// the left.
void CScanPreviewWnd::ScrollBySteps(int dx, int dy) {
  const wxSize client = GetClientSize();
  m_offset.x -= dx * client.x / 20;
  m_offset.y -= dy * client.y / 20;
  m_offset.x = std::min(0, std::max(m_offset.x, client.x - m_displayed.x));
  m_offset.y = std::min(0, std::max(m_offset.y, client.y - m_displayed.y));
  UpdateScrollBars();
  LayoutAreas();
  Refresh();
}

CScanAreaRect* CScanPreviewWnd::Find(int number) {
  for (CScanAreaRect& a : m_areas)
    if (a.number == number) return &a;
  return nullptr;
}

// Reorders the vector, so indices, pointers and references into m_areas taken before the call no
// longer mean the same area. Numbers stay valid.
void CScanPreviewWnd::BringToFront(size_t index) {
  CScanAreaRect a = m_areas[index];
  m_areas.erase(m_areas.begin() + static_cast<long>(index));
  m_areas.push_back(a);
}

// The count before the insertion is the next free zero-based number. The area must be in the
// vector before SelectArea, which refuses numbers outside the count and then moves the area to the
// top.
void CScanPreviewWnd::AddArea(int left, int top, int width, int height, bool automatic) {
  CScanAreaRect a;
  a.rect = DocRect{left, top, left + width, top + height};
  a.number = AreaCount();
  a.automatic = automatic;
  m_addedAsAuto = automatic;
  a.SetView(m_zoom, m_offset, m_docW, m_docH);
  m_areas.insert(m_areas.begin(), a);
  SelectArea(a.number);
}

// A negative argument means "keep". A new left edge without a width moves the area: 100 to 300
// with left = 150 becomes 150 to 350. A width alone moves only the right edge.
void CScanPreviewWnd::UpdateArea(int n, int left, int top, int width, int height) {
  CScanAreaRect* a = Find(n);
  if (!a) return;
  DocRect& r = a->rect;
  if (left >= 0) {
    const int w = r.Width();
    r.left = left;
    r.right = width >= 0 ? left + width : left + w;
  } else if (width >= 0) {
    r.right = r.left + width;
  }
  if (top >= 0) {
    const int h = r.Height();
    r.top = top;
    r.bottom = height >= 0 ? top + height : top + h;
  } else if (height >= 0) {
    r.bottom = r.top + height;
  }
  a->Layout();
  Refresh();
}

bool CScanPreviewWnd::GetAreaRect(int n, DocRect& out) const {
  for (const CScanAreaRect& a : m_areas)
    if (a.number == n) {
      out = a.rect;
      return true;
    }
  return false;
}

// Exactly the numbered area ends up selected and on top. No hook is called, so the owner can
// select from its list without getting an echo.
void CScanPreviewWnd::SelectArea(int n) {
  if (n < 0 || n >= AreaCount()) return;
  for (size_t i = 0; i < m_areas.size(); ++i) m_areas[i].selected = m_areas[i].number == n;
  for (size_t i = 0; i < m_areas.size(); ++i)
    if (m_areas[i].number == n) {
      BringToFront(i);
      break;
    }
  Refresh();
}

void CScanPreviewWnd::DeleteArea(int n) {
  if (n < 0 || n >= AreaCount()) return;
  m_areas.erase(std::remove_if(m_areas.begin(), m_areas.end(),
                               [n](const CScanAreaRect& a) { return a.number == n; }),
                m_areas.end());
  const int c = AreaCount();
  // The next area takes over the selection, or the one before it near the end. Of areas 0 to 3,
  // deleting 1 gives k = 1, and 2 and 3 become 1 and 2; deleting 3 gives k = 2 and renumbers
  // nothing. As n itself is gone, the test against k is right for both choices.
  const int k = n + 1 < c ? n : n - 1;
  // Numbers above the deleted one close the gap.
  for (CScanAreaRect& a : m_areas)
    if (a.number > k) --a.number;
  if (c > 0 && k >= 0)
    SelectArea(k);
  else
    Refresh();
}

// Exchanges two numbers only; the stacking order in m_areas and the selection stay as they are.
void CScanPreviewWnd::MoveAreaUp(int n) {
  if (n <= 0 || n >= AreaCount()) return;
  for (CScanAreaRect& a : m_areas)
    a.number = a.number == n ? n - 1 : a.number == n - 1 ? n : a.number;
}

void CScanPreviewWnd::MoveAreaDown(int n) {
  if (n < 0 || n >= AreaCount() - 1) return;
  for (CScanAreaRect& a : m_areas)
    a.number = a.number == n ? n + 1 : a.number == n + 1 ? n : a.number;
}

// Reference areas live in their own list, so the mouse, the selection and the automatic fit, which
// work on m_areas, do not touch them.
void CScanPreviewWnd::SetReferenceAreas(const std::vector<DocRect>& rects) {
  m_references.clear();
  for (size_t i = 0; i < rects.size(); ++i) {
    CScanAreaRect a;
    a.rect = rects[i];
    a.number = static_cast<int>(i);
    a.reference = true;
    a.SetView(m_zoom, m_offset, m_docW, m_docH);
    m_references.push_back(a);
  }
  Refresh();
}

void CScanPreviewWnd::ClearReferenceAreas(bool repaint) {
  m_references.clear();
  if (repaint) Refresh();
}

// Draws in vector order, so the last area covers the others, and reference areas come on top of
// both.
wxImage CScanPreviewWnd::Rendered() const {
  const wxSize client = GetClientSize();
  wxBitmap bitmap(std::max(1, client.x), std::max(1, client.y));
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  if (m_display.IsOk()) dc.DrawBitmap(wxBitmap(m_display), m_offset.x, m_offset.y);
  auto draw = [&](const std::vector<CScanAreaRect>& list) {
    for (const CScanAreaRect& a : list) {
      const wxColour colour = a.Colour(m_locked, m_autoMode);
      dc.SetPen(wxPen(colour, 1));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      const wxRect r = a.Shown();
      dc.DrawRectangle(wxRect(r).Inflate(1));
      dc.DrawRectangle(wxRect(r).Inflate(2));
      if (a.selected) {
        dc.SetBrush(wxBrush(colour));
        for (int i = 0; i < 8; ++i)
          if (!a.Handle(i).IsEmpty()) dc.DrawRectangle(a.Handle(i));
      }
    }
    // The number boxes get a second pass so that no frame of the same list runs across them.
    if (!m_numbers) return;
    for (const CScanAreaRect& a : list) {
      const wxRect r = a.Shown();
      wxRect box(r.x - 1, r.y - 19, 18, 18);
      if (box.x < m_offset.x) box.x = m_offset.x;
      // The box normally sits above its area. Where that would lie above the picture's top edge it
      // moves inside: with offset 0 and an area at y = 10, the box goes from -9 to 11.
      if (box.y < m_offset.y) box.y = r.y + 1;
      dc.SetPen(wxPen(a.Colour(m_locked, m_autoMode)));
      dc.SetBrush(*wxWHITE_BRUSH);
      dc.DrawRectangle(box);
      dc.SetTextForeground(a.Colour(m_locked, m_autoMode));
      dc.DrawLabel(wxString::Format("%2d", a.number + 1), box.Deflate(1), wxALIGN_CENTER);
    }
  };
  draw(m_areas);
  draw(m_references);
  dc.SelectObject(wxNullBitmap);
  return bitmap.ConvertToImage();
}

void CScanPreviewWnd::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.DrawBitmap(wxBitmap(Rendered()), 0, 0);
}

void CScanPreviewWnd::OnMouse(wxMouseEvent& event) {
  const wxPoint p = event.GetPosition();
  if (event.LeftDown()) OnLeftDown(p);
  else if (event.LeftUp()) OnLeftUp();
  else if (event.RightDown()) OnRightDown(p);
  else if (event.Dragging() || event.Moving()) OnMove(p, event.LeftIsDown());
}

void CScanPreviewWnd::OnRightDown(wxPoint p) {
  if (m_tool == kZoomTool && m_zoom < 6 && m_source.IsOk()) {
    const int old = m_zoom;
    m_zoom = old + 1;
    // The clicked point in pixels of the new zoom, worked out before Rebuild can clamp the offset.
    // From zoom 3 to 4, a click at 270 with offset -30 gives 3 * 300 / 4 = 225; in a 400-pixel
    // window the offset then becomes 200 - 225 = -25, which centres the point.
    const wxPoint at(old * (p.x - m_offset.x) / m_zoom, old * (p.y - m_offset.y) / m_zoom);
    Rebuild();
    m_offset = wxPoint(GetClientSize().x / 2 - at.x, GetClientSize().y / 2 - at.y);
    ClampOffset();
    UpdateScrollBars();
    LayoutAreas();
    if (m_hooks.zoomChanged) m_hooks.zoomChanged();
  } else if (m_tool == kMoveTool && m_drag) {
    m_drag = 0;
    if (HasCapture()) ReleaseMouse();
  }
}

// m_drag tells OnMove what the press began: 1 is a running drag of the picture or of the topmost
// area, 2 is a press on free ground that may become a new area.
void CScanPreviewWnd::OnLeftDown(wxPoint p) {
  m_last = p;
  if (m_tool == kZoomTool) {
    if (m_zoom <= 1 || !m_source.IsOk()) return;
    const int old = m_zoom;
    m_zoom = old - 1;
    const wxPoint at(old * (p.x - m_offset.x) / m_zoom, old * (p.y - m_offset.y) / m_zoom);
    Rebuild();
    m_offset = wxPoint(GetClientSize().x / 2 - at.x, GetClientSize().y / 2 - at.y);
    ClampOffset();
    UpdateScrollBars();
    LayoutAreas();
    Refresh();
    if (m_hooks.zoomChanged) m_hooks.zoomChanged();
    return;
  }
  if (m_tool == kMoveTool) {
    m_drag = 1;
    CaptureIfShown();
    return;
  }
  // The automatic area is the edge finder's, not the mouse's.
  if (m_autoMode || m_addedAsAuto) return;
  // Searched from the top of the stack, so of overlapping areas the visible one reacts.
  for (size_t i = m_areas.size(); i-- > 0;) {
    if (m_locked || !m_areas[i].BeginDrag(p.x, p.y)) continue;
    const int n = m_areas[i].number;
    // The selection goes by number and the reordering comes last, because `i` no longer points at
    // this area after BringToFront. The moved copy carries the drag begun above.
    for (CScanAreaRect& a : m_areas) a.selected = a.number == n;
    BringToFront(i);
    m_drag = 1;
    CaptureIfShown();
    if (m_hooks.selected) m_hooks.selected(n);
    Refresh();
    return;
  }
  // A page count of -1 means no limit; otherwise there can be no more areas than pages still to
  // go.
  const int pages = m_hooks.pagesToGo ? m_hooks.pagesToGo() : -1;
  if (m_locked || AreaCount() >= kMaxAreas || (pages != -1 && AreaCount() >= pages)) return;
  for (CScanAreaRect& a : m_areas) a.selected = false;
  // The press is kept in document units, the inverse of the view: with offset -30 and zoom 4,
  // pixel 70 is (70 + 30) * 4 = 400.
  m_pressDoc = wxPoint((p.x - m_offset.x) * m_zoom, (p.y - m_offset.y) * m_zoom);
  m_drag = 2;
  CaptureIfShown();
  Refresh();
}

void CScanPreviewWnd::OnMove(wxPoint p, bool leftDown) {
  if (m_tool == kMoveTool) {
    if (m_drag && leftDown) {
      const wxSize client = GetClientSize();
      m_offset += p - m_last;
      m_offset.x = std::min(0, std::max(m_offset.x, client.x - m_displayed.x));
      m_offset.y = std::min(0, std::max(m_offset.y, client.y - m_displayed.y));
      UpdateScrollBars();
      LayoutAreas();
      Refresh();
    }
    SetCursor(wxCursor(wxCURSOR_HAND));
    m_last = p;
    return;
  }
  if (m_tool == kZoomTool) {
    SetCursor(wxCursor(wxCURSOR_MAGNIFIER));
    return;
  }
  if (m_autoMode || m_addedAsAuto) return;
  m_last = p;
  if (m_drag == 2 && leftDown) {
    const wxPoint doc((p.x - m_offset.x) * m_zoom, (p.y - m_offset.y) * m_zoom);
    // The area is created only when the pointer has moved in both directions, so a plain click
    // leaves no empty area behind.
    if (doc.x == m_pressDoc.x || doc.y == m_pressDoc.y) return;
    CScanAreaRect a;
    a.rect = DocRect{m_pressDoc.x, m_pressDoc.y, doc.x, doc.y};
    a.rect.Normalise();
    a.number = AreaCount();
    a.selected = true;
    a.SetView(m_zoom, m_offset, m_docW, m_docH);
    a.ClampToBounds(false);
    a.Layout();
    // The dragged corner is the one under the pointer: corners count clockwise from the top left,
    // so a move right and down takes 2, right and up takes 1. BeginDrag starts the drag from the
    // middle, and SetDragKind then replaces what was hit there by that corner.
    const bool right = doc.x > m_pressDoc.x, down = doc.y > m_pressDoc.y;
    a.BeginDrag(a.Shown().x + a.Shown().width / 2, a.Shown().y + a.Shown().height / 2);
    a.SetDragKind(right ? (down ? 2 : 1) : (down ? 3 : 0));
    // Added at the end, as the dragging code below works on the last area.
    m_areas.push_back(a);
    m_drag = 1;
    if (m_hooks.added) m_hooks.added(a.rect.left, a.rect.top, a.rect.Width(), a.rect.Height(), "");
    Refresh();
    return;
  }
  if (m_drag == 1 && leftDown && !m_locked && !m_areas.empty()) {
    const wxSize client = GetClientSize();
    // A pointer held still outside the window sends no more motion events, so a timer repeats the
    // scrolling every 100 ms.
    if (p.x < 0 || p.y < 0 || p.x >= client.x || p.y >= client.y) {
      AutoScroll();
      if (!m_scrollTimer.IsRunning()) m_scrollTimer.Start(100);
      return;
    }
    m_scrollTimer.Stop();
    CScanAreaRect& a = m_areas.back();
    if (a.DragTo(p.x, p.y)) {
      // The hook gets a sorted copy; the area's own rectangle is left alone because the drag is
      // still running.
      DocRect r = a.rect;
      r.Normalise();
      if (m_hooks.changed) m_hooks.changed(a.number, r.left, r.top, r.Width(), r.Height(), "");
      Refresh();
    }
    return;
  }
  if (m_locked) return;
  wxStockCursor cursor = wxCURSOR_CROSS;
  for (size_t i = m_areas.size(); i-- > 0;) {
    const int hit = m_areas[i].HitTest(p.x, p.y);
    if (hit < 0) continue;
    static const wxStockCursor kinds[] = {wxCURSOR_SIZENWSE, wxCURSOR_SIZENESW, wxCURSOR_SIZENWSE,
                                          wxCURSOR_SIZENESW, wxCURSOR_SIZENS,   wxCURSOR_SIZEWE,
                                          wxCURSOR_SIZENS,   wxCURSOR_SIZEWE,   wxCURSOR_SIZING};
    cursor = kinds[hit];
    break;
  }
  SetCursor(wxCursor(cursor));
}

// Called both by the timer and directly from OnMove. It asks for the pointer position itself,
// since a timer event has none, and stops the timer when the drag is over or the pointer is back
// inside.
void CScanPreviewWnd::AutoScroll() {
  if (m_drag != 1 || m_areas.empty()) {
    m_scrollTimer.Stop();
    return;
  }
  const wxPoint p = ScreenToClient(wxGetMousePosition());
  const wxSize client = GetClientSize();
  if (p.x >= 0 && p.y >= 0 && p.x < client.x && p.y < client.y) {
    m_scrollTimer.Stop();
    return;
  }
  wxPoint step;
  // The speed grows with the distance: 30 pixels beyond an edge move the picture 5 pixels a call,
  // and less than 6 pixels move nothing.
  if (p.x < 0) step.x = -p.x / 6;
  if (p.x >= client.x) step.x = (client.x - p.x) / 6;
  if (p.y < 0) step.y = -p.y / 6;
  if (p.y >= client.y) step.y = (client.y - p.y) / 6;
  m_offset += step;
  m_offset.x = std::min(0, std::max(m_offset.x, client.x - m_displayed.x));
  m_offset.y = std::min(0, std::max(m_offset.y, client.y - m_displayed.y));
  // The areas need the new offset before DragTo, which takes window pixels.
  LayoutAreas();
  CScanAreaRect& a = m_areas.back();
  // The pointer is held to the window's edge, so the area grows by what has been scrolled into
  // view and not out to the pointer.
  if (a.DragTo(std::clamp(p.x, 0, client.x), std::clamp(p.y, 0, client.y)) && m_hooks.changed) {
    DocRect r = a.rect;
    r.Normalise();
    m_hooks.changed(a.number, r.left, r.top, r.Width(), r.Height(), "");
  }
  UpdateScrollBars();
  Refresh();
}

void CScanPreviewWnd::OnLeftUp() {
  // Tested before m_drag is cleared. A press that never became an area has m_drag 2 and so does
  // not end a drag on an unrelated area.
  if (m_drag == 1 && m_tool == kAreaTool && !m_areas.empty()) m_areas.back().EndDrag();
  m_drag = 0;
  if (HasCapture()) ReleaseMouse();
  m_scrollTimer.Stop();
  Refresh();
}

}  // namespace scanner
