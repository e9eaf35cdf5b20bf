// A bitmap-file image held in memory (file header, info header, colour
// table, bits) with its palette, able to draw itself: the stored thumbnails
// and the splash picture.
#pragma once

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/image.h>

#include <string>
#include <vector>

#include "platform/win/wintypes.h"

// The pixels of an uncompressed bitmap-file image of 24 bits, or of 8 bits
// whose every index is in its colour table, rows bottom-up or top-down:
// what the toolkit's reader makes of it, read in one pass. False (and
// `image` untouched) for any other image, which the toolkit reads.
bool DecodePlainDib(const std::vector<BYTE>& bytes, wxImage& image);

class CDibHolder {
 public:
  CDibHolder() = default;
  virtual ~CDibHolder() = default;

  void Free();
  bool IsLoaded() const { return !m_bytes.empty(); }
  int GetWidth() const;
  int GetHeight() const;

  // Replaces the held image with a copy of a complete bitmap-file image.
  void SetPackedDib(const BYTE* bytes, size_t count);
  // 0 when loaded, -1 when the file cannot be opened, -2 when it cannot be
  // read; the holder keeps what it held on failure.
  int LoadFile(const std::string& path);
  // Draws the image at (x, y), width x height pixels copied one to one from
  // its origin; the scan lines drawn, 0 when empty or undecodable.
  int Draw(wxDC& dc, int x, int y, int width, int height) const;

  const std::vector<BYTE>& Bytes() const { return m_bytes; }
  // The palette entries (red, green, blue, flags) taken from the colour table.
  const std::vector<BYTE>& PaletteEntries() const { return m_palette; }
  int PaletteCount() const { return static_cast<int>(m_palette.size() / 4); }

 private:
  std::vector<BYTE> m_bytes;
  std::vector<BYTE> m_palette;
  BYTE m_infoHeader[40] = {};
  mutable wxBitmap m_decoded;  // made on first draw
};
