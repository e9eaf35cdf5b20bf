#include "common/thumb_image.h"

#include <wx/brush.h>
#include <wx/pen.h>

namespace {

void DrawIcon(wxDC& dc, const CFileIcon& icon, int x, int y, int size) {
  const wxBitmap& bitmap = icon.GetIconForSize(size);
  if (!bitmap.IsOk()) return;
  if (bitmap.GetWidth() == size && bitmap.GetHeight() == size) {
    dc.DrawBitmap(bitmap, x, y, true);
    return;
  }
  wxImage image = bitmap.ConvertToImage();
  image.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
  dc.DrawBitmap(wxBitmap(image), x, y, true);
}

void LoadTypeIcon(CFileIcon& icon, const std::string& path) {
  if (!icon.LoadForFile(path)) icon.LoadFromResource(IDI_GENERIC_DOCUMENT);
}

}  // namespace

void ThumbImage::SetResourceIcon(int iconId) {
  m_fileIcon.LoadFromResource(iconId);
  m_filled = true;
}

void ThumbImage::SetFileIcon(const std::string& path) {
  Clear();
  LoadTypeIcon(m_fileIcon, path);
  m_filled = true;
}

void ThumbImage::SetDib(const BYTE* bytes, size_t count) {
  Clear();
  m_picture.SetPackedDib(bytes, count);
  m_filled = true;
}

void ThumbImage::SetOverlayIcon(const std::string& path) { LoadTypeIcon(m_overlayIcon, path); }

void ThumbImage::Clear() {
  m_picture.Free();
  m_fileIcon.Reset();
  m_overlayIcon.Reset();
  m_filled = false;
}

int ThumbImage::GetWidth(int iconSize) const {
  if (!m_filled) return 0;
  if (IsIconMode()) return iconSize == 0 ? 32 : iconSize;
  return m_picture.GetWidth();
}

int ThumbImage::GetHeight(int iconSize) const {
  if (!m_filled) return 0;
  if (IsIconMode()) return iconSize == 0 ? 32 : iconSize;
  return m_picture.GetHeight();
}

int ThumbImage::Draw(wxDC& dc, int x, int y, int width, int height) const {
  return DrawFull(dc, x, y, width, height, 32, 32);
}

int ThumbImage::DrawFull(wxDC& dc, int x, int y, int width, int height, int iconSize,
                         int overlaySize) const {
  if (!m_filled) return 0;
  if (iconSize == 0) iconSize = 32;
  if (overlaySize == 0) overlaySize = 32;
  if (IsIconMode()) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(dc.GetBackground().GetColour()));
    dc.DrawRectangle(x, y, iconSize, iconSize);
    DrawIcon(dc, m_fileIcon, x, y, iconSize);
    if (overlaySize != -1) DrawIcon(dc, m_overlayIcon, x, y, overlaySize);
    return 1;
  }
  const int result = m_picture.Draw(dc, x, y, width, height);
  if (overlaySize != -1) {
    DrawIcon(dc, m_overlayIcon, x + width - overlaySize - 4, y + height - overlaySize - 4,
             overlaySize);
  }
  return result;
}
