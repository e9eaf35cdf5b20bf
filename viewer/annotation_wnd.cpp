/*
 * Holds the data of an annotation and the rules for its geometry and links, without drawing
 * anything. ToItem and FromItem copy the same set of fields to and from the saved record, so a new
 * saved field has to be added to both. AnnotationDragMode gives the corner number that
 * ResizeByCorner takes. ResolveAnnotationLink turns a link's text into the address or path to
 * open, or refuses it.
 */
#include "viewer/annotation_wnd.h"

#include "common/sjis_scan.h"

#include <algorithm>
#include <cstring>

namespace {

// Changes ASCII letters byte by byte, which can also hit the second byte of a double-byte
// character. The result is therefore only compared; the target is built from the text as written.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool StartsWith(const std::string& text, const char* head) {
  return text.compare(0, std::strlen(head), head) == 0;
}

std::string Trimmed(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\r' || text[b] == '\n')) ++b;
  while (e > b &&
         (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r' || text[e - 1] == '\n'))
    --e;
  return text.substr(b, e - b);
}

}  // namespace

CAnnotationWnd::CAnnotationWnd() {
  // The other members are zero from m_font's initialiser. The size is kept in m_fontSize, not in
  // lfHeight.
  m_font.lfWeight = 400;
  m_font.lfCharSet = 128;
  m_font.lfOutPrecision = 3;
  m_font.lfClipPrecision = 2;
  m_font.lfQuality = 1;
  m_font.lfPitchAndFamily = 17;
  std::strcpy(m_font.lfFaceName, "ＭＳ 明朝");
}

AnnotationItem CAnnotationWnd::ToItem() const {
  AnnotationItem item;
  item.Kind = m_kind;
  item.Left = m_left;
  item.Top = m_top;
  item.Right = m_right;
  item.Bottom = m_bottom;
  item.Text = m_text;
  item.Color = m_color;
  item.BackColor = m_backColor;
  item.FontSize = m_fontSize;
  item.Font = m_font;
  item.Option = m_option;
  item.LineWidth = m_lineWidth;
  return item;
}

// Leaves the display state alone: deleted, selected, created, zoom and the two resolutions.
void CAnnotationWnd::FromItem(const AnnotationItem& item) {
  m_kind = item.Kind;
  m_left = item.Left;
  m_top = item.Top;
  m_right = item.Right;
  m_bottom = item.Bottom;
  m_text = item.Text;
  m_color = item.Color;
  m_backColor = item.BackColor;
  m_fontSize = item.FontSize;
  m_font = item.Font;
  m_option = item.Option;
  m_lineWidth = item.LineWidth;
}

int CAnnotationWnd::ScreenFontTenths() const {
  const int screen = m_screenDpi > 0 ? m_screenDpi : 96;
  // For example zoom 0.5, a 200 dpi image, a 96 dpi screen and size 160 give 166.
  const int tenths =
      static_cast<int>(m_zoom * (static_cast<double>(m_imageDpi) / screen) * m_fontSize);
  return std::max(tenths, 8);
}

int AnnotationDragMode(int width, int height, int x, int y) {
  const bool top = y < 12, bottom = y >= height - 12;
  const bool left = x < 12, right = x >= width - 12;
  // In a box under 24 pixels the bands overlap and the order of the tests decides: at width 20, x
  // = 10 is in both side bands and counts as left.
  if (top && left) return 1;
  if (top && right) return 2;
  if (bottom && left) return 3;
  if (bottom && right) return 4;
  return 0;
}

CanvasRectI ResizeByCorner(const CanvasRectI& rect, int mode, int x, int y) {
  CanvasRectI r = rect;
  switch (mode) {
    case 1:
      // The opposite corner stays fixed. With right = 100, dragging to x = 95 gives left = min(95,
      // 83) = 83.
      r.left = std::min(x, r.right - 17);
      r.top = std::min(y, r.bottom - 17);
      break;
    case 2:
      r.right = std::max(x, r.left + 17);
      r.top = std::min(y, r.bottom - 17);
      break;
    case 3:
      r.left = std::min(x, r.right - 17);
      r.bottom = std::max(y, r.top + 17);
      break;
    case 4:
      r.right = std::max(x, r.left + 17);
      r.bottom = std::max(y, r.top + 17);
      break;
    default:
      break;
  }
  return r;
}

int ArrowDirection(int startX, int startY, int endX, int endY) {
  if (startX == endX && startY == endY) return 0;
  const bool leftOf = endX < startX;  // straight above or below counts as right
  const bool above = endY < startY;   // straight left or right counts as below
  if (above) return leftOf ? 1 : 2;
  return leftOf ? 3 : 4;
}

bool ResolveAnnotationLink(const std::string& text, const std::string& folder,
                           std::string& target) {
  // Cleared first, so a refusal leaves no old target behind.
  target.clear();
  const std::string link = Trimmed(text);
  if (link.empty()) return false;
  const std::string lower = Lower(link);
  if (StartsWith(lower, "http://") || StartsWith(lower, "https://") ||
      StartsWith(lower, "mailto:")) {
    target = link;
    return true;
  }
  // Any other scheme (file:, javascript:, ...), a drive, an absolute path,
  // or a way out of the folder is refused. ':', '.' and '/' never occur as
  // the second byte of a double-byte character, so a byte scan finds them.
  if (link.find(':') != std::string::npos) return false;
  if (link[0] == '\\' || link[0] == '/') return false;
  if (link.find("..") != std::string::npos) return false;
  // Without a folder the joined path would start at the root.
  if (folder.empty()) return false;
  // Programs are not started from a link.
  const std::size_t dot = link.rfind('.');
  if (dot == std::string::npos) return false;
  // Taken after the last dot and lowered, so "a.pdf.EXE" is compared as "exe".
  const std::string ext = Lower(link.substr(dot + 1));
  for (const char* program : {"exe", "com", "bat", "cmd", "sh", "desktop", "pif", "scr", "lnk"})
    if (ext == program) return false;
  target = folder;
  // The second byte of a double-byte character can be 0x5C, so comparing the last byte alone could
  // mistake it for a separator.
  if (!common::EndsWithCharSjis(target, '\\')) target += '\\';
  for (char c : link) target += c == '/' ? '\\' : c;
  return true;
}
