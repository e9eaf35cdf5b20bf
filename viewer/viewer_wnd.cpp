/*
 * Arranges the viewer's panes and switches between editing, browsing and a two-page spread. Two
 * values steer it: m_paneMode (1 image, 2 text, 3 both, 4 spread) and m_browse, which picks the
 * preview or the canvas as image pane. OnCommand calls a setter, which adjusts bars and menus,
 * changes these values and then has RecalcPaneLayout place the panes from them. A change of view
 * also closes the document first, through BeginViewChange, and loads it again once the new values
 * are set. Bar visibility is kept in m_barFlags, so that bars hidden by one mode can come back in
 * another.
 */
#include "viewer/viewer_wnd.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>

#include "app/main_frame.h"
#include "platform/registry/profile.h"
#include "platform/ui/window.h"
#include "store/filing_store.h"
#include "viewer/viewer_image_wnd.h"
#include "viewer/viewer_info_pane.h"
#include "viewer/viewer_preview_wnd.h"
#include "viewer/viewer_thumb_pane.h"

namespace {

constexpr const char* kViewer = "Viewer";
// Free space around the panes, in pixels. Layout, hit test and dragging all count from it, and
// OnPaint draws the frames inside it.
constexpr int kMargin = 8;

// Red is in the lowest byte: 0xB99D7F gives red 0x7F, green 0x9D and blue 0xB9.
wxColour ToColour(unsigned long c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Sets a flag for as long as the object lives.
struct FlagScope {
  // The destructor writes 0, not the earlier value, so when two scopes on one flag are nested, the
  // flag is down as soon as the inner one ends.
  explicit FlagScope(int& flag) : m_flag(flag) { m_flag = 1; }
  ~FlagScope() { m_flag = 0; }
  int& m_flag;
};

}  // namespace

// clang-format off
// clang-format on

CViewerWnd::CViewerWnd() : m_sizeCursor(wxCURSOR_SIZEWE) {}

CViewerWnd::~CViewerWnd() {
  ReleaseDocumentFile();
  DeleteWorkFile();
  DeleteMailFile();
}

bool CViewerWnd::Create(wxWindow* parent, int id, ViewerHost host) {
  m_host = std::move(host);
  if (!wxWindow::Create(parent, id, wxDefaultPosition, wxDefaultSize,
                        wxCLIP_CHILDREN | wxFULL_REPAINT_ON_RESIZE))
    return false;
  // The canvas comes first because both previews take it in their constructor.
  m_canvas = new CViewerImageWnd(this);
  // Text recognised in a region of the page goes where the user chose.
  m_canvas->onRegionText = [this](const std::string& text, int outputTo) {
    // Output 0 goes to the attached text, 1 to the comment and any other value to the title. Empty
    // text is dropped for the first two only; ChangeTitle gets it and tells the user that nothing
    // usable was recognised.
    if (outputTo == 0 || outputTo == 1) {
      if (text.empty()) return;
      if (outputTo == 0)
        m_info->AppendAttachedText(text);
      else
        m_info->AppendComment(text);
    } else {
      ChangeTitle(text);
    }
  };
  m_preview1 = new CViewerPreviewWnd(this, m_canvas);
  m_info = new CViewerInfoPane;
  if (!m_info->Create(this, wxID_ANY)) return false;
  if (m_host.backgroundColour) m_info->SetBackgroundColourRef(m_host.backgroundColour());
  m_thumbs = new CViewerThumbPane;
  if (!m_thumbs->Create(this, wxID_ANY, this)) return false;
  m_thumbs->openWithApplication = m_host.openWithApplication;
  m_thumbs->showExtension = m_host.showExtension;
  m_preview2 = new CViewerPreviewWnd(this, m_canvas);
  // The previews ask for these values at the time of use, so a later change of m_showEffect or
  // m_paneMode needs no notice to them.
  for (CViewerPreviewWnd* preview : {m_preview1, m_preview2}) {
    preview->showEffect = [this] { return m_showEffect; };
    preview->inSpread = [this] { return m_paneMode == 4; };
  }
  m_canvas->Hide();
  m_preview2->Hide();

  Bind(wxEVT_SIZE, &CViewerWnd::OnSize, this);
  Bind(wxEVT_PAINT, &CViewerWnd::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CViewerWnd::OnLeftDown, this);
  Bind(wxEVT_MOTION, &CViewerWnd::OnMouseMove, this);
  Bind(wxEVT_LEFT_UP, &CViewerWnd::OnLeftUp, this);
  // Each command here is bound twice, to its action and to its menu state. A new one needs an
  // entry in this list and a case in both OnCommand and OnUpdateCommand.
  for (int command :
       {ID_VIEWER_IMAGE_MODE, ID_VIEWER_TEXT_MODE, ID_VIEWER_TILE_MODE, ID_VIEWER_THUMB_PANE,
        ID_VIEWER_MAIL_PAGE, ID_VIEWER_PRINT_PAGE,
        ID_VIEWER_LEFT_BINDING, ID_VIEWER_RIGHT_BINDING, ID_VIEWER_TURN_LEFT, ID_VIEWER_TURN_RIGHT,
        ID_VIEWER_BROWSE_VIEW, ID_VIEWER_SPREAD_VIEW, ID_VIEWER_EDIT_VIEW}) {
    Bind(wxEVT_MENU, &CViewerWnd::OnCommand, this, command);
    Bind(wxEVT_UPDATE_UI, &CViewerWnd::OnUpdateCommand, this, command);
  }
  return true;
}

// ---- settings ----

bool CViewerWnd::LoadViewerSettings() {
  CProfile& profile = FrameProfile();
  m_paneMode = profile.GetProfileInt(kViewer, "ViewerPaneMode", 3);
  // A stored mode outside 1 to 4 falls back to 3. RecalcPaneLayout does nothing with the panes for
  // an unknown mode.
  if (m_paneMode < 1 || m_paneMode > 4) m_paneMode = 3;
  m_browse = profile.GetProfileInt(kViewer, "ViewerPreviewMode", 1) != 0 ? 1 : 0;
  // Not a pixel position but the available width times 1000 divided by the image pane's width, so
  // a larger value means a narrower image pane. It is used as a divisor and must stay above 0.
  m_separator = profile.GetProfileInt(kViewer, "ViewerSeparatorPos", 500);
  if (m_separator <= 0) m_separator = 500;
  m_showThumbPane = profile.GetProfileInt(kViewer, "ViewerShowThumbPane", 1) != 0 ? 1 : 0;
  m_spreadType = profile.GetProfileInt(kViewer, "ViewerSpreadType", 1) == 2 ? 2 : 1;
  // If the stored mode was 4, no earlier mode is known, and leaving the spread then leads to mode
  // 3.
  m_returnMode = 3;
  // The host's answer wins over the stored setting, which is read only when the host gives no
  // callback.
  m_showEffect = m_host.showEffect
                     ? m_host.showEffect()
                     : FrameProfile().GetProfileInt("Browser", "ViewerShowEffect", 0) != 0;
  return true;
}

void CViewerWnd::SaveViewerSettings() {
  CProfile& profile = FrameProfile();
  profile.WriteProfileInt(kViewer, "ViewerPaneMode", m_paneMode);
  profile.WriteProfileInt(kViewer, "ViewerPreviewMode", m_browse);
  profile.WriteProfileInt(kViewer, "ViewerSeparatorPos", m_separator);
  profile.WriteProfileInt(kViewer, "ViewerShowThumbPane", m_showThumbPane);
  profile.WriteProfileInt(kViewer, "ViewerSpreadType", m_spreadType);
  // This one lives in the "Browser" section, where LoadViewerSettings also looks for it.
  profile.WriteProfileInt("Browser", "ViewerShowEffect", m_showEffect ? 1 : 0);
}

// ---- layout ----

int CViewerWnd::AvailableWidth() const {
  // The same sums as tw and A in RecalcPaneLayout; if they differed, the separator would be hit
  // and dragged away from where it is drawn. With a 17-pixel scroll bar, tw is 186, and a client
  // width of 1202 leaves 1000.
  const int tw = m_showThumbPane ? wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + 169 : 0;
  return GetClientSize().x - tw - 2 * kMargin;
}

// Places the panes for the current mode, and each mode hides the ones it doesn't use. Callers set
// m_paneMode, m_browse, m_spreadType and m_showThumbPane beforehand, as nothing is passed in.
void CViewerWnd::RecalcPaneLayout() {
  // The frames around the panes are painted on this window, so it must be repainted whenever the
  // panes move.
  Refresh();
  const wxSize client = GetClientSize();
  const int W = client.x, H = client.y;
  const int h = std::max(0, H - 2 * kMargin);
  const int tw = m_showThumbPane ? wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + 169 : 0;
  m_thumbs->Show(m_showThumbPane != 0);
  if (m_showThumbPane) m_thumbs->SetSize(W - tw, kMargin, std::max(0, tw - kMargin), h);
  const int A = std::max(0, W - tw - 2 * kMargin);
  // In browse view the image pane is the first preview, in edit view the canvas. Modes 1 and 3
  // show that one and hide the other.
  wxWindow* image = m_browse ? static_cast<wxWindow*>(m_preview1) : m_canvas;
  wxWindow* other = m_browse ? static_cast<wxWindow*>(m_canvas) : m_preview1;
  switch (m_paneMode) {
    case 1:
      m_preview2->Hide();
      other->Hide();
      image->Show();
      {
        FlagScope scope(m_layoutInProgress);
        image->SetSize(kMargin, kMargin, A, h);
      }
      m_info->Hide();
      // Skipped while m_resizing is up, that is for layouts started by OnSize or by the end of a
      // separator drag.
      if (!m_resizing) m_canvas->FitCommand(3048);
      if (m_browse && m_preview1->HasImage()) m_preview1->FitToWindow();
      break;
    case 2:
      m_canvas->Hide();
      m_preview1->Hide();
      m_preview2->Hide();
      m_info->Show();
      m_info->SetSize(kMargin, kMargin, A, h);
      break;
    case 3: {
      // With A = 1000 and the default 500, w is first 2000 and is then cut to 796, which leaves
      // the info pane 1000 - 796 - 4 = 200 pixels.
      int w = m_separator > 0 ? A * 1000 / m_separator : A;
      if (w < 200) w = 200;
      // The upper limit comes second and so wins in a narrow window: with A = 300, w becomes 96
      // although the lower limit is 200.
      if (w > A - 204) w = A - 204;
      // The limited width is written back, so that HitSeparator finds the edge where it really is:
      // 1000 * 1000 / 796 = 1256. With no room left, w is 0 or less and the old value stays.
      if (w > 0) m_separator = A * 1000 / w;
      if (m_separator == 0) m_separator = 500;
      m_preview2->Hide();
      other->Hide();
      image->Show();
      {
        FlagScope scope(m_layoutInProgress);
        // The image pane ends 4 pixels before the separator and the info pane starts 4 after it.
        // This gap of 8 is the strip HitSeparator tests.
        image->SetSize(kMargin, kMargin, std::max(0, w - 4), h);
      }
      if (m_browse && m_preview1->HasImage()) m_preview1->FitToWindow();
      m_info->Show();
      m_info->SetSize(kMargin + w + 4, kMargin, std::max(0, A - w - 4), h);
      if (!m_resizing) m_canvas->FitCommand(3048);
      break;
    }
    case 4: {
      const int half = A / 2;
      FlagScope scope(m_layoutInProgress);
      // Type 2 only swaps the sides of the two previews. Their pages stay loaded, so SetSpreadType
      // gets by with a new layout.
      CViewerPreviewWnd* left = m_spreadType == 1 ? m_preview1 : m_preview2;
      CViewerPreviewWnd* right = m_spreadType == 1 ? m_preview2 : m_preview1;
      left->SetSize(kMargin, kMargin, half, h);
      right->SetSize(kMargin + half, kMargin, half, h);
      for (CViewerPreviewWnd* pane : {m_preview1, m_preview2}) {
        // A pane without a page, such as the second one beside a single document, is cleared.
        if (pane->HasImage())
          pane->FitToWindow();
        else
          pane->Clear();
      }
      m_canvas->Hide();
      m_info->Hide();
      m_preview1->Show();
      m_preview2->Show();
      break;
    }
    default:
      break;
  }
}

// Only mode 3 has a separator. With an available width of 1000 and m_separator at 1256, w is 796,
// and x from 801 to 807 counts as a hit.
bool CViewerWnd::HitSeparator(int x, int y) const {
  if (m_paneMode != 3 || m_separator <= 0) return false;
  const int w = AvailableWidth() * 1000 / m_separator;
  return x > kMargin + w - 4 && x < kMargin + w + 4 && y > kMargin &&
         y < GetClientSize().y - kMargin;
}

void CViewerWnd::ShowSplitterBar(int offset) {
  // The bar is 6 pixels wide and centred on the offset, which counts from the left margin.
  m_separatorBar.Show(
      this, wxRect(kMargin + offset - 3, kMargin, 6, std::max(0, GetClientSize().y - 9 - kMargin)));
}

void CViewerWnd::OnSize(wxSizeEvent& event) {
  // Lets wxWidgets go on with its own handling of the size event.
  event.Skip();
  if (!IsShown()) return;
  FlagScope scope(m_resizing);
  RecalcPaneLayout();
}

void CViewerWnd::OnLeftDown(wxMouseEvent& event) {
  if (!HitSeparator(event.GetX(), event.GetY()) || !m_separatorDrag.Begin(this)) return;
  const int A = AvailableWidth();
  // At least 1, because the offset is the divisor below.
  const int offset = std::max(1, event.GetX() - kMargin);
  // Kept so that a cancelled or failed drag can put the old value back.
  m_separatorBefore = m_separator;
  m_separator = A * 1000 / offset;
  m_dragOffset = offset;
  ShowSplitterBar(offset);
  m_dragging = true;
}

// The bar goes and the panes keep their widths.
void CViewerWnd::CancelSeparatorDrag() {
  // Harmless when no drag is running. The panes don't move until the button is released, so
  // restoring the value is enough and no layout is needed.
  if (!m_dragging) return;
  m_dragging = false;
  m_separatorBar.Hide();
  m_separator = m_separatorBefore;
}

void CViewerWnd::OnMouseMove(wxMouseEvent& event) {
  if (!m_dragging) {
    SetCursor(m_paneMode == 3 && HitSeparator(event.GetX(), event.GetY()) ? m_sizeCursor
                                                                          : wxNullCursor);
    return;
  }
  const int A = AvailableWidth();
  const int x = event.GetX();
  // Keeps the bar within limits: with A = 1000, x = 100 gives 212, x = 500 gives 492 and x = 900
  // gives 796. The upper limit is the one RecalcPaneLayout applies.
  const int width = x < 220 ? 212 : std::min(x - kMargin, A - 204);
  // A width of 0 or less can't be used as divisor, and an unchanged one needs no new bar.
  if (width <= 0 || width == m_dragOffset) return;
  m_separator = A * 1000 / width;
  m_dragOffset = width;
  ShowSplitterBar(width);
}

void CViewerWnd::OnLeftUp(wxMouseEvent&) {
  if (!m_dragging) return;
  m_dragging = false;
  m_separatorBar.Hide();
  // When End reports failure, the old separator comes back and the panes stay as they are.
  if (!m_separatorDrag.End()) {
    m_separator = m_separatorBefore;
    return;
  }
  FlagScope scope(m_resizing);
  RecalcPaneLayout();
}

void CViewerWnd::OnPaint(wxPaintEvent&) {
  // A paint handler has to create this object even if it draws nothing, or the system keeps asking
  // for a repaint.
  wxPaintDC dc(this);
  const unsigned long bg = m_host.backgroundColour ? m_host.backgroundColour() : 0xFFF7F7;
  dc.SetBackground(wxBrush(ToColour(bg)));
  dc.Clear();
  dc.SetPen(wxPen(ToColour(0xB99D7F)));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  auto frame = [&](wxWindow* pane) {
    if (!pane->IsShown()) return;
    const wxRect r = pane->GetRect();
    // One pixel larger than the pane on each side, so the line falls in the margin and the pane
    // doesn't cover it.
    dc.DrawRectangle(r.x - 1, r.y - 1, r.width + 2, r.height + 2);
  };
  if (m_showThumbPane) frame(m_thumbs);
  if (m_paneMode == 1 || m_paneMode == 3)
    frame(m_browse ? static_cast<wxWindow*>(m_preview1) : m_canvas);
  if (m_paneMode == 4) {
    frame(m_preview1);
    frame(m_preview2);
  }
}

// ---- bars and menus ----

void CViewerWnd::ShowBar(int bar, bool show) {
  // The host may leave its callbacks empty; the bars and menus then stay as they are.
  if (m_host.showBar) m_host.showBar(bar, show);
}

void CViewerWnd::EnableMenus(bool edit, bool view, bool image, bool annotation) {
  if (!m_host.enableMenu) return;
  m_host.enableMenu(1, edit);
  m_host.enableMenu(2, view);
  m_host.enableMenu(3, image);
  m_host.enableMenu(4, annotation);
}

// ---- pane modes ----

void CViewerWnd::SetImageMode() {
  // When the mode is already on, the bars are left alone, including any the user has changed
  // since.
  if (m_paneMode == 1) return;
  m_thumbs->SetFocus();
  ShowBar(kViewerImageBar, m_barFlags[kViewerImageBar] != 0);
  if (m_browse) {
    ShowBar(kViewerEditBar, false);
  } else {
    ShowBar(kViewerAnnBar, m_barFlags[kViewerAnnBar] != 0);
    ShowBar(kViewerEditBar, m_barFlags[kViewerEditBar] != 0);
  }
  EnableMenus(true, true, !m_browse, !m_browse);
  m_paneMode = 1;
  RecalcPaneLayout();
}

void CViewerWnd::SetTextMode() {
  if (m_paneMode == 2) return;
  // Remember the bars this mode hides, so that the return shows them again.
  if (m_host.isBarVisible) {
    m_barFlags[kViewerImageBar] = m_host.isBarVisible(kViewerImageBar);
    // Browse view keeps these two bars hidden. Reading them here would overwrite what was
    // remembered from edit view with "hidden".
    if (!m_browse) {
      m_barFlags[kViewerAnnBar] = m_host.isBarVisible(kViewerAnnBar);
      m_barFlags[kViewerEditBar] = m_host.isBarVisible(kViewerEditBar);
    }
  }
  ShowBar(kViewerImageBar, false);
  ShowBar(kViewerAnnBar, false);
  ShowBar(kViewerEditBar, false);
  EnableMenus(true, true, false, false);
  m_paneMode = 2;
  RecalcPaneLayout();
}

void CViewerWnd::SetTileMode() {
  if (m_paneMode == 3) return;
  m_thumbs->SetFocus();
  ShowBar(kViewerImageBar, m_barFlags[kViewerImageBar] != 0);
  // The annotation and edit bars belong to edit view, so in browse view they are hidden whatever
  // m_barFlags says.
  ShowBar(kViewerAnnBar, !m_browse && m_barFlags[kViewerAnnBar] != 0);
  ShowBar(kViewerEditBar, !m_browse && m_barFlags[kViewerEditBar] != 0);
  EnableMenus(true, true, !m_browse, !m_browse);
  m_paneMode = 3;
  RecalcPaneLayout();
}

// Unlike SetSpreadView, this keeps the open document and m_browse, and loads no pages.
void CViewerWnd::SetSpreadMode() {
  if (m_paneMode == 4) return;
  m_thumbs->SetFocus();
  ShowBar(kViewerMainBar, false);
  ShowBar(kViewerImageBar, false);
  ShowBar(kViewerAnnBar, false);
  ShowBar(kViewerEditBar, false);
  ShowBar(kViewerSpreadBar, m_barFlags[kViewerSpreadBar] != 0);
  EnableMenus(false, true, false, false);
  m_savedTool = m_canvas->GetTool();
  m_canvas->SetTool(ToolDrag);
  // The old mode must be saved before 4 replaces it; ReturnFromSpread goes back to it and to the
  // saved tool.
  m_returnMode = m_paneMode;
  m_paneMode = 4;
  RecalcPaneLayout();
}

void CViewerWnd::ShowThumbPane(bool show) {
  m_showThumbPane = show ? 1 : 0;
  m_thumbs->Show(show);
  if (show) m_thumbs->SetFocus();
  RecalcPaneLayout();
}

void CViewerWnd::SetSpreadType(int type) {
  // Types other than 1 and 2 are ignored. Outside the spread the new type is only stored and takes
  // effect at the next layout in mode 4.
  if (type == m_spreadType || (type != 1 && type != 2)) return;
  m_spreadType = type;
  if (m_paneMode == 4) RecalcPaneLayout();
}

// ---- views ----

CViewerWnd::Reopen CViewerWnd::BeginViewChange() {
  // First step of each change of view. It must run before the caller touches m_paneMode or
  // m_browse, because they tell which bars can be read below.
  m_preview1->KillZoomTimers();
  m_preview2->KillZoomTimers();
  // Copied before the document is closed, since the caller opens it again from this copy.
  Reopen copy{m_document, m_folderPath, m_password, m_readOnly};
  SaveAndCloseDocument();
  if (m_host.isBarVisible) {
    // Only bars that the current mode can show are read. Those it hides, such as the image bar in
    // text mode, keep their remembered state.
    if (m_paneMode == 4) {
      m_barFlags[kViewerSpreadBar] = m_host.isBarVisible(kViewerSpreadBar);
    } else {
      m_barFlags[kViewerMainBar] = m_host.isBarVisible(kViewerMainBar);
      if (m_paneMode != 2) {
        m_barFlags[kViewerImageBar] = m_host.isBarVisible(kViewerImageBar);
        if (!m_browse) {
          m_barFlags[kViewerAnnBar] = m_host.isBarVisible(kViewerAnnBar);
          m_barFlags[kViewerEditBar] = m_host.isBarVisible(kViewerEditBar);
        }
      }
    }
  }
  return copy;
}

void CViewerWnd::ReturnFromSpread() {
  if (m_paneMode != 4) return;
  // A return mode of 0 or 4 would not lead out of the spread to a usable layout, so 3 is taken.
  m_paneMode = (m_returnMode == 0 || m_returnMode == 4) ? 3 : m_returnMode;
  m_canvas->SetTool(m_savedTool);
}

void CViewerWnd::SetEditView() {
  // m_browse alone doesn't tell that edit view is on, because SetSpreadView clears it too.
  if (!m_browse && m_paneMode != 4) return;
  Reopen copy = BeginViewChange();
  FlagScope scope(m_layoutInProgress);
  ShowBar(kViewerMainBar, m_barFlags[kViewerMainBar] != 0);
  ShowBar(kViewerSpreadBar, false);
  ReturnFromSpread();
  // Asked after ReturnFromSpread, which may just have brought text mode back. Text mode has no
  // image, annotation or edit bar.
  const bool text = m_paneMode == 2;
  ShowBar(kViewerImageBar, !text && m_barFlags[kViewerImageBar] != 0);
  ShowBar(kViewerAnnBar, !text && m_barFlags[kViewerAnnBar] != 0);
  ShowBar(kViewerEditBar, !text && m_barFlags[kViewerEditBar] != 0);
  m_browse = 0;
  // An item number of 0 means no document was open, so there is nothing to load again.
  if (copy.record.ItemNo != 0)
    LoadDocumentImage(copy.record, copy.folder, copy.password, copy.readOnly);
  m_preview2->Hide();
  RecalcPaneLayout();
  EnableMenus(true, true, !text, !text);
}

void CViewerWnd::SetBrowseView() {
  if (m_browse && m_paneMode != 4) return;
  Reopen copy = BeginViewChange();
  FlagScope scope(m_layoutInProgress);
  ShowBar(kViewerMainBar, m_barFlags[kViewerMainBar] != 0);
  ShowBar(kViewerSpreadBar, false);
  ShowBar(kViewerEditBar, false);
  ShowBar(kViewerAnnBar, false);
  ReturnFromSpread();
  ShowBar(kViewerImageBar, m_paneMode != 2 && m_barFlags[kViewerImageBar] != 0);
  // Set before loading, so the document is opened with the new view already in force.
  m_browse = 1;
  if (copy.record.ItemNo != 0)
    LoadDocumentImage(copy.record, copy.folder, copy.password, copy.readOnly);
  m_preview2->Hide();
  RecalcPaneLayout();
  EnableMenus(true, true, false, false);
}

void CViewerWnd::SetSpreadView() {
  if (m_paneMode == 4) return;
  // The returned copy isn't needed: ShowPageInPane finds its pages through the current thumbnail
  // entry.
  BeginViewChange();
  FlagScope scope(m_layoutInProgress);
  ShowBar(kViewerMainBar, false);
  ShowBar(kViewerSpreadBar, m_barFlags[kViewerSpreadBar] != 0);
  ShowBar(kViewerEditBar, false);
  ShowBar(kViewerImageBar, false);
  ShowBar(kViewerAnnBar, false);
  m_browse = 0;
  // The mode and the tool are saved before both are replaced, as ReturnFromSpread needs the old
  // ones.
  m_returnMode = m_paneMode;
  m_savedTool = m_canvas->GetTool();
  m_canvas->SetTool(ToolDrag);
  m_paneMode = 4;
  // Both pages are asked for before the layout, which fits the panes that have an image and clears
  // the others.
  ShowPageInPane(0);
  ShowPageInPane(1);
  RecalcPaneLayout();
  EnableMenus(false, true, false, false);
}

// ---- spreads ----

LONG CViewerWnd::GetCurrentItemType() {
  // For a stack, the type is that of its current page, read from the database. No entry or no row
  // gives 0, which the page-turning loops treat as a page to skip.
  ViewerThumbEntry* entry = m_thumbs->CurrentEntry();
  if (!entry) return 0;
  if (!entry->IsStack()) return entry->document.ItemType;
  ItemRecord page;
  ThumbRecord thumb;
  LONG hasThumb = 0;
  if (!TheFilingStore().Db().GetPageWithThumb(entry->document.ItemNo, entry->document.PageNo, page,
                                              thumb, &hasThumb))
    return 0;
  return page.ItemType;
}

void CViewerWnd::ShowPageInPane(int offset) {
  m_targetPane = offset;
  ViewerThumbEntry* entry = m_thumbs->CurrentEntry();
  if (!entry) return;
  CDesktopDb& db = TheFilingStore().Db();
  if (entry->IsStack()) {
    const ItemRecord& stack = entry->document;
    // Looks forward for the first page of type 5 or 9. On page 3 with offset 1 the search starts
    // at 4, and if 4 has another type or no row, it tries 5. If none is left, -1 is opened.
    for (LONG p = stack.PageNo + offset; p <= stack.PageCount; ++p) {
      ItemRecord page;
      ThumbRecord thumb;
      LONG hasThumb = 0;
      if (!db.GetPageWithThumb(stack.ItemNo, p, page, thumb, &hasThumb) || page.ItemNo == 0)
        continue;
      if (page.ItemType != 5 && page.ItemType != 9) continue;
      OnOpenDocument(page.ItemNo);
      return;
    }
    OnOpenDocument(-1);
    return;
  }
  const LONG type = entry->document.ItemType;
  if (type != 5 && type != 9) return;
  // A single document fills only the first pane; the second gets -1.
  OnOpenDocument(offset == 0 ? entry->document.ItemNo : -1);
}

void CViewerWnd::GoNextPage() {
  ViewerThumbEntry* entry = m_thumbs->CurrentEntry();
  if (!entry || !entry->IsStack()) return;
  // With 6 pages, page 5 already shows the last pair and stops here, while page 4 goes on to 6.
  if (entry->document.PageNo >= entry->document.PageCount - 1) return;
  for (CViewerPreviewWnd* pane : {m_preview1, m_preview2}) pane->Clear();
  m_thumbs->StepPage(2);
  // Moves on one page at a time past types the spread doesn't show. The loop ends only because
  // StepPage changes the PageNo of this same entry.
  while (GetCurrentItemType() != 5 && GetCurrentItemType() != 9) {
    if (entry->document.PageNo >= entry->document.PageCount) return;
    m_thumbs->StepPage(1);
  }
  m_thumbs->ShowCurrentEntry();
}

void CViewerWnd::GoPreviousPage() {
  ViewerThumbEntry* entry = m_thumbs->CurrentEntry();
  if (!entry || !entry->IsStack()) return;
  const LONG pageNo = entry->document.PageNo;
  if (pageNo <= 1) return;
  for (CViewerPreviewWnd* pane : {m_preview1, m_preview2}) pane->Clear();
  // From page 2 a full step back would reach page 0, so it goes back by one.
  m_thumbs->StepPage(pageNo == 2 ? -1 : -2);
  while (GetCurrentItemType() != 5 && GetCurrentItemType() != 9) {
    if (entry->document.PageNo <= 1) return;
    m_thumbs->StepPage(-1);
  }
  m_thumbs->ShowCurrentEntry();
}

// ---- commands ----

void CViewerWnd::OnCommand(wxCommandEvent& event) {
  switch (event.GetId()) {
    case ID_VIEWER_MAIL_PAGE:
    case ID_VIEWER_PRINT_PAGE:
      RunPageCommand(event.GetId());
      break;
    case ID_VIEWER_IMAGE_MODE:
      SetImageMode();
      break;
    case ID_VIEWER_TEXT_MODE:
      SetTextMode();
      break;
    case ID_VIEWER_TILE_MODE:
      SetTileMode();
      break;
    case ID_VIEWER_THUMB_PANE:
      ShowThumbPane(!m_showThumbPane);
      break;
    case ID_VIEWER_LEFT_BINDING:
      SetSpreadType(1);
      break;
    case ID_VIEWER_RIGHT_BINDING:
      SetSpreadType(2);
      break;
    case ID_VIEWER_TURN_LEFT:
      // With type 1 the earlier pages lie on the left, with type 2 on the right, so the same
      // command turns the other way.
      if (m_spreadType == 1)
        GoPreviousPage();
      else
        GoNextPage();
      break;
    case ID_VIEWER_TURN_RIGHT:
      if (m_spreadType == 1)
        GoNextPage();
      else
        GoPreviousPage();
      break;
    case ID_VIEWER_BROWSE_VIEW:
      SetBrowseView();
      break;
    case ID_VIEWER_SPREAD_VIEW:
      SetSpreadView();
      break;
    case ID_VIEWER_EDIT_VIEW:
      SetEditView();
      break;
    default:
      break;
  }
  // Update paints at once, without waiting for the next paint event. Both previews are marked
  // first, so the two pages change together.
  if (event.GetId() == ID_VIEWER_TURN_LEFT || event.GetId() == ID_VIEWER_TURN_RIGHT) {
    m_preview1->Refresh();
    m_preview2->Refresh();
    m_preview1->Update();
    m_preview2->Update();
  }
}

void CViewerWnd::OnUpdateCommand(wxUpdateUIEvent& event) {
  const bool spread = m_paneMode == 4;
  switch (event.GetId()) {
    case ID_VIEWER_MAIL_PAGE:
    case ID_VIEWER_PRINT_PAGE:
      event.Enable(IsPageCommandEnabled(event.GetId(), nullptr));
      break;
    case ID_VIEWER_IMAGE_MODE:
    case ID_VIEWER_TEXT_MODE:
    case ID_VIEWER_TILE_MODE: {
      const int mode = event.GetId() == ID_VIEWER_IMAGE_MODE  ? 1
                       : event.GetId() == ID_VIEWER_TEXT_MODE ? 2
                                                              : 3;
      event.Check(m_paneMode == mode);
      // The pane modes can't be chosen from the spread; it is left through browse or edit view.
      event.Enable(!spread);
      break;
    }
    case ID_VIEWER_THUMB_PANE:
      event.Check(m_showThumbPane != 0);
      break;
    case ID_VIEWER_LEFT_BINDING:
      event.Check(m_spreadType == 1);
      break;
    case ID_VIEWER_RIGHT_BINDING:
      event.Check(m_spreadType == 2);
      break;
    case ID_VIEWER_SPREAD_VIEW:
      event.Check(spread);
      break;
    case ID_VIEWER_BROWSE_VIEW:
      // m_browse keeps a value during the spread as well, so the extra test makes sure just one of
      // the three views is checked.
      event.Check(!spread && m_browse);
      break;
    case ID_VIEWER_EDIT_VIEW:
      event.Check(!spread && !m_browse);
      break;
    default:
      break;
  }
}

bool CViewerWnd::CanUndo() const {
  // Focus in the info pane's edit field is enough, whatever the canvas says. Otherwise the canvas
  // decides, and 2 is its one state that rules undo out.
  if (m_info->HasEditFocus()) return true;
  return m_canvas->GetUndoState() != 2;
}
