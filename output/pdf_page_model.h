// One page of a searchable PDF under construction: its size, the encoded page
// image and the recognised text lines with the positions of their characters.
// CPdfDocument::AddPage turns it into the page's objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

// The resolution used when a page reports none (a BMP without one).
constexpr int PDF_FALLBACK_RESOLUTION = 400;

// One recognised line, written as invisible text over the image: pieces of
// text, each shown as one string from where its move puts it, all on the
// line's baseline.
struct PdfTextLine {
  std::vector<char> text;                // two bytes per character, then a NUL
  int fontIndex = 0;                     // 0: horizontal Mincho
  int fontSize = 0;                      // points
  int renderMode = 3;                    // invisible
  std::vector<std::int32_t> byteCounts;  // bytes of each piece, then 0
  std::vector<std::int32_t> moveX;       // points from the previous piece's start, then 0
  std::vector<std::int32_t> moveY;       // points downwards, then 0
  std::vector<std::int32_t> scales;      // width of each piece, hundredths of a percent, then 0
};

// One run of characters that the text layer writes as one string, and the box
// of its ink in pixels of the page image (y downwards). The characters are
// double-byte; the string is stretched or squeezed to the width of the box.
struct PdfTextRun {
  std::string text;
  RECT box{};
};

// One encoded page image.
struct PdfPageImage {
  std::vector<std::uint8_t> bytes;  // raw CCITT Group 4 data, a complete JPEG file, or
                                    // the samples compressed with Flate
  int x = 0;                        // placement in points from the lower left corner
  int y = 0;
  int width = 0;  // points
  int height = 0;
  int pixelWidth = 0;
  int pixelHeight = 0;
  std::uint32_t length = 0;  // bytes
  int depth = 0;             // 1 (Group 4), 8 (grey) or 24 (colour)
  bool flate = false;        // 8 or 24 bits kept whole, Flate instead of JPEG
};

class CPdfPageModel {
 public:
  CPdfPageModel();
  ~CPdfPageModel();

  // A resolution of 0 or less means PDF_FALLBACK_RESOLUTION.
  void SetPageSize(int widthPixels, int heightPixels, int resolution);

  // Adds a line of runs (left to right) whose ink reaches from `top` to
  // `bottom`, on the baseline `baseline` (pixels of the page image, y
  // downwards). The font size is a quarter more than the line's height (the
  // ink of a line is shorter than its type); each run starts at the
  // left of its box and fills its width. Returns the new number of lines; a
  // line without a whole character is not added.
  int AddTextRuns(const std::vector<PdfTextRun>& runs, LONG top, LONG bottom, LONG baseline);

  // Encodes the BMP file at `path` (a Windows path) as the page image: Group
  // 4 for 1 bit per pixel, else JPEG of the given quality (1..100), grey for a
  // grey palette of 8 bits, colour otherwise. A page that its samples kept
  // whole (Flate) make smaller than the JPEG does, as clean pages of text
  // are, is kept whole: never worse than the quality asked for, and no
  // larger. Returns 1 when the image was added, 0 when the file could not be
  // read or encoded.
  int AddPageImage(const char* path, int jpegQuality);
  // The same for the bytes of such a BMP file.
  int AddPageImageData(const std::vector<std::uint8_t>& bmp, int jpegQuality);

  int GetWidthPoints() const { return ToPoints(m_width); }
  int GetHeightPoints() const { return ToPoints(m_height); }
  int GetResolution() const { return m_resolution; }

  // value x 72 / resolution + 0.5, truncated toward zero.
  int ToPoints(int pixels) const;

  const std::vector<PdfTextLine>& GetTextLines() const { return m_lines; }
  const std::vector<PdfPageImage>& GetPageImages() const { return m_images; }

 private:
  int ToPoints64(long long pixels) const;

  int m_width = 3305;
  int m_height = 4677;
  int m_resolution = 400;
  std::vector<PdfTextLine> m_lines;
  std::vector<PdfPageImage> m_images;
};

// Finds the image data of a little-endian TIFF file (a Windows path): the
// first strip's offset and the total of the strip byte counts. Returns 1 for a
// little-endian TIFF (outputs 0 when it has no strip tags), 0 for any other
// file or a read error (outputs 0).
int FindTiffStrip(const char* path, DWORD& stripOffset, DWORD& stripByteCount);
