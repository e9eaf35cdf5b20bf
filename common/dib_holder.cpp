#include "common/dib_holder.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include <cstring>

#include "platform/fs/fileapi.h"

namespace {

LONG ReadLong(const BYTE* p) {
  return static_cast<LONG>(static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
                           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24));
}

WORD ReadWord(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

}  // namespace

bool DecodePlainDib(const std::vector<BYTE>& bytes, wxImage& image) {
  constexpr size_t kHeaders = 14 + 40;
  if (bytes.size() < kHeaders || bytes[0] != 'B' || bytes[1] != 'M') return false;
  const BYTE* info = bytes.data() + 14;
  const LONG width = ReadLong(info + 4);
  const LONG height = ReadLong(info + 8);
  const int bits = ReadWord(info + 14);
  if (ReadLong(info) != 40 || ReadWord(info + 12) != 1 || ReadLong(info + 16) != 0) return false;
  if ((bits != 24 && bits != 8) || width <= 0 || width > 0x8000 || height == 0 ||
      height < -0x8000 || height > 0x8000)
    return false;
  const int rows = height < 0 ? -height : height;
  DWORD colours = 0;
  if (bits == 8) {
    colours = static_cast<DWORD>(ReadLong(info + 32));
    if (colours == 0) colours = 256;
    if (colours > 256 || kHeaders + 4 * static_cast<size_t>(colours) > bytes.size()) return false;
  }
  const size_t offset = static_cast<DWORD>(ReadLong(bytes.data() + 10));
  const size_t stride = (static_cast<size_t>(width) * bits / 8 + 3) & ~static_cast<size_t>(3);
  if (offset < kHeaders + 4 * static_cast<size_t>(colours) || offset > bytes.size() ||
      (bytes.size() - offset) / stride < static_cast<size_t>(rows))
    return false;
  wxImage decoded(static_cast<int>(width), rows, false);
  if (!decoded.IsOk()) return false;
  unsigned char* out = decoded.GetData();
  const BYTE* palette = bytes.data() + kHeaders;
  for (int y = 0; y < rows; ++y) {
    // Bottom-up unless the height is negative.
    const BYTE* row =
        bytes.data() + offset + stride * static_cast<size_t>(height > 0 ? rows - 1 - y : y);
    unsigned char* pixel = out + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
    for (LONG x = 0; x < width; ++x, pixel += 3) {
      const BYTE* bgr = row + 3 * x;
      if (bits == 8) {
        if (row[x] >= colours) return false;
        bgr = palette + 4 * static_cast<size_t>(row[x]);
      }
      pixel[0] = bgr[2];
      pixel[1] = bgr[1];
      pixel[2] = bgr[0];
    }
  }
  image = std::move(decoded);
  return true;
}

void CDibHolder::Free() {
  m_bytes.clear();
  m_bytes.shrink_to_fit();
  m_palette.clear();
  std::memset(m_infoHeader, 0, sizeof(m_infoHeader));
  m_decoded = wxBitmap();
}

int CDibHolder::GetWidth() const { return IsLoaded() ? ReadLong(m_infoHeader + 4) : 0; }

int CDibHolder::GetHeight() const { return IsLoaded() ? ReadLong(m_infoHeader + 8) : 0; }

void CDibHolder::SetPackedDib(const BYTE* bytes, size_t count) {
  Free();
  if (!bytes || count == 0) return;
  m_bytes.assign(bytes, bytes + count);
  // A short image keeps zeros for what it lacks rather than reading past it.
  std::memcpy(m_infoHeader, m_bytes.data() + std::min<size_t>(14, count),
              std::min<size_t>(40, count > 14 ? count - 14 : 0));
  DWORD colours = static_cast<DWORD>(ReadLong(m_infoHeader + 32));
  if (colours == 0) {
    switch (ReadWord(m_infoHeader + 14)) {
      case 1:
        colours = 2;
        break;
      case 4:
        colours = 16;
        break;
      case 8:
        colours = 256;
        break;
      default:
        colours = 0;
        break;
    }
  }
  // Entries beyond the image are left black, as a zero-filled palette is.
  colours = std::min<DWORD>(colours, 256);
  m_palette.assign(static_cast<size_t>(colours) * 4, 0);
  for (DWORD i = 0; i < colours; ++i) {
    const size_t at = 54 + 4 * static_cast<size_t>(i);
    if (at + 3 > count) break;
    m_palette[4 * i] = bytes[at + 2];
    m_palette[4 * i + 1] = bytes[at + 1];
    m_palette[4 * i + 2] = bytes[at];
  }
}

int CDibHolder::LoadFile(const std::string& path) {
  HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  const DWORD size = GetFileSize(file, nullptr);
  std::vector<BYTE> bytes(size == INVALID_FILE_SIZE ? 0 : size);
  DWORD read = 0;
  const bool ok = size != INVALID_FILE_SIZE &&
                  (size == 0 || ReadFile(file, bytes.data(), size, &read, nullptr)) && read == size;
  CloseHandle(file);
  if (!ok) return -2;
  SetPackedDib(bytes.data(), bytes.size());
  return 0;
}

int CDibHolder::Draw(wxDC& dc, int x, int y, int width, int height) const {
  if (!IsLoaded()) return 0;
  if (!m_decoded.IsOk()) {
    wxImage image;
    if (!DecodePlainDib(m_bytes, image)) {
      wxMemoryInputStream stream(m_bytes.data(), m_bytes.size());
      if (!image.LoadFile(stream, wxBITMAP_TYPE_BMP)) return 0;
    }
    m_decoded = wxBitmap(image);
  }
  const int w = std::min(width, m_decoded.GetWidth());
  const int h = std::min(height, m_decoded.GetHeight());
  // The whole picture is drawn from the bitmap itself, which keeps what the
  // toolkit made of it for the screen; a part is a copy made each time.
  if (w == m_decoded.GetWidth() && h == m_decoded.GetHeight()) {
    dc.DrawBitmap(m_decoded, x, y, false);
  } else if (w > 0 && h > 0) {
    dc.DrawBitmap(m_decoded.GetSubBitmap(wxRect(0, 0, w, h)), x, y, false);
  }
  return std::abs(GetHeight());
}
