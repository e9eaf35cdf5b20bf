/*
 * Draws on an image through a cairo copy of it with one 32-bit word per pixel, whatever the
 * image's own depth. The constructor expands the pixels into that copy; fills, blits and pixel
 * reads touch its memory directly, while lines and text go through cairo. Direct writes are
 * therefore framed by a surface flush before and a mark-dirty after, so that cairo and the memory
 * agree. Each drawing step also widens one dirty rectangle, and the image itself stays as it was
 * until Commit converts that rectangle back to the image's depth and palette.
 */
#include "platform/imaging/canvas.h"

#include <cairo.h>
#include <leptonica/allheaders.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/imaging/codecs.h"
#include "platform/imaging/process.h"
#include "platform/imaging/result.h"
#include "platform/text/cp932.h"

namespace platform::imaging {
namespace {

using detail::RowWords;

// A Colour has red in its low byte and cairo's word has blue there, so the outer two bytes change
// places: red 0x0000FF becomes 0xFFFF0000. The top byte is set to 0xFF; code that compares colours
// masks it off first.
inline std::uint32_t ToCairo(Colour c) {
  return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline Colour FromCairo(std::uint32_t v) {
  return ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
}
void SetSource(cairo_t* cr, Colour c) {
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                       ((c >> 16) & 0xFF) / 255.0);
}

bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

}  // namespace

// The tests run on the UTF-8 form and are case-sensitive, and their order decides: a fixed-pitch
// name wins over a mincho one, and an empty name gets the proportional gothic. "MS PMincho"
// contains both "Mincho" and " P", so it gives IPAPMincho. Each result is a list, so that Pango
// can fall back to a later family.
std::string MapFontFamily(std::string_view cp932Face) {
  std::string face = platform::text::ToUtf8Lossy(cp932Face);
  bool mincho = Contains(face, reinterpret_cast<const char*>(u8"明朝")) ||
                Contains(face, "Mincho") || Contains(face, "mincho") || Contains(face, "Serif");
  bool proportional = Contains(face, reinterpret_cast<const char*>(u8"Ｐ")) ||
                      Contains(face, " P") || Contains(face, "UI") || Contains(face, "PGothic") ||
                      Contains(face, "PMincho");
  bool fixed = Contains(face, "Courier") || Contains(face, "Mono");
  if (fixed) return "Noto Sans Mono CJK JP,IPAGothic,monospace";
  if (mincho)
    return proportional ? "IPAPMincho,Noto Serif CJK JP,serif"
                        : "IPAMincho,Noto Serif CJK JP,serif";
  if (face.empty() || proportional) return "IPAPGothic,Noto Sans CJK JP,sans-serif";
  return "IPAGothic,Noto Sans CJK JP,sans-serif";
}

// The context `cr` exists only when the pixels were loaded, so a null one marks a canvas that
// cannot be drawn on (Ok).
struct CImageCanvas::State {
  CImage* img = nullptr;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  bool committed = false;
  bool bilevel = false;
  // Bounds of everything drawn, to limit the write back.
  int dirtyL = 0, dirtyT = 0, dirtyR = 0, dirtyB = 0;
  bool dirty = false;

  // The stride is in bytes and may exceed four times the width, so the row is found by bytes
  // before the cast. Direct readers and writers flush the surface first.
  std::uint32_t* Row(int y) {
    return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                            static_cast<std::ptrdiff_t>(y) *
                                                cairo_image_surface_get_stride(surface));
  }
  // Right and bottom are exclusive. The area is clipped to the image first, so Commit can walk the
  // bounds without checks of its own; an area that is empty or wholly outside changes nothing. The
  // bounds are one rectangle: two far corners make everything between them dirty.
  void Touch(int l, int t, int r, int b) {
    l = std::max(l, 0);
    t = std::max(t, 0);
    r = std::min(r, img->Width());
    b = std::min(b, img->Height());
    if (r <= l || b <= t) return;
    if (!dirty) {
      dirtyL = l, dirtyT = t, dirtyR = r, dirtyB = b;
      dirty = true;
      return;
    }
    dirtyL = std::min(dirtyL, l);
    dirtyT = std::min(dirtyT, t);
    dirtyR = std::max(dirtyR, r);
    dirtyB = std::max(dirtyB, b);
  }
};

// The canvas keeps a pointer to the image and its destructor may still call Commit, so the image
// must outlive the canvas and keep its size. An empty image or a failed surface leaves the canvas
// not Ok, and the drawing calls then do nothing.
CImageCanvas::CImageCanvas(CImage& img) : m(std::make_unique<State>()) {
  m->img = &img;
  if (img.Empty()) return;
  Pix* pix = img.GetPix();
  if (!pix) return;
  int w = img.Width(), h = img.Height();
  m->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(m->surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(m->surface);
    m->surface = nullptr;
    return;
  }
  cairo_surface_flush(m->surface);
  m->bilevel = img.Bits() == 1;
  std::vector<std::uint32_t> lut;
  for (Colour c : img.Palette()) lut.push_back(ToCairo(c));
  for (int y = 0; y < h; ++y) {
    std::uint32_t* dst = m->Row(y);
    const std::uint32_t* src = RowWords(pix, y);
    if (img.Bits() > 8) {
      // Leptonica keeps red in the top byte of a 32-bit pixel, so a shift by 8 gives cairo's
      // order: 0x11223300 becomes 0x00112233.
      for (int x = 0; x < w; ++x) dst[x] = 0xFF000000u | (src[x] >> 8);
    } else {
      for (int x = 0; x < w; ++x) dst[x] = lut[detail::GetIndex(pix, x, y)];
    }
  }
  cairo_surface_mark_dirty(m->surface);
  m->cr = cairo_create(m->surface);
  // Without antialiasing a line brings no blended shades, which a palette image would have to
  // replace with its nearest entries. Text sets its own mode in DrawText.
  cairo_set_antialias(m->cr, CAIRO_ANTIALIAS_NONE);
}

CImageCanvas::~CImageCanvas() {
  if (!m->committed) Commit();
  if (m->cr) cairo_destroy(m->cr);
  if (m->surface) cairo_surface_destroy(m->surface);
}

bool CImageCanvas::Ok() const { return m->cr != nullptr; }
int CImageCanvas::Width() const { return m->img ? m->img->Width() : 0; }
int CImageCanvas::Height() const { return m->img ? m->img->Height() : 0; }

// Right and bottom are exclusive. The pixels are set directly, without cairo's clip or blending,
// so GetPixel gives back exactly this colour.
void CImageCanvas::FillRect(const CanvasRect& r, Colour colour) {
  if (!Ok()) return;
  int l = std::max(r.left, 0), t = std::max(r.top, 0);
  int rr = std::min(r.right, Width()), b = std::min(r.bottom, Height());
  if (rr <= l || b <= t) return;
  cairo_surface_flush(m->surface);
  std::uint32_t v = ToCairo(colour);
  for (int y = t; y < b; ++y) std::fill(m->Row(y) + l, m->Row(y) + rr, v);
  cairo_surface_mark_dirty(m->surface);
  m->Touch(l, t, rr, b);
}

// The four strips lie inside the rectangle and overlap at the corners. With left 10, right 20 and
// thickness 3 the sides cover 10 to 13 and 17 to 20; a thickness beyond the size is cut to it,
// which fills the whole rectangle.
void CImageCanvas::FrameRect(const CanvasRect& r, Colour colour, int thickness) {
  if (r.right - r.left <= 0 || r.bottom - r.top <= 0 || thickness <= 0) return;
  FillRect({r.left, r.top, r.right, std::min(r.bottom, r.top + thickness)}, colour);
  FillRect({r.left, std::max(r.top, r.bottom - thickness), r.right, r.bottom}, colour);
  FillRect({r.left, r.top, std::min(r.right, r.left + thickness), r.bottom}, colour);
  FillRect({std::max(r.left, r.right - thickness), r.top, r.right, r.bottom}, colour);
}

void CImageCanvas::SetPixel(int x, int y, Colour colour) { FillRect({x, y, x + 1, y + 1}, colour); }

Colour CImageCanvas::GetPixel(int x, int y) {
  // No pixel can give this value, since FromCairo leaves the top byte zero.
  if (!Ok() || x < 0 || y < 0 || x >= Width() || y >= Height()) return 0xFFFFFFFFu;
  cairo_surface_flush(m->surface);
  // This is the colour as drawn: on a palette image it stays so even after Commit stored a near
  // palette entry instead.
  return FromCairo(m->Row(y)[x]);
}

void CImageCanvas::Line(int x0, int y0, int x1, int y1, Colour colour, int width, int style) {
  // Style 5 draws nothing; 1 and 2 are broken lines whose lengths grow with the pen, and other
  // values draw a solid line.
  if (!Ok() || style == 5) return;
  int pen = std::max(1, width);
  // Width, cap and dash are set for this line alone; without the save and restore a dash would
  // carry over to the next solid line.
  cairo_save(m->cr);
  SetSource(m->cr, colour);
  cairo_set_line_width(m->cr, pen);
  cairo_set_line_cap(m->cr, pen > 1 ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  if (style == 1) {
    double dash[] = {6.0 * pen, 2.0 * pen};
    cairo_set_dash(m->cr, dash, 2, 0);
  } else if (style == 2) {
    double dash[] = {1.0 * pen, 1.0 * pen};
    cairo_set_dash(m->cr, dash, 2, 0);
  }
  // Pixel centres, so that one-pixel lines cover whole pixels.
  double off = (pen % 2) ? 0.5 : 0.0;
  cairo_move_to(m->cr, x0 + off, y0 + off);
  cairo_line_to(m->cr, x1 + off, y1 + off);
  cairo_stroke(m->cr);
  cairo_restore(m->cr);
  // The margin covers half the pen and its round cap, and the extra one is for the exclusive
  // edges. A pen of 4 from x 10 to 20 reaches 8 to 22 and marks 6 to 25.
  m->Touch(std::min(x0, x1) - pen, std::min(y0, y1) - pen, std::max(x0, x1) + pen + 1,
           std::max(y0, y1) + pen + 1);
}

// Returns the height of the text in pixels, or 0 when the canvas is not Ok. The text passes
// through prefix removal, conversion to UTF-8 and line-end folding before Pango lays it out; the
// layout is then either measured or drawn.
int CImageCanvas::DrawText(std::string_view cp932, CanvasRect& rect, unsigned format,
                           const FontSpec& font, Colour text, bool opaque, Colour back) {
  if (!Ok()) return 0;
  unsigned tabLength = 8;
  // With this flag the second byte of `format` is the tab length, so it is cleared before those
  // bits can be read as flags. A length of 0 keeps the default of 8.
  if (format & kTextTabStop) {
    unsigned length = (format >> 8) & 0xFF;
    if (length) tabLength = length;
    format &= 0xFF;
  }
  // Prefix characters: "&x" shows x, "&&" shows "&".
  std::string source(cp932);
  // Done on the CP932 bytes, where a two-byte character is copied whole so that its second byte is
  // not looked at by itself. "&File" gives "File", "A&&B" gives "A&B", and an "&" at the very end
  // stays.
  if (!(format & kTextNoPrefix)) {
    std::string plain;
    for (std::size_t i = 0; i < source.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(source[i]);
      if (platform::text::IsLeadByte(c) && i + 1 < source.size()) {
        plain += source.substr(i, 2);
        ++i;
      } else if (c == '&' && i + 1 < source.size()) {
        plain += source[++i];
      } else {
        plain += static_cast<char>(c);
      }
    }
    source = plain;
  }
  std::string utf8 = platform::text::ToUtf8Lossy(source);
  // Windows line ends become single breaks.
  std::string lines;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r') {
      lines += '\n';
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
    } else {
      lines += utf8[i];
    }
  }
  if (format & kTextSingleLine) std::replace(lines.begin(), lines.end(), '\n', ' ');

  PangoLayout* layout = pango_cairo_create_layout(m->cr);
  cairo_font_options_t* options = cairo_font_options_create();
  // On a one-bit image grey edges would only be forced to one of its two colours, so the glyphs
  // are drawn without them.
  cairo_font_options_set_antialias(options,
                                   m->bilevel ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
  cairo_font_options_destroy(options);
  PangoFontDescription* desc = pango_font_description_new();
  std::string family = MapFontFamily(font.face);
  pango_font_description_set_family(desc, family.c_str());
  pango_font_description_set_weight(
      desc, static_cast<PangoWeight>(std::clamp(font.weight == 0 ? 400 : font.weight, 100, 1000)));
  pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // A negative height is the em size in pixels, and 0 stands for 16.
  int em = font.height < 0 ? -font.height : font.height;
  if (em == 0) em = 16;
  pango_font_description_set_absolute_size(desc, em * PANGO_SCALE);
  if (font.height > 0) {
    // A positive height is the cell (ascent and descent): scale the em to fit it.
    PangoFontMetrics* metrics =
        pango_context_get_metrics(pango_layout_get_context(layout), desc, nullptr);
    int cell = pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics);
    pango_font_metrics_unref(metrics);
    // The metrics are in Pango units, hence the second PANGO_SCALE. For a height of 20 whose
    // 20-pixel em has a cell of 25, the em becomes 20 * 20 / 25 = 16, and its cell about 20.
    if (cell > 0)
      pango_font_description_set_absolute_size(
          desc, static_cast<double>(em) * em * PANGO_SCALE * PANGO_SCALE / cell);
  }
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  PangoAttrList* attrs = pango_attr_list_new();
  if (font.underline)
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font.strikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  pango_layout_set_text(layout, lines.c_str(), static_cast<int>(lines.size()));
  if (format & (kTextExpandTabs | kTextTabStop)) {
    int charWidth = 0;
    // Measured on a copy, which has the same font, so that the layout keeps its text.
    PangoLayout* probe = pango_layout_copy(layout);
    pango_layout_set_text(probe, "x", 1);
    pango_layout_get_pixel_size(probe, &charWidth, nullptr);
    g_object_unref(probe);
    // One stop is enough, as Pango goes on at the same distance: an "x" of 7 pixels and a length
    // of 8 give stops at 56, 112 and so on.
    PangoTabArray* tabs = pango_tab_array_new_with_positions(
        1, TRUE, PANGO_TAB_LEFT, static_cast<gint>(std::max(1, charWidth) * tabLength));
    pango_layout_set_tabs(layout, tabs);
    pango_tab_array_free(tabs);
  }
  int rectW = rect.right - rect.left, rectH = rect.bottom - rect.top;
  if ((format & kTextWordBreak) && !(format & kTextSingleLine)) {
    // At least 1, because Pango takes a negative width as no wrapping at all.
    pango_layout_set_width(layout, std::max(1, rectW) * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (format & kTextCenter) pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    if (format & kTextRight) pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
  }
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  int textW = logical.width, textH = logical.height;
  // Pango gives an empty text the height of one line, which is kept; only the width is forced to
  // 0.
  if (lines.empty()) textW = 0;

  // Only measures: left and top stay, and right and bottom move to fit the text. A text of 30 by
  // 12 at (5, 5) gives right 35 and bottom 17.
  if (format & kTextCalcRect) {
    rect.right =
        rect.left +
        ((format & kTextWordBreak) ? std::min(std::max(textW, 0), std::max(rectW, textW)) : textW);
    rect.bottom = rect.top + textH;
    g_object_unref(layout);
    return textH;
  }
  int x = rect.left, y = rect.top;
  bool wrapped = (format & kTextWordBreak) && !(format & kTextSingleLine);
  // Without wrapping the layout has no width to align in, so the text is placed by hand; a wrapped
  // one was aligned by Pango above. Right wins when both flags are set.
  if (!wrapped) {
    if (format & kTextCenter) x = rect.left + (rectW - textW) / 2;
    if (format & kTextRight) x = rect.right - textW;
  }
  if (format & kTextSingleLine) {
    if (format & kTextVCenter) y = rect.top + (rectH - textH) / 2;
    if (format & kTextBottom) y = rect.bottom - textH;
  }
  cairo_save(m->cr);
  if (!(format & kTextNoClip)) {
    // An inverted rectangle becomes an empty clip, since cairo would accept a negative size and
    // clip to the mirrored area. The restore below ends the clip.
    cairo_rectangle(m->cr, rect.left, rect.top, std::max(0, rectW), std::max(0, rectH));
    cairo_clip(m->cr);
  }
  if (opaque) {
    // Only behind the text lines, as a device context paints an opaque background.
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
      PangoRectangle line;
      pango_layout_iter_get_line_extents(iter, nullptr, &line);
      // Passed as the first argument, the extents are rounded outwards, so the background covers
      // the whole line.
      pango_extents_to_pixels(&line, nullptr);
      SetSource(m->cr, back);
      cairo_rectangle(m->cr, x + line.x, y + line.y, line.width, line.height);
      cairo_fill(m->cr);
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
  }
  // The glyphs come after all the backgrounds, so that no line's background covers part of a
  // neighbouring line.
  SetSource(m->cr, text);
  cairo_move_to(m->cr, x, y);
  pango_cairo_show_layout(m->cr, layout);
  cairo_restore(m->cr);
  g_object_unref(layout);
  // Unclipped glyphs may reach beyond their logical box, as slanted ones do, so both boxes count,
  // with 2 pixels to spare. Clipped text cannot leave the rectangle.
  if (format & kTextNoClip)
    m->Touch(x + std::min(ink.x, logical.x) - 2, y + std::min(ink.y, logical.y) - 2,
             x + std::max(ink.x + ink.width, logical.x + logical.width) + 2,
             y + std::max(ink.y + ink.height, logical.y + logical.height) + 2);
  else
    m->Touch(rect.left, rect.top, rect.right, rect.bottom);
  return textH;
}

void CImageCanvas::Blit(int x, int y, int width, int height, CImage& src, int sx, int sy,
                        RasterOp op) {
  if (!Ok() || src.Empty()) return;
  // Clip to both images.
  if (sx < 0) {
    // A negative start is cut off on both sides alike, to keep the pixels paired: sx -3, x 5 and
    // width 10 become sx 0, x 8 and width 7.
    x -= sx, width += sx, sx = 0;
  }
  if (sy < 0) {
    y -= sy, height += sy, sy = 0;
  }
  if (x < 0) {
    sx -= x, width += x, x = 0;
  }
  if (y < 0) {
    sy -= y, height += y, y = 0;
  }
  width = std::min({width, Width() - x, src.Width() - sx});
  height = std::min({height, Height() - y, src.Height() - sy});
  if (width <= 0 || height <= 0) return;
  cairo_surface_flush(m->surface);
  for (int j = 0; j < height; ++j) {
    std::uint32_t* dst = m->Row(y + j) + x;
    for (int i = 0; i < width; ++i) {
      // Read from the image and not from a canvas, so drawing on `src` that is not committed yet
      // is not copied. It also means that copying an image onto its own canvas cannot read pixels
      // this loop has just written.
      std::uint32_t s = ToCairo(PixelColour(src, sx + i, sy + j)) & 0xFFFFFF;
      std::uint32_t d = dst[i] & 0xFFFFFF;
      std::uint32_t v;
      // The operations combine colours, not palette indexes: a white source pixel leaves the
      // destination as it is under kRopSrcAnd, a black one under kRopSrcPaint.
      switch (op) {
        case kRopSrcAnd:
          v = s & d;
          break;
        case kRopSrcPaint:
          v = s | d;
          break;
        case kRopSrcInvert:
          v = s ^ d;
          break;
        default:
          v = s;
      }
      dst[i] = 0xFF000000u | v;
    }
  }
  cairo_surface_mark_dirty(m->surface);
  m->Touch(x, y, x + width, y + height);
}

int CImageCanvas::Commit() {
  m->committed = true;
  if (!Ok()) return kErrNoImage;
  if (!m->dirty) return kOk;
  cairo_surface_flush(m->surface);
  CImage& img = *m->img;
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  std::unordered_map<std::uint32_t, unsigned> nearest;
  const std::vector<Colour>& palette = img.Palette();
  bool grey = img.IsGreyscale();
  for (int y = m->dirtyT; y < m->dirtyB; ++y) {
    const std::uint32_t* src = m->Row(y);
    std::uint32_t* dst = RowWords(pix, y);
    for (int x = m->dirtyL; x < m->dirtyR; ++x) {
      std::uint32_t v = src[x] & 0xFFFFFF;
      if (img.Bits() > 8) {
        // The lowest byte is not part of the colour, so the image's own value is kept.
        dst[x] = (v << 8) | (dst[x] & 0xFF);
        continue;
      }
      unsigned index = detail::GetIndex(pix, x, y);
      // A pixel whose colour did not change keeps its index. This matters when the palette holds a
      // colour twice: the search below would move the pixel to the first of the two.
      if ((ToCairo(palette[index]) & 0xFFFFFF) == v) continue;
      Colour c = FromCairo(v);
      unsigned to;
      if (grey) {
        // The weights add up to 256 and 128 rounds, so the result stays within 0 to 255 and serves
        // directly as the index. Pure red gives (255 * 77 + 128) >> 8 = 77.
        to = ((c & 0xFF) * 77 + ((c >> 8) & 0xFF) * 150 + ((c >> 16) & 0xFF) * 29 + 128) >> 8;
      } else {
        // The palette is searched once for each new colour. The map lasts for this call only, so
        // it cannot outlive a palette change between two commits.
        auto it = nearest.find(v);
        if (it != nearest.end()) {
          to = it->second;
        } else {
          // The nearest palette colour, as drawing on a palette bitmap picks it.
          long best = -1;
          to = 0;
          for (std::size_t i = 0; i < palette.size(); ++i) {
            long dr = static_cast<long>(palette[i] & 0xFF) - static_cast<long>(c & 0xFF);
            long dg =
                static_cast<long>((palette[i] >> 8) & 0xFF) - static_cast<long>((c >> 8) & 0xFF);
            long db =
                static_cast<long>((palette[i] >> 16) & 0xFF) - static_cast<long>((c >> 16) & 0xFF);
            // Green weighs most and blue least, and on a tie the lower index wins. For red 200 a
            // palette's black is at 200 * 200 * 3 = 120000 and its red 255 at 55 * 55 * 3 = 9075,
            // so the red is taken.
            long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
            if (best < 0 || d < best) {
              best = d;
              to = static_cast<unsigned>(i);
            }
          }
          nearest.emplace(v, to);
        }
      }
      // Chosen by the depth the pixels are really stored in. The one-bit macros take no value, so
      // 0 needs a clear of its own.
      switch (pixGetDepth(pix)) {
        case 1:
          if (to)
            SET_DATA_BIT(dst, x);
          else
            CLEAR_DATA_BIT(dst, x);
          break;
        case 2:
          SET_DATA_DIBIT(dst, x, to);
          break;
        case 4:
          SET_DATA_QBIT(dst, x, to);
          break;
        default:
          SET_DATA_BYTE(dst, x, to);
      }
    }
  }
  // The next Commit then writes only what is drawn from here on; the cairo copy keeps its exact
  // colours.
  m->dirty = false;
  m->committed = false;  // further drawing may follow
  return kOk;
}

}  // namespace platform::imaging
