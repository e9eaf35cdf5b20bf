#include "common/thumb_image.h"

void ThumbImage::SetDib(const BYTE* bytes, size_t count) {
  Clear();
  if (bytes && count) m_dib.assign(bytes, bytes + count);
  m_filled = true;
}

void ThumbImage::Clear() {
  m_dib.clear();
  m_dib.shrink_to_fit();
  m_filled = false;
}
