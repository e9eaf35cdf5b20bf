/*
 * Shows one page image at a zoom inside a window and turns mouse, key and command input into
 * panning, zooming, region edits, new annotations and a one-level undo. A press starts a gesture,
 * moves update it and the release carries it out, while cancelling puts back what the press
 * recorded. Drawing and hit-testing rest on one shared mapping: the zoom, the visible area in the
 * window and the origin of the page within that area. LayoutImage sets all three and SetOrigin
 * then moves only the origin, so layout has to come before scrolling. After a page is loaded,
 * ResetUndo must run to drop the former page's state and fit the new one.
 */
#include "viewer/viewer_image_wnd.h"

#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>

#include "app/main_frame.h"
#include "docfiles/annotation_burn.h"
#include "platform/fs/fileapi.h"
#include "platform/imaging/canvas.h"
#include "platform/process/process.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wx_text.h"
#include "store/filing_store.h"
#include "viewer/image_edit.h"

namespace img = platform::imaging;

namespace {

constexpr int kGrow = 6;  // a selected annotation is drawn this much larger

// Leans on the numeric order of CanvasTool: 4 to 10 are the region tools and 21 to 25 the
// annotation tools. ToolSelectAnnotation, 20, lies between the ranges and draws no band, so a new
// tool's number decides how it behaves here.
bool IsBandTool(int tool) {
  return (tool >= ToolCopyRegion && tool <= ToolRedEye) || (tool >= ToolTextBox && tool <= ToolUrl);
}

// A null result means the tool has no prompt, and OnImageCommand then leaves the status text as it
// was.
const char* ToolStatus(int tool) {
  switch (tool) {
    case ToolCopyRegion:
      return "コピーする領域を選択してください。";
    case ToolRedEye:
      return "赤目補正する領域を選択してください。";
    case ToolSelectAnnotation:
      return "アノテーションを選択できます。";
    case ToolArrow:
      return "始点を指定してください。";
    case ToolDrag:
    case ToolZoom:
      return nullptr;
    default:
      return "領域を選択してください。";
  }
}

// The tool of a tool command (tool-bar button or menu item), 0 for others.
int ToolOfCommand(int id) {
  static const int table[][3] = {{3010, 3046, ToolDrag},       {3014, 3047, ToolZoom},
                                 {3023, 3063, ToolCopyRegion}, {3017, 3053, ToolOcrRegion},
                                 {3015, 3061, ToolTrim},       {3020, 3058, ToolInvertRegion},
                                 {3019, 3060, ToolWhiteFill},  {3018, 3059, ToolBlackFill},
                                 {3022, 3065, ToolRedEye},     {3034, 3072, ToolSelectAnnotation},
                                 {3033, 3071, ToolTextBox},    {3031, 3069, ToolHighlight},
                                 {3032, 3070, ToolRedaction},  {3030, 3068, ToolArrow},
                                 {3035, 3073, ToolUrl}};
  // Both ids of a row give the same tool, so 3014 and 3047 each return ToolZoom. No tool has the
  // value 0, which lets callers use the result as a condition.
  for (const auto& row : table)
    if (id == row[0] || id == row[1]) return row[2];
  return 0;
}

}  // namespace

// The steps widen as the zoom grows: 5 points up to position 40 (200 %), 10 up to 50 (300 %), 20
// up to 55 (400 %), then a table ending at 800 %. Position 41 gives 210 and position 51 gives 320,
// so each range carries on where the one before stopped. The values must keep rising, because
// NextZoomStep takes the first match it meets.
int ZoomStepPercent(int position) {
  if (position < 2 || position > 60) return 5;
  if (position <= 40) return 10 + (position - 2) * 5;
  if (position <= 50) return 210 + (position - 41) * 10;
  if (position <= 55) return 320 + (position - 51) * 20;
  static const int last[] = {450, 500, 600, 700, 800};
  return last[position - 56];
}

// Works from any zoom, also one between the steps left by a fit: 0.37 goes in to 0.40 and out to
// 0.35. At the ends it returns the last step, so 8.0 zoomed in stays 8.0, and ZoomStep recognises
// that as no change.
double NextZoomStep(double zoom, bool in) {
  double scale;
  if (in) {
    // Starts at the largest step, which stands when no step exceeds the zoom. The small tolerance
    // keeps a zoom that already sits on a step from finding that same step again through rounding.
    int position = 60;
    for (int p = 1; p <= 60; ++p)
      if (ZoomStepPercent(p) * 0.01 > zoom + 1e-9) {
        position = p;
        break;
      }
    scale = ZoomStepPercent(position) * 0.01;
  } else {
    int position = 1;
    for (int p = 60; p >= 1; --p)
      if (ZoomStepPercent(p) * 0.01 < zoom - 1e-9) {
        position = p;
        break;
      }
    scale = ZoomStepPercent(position) * 0.01;
  }
  return std::clamp(scale, 0.05, 8.0);
}

// The bounds are exclusive: 200 dpi still gives 1.0, while 300 dpi gives 0.8. The finer the scan,
// the lower the threshold.
double GreyThresholdForDpi(int dpi) {
  if (dpi > 1000) return 0.25;
  if (dpi > 800) return 0.35;
  if (dpi > 600) return 0.5;
  if (dpi > 400) return 0.65;
  if (dpi > 200) return 0.8;
  return 1.0;
}

wxBEGIN_EVENT_TABLE(CViewerImageWnd, wxWindow) EVT_PAINT(CViewerImageWnd::OnPaint)
    EVT_SIZE(CViewerImageWnd::OnSize) EVT_MOUSE_EVENTS(CViewerImageWnd::OnMouse)
        EVT_KEY_DOWN(CViewerImageWnd::OnKey) EVT_SCROLLWIN(CViewerImageWnd::OnScroll)
            wxEND_EVENT_TABLE()

                CViewerImageWnd::CViewerImageWnd(wxWindow* parent, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize,
               wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS | wxHSCROLL | wxVSCROLL |
                   wxALWAYS_SHOW_SB),
      m_zoomTimer(this, 11),
      m_bandTimer(this, 1) {
  // The window system does not erase the background first, so the paint handler has to cover the
  // whole client area. This avoids flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // Both timers report to this window, and OnTimer tells them apart by the ids given above, 1 for
  // the band and 11 for the zoom.
  Bind(wxEVT_TIMER, &CViewerImageWnd::OnTimer, this);
  SetWorkFolder(TheFilingStore().GetTmpFolder());
}

CViewerImageWnd::~CViewerImageWnd() {
  m_zoomTimer.Stop();
  // The canvas owns the annotations in its list, including those marked as deleted, which stay in
  // the list until then.
  for (CAnnotationWnd* a : m_annotations) delete a;
}

void CViewerImageWnd::SetWorkFolder(const std::string& folder) {
  m_workFolder = folder;
  m_undoPath = folder + "\\Undo.img";
}

void CViewerImageWnd::Status(const std::string& text) {
  m_status = text;
  // The text is kept even without a main frame, so GetStatusText works either way.
  if (CMainFrame* frame = GetMainFrame()) frame->SetStatusPaneText(0, text);
}

// ---- coordinates and layout ----

wxPoint CViewerImageWnd::WindowToImage(const wxPoint& p) const {
  // ResetUndo leaves the zoom at 0 until the page is fitted, and this guard avoids dividing by it.
  // Example: with the area at x 50, the origin at -100 and a zoom of 0.5, window x 150 is image x
  // (150 - 50 + 100) / 0.5 = 400.
  const double z = m_zoom > 0 ? m_zoom : 1.0;
  return wxPoint(static_cast<int>((p.x - m_area.x - m_origin.x) / z),
                 static_cast<int>((p.y - m_area.y - m_origin.y) / z));
}

// Inverse of WindowToImage up to the rounding of whole pixels: image x 400 at zoom 0.5 with origin
// -100 and area x 50 gives 200 - 100 + 50 = 150.
wxPoint CViewerImageWnd::ImageToWindow(const wxPoint& i) const {
  return wxPoint(static_cast<int>(i.x * m_zoom) + m_origin.x + m_area.x,
                 static_cast<int>(i.y * m_zoom) + m_origin.y + m_area.y);
}

void CViewerImageWnd::SetOrigin(const wxPoint& origin) {
  const int sw = static_cast<int>(m_imageCtrl.GetImageWidth() * m_zoom);
  const int sh = static_cast<int>(m_imageCtrl.GetImageHeight() * m_zoom);
  wxPoint o = origin;
  // The origin is never positive and never so negative that the page's far edge leaves the area's
  // far edge. A page scaled to 1000 in an area of 600 allows -400 to 0; a page that fits allows
  // only 0.
  o.x = std::max(std::min(o.x, 0), std::min(0, m_area.width - sw));
  o.y = std::max(std::min(o.y, 0), std::min(0, m_area.height - sh));
  if (o != m_origin) {
    m_origin = o;
    Refresh(false);
  }
  // Runs even when the origin did not move, since the zoom or the window size behind the bars may
  // have changed.
  UpdateScrollBars();
}

// Sets zoom, area and origin together and returns the zoom in force, which is the old one in
// browse view or without an image. With keepPoint the image point under window point x, y stays
// there as far as SetOrigin's limits allow; otherwise the page goes to its top left.
double CViewerImageWnd::LayoutImage(double zoom, bool keepPoint, int x, int y) {
  if (m_browseView || !HasImage()) return m_zoom;
  wxPoint keep;
  // Must be read before the zoom, area and origin change, as it needs the old mapping.
  if (keepPoint) keep = WindowToImage(wxPoint(x, y));
  m_zoom = zoom;
  if (CMainFrame* frame = GetMainFrame())
    frame->SetStatusPaneText(2100, std::to_string(static_cast<int>(zoom * 100 + 0.5)) + " %");
  const wxSize client = GetClientSize();
  const int sw = static_cast<int>(m_imageCtrl.GetImageWidth() * zoom);
  const int sh = static_cast<int>(m_imageCtrl.GetImageHeight() * zoom);
  // A page smaller than the window is centred and the area shrinks to it; a larger one fills the
  // window from 0. Each axis is decided on its own.
  m_area.x = sw < client.x ? (client.x - sw) / 2 : 0;
  m_area.width = sw < client.x ? sw : client.x;
  m_area.y = sh < client.y ? (client.y - sh) / 2 : 0;
  m_area.height = sh < client.y ? sh : client.y;
  m_origin = wxPoint(0, 0);
  if (keepPoint) {
    // Example: going from zoom 1 to 2 with the pointer at x 300 and both the area and the origin
    // at 0, image point 300 now lies at 600, so the origin becomes -300.
    SetOrigin(wxPoint(-(static_cast<int>(keep.x * zoom) - (x - m_area.x)),
                      -(static_cast<int>(keep.y * zoom) - (y - m_area.y))));
  }
  PlaceIntoImage();
  UpdateScrollBars();
  Refresh(false);
  return m_zoom;
}

// Annotations that no longer lie on the image (after a trim or a resize)
// are brought to its centre with their size.
void CViewerImageWnd::PlaceIntoImage() {
  m_movedToCentre = false;
  const int w = static_cast<int>(m_imageCtrl.GetImageWidth());
  const int h = static_cast<int>(m_imageCtrl.GetImageHeight());
  for (CAnnotationWnd* a : m_annotations) {
    if (a->m_deleted) continue;
    a->m_zoom = m_zoom;
    // Only an annotation wholly outside the page is moved; one that still overlaps an edge stays
    // where it is. Coordinates here are image pixels, so the zoom plays no part.
    if (a->m_right <= 0 || a->m_bottom <= 0 || a->m_left >= w || a->m_top >= h) {
      const int rw = a->m_right - a->m_left, rh = a->m_bottom - a->m_top;
      a->m_left = w / 2 - rw / 2;
      a->m_right = w / 2 + rw / 2;
      a->m_top = h / 2 - rh / 2;
      a->m_bottom = h / 2 + rh / 2;
      // Remembers that something was moved until the next layout clears the flag.
      m_movedToCentre = true;
    }
  }
}

// A window smaller than this has not been laid out yet.
constexpr int kLaidOutSize = 32;

void CViewerImageWnd::FitCommand(int id) {
  const wxSize client = GetClientSize();
  if (!HasImage()) return;
  if (client.x < kLaidOutSize || client.y < kLaidOutSize) {
    // Not laid out yet (a first opening): the page is fitted once the
    // window has its size, never shown at a zoom of nearly 0.
    m_fitPending = id;
    return;
  }
  // Cleared before the layout so that later size events keep the user's zoom instead of fitting
  // again.
  m_fitPending = 0;
  LayoutImage(FitZoom(id, client, wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this),
                      wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this),
                      m_imageCtrl.GetImageWidth(), m_imageCtrl.GetImageHeight()),
              false, 0, 0);
}

// Moves one step and reports whether it did; a refused step only sounds the bell and leaves the
// view alone.
bool CViewerImageWnd::ZoomStep(bool in, bool keepPoint, int x, int y) {
  const double scale = NextZoomStep(m_zoom, in);
  const double sw = m_imageCtrl.GetImageWidth() * scale, sh = m_imageCtrl.GetImageHeight() * scale;
  const bool exact = std::fabs(scale - 1.0) < 1e-9;
  // Zooming out stops once either side would be 32 pixels or less, and zooming in once either
  // would reach 32768. A page 10000 wide may go to 320 % (32000) but not to 340 % (34000). Exactly
  // 100 % is exempt from both limits, so the natural size can always be reached.
  const bool ok = std::fabs(scale - m_zoom) > 1e-9 && ((sw > 32 && sh > 32) || in || exact) &&
                  ((sw < 32768 && sh < 32768) || !in || exact);
  if (!ok) {
    wxBell();
    return false;
  }
  LayoutImage(scale, keepPoint, x, y);
  return true;
}

void CViewerImageWnd::OnSize(wxSizeEvent& event) {
  const wxSize client = GetClientSize();
  if (m_fitPending && HasImage() && client.x >= kLaidOutSize && client.y >= kLaidOutSize) {
    FitCommand(m_fitPending);
  } else if (!m_browseView && HasImage() && m_zoom > 0) {
    // LayoutImage without a kept point returns the page to its top left, so the image point at the
    // window's corner is noted first and scrolled back afterwards. SetOrigin corrects it where the
    // new size leaves less room to scroll.
    const wxPoint keep = WindowToImage(wxPoint(1, 1));
    LayoutImage(m_zoom, false, 0, 0);
    SetOrigin(wxPoint(-static_cast<int>(keep.x * m_zoom), -static_cast<int>(keep.y * m_zoom)));
  }
  event.Skip();
}

// ---- undo ----

void CViewerImageWnd::ResetUndo() {
  m_gesture = kGestureNone;
  m_imageModified = false;
  // The state must be tested before it is reset below, as it tells whether an undo file is there
  // to delete.
  if (m_undoState != 0) DeleteFile(m_undoPath.c_str());
  m_undoState = 0;
  m_undoKind = 0;
  m_greyThreshold = GreyThresholdForDpi(m_imageCtrl.GetXResolution());
  // Marks the page as not laid out. If the window is still too small to fit, the zoom stays 0 and
  // OnSize waits for the pending fit rather than laying out at a stale zoom.
  m_zoom = 0;
  FitCommand(3048);
  Refresh(false);
}

// To be called before the edit, since it writes the page as it stands. Kind 1 also records the
// annotation places, for edits that shift the page under them. If the file can't be written, the
// undo state and the places are left as they were.
void CViewerImageWnd::SaveUndo(int kind) {
  if (m_imageCtrl.SaveImageFile(m_undoPath.c_str(), 75, m_imageCtrl.GetNormalizedBits24(), 0, 0) !=
      0)
    return;
  m_undoState = 1;
  m_undoKind = kind;
  m_undoPlaces.clear();
  if (kind == 1) {
    // Deleted annotations are recorded too, because SwapUndo pairs the entries with the list by
    // index.
    for (const CAnnotationWnd* a : m_annotations)
      m_undoPlaces.push_back({a->m_left, a->m_top, a->m_right, a->m_bottom, a->m_option});
  }
}

// Exchanges the page with the saved one, so a second call brings the edit back. The state flips
// between 1 and 2, and both count as available.
void CViewerImageWnd::SwapUndo() {
  if (m_undoState == 0) return;
  wxBusyCursor wait;
  const std::string other = m_undoPath + "_";
  // The current page is written under a second name first, and the undo file is replaced only
  // after it has been loaded. A failure in either step returns with the page on screen and the
  // state unchanged.
  if (m_imageCtrl.SaveImageFile(other.c_str(), 75, m_imageCtrl.GetNormalizedBits24(), 0, 0) != 0)
    return;
  CImagingCtrl loaded;
  if (loaded.LoadImageFile(m_undoPath.c_str(), 0, 1, 1) != 0) {
    DeleteFile(other.c_str());
    return;
  }
  m_imageCtrl.SetBitmap(loaded.GetBitmap());
  DeleteFile(m_undoPath.c_str());
  MoveFile(other.c_str(), m_undoPath.c_str());
  m_undoState = m_undoState == 1 ? 2 : 1;
  m_imageModified = true;
  if (m_undoKind == 1) {
    // The annotations go back (and forth) with the page.
    if (m_undoPlaces.size() == m_annotations.size()) {
      for (size_t i = 0; i < m_annotations.size(); ++i) {
        CAnnotationWnd* a = m_annotations[i];
        AnnotationPlace& kept = m_undoPlaces[i];
        // Taken before the fields are overwritten, then stored in the slot just read, which is
        // what lets the next swap go the other way.
        const AnnotationPlace now{a->m_left, a->m_top, a->m_right, a->m_bottom, a->m_option};
        a->m_left = kept.left;
        a->m_top = kept.top;
        a->m_right = kept.right;
        a->m_bottom = kept.bottom;
        a->m_option = kept.option;
        kept = now;
      }
      if (!m_annotations.empty()) m_annotationsChanged = true;
    }
    // A kind 1 edit may have changed the page size, so the area and scroll range are worked out
    // again; other kinds only need a repaint.
    LayoutImage(m_zoom, false, 0, 0);
  } else {
    Refresh(false);
  }
}

void CViewerImageWnd::ImageChangedByEdit() {
  m_imageModified = true;
  m_imageCtrl.ImageChanged();
  Refresh(false);
}

void CViewerImageWnd::ClearImage() {
  m_imageCtrl.SetBitmap(0);
  m_displayCtrl.SetBitmap(0);
  // The reduced copy for the current zoom is kept apart from the two controls and has to be
  // dropped with them.
  m_fitted = platform::imaging::CImage();
  Refresh(false);
}

// ---- tools and commands ----

void CViewerImageWnd::SetTool(int tool) {
  // An open text edit ends before the selection goes and the tool changes. The selection survives
  // only a change to ToolSelectAnnotation.
  if (m_editing) EndAnnotationEdit();
  if (m_selected && tool != ToolSelectAnnotation) SelectAnnotation(nullptr);
  m_tool = tool;
  m_imageCtrl.FreeRegion();
  m_imageCtrl.SetRegionMarking(0);
  Refresh(false);
}

void CViewerImageWnd::OnImageCommand(int id) {
  if (!HasImage()) return;
  if (m_editing) EndAnnotationEdit();
  // Remembers the tool being left, but only drag, zoom and the annotation drawing tools. Region
  // tools and annotation selection are passed over, so GetLastViewTool still names the tool used
  // before them.
  if (m_tool == ToolDrag || m_tool == ToolZoom || m_tool >= ToolTextBox) m_lastViewTool = m_tool;
  if (const int tool = ToolOfCommand(id)) {
    SetTool(tool);
    if (const char* text = ToolStatus(tool)) Status(text);
    return;
  }
  switch (id) {
    case 3011:
    case 3048:
    case 3012:
    case 3049:
    case 3013:
    case 3050:
      FitCommand(id);
      return;
    case 3051:
      m_greyView = !m_greyView;
      Refresh(false);
      return;
    case 3076:
    case 3075: {
      // These commands carry no position, so the zoom centres on wherever the pointer is now.
      const wxPoint p = ScreenToClient(wxGetMousePosition());
      ZoomStep(id == 3076, true, p.x, p.y);
      return;
    }
    default:
      break;
  }
  bool checked = false;
  // What is left is an edit, and it is refused here when the page is read-only or has the wrong
  // colour depth for it.
  if (!IsImageCommandEnabled(id, &checked)) return;
  RunEdit(id);
}

// The check mark and the enabled state are independent: the current tool is marked even when its
// command turns out disabled. Read-only rules come first, then the needs of the pixel format; an
// id without a rule is enabled.
bool CViewerImageWnd::IsImageCommandEnabled(int id, bool* checked) {
  if (checked) *checked = false;
  if (!HasImage()) return false;
  if (const int tool = ToolOfCommand(id)) {
    if (checked) *checked = m_tool == tool;
  }
  static const int imageEdits[] = {3015, 3016, 3018, 3019, 3020, 3021, 3022, 3052, 3054,
                                   3055, 3056, 3058, 3059, 3060, 3061, 3062, 3064, 3065};
  static const int documentEdits[] = {3017, 3030, 3031, 3032, 3033, 3034, 3035, 3053,
                                      3066, 3068, 3069, 3070, 3071, 3072, 3073};
  if (m_readOnlyImage &&
      std::find(std::begin(imageEdits), std::end(imageEdits), id) != std::end(imageEdits))
    return false;
  if (m_documentReadOnly &&
      std::find(std::begin(documentEdits), std::end(documentEdits), id) != std::end(documentEdits))
    return false;
  const int bits = m_imageCtrl.GetBitsPerPixel();
  const bool grey = m_imageCtrl.GetIsGrayscale() != 0;
  switch (id) {
    case 3022:
    case 3065:
      return bits >= 4 && !grey;
    case 3064:
      return bits >= 4;
    case 3034:
    case 3072:
      // Selecting makes sense only while at least one annotation is not marked as deleted.
      return std::any_of(m_annotations.begin(), m_annotations.end(),
                         [](const CAnnotationWnd* a) { return !a->m_deleted; });
    case 3051:
      if (checked) *checked = m_greyView;
      return bits == 1;
    case 3062:
      return bits == 1;
    case 3055:
      return bits > 1;
    case 3056:
      return bits > 1 && !grey;
    case 3057:
      return bits > 1;
    default:
      return true;
  }
}

bool CViewerImageWnd::IsEditCommandEnabled(int id) {
  if (!HasImage()) return false;
  if (id == 3040) return false;
  // While an annotation's text is edited, the text control answers for these commands; the page's
  // undo comes into play only without an edit.
  if (m_editing && m_edit) {
    switch (id) {
      case 3038:
      case 3039:
        return m_edit->CanUndo();
      case 3041:
        return m_edit->CanCut();
      case 3042:
        return m_edit->CanCopy();
      case 3043:
        return m_edit->CanPaste();
      case 3044:
        // Deleting needs a selection in an editable control, the same condition as cutting.
        return m_edit->CanCut();
      case 3045:
        return !m_edit->IsEmpty();
      default:
        return true;
    }
  }
  if (id >= 3041 && id <= 3045) return false;
  if (id == 3038 || id == 3039) return m_undoState != 0;
  return true;
}

void CViewerImageWnd::OnEditCommand(int id) {
  if (m_editing && m_edit) {
    switch (id) {
      case 3038:
      case 3039:
        m_edit->Undo();
        break;
      case 3041:
        m_edit->Cut();
        break;
      case 3042:
        m_edit->Copy();
        break;
      case 3043:
        m_edit->Paste();
        break;
      case 3044: {
        long from, to;
        m_edit->GetSelection(&from, &to);
        // Removes the selected text without touching the clipboard, unlike the cut above.
        m_edit->Remove(from, to);
        break;
      }
      case 3045:
        m_edit->SelectAll();
        break;
      default:
        break;
    }
    // Returns even for ids not handled above, so that undo during a text edit never swaps the page
    // as well.
    return;
  }
  if (id == 3038 || id == 3039) SwapUndo();
}

// ---- mouse ----

wxRect CViewerImageWnd::BandRect() const {
  // The band may be drawn in any direction, so the corners are sorted. This wxRect constructor
  // counts both corners as inside, hence the -1: a band from x 10 to 30 is 20 wide.
  return wxRect(
      wxPoint(std::min(m_pressPoint.x, m_bandEnd.x), std::min(m_pressPoint.y, m_bandEnd.y)),
      wxPoint(std::max(m_pressPoint.x, m_bandEnd.x) - 1,
              std::max(m_pressPoint.y, m_bandEnd.y) - 1));
}

void CViewerImageWnd::MouseDown(int button, const wxPoint& p) {
  if (!HasImage()) return;
  if (m_editing) EndAnnotationEdit();
  if (m_tool == ToolSelectAnnotation) {
    CAnnotationWnd* a = AnnotationAt(p);
    if (!a) {
      SelectAnnotation(nullptr);
      return;
    }
    if (a != m_selected) SelectAnnotation(a);
    if (button == 1 && m_gestureDrag.Begin(this)) {
      // The grab test uses the enlarged frame that a selected annotation is drawn with, while the
      // drag rectangle below starts from its true bounds.
      const wxRect r = AnnotationWindowRect(a).Inflate(kGrow);
      m_dragMode = AnnotationDragMode(r.width, r.height, p.x - r.x, p.y - r.y);
      m_gesture = kGestureAnnotation;
      m_pressPoint = p;
      m_dragRect = AnnotationWindowRect(a);
      m_dragStarted = false;
    }
    return;
  }
  if (m_tool == ToolZoom) {
    m_zoomButton = button;
    m_pressPoint = p;
    m_zoomTicks = 0;
    // The first step happens at once; the timer repeats it while the button is held. The left
    // button zooms in, the right one out.
    ZoomStep(button == 1, true, p.x, p.y);
    m_zoomTimer.Start(33);
    return;
  }
  if (button != 1 || !m_gestureDrag.Begin(this)) return;
  m_pressPoint = p;
  // Kept for both uses of the drag: MouseMove measures from it and CancelGesture returns to it.
  m_pressOrigin = m_origin;
  if (m_tool == ToolDrag) {
    m_gesture = kGesturePan;
  } else if (IsBandTool(m_tool)) {
    m_gesture = kGestureBand;
    m_bandEnd = p;
    if (m_tool == ToolArrow) Status("終点を指定してください。");
  }
}

// The page goes back where the drag found it; no band, no annotation moved.
void CViewerImageWnd::CancelGesture() {
  // Cleared first, with the old value kept aside, so that moves and a release arriving later find
  // no gesture to carry on.
  const int gesture = std::exchange(m_gesture, kGestureNone);
  m_bandTimer.Stop();
  if (gesture == kGesturePan) SetOrigin(m_pressOrigin);
  m_dragStarted = false;
  m_bandEnd = wxPoint(-1, -1);
  Refresh(false);
}

void CViewerImageWnd::MouseMove(const wxPoint& p) {
  switch (m_gesture) {
    case kGesturePan:
      // Measured from the press rather than from the last move, so hitting the page's edge leaves
      // no offset when the pointer comes back.
      SetOrigin(m_pressOrigin + (p - m_pressPoint));
      break;
    case kGestureBand:
      if (p != m_bandEnd) {
        m_bandEnd = p;
        Refresh(false);
      }
      // Restarting a running timer would put off its next tick with every move, so it is started
      // only once.
      if (!m_area.Contains(p) && !m_bandTimer.IsRunning()) m_bandTimer.Start(20);
      break;
    case kGestureAnnotation: {
      if (!m_selected) break;
      // Worked out afresh from the annotation's stored place, which does not change until the
      // release; only the drag rectangle follows the pointer.
      const wxRect r = AnnotationWindowRect(m_selected);
      if (m_dragMode == 0) {
        m_dragRect = wxRect(r.GetTopLeft() + (p - m_pressPoint), r.GetSize());
      } else {
        const CanvasRectI moved =
            ResizeByCorner({r.x, r.y, r.x + r.width, r.y + r.height}, m_dragMode, p.x, p.y);
        m_dragRect =
            wxRect(moved.left, moved.top, moved.right - moved.left, moved.bottom - moved.top);
      }
      m_dragStarted = true;
      Refresh(false);
      break;
    }
    default:
      break;
  }
}

void CViewerImageWnd::MouseUp(int button, const wxPoint& p) {
  if (m_tool == ToolZoom) {
    m_zoomTimer.Stop();
    m_zoomButton = 0;
    return;
  }
  int gesture = m_gesture;
  m_gesture = kGestureNone;
  m_bandTimer.Stop();
  // A gesture cancelled meanwhile ended already; one let go over another
  // window ends here with nothing done.
  if (gesture != kGestureNone && button == 1 && !m_gestureDrag.End()) gesture = kGestureNone;
  if (gesture == kGestureAnnotation && m_selected) {
    if (m_dragStarted) {
      if (m_dragMode != 0) {
        // A resize is taken over wherever the button is let go, but a move only when the release
        // lies on the page and away from the press point.
        SetAnnotationRectFromWindow(m_selected, m_dragRect);
      } else if (p != m_pressPoint && m_area.Contains(p)) {
        MoveAnnotationBy(m_selected, p.x - m_pressPoint.x, p.y - m_pressPoint.y);
      }
    }
    m_dragStarted = false;
    Refresh(false);
    return;
  }
  if (m_tool == ToolDrag && button == 2 && m_area.Contains(p)) {
    ShowImagePopup(p);
    return;
  }
  if (gesture != kGestureBand || button != 1) return;
  // BandRect reads this field, and the release point may differ from the last move.
  m_bandEnd = p;
  Refresh(false);
  if (m_tool >= ToolTextBox) {
    CreateAnnotationFromBand(m_pressPoint, p);
  } else {
    wxRect band = BandRect();
    if (band.width >= 2 && band.height >= 2) RunRegionTool(band);
  }
  m_bandEnd = wxPoint(-1, -1);
  Refresh(false);
}

// A link opens with any tool, whereas a text box is edited only with the selection tool.
void CViewerImageWnd::DoubleClick(const wxPoint& p) {
  CAnnotationWnd* a = AnnotationAt(p);
  if (a && a->m_kind == ANNOTATION_URL_TEXT) {
    OpenAnnotationLink(a);
    return;
  }
  if (a && m_tool == ToolSelectAnnotation && a->m_kind == ANNOTATION_TEXT_BOX) {
    BeginAnnotationEdit(a);
    return;
  }
  // A double click arrives in place of the second press, so it is passed on as one; otherwise fast
  // clicking with the zoom tool would lose every other step.
  MouseDown(1, p);
}

void CViewerImageWnd::KeyDown(int key) {
  if (m_selected && !m_editing && (key == WXK_DELETE || key == WXK_BACK))
    DeleteAnnotation(m_selected);
}

void CViewerImageWnd::OnKey(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (m_selected && (key == WXK_DELETE || key == WXK_BACK)) {
    KeyDown(key);
    return;
  }
  event.Skip();
}

void CViewerImageWnd::OnMouse(wxMouseEvent& event) {
  const wxPoint p = event.GetPosition();
  const int button = event.LeftIsDown() || event.LeftDown() || event.LeftUp() ? 1 : 2;
  if (event.LeftDown() || event.RightDown()) {
    MouseDown(event.LeftDown() ? 1 : 2, p);
  } else if (event.LeftUp() || event.RightUp()) {
    if (event.RightUp() && m_tool == ToolSelectAnnotation && m_selected &&
        AnnotationWindowRect(m_selected).Contains(p)) {
      ShowContextMenu(m_selected, p);
      return;
    }
    MouseUp(event.LeftUp() ? 1 : 2, p);
  } else if (event.LeftDClick()) {
    DoubleClick(p);
  } else if (event.Dragging() || event.Moving()) {
    (void)button;
    MouseMove(p);
    UpdateCursor(p);
  } else if (event.GetWheelRotation() != 0) {
    // Each wheel event scrolls by a fixed 32 pixels, whatever its amount.
    SetOrigin(m_origin + wxPoint(0, event.GetWheelRotation() > 0 ? 32 : -32));
  } else {
    event.Skip();
  }
}

void CViewerImageWnd::OnTimer(wxTimerEvent& event) {
  if (event.GetId() == 1) {
    BandAutoScroll();
    return;
  }
  // A tick may still arrive after the release has cleared the button.
  if (!m_zoomButton) {
    m_zoomTimer.Stop();
    return;
  }
  // Ticks come every 33 ms, so repeating starts about 363 ms after the press and then adds a step
  // with each tick. The press point is used each time, which keeps the same spot under the
  // pointer.
  if (++m_zoomTicks >= 11) ZoomStep(m_zoomButton == 1, true, m_pressPoint.x, m_pressPoint.y);
}

// While a band is drawn with the pointer beyond the page's window, the page
// scrolls towards it, faster the farther the pointer is; the band's start
// stays on the same image point.
void CViewerImageWnd::BandAutoScroll() {
  if (m_gesture != kGestureBand) {
    m_bandTimer.Stop();
    return;
  }
  const wxPoint p = m_bandEnd;
  // In pixels for each 20 ms tick: a distance of 10 gives 8, 64 gives 16 and 130 gives 24.
  auto step = [](int distance) { return (distance / 64) * 8 + 8; };
  wxPoint origin = m_origin;
  if (p.x < m_area.x) origin.x += step(m_area.x - p.x);
  if (p.x >= m_area.GetRight()) origin.x -= step(p.x - m_area.GetRight());
  if (p.y < m_area.y) origin.y += step(m_area.y - p.y);
  if (p.y >= m_area.GetBottom()) origin.y -= step(p.y - m_area.GetBottom());
  const wxPoint before = m_origin;
  SetOrigin(origin);
  // Shifted by the distance really scrolled, not the one asked for, because SetOrigin may have cut
  // it short at the page's edge.
  m_pressPoint += m_origin - before;
}

void CViewerImageWnd::CreateAnnotationFromBand(const wxPoint& start, const wxPoint& end) {
  wxRect window;
  int direction = 0;
  if (m_tool == ToolArrow) {
    direction = ArrowDirection(start.x, start.y, end.x, end.y);
    if (direction == 0) {
      Status("始点を指定してください。");
      return;
    }
    // The margin gives a level or upright arrow some thickness: from (100,50) to (200,50) the
    // rectangle is 101 x 1 and becomes 117 x 17.
    window = wxRect(wxPoint(std::min(start.x, end.x), std::min(start.y, end.y)),
                    wxPoint(std::max(start.x, end.x), std::max(start.y, end.y)))
                 .Inflate(8);
  } else {
    window = BandRect();
    if (window.width < 2 || window.height < 2) {
      Status("領域を指定してください。");
      return;
    }
  }
  auto* a = new CAnnotationWnd;
  a->m_screenDpi = kAnnotationScreenDpi;
  a->m_imageDpi = m_imageCtrl.GetXResolution();
  a->m_zoom = m_zoom;
  switch (m_tool) {
    case ToolTextBox:
      a->m_kind = ANNOTATION_TEXT_BOX;
      a->m_color = 0x000000;
      a->m_backColor = 0xC0C0C0;
      break;
    case ToolHighlight:
      a->m_kind = ANNOTATION_HIGHLIGHT;
      a->m_color = 0x00FFFF;
      break;
    case ToolRedaction:
      a->m_kind = ANNOTATION_REDACTION;
      a->m_color = 0x000000;
      break;
    case ToolArrow:
      a->m_kind = ANNOTATION_ARROW;
      a->m_color = 0x000000;
      a->m_lineWidth = 3;
      a->m_option = direction;
      break;
    default:
      a->m_kind = ANNOTATION_URL_TEXT;
      a->m_color = 0xFF0000;
      a->m_font.lfUnderline = 1;
      break;
  }
  // The first m_windowCount entries are the ones with windows. The new annotation goes to the end
  // of that part and the count rises with it, so the two must change together.
  m_annotations.insert(m_annotations.begin() + m_windowCount, a);
  a->m_created = true;
  ++m_windowCount;
  SetAnnotationRectFromWindow(a, window);
  m_annotationsChanged = true;
  // Drops the page's undo: SwapUndo does nothing until the next SaveUndo, whose recorded places
  // will include this annotation.
  m_undoState = 0;
  Status("");
  if (m_tool == ToolTextBox || m_tool == ToolUrl) {
    if (m_tool == ToolUrl) a->m_text = "http://";
    // Text kinds go straight into editing, and the tool changes so that the next press selects
    // instead of drawing another one.
    m_tool = ToolSelectAnnotation;
    BeginAnnotationEdit(a);
  }
  Refresh(false);
}
