#include "viewer/page_read_ahead.h"

#include <algorithm>
#include <cctype>

#include "docfiles/lead_ctrl.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"

namespace {

// The file's size and last write, to tell that it is still the file read.
long long StampOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesEx(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  const long long size = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  const long long written = (static_cast<long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                            data.ftLastWriteTime.dwLowDateTime;
  return size * 1000003LL + written;
}

}  // namespace

bool CPageReadAhead::Suits(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  // Only ASCII letters fold: the bytes of a double-byte character stay as they are.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(c < 0x80 ? std::tolower(c) : c);
  });
  // The imaging control reads these straight from the file, as done here;
  // the others pass rules of their own.
  return ext == "jpg" || ext == "jpeg" || ext == "png";
}

void CPageReadAhead::Start(const std::string& path, FittedViewMaker makeView) {
  Cancel();
  std::string posix;
  if (!Suits(path) || !platform::fs::ToPosixPath(path, posix)) return;
  m_path = path;
  m_stamp = StampOf(path);
  m_result = std::async(std::launch::async, [posix, makeView = std::move(makeView)] {
    Result result;
    result.code = platform::imaging::LoadFile(posix, 0, 1, result.image);
    // A JPEG is decoded at full size only when first drawn: do it here.
    if (result.code == 0 && result.image.IsDeferred()) result.code = result.image.Materialise();
    if (result.code == 0 && makeView) makeView(result.image, result.fitted);
    return result;
  });
}

bool CPageReadAhead::Take(const std::string& path, CLead& control, CFittedView* fitted) {
  if (!m_result.valid() || path != m_path) return false;
  Result result = m_result.get();
  const bool same = StampOf(m_path) == m_stamp;
  m_path.clear();
  if (result.code != 0 || !same) return false;
  control.Engine().PutImage(std::move(result.image));
  control.ImageChanged();
  if (fitted) *fitted = std::move(result.fitted);
  return true;
}

void CPageReadAhead::Cancel() {
  if (m_result.valid()) m_result.wait();
  m_result = {};
  m_path.clear();
}
