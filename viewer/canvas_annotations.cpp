// The canvas's annotations: the list the viewer fills, selection, moving,
// in-place editing, links and the context menu.
#include <wx/fontdlg.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdio>

#include "docfiles/annotation_burn.h"
#include "platform/imaging/canvas.h"
#include "platform/process/process.h"
#include "platform/ui/font_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wx_text.h"
#include "viewer/dlg_image_correction.h"
#include "viewer/viewer_image_wnd.h"

namespace img = platform::imaging;

namespace {
// In window pixels on each side. AnnotationAt widens the selected annotation's hit area by the
// same amount.
constexpr int kGrow = 6;  // a selected annotation is drawn this much larger
}  // namespace

// ---- annotations ----

void CViewerImageWnd::CreateAnnotationWindows() {
  // The list must be filled before this runs. Each annotation gets the zoom and resolutions that
  // ScreenFontTenths needs, and the created mark without which AnnotationAt passes it over.
  // Entries at or beyond m_windowCount are neither searched there nor saved by AnnotationLines.
  m_windowCount = 0;
  m_editing = nullptr;
  m_selected = nullptr;
  m_annotationsChanged = false;
  for (CAnnotationWnd* a : m_annotations) {
    a->m_screenDpi = kAnnotationScreenDpi;
    a->m_imageDpi = m_imageCtrl.GetXResolution();
    a->m_zoom = m_zoom;
    a->m_created = true;
  }
  m_windowCount = static_cast<int>(m_annotations.size());
  Refresh(false);
}

// Frees the annotations, which the canvas owns by now. m_editing and m_selected point into the
// list and are cleared with it; an EndAnnotationEdit still queued by the edit box then finds no
// annotation and returns, and text not yet taken over is dropped.
void CViewerImageWnd::DestroyAnnotationWindows() {
  if (m_edit) m_edit->Hide();
  m_editing = nullptr;
  m_selected = nullptr;
  for (CAnnotationWnd* a : m_annotations) delete a;
  m_annotations.clear();
  m_windowCount = 0;
  Refresh(false);
}

void CViewerImageWnd::ShowAnnotationWindows() {
  m_annotationsHidden = false;
  Refresh(false);
}
// Only sets a flag: AnnotationAt finds nothing while it is set, but AnnotationLines still returns
// the hidden annotations.
void CViewerImageWnd::HideAnnotationWindows() {
  m_annotationsHidden = true;
  Refresh(false);
}
void CViewerImageWnd::AttachAnnotationWindows() { ShowAnnotationWindows(); }

std::vector<std::string> CViewerImageWnd::AnnotationLines() const {
  std::vector<std::string> lines;
  // The second test keeps the index inside the list should the count be larger.
  for (int i = 0; i < m_windowCount && i < static_cast<int>(m_annotations.size()); ++i) {
    const CAnnotationWnd* a = m_annotations[i];
    // This is how a deletion reaches the saved data: the object is still in the list, but its line
    // is left out.
    if (a->m_deleted) continue;
    std::string line;
    FormatAnnotationLine(a->ToItem(), line);
    lines.push_back(line);
  }
  return lines;
}

// The right and bottom edges are exclusive; SetAnnotationRectFromWindow is the way back.
wxRect CViewerImageWnd::AnnotationWindowRect(const CAnnotationWnd* a) const {
  const wxPoint tl = ImageToWindow(wxPoint(a->m_left, a->m_top));
  const wxPoint br = ImageToWindow(wxPoint(a->m_right, a->m_bottom));
  return wxRect(tl, wxSize(br.x - tl.x, br.y - tl.y));
}

void CViewerImageWnd::SetAnnotationRectFromWindow(CAnnotationWnd* a, const wxRect& r) {
  const wxPoint tl = WindowToImage(r.GetTopLeft());
  // GetRight and GetBottom name the last pixel inside, so 1 is added: x = 10 with width 20 gives
  // 29, and the edge is 30.
  const wxPoint br = WindowToImage(wxPoint(r.GetRight() + 1, r.GetBottom() + 1));
  a->m_left = tl.x;
  a->m_top = tl.y;
  a->m_right = br.x;
  a->m_bottom = br.y;
  m_annotationsChanged = true;
  m_undoState = 0;
  Refresh(false);
}

// `dx` and `dy` are window pixels. Returns false and changes nothing when the move would put the
// annotation wholly outside the image; hanging partly over an edge is allowed.
bool CViewerImageWnd::MoveAnnotationBy(CAnnotationWnd* a, int dx, int dy) {
  // Truncates towards zero: at zoom 0.5 a step of 5 becomes 10 image pixels, at zoom 2 a step of 1
  // becomes 0. Both edges get the same shift, so the size is kept.
  const int ix = static_cast<int>(dx / m_zoom), iy = static_cast<int>(dy / m_zoom);
  const int w = static_cast<int>(m_imageCtrl.GetImageWidth());
  const int h = static_cast<int>(m_imageCtrl.GetImageHeight());
  if (a->m_right + ix <= 0 || a->m_bottom + iy <= 0 || a->m_left + ix >= w || a->m_top + iy >= h)
    return false;
  a->m_left += ix;
  a->m_right += ix;
  a->m_top += iy;
  a->m_bottom += iy;
  m_annotationsChanged = true;
  m_undoState = 0;
  Refresh(false);
  return true;
}

// `p` is in window coordinates. The selected annotation is returned without a look at its deleted
// mark, which holds because DeleteAnnotation deselects before it marks.
CAnnotationWnd* CViewerImageWnd::AnnotationAt(const wxPoint& p) {
  if (m_annotationsHidden) return nullptr;
  // The topmost first: the list is drawn in order, the selected one last.
  if (m_selected && AnnotationWindowRect(m_selected).Inflate(kGrow).Contains(p)) return m_selected;
  for (int i = m_windowCount - 1; i >= 0; --i) {
    CAnnotationWnd* a = m_annotations[i];
    if (!a->m_deleted && a->m_created && AnnotationWindowRect(a).Contains(p)) return a;
  }
  return nullptr;
}

// Null only deselects. The pointer and the annotation's own flag are changed together here and
// have to agree. Selecting moves the focus to the canvas, so an edit box that had it loses it and
// its edit ends.
void CViewerImageWnd::SelectAnnotation(CAnnotationWnd* a) {
  if (m_selected) m_selected->m_selected = false;
  m_selected = a;
  if (a) {
    a->m_selected = true;
    // Selecting counts as a change: the image undo is no longer offered.
    m_annotationsChanged = true;
    m_undoState = 0;
    SetFocus();
  }
  Refresh(false);
}

void CViewerImageWnd::DeleteAnnotation(CAnnotationWnd* a) {
  if (!a) return;
  if (m_selected == a) SelectAnnotation(nullptr);
  // Only marked: the object stays in the list, so indexes and pointers held elsewhere remain valid
  // until DestroyAnnotationWindows frees it.
  a->m_deleted = true;
  m_annotationsChanged = true;
  m_undoState = 0;
  Refresh(false);
}

// Does nothing for null or for kinds other than text boxes and links.
void CViewerImageWnd::BeginAnnotationEdit(CAnnotationWnd* a) {
  if (!a || (a->m_kind != ANNOTATION_TEXT_BOX && a->m_kind != ANNOTATION_URL_TEXT)) return;
  // Stores the text of the edit in progress before m_editing is given to another annotation.
  if (m_editing) EndAnnotationEdit();
  SelectAnnotation(nullptr);
  // One edit control is made on first use and then reused, so its handlers are bound once.
  if (!m_edit) {
    m_edit = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxBORDER_SIMPLE);
    m_edit->Bind(wxEVT_KILL_FOCUS, &CViewerImageWnd::OnEditKillFocus, this);
    m_edit->Bind(wxEVT_TEXT, &CViewerImageWnd::OnEditText, this);
  }
  m_editing = a;
  const wxRect r = AnnotationWindowRect(a);
  // A small annotation still gets an edit box of at least 40 x 20 pixels.
  m_edit->SetSize(r.x, r.y, std::max(r.width, 40), std::max(r.height, 20));
  // ChangeValue sends no text event, so OnEditText does not run on the loaded text. DiscardEdits
  // then clears the modified flag, which EndAnnotationEdit reads to see whether the user typed.
  m_edit->ChangeValue(platform::ui::ToWx(a->m_text));
  m_edit->DiscardEdits();
  m_edit->Show();
  m_edit->SetFocus();
  Refresh(false);
}

void CViewerImageWnd::OnEditKillFocus(wxFocusEvent& event) {
  event.Skip();
  // Ending the edit hides the control and moves the focus, so it waits until this focus event has
  // been handled.
  if (m_editing) CallAfter([this] { EndAnnotationEdit(); });
}

// Enter ends a link: its line break is removed.
void CViewerImageWnd::OnEditText(wxCommandEvent& event) {
  event.Skip();
  if (!m_editing || m_editing->m_kind != ANNOTATION_URL_TEXT || !m_edit) return;
  std::string text = platform::ui::FromWx(m_edit->GetValue());
  if (text.find('\n') == std::string::npos) return;
  std::string joined;
  for (char c : text)
    if (c != '\r' && c != '\n') joined += c;
  if (joined.size() > 1023) joined.resize(1023);
  // ChangeValue sends no event, so this handler is not entered again, but it resets the modified
  // flag; MarkDirty sets it once more.
  m_edit->ChangeValue(platform::ui::ToWx(joined));
  m_edit->MarkDirty();
  CallAfter([this] { EndAnnotationEdit(); });
}

// Can be called when no edit is open, which happens when a queued call arrives after the edit has
// already ended.
void CViewerImageWnd::EndAnnotationEdit() {
  if (!m_editing || !m_edit) return;
  CAnnotationWnd* a = m_editing;
  // Cleared before Hide and SetFocus: the loss of focus they cause then finds no edit and queues
  // no second end.
  m_editing = nullptr;
  std::string text = platform::ui::FromWx(m_edit->GetValue());
  // An edit never stores an empty text; two spaces take its place.
  if (text.empty()) text = "  ";
  if (m_edit->IsModified() || text != a->m_text) m_annotationsChanged = true;
  a->m_text = text;
  m_edit->Hide();
  // Has to follow the assignment of m_text, which is what gets measured.
  if (a->m_kind == ANNOTATION_URL_TEXT) FitLinkToText(a);
  SetFocus();
  Refresh(false);
}

// A link's box fits its text: as wide as the text plus half its height, as
// high as the text plus 2, measured with the link's screen font.
void CViewerImageWnd::FitLinkToText(CAnnotationWnd* a) {
  // Measured by the same text engine that draws it.
  img::CImage scratch;
  // The one-pixel image only provides a canvas to measure with. If it cannot be made, the box
  // keeps its size.
  if (img::CImage::Create(1, 1, 24, scratch) != 0) return;
  img::FontSpec font;
  font.face = a->m_font.lfFaceName;
  // Tenths of a point to pixels, with 720 tenths to the inch; adding 360 rounds to the nearest. At
  // 96 dpi, 160 gives (15360 + 360) / 720 = 21.
  font.height = -((a->ScreenFontTenths() * kAnnotationScreenDpi + 360) / 720);
  font.weight = a->m_font.lfWeight > 0 ? a->m_font.lfWeight : 400;
  font.italic = a->m_font.lfItalic != 0;
  font.underline = a->m_font.lfUnderline != 0;
  // Far larger than a link's text needs, so the box does not limit the measurement; the call below
  // puts the measured size into it.
  img::CanvasRect extent{0, 0, 1 << 20, 1 << 20};
  {
    img::CImageCanvas canvas(scratch);
    canvas.DrawText(a->m_text, extent, img::kTextNoPrefix | img::kTextCalcRect, font, 0, false, 0);
  }
  const int width = extent.right - extent.left, height = extent.bottom - extent.top;
  const wxRect r = AnnotationWindowRect(a);
  // The top-left corner stays. A text of 100 x 20 gets a box of 110 x 22, which is stored in image
  // coordinates and marked as a change.
  SetAnnotationRectFromWindow(a, wxRect(r.x, r.y, width + height / 2, height + 2));
}

// Returns false with the annotation untouched when the dialog is cancelled. Marking the change and
// refitting a link are left to the caller.
bool CViewerImageWnd::ChooseAnnotationFont(CAnnotationWnd* a) {
  wxFontData data;
  // m_fontSize is in tenths of a point, so 160 opens the dialog at 16; sizes below one point are
  // raised to 1.
  wxFontInfo info(std::max(1, static_cast<int>(a->m_fontSize / 10)));
  info.FaceName(wxString::FromUTF8(img::MapFontFamily(a->m_font.lfFaceName)))
      .Bold(a->m_font.lfWeight >= 700)
      .Italic(a->m_font.lfItalic != 0)
      .Underlined(a->m_font.lfUnderline != 0)
      .Strikethrough(a->m_font.lfStrikeOut != 0);
  data.SetInitialFont(wxFont(info));
  // A COLORREF has red in its lowest byte: 0x00FFFF is red and green, so yellow. The same order is
  // packed again below.
  data.SetColour(wxColour(a->m_color & 0xFF, (a->m_color >> 8) & 0xFF, (a->m_color >> 16) & 0xFF));
  data.EnableEffects(true);
  wxFontDialog dialog(this, data);
  // Annotations are drawn at every zoom and burned in at the page's
  // resolution: only fonts that scale are offered.
  platform::ui::OfferOnlyOutlineFonts(dialog);
  if (dialog.ShowModal() != wxID_OK) return false;
  const wxFontData& chosen = dialog.GetFontData();
  const wxFont font = chosen.GetChosenFont();
  const std::string face = platform::ui::FromWx(font.GetFaceName());
  // Cuts a long name to the size of the field and always terminates it.
  std::snprintf(a->m_font.lfFaceName, sizeof a->m_font.lfFaceName, "%s", face.c_str());
  // The weight is reduced to two values, bold or normal, whatever the chosen font has.
  a->m_font.lfWeight = font.GetWeight() >= wxFONTWEIGHT_BOLD ? 700 : 400;
  a->m_font.lfItalic = font.GetStyle() == wxFONTSTYLE_ITALIC ? 1 : 0;
  a->m_font.lfUnderline = font.GetUnderlined() ? 1 : 0;
  a->m_font.lfStrikeOut = font.GetStrikethrough() ? 1 : 0;
  // The fraction survives: 10.5 points become 105, a size that none of the menu's entries matches.
  a->m_fontSize = static_cast<LONG>(font.GetFractionalPointSize() * 10);
  const wxColour c = chosen.GetColour();
  if (c.IsOk()) a->m_color = static_cast<COLORREF>(c.Red() | (c.Green() << 8) | (c.Blue() << 16));
  return true;
}

// Returns true only when the link was resolved and the system accepted it. A refused link is
// reported to the user, a failed start only through the result.
bool CViewerImageWnd::OpenAnnotationLink(CAnnotationWnd* a) {
  if (!a || a->m_kind != ANNOTATION_URL_TEXT) return false;
  if (m_selected == a) SelectAnnotation(nullptr);
  std::string target;
  if (!ResolveAnnotationLink(a->m_text, m_documentFolder, target)) {
    AfxMessageBox(("このリンクは開けません。\n" + a->m_text).c_str(), MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  const auto result = reinterpret_cast<std::intptr_t>(
      ShellExecute(nullptr, "open", target.c_str(), nullptr, m_documentFolder.c_str(), 10));
  // ShellExecute reports success with a value above 32; smaller ones are error codes.
  return result > 32;
}

// Carries out a command on one annotation. Commands that do not apply to its kind or bring no new
// value mostly return at once, so that the shared end, which marks the change, drops the image
// undo and deselects, is reached after a change.
void CViewerImageWnd::OnAnnotationCommand(CAnnotationWnd* a, int id) {
  if (!a) return;
  // Indexed by id - 3100, so the order must match the names and colours in ShowContextMenu: 3102
  // is 0xFF0000, blue.
  static const COLORREF highlights[] = {0x00FFFF, 0xFFFF00, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF00FF};
  // Tenths of a point, indexed by id - 3085 and in the same order as in ShowContextMenu: 3087 sets
  // 160, which is 16 points.
  static const LONG sizes[] = {80, 120, 160, 240, 360, 480, 720};
  bool keepSelected = false;
  if (id == 3080) {
    DeleteAnnotation(a);
    return;
  }
  if (id == 3081) {
    BeginAnnotationEdit(a);
    return;
  }
  if (id == 3082) {
    // A highlight takes its colour from its own menu only.
    if (a->m_kind == ANNOTATION_HIGHLIGHT) return;
    CViewerColorDialog dialog(a->m_color, this);
    if (dialog.DoModal() != IDOK || dialog.GetColor() == a->m_color) return;
    a->m_color = dialog.GetColor();
  } else if (id == 3083) {
    if (a->m_kind != ANNOTATION_TEXT_BOX) return;
    CViewerColorDialog dialog(a->m_backColor, this);
    if (dialog.DoModal() != IDOK || dialog.GetColor() == a->m_backColor) return;
    a->m_backColor = dialog.GetColor();
  } else if (id == 3084) {
    if (a->m_kind != ANNOTATION_TEXT_BOX && a->m_kind != ANNOTATION_URL_TEXT) return;
    if (!ChooseAnnotationFont(a)) return;
    if (a->m_kind == ANNOTATION_URL_TEXT) FitLinkToText(a);
  } else if (id >= 3085 && id <= 3091) {
    if (a->m_fontSize == sizes[id - 3085]) return;
    a->m_fontSize = sizes[id - 3085];
    // A text box stays selected after a change of size; other kinds are deselected below.
    keepSelected = a->m_kind == ANNOTATION_TEXT_BOX;
    // Runs after the new size is stored, because the measuring font is derived from it.
    if (a->m_kind == ANNOTATION_URL_TEXT) FitLinkToText(a);
  } else if (id == 32871) {
    // Flips the lowest bit, the frame of a text box, and keeps the others. For an arrow the same
    // field holds the corner number instead.
    a->m_option ^= 1;
  } else if (id >= 3100 && id <= 3105) {
    if (a->m_color == highlights[id - 3100]) return;
    a->m_color = highlights[id - 3100];
  } else if (id >= 3110 && id <= 3113) {
    if (a->m_option == id - 3109) return;
    // 3110 to 3113 become 1 to 4, the corner numbers that ArrowDirection returns.
    a->m_option = id - 3109;
  } else if (id >= 3120 && id <= 3127) {
    if (a->m_lineWidth == id - 3119) return;
    // 3120 to 3127 become widths 1 to 8.
    a->m_lineWidth = id - 3119;
  } else {
    return;
  }
  m_annotationsChanged = true;
  m_undoState = 0;
  if (!keepSelected) SelectAnnotation(nullptr);
  Refresh(false);
}

// Builds the menu for the annotation's kind, ticks the current values and passes the choice to
// OnAnnotationCommand. The ids are fixed there, so an entry added here needs its branch there.
void CViewerImageWnd::ShowContextMenu(CAnnotationWnd* a, const wxPoint& p) {
  wxMenu menu;
  auto item = [&](int id, const char* text, bool check) {
    wxMenuItem* entry = menu.AppendCheckItem(id, platform::ui::ToWx(text));
    entry->Check(check);
  };
  menu.Append(3080, platform::ui::ToWx("削除(&D)"));
  menu.AppendSeparator();
  // Each size, corner and width has a key of its own: a digit of the
  // number; for the corners Q, W, A and S, which lie on the keyboard as the
  // corners do.
  static const char* sizeTexts[] = {"&8", "&12", "1&6", "&24", "&36", "&48", "&72"};
  static const LONG sizes[] = {80, 120, 160, 240, 360, 480, 720};
  switch (a->m_kind) {
    case ANNOTATION_TEXT_BOX:
    case ANNOTATION_URL_TEXT:
      menu.Append(3081, platform::ui::ToWx("編集(&E)"));
      // Ticked by exact equality, so a size from the font dialog that is not in the table leaves
      // every size unticked.
      for (int i = 0; i < 7; ++i) item(3085 + i, sizeTexts[i], a->m_fontSize == sizes[i]);
      if (a->m_kind == ANNOTATION_TEXT_BOX) item(32871, "枠(&W)", (a->m_option & 1) != 0);
      break;
    case ANNOTATION_HIGHLIGHT: {
      static const char* names[] = {"黄色(&Y)", "シアン(&C)", "青(&B)",
                                    "緑(&G)",   "赤(&R)",     "マゼンダ(&M)"};
      static const COLORREF colours[] = {0x00FFFF, 0xFFFF00, 0xFF0000,
                                         0x00FF00, 0x0000FF, 0xFF00FF};
      for (int i = 0; i < 6; ++i) item(3100 + i, names[i], a->m_color == colours[i]);
      break;
    }
    case ANNOTATION_ARROW: {
      static const char* corners[] = {"左上(&Q)", "右上(&W)", "左下(&A)", "右下(&S)"};
      for (int i = 0; i < 4; ++i) item(3110 + i, corners[i], a->m_option == i + 1);
      for (int i = 0; i < 8; ++i)
        item(3120 + i, ("&" + std::to_string(i + 1)).c_str(), a->m_lineWidth == i + 1);
      break;
    }
    default:
      break;
  }
  // Waits for the choice and returns its id; closing the menu without a choice gives wxID_NONE and
  // nothing is run.
  const int chosen = GetPopupMenuSelectionFromUser(menu, p);
  if (chosen != wxID_NONE) OnAnnotationCommand(a, chosen);
}

void CViewerImageWnd::ShowImagePopup(const wxPoint& p) {
  wxMenu menu;
  menu.Append(3076, platform::ui::ToWx("拡大(&I)"));
  menu.Append(3075, platform::ui::ToWx("縮小(&O)"));
  const int chosen = GetPopupMenuSelectionFromUser(menu, p);
  // The first argument is true for enlarging and false for reducing; the menu's point is passed
  // along. Closing the menu leaves the zoom as it is.
  if (chosen == 3076 || chosen == 3075) ZoomStep(chosen == 3076, true, p.x, p.y);
}
