// The picture of one displayed document: its stored thumbnail (a packed
// bitmap-file image) or the icons of its file type, with a small overlay
// icon of the file type. Every displayed item holds one by value, which is
// why it lives below the store rather than with the views that draw it.
#pragma once

#include <wx/dc.h>

#include <memory>
#include <string>
#include <vector>

#include "common/dib_holder.h"
#include "common/file_icon.h"
#include "platform/win/wintypes.h"

// The program's icon for a file type that has none of its own.
constexpr int IDI_GENERIC_DOCUMENT = 229;
// The lock picture of encrypted documents.
constexpr int IDI_ENCRYPTED_DOCUMENT = 189;

class ThumbImage {
 public:
  ThumbImage() = default;
  virtual ~ThumbImage() = default;

  // Replaces only the file-type icons with a program icon resource.
  void SetResourceIcon(int iconId);
  // Starts afresh with the icons of the file's type (the generic document
  // icon when the type has none).
  void SetFileIcon(const std::string& path);
  // Starts afresh with a copy of a complete bitmap-file image.
  void SetDib(const BYTE* bytes, size_t count);
  // Replaces only the overlay icon with the file type's icon (the generic
  // one when the type has none).
  void SetOverlayIcon(const std::string& path);
  // Frees the picture and every icon; nothing is drawn until filled again.
  void Clear();

  bool IsFilled() const { return m_filled; }
  bool HasDib() const { return m_picture.IsLoaded(); }
  bool IsIconMode() const { return !m_fileIcon.IsEmpty(); }
  // 0 when not filled; the icon size in icon mode (0 means 32); else the
  // bitmap's size.
  int GetWidth(int iconSize = 0) const;
  int GetHeight(int iconSize = 0) const;

  // DrawFull with 32-pixel icons and overlay.
  int Draw(wxDC& dc, int x, int y, int width, int height) const;
  // Icon mode: the square of the icon size filled with the DC's background,
  // the file icon, the overlay at the top left. Bitmap mode: the bitmap one
  // to one, the overlay in the bottom-right corner 4 pixels in. overlaySize
  // -1 draws no overlay. The main picture's result, 0 when not filled.
  int DrawFull(wxDC& dc, int x, int y, int width, int height, int iconSize, int overlaySize) const;

  const CDibHolder& Picture() const { return m_picture; }
  const CFileIcon& FileIcon() const { return m_fileIcon; }
  const CFileIcon& OverlayIcon() const { return m_overlayIcon; }

 private:
  CDibHolder m_picture;
  CFileIcon m_fileIcon;
  CFileIcon m_overlayIcon;
  bool m_filled = false;
};

// An owning array of pictures (the page pictures of the page-order dialog).
class CThumbImageArray {
 public:
  int GetSize() const { return static_cast<int>(m_images.size()); }
  ThumbImage* GetAt(int index) const { return m_images[static_cast<size_t>(index)].get(); }
  ThumbImage* Add() { return m_images.emplace_back(std::make_unique<ThumbImage>()).get(); }
  void RemoveAll() { m_images.clear(); }

 private:
  std::vector<std::unique_ptr<ThumbImage>> m_images;
};
