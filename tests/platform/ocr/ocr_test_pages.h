// Page images with known text for the recognition tests, drawn with the
// imaging engine's canvas at 300 dpi, and the character error rate of a
// recognised text against the text drawn.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/imaging/canvas.h"
#include "platform/imaging/image.h"
#include "platform/imaging/process.h"
#include "platform/text/cp932.h"

namespace ocr_testing {

using platform::imaging::CanvasRect;
using platform::imaging::CImage;
using platform::imaging::CImageCanvas;
using platform::imaging::FontSpec;

// A white page of `width` x `height` pixels at 300 dpi with `lines` (CP932)
// drawn in 12-point type from the top left; `bits` 1, 8 (grey) or 24.
inline CImage HorizontalPage(const std::vector<std::string>& lines, int width = 1400,
                             int height = 0, int bits = 8) {
  if (height == 0) height = 120 + 90 * static_cast<int>(lines.size());
  CImage page;
  CImage::Create(width, height, 24, page);
  {
    CImageCanvas canvas(page);
    canvas.FillRect({0, 0, width, height}, 0xFFFFFF);
    FontSpec font;
    font.face = "ＭＳ ゴシック";
    font.height = -50;
    int y = 60;
    for (const std::string& line : lines) {
      CanvasRect rect{100, y, width - 60, y + 80};
      canvas.DrawText(line, rect,
                      platform::imaging::kTextSingleLine | platform::imaging::kTextNoPrefix, font,
                      0x000000, false, 0);
      y += 90;
    }
    canvas.Commit();
  }
  page.SetResolution(300, 300);
  if (bits == 8) platform::imaging::ToGreyscale(page);
  if (bits == 1) platform::imaging::ToBinary(page);
  return page;
}

// One line of a page with its own character height in pixels (a title
// larger than the body, as on invoices and letters).
struct SizedLine {
  std::string text;  // CP932
  int height = 50;   // pixels at 300 dpi; 50 is 12-point type
  bool bold = false;
  platform::imaging::Colour colour = 0x000000;  // 0x00BBGGRR
  const char* face = "ＭＳ 明朝";               // CP932
  int left = 150;                               // pixels from the page's left edge
};

// A white page at 300 dpi with `lines` drawn from the top left, each at its
// own size, in 8-bit grey (`bits` 8), black and white (1) or colour (24).
inline CImage SizedPage(const std::vector<SizedLine>& lines, int width = 2480, int height = 0,
                        int bits = 8) {
  if (height == 0) {
    height = 120;
    for (const SizedLine& line : lines) height += line.height * 9 / 5;
  }
  CImage page;
  CImage::Create(width, height, 24, page);
  {
    CImageCanvas canvas(page);
    canvas.FillRect({0, 0, width, height}, 0xFFFFFF);
    int y = 60;
    for (const SizedLine& line : lines) {
      FontSpec font;
      font.face = line.face;
      font.height = -line.height;
      font.weight = line.bold ? 700 : 400;
      CanvasRect rect{line.left, y, width - 60, y + line.height * 8 / 5};
      canvas.DrawText(line.text, rect,
                      platform::imaging::kTextSingleLine | platform::imaging::kTextNoPrefix, font,
                      line.colour, false, 0);
      y += line.height * 9 / 5;
    }
    canvas.Commit();
  }
  page.SetResolution(300, 300);
  if (bits == 8) platform::imaging::ToGreyscale(page);
  if (bits == 1) platform::imaging::ToBinary(page);
  return page;
}

// Vertical writing: each string of `columns` is one column, read top to
// bottom, the first column on the right.
inline CImage VerticalPage(const std::vector<std::string>& columns, int height = 1100) {
  const int width = 160 + 110 * static_cast<int>(columns.size());
  CImage page;
  CImage::Create(width, height, 24, page);
  {
    CImageCanvas canvas(page);
    canvas.FillRect({0, 0, width, height}, 0xFFFFFF);
    FontSpec font;
    font.face = "ＭＳ 明朝";
    font.height = -56;
    int x = width - 80 - 80;
    for (const std::string& column : columns) {
      int y = 70;
      for (std::size_t i = 0; i < column.size();) {
        const std::size_t n =
            platform::text::IsLeadByte(static_cast<unsigned char>(column[i])) ? 2 : 1;
        CanvasRect rect{x, y, x + 80, y + 70};
        canvas.DrawText(column.substr(i, n), rect,
                        platform::imaging::kTextSingleLine | platform::imaging::kTextCenter |
                            platform::imaging::kTextNoPrefix,
                        font, 0x000000, false, 0);
        y += 66;
        i += n;
      }
      x -= 110;
    }
    canvas.Commit();
  }
  page.SetResolution(300, 300);
  platform::imaging::ToGreyscale(page);
  return page;
}

// The characters of a CP932 text as code points, without white space and
// with full-width Latin letters, digits and symbols as their ASCII forms.
inline std::u32string Characters(const std::string& cp932) {
  const std::string utf8 = platform::text::ToUtf8Lossy(cp932);
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = utf8[i];
    char32_t cp = c;
    int n = 1;
    if (c >= 0xF0) {
      cp = c & 0x07;
      n = 4;
    } else if (c >= 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else if (c >= 0xC0) {
      cp = c & 0x1F;
      n = 2;
    }
    for (int k = 1; k < n && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += n;
    if (cp == ' ' || cp == '\r' || cp == '\n' || cp == '\t' || cp == '\f' || cp == 0x3000) continue;
    // Full-width and half-width forms of a letter are the same character.
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;
    out += cp;
  }
  return out;
}

// Edit distance of the recognised characters to the expected ones, divided
// by the number expected.
inline double CharacterErrorRate(const std::string& expected, const std::string& recognised) {
  const std::u32string a = Characters(expected), b = Characters(recognised);
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return a.empty() ? (b.empty() ? 0.0 : 1.0) : static_cast<double>(row[b.size()]) / a.size();
}

}  // namespace ocr_testing
