// The annotations of the page on the viewer's image canvas. GTK cannot draw
// transparent child windows over the picture, so an annotation is an object
// the canvas draws into its own picture and hit-tests itself: selection,
// handles, moving, resizing, in-place editing and the context menu are all
// the canvas's. The object keeps the fields a saved annotation line needs.
#pragma once

#include <string>

#include "store/desktop_db.h"

// The control id by which the viewer recognises annotations among the
// canvas's children when it saves them.
constexpr long kAnnotationCtrlId = 0xAABBCC;

class CAnnotationWnd {
 public:
  CAnnotationWnd();

  // The record form, with the window text as the text.
  AnnotationItem ToItem() const;
  void FromItem(const AnnotationItem& item);

  int GetDlgCtrlID() const { return static_cast<int>(kAnnotationCtrlId); }
  bool IsDeleted() const { return m_deleted; }
  const std::string& GetWindowText() const { return m_text; }
  void SetWindowText(const std::string& text) { m_text = text; }

  // The font height on screen in tenths of a point: zoom x (image / screen
  // resolution) x font size, at least 8.
  int ScreenFontTenths() const;

  LONG m_kind = ANNOTATION_TEXT_BOX;
  LONG m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
  LONG m_option = 0;
  LONG m_lineWidth = 0;
  COLORREF m_color = 0x000000;
  COLORREF m_backColor = 0xFFFFFF;
  LONG m_fontSize = 160;
  LOGFONT m_font{};
  std::string m_text;

  bool m_deleted = false;
  bool m_selected = false;
  bool m_created = false;  // the canvas shows it
  double m_zoom = 1.0;
  int m_screenDpi = 96;
  int m_imageDpi = 96;
};

// The part of a selected annotation a press at `x`, `y` (relative to its
// rectangle of `width` x `height`) takes: 0 the whole (move), 1 to 4 the
// corner dragged (top-left, top-right, bottom-left, bottom-right), chosen by
// 12-pixel bands along the edges.
int AnnotationDragMode(int width, int height, int x, int y);

struct CanvasRectI {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const CanvasRectI&) const = default;
};

// The rectangle with corner `mode` (1 to 4) dragged to (x, y), kept at least
// 17 pixels wide and high.
CanvasRectI ResizeByCorner(const CanvasRectI& rect, int mode, int x, int y);

// The corner an arrow drawn from the start to the end points at: 1 top-left,
// 2 top-right, 3 bottom-left, 4 bottom-right; straight above or below counts
// as right, straight left or right as below. 0 when the points are equal.
int ArrowDirection(int startX, int startY, int endX, int endY);

// What a double click on a link annotation opens. Web and mail addresses
// (http, https, mailto) are opened as they are; anything else must name a
// file inside the document's folder, which is opened with its type's
// application. A link annotation's text comes from a database every user of
// the desktop can write, so other schemes, paths leaving the folder and
// programs are refused. `target` receives what to open.
bool ResolveAnnotationLink(const std::string& text, const std::string& folder, std::string& target);
