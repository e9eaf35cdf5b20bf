/*
 * Builds the main frame's tool bars as dockable panes, paints them in the frame's gradient and
 * keeps their layout in the profile. CreateAll must run first: it fills m_bars and gives the
 * manager one named pane per bar, and the later calls find a bar by its window id or its pane by
 * that name. Visibility belongs to the panes, so changes pass through the manager and take effect
 * with its Update. The bar art reads the two frame colours through pointers into CFrameBars, so
 * that object has to stay in place while the bars can still paint.
 */
#include "app/frame_bars.h"

#include <wx/dcclient.h>
#include <wx/image.h>

#include <algorithm>
#include <set>

#include "platform/registry/profile.h"
#include "platform/ui/draw.h"
#include "platform/ui/resource.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/frame_ids.h"

namespace {

using namespace resources::frame;
using platform::ui::ToWx;

constexpr int kMainBar = AFX_IDW_TOOLBAR;
constexpr int kAppBar = ID_APPBAR;
constexpr int kViewerBar = ID_VIEWER_TOOLBAR;
constexpr int kSpreadBar = ID_VIEWER_SPREAD_TOOLBAR;
constexpr int kImageBar = ID_IMAGE_TOOLBAR;
constexpr int kAnnBar = ID_ANN_TOOLBAR;
constexpr int kEditBar = ID_EDIT_TOOLBAR;
constexpr int kSeparatorWidth = 8;

// The buttons that carry a check mark from their update handler (the web
// server, the viewer's pane modes, views, bindings and tools).
bool IsCheckButton(int command) {
  // A command left out of this set gets a plain button, which does not keep a checked state.
  static const std::set<int> commands = {
      ID_USE_WEB_SERVER,    ID_VIEWER_SHOW_IMAGE, ID_VIEWER_SHOW_TEXT, ID_VIEWER_SHOW_TILED,
      ID_VIEWER_THUMBNAILS, ID_VIEWER_READ_MODE,  ID_VIEWER_EDIT_MODE, ID_VIEWER_SPREAD_MODE,
      ID_SPREAD_BIND_LEFT,  ID_SPREAD_BIND_RIGHT, ID_IMAGE_DRAG,       ID_IMAGE_ZOOM,
      ID_IMAGE_TRIM,        ID_IMAGE_INVERT,      ID_IMAGE_FILL_BLACK, ID_IMAGE_FILL_WHITE,
      ID_IMAGE_RED_EYE,     ID_ANN_SELECT,        ID_ANN_TEXT,         ID_ANN_HIGHLIGHTER,
      ID_ANN_REDACT,        ID_ANN_ARROW,         ID_ANN_URL};
  return commands.count(command) != 0;
}

// The tool tip of a command: its string after the first line break.
wxString TipOf(int command) {
  // For a string such as "Open a file\nOpen" the tip is "Open" and PromptOf gives "Open a file".
  // Without a line break both return the whole string.
  const std::string text = platform::ui::LoadResourceString(command);
  const size_t lf = text.find('\n');
  return ToWx(lf == std::string::npos ? text : text.substr(lf + 1));
}

wxString PromptOf(int command) {
  const std::string text = platform::ui::LoadResourceString(command);
  // When find gives npos, substr takes the text to its end.
  return ToWx(text.substr(0, text.find('\n')));
}

// The picture of a bar's button strip; none for 0 or a missing resource.
wxImage StripPicture(UINT bitmapId) {
  // Id 0 stands for a bar without a strip and skips the resource lookup.
  const wxBitmap strip = bitmapId ? platform::ui::LoadBitmapResource(bitmapId) : wxBitmap();
  return strip.IsOk() ? strip.ConvertToImage() : wxImage();
}

// Cut from the strip's picture: a part of a toolkit bitmap copies the whole
// strip's pixels first, each time.
wxBitmap Slice(const wxImage& strip, int index, wxSize size) {
  // The strip must hold the whole slice: at 58 pixels a button, index 3 covers x 174 to 231 and
  // needs a width of at least 232. A shorter or missing strip gives an invalid bitmap, which
  // DrawButton leaves out. The height is clipped to the strip instead, as GetSubImage accepts only
  // a rectangle inside the picture.
  if (!strip.IsOk() || (index + 1) * size.x > strip.GetWidth()) return wxBitmap();
  return wxBitmap(
      strip.GetSubImage(wxRect(index * size.x, 0, size.x, std::min(size.y, strip.GetHeight()))));
}

// Bars painted in the frame's gradient, with a raised frame around the
// button under the mouse and a sunken one around a pressed or checked
// button (hot colour and pressed colour), and no button background.
class CGradientBarArt : public wxAuiDefaultToolBarArt {
 public:
  // Keeps the addresses of the colours, not their values, so a later SetFrameColours reaches
  // existing bars at their next paint without new art. The painter is copied, and whatever it
  // captures must live as long as the art.
  CGradientBarArt(CFrameBars::GradientPainter gradient, const COLORREF* hot,
                  const COLORREF* pressed)
      : m_gradient(std::move(gradient)), m_hot(hot), m_pressed(pressed) {
    SetElementSize(wxAUI_TBART_SEPARATOR_SIZE, kSeparatorWidth);
  }

  // A copy made by the base class would lose the gradient and the colours. The flags go along
  // because DrawButton reads wxAUI_TB_TEXT from them to decide on labels.
  wxAuiToolBarArt* Clone() override {
    auto* art = new CGradientBarArt(m_gradient, m_hot, m_pressed);
    art->SetFlags(m_flags);
    art->SetFont(m_font);
    art->SetTextOrientation(m_textOrientation);
    return art;
  }

  void DrawBackground(wxDC& dc, wxWindow*, const wxRect& rect) override { m_gradient(dc, rect); }
  void DrawPlainBackground(wxDC& dc, wxWindow*, const wxRect& rect) override {
    m_gradient(dc, rect);
  }

  // Centres picture and label as one block, the label one pixel below the picture. In a button 60
  // high, a 38 pixel picture and a 15 pixel label make 54, so the picture starts at 3 and the
  // label at 42.
  void DrawButton(wxDC& dc, wxWindow* wnd, const wxAuiToolBarItem& item,
                  const wxRect& rect) override {
    const int state = item.GetState();
    const bool disabled = (state & wxAUI_BUTTON_STATE_DISABLED) != 0;
    const wxBitmap bitmap = disabled ? item.GetDisabledBitmapFor(wnd) : item.GetBitmapFor(wnd);
    const bool withText = (m_flags & wxAUI_TB_TEXT) && !item.GetLabel().empty();

    wxCoord textWidth = 0, textHeight = 0;
    if (withText) {
      dc.SetFont(m_font);
      dc.GetTextExtent(item.GetLabel(), &textWidth, &textHeight);
    }
    // An invalid bitmap counts as size zero, which leaves a label on its own still centred.
    const int bitmapWidth = bitmap.IsOk() ? bitmap.GetWidth() : 0;
    const int bitmapHeight = bitmap.IsOk() ? bitmap.GetHeight() : 0;
    const int contentHeight = bitmapHeight + (withText ? textHeight + 1 : 0);
    const int top = rect.y + (rect.height - contentHeight) / 2;
    if (bitmap.IsOk()) dc.DrawBitmap(bitmap, rect.x + (rect.width - bitmapWidth) / 2, top, true);
    if (withText) {
      dc.SetTextForeground(disabled ? wxColour(128, 128, 128) : wxColour(0, 0, 0));
      dc.DrawText(item.GetLabel(), rect.x + (rect.width - textWidth) / 2, top + bitmapHeight + 1);
    }

    const RECT r = platform::ui::FromWxRect(rect);
    // Tested before the hover state, so a pressed or checked button stays sunken under the mouse,
    // even when disabled. The raised frame is only for enabled buttons. The two calls differ just
    // in the order of the colours.
    if (state & (wxAUI_BUTTON_STATE_PRESSED | wxAUI_BUTTON_STATE_CHECKED)) {
      platform::ui::Draw3dRect(dc, r, *m_pressed, *m_hot);
    } else if ((state & wxAUI_BUTTON_STATE_HOVER) && !disabled) {
      platform::ui::Draw3dRect(dc, r, *m_hot, *m_pressed);
    }
  }

 private:
  CFrameBars::GradientPainter m_gradient;
  const COLORREF* m_hot;
  const COLORREF* m_pressed;
};

// Dock areas (the frame's background around the bars) in the gradient.
class CGradientDockArt : public wxAuiDefaultDockArt {
 public:
  explicit CGradientDockArt(CFrameBars::GradientPainter gradient)
      : m_gradient(std::move(gradient)) {}
  void DrawBackground(wxDC& dc, wxWindow*, int, const wxRect& rect) override {
    m_gradient(dc, rect);
  }

 private:
  CFrameBars::GradientPainter m_gradient;
};

// Saved layouts refer to panes by these names, so changing the prefix or a bar's id cuts existing
// layouts off from their bars.
std::string PaneName(int childId) { return "bar" + std::to_string(childId); }

}  // namespace

CFrameBars::CFrameBars(wxWindow* frame, wxAuiManager& manager, GradientPainter gradient)
    : m_frame(frame), m_manager(manager), m_gradient(std::move(gradient)) {}

const std::vector<int>& CFrameBars::Ids() {
  static const std::vector<int> ids = {kMainBar,  kAppBar,  kViewerBar, kSpreadBar,
                                       kImageBar, kEditBar, kAnnBar};
  return ids;
}

// Creates one bar and records it in m_bars, but adds no pane; the caller does that. The frame is
// the parent and destroys the bar, so m_bars holds plain pointers. An orientation of 0 leaves the
// bar horizontal.
wxAuiToolBar* CFrameBars::CreateBar(int childId, UINT buttonsId, UINT bitmapId, UINT disabledId,
                                    wxSize imageSize, long orientation) {
  long style = wxAUI_TB_GRIPPER | wxAUI_TB_OVERFLOW | orientation;
  const auto buttons = FindToolBarButtons(buttonsId);
  // One labelled button is enough to switch the whole bar to text.
  const bool withText = std::any_of(buttons.begin(), buttons.end(),
                                    [](const ToolButton& b) { return *b.text != '\0'; });
  if (withText) style |= wxAUI_TB_TEXT;
  auto* bar = new wxAuiToolBar(m_frame, childId, wxDefaultPosition, wxDefaultSize, style);
  // The bar takes ownership of its art provider.
  bar->SetArtProvider(new CGradientBarArt(m_gradient, &m_hot, &m_pressed));
  bar->SetToolBitmapSize(imageSize);
  // Both strips are converted once here and shared by the slices of the loop.
  const wxImage strip = StripPicture(bitmapId);
  const wxImage disabledStrip = StripPicture(disabledId);
  for (const ToolButton& button : buttons) {
    // Command 0 marks a separator. It uses up no picture, since buttons name their slice by index
    // rather than by their position in the bar.
    if (button.command == 0) {
      bar->AddSeparator();
      continue;
    }
    bar->AddTool(button.command, ToWx(button.text), Slice(strip, button.image, imageSize),
                 Slice(disabledStrip, button.image, imageSize),
                 IsCheckButton(button.command) ? wxITEM_CHECK : wxITEM_NORMAL,
                 TipOf(button.command), PromptOf(button.command), nullptr);
  }
  // Realize computes the layout from the tools, so it has to follow the last of them.
  bar->Realize();
  m_bars.push_back(bar);
  return bar;
}

void CFrameBars::CreateAll() {
  // The manager owns the art and deletes it.
  m_manager.SetArtProvider(new CGradientDockArt(m_gradient));
  const wxSize large(58, 38), small(32, 32);
  const auto title = [](UINT id) { return ToWx(platform::ui::LoadResourceString(id)); };

  wxAuiToolBar* main =
      CreateBar(kMainBar, IDR_MAIN_BAR, IDB_MAIN_BAR, IDB_MAIN_BAR_DISABLED, large, 0);
  m_manager.AddPane(main, wxAuiPaneInfo()
                              .Name(PaneName(kMainBar))
                              .Caption(title(IDS_MAIN_BAR_TITLE))
                              .ToolbarPane()
                              .Top()
                              .Row(0)
                              .Position(0));

  wxAuiToolBar* app = CreateBar(kAppBar, 0, 0, 0, small, wxAUI_TB_VERTICAL);
  m_manager.AddPane(app, wxAuiPaneInfo()
                             .Name(PaneName(kAppBar))
                             .Caption(title(IDS_APP_BAR_TITLE))
                             .ToolbarPane()
                             .Right()
                             .Row(0)
                             .Position(0));
  // Comes after CreateBar and AddPane because it looks up both the bar and its pane. The empty
  // lists leave one placeholder button.
  SetAppButtons({}, {});

  // Each bar starts in a row of its own, so bars shown together never push
  // one another out of the window.
  const auto addViewerBar = [&](int id, UINT buttons, UINT bitmap, UINT disabled, int row) {
    wxAuiToolBar* bar = CreateBar(id, buttons, bitmap, disabled, large, 0);
    // Docks only at the top or bottom, as the bar is built horizontal, and stays hidden until Show
    // is called for its id.
    m_manager.AddPane(bar, wxAuiPaneInfo()
                               .Name(PaneName(id))
                               .Caption(title(IDS_MAIN_BAR_TITLE))
                               .ToolbarPane()
                               .Top()
                               .Row(row)
                               .Position(0)
                               .LeftDockable(false)
                               .RightDockable(false)
                               .Hide());
  };
  addViewerBar(kViewerBar, IDR_VIEWER_BAR, IDB_VIEWER_BAR, IDB_VIEWER_BAR_DISABLED, 1);
  addViewerBar(kSpreadBar, IDR_SPREAD_BAR, IDB_SPREAD_BAR, IDB_SPREAD_BAR_DISABLED, 2);

  const auto addImageBar = [&](int id, UINT buttons, UINT bitmap, UINT disabled, UINT caption,
                               int row) {
    wxAuiToolBar* bar = CreateBar(id, buttons, bitmap, disabled, small, wxAUI_TB_VERTICAL);
    m_manager.AddPane(bar, wxAuiPaneInfo()
                               .Name(PaneName(id))
                               .Caption(title(caption))
                               .ToolbarPane()
                               .Left()
                               .Row(row)
                               .Position(0)
                               .Hide());
  };
  addImageBar(kImageBar, IDR_IMAGE_BAR, IDB_IMAGE_BAR, IDB_IMAGE_BAR_DISABLED, IDS_IMAGE_BAR_TITLE,
              0);
  addImageBar(kEditBar, IDR_EDIT_BAR, IDB_EDIT_BAR, IDB_EDIT_BAR_DISABLED, IDS_EDIT_BAR_TITLE, 1);
  addImageBar(kAnnBar, IDR_ANN_BAR, IDB_ANN_BAR, IDB_ANN_BAR_DISABLED, IDS_ANN_BAR_TITLE, 2);
}

wxAuiToolBar* CFrameBars::Get(int childId) const {
  for (wxAuiToolBar* bar : m_bars) {
    if (bar->GetId() == childId) return bar;
  }
  return nullptr;
}

// An unknown id gives a pane that is not OK and is ignored. The early return also spares a new
// layout of the whole frame when nothing changes.
void CFrameBars::Show(int childId, bool show) {
  wxAuiPaneInfo& pane = m_manager.GetPane(PaneName(childId));
  if (!pane.IsOk() || pane.IsShown() == show) return;
  pane.Show(show);
  m_manager.Update();
}

bool CFrameBars::IsShown(int childId) const {
  const wxAuiPaneInfo& pane = m_manager.GetPane(PaneName(childId));
  return pane.IsOk() && pane.IsShown();
}

void CFrameBars::EnableBar(int childId, bool enable) {
  if (wxAuiToolBar* bar = Get(childId)) bar->Enable(enable);
}

// Replaces the buttons of the application bar. Commands run upwards from ID_LAUNCH_BUTTON_FIRST in
// the order of the names, so a handler gets the index by subtracting it. With three names and two
// icons, the third button takes the blank picture; icons beyond the last button are ignored.
void CFrameBars::SetAppButtons(const std::vector<std::string>& names,
                               const std::vector<wxBitmap>& icons) {
  wxAuiToolBar* bar = Get(kAppBar);
  if (!bar) return;
  bar->ClearTools();
  const wxBitmap blank = platform::ui::LoadBitmapResource(IDB_APP_BAR);
  // At least one button remains, so the bar never shrinks to nothing; without a name its tip comes
  // from the resource string.
  const size_t count = std::max<size_t>(names.size(), 1);
  for (size_t i = 0; i < count; ++i) {
    const wxBitmap icon = i < icons.size() && icons[i].IsOk() ? icons[i] : blank;
    const wxString tip = i < names.size()
                             ? ToWx(names[i])
                             : ToWx(platform::ui::LoadResourceString(ID_LAUNCH_BUTTON_FIRST));
    bar->AddTool(ID_LAUNCH_BUTTON_FIRST + static_cast<int>(i), wxString(), icon, tip);
  }
  bar->SetToolBitmapSize(wxSize(32, 32));
  bar->SetToolPacking(7);
  bar->Realize();
  // The pane keeps its own best size, which would still fit the former number of buttons.
  wxAuiPaneInfo& pane = m_manager.GetPane(bar);
  if (pane.IsOk()) {
    pane.BestSize(bar->GetBestSize());
    m_manager.Update();
  }
}

// The stored string covers the manager's panes as a whole, not just the bars.
void CFrameBars::SaveState(CProfile& profile) const {
  const std::string layout = platform::ui::FromWx(m_manager.SavePerspective());
  profile.WriteProfileString(kToolBarStateSection, kToolBarStateValue, layout.c_str());
}

// Needs the panes of CreateAll, as the layout is matched to them by name. Without a stored layout
// the initial arrangement stays.
void CFrameBars::LoadState(const CProfile& profile) {
  const std::string layout = profile.GetProfileString(kToolBarStateSection, kToolBarStateValue);
  if (layout.empty()) return;
  // Only the bars' own panes are taken from the stored layout, so a layout
  // written by another version never hides or moves the browser window.
  wxAuiManager probe;
  const wxString text = ToWx(layout);
  // False postpones the layout to the Update below, after the sizes are corrected.
  if (!m_manager.LoadPerspective(text, false)) return;
  for (wxAuiToolBar* bar : m_bars) {
    wxAuiPaneInfo& pane = m_manager.GetPane(bar);
    // The loaded layout brings best sizes from the time of saving, so they are measured again from
    // the present buttons.
    if (pane.IsOk()) pane.BestSize(bar->GetBestSize());
  }
  m_manager.Update();
}

// Repaints nothing itself; RedrawAll makes the new colours visible.
void CFrameBars::SetFrameColours(COLORREF hot, COLORREF pressed) {
  m_hot = hot;
  m_pressed = pressed;
}

void CFrameBars::RedrawAll() {
  for (wxAuiToolBar* bar : m_bars) bar->Refresh(true);
  // The dock areas around the bars are painted on the frame, so refreshing the bars alone would
  // leave the old gradient there.
  m_frame->Refresh(true);
}
