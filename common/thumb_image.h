// The picture of one displayed document: its stored thumbnail (a packed
// bitmap-file image) or the icons of its file type, with a small overlay
// icon of the file type. Every displayed item holds one by value, which is
// why it lives below the store rather than with the views that draw it.
#pragma once

#include <vector>

#include "platform/win/wintypes.h"

class ThumbImage {
 public:
  ThumbImage() = default;
  virtual ~ThumbImage() { Clear(); }
  ThumbImage(const ThumbImage&) = default;
  ThumbImage& operator=(const ThumbImage&) = default;

  // Starts afresh with a copy of a complete bitmap-file image.
  void SetDib(const BYTE* bytes, size_t count);
  // Frees the picture and every icon; nothing is drawn until filled again.
  void Clear();

  bool IsFilled() const { return m_filled; }
  bool HasDib() const { return !m_dib.empty(); }
  const std::vector<BYTE>& Dib() const { return m_dib; }

 private:
  std::vector<BYTE> m_dib;
  bool m_filled = false;
};
