// The icon of one file type or program resource in 16, 32 and 48 pixels,
// found as the desktop finds it: by the file type's entry in the desktop's
// file-type database and icon theme, then by the program that opens it.
#pragma once

#include <wx/bitmap.h>

#include <string>

class CFileIcon {
 public:
  CFileIcon() = default;
  virtual ~CFileIcon() { Reset(); }

  void Reset();
  const wxBitmap& GetSmallIcon() const { return m_small; }
  const wxBitmap& GetLargeIcon() const { return m_large; }
  const wxBitmap& GetExtraLargeIcon() const { return m_extraLarge; }
  // 32 pixels, else 48, else 16 (an invalid bitmap when none is held).
  const wxBitmap& GetBestIcon() const;
  // The icon of a size: 48 and 16 take their own, any other size the 32
  // pixel one; a missing one falls back to the best icon held.
  const wxBitmap& GetIconForSize(int size) const;
  bool IsEmpty() const { return !m_small.IsOk() && !m_large.IsOk() && !m_extraLarge.IsOk(); }

  // The program's icon resource in the three sizes; a size that cannot be
  // made stays empty. Always true.
  bool LoadFromResource(int iconId);
  // The icons of the type of a document file (Windows path, CP932); true
  // when at least one size was found. A shortcut (".lnk") gets the icon of
  // what it points to, in 32 pixels only.
  bool LoadForFile(const std::string& path);

 private:
  wxBitmap m_small;       // 16 x 16
  wxBitmap m_large;       // 32 x 32
  wxBitmap m_extraLarge;  // 48 x 48
  bool m_owned = false;
};
